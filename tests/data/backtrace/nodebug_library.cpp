// A shared library built without debug information: symbolization falls back to its symbol
// table.
extern "C" [[gnu::noinline]] int nodebug_first(int x) {
    asm volatile("" ::: "memory");
    return x + 1;
}

extern "C" [[gnu::noinline]] int nodebug_second(int x) {
    asm volatile("" ::: "memory");
    return nodebug_first(x) * 3;
}

extern "C" int nodebug_table[16] = {1};

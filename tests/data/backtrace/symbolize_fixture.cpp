// A program whose return addresses the symbolization tests resolve: calls through inlined
// functions, a template, a member function, a C function and a lambda, built with -O2 in several
// debug-information variants. It prints, one per line, each captured return address minus one
// (the call instruction), relative to the program's load bias, in hexadecimal.
#include <link.h>

#include <cstdint>
#include <cstdio>

#ifndef FIXTURE_VARIANT
#define FIXTURE_VARIANT "plain"
#endif

namespace fixture {

void* seen[32];
int count;

[[gnu::noinline]] void capture() {
    if (count < 32) seen[count++] = __builtin_return_address(0);
    asm volatile("" ::: "memory");
}

template <class T>
inline T twice(T x) {
    capture();
    return x * 2;
}

struct Walker {
    int depth;
    [[gnu::noinline]] int walk(int x);
    inline int step(int x) {
        capture();
        return twice(x) + depth;
    }
};

int Walker::walk(int x) {
    int r = step(x);
    capture();
    return r + static_cast<int>(twice<long>(x));
}

}  // namespace fixture

extern "C" [[gnu::noinline]] int fixture_entry(int x) {
    fixture::Walker w{x};
    int r = w.walk(x);
    fixture::capture();
    // GCC gives a lambda's call operator a plain name only ("operator()"): the last capture is
    // named from the symbol table.
    auto last = [](int y) __attribute__((noinline)) {
        fixture::capture();
        return y + 1;
    };
    return r + last(x);
}

// Each variant's own text, so that no two variants share a build id.
const char* volatile fixture_variant = FIXTURE_VARIANT;

int main(int argc, char**) {
    int r = fixture_entry(argc);
    uintptr_t bias = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uintptr_t*>(out) = info->dlpi_addr;
            return 1;
        },
        &bias);
    for (int i = 0; i < fixture::count; ++i)
        std::printf("%#lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fixture::seen[i]) - bias - 1));
    return r == 0 || fixture_variant[0] == 0;
}

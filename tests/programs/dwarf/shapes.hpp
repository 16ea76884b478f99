// Inline code that the two units of the DWARF test program share: its inlined copies carry
// a call_file that differs from the unit's own file.
#pragma once

namespace shapes {

extern volatile int sink;

struct Counter {
    int total = 0;
    // Defined in the class: a declaration DIE with the linkage name, and a concrete one that
    // points at it through DW_AT_specification.
    __attribute__((always_inline)) inline void add(int v) {
        sink = v;
        total += v * 3 + sink;
    }
    __attribute__((noinline)) int drain();
};

template <class T>
__attribute__((always_inline)) inline T twice(T v) {
    sink = static_cast<int>(v);
    return v + v + static_cast<T>(sink);
}

__attribute__((always_inline)) inline int leaf(int x) {
    sink = x;
    return sink * 7;
}

__attribute__((always_inline)) inline int middle(int x) {
    int a = leaf(x + 1);
    sink = a;
    return a + leaf(sink);
}

__attribute__((always_inline)) inline int outer(int x) {
    int b = middle(x);
    sink = b;
    return twice(b) + middle(sink);
}

int other_unit(int x);

}  // namespace shapes

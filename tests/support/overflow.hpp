// Used by test programs that run a thread off the end of its stack.
#pragma once

namespace lumo_test {

// The depth at which overflow_stack() stops; never reached unless a program sets it.
inline volatile int overflow_depth_limit = -1;

// overflow_stack(): uses up the stack a few hundred bytes at a time, until the guard page
// stops it.
__attribute__((noinline)) inline int overflow_stack(int n) {
    volatile char frame[256];
    frame[0] = static_cast<char>(n);
    if (n == overflow_depth_limit) return 0;
    return overflow_stack(n + 1) + frame[0];
}

}  // namespace lumo_test

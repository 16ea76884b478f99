// The second unit of the line-table fixture.
#include <cstdio>
#include <cstdlib>

#include "shapes.hpp"

int scaled(int value, int factor) {
    int r = value;
    for (int i = 1; i < factor; ++i)
        r += value;
    return r;
}

int report_failure(int code) {
    std::fprintf(stderr, "failed: %d\n", code);
    std::abort();
}

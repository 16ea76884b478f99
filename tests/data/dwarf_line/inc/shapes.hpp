// Inline code from a header in its own directory, so that rows name a second directory.
#pragma once

#include <vector>

struct Shape {
    int sides;
    int size;
};

inline int perimeter(const Shape& s) {
    int p = 0;
    for (int i = 0; i < s.sides; ++i) p += s.size;
    return p;
}

inline int total(const std::vector<Shape>& shapes) {
    int t = 0;
    for (const Shape& s : shapes) t += perimeter(s);
    return t;
}

int scaled(int value, int factor);
[[gnu::cold]] [[gnu::noinline]] int report_failure(int code);

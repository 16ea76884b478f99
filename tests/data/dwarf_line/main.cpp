// A small program whose line table the line-reader tests compare with addr2line: inlining from
// a header and the C++ library, a cold function and main in its own section, several units.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shapes.hpp"

namespace {

[[gnu::noinline]] int collect(int n) {
    std::vector<Shape> shapes;
    for (int i = 0; i < n; ++i) shapes.push_back(Shape{3 + i % 4, scaled(i, 2)});
    return total(shapes);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 5;
    const int t = collect(n);
    if (t < 0) return report_failure(t);
    std::printf("%d\n", t);
    return 0;
}

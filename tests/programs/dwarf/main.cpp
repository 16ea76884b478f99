// The DWARF test program: built at -O2 with several debug-information formats, its addresses
// are resolved by the library and by addr2line / llvm-symbolizer, and the answers compared.
#include "shapes.hpp"

namespace shapes {

volatile int sink;

int Counter::drain() {
    add(sink);
    add(total);
    return total;
}

}  // namespace shapes

namespace {

__attribute__((noinline)) int via_lambda(int n) {
    auto step = [n](int k) __attribute__((always_inline)) { return shapes::leaf(k + n); };
    int s = 0;
    for (int i = 0; i < n; ++i) s += step(i);
    return s;
}

}  // namespace

extern "C" __attribute__((noinline)) int plain_c_function(int v) { return shapes::middle(v) + 1; }

int main(int argc, char**) {
    shapes::Counter c;
    c.add(argc);
    int r = shapes::outer(argc) + c.drain() + via_lambda(argc + 2);
    r += shapes::other_unit(r) + plain_c_function(r);
    r += static_cast<int>(shapes::twice<long>(r));
    return r == 12345 ? 1 : 0;
}

// The second unit of the DWARF test program: lookups must find the right unit, and names
// that only the other unit defines come through references.
#include "shapes.hpp"

namespace shapes {

namespace {
struct Hidden {
    int scale;
    __attribute__((always_inline)) int apply(int v) const { return outer(v) * scale; }
};
}  // namespace

__attribute__((noinline)) int other_unit(int x) {
    Hidden h{x & 3};
    Counter c;
    c.add(x);
    return h.apply(x) + twice<short>(static_cast<short>(x)) + c.drain();
}

}  // namespace shapes

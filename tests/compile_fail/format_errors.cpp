// Format strings that must not compile; each LUMO_CASE selects one. Case 0 is the control that
// must compile, so a broken include path cannot pass for a rejected string.
#include <lumo/core/fmt/fmt.hpp>

void probe(lumo::core::fmt::Write& w, int a, int b, lumo::Str s) {
    namespace fmt = lumo::core::fmt;
#if LUMO_CASE == 0
    (void)fmt::write<"{} {:>1$} {:#x} {0:?} {{}} {:.*}">(w, a, b, a, 3, s);
#elif LUMO_CASE == 1
    (void)fmt::write<"{">(w);  // unmatched open brace
#elif LUMO_CASE == 2
    (void)fmt::write<"}">(w);  // unmatched close brace
#elif LUMO_CASE == 3
    (void)fmt::write<"{} {}">(w, a);  // too few arguments
#elif LUMO_CASE == 4
    (void)fmt::write<"{}">(w, a, b);  // an argument never used
#elif LUMO_CASE == 5
    (void)fmt::write<"{name}">(w, a);  // names are not supported
#elif LUMO_CASE == 6
    (void)fmt::write<"{:q}">(w, a);  // unknown type letter
#elif LUMO_CASE == 7
    (void)fmt::write<"{:x}">(w, s);  // a text has no LowerHex
#elif LUMO_CASE == 8
    (void)fmt::write<"{:70000}">(w, a);  // widths are 16-bit
#elif LUMO_CASE == 9
    (void)fmt::write<"{:1$}">(w, a, s);  // a count must be an integer
#elif LUMO_CASE == 10
    (void)fmt::write<"{2}">(w, a, b);  // index out of range
#endif
    (void)a;
    (void)b;
    (void)s;
}

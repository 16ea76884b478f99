// Format strings that must not compile; each LUMO_CASE selects one. Case 0 is the control that
// must compile, so a broken include path cannot pass for a rejected string. Each case expects
// what GCC 12 and clang 14 both print today: the name of the builder's error function, or the
// text of the static assertion.
#include <lumo/core/fmt/fmt.hpp>

void probe(lumo::core::fmt::Write& w, int a, int b, lumo::Str s) {
    namespace fmt = lumo::core::fmt;
#if LUMO_CASE == 0
    (void)fmt::write<"{} {:>1$} {:#x} {0:?} {{}} {:.*}">(w, a, b, a, 3, s);
#elif LUMO_CASE == 1
    // expect: format_error_unmatched_open_brace
    (void)fmt::write<"{">(w);  // unmatched open brace
#elif LUMO_CASE == 2
    // expect: format_error_unmatched_close_brace
    (void)fmt::write<"}">(w);  // unmatched close brace
#elif LUMO_CASE == 3
    // expect: format_error_argument_index_out_of_range
    (void)fmt::write<"{} {}">(w, a);  // too few arguments
#elif LUMO_CASE == 4
    // expect: format_error_argument_never_used
    (void)fmt::write<"{}">(w, a, b);  // an argument never used
#elif LUMO_CASE == 5
    // expect: format_error_named_arguments_are_not_supported
    (void)fmt::write<"{name}">(w, a);  // names are not supported
#elif LUMO_CASE == 6
    // expect: format_error_unknown_format_type
    (void)fmt::write<"{:q}">(w, a);  // unknown type letter
#elif LUMO_CASE == 7
    // expect: lacks the formatting capability its placeholder asks for
    (void)fmt::write<"{:x}">(w, s);  // a text has no LowerHex
#elif LUMO_CASE == 8
    // expect: format_error_number_too_large
    (void)fmt::write<"{:70000}">(w, a);  // widths are 16-bit
#elif LUMO_CASE == 9
    // expect: a width or precision argument must be an integer
    (void)fmt::write<"{:1$}">(w, a, s);  // a count must be an integer
#elif LUMO_CASE == 10
    // expect: format_error_argument_index_out_of_range
    (void)fmt::write<"{2}">(w, a, b);  // index out of range
#endif
    (void)a;
    (void)b;
    (void)s;
}

// Format strings and arguments that must not compile; each LUMO_CASE selects one, and each
// failing case names the one message it must print (`// expect: <regex>`). Case 0 is the control
// that must compile, so a broken include path cannot pass for a rejected string.
#include <lumo/prelude.hpp>

using namespace lumo::prelude;

namespace app {
// Compares equal but has neither Display nor Debug.
struct Opaque {
    int v;
    bool operator==(const Opaque&) const = default;
};
}  // namespace app

void probe(lumo::fmt::Write& w, int a, int b, Str s, app::Opaque o, lumo::fmt::Formatter& f) {
    namespace fmt = lumo::fmt;
#if LUMO_CASE == 0
    (void)fmt::write<"{} {:>1$} {:#x} {0:?} {{}} {:.*}">(w, a, b, a, 3, s);
    (void)format<"{} {:?}">(a, s);
    println<"{} {}">(a, s);
    (void)f.debug_struct("X").field("a", a).finish();
    assert_eq(a, b);
    assert_ne(a, b, "{} {:1$}", s, a);
#elif LUMO_CASE == 1
    (void)fmt::write<"{">(w);  // expect: format string: a '\{' has no matching '\}'
#elif LUMO_CASE == 2
    (void)fmt::write<"}">(w);  // expect: format string: a '\}' has no matching '\{'
#elif LUMO_CASE == 3
    (void)fmt::write<"{} {}">(w, a);  // expect: format string: a placeholder refers to an argument that is not passed
#elif LUMO_CASE == 4
    (void)fmt::write<"{}">(w, a, b);  // expect: format string: an argument is passed that no placeholder uses
#elif LUMO_CASE == 5
    (void)fmt::write<"{name}">(w, a);  // expect: format string: named arguments are not supported
#elif LUMO_CASE == 6
    (void)fmt::write<"{:q}">(w, a);  // expect: format string: unknown format type
#elif LUMO_CASE == 7
    (void)fmt::write<"{:x}">(w, s);  // expect: this argument has no `LowerHex` \(\{:x\}\)
#elif LUMO_CASE == 8
    (void)fmt::write<"{:70000}">(w, a);  // expect: format string: a width, precision or argument index is above 65535
#elif LUMO_CASE == 9
    (void)fmt::write<"{:1$}">(w, a, s);  // expect: a width or precision taken from an argument .* needs an integer
#elif LUMO_CASE == 10
    (void)fmt::write<"{2}">(w, a, b);  // expect: format string: a placeholder refers to an argument that is not passed
#elif LUMO_CASE == 11
    (void)format<"{}">(o);  // expect: this argument has no `Display`: declare .*lumo_display
#elif LUMO_CASE == 12
    (void)f.debug_struct("X").field("a", o).finish();  // expect: this argument has no `Debug` \(\{:\?\}\): declare .*lumo_debug
#elif LUMO_CASE == 13
    assert_eq(o, o);  // expect: this argument has no `Debug` \(\{:\?\}\): declare .*lumo_debug
#elif LUMO_CASE == 14
    println<"{}">('c');  // expect: a plain `char` does not format: use `Char` .* or `u8`
#elif LUMO_CASE == 15
    println<"a = {">(a);  // expect: format string: a '\{' has no matching '\}'
#elif LUMO_CASE == 16
    panic("{");  // expect: format_error_unmatched_open_brace_write_two_braces_for_a_literal_one
#elif LUMO_CASE == 17
    panic("{}");  // expect: format_error_placeholder_refers_to_a_missing_argument
#elif LUMO_CASE == 18
    println<"{:>1$}">(a, s);  // expect: a width or precision taken from an argument .* needs an integer
#elif LUMO_CASE == 19
    panic("{:.*}", s, a);  // expect: format_error_width_or_precision_argument_must_be_an_integer
#elif LUMO_CASE == 20
    panic("{}", o);  // expect: format_error_argument_has_no_display_declare_lumo_display_next_to_its_type
#elif LUMO_CASE == 21
    panic("{}", 'c');  // expect: format_error_plain_char_does_not_format_use_Char_or_u8
#elif LUMO_CASE == 22
    assert_eq(a, b, "{:?}", o);  // expect: format_error_argument_has_no_debug_declare_lumo_debug_next_to_its_type
#endif
    (void)w;
    (void)a;
    (void)b;
    (void)s;
    (void)o;
    (void)f;
}

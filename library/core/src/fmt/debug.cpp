// Debug of texts and characters: quoting and escaping (char_::escape_debug_ext).
#include <lumo/core/char_/escape.hpp>
#include <lumo/core/fmt/debug.hpp>

#include <core/src/str/write_escaped.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

// Puts quotes around a text or character and escapes what is inside. A failed write returns at
// once, without the closing quote.
Result Debug<Str>::fmt(Str s, Formatter& f) {
    LUMO_TRY(f.write_char(U'"'));
    LUMO_TRY(str::detail::write_debug_escapes(f, s));
    return f.write_char(U'"');
}

Result Debug<Char>::fmt(Char c, Formatter& f) {
    LUMO_TRY(f.write_char(U'\''));
    char_::EscapeDebug e = char_::escape_debug_ext(c, char_::EscapeDebugExtArgs{true, false});
    if (e.is_escaped()) {
        LUMO_TRY(f.write_str(e.escape()));
    } else {
        // escape_debug_ext() escapes values that are not scalar, such as 0xD800, so they never
        // reach this write_char().
        LUMO_TRY(f.write_char(c));
    }
    return f.write_char(U'\'');
}

}  // namespace lumo::core::fmt

// escape_debug_ext(): which characters Debug writes as themselves.
#include <lumo/core/char_/classify.hpp>
#include <lumo/core/char_/escape.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/unicode/unicode_data.hpp>

namespace lumo::inline LUMO_ABI::core::char_ {

namespace {

// Controls and private use never print as themselves.
constexpr bool is_control_or_private_use(u32 v) {
    return v < 0x20 || (v >= 0x7F && v <= 0x9F) || (v >= 0xE000 && v <= 0xF8FF) ||
           (v >= 0xF0000 && v <= 0xFFFFD) || (v >= 0x100000 && v <= 0x10FFFD);
}

// Characters that are invisible or attach to the one before, so that printed as themselves
// they would hide in the output.
bool is_invisible(Char c) {
    namespace ud = unicode::unicode_data;
    const u32 v = static_cast<u32>(c);
    if (ud::white_space::lookup(c)) return true;
    if (v >= 0x300 && ud::grapheme_extend::lookup(c)) return true;
    return v >= 0xAD && (ud::default_ignorable_code_point::lookup(c) || ud::cf::lookup(c));
}

}  // namespace

EscapeDebug escape_debug_ext(Char c, EscapeDebugExtArgs args) {
    switch (c) {
        case U'\0': return EscapeDebug::escaped(EscapeBytes::backslash('0'));
        case U'\t': return EscapeDebug::escaped(EscapeBytes::backslash('t'));
        case U'\n': return EscapeDebug::escaped(EscapeBytes::backslash('n'));
        case U'\r': return EscapeDebug::escaped(EscapeBytes::backslash('r'));
        case U'\\': return EscapeDebug::escaped(EscapeBytes::backslash('\\'));
        case U'\'':
            if (args.escape_single_quote) return EscapeDebug::escaped(EscapeBytes::backslash('\''));
            return EscapeDebug::itself(c);
        case U'"':
            if (args.escape_double_quote) return EscapeDebug::escaped(EscapeBytes::backslash('"'));
            return EscapeDebug::itself(c);
        default: break;
    }
    const u32 v = static_cast<u32>(c);
    // A value that is no character at all (a surrogate, beyond U+10FFFF) shows by number, never
    // as broken UTF-8.
    if (!fmt::is_scalar(c)) return EscapeDebug::escaped(EscapeBytes::unicode(c));
    // Halfwidth katakana voiced marks: Grapheme_Extend, but they stand alone.
    if ((v >= 0x20 && v <= 0x7E) || v == 0xFF9E || v == 0xFF9F) return EscapeDebug::itself(c);
    if (is_control_or_private_use(v)) return EscapeDebug::escaped(EscapeBytes::unicode(c));
    if (v < 0x85) {
        if (is_assigned(c)) return EscapeDebug::itself(c);
        return EscapeDebug::escaped(EscapeBytes::unicode(c));
    }
    if (is_invisible(c) || !is_assigned(c)) return EscapeDebug::escaped(EscapeBytes::unicode(c));
    return EscapeDebug::itself(c);
}

}  // namespace lumo::core::char_

// Debug of texts and characters: quoting and escaping (char_::escape_debug_ext).
#include <lumo/core/char_/escape.hpp>
#include <lumo/core/fmt/debug.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

namespace {

// Bytes that may need an escape: controls, quotes, backslashes and everything beyond ASCII.
constexpr bool needs_inspection(u8 b) { return b < 0x20 || b >= 0x7F || b == '"' || b == '\\'; }

// The character at p (at most `left` bytes) and its length. The text is UTF-8 by contract;
// a sequence cut short by the end is read only as far as it goes.
Char decode_utf8(const u8* p, usize left, usize& len) {
    u8 b = p[0];
    if (b < 0x80) {
        len = 1;
        return b;
    }
    usize n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (n > left) n = left;
    u32 v = n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (usize k = 1; k < n; ++k) v = (v << 6) | (p[k] & 0x3Fu);
    len = n;
    return static_cast<Char>(v);
}

}  // namespace

Result Debug<Str>::fmt(Str s, Formatter& f) {
    LUMO_TRY(f.write_char(U'"'));
    const u8* p = s.as_ptr();
    usize n = s.len();
    usize run = 0;
    usize i = 0;
    while (i < n) {
        if (!needs_inspection(p[i])) {
            ++i;
            continue;
        }
        usize len;
        Char c = decode_utf8(p + i, n - i, len);
        char_::EscapeDebug e = char_::escape_debug_ext(c, char_::EscapeDebugExtArgs{false, true});
        if (e.is_escaped()) {
            if (i > run) LUMO_TRY(f.write_str(s.slice_unchecked(run, i)));
            LUMO_TRY(f.write_str(e.escape()));
            run = i + len;
        }
        i += len;
    }
    if (n > run) LUMO_TRY(f.write_str(s.slice_unchecked(run, n)));
    return f.write_char(U'"');
}

Result Debug<Char>::fmt(Char c, Formatter& f) {
    LUMO_TRY(f.write_char(U'\''));
    char_::EscapeDebug e = char_::escape_debug_ext(c, char_::EscapeDebugExtArgs{true, false});
    if (e.is_escaped()) {
        LUMO_TRY(f.write_str(e.escape()));
    } else {
        LUMO_TRY(f.write_char(c));
    }
    return f.write_char(U'\'');
}

}  // namespace lumo::core::fmt

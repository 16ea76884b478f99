// Debug of texts and characters: quoting and escaping.
#include <lumo/core/fmt/debug.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {


namespace {

// The escape of one character; len 0 means the character stands for itself.
struct Escape {
    char buf[12];  // "\u{" + up to 8 digits + "}"
    u8 len;
};

Escape escape_char(char a, char b) {
    Escape e{};
    e.buf[0] = a;
    e.buf[1] = b;
    e.len = 2;
    return e;
}

// The \u{..} form: lower-case hexadecimal without leading zeros.
Escape escape_unicode(Char c) {
    Escape e{};
    u32 v = static_cast<u32>(c);
    int digits = 1;
    while (digits < 8 && (v >> (4 * digits)) != 0) ++digits;
    e.buf[0] = '\\';
    e.buf[1] = 'u';
    e.buf[2] = '{';
    for (int k = 0; k < digits; ++k) e.buf[3 + k] = "0123456789abcdef"[(v >> (4 * (digits - 1 - k))) & 0xF];
    e.buf[3 + digits] = '}';
    e.len = static_cast<u8>(4 + digits);
    return e;
}

// escape_debug_ext(): the named escapes, the quotes as the flags ask, printable ASCII as itself.
// The Unicode property tables are not in the library yet, so every other character takes the
// \u{..} form; printable characters beyond ASCII will stand for themselves once they are.
Escape escape_debug_ext(Char c, bool escape_single_quote, bool escape_double_quote) {
    switch (c) {
        case U'\0': return escape_char('\\', '0');
        case U'\t': return escape_char('\\', 't');
        case U'\n': return escape_char('\\', 'n');
        case U'\r': return escape_char('\\', 'r');
        case U'\\': return escape_char('\\', '\\');
        case U'\'':
            if (escape_single_quote) return escape_char('\\', '\'');
            return Escape{};
        case U'"':
            if (escape_double_quote) return escape_char('\\', '"');
            return Escape{};
        default: break;
    }
    if (c >= 0x20 && c <= 0x7E) return Escape{};
    return escape_unicode(c);
}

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
        Escape e = escape_debug_ext(c, false, true);
        if (e.len != 0) {
            if (i > run) LUMO_TRY(f.write_str(s.slice_unchecked(run, i)));
            LUMO_TRY(f.write_str(Str(e.buf, e.len)));
            run = i + len;
        }
        i += len;
    }
    if (n > run) LUMO_TRY(f.write_str(s.slice_unchecked(run, n)));
    return f.write_char(U'"');
}

Result Debug<Char>::fmt(Char c, Formatter& f) {
    LUMO_TRY(f.write_char(U'\''));
    Escape e = escape_debug_ext(c, true, false);
    if (e.len == 0) {
        LUMO_TRY(f.write_char(c));
    } else {
        LUMO_TRY(f.write_str(Str(e.buf, e.len)));
    }
    return f.write_char(U'\'');
}

}  // namespace lumo::core::fmt

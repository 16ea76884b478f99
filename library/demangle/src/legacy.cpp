// The legacy scheme: parsing the envelope and printing the elements with their escapes.
#include <demangle/src/output.hpp>
#include <lumo/demangle/legacy.hpp>

namespace lumo::inline LUMO_ABI::demangle::legacy {

namespace {

constexpr bool is_digit(u8 b) { return b >= '0' && b <= '9'; }

// read_element(): the decimal length at `pos` and that many bytes after it; false when the text
// has no digit there, the length overflows or runs past the end.
bool read_element(Str s, usize& pos, Str& element) {
    const usize n = s.len();
    if (pos >= n || !is_digit(s.byte_unchecked(pos))) return false;
    usize len = 0;
    while (pos < n && is_digit(s.byte_unchecked(pos))) {
        const usize d = s.byte_unchecked(pos) - '0';
        if (len > (static_cast<usize>(-1) - d) / 10) return false;
        len = len * 10 + d;
        ++pos;
    }
    if (len > n - pos) return false;
    element = s.slice_unchecked(pos, pos + len);
    pos += len;
    return true;
}

// A hash element: "h" and hexadecimal digits of either case ("h" alone too).
bool is_hash(Str s) {
    if (s.is_empty() || s.byte_unchecked(0) != 'h') return false;
    for (usize i = 1; i < s.len(); ++i) {
        const u8 b = s.byte_unchecked(i);
        if (!(is_digit(b) || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'))) return false;
    }
    return true;
}

// The character of a `u` escape: lower-case hexadecimal digits only, a Unicode scalar value
// that is no control character. Returns 0 when the escape does not qualify (0 is a control).
u32 unicode_escape(Str hex) {
    if (hex.is_empty()) return 0;
    u64 v = 0;
    for (usize i = 0; i < hex.len(); ++i) {
        const u8 b = hex.byte_unchecked(i);
        u32 d;
        if (is_digit(b)) d = b - '0';
        else if (b >= 'a' && b <= 'f') d = b - 'a' + 10;
        else return 0;
        v = v * 16 + d;
        if (v > 0xFFFFFFFFu) return 0;
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    if (v < 0x20 || (v >= 0x7F && v <= 0x9F)) return 0;
    return static_cast<u32>(v);
}

// The text of a known punctuation escape; empty when the escape is not one of them.
Str punctuation_escape(Str e) {
    if (e.len() == 1) return e.byte_unchecked(0) == 'C' ? Str(",") : Str();
    if (e.len() != 2) return Str();
    const u8 a = e.byte_unchecked(0), b = e.byte_unchecked(1);
    switch (a) {
        case 'S': return b == 'P' ? Str("@") : Str();
        case 'B': return b == 'P' ? Str("*") : Str();
        case 'R': return b == 'F' ? Str("&") : b == 'P' ? Str(")") : Str();
        case 'L': return b == 'T' ? Str("<") : b == 'P' ? Str("(") : Str();
        case 'G': return b == 'T' ? Str(">") : Str();
        default: return Str();
    }
}

bool write_element(Str id, demangle::detail::Output& out) {
    usize i = 0;
    const usize n = id.len();
    while (i < n) {
        const u8 b = id.byte_unchecked(i);
        if (b == '.') {
            if (i + 1 < n && id.byte_unchecked(i + 1) == '.') {
                if (!out.write(Str("::"))) return false;
                i += 2;
            } else {
                if (!out.write(Str("."))) return false;
                i += 1;
            }
            continue;
        }
        if (b == '$') {
            usize close = i + 1;
            while (close < n && id.byte_unchecked(close) != '$') ++close;
            // No closing sign, or an escape this scheme does not know: the rest as it is.
            if (close == n) return out.write(id.slice_unchecked(i, n));
            const Str escape = id.slice_unchecked(i + 1, close);
            const Str text = punctuation_escape(escape);
            if (!text.is_empty()) {
                if (!out.write(text)) return false;
            } else if (escape.len() >= 2 && escape.byte_unchecked(0) == 'u') {
                const u32 c = unicode_escape(escape.slice_unchecked(1, escape.len()));
                if (c == 0) return out.write(id.slice_unchecked(i, n));
                char utf8[4];
                if (!out.write(Str(utf8, core::fmt::encode_utf8_unchecked(static_cast<Char>(c), utf8)))) return false;
            } else {
                return out.write(id.slice_unchecked(i, n));
            }
            i = close + 1;
            continue;
        }
        const usize end = demangle::detail::find_dollar_or_dot(id, i + 1);
        if (!out.write(id.slice_unchecked(i, end))) return false;
        i = end;
    }
    return true;
}

}  // namespace

core::option::Option<Parsed> demangle(Str s) {
    Str inner;
    if (s.len() > 2 && s.byte_unchecked(0) == '_' && s.byte_unchecked(1) == 'Z' && s.byte_unchecked(2) == 'N') {
        inner = s.slice_unchecked(3, s.len());
    } else if (s.len() > 1 && s.byte_unchecked(0) == 'Z' && s.byte_unchecked(1) == 'N') {
        inner = s.slice_unchecked(2, s.len());
    } else if (s.len() > 3 && s.byte_unchecked(0) == '_' && s.byte_unchecked(1) == '_' && s.byte_unchecked(2) == 'Z' &&
               s.byte_unchecked(3) == 'N') {
        inner = s.slice_unchecked(4, s.len());
    } else {
        return core::option::None;
    }
    if (!demangle::detail::is_ascii(inner)) return core::option::None;

    usize pos = 0;
    usize elements = 0;
    for (;;) {
        if (pos >= inner.len()) return core::option::None;
        if (inner.byte_unchecked(pos) == 'E') break;
        Str element;
        if (!read_element(inner, pos, element)) return core::option::None;
        ++elements;
    }
    return Parsed{Demangle(inner, elements), inner.slice_unchecked(pos + 1, inner.len())};
}

}  // namespace lumo::demangle::legacy

namespace lumo::inline LUMO_ABI::demangle::legacy::detail {

bool print(const Demangle& d, demangle::detail::Output& out) {
    const Str inner = d.inner();
    const usize n = d.elements();
    usize pos = 0;
    for (usize e = 0; e < n; ++e) {
        Str id;
        // The parser read these elements already; a short text only stops the printing.
        if (!read_element(inner, pos, id)) break;
        if (out.alternate() && e + 1 == n && is_hash(id)) break;
        if (e != 0 && !out.write(Str("::"))) return false;
        if (id.len() >= 2 && id.byte_unchecked(0) == '_' && id.byte_unchecked(1) == '$') id = id.slice_unchecked(1, id.len());
        if (!write_element(id, out)) return false;
    }
    return true;
}

}  // namespace lumo::demangle::legacy::detail

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<demangle::legacy::Demangle>::fmt(const demangle::legacy::Demangle& d, Formatter& f) {
    demangle::detail::Output out(f, demangle::detail::Output::UNLIMITED);
    if (!demangle::legacy::detail::print(d, out) || !out.flush()) return result::Err(Error{});
    return result::Ok();
}

}  // namespace lumo::core::fmt

// The escaped form of one byte, as written in byte-string literals: \t \n \r \' \" \\ for those
// bytes, printable ASCII as itself, every other byte as \x and two lower-case hexadecimal digits.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/escape/escape_bytes.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/iter.hpp>

namespace lumo::inline LUMO_ABI::core::ascii {

namespace detail {
// One entry per byte: the high bit set when the byte is escaped, the low seven bits the letter
// after the backslash, or 0 for the \xNN form.
constexpr u8 escape_entry(u8 b) {
    switch (b) {
        case '\t': return 0x80 | 't';
        case '\r': return 0x80 | 'r';
        case '\n': return 0x80 | 'n';
        case '\\': return 0x80 | '\\';
        case '\'': return 0x80 | '\'';
        case '"': return 0x80 | '"';
        default: return b < 0x20 || b >= 0x7F ? 0x80 : b;
    }
}
struct EscapeTable {
    u8 entry[256];
};
constexpr EscapeTable make_escape_table() {
    EscapeTable t{};
    for (usize b = 0; b < 256; ++b) t.entry[b] = escape_entry(static_cast<u8>(b));
    return t;
}
inline constexpr EscapeTable ESCAPE_TABLE = make_escape_table();
}  // namespace detail

// EscapeDefault: the escape of one byte, 1 to 4 ASCII bytes, from either end; displays as them.
class EscapeDefault : public escape::EscapeBytes<4, u8>, public str::iter::detail::NextRange<EscapeDefault, u8> {
public:
    constexpr explicit EscapeDefault(u8 b) : EscapeBytes(of(b)) {}

private:
    static constexpr EscapeBytes of(u8 b) {
        const u8 e = detail::ESCAPE_TABLE.entry[b];
        if (!(e & 0x80)) return EscapeBytes::ascii(static_cast<char>(b));
        if (e & 0x7F) return EscapeBytes::backslash(static_cast<char>(e & 0x7F));
        return EscapeBytes::hex_byte(b);
    }
};

// escape_default(): the escape of byte b (0x7F gives \x7f, 0xFF \xff).
constexpr EscapeDefault escape_default(u8 b) { return EscapeDefault(b); }

}  // namespace lumo::core::ascii

namespace lumo::inline LUMO_ABI::core::slice::ascii {

// EscapeAscii: ascii::escape_default() of every byte of a sequence, from either end; displays
// as the escaped bytes (unescaped runs written whole).
class EscapeAscii : public str::iter::detail::NextRange<EscapeAscii, u8> {
public:
    explicit EscapeAscii(Slice<u8> bytes) : bytes_(bytes), front_(empty()), back_(empty()) {}
    option::Option<u8> next() {
        if (front_.len() == 0 && bytes_.len() != 0) {
            front_ = core::ascii::escape_default(bytes_.data()[0]);
            bytes_ = Slice<u8>(bytes_.data() + 1, bytes_.len() - 1);
        }
        if (front_.len() != 0) return front_.next();
        return back_.next();
    }
    option::Option<u8> next_back() {
        if (back_.len() == 0 && bytes_.len() != 0) {
            back_ = core::ascii::escape_default(bytes_.data()[bytes_.len() - 1]);
            bytes_ = Slice<u8>(bytes_.data(), bytes_.len() - 1);
        }
        if (back_.len() != 0) return back_.next_back();
        return front_.next_back();
    }
    // What is left: the front escape's rest, the bytes in between, the back escape's rest.
    Slice<u8> bytes() const { return bytes_; }
    const core::ascii::EscapeDefault& front() const { return front_; }
    const core::ascii::EscapeDefault& back() const { return back_; }

private:
    // An escape with nothing left.
    static core::ascii::EscapeDefault empty() {
        core::ascii::EscapeDefault e('a');
        (void)e.next();
        return e;
    }
    Slice<u8> bytes_;
    core::ascii::EscapeDefault front_;
    core::ascii::EscapeDefault back_;
};

// escape_ascii(): the escaped form of the bytes.
inline EscapeAscii escape_ascii(Slice<u8> bytes) { return EscapeAscii(bytes); }

}  // namespace lumo::core::slice::ascii

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<ascii::EscapeDefault> {
    LUMO_API static Result fmt(const ascii::EscapeDefault& e, Formatter& f);
};
template <>
struct Debug<ascii::EscapeDefault> {
    LUMO_API static Result fmt(const ascii::EscapeDefault& e, Formatter& f);
};
template <>
struct Display<slice::ascii::EscapeAscii> {
    LUMO_API static Result fmt(const slice::ascii::EscapeAscii& e, Formatter& f);
};
template <>
struct Debug<slice::ascii::EscapeAscii> {
    LUMO_API static Result fmt(const slice::ascii::EscapeAscii& e, Formatter& f);
};
}  // namespace lumo::core::fmt

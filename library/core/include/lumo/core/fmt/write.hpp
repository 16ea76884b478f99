// fmt::Write: the text sink that formatting writes into.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/char_/encode.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::fmt {

// Formatting results travel in a register.
static_assert(::std::is_trivially_copyable_v<Result> && sizeof(Result) <= 2);

class LUMO_API Write {
public:
    // write_str(): appends UTF-8 text; fmt::Error when the sink refuses.
    virtual Result write_str(Str s) = 0;
    // write_char(): appends one character; by default its UTF-8 encoding through write_str
    // (encode_utf8(), so a value that is not a Unicode scalar panics).
    virtual Result write_char(Char c);
    // write_fmt(): appends rendered arguments; by default core::fmt::write on this sink.
    virtual Result write_fmt(Arguments args);

protected:
    ~Write() = default;
};

namespace detail {
// invalid_char(): "character {:#x} is not a Unicode scalar value".
[[noreturn]] LUMO_API void invalid_char(u32 c, const panic::Location& loc);
}  // namespace detail

// is_scalar(): c is a Unicode scalar value: at most U+10FFFF and not a surrogate.
constexpr bool is_scalar(Char c) {
    u32 v = static_cast<u32>(c);
    return v < 0xD800 || (v > 0xDFFF && v <= 0x10FFFF);
}

// check_char(): panics with "character {:#x} is not a Unicode scalar value" at `where` unless c
// is a Unicode scalar value. A text never holds invalid UTF-8: every character on its way into
// one passes this check, through encode_utf8() or, where a character goes on to a sink's
// write_char(), on its own.
constexpr void check_char(Char c, panic::CallSite where = panic::CallSite()) {
    if (!is_scalar(c)) [[unlikely]]
        detail::invalid_char(static_cast<u32>(c), where.location());
}

// encode_utf8_unchecked(): writes the UTF-8 form of c, which the caller knows to be a Unicode
// scalar value, into buf (at least 4 bytes) and returns its length.
constexpr usize encode_utf8_unchecked(Char c, char* buf) { return char_::encode_utf8_raw(static_cast<u32>(c), buf); }

// encode_utf8(): check_char(), then the UTF-8 form of c into buf (at least 4 bytes); returns its
// length.
constexpr usize encode_utf8(Char c, char* buf, panic::CallSite where = panic::CallSite()) {
    check_char(c, where);
    return encode_utf8_unchecked(c, buf);
}

}  // namespace lumo::core::fmt


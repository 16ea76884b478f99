// UTF-8 validation: from_utf8() types bytes as text when they are valid UTF-8, and otherwise says
// where the first invalid sequence starts and how long it is (Utf8Error).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::str {

// Utf8Error: where bytes stop being UTF-8. Valid UTF-8 has no overlong forms, no surrogates
// (U+D800..U+DFFF) and nothing above U+10FFFF.
class Utf8Error {
public:
    // error_len: 1 to 3, or None when the input ends inside a sequence that is valid so far.
    constexpr Utf8Error(usize valid_up_to, option::Option<u8> error_len)
        : valid_up_to_(valid_up_to), error_len_(error_len.is_some() ? error_len.unwrap_unchecked() : u8{0}) {}

    // valid_up_to(): the length of the longest valid prefix; the bad sequence starts there, and
    // from_utf8() of the bytes up to it succeeds.
    constexpr usize valid_up_to() const { return valid_up_to_; }
    // error_len(): the length of the invalid sequence: the longest start of a sequence that
    // some valid sequence begins with, at least one byte, so that decoding can resume after it
    // (one replacement character for each such sequence). None when the input ends inside a
    // sequence that more bytes could complete.
    constexpr option::Option<u8> error_len() const {
        if (error_len_ == 0) return option::Option<u8>();
        return error_len_;
    }

    friend constexpr bool operator==(const Utf8Error&, const Utf8Error&) = default;

private:
    usize valid_up_to_;
    u8 error_len_;  // 0: the input ended inside a sequence
};

// from_utf8(): the bytes as text (the same bytes, not copied) when they are valid UTF-8, else
// the Utf8Error of the first invalid sequence. Never panics.
LUMO_API result::Result<Str, Utf8Error> from_utf8(slice::Slice<u8> bytes);

}  // namespace lumo::core::str

namespace lumo::inline LUMO_ABI::core::fmt {
// "invalid utf-8 sequence of {n} bytes from index {valid_up_to}", or "incomplete utf-8 byte
// sequence from index {valid_up_to}"; written as they are (width and fill do not apply).
template <>
struct Display<str::Utf8Error> {
    LUMO_API static Result fmt(const str::Utf8Error& e, Formatter& f);
};
// Utf8Error { valid_up_to: 3, error_len: Some(1) }
template <>
struct Debug<str::Utf8Error> {
    LUMO_API static Result fmt(const str::Utf8Error& e, Formatter& f);
};
}  // namespace lumo::core::fmt

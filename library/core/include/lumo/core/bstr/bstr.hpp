// ByteStr: a byte sequence that is conventionally, but not necessarily, UTF-8, shown as text.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::core::bstr {

class LUMO_VIEW ByteStr {
public:
    constexpr explicit ByteStr(slice::Slice<u8> bytes) : bytes_(bytes) {}
    explicit ByteStr(str::Str s) : bytes_(s.as_bytes()) {}
    constexpr slice::Slice<u8> as_bytes() const { return bytes_; }
    constexpr usize len() const { return bytes_.len(); }
    friend constexpr bool operator==(ByteStr a, ByteStr b) { return a.bytes_ == b.bytes_; }

private:
    slice::Slice<u8> bytes_;
};

}  // namespace lumo::core::bstr

namespace lumo::inline LUMO_ABI::core::fmt {
// Debug: a double quote; in the valid runs, U+0000 as \0, other ASCII as ascii::escape_default()
// writes it (so ' becomes \'), other characters as the Debug of a character escapes them; each
// invalid sequence as escape_ascii() writes it (\xNN, lower case); a double quote.
template <>
struct Debug<bstr::ByteStr> {
    LUMO_API static Result fmt(const bstr::ByteStr& s, Formatter& f);
};
// Display: the valid runs, and one U+FFFD for each invalid sequence. Width and precision count
// characters of that output (precision keeps at most that many; fill goes left by default).
template <>
struct Display<bstr::ByteStr> {
    LUMO_API static Result fmt(const bstr::ByteStr& s, Formatter& f);
};
}  // namespace lumo::core::fmt

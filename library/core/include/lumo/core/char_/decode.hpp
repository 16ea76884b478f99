// Decoding UTF-16: characters from 16-bit units, and the error of an unpaired surrogate.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/iter.hpp>

namespace lumo::inline LUMO_ABI::core::char_::decode {

// DecodeUtf16Error: a surrogate unit without its partner.
class DecodeUtf16Error {
public:
    constexpr explicit DecodeUtf16Error(u16 code) : code_(code) {}
    // unpaired_surrogate(): the unit.
    constexpr u16 unpaired_surrogate() const { return code_; }
    friend constexpr bool operator==(const DecodeUtf16Error&, const DecodeUtf16Error&) = default;

private:
    u16 code_;
};

// decode_utf16_pair(): the character of a high surrogate `high` and a low surrogate `low`.
constexpr Char decode_utf16_pair(u16 high, u16 low) {
    return static_cast<Char>(0x10000 + ((static_cast<u32>(high) - 0xD800) << 10) + (static_cast<u32>(low) - 0xDC00));
}

// DecodeUtf16: the characters of UTF-16 units, each Ok, or Err for an unpaired surrogate (the
// unit after an unpaired high surrogate is not consumed with it).
class DecodeUtf16 : public str::iter::detail::NextRange<DecodeUtf16, result::Result<Char, DecodeUtf16Error>> {
public:
    using Item = result::Result<Char, DecodeUtf16Error>;
    constexpr explicit DecodeUtf16(slice::Slice<u16> units) : p_(units.data()), end_(units.data() + units.len()) {}

    constexpr option::Option<Item> next() {
        if (p_ == end_) return option::Option<Item>();
        const u16 u = *p_++;
        if (u < 0xD800 || u > 0xDFFF) return Item(result::Ok(static_cast<Char>(u)));
        if (u >= 0xDC00 || p_ == end_ || *p_ < 0xDC00 || *p_ > 0xDFFF) return Item(result::Err(DecodeUtf16Error(u)));
        const u16 low = *p_++;
        return Item(result::Ok(decode_utf16_pair(u, low)));
    }
    // The units not yet decoded.
    constexpr slice::Slice<u16> remaining() const { return slice::Slice<u16>(p_, static_cast<usize>(end_ - p_)); }

private:
    const u16* p_;
    const u16* end_;
};

// decode_utf16(): the decoding iterator over `units`.
constexpr DecodeUtf16 decode_utf16(slice::Slice<u16> units) { return DecodeUtf16(units); }

}  // namespace lumo::core::char_::decode

namespace lumo::inline LUMO_ABI::core::fmt {
// "unpaired surrogate found: {:x}", written as it is.
template <>
struct Display<char_::decode::DecodeUtf16Error> {
    LUMO_API static Result fmt(const char_::decode::DecodeUtf16Error& e, Formatter& f);
};
// DecodeUtf16Error { code: 55296 }
template <>
struct Debug<char_::decode::DecodeUtf16Error> {
    LUMO_API static Result fmt(const char_::decode::DecodeUtf16Error& e, Formatter& f);
};
}  // namespace lumo::core::fmt

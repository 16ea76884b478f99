// Big64x20: the fixed-size unsigned big integer of exact floating-point formatting: 20 limbs of
// 64 bits (1280 bits, enough for any binary64 value and its boundaries scaled by the powers of
// two and ten that digit generation needs). Every operation is in place; a result that needs a
// 21st limb is an index panic ("index out of bounds: the len is 20 but the index is 20").
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::core::num::imp::bignum {

class Big64x20 {
public:
    static constexpr usize LIMBS = 20;

    // Zero (no used limbs).
    constexpr Big64x20() : size_(0), base_{} {}
    // from_u64(): v, in one limb (none for 0).
    static constexpr Big64x20 from_u64(u64 v) {
        Big64x20 b;
        b.base_[0] = v;
        b.size_ = v != 0 ? 1 : 0;
        return b;
    }

    // digits(): the used limbs, least significant first.
    constexpr slice::Slice<u64> digits() const { return slice::Slice<u64>(base_, size_); }
    constexpr usize size() const { return size_; }
    // get_bit(): bit i (0 is the least significant); bits past the used limbs are 0.
    constexpr bool get_bit(usize i) const { return i / 64 < size_ && ((base_[i / 64] >> (i % 64)) & 1); }
    constexpr bool is_zero() const { return size_ == 0; }
    // bit_length(): the number of bits up to and including the highest set one (0 for zero).
    LUMO_API usize bit_length() const;

    // add(): this += other.
    LUMO_API Big64x20& add(const Big64x20& other);
    // add_small(): this += v.
    LUMO_API Big64x20& add_small(u64 v);
    // sub(): this -= other; panics with "assertion failed: noborrow" when other is larger.
    LUMO_API Big64x20& sub(const Big64x20& other);
    // mul_small(): this *= v.
    LUMO_API Big64x20& mul_small(u64 v);
    // mul_pow2(): this *= 2^bits.
    LUMO_API Big64x20& mul_pow2(usize bits);
    // mul_pow5(): this *= 5^e.
    LUMO_API Big64x20& mul_pow5(usize e);
    // mul_digits(): this *= the number whose limbs (least significant first) are `other`.
    LUMO_API Big64x20& mul_digits(slice::Slice<u64> other);
    // div_rem_small(): this /= d (d > 0); returns the remainder.
    LUMO_API u64 div_rem_small(u64 d);

    friend constexpr ::std::strong_ordering operator<=>(const Big64x20& a, const Big64x20& b) {
        usize n = a.size_ > b.size_ ? a.size_ : b.size_;
        for (usize i = n; i-- > 0;) {
            u64 x = i < a.size_ ? a.base_[i] : 0;
            u64 y = i < b.size_ ? b.base_[i] : 0;
            if (x != y) return x < y ? ::std::strong_ordering::less : ::std::strong_ordering::greater;
        }
        return ::std::strong_ordering::equal;
    }
    friend constexpr bool operator==(const Big64x20& a, const Big64x20& b) { return (a <=> b) == 0; }

private:
    usize size_;  // used limbs; those at and above it are 0
    u64 base_[LIMBS];

    friend struct BigAccess;
};

}  // namespace lumo::core::num::imp::bignum

namespace lumo::inline LUMO_ABI::core::fmt {

// Debug: the most significant used limb as {:#x}, then each lower limb as "_" and 16 hexadecimal
// digits ("0x1_0000000000000000"); zero is "0x0".
template <>
struct Debug<core::num::imp::bignum::Big64x20> {
    LUMO_API static Result fmt(const core::num::imp::bignum::Big64x20& b, Formatter& f);
};

}  // namespace lumo::core::fmt

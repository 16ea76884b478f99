// f16: IEEE 754 binary16 as a storage type: the 16 bits, exact widening to f32 and f64, and
// narrowing from them rounded to nearest, ties to even. No arithmetic of its own.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

#include <bit>
#include <compare>

namespace lumo::inline LUMO_ABI::core::num {

// LUMO_API: the library exports template instances over f16 (from_str<f16>), which clang would
// otherwise hide with the type.
class LUMO_API f16 {
public:
    static constexpr u32 MANTISSA_DIGITS = 11;  // with the hidden bit

    // 0.0.
    constexpr f16() = default;
    // The nearest f16 (ties to even); out of range gives an infinity, a NaN stays a quiet NaN.
    explicit constexpr f16(f32 v) : bits_(from_f64_bits(::std::bit_cast<u64>(static_cast<f64>(v)))) {}
    explicit constexpr f16(f64 v) : bits_(from_f64_bits(::std::bit_cast<u64>(v))) {}

    static constexpr f16 from_bits(u16 bits) {
        f16 h;
        h.bits_ = bits;
        return h;
    }
    constexpr u16 to_bits() const { return bits_; }

    // to_f32(): the same value (every f16 is an f32).
    constexpr f32 to_f32() const {
        u32 sign = static_cast<u32>(bits_ & 0x8000u) << 16;
        u32 exp = (bits_ >> 10) & 0x1F;
        u32 mant = bits_ & 0x3FF;
        if (exp == 0x1F) return ::std::bit_cast<f32>(sign | 0x7F800000u | (mant << 13));
        if (exp == 0) {
            if (mant == 0) return ::std::bit_cast<f32>(sign);
            // A subnormal: mant * 2^-24, normalized for f32.
            u32 shift = static_cast<u32>(::std::countl_zero(mant)) - 21;  // puts the top bit at bit 10
            mant = (mant << shift) & 0x3FF;
            return ::std::bit_cast<f32>(sign | ((113 - shift) << 23) | (mant << 13));
        }
        return ::std::bit_cast<f32>(sign | ((exp + 112) << 23) | (mant << 13));
    }
    constexpr f64 to_f64() const { return static_cast<f64>(to_f32()); }
    explicit constexpr operator f32() const { return to_f32(); }
    explicit constexpr operator f64() const { return to_f64(); }

    constexpr bool is_nan() const { return (bits_ & 0x7FFF) > 0x7C00; }
    constexpr bool is_infinite() const { return (bits_ & 0x7FFF) == 0x7C00; }
    constexpr bool is_finite() const { return (bits_ & 0x7C00) != 0x7C00; }
    constexpr bool is_sign_negative() const { return bits_ & 0x8000; }
    constexpr f16 operator-() const { return from_bits(static_cast<u16>(bits_ ^ 0x8000)); }

    // IEEE comparison: NaN equals nothing, -0 equals +0.
    friend constexpr bool operator==(f16 a, f16 b) { return a.to_f32() == b.to_f32(); }
    friend constexpr auto operator<=>(f16 a, f16 b) { return a.to_f32() <=> b.to_f32(); }

private:
    u16 bits_ = 0;

    // The binary16 nearest to the binary64 with these bits.
    static constexpr u16 from_f64_bits(u64 b) {
        u16 sign = static_cast<u16>((b >> 48) & 0x8000);
        u32 exp = static_cast<u32>(b >> 52) & 0x7FF;
        u64 mant = b & ((u64{1} << 52) - 1);
        if (exp == 0x7FF) return static_cast<u16>(sign | 0x7C00 | (mant ? 0x200 | (mant >> 42) : 0));
        // Below half the smallest subnormal (2^-25), binary64 subnormals included: zero.
        if (exp < 1023 - 25) return sign;
        i32 e = static_cast<i32>(exp) - 1023;
        if (e > 15) return static_cast<u16>(sign | 0x7C00);
        u64 m = mant | (u64{1} << 52);
        // Keep 11 bits for a normal result, fewer for a subnormal one (value = r * 2^-24).
        u32 shift = e >= -14 ? 42 : static_cast<u32>(28 - e);
        u64 r = m >> shift;
        u64 rest = m & ((u64{1} << shift) - 1);
        u64 half = u64{1} << (shift - 1);
        if (rest > half || (rest == half && (r & 1))) ++r;
        // A carry out of the mantissa moves into the exponent field (up to infinity).
        if (e >= -14) return static_cast<u16>(sign | ((static_cast<u32>(e + 15) << 10) + static_cast<u32>(r) - 0x400));
        return static_cast<u16>(sign | r);
    }
};

static_assert(sizeof(f16) == 2);

}  // namespace lumo::core::num

namespace lumo::inline LUMO_ABI {
using core::num::f16;
}

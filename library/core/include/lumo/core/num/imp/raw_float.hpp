// RawFloat<T>: the bit layout of the three IEEE 754 binary formats, for code that works on
// their bits (decoding for formatting, assembling a parsed value).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/num/f16.hpp>
#include <lumo/core/primitive.hpp>

#include <bit>
#include <concepts>

namespace lumo::inline LUMO_ABI::core::num {

// Float: the floating-point types the library formats and parses.
template <class T>
concept Float = ::std::same_as<T, f16> || ::std::same_as<T, f32> || ::std::same_as<T, f64>;

}  // namespace lumo::core::num

namespace lumo::inline LUMO_ABI::core::num::imp {

template <class T>
struct RawFloat;

template <>
struct RawFloat<f64> {
    using Bits = u64;
    static constexpr u32 BITS = 64;
    static constexpr u32 SIG_BITS = 52;  // explicit fraction bits
    static constexpr u32 EXP_BITS = 11;
    static constexpr Bits to_bits(f64 v) { return ::std::bit_cast<u64>(v); }
    static constexpr f64 from_bits(Bits b) { return ::std::bit_cast<f64>(b); }
};

template <>
struct RawFloat<f32> {
    using Bits = u32;
    static constexpr u32 BITS = 32;
    static constexpr u32 SIG_BITS = 23;
    static constexpr u32 EXP_BITS = 8;
    static constexpr Bits to_bits(f32 v) { return ::std::bit_cast<u32>(v); }
    static constexpr f32 from_bits(Bits b) { return ::std::bit_cast<f32>(b); }
};

template <>
struct RawFloat<f16> {
    using Bits = u16;
    static constexpr u32 BITS = 16;
    static constexpr u32 SIG_BITS = 10;
    static constexpr u32 EXP_BITS = 5;
    static constexpr Bits to_bits(f16 v) { return v.to_bits(); }
    static constexpr f16 from_bits(Bits b) { return f16::from_bits(b); }
};

}  // namespace lumo::core::num::imp

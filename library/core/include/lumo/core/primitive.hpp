// Fixed-width integer and floating-point names and the character type used throughout the library.
#pragma once

#include <lumo/core/config.hpp>

#include <cstddef>
#include <cstdint>

namespace lumo {

using u8 = ::std::uint8_t;
using u16 = ::std::uint16_t;
using u32 = ::std::uint32_t;
using u64 = ::std::uint64_t;
using u128 = unsigned __int128;
using i8 = ::std::int8_t;
using i16 = ::std::int16_t;
using i32 = ::std::int32_t;
using i64 = ::std::int64_t;
using i128 = __int128;
using usize = ::std::size_t;
using isize = ::std::ptrdiff_t;
// IEEE 754 binary32 and binary64 (binary16 is lumo::f16, <lumo/core/num/f16.hpp>).
using f32 = float;
using f64 = double;
static_assert(sizeof(f32) == 4 && sizeof(f64) == 8 && __FLT_MANT_DIG__ == 24 && __DBL_MANT_DIG__ == 53);

// A Unicode scalar value. A distinct type so that it formats as a character, not a number.
using Char = char32_t;

}  // namespace lumo


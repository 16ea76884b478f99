// The integer types that format, parse and convert, and what generic code needs to know about
// them. Plain `char`, `bool` and the character types are not integers here: they format as
// text and truth values.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::num {

// IntTraits<T>: width, signedness, the unsigned type of the same width, limits, and the
// 8/16/32/64/128-bit type whose shared routines serve T. Undefined for non-integers.
// (The C++ library's traits are not used: in strict C++20 mode they know nothing of __int128.)
template <class T>
struct IntTraits;

#define LUMO_NUM_INT_TRAITS(T, U, S, WIDTH, SIGNED, LO, HI) \
    template <>                                             \
    struct IntTraits<T> {                                   \
        using Unsigned = U;                                 \
        using Signed = S;                                   \
        static constexpr u32 BIT_COUNT = WIDTH;             \
        static constexpr bool IS_SIGNED = SIGNED;           \
        static constexpr T MIN_VALUE = LO;                  \
        static constexpr T MAX_VALUE = HI;                  \
    };

LUMO_NUM_INT_TRAITS(unsigned char, unsigned char, signed char, 8, false, 0, 0xFF)
LUMO_NUM_INT_TRAITS(unsigned short, unsigned short, short, 16, false, 0, 0xFFFF)
LUMO_NUM_INT_TRAITS(unsigned int, unsigned int, int, 32, false, 0, 0xFFFFFFFFu)
LUMO_NUM_INT_TRAITS(unsigned long, unsigned long, long, 64, false, 0, 0xFFFFFFFFFFFFFFFFul)
LUMO_NUM_INT_TRAITS(unsigned long long, unsigned long long, long long, 64, false, 0, 0xFFFFFFFFFFFFFFFFull)
LUMO_NUM_INT_TRAITS(unsigned __int128, unsigned __int128, __int128, 128, false, 0, ~static_cast<unsigned __int128>(0))
LUMO_NUM_INT_TRAITS(signed char, unsigned char, signed char, 8, true, -0x80, 0x7F)
LUMO_NUM_INT_TRAITS(short, unsigned short, short, 16, true, -0x8000, 0x7FFF)
LUMO_NUM_INT_TRAITS(int, unsigned int, int, 32, true, -0x7FFFFFFF - 1, 0x7FFFFFFF)
LUMO_NUM_INT_TRAITS(long, unsigned long, long, 64, true, -0x7FFFFFFFFFFFFFFFl - 1, 0x7FFFFFFFFFFFFFFFl)
LUMO_NUM_INT_TRAITS(long long, unsigned long long, long long, 64, true, -0x7FFFFFFFFFFFFFFFll - 1,
                    0x7FFFFFFFFFFFFFFFll)
LUMO_NUM_INT_TRAITS(__int128, unsigned __int128, __int128,
                    128, true, static_cast<__int128>(static_cast<unsigned __int128>(1) << 127),
                    static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1))
#undef LUMO_NUM_INT_TRAITS

// Integer<T>: one of the twelve integer types (signed and unsigned char, short, int, long,
// long long, __int128), cv-qualifiers removed first.
template <class T>
concept Integer = requires { IntTraits<::std::remove_cv_t<T>>::BIT_COUNT; };

// Canonical<T>: the fixed-width name of T's width and signedness (long long -> i64).
template <class T>
using Canonical = ::std::conditional_t<
    IntTraits<T>::IS_SIGNED,
    ::std::conditional_t<IntTraits<T>::BIT_COUNT == 8, i8,
                         ::std::conditional_t<IntTraits<T>::BIT_COUNT == 16, i16,
                                              ::std::conditional_t<IntTraits<T>::BIT_COUNT == 32, i32,
                                                                   ::std::conditional_t<IntTraits<T>::BIT_COUNT == 64, i64,
                                                                                        i128>>>>,
    ::std::conditional_t<IntTraits<T>::BIT_COUNT == 8, u8,
                         ::std::conditional_t<IntTraits<T>::BIT_COUNT == 16, u16,
                                              ::std::conditional_t<IntTraits<T>::BIT_COUNT == 32, u32,
                                                                   ::std::conditional_t<IntTraits<T>::BIT_COUNT == 64, u64,
                                                                                        u128>>>>>;

// unsigned_abs(): the magnitude of v as the unsigned type of its width (MIN has one too).
template <Integer T>
constexpr typename IntTraits<T>::Unsigned unsigned_abs(T v) {
    using U = typename IntTraits<T>::Unsigned;
    if constexpr (IntTraits<T>::IS_SIGNED) {
        return v < 0 ? static_cast<U>(U{0} - static_cast<U>(v)) : static_cast<U>(v);
    } else {
        return v;
    }
}

}  // namespace lumo::core::num


// Formatting capabilities of the integer types: Display and Debug in decimal, LowerHex,
// UpperHex, Octal and Binary of the bit pattern, LowerExp and UpperExp. Every form ends in
// Formatter::pad_integral (or pad_formatted_parts for long exponent mantissas).
//
// Note: this header opens the namespace lumo::core::fmt::num; code inside lumo::core::fmt
// names the integer module as core::num.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/num/traits.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::fmt::num::imp {

// The power-of-two radixes and their alphabets.
enum class Radix : u8 {
    Binary,    // "01", prefix "0b"
    Octal,     // "01234567", prefix "0o"
    LowerHex,  // "0123456789abcdef", prefix "0x"
    UpperHex,  // "0123456789ABCDEF", prefix "0x"
};

// fmt_dec(): the decimal digits of a magnitude through pad_integral, with the sign that
// `is_nonnegative` gives and no prefix.
LUMO_API Result fmt_dec(u8 magnitude, bool is_nonnegative, Formatter& f);
LUMO_API Result fmt_dec(u16 magnitude, bool is_nonnegative, Formatter& f);
LUMO_API Result fmt_dec(u32 magnitude, bool is_nonnegative, Formatter& f);
LUMO_API Result fmt_dec(u64 magnitude, bool is_nonnegative, Formatter& f);
LUMO_API Result fmt_dec(u128 magnitude, bool is_nonnegative, Formatter& f);

// fmt_radix(): the digits of a bit pattern in a power-of-two radix through pad_integral as a
// non-negative number, with the radix's prefix (written only in the alternate form).
LUMO_API Result fmt_radix(u8 bits, Radix radix, Formatter& f);
LUMO_API Result fmt_radix(u16 bits, Radix radix, Formatter& f);
LUMO_API Result fmt_radix(u32 bits, Radix radix, Formatter& f);
LUMO_API Result fmt_radix(u64 bits, Radix radix, Formatter& f);
LUMO_API Result fmt_radix(u128 bits, Radix radix, Formatter& f);

// exp_u64(): exponent form ("1.2e3") of a magnitude of up to 64 bits, letter_e being 'e' or
// 'E'. The precision, when set, is the number of mantissa fraction digits: extra digits round
// to nearest with ties to even, missing ones are zeros.
LUMO_API Result exp_u64(u64 n, bool is_nonnegative, u8 letter_e, Formatter& f);

}  // namespace lumo::core::fmt::num::imp

namespace lumo::inline LUMO_ABI::core::fmt::num {

// exp_u128(): exp_u64() on 128-bit magnitudes.
LUMO_API Result exp_u128(u128 n, bool is_nonnegative, u8 letter_e, Formatter& f);

namespace imp {

// is_nonnegative(): v >= 0, without a comparison that is always true for unsigned types.
template <class T>
constexpr bool is_nonnegative(T v) {
    if constexpr (core::num::IntTraits<T>::IS_SIGNED) return v >= 0;
    else return true;
}

// The capability bodies shared by every integer type; W is the fixed-width unsigned type of
// T's width, whose routines serve T.
template <class T>
struct Int {
    using W = core::num::Canonical<typename core::num::IntTraits<T>::Unsigned>;
    static Result display(T v, Formatter& f) {
        return fmt_dec(static_cast<W>(core::num::unsigned_abs(v)), is_nonnegative(v), f);
    }
    static Result radix(T v, Radix r, Formatter& f) { return fmt_radix(static_cast<W>(v), r, f); }
    static Result exp(T v, u8 letter, Formatter& f) {
        if constexpr (sizeof(T) == 16) {
            return exp_u128(static_cast<u128>(core::num::unsigned_abs(v)), is_nonnegative(v), letter, f);
        } else {
            return exp_u64(static_cast<u64>(core::num::unsigned_abs(v)), is_nonnegative(v), letter, f);
        }
    }
};

}  // namespace imp
}  // namespace lumo::core::fmt::num

namespace lumo::inline LUMO_ABI::core::fmt {

// The eight integer capabilities of T. Debug follows the x? / X? flags, else it is Display.
#define LUMO_FMT_INT_CAPABILITIES(T)                                                                   \
    template <>                                                                                        \
    struct Display<T> {                                                                                \
        static Result fmt(T v, Formatter& f) { return num::imp::Int<T>::display(v, f); }               \
    };                                                                                                 \
    template <>                                                                                        \
    struct Debug<T> {                                                                                  \
        static Result fmt(T v, Formatter& f) {                                                         \
            if (f.debug_lower_hex()) return num::imp::Int<T>::radix(v, num::imp::Radix::LowerHex, f);  \
            if (f.debug_upper_hex()) return num::imp::Int<T>::radix(v, num::imp::Radix::UpperHex, f);  \
            return num::imp::Int<T>::display(v, f);                                                    \
        }                                                                                              \
    };                                                                                                 \
    template <>                                                                                        \
    struct LowerHex<T> {                                                                               \
        static Result fmt(T v, Formatter& f) { return num::imp::Int<T>::radix(v, num::imp::Radix::LowerHex, f); } \
    };                                                                                                 \
    template <>                                                                                        \
    struct UpperHex<T> {                                                                               \
        static Result fmt(T v, Formatter& f) { return num::imp::Int<T>::radix(v, num::imp::Radix::UpperHex, f); } \
    };                                                                                                 \
    template <>                                                                                        \
    struct Octal<T> {                                                                                  \
        static Result fmt(T v, Formatter& f) { return num::imp::Int<T>::radix(v, num::imp::Radix::Octal, f); } \
    };                                                                                                 \
    template <>                                                                                        \
    struct Binary<T> {                                                                                 \
        static Result fmt(T v, Formatter& f) { return num::imp::Int<T>::radix(v, num::imp::Radix::Binary, f); } \
    };                                                                                                 \
    template <>                                                                                        \
    struct LowerExp<T> {                                                                               \
        static Result fmt(T v, Formatter& f) { return num::imp::Int<T>::exp(v, 'e', f); }              \
    };                                                                                                 \
    template <>                                                                                        \
    struct UpperExp<T> {                                                                               \
        static Result fmt(T v, Formatter& f) { return num::imp::Int<T>::exp(v, 'E', f); }              \
    };

LUMO_FMT_INT_CAPABILITIES(signed char)
LUMO_FMT_INT_CAPABILITIES(short)
LUMO_FMT_INT_CAPABILITIES(int)
LUMO_FMT_INT_CAPABILITIES(long)
LUMO_FMT_INT_CAPABILITIES(long long)
LUMO_FMT_INT_CAPABILITIES(__int128)
LUMO_FMT_INT_CAPABILITIES(unsigned char)
LUMO_FMT_INT_CAPABILITIES(unsigned short)
LUMO_FMT_INT_CAPABILITIES(unsigned int)
LUMO_FMT_INT_CAPABILITIES(unsigned long)
LUMO_FMT_INT_CAPABILITIES(unsigned long long)
LUMO_FMT_INT_CAPABILITIES(unsigned __int128)
#undef LUMO_FMT_INT_CAPABILITIES

}  // namespace lumo::core::fmt


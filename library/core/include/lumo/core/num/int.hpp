// Integer conversions without a formatter: decimal text into a caller's buffer, the shared
// digit writers behind every decimal capability, and parsing from ASCII digits in a radix.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/num/error.hpp>
#include <lumo/core/num/traits.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::num {

// DECIMAL_DIGITS<T>: the most decimal digits a value of T has, without its sign.
template <Integer T>
inline constexpr usize DECIMAL_DIGITS = IntTraits<T>::BIT_COUNT == 8    ? 3
                                        : IntTraits<T>::BIT_COUNT == 16 ? 5
                                        : IntTraits<T>::BIT_COUNT == 32 ? 10
                                        : IntTraits<T>::BIT_COUNT == 64 ? (IntTraits<T>::IS_SIGNED ? 19 : 20)
                                                                    : 39;

// NumBuffer<T>: room for the decimal text of any value of T, sign included (u8: 3 bytes,
// i8: 4, ..., u128: 39, i128: 40). Uninitialized until format_into() fills its tail.
template <Integer T>
struct NumBuffer {
    static constexpr usize LEN = DECIMAL_DIGITS<T> + (IntTraits<T>::IS_SIGNED ? 1 : 0);
    char buf[LEN];
};

namespace imp {

// make_dec_digits_lut(): the 200-byte pair table "00" "01" ... "99": pair k at bytes 2k and
// 2k + 1, a single digit d at byte 2d + 1.
struct DecDigitsLut {
    char pairs[200];
    constexpr char operator[](usize i) const { return pairs[i]; }
    constexpr const char* data() const { return pairs; }
};
constexpr DecDigitsLut make_dec_digits_lut() {
    DecDigitsLut t{};
    for (int k = 0; k < 100; ++k) {
        t.pairs[2 * k] = static_cast<char>('0' + k / 10);
        t.pairs[2 * k + 1] = static_cast<char>('0' + k % 10);
    }
    return t;
}
// Hidden: every object that inlines the digit writers reads its own copy PC-relative.
LUMO_HIDDEN inline constexpr DecDigitsLut DEC_DIGITS_LUT = make_dec_digits_lut();

// put_pair(): the two digits of k < 100 at p[0] and p[1].
constexpr void put_pair(char* p, unsigned k) {
    if (::std::is_constant_evaluated()) {
        p[0] = DEC_DIGITS_LUT[2 * k];
        p[1] = DEC_DIGITS_LUT[2 * k + 1];
    } else {
        __builtin_memcpy(p, DEC_DIGITS_LUT.data() + 2 * k, 2);
    }
}

// dec_digits(): the decimal steps of an 8- to 64-bit magnitude, backwards from `end`: four
// digits per division by 10 000 while at least four remain, then a pair, then the leading
// digit (0 is "0"). Returns the first digit's position. Inline so that format_into() costs no
// call; the exported _fmt() functions are this same code.
template <class U>
constexpr char* dec_digits(U n, char* end) {
    char* p = end;
    U remain = n;
    if constexpr (sizeof(U) > 1) {
        while (remain >= 1000) {
            unsigned quad = static_cast<unsigned>(remain % 10000);
            remain = static_cast<U>(remain / 10000);
            p -= 4;
            put_pair(p, quad / 100);
            put_pair(p + 2, quad % 100);
        }
    }
    if (remain > 9) {
        p -= 2;
        put_pair(p, static_cast<unsigned>(remain % 100));
        remain = static_cast<U>(remain / 100);
    }
    if (remain != 0 || n == 0) *--p = DEC_DIGITS_LUT[2 * static_cast<unsigned>(remain) + 1];
    return p;
}

// _fmt(): the decimal digits of n, written backwards so that the last one sits just before
// `end`; returns the digits written (no leading zeros; 0 is "0"). The caller provides at
// least DECIMAL_DIGITS bytes before `end`.
LUMO_API Str _fmt(u8 n, char* end);
LUMO_API Str _fmt(u16 n, char* end);
LUMO_API Str _fmt(u32 n, char* end);
LUMO_API Str _fmt(u64 n, char* end);
LUMO_API Str _fmt(u128 n, char* end);
// _fmt_inner(): as _fmt() for 128 bits, returning where the digits start. Values of 10^16
// and more are split by reciprocal multiplication, never by a 128-bit division.
LUMO_API char* _fmt_inner(u128 n, char* end);

}  // namespace imp

// format_into(): the decimal text of v ("-" first when negative) at the end of `buf`; returns
// it. No fill, no width; never fails.
template <Integer T>
Str format_into(T v, NumBuffer<T>& buf) {
    using W = Canonical<typename IntTraits<T>::Unsigned>;
    char* end = buf.buf + NumBuffer<T>::LEN;
    char* start;
    if constexpr (sizeof(T) == 16) {
        start = imp::_fmt_inner(static_cast<W>(unsigned_abs(v)), end);
    } else {
        start = imp::dec_digits(static_cast<W>(unsigned_abs(v)), end);
    }
    if constexpr (IntTraits<T>::IS_SIGNED) {
        if (v < 0) *--start = '-';
    }
    return Str(start, static_cast<usize>(end - start));
}

// RadixBuffer<T>: room for the digits of any bit pattern of T in base 2, its longest form.
template <Integer T>
struct RadixBuffer {
    static constexpr usize LEN = IntTraits<T>::BIT_COUNT;
    char buf[LEN];
};

namespace imp {
// radix_digits<SHIFT>(): the digits of v in base 2^SHIFT from `alphabet`, written backwards
// to end: the low SHIFT bits index the alphabet, then v shifts right, until v is 0 (0 is "0").
template <unsigned SHIFT, class U>
constexpr Str radix_digits(U v, const char* alphabet, char* end) {
    constexpr unsigned MASK = (1u << SHIFT) - 1;
    char* p = end;
    do {
        *--p = alphabet[static_cast<unsigned>(v) & MASK];
        v >>= SHIFT;
    } while (v != 0);
    return Str(p, static_cast<usize>(end - p));
}
}  // namespace imp

// format_hex_into(), format_octal_into(), format_binary_into(): the digits of v's bit pattern
// at its own width (a negative value is its two's complement) at the end of `buf`, without a
// prefix; returns them. Never fails.
template <Integer T>
Str format_hex_into(T v, RadixBuffer<T>& buf, bool upper = false) {
    using W = Canonical<typename IntTraits<T>::Unsigned>;
    return imp::radix_digits<4>(static_cast<W>(v), upper ? "0123456789ABCDEF" : "0123456789abcdef",
                                buf.buf + RadixBuffer<T>::LEN);
}
template <Integer T>
Str format_octal_into(T v, RadixBuffer<T>& buf) {
    using W = Canonical<typename IntTraits<T>::Unsigned>;
    return imp::radix_digits<3>(static_cast<W>(v), "01234567", buf.buf + RadixBuffer<T>::LEN);
}
template <Integer T>
Str format_binary_into(T v, RadixBuffer<T>& buf) {
    using W = Canonical<typename IntTraits<T>::Unsigned>;
    return imp::radix_digits<1>(static_cast<W>(v), "01", buf.buf + RadixBuffer<T>::LEN);
}

// from_ascii_bytes_radix_panic(): "from_ascii_bytes_radix: radix must lie in the range
// `[2, 36]` - found {radix}".
LUMO_API [[noreturn]] void from_ascii_bytes_radix_panic(u32 radix, const panic::Location& loc);

namespace imp {
// from_ascii_bytes_radix_impl<T>(): the parser of one fixed-width type (u8 ... u128,
// i8 ... i128); instantiated in the library.
template <class T>
LUMO_API result::Result<T, error::ParseIntError> from_ascii_bytes_radix_impl(slice::Slice<u8> src, u32 radix,
                                                                    const panic::Location& loc);
}  // namespace imp

// from_ascii_bytes_radix<T>(): the integer that `src` spells in `radix`: an optional "+" (or
// "-" for signed types) and then digits 0-9, a-z, A-Z worth less than the radix.
// Errors: Empty for no bytes; InvalidDigit for a lone sign or any other byte (it wins over an
// overflow at the same position); PosOverflow / NegOverflow when the value does not fit.
// Panics when radix is outside 2..=36.
template <Integer T>
[[nodiscard]] result::Result<T, error::ParseIntError> from_ascii_bytes_radix(
    slice::Slice<u8> src, u32 radix, const panic::Location& loc = panic::Location::caller()) {
    using C = Canonical<::std::remove_cv_t<T>>;
    if constexpr (::std::is_same_v<C, ::std::remove_cv_t<T>>) {
        return imp::from_ascii_bytes_radix_impl<C>(src, radix, loc);
    } else {
        auto r = imp::from_ascii_bytes_radix_impl<C>(src, radix, loc);
        if (r.is_err()) return result::Err(r.error_unchecked());
        return result::Ok(static_cast<T>(r.value_unchecked()));
    }
}

// from_str_radix<T>(): from_ascii_bytes_radix() over the bytes of a text.
template <Integer T>
[[nodiscard]] result::Result<T, error::ParseIntError> from_str_radix(
    Str s, u32 radix, const panic::Location& loc = panic::Location::caller()) {
    return from_ascii_bytes_radix<T>(s.as_bytes(), radix, loc);
}

// from_str<T>(): a decimal integer; the errors of from_ascii_bytes_radix().
template <Integer T>
[[nodiscard]] result::Result<T, error::ParseIntError> from_str(Str s) {
    return from_ascii_bytes_radix<T>(s.as_bytes(), 10);
}

}  // namespace lumo::core::num


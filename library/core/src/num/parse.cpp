// Integers from ASCII digits in a radix from 2 to 36.
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/fmt/rt.hpp>
#include <lumo/core/num/int.hpp>
#include <lumo/core/panicking.hpp>


namespace lumo::inline LUMO_ABI::core::num {

void from_ascii_bytes_radix_panic(u32 radix, const panic::Location& loc) {
    panicking::panic_fmt(
        core::fmt::format_args<"from_ascii_bytes_radix: radix must lie in the range `[2, 36]` - found {}">(radix),
        loc);
}

namespace imp {

namespace {

using error::IntErrorKind;
using error::ParseIntError;
using result::Err;
using result::Ok;

// The value of a digit byte: below ':' it is c - '0' (bytes below '0' wrap to huge values);
// from ':' on, letters of either case map to 10..35 and every other byte to 36 or more.
inline u32 digit_value(u8 c) {
    if (c < ':') return static_cast<u32>(c) - '0';
    return ((static_cast<u32>(c) - 'A') & ~0x20u) + 10;
}

struct SafeDigits {
    u8 by_radix[37];
    constexpr u8 operator[](usize radix) const { return by_radix[radix]; }
};

// SAFE_DIGITS<T>[radix]: the most digits that can never overflow T (positive or negative):
// the largest k with radix^k - 1 <= T's maximum.
template <class T>
constexpr SafeDigits make_safe_digits() {
    using U = typename IntTraits<T>::Unsigned;
    constexpr U MAX = static_cast<U>(IntTraits<T>::MAX_VALUE);
    SafeDigits t{};
    for (u32 radix = 2; radix <= 36; ++radix) {
        // p = radix^k; step while radix^(k+1) <= MAX + 1, that is p <= floor((MAX + 1) / radix).
        U limit = MAX / radix + (MAX % radix == radix - 1 ? 1 : 0);
        U p = 1;
        u8 k = 0;
        while (p <= limit) {
            ++k;
            // radix^(k+1) would not fit U: then it also exceeds MAX + 1.
            if (p > static_cast<U>(~U{0}) / radix) break;
            p = static_cast<U>(p * radix);
        }
        t.by_radix[radix] = k;
    }
    return t;
}

template <class T>
inline constexpr SafeDigits SAFE_DIGITS = make_safe_digits<T>();

static_assert(SAFE_DIGITS<u64>[16] == 16);
static_assert(SAFE_DIGITS<i64>[16] == 15);
static_assert(SAFE_DIGITS<u8>[16] == 2 && SAFE_DIGITS<i8>[16] == 1);
static_assert(SAFE_DIGITS<u8>[2] == 8 && SAFE_DIGITS<i8>[2] == 7);
static_assert(SAFE_DIGITS<u64>[10] == 19 && SAFE_DIGITS<u32>[10] == 9 && SAFE_DIGITS<u128>[10] == 38);
static_assert(SAFE_DIGITS<u128>[2] == 128 && SAFE_DIGITS<i128>[2] == 127 && SAFE_DIGITS<u128>[16] == 32);
static_assert(SAFE_DIGITS<u64>[36] == 12 && SAFE_DIGITS<u32>[36] == 6);

template <class T>
result::Result<T, ParseIntError> parse(slice::Slice<u8> src, u32 radix, const panic::Location& loc) {
    using U = typename IntTraits<T>::Unsigned;
    if (radix < 2 || radix > 36) from_ascii_bytes_radix_panic(radix, loc);
    const u8* p = src.data();
    usize n = src.len();
    if (n == 0) return Err(ParseIntError{IntErrorKind::Empty});
    if (n == 1 && (p[0] == '+' || p[0] == '-')) return Err(ParseIntError{IntErrorKind::InvalidDigit});
    bool positive = true;
    if (p[0] == '+') {
        ++p;
        --n;
    } else if (IntTraits<T>::IS_SIGNED && p[0] == '-') {
        positive = false;
        ++p;
        --n;
    }

    if (n <= SAFE_DIGITS<T>[radix]) {
        // No overflow is possible: accumulate the magnitude without checks (it stays at most
        // T's maximum, so its negation fits as well).
        U mag = 0;
        for (usize i = 0; i < n; ++i) {
            u32 d = digit_value(p[i]);
            if (d >= radix) return Err(ParseIntError{IntErrorKind::InvalidDigit});
            mag = static_cast<U>(mag * radix + d);
        }
        return Ok(static_cast<T>(positive ? mag : static_cast<U>(U{0} - mag)));
    }

    T value = 0;
    const T r = static_cast<T>(radix);
    if (positive) {
        for (usize i = 0; i < n; ++i) {
            u32 d = digit_value(p[i]);
            if (d >= radix) return Err(ParseIntError{IntErrorKind::InvalidDigit});
            if (__builtin_mul_overflow(value, r, &value) || __builtin_add_overflow(value, static_cast<T>(d), &value))
                return Err(ParseIntError{IntErrorKind::PosOverflow});
        }
    } else {
        for (usize i = 0; i < n; ++i) {
            u32 d = digit_value(p[i]);
            if (d >= radix) return Err(ParseIntError{IntErrorKind::InvalidDigit});
            if (__builtin_mul_overflow(value, r, &value) || __builtin_sub_overflow(value, static_cast<T>(d), &value))
                return Err(ParseIntError{IntErrorKind::NegOverflow});
        }
    }
    return Ok(value);
}

}  // namespace

// The instances are the library's exported parsers (the header declares the template).
template <class T>
result::Result<T, ParseIntError> from_ascii_bytes_radix_impl(slice::Slice<u8> src, u32 radix,
                                                             const panic::Location& loc) {
    return parse<T>(src, radix, loc);
}

#define LUMO_NUM_PARSE_INSTANCE(T)                                                                        \
    template result::Result<T, ParseIntError> from_ascii_bytes_radix_impl<T>(slice::Slice<u8>, u32, \
                                                                             const panic::Location&);
LUMO_NUM_PARSE_INSTANCE(u8)
LUMO_NUM_PARSE_INSTANCE(u16)
LUMO_NUM_PARSE_INSTANCE(u32)
LUMO_NUM_PARSE_INSTANCE(u64)
LUMO_NUM_PARSE_INSTANCE(u128)
LUMO_NUM_PARSE_INSTANCE(i8)
LUMO_NUM_PARSE_INSTANCE(i16)
LUMO_NUM_PARSE_INSTANCE(i32)
LUMO_NUM_PARSE_INSTANCE(i64)
LUMO_NUM_PARSE_INSTANCE(i128)
#undef LUMO_NUM_PARSE_INSTANCE

}  // namespace imp

}  // namespace lumo::core::num

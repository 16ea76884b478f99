// What the tiers of decimal-to-binary conversion share, inline so that the entry point runs
// the syntax scan, the fast path and Eisel-Lemire without a call: the per-format limits, the
// eight-digit scan, parse_number and compute_float.
#pragma once

#include <lumo/core/num/f16.hpp>
#include <lumo/core/num/imp/dec2flt.hpp>
#include <lumo/core/num/imp/raw_float.hpp>
#include <lumo/core/option/option.hpp>

#include <core/src/num/dec2flt/table.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::num::imp::dec2flt {

// FloatInfo<F>: the limits of each tier for one format.
//   fast path: exact mantissa (< 2^(SIG_BITS + 1)) times an exact power of ten (10^0 ...
//     10^MAX_EXPONENT_FAST_PATH), one rounding; the disguised form moves up to
//     MAX_EXPONENT_DISGUISED_FAST_PATH - MAX_EXPONENT_FAST_PATH tens into the mantissa first.
//   Eisel-Lemire: below 10^SMALLEST_POWER_OF_TEN times any 19-digit mantissa is zero, above
//     10^LARGEST_POWER_OF_TEN infinity; ties are possible only for q within the round-to-even range.
template <class F>
struct FloatInfo;

template <>
struct FloatInfo<f64> {
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -22;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 22;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 37;
    static constexpr i32 SMALLEST_POWER_OF_TEN = -342;
    static constexpr i32 LARGEST_POWER_OF_TEN = 308;
    static constexpr i32 MIN_EXPONENT_ROUND_TO_EVEN = -4;
    static constexpr i32 MAX_EXPONENT_ROUND_TO_EVEN = 23;
    static constexpr i32 MINIMUM_EXPONENT = -1023;
    static constexpr i32 INFINITE_POWER = 0x7FF;
};

template <>
struct FloatInfo<f32> {
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -10;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 10;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 17;
    static constexpr i32 SMALLEST_POWER_OF_TEN = -65;
    static constexpr i32 LARGEST_POWER_OF_TEN = 38;
    static constexpr i32 MIN_EXPONENT_ROUND_TO_EVEN = -17;
    static constexpr i32 MAX_EXPONENT_ROUND_TO_EVEN = 10;
    static constexpr i32 MINIMUM_EXPONENT = -127;
    static constexpr i32 INFINITE_POWER = 0xFF;
};

template <>
struct FloatInfo<f16> {
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -4;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 4;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 7;
    static constexpr i32 SMALLEST_POWER_OF_TEN = -27;
    static constexpr i32 LARGEST_POWER_OF_TEN = 4;
    static constexpr i32 MIN_EXPONENT_ROUND_TO_EVEN = -22;
    static constexpr i32 MAX_EXPONENT_ROUND_TO_EVEN = 5;
    static constexpr i32 MINIMUM_EXPONENT = -15;
    static constexpr i32 INFINITE_POWER = 0x1F;
};

// 10^0 ... 10^19.
inline constexpr u64 INT_POW10[20] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull, 1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
    1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
    10000000000000000000ull,
};

// 10^0 ... 10^22 as binary64, all exact.
inline constexpr f64 F64_POW10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr f32 F32_POW10[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// ---- the syntax scan

inline u64 read_u64_le(const u8* p) {
    u64 v;
    __builtin_memcpy(&v, p, 8);
    return v;
}

// Eight ASCII digits in the bytes of v (first character lowest): no byte below '0' (the
// subtraction would borrow into its top bit) and none above '9' (the addition would reach it).
inline bool is_8digits(u64 v) {
    u64 a = v + 0x4646464646464646ull;
    u64 b = v - 0x3030303030303030ull;
    return ((a | b) & 0x8080808080808080ull) == 0;
}

// The value of eight ASCII digits: pairs, then quads, then the whole, by multiplying the
// digit bytes with positional weights so that the sums land in the upper half.
inline u32 parse_8digits(u64 v) {
    v -= 0x3030303030303030ull;
    v = v * 10 + (v >> 8);  // byte 2i: the pair d(2i) d(2i+1)
    u64 v1 = (v & 0x000000FF000000FFull) * (100 + (1000000ull << 32));
    u64 v2 = ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32));
    return static_cast<u32>((v1 + v2) >> 32);
}

inline bool is_digit(u8 c) { return static_cast<u8>(c - '0') < 10; }

// Digits into x (wrapping; the caller counts them), eight at a time while eight are there.
inline const u8* parse_digits(const u8* p, const u8* end, u64& x) {
    while (end - p >= 8) {
        u64 v = read_u64_le(p);
        if (!is_8digits(v)) break;
        x = x * 100000000ull + parse_8digits(v);
        p += 8;
    }
    while (p != end && is_digit(*p)) {
        x = x * 10 + static_cast<u64>(*p - '0');
        ++p;
    }
    return p;
}

inline constexpr u64 MIN_19DIGIT_INT = 1000000000000000000ull;  // 10^18

// Digits into x until x has 19 significant digits.
inline const u8* parse_19digits(const u8* p, const u8* end, u64& x) {
    while (p != end && x < MIN_19DIGIT_INT && is_digit(*p)) {
        x = x * 10 + static_cast<u64>(*p - '0');
        ++p;
    }
    return p;
}

// The scan into `out`; false when the text is not a number. Always inlined into the entry point,
// where the common short text costs a few dozen instructions.
[[gnu::always_inline]] inline bool parse_number_into(const u8* s, usize len, parse::Number& out) {
    const u8* p = s;
    const u8* end = s + len;
    u64 mantissa = 0;
    p = parse_digits(p, end, mantissa);
    const u8* int_end = p;
    i64 n_digits = p - s;
    i64 exponent = 0;
    if (p != end && *p == '.') {
        ++p;
        const u8* before = p;
        p = parse_digits(p, end, mantissa);
        exponent = -(p - before);
        n_digits += p - before;
    }
    if (n_digits == 0) return false;

    i64 exp_number = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool neg = false;
        if (p != end && (*p == '-' || *p == '+')) {
            neg = *p == '-';
            ++p;
        }
        if (p == end || !is_digit(*p)) return false;
        // Saturates: past 65536 the value is infinity or zero whatever the mantissa.
        while (p != end && is_digit(*p)) {
            if (exp_number < 0x10000) exp_number = 10 * exp_number + (*p - '0');
            ++p;
        }
        if (neg) exp_number = -exp_number;
        exponent += exp_number;
    }
    if (p != end) return false;

    if (n_digits <= 19) {
        out = parse::Number{exponent, mantissa, false, false};
        return true;
    }

    // More than 19 digits: leading zeros (and the point) do not count.
    n_digits -= 19;
    for (const u8* q = s; q != end && (*q == '0' || *q == '.'); ++q) {
        if (*q == '0') --n_digits;
    }
    if (n_digits <= 0) {
        out = parse::Number{exponent, mantissa, false, false};
        return true;
    }

    // Keep the first 19 significant digits; the exponent counts what was left out.
    mantissa = 0;
    const u8* q = parse_19digits(s, int_end, mantissa);
    if (mantissa >= MIN_19DIGIT_INT) {
        exponent = int_end - q;
    } else {
        // The integral digits ran out first: continue after the point.
        const u8* frac = int_end + 1;
        const u8* frac_end = end;
        q = parse_19digits(frac, frac_end, mantissa);
        exponent = -(q - frac);
    }
    exponent += exp_number;
    out = parse::Number{exponent, mantissa, false, true};
    return true;
}

// ---- the fast path

template <class F>
inline bool try_fast_path(const parse::Number& n, F& out) {
    using I = FloatInfo<F>;
    constexpr u64 MAX_MANTISSA = u64{2} << RawFloat<F>::SIG_BITS;
    if (!(I::MIN_EXPONENT_FAST_PATH <= n.exponent && n.exponent <= I::MAX_EXPONENT_DISGUISED_FAST_PATH &&
          n.mantissa <= MAX_MANTISSA && !n.many_digits))
        return false;
    u64 m = n.mantissa;
    i64 e = n.exponent;
    if (e > I::MAX_EXPONENT_FAST_PATH) {
        // Disguised: the mantissa takes the extra tens while it stays exact.
        u64 p = INT_POW10[e - I::MAX_EXPONENT_FAST_PATH];
        if (m > MAX_MANTISSA / p) return false;
        m *= p;
        e = I::MAX_EXPONENT_FAST_PATH;
    }
    if constexpr (::std::is_same_v<F, f64>) {
        f64 v = static_cast<f64>(m);
        v = e < 0 ? v / F64_POW10[-e] : v * F64_POW10[e];
        out = n.negative ? -v : v;
    } else if constexpr (::std::is_same_v<F, f32>) {
        f32 v = static_cast<f32>(m);
        v = e < 0 ? v / F32_POW10[-e] : v * F32_POW10[e];
        out = n.negative ? -v : v;
    } else {
        // In binary64: a product of these operands is exact and a quotient cannot land on a
        // binary16 tie unless it is one, so rounding to binary16 afterwards rounds once.
        f64 v = static_cast<f64>(m);
        v = e < 0 ? v / F64_POW10[-e] : v * F64_POW10[e];
        out = f16(n.negative ? -v : v);
    }
    return true;
}

// ---- Eisel-Lemire

// floor(q * log2(10)) + 63 for q in [-342, 308]: 217706 / 2^16 approximates log2(10).
inline i32 power(i32 q) { return ((q * (152170 + 65536)) >> 16) + 63; }

inline u128 full_multiplication(u64 a, u64 b) { return static_cast<u128>(a) * b; }

// The top 128 bits of w * 5^q, the low word only as precise as `precision` bits need.
inline void compute_product_approx(i64 q, u64 w, u32 precision, u64& lo, u64& hi) {
    u64 mask = precision < 64 ? (~u64{0} >> precision) : ~u64{0};
    const u64* p5 = table::POWER_OF_FIVE_128[q - table::SMALLEST_POWER_OF_FIVE];
    u128 first = full_multiplication(w, p5[0]);
    u64 first_lo = static_cast<u64>(first);
    u64 first_hi = static_cast<u64>(first >> 64);
    if ((first_hi & mask) == mask) {
        // The bits that decide the rounding may still change: take the second word too.
        u128 second = full_multiplication(w, p5[1]);
        u64 second_hi = static_cast<u64>(second >> 64);
        first_lo += second_hi;
        if (second_hi > first_lo) ++first_hi;
    }
    lo = first_lo;
    hi = first_hi;
}

template <class F>
inline lemire::BiasedFp compute_float_inline(i64 q, u64 w) {
    using I = FloatInfo<F>;
    constexpr i32 SIG = static_cast<i32>(RawFloat<F>::SIG_BITS);
    const lemire::BiasedFp zero{0, 0};
    const lemire::BiasedFp inf{0, I::INFINITE_POWER};
    const lemire::BiasedFp error{0, -1};

    if (w == 0 || q < I::SMALLEST_POWER_OF_TEN) return zero;
    if (q > I::LARGEST_POWER_OF_TEN) return inf;
    i32 lz = __builtin_clzll(w);
    w <<= lz;
    u64 lo, hi;
    compute_product_approx(q, w, static_cast<u32>(SIG + 3), lo, hi);
    // A low word of all ones means the truncated table entry may have lost a carry; only
    // where the product was exact (5^q fits 128 bits, q in [-27, 55]) is that harmless.
    if (lo == ~u64{0} && !(q >= -27 && q <= 55)) return error;
    i32 upperbit = static_cast<i32>(hi >> 63);
    u64 mantissa = hi >> (upperbit + 64 - SIG - 3);
    i32 power2 = power(static_cast<i32>(q)) + upperbit - lz - I::MINIMUM_EXPONENT;
    if (power2 <= 0) {
        // A subnormal result (or zero).
        if (-power2 + 1 >= 64) return zero;
        i32 shift = -power2 + 1;
        // An exact tie needs 5^-q to fit 64 bits (q >= -27). Subnormal binary16 results reach
        // such q, and the truncated product cannot tell a tie from a value just above it: the
        // exact fallback settles those (binary32 and binary64 subnormals lie far below).
        if constexpr (::std::is_same_v<F, f16>) {
            if (q >= -27) return error;
        }
        mantissa >>= shift;
        mantissa += mantissa & 1;
        mantissa >>= 1;
        // Rounding up may reach the smallest normal.
        power2 = mantissa >= (u64{1} << SIG) ? 1 : 0;
        return lemire::BiasedFp{mantissa & ((u64{1} << SIG) - 1), power2};
    }
    // Exactly halfway between two values (possible only where the product is exact): round to
    // even by clearing the bit that would round up an even mantissa.
    if (lo <= 1 && q >= I::MIN_EXPONENT_ROUND_TO_EVEN && q <= I::MAX_EXPONENT_ROUND_TO_EVEN && (mantissa & 3) == 1 &&
        (mantissa << (upperbit + 64 - SIG - 3)) == hi) {
        mantissa &= ~u64{1};
    }
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (u64{2} << SIG)) {
        // The rounding carried into a new bit.
        mantissa = u64{1} << SIG;
        ++power2;
    }
    mantissa &= ~(u64{1} << SIG);
    if (power2 >= I::INFINITE_POWER) return inf;
    return lemire::BiasedFp{mantissa, power2};
}

}  // namespace lumo::core::num::imp::dec2flt

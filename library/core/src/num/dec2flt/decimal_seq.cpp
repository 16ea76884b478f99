// The exact fallback: the decimal digits themselves, shifted by powers of two until the value
// sits in [1/2, 1) times a known power of two, then rounded to the mantissa width. Used only when
// Eisel-Lemire cannot settle the rounding (long mantissas right at a tie, mostly).
#include <lumo/core/num/imp/dec2flt.hpp>

#include <core/src/num/dec2flt/common.hpp>
#include <core/src/num/dec2flt/decimal_seq_table.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::dec2flt::decimal_seq {

using lemire::BiasedFp;

namespace {

// Drops trailing zero digits.
inline void trim(DecimalSeq& d) {
    while (d.num_digits != 0 && d.digits[d.num_digits - 1] == 0) --d.num_digits;
}

// How many digits multiplying by 2^shift adds: the table's count, one less when the digits
// compare below those of 5^shift.
usize number_of_digits_decimal_left_shift(const DecimalSeq& d, usize shift) {
    shift &= 63;
    u16 x_a = LEFT_SHIFT_TABLE[shift];
    u16 x_b = LEFT_SHIFT_TABLE[shift + 1];
    usize num_new_digits = x_a >> 11;
    usize pow5_a = 0x7FF & x_a;
    usize pow5_b = 0x7FF & x_b;
    const u8* pow5 = LEFT_SHIFT_POW5 + pow5_a;
    for (usize i = 0; i < pow5_b - pow5_a; ++i) {
        if (i >= d.num_digits) return num_new_digits - 1;
        if (d.digits[i] == pow5[i]) continue;
        return d.digits[i] < pow5[i] ? num_new_digits - 1 : num_new_digits;
    }
    return num_new_digits;
}

}  // namespace

void DecimalSeq::left_shift(usize shift) {
    if (num_digits == 0) return;
    usize num_new_digits = number_of_digits_decimal_left_shift(*this, shift);
    usize read_index = num_digits;
    usize write_index = num_digits + num_new_digits;
    u64 n = 0;
    while (read_index != 0) {
        --read_index;
        --write_index;
        n += static_cast<u64>(digits[read_index]) << shift;
        u64 quotient = n / 10;
        u64 remainder = n - 10 * quotient;
        if (write_index < MAX_DIGITS) digits[write_index] = static_cast<u8>(remainder);
        else if (remainder > 0) truncated = true;
        n = quotient;
    }
    while (n > 0) {
        --write_index;
        u64 quotient = n / 10;
        u64 remainder = n - 10 * quotient;
        if (write_index < MAX_DIGITS) digits[write_index] = static_cast<u8>(remainder);
        else if (remainder > 0) truncated = true;
        n = quotient;
    }
    num_digits += num_new_digits;
    if (num_digits > MAX_DIGITS) num_digits = MAX_DIGITS;
    decimal_point += static_cast<i32>(num_new_digits);
    trim(*this);
}

void DecimalSeq::right_shift(usize shift) {
    usize read_index = 0;
    usize write_index = 0;
    u64 n = 0;
    // Read digits until the running value has bits at or above 2^shift.
    while ((n >> shift) == 0) {
        if (read_index < num_digits) {
            n = 10 * n + digits[read_index];
            ++read_index;
        } else if (n == 0) {
            return;
        } else {
            while ((n >> shift) == 0) {
                n *= 10;
                ++read_index;
            }
            break;
        }
    }
    decimal_point -= static_cast<i32>(read_index) - 1;
    if (decimal_point < -DECIMAL_POINT_RANGE) {
        // Too small for any format: zero (the digits need not be cleared).
        num_digits = 0;
        decimal_point = 0;
        truncated = false;
        return;
    }
    u64 mask = (u64{1} << shift) - 1;
    while (read_index < num_digits) {
        u8 new_digit = static_cast<u8>(n >> shift);
        n = 10 * (n & mask) + digits[read_index];
        ++read_index;
        digits[write_index++] = new_digit;
    }
    while (n > 0) {
        u8 new_digit = static_cast<u8>(n >> shift);
        n = 10 * (n & mask);
        if (write_index < MAX_DIGITS) digits[write_index++] = new_digit;
        else if (new_digit > 0) truncated = true;
    }
    num_digits = write_index;
    trim(*this);
}

u64 DecimalSeq::round() const {
    if (num_digits == 0 || decimal_point < 0) return 0;
    if (decimal_point >= static_cast<i32>(MAX_DIGITS_WITHOUT_OVERFLOW)) return ~u64{0};
    usize dp = static_cast<usize>(decimal_point);
    u64 n = 0;
    for (usize i = 0; i < dp; ++i) {
        n *= 10;
        if (i < num_digits) n += digits[i];
    }
    bool round_up = false;
    if (dp < num_digits) {
        round_up = digits[dp] >= 5;
        if (digits[dp] == 5 && dp + 1 == num_digits) {
            // Exactly half, unless digits were dropped: to even.
            round_up = truncated || (dp != 0 && (digits[dp - 1] & 1) != 0);
        }
    }
    return round_up ? n + 1 : n;
}

DecimalSeq parse_decimal_seq(slice::Slice<u8> text) {
    DecimalSeq d;
    const u8* start = text.data();
    const u8* end = start + text.len();
    const u8* s = start;
    while (s != end && *s == '0') ++s;
    while (s != end && is_digit(*s)) d.try_add_digit(static_cast<u8>(*s++ - '0'));
    if (s != end && *s == '.') {
        ++s;
        const u8* first = s;
        // Zeros right after the point only move it while no digit has been seen.
        if (d.num_digits == 0) {
            while (s != end && *s == '0') ++s;
        }
        while (end - s >= 8 && d.num_digits + 8 < DecimalSeq::MAX_DIGITS) {
            u64 v = read_u64_le(s);
            if (!is_8digits(v)) break;
            v -= 0x3030303030303030ull;
            __builtin_memcpy(d.digits + d.num_digits, &v, 8);
            d.num_digits += 8;
            s += 8;
        }
        while (s != end && is_digit(*s)) d.try_add_digit(static_cast<u8>(*s++ - '0'));
        d.decimal_point = static_cast<i32>(first - s);
    }
    if (d.num_digits != 0) {
        // Trailing zeros (before the exponent) are not digits of the value.
        usize n_trailing_zeros = 0;
        for (const u8* q = s; q != start;) {
            --q;
            if (*q == '0') ++n_trailing_zeros;
            else if (*q != '.') break;
        }
        d.decimal_point += static_cast<i32>(n_trailing_zeros);
        d.num_digits -= n_trailing_zeros;
        d.decimal_point += static_cast<i32>(d.num_digits);
        if (d.num_digits > DecimalSeq::MAX_DIGITS) {
            d.truncated = true;
            d.num_digits = DecimalSeq::MAX_DIGITS;
        }
    }
    if (s != end && (*s == 'e' || *s == 'E')) {
        ++s;
        bool neg_exp = false;
        if (s != end && (*s == '-' || *s == '+')) {
            neg_exp = *s == '-';
            ++s;
        }
        i32 exp_num = 0;
        while (s != end && is_digit(*s)) {
            if (exp_num < 0x10000) exp_num = 10 * exp_num + (*s - '0');
            ++s;
        }
        d.decimal_point += neg_exp ? -exp_num : exp_num;
    }
    for (usize i = d.num_digits; i < DecimalSeq::MAX_DIGITS_WITHOUT_OVERFLOW; ++i) d.digits[i] = 0;
    return d;
}

template <class F>
BiasedFp parse_long_mantissa(slice::Slice<u8> s) {
    using I = FloatInfo<F>;
    constexpr usize SIG = RawFloat<F>::SIG_BITS;
    constexpr usize MAX_SHIFT = 60;
    // Shifts that take n decimal places off without overflowing 60 bits (floor(n log2 10)-ish).
    constexpr u8 POWERS[19] = {0, 3, 6, 9, 13, 16, 19, 23, 26, 29, 33, 36, 39, 43, 46, 49, 53, 56, 59};
    auto get_shift = [&](usize n) -> usize { return n < 19 ? POWERS[n] : MAX_SHIFT; };
    const BiasedFp zero{0, 0};
    const BiasedFp inf{0, I::INFINITE_POWER};

    DecimalSeq d = parse_decimal_seq(s);
    if (d.num_digits == 0 || d.decimal_point < -324) return zero;
    if (d.decimal_point >= 310) return inf;
    i32 exp2 = 0;
    // Right shifts bring the point down to 0 ...
    while (d.decimal_point > 0) {
        usize shift = get_shift(static_cast<usize>(d.decimal_point));
        d.right_shift(shift);
        if (d.decimal_point < -DecimalSeq::DECIMAL_POINT_RANGE) return zero;
        exp2 += static_cast<i32>(shift);
    }
    // ... and left shifts bring the value up into [1/2, 1).
    while (d.decimal_point <= 0) {
        usize shift;
        if (d.decimal_point == 0) {
            u8 first = d.digits[0];
            if (first >= 5) break;
            shift = first < 2 ? 2 : 1;
        } else {
            shift = get_shift(static_cast<usize>(-d.decimal_point));
        }
        d.left_shift(shift);
        if (d.decimal_point > DecimalSeq::DECIMAL_POINT_RANGE) return inf;
        exp2 -= static_cast<i32>(shift);
    }
    // [1/2, 1) * 2^exp2 is [1, 2) * 2^(exp2 - 1).
    --exp2;
    while (I::MINIMUM_EXPONENT + 1 > exp2) {
        // Subnormal: shift further so that the exponent is the smallest one.
        usize n = static_cast<usize>((I::MINIMUM_EXPONENT + 1) - exp2);
        if (n > MAX_SHIFT) n = MAX_SHIFT;
        d.right_shift(n);
        exp2 += static_cast<i32>(n);
    }
    if (exp2 - I::MINIMUM_EXPONENT >= I::INFINITE_POWER) return inf;
    // The mantissa bits with the hidden one, rounded.
    d.left_shift(SIG + 1);
    u64 mantissa = d.round();
    if (mantissa >= (u64{1} << (SIG + 1))) {
        // Rounding carried past the hidden bit: one bit less, and round again.
        d.right_shift(1);
        ++exp2;
        mantissa = d.round();
        if (exp2 - I::MINIMUM_EXPONENT >= I::INFINITE_POWER) return inf;
    }
    i32 power2 = exp2 - I::MINIMUM_EXPONENT;
    if (mantissa < (u64{1} << SIG)) --power2;  // no hidden bit: subnormal
    mantissa &= (u64{1} << SIG) - 1;
    return BiasedFp{mantissa, power2};
}

template BiasedFp parse_long_mantissa<f64>(slice::Slice<u8>);
template BiasedFp parse_long_mantissa<f32>(slice::Slice<u8>);
template BiasedFp parse_long_mantissa<f16>(slice::Slice<u8>);

}  // namespace lumo::core::num::imp::dec2flt::decimal_seq

// Integer to text: the decimal digit writers (four digits per division through the pair
// table), power-of-two radixes, the exponent form, and the capability cores that pad them.
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/num/imp/fmt.hpp>
#include <lumo/core/num/int.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp {

namespace {

inline void put_quad(char* p, unsigned quad) {
    put_pair(p, quad / 100);
    put_pair(p + 2, quad % 100);
}

// Exactly 16 digits of r < 10^16, leading zeros included, at p[0..16).
inline void put_16(char* p, u64 r) {
    u32 hi = static_cast<u32>(r / 100000000);
    u32 lo = static_cast<u32>(r % 100000000);
    put_quad(p, hi / 10000);
    put_quad(p + 4, hi % 10000);
    put_quad(p + 8, lo / 10000);
    put_quad(p + 12, lo % 10000);
}

// The high 128 bits of the 256-bit product a * b, from four 64 x 64 -> 128-bit products.
inline u128 mul_high(u128 a, u128 b) {
    u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    u128 p00 = static_cast<u128>(a0) * b0;
    u128 p01 = static_cast<u128>(a0) * b1;
    u128 p10 = static_cast<u128>(a1) * b0;
    u128 p11 = static_cast<u128>(a1) * b1;
    u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    return p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
}

struct QuotRem {
    u128 quot;
    u64 rem;
};

// n div and mod 10^16 by multiplying with ceil(2^179 / 10^16) and shifting: the multiplier
// exceeds 2^179 / 10^16 by less than 2^51 / 10^16, so the quotient is exact for every n < 2^128
// (Granlund and Montgomery). No generic 128-bit division is ever called.
inline QuotRem div_rem_1e16(u128 n) {
    constexpr u64 D = 10000000000000000ull;
    if (n < D) return {0, static_cast<u64>(n)};
    constexpr u128 M = (static_cast<u128>(0x39a5652fb1137856ull) << 64) | 0xd30baf9a1e626a6dull;
    constexpr unsigned SH_POST = 51;
    u128 quot = mul_high(n, M) >> SH_POST;
    return {quot, static_cast<u64>(n - quot * D)};
}

}  // namespace

Str _fmt(u8 n, char* end) {
    char* p = dec_digits<u8>(n, end);
    return Str(p, static_cast<usize>(end - p));
}

Str _fmt(u16 n, char* end) {
    char* p = dec_digits<u16>(n, end);
    return Str(p, static_cast<usize>(end - p));
}

Str _fmt(u32 n, char* end) {
    char* p = dec_digits<u32>(n, end);
    return Str(p, static_cast<usize>(end - p));
}

Str _fmt(u64 n, char* end) {
    char* p = dec_digits<u64>(n, end);
    return Str(p, static_cast<usize>(end - p));
}

char* _fmt_inner(u128 n, char* end) {
    if (n == 0) {
        *--end = '0';
        return end;
    }
    QuotRem lo = div_rem_1e16(n);
    if (lo.quot == 0) return dec_digits<u64>(lo.rem, end);
    char* p = end - 16;
    put_16(p, lo.rem);
    QuotRem mid = div_rem_1e16(lo.quot);
    if (mid.quot == 0) return dec_digits<u64>(mid.rem, p);
    p -= 16;
    put_16(p, mid.rem);
    // Two splits leave less than 2^128 / 10^32, which is below 10^7.
    return dec_digits<u64>(static_cast<u64>(mid.quot), p);
}

Str _fmt(u128 n, char* end) {
    char* p = _fmt_inner(n, end);
    return Str(p, static_cast<usize>(end - p));
}

}  // namespace lumo::core::num::imp

namespace lumo::inline LUMO_ABI::core::fmt::num::imp {

using core::num::imp::_fmt;
using result::Err;
using result::Ok;

namespace {

// Neither a width, a "+" sign nor the alternate form: pad_integral would write a "-" with
// write_char (for a negative value) and then the digits with write_str, nothing else. The
// common case makes exactly those calls, in that order, without the rest of pad_integral, so a
// sink sees the same calls (and keeps the same prefix when it refuses one) either way.
inline bool plain(const Formatter& f) {
    return !(f.options().flags() &
             (FormattingOptions::WIDTH | FormattingOptions::SIGN_PLUS | FormattingOptions::ALTERNATE));
}

template <class U>
inline Result dec(U magnitude, bool is_nonnegative, Formatter& f) {
    char buf[core::num::DECIMAL_DIGITS<U>];
    Str digits = _fmt(magnitude, buf + sizeof buf);
    if (plain(f)) {
        Write& out = f.sink();
        if (!is_nonnegative && out.write_char(U'-').is_err()) return Err(Error{});
        return out.write_str(digits);
    }
    return f.pad_integral(is_nonnegative, Str(), digits);
}

using core::num::imp::radix_digits;

template <class U>
inline Result radix(U v, Radix r, Formatter& f) {
    // One digit per bit at most (base 2).
    char buf[sizeof(U) * 8];
    char* end = buf + sizeof buf;
    Str digits, prefix;
    switch (r) {
        case Radix::Binary:
            digits = radix_digits<1>(v, "01", end);
            prefix = Str("0b");
            break;
        case Radix::Octal:
            digits = radix_digits<3>(v, "01234567", end);
            prefix = Str("0o");
            break;
        case Radix::LowerHex:
            digits = radix_digits<4>(v, "0123456789abcdef", end);
            prefix = Str("0x");
            break;
        case Radix::UpperHex:
            digits = radix_digits<4>(v, "0123456789ABCDEF", end);
            prefix = Str("0x");
            break;
    }
    // Without width, sign or alternate form pad_integral would write the digits alone.
    if (plain(f)) return f.write_str(digits);
    return f.pad_integral(true, prefix, digits);
}

// The exponent form on the decimal digits of n. Rounding works on the digit text rather than
// by dividing n, so 128-bit magnitudes need no 128-bit division either; the result is the
// same as q = n div 10^k rounded by n mod 10^k. BUF holds the mantissa digits, the point, the
// letter and a two-digit exponent.
template <usize BUF, class U>
Result exp_impl(U n, bool is_nonnegative, u8 letter_e, Formatter& f) {
    constexpr usize MAX_DIGITS = core::num::DECIMAL_DIGITS<U>;
    static_assert(BUF >= MAX_DIGITS + 4);
    char digit_buf[MAX_DIGITS];
    Str d = _fmt(n, digit_buf + MAX_DIGITS);
    const char* digits = d.data();
    usize ndigits = d.len();
    usize exp = ndigits - 1;  // the point goes after the first digit

    char buf[BUF];
    usize keep = ndigits;  // mantissa digits kept, the first included
    usize added_zeros = 0;
    __builtin_memcpy(buf, digits, ndigits);

    option::Option<usize> precision = f.precision();
    if (precision.is_none()) {
        while (keep > 1 && digits[keep - 1] == '0') --keep;
    } else if (*precision >= exp) {
        added_zeros = *precision - exp;
    } else {
        keep = *precision + 1;
        // Round the dropped digits digits[keep..] to nearest, a tie going to the even neighbour.
        char first = digits[keep];
        bool round_up = first > '5';
        if (first == '5') {
            bool rest_nonzero = false;
            for (usize i = keep + 1; i < ndigits; ++i) rest_nonzero |= digits[i] != '0';
            round_up = rest_nonzero || ((digits[keep - 1] - '0') & 1);
        }
        if (round_up) {
            usize i = keep;
            while (i > 0 && buf[i - 1] == '9') buf[--i] = '0';
            if (i == 0) {
                // All nines carried over: 10^keep has one digit too many, so it becomes
                // 10^(keep - 1) and the exponent grows by one.
                buf[0] = '1';
                ++exp;
            } else {
                ++buf[i - 1];
            }
        }
    }

    // Mantissa: first digit, then the point and the fraction digits when there are any.
    char* mant = buf;
    usize len = 1;
    if (keep > 1 || added_zeros > 0) {
        // Shift the fraction one place right to make room for the point.
        __builtin_memmove(mant + 2, mant + 1, keep - 1);
        mant[1] = '.';
        len = keep + 1;
    }
    char exp_text[3];
    usize exp_len = 1;
    exp_text[0] = static_cast<char>(letter_e);
    if (exp >= 10) exp_text[exp_len++] = static_cast<char>('0' + exp / 10);
    exp_text[exp_len++] = static_cast<char>('0' + exp % 10);

    if (added_zeros == 0) {
        __builtin_memcpy(mant + len, exp_text, exp_len);
        return f.pad_integral(is_nonnegative, Str(), Str(mant, len + exp_len));
    }
    using core::num::imp::fmt::Formatted;
    using core::num::imp::fmt::Part;
    const Part parts[3] = {Part::copy(Str(mant, len)), Part::zero(added_zeros), Part::copy(Str(exp_text, exp_len))};
    Str sign = !is_nonnegative ? Str("-") : f.sign_plus() ? Str("+") : Str();
    return f.pad_formatted_parts(Formatted{sign, slice::Slice<Part>(parts, 3)});
}

}  // namespace

Result fmt_dec(u8 m, bool nonneg, Formatter& f) { return dec(m, nonneg, f); }
Result fmt_dec(u16 m, bool nonneg, Formatter& f) { return dec(m, nonneg, f); }
Result fmt_dec(u32 m, bool nonneg, Formatter& f) { return dec(m, nonneg, f); }
Result fmt_dec(u64 m, bool nonneg, Formatter& f) { return dec(m, nonneg, f); }
Result fmt_dec(u128 m, bool nonneg, Formatter& f) { return dec(m, nonneg, f); }

Result fmt_radix(u8 v, Radix r, Formatter& f) { return radix(v, r, f); }
Result fmt_radix(u16 v, Radix r, Formatter& f) { return radix(v, r, f); }
Result fmt_radix(u32 v, Radix r, Formatter& f) { return radix(v, r, f); }
Result fmt_radix(u64 v, Radix r, Formatter& f) { return radix(v, r, f); }
Result fmt_radix(u128 v, Radix r, Formatter& f) { return radix(v, r, f); }

// 20 digits, the point, the letter and two exponent digits.
Result exp_u64(u64 n, bool is_nonnegative, u8 letter_e, Formatter& f) {
    return exp_impl<24>(n, is_nonnegative, letter_e, f);
}

}  // namespace lumo::core::fmt::num::imp

namespace lumo::inline LUMO_ABI::core::fmt::num {

// 39 digits, the point, the letter and two exponent digits.
Result exp_u128(u128 n, bool is_nonnegative, u8 letter_e, Formatter& f) {
    return imp::exp_impl<43>(n, is_nonnegative, letter_e, f);
}

}  // namespace lumo::core::fmt::num

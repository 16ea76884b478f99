// The bodies of decoding and of the digit layouts, inline so that the formatting capabilities
// run them without calls; decoder.cpp and layout.cpp define the exported functions with them.
#pragma once

#include <lumo/core/num/imp/flt2dec.hpp>
#include <lumo/core/num/imp/raw_float.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec::layout {

using fmt::Formatted;
using fmt::Part;
using option::None;
using option::Option;

// The mantissa is doubled so that the boundaries halfway to the neighbours are integers; at a
// power of two (fraction 0) the gap below is half the gap above, so it is doubled once more.
template <class T>
inline DecodedFloat decode_raw(T v) {
    using R = RawFloat<T>;
    constexpr u32 SIG = R::SIG_BITS;
    constexpr u64 EXP_MASK = (u64{1} << R::EXP_BITS) - 1;
    // SIG is added to the format's own bias because the fraction is read as an integer: for f64,
    // 1023 + 52 = 1075.
    constexpr i32 BIAS = static_cast<i32>(EXP_MASK >> 1) + static_cast<i32>(SIG);  // 1075, 150, 25
    u64 bits = R::to_bits(v);
    DecodedFloat out{};
    // Taken before the class is decided, so zeros, infinities and NaNs carry their sign too. The
    // finite fields are filled only when the kind is Finite.
    out.negative = (bits >> (R::BITS - 1)) & 1;
    u64 exp = (bits >> SIG) & EXP_MASK;
    u64 frac = bits & ((u64{1} << SIG) - 1);
    if (exp == EXP_MASK) {
        out.full.kind = frac != 0 ? FullDecodedKind::Nan : FullDecodedKind::Infinite;
        return out;
    }
    if (exp == 0 && frac == 0) {
        out.full.kind = FullDecodedKind::Zero;
        return out;
    }
    out.full.kind = FullDecodedKind::Finite;
    Decoded& d = out.full.finite;
    // With an even mantissa, a decimal exactly on a boundary rounds back to this float under
    // ties-to-even, so the boundaries themselves belong to the interval.
    d.inclusive = (frac & 1) == 0;
    if (exp == 0) {
        d.mant = frac << 1;
        d.minus = 1;
        d.plus = 1;
        // Subnormals share the exponent of the smallest normal numbers, 1 - BIAS, and the doubling
        // takes one off. The smallest f64 has frac 1, so mant is 2 and exp -1075, which is
        // 2^-1074.
        d.exp = static_cast<i16>(-BIAS);
    } else if (frac == 0) {
        // For 1.0 as f64, exp is 1023, so mant = 2^54 and the result exponent is 1023 - 1075 - 2 =
        // -54. The half gaps are then 1 unit below and 2 units above.
        d.mant = u64{1} << (SIG + 2);
        d.minus = 1;
        d.plus = 2;
        d.exp = static_cast<i16>(static_cast<i32>(exp) - BIAS - 2);
    } else {
        // The hidden bit is restored before doubling. For 1.5 as f64, mant = 3 * 2^52 and the
        // exponent is -53.
        d.mant = (frac | (u64{1} << SIG)) << 1;
        d.minus = 1;
        d.plus = 1;
        d.exp = static_cast<i16>(static_cast<i32>(exp) - BIAS - 1);
    }
    return out;
}

// The part keeps the pointer, not the bytes, so the digits must outlive it.
inline Part copy_bytes(const u8* p, usize n) { return Part{Part::Kind::Copy, 0, n, p}; }
inline Part copy_lit(const char* s, usize n) { return Part{Part::Kind::Copy, 0, n, reinterpret_cast<const u8*>(s)}; }
template <usize N>
inline Part lit(const char (&s)[N]) {
    // N counts the terminating NUL, which must not be printed.
    return copy_lit(s, N - 1);
}

// The digits stand for 0.d1d2... * 10^exp. With a leading zero, exp would no longer give the place
// of the first significant digit, and the exponent form would print a zero before the point.
inline void check_digits(slice::Slice<u8> buf) {
    if (buf.is_empty()) panicking::panic("assertion failed: !buf.is_empty()", LUMO_HERE);
    if (buf.data()[0] <= '0') panicking::panic("assertion failed: buf[0] > b'0'", LUMO_HERE);
}

// Called before the parts are written, because the layouts store through a raw pointer without
// further checks. Fixed notation uses at most four parts, as in "0.", zeros, digits, zeros.
inline void check_parts(slice::SliceMut<Part> parts, usize n) {
    if (parts.len() < n) panicking::panic("assertion failed: parts.len() >= 4", LUMO_HERE);
}

// Zero in fixed notation: "0", or "0." and `frac_digits` zeros.
inline Formatted zero_fixed(Str sign, usize frac_digits, Part* parts) {
    if (frac_digits > 0) {
        parts[0] = lit("0.");
        parts[1] = Part::zero(frac_digits);
        return Formatted{sign, slice::Slice<Part>(parts, 2)};
    }
    parts[0] = lit("0");
    return Formatted{sign, slice::Slice<Part>(parts, 1)};
}

// NaN and the infinities; false for other classes.
inline bool special(const DecodedFloat& v, Str sign, Part* parts, Formatted& out) {
    if (v.full.kind == FullDecodedKind::Nan) {
        parts[0] = lit("NaN");
    } else if (v.full.kind == FullDecodedKind::Infinite) {
        parts[0] = lit("inf");
    } else {
        return false;
    }
    out = Formatted{sign, slice::Slice<Part>(parts, 1)};
    return true;
}

// NaN has no sign even if its sign bit is set or a plus is asked for. Negative zero does print
// "-".
inline Str determine_sign_impl(Sign sign, FullDecodedKind kind, bool negative) {
    if (kind == FullDecodedKind::Nan) return Str();
    if (negative) return Str("-");
    return sign == Sign::MinusPlus ? Str("+") : Str();
}

// mant must not be 0, since mant - 1 would wrap. 1 is handled apart because the count of leading
// zeros is undefined for 0.
inline i16 estimate_scaling_factor_impl(u64 mant, i16 exp) {
    // 2^(nbits - 1) < mant <= 2^nbits; 1292913986 = floor(2^32 * log10(2)), so the product
    // never overestimates and falls short by less than one.
    i64 nbits = mant == 1 ? 0 : 64 - __builtin_clzll(mant - 1);
    // For mant 1000 and exp 0, nbits is 10 and the result 3, as 1000 = 10^3. For mant 11, nbits is
    // 4 and the result 1, though 2 is needed, so callers must correct a result that is one too
    // low.
    return static_cast<i16>(((nbits + exp) * 1292913986LL) >> 32);
}

// Adds one unit in the last place: "1299" becomes "1300" and returns None. "999" becomes "100" and
// returns '0', the digit that completes "1000".
inline Option<u8> round_up_impl(slice::SliceMut<u8> digits) {
    u8* d = digits.data();
    usize n = digits.len();
    usize i = n;
    while (i > 0 && d[i - 1] == '9') --i;
    if (i > 0) {
        d[i - 1] = static_cast<u8>(d[i - 1] + 1);
        for (usize j = i; j < n; ++j) d[j] = '0';
        return None;
    }
    // With no digits there is nowhere to store the carry, so the carry is itself the returned
    // digit.
    if (n == 0) return u8{'1'};
    d[0] = '1';
    for (usize j = 1; j < n; ++j) d[j] = '0';
    return u8{'0'};
}

// exp places the decimal point: "1234" gives 0.001234 for exp -2, 12.34 for exp 2 and 123400 for
// exp 6. frac_digits is a minimum that adds zeros; it does not cut digits off.
inline slice::Slice<Part> digits_to_dec_str_impl(slice::Slice<u8> buf, i16 exp, usize frac_digits,
                                                 slice::SliceMut<Part> parts) {
    check_digits(buf);
    check_parts(parts, 4);
    const u8* d = buf.data();
    usize n = buf.len();
    Part* p = parts.data();
    usize np = 0;
    if (exp <= 0) {
        // 0.[zeros]digits[zeros]
        usize minus_exp = static_cast<usize>(-static_cast<i32>(exp));
        p[np++] = lit("0.");
        if (minus_exp > 0) p[np++] = Part::zero(minus_exp);
        p[np++] = copy_bytes(d, n);
        usize frac = n + minus_exp;
        if (frac_digits > frac) p[np++] = Part::zero(frac_digits - frac);
    } else if (static_cast<usize>(exp) < n) {
        // digits.digits[zeros]
        usize k = static_cast<usize>(exp);
        p[np++] = copy_bytes(d, k);
        p[np++] = lit(".");
        p[np++] = copy_bytes(d + k, n - k);
        if (frac_digits > n - k) p[np++] = Part::zero(frac_digits - (n - k));
    } else {
        // digits[zeros][.zeros]
        usize k = static_cast<usize>(exp);
        p[np++] = copy_bytes(d, n);
        // exp equal to n also lands here and needs no filler: "12" with exp 2 prints as 12, with a
        // point only if decimals were asked for.
        if (k > n) p[np++] = Part::zero(k - n);
        if (frac_digits > 0) {
            p[np++] = lit(".");
            p[np++] = Part::zero(frac_digits);
        }
    }
    return slice::Slice<Part>(p, np);
}

// The worst case fills all six parts: first digit, point, remaining digits, zeros, exponent letter
// and exponent number.
inline slice::Slice<Part> digits_to_exp_str_impl(slice::Slice<u8> buf, i16 exp, usize frac_digits, bool upper,
                                                 slice::SliceMut<Part> parts) {
    check_digits(buf);
    if (parts.len() < 6) panicking::panic("assertion failed: parts.len() >= 6", LUMO_HERE);
    const u8* d = buf.data();
    usize n = buf.len();
    Part* p = parts.data();
    usize np = 0;
    p[np++] = copy_bytes(d, 1);
    if (n > 1 || frac_digits > 0) {
        p[np++] = lit(".");
        if (n > 1) p[np++] = copy_bytes(d + 1, n - 1);
        // n - 1 cannot wrap because check_digits has refused an empty buffer.
        if (frac_digits > n - 1) p[np++] = Part::zero(frac_digits - (n - 1));
    }
    // 0.d * 10^exp is d.ddd * 10^(exp - 1).
    if (exp <= 0) {
        // The number part is unsigned, so the minus goes into the literal. 0.5 is "5" with exp 0
        // and prints as 5e-1; 5 has exp 1 and prints as 5e0.
        p[np++] = upper ? lit("E-") : lit("e-");
        p[np++] = Part::num(static_cast<u16>(1 - static_cast<i32>(exp)));
    } else {
        p[np++] = upper ? lit("E") : lit("e");
        p[np++] = Part::num(static_cast<u16>(exp - 1));
    }
    return slice::Slice<Part>(p, np);
}

inline Formatted to_shortest_str_impl(const DecodedFloat& v, Sign sign, usize frac_digits, slice::SliceMut<u8> buf,
                                      slice::SliceMut<Part> parts) {
    check_parts(parts, 4);
    if (buf.len() < MAX_SIG_DIGITS) panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", LUMO_HERE);
    Str s = determine_sign_impl(sign, v.full.kind, v.negative);
    Formatted out;
    if (special(v, s, parts.data(), out)) return out;
    if (v.full.kind == FullDecodedKind::Zero) return zero_fixed(s, frac_digits, parts.data());
    // Special values and zero have to be gone by now, since only a Finite value has a mantissa to
    // generate digits from.
    Digits dg = strategy::grisu::format_shortest(v.full.finite, buf);
    return Formatted{s, digits_to_dec_str_impl(dg.digits, dg.exp, frac_digits, parts)};
}

inline Formatted to_shortest_exp_str_impl(const DecodedFloat& v, Sign sign, bool upper, slice::SliceMut<u8> buf,
                                          slice::SliceMut<Part> parts) {
    if (parts.len() < 6) panicking::panic("assertion failed: parts.len() >= 6", LUMO_HERE);
    if (buf.len() < MAX_SIG_DIGITS) panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", LUMO_HERE);
    Str s = determine_sign_impl(sign, v.full.kind, v.negative);
    Formatted out;
    if (special(v, s, parts.data(), out)) return out;
    if (v.full.kind == FullDecodedKind::Zero) {
        parts.data()[0] = upper ? lit("0E0") : lit("0e0");
        return Formatted{s, slice::Slice<Part>(parts.data(), 1)};
    }
    Digits dg = strategy::grisu::format_shortest(v.full.finite, buf);
    return Formatted{s, digits_to_exp_str_impl(dg.digits, dg.exp, 0, upper, parts)};
}

inline Formatted to_exact_exp_str_impl(const DecodedFloat& v, Sign sign, usize frac_digits, bool upper,
                                       slice::SliceMut<u8> buf, slice::SliceMut<Part> parts) {
    if (parts.len() < 6) panicking::panic("assertion failed: parts.len() >= 6", LUMO_HERE);
    Str s = determine_sign_impl(sign, v.full.kind, v.negative);
    Formatted out;
    if (special(v, s, parts.data(), out)) return out;
    Part* p = parts.data();
    if (v.full.kind == FullDecodedKind::Zero) {
        if (frac_digits > 0) {
            p[0] = lit("0.");
            p[1] = Part::zero(frac_digits);
            p[2] = upper ? lit("E0") : lit("e0");
            return Formatted{s, slice::Slice<Part>(p, 3)};
        }
        p[0] = upper ? lit("0E0") : lit("0e0");
        return Formatted{s, slice::Slice<Part>(p, 1)};
    }
    const Decoded& d = v.full.finite;
    usize maxlen = estimate_max_buf_len(d.exp);
    // Digits past maxlen are zeros: the value has no more significant ones.
    usize ndigits = frac_digits + 1;
    // The cap bounds the buffer needed however large frac_digits is. The full frac_digits still
    // goes to the layout, which pads the rest with zeros.
    usize sig_digits = ndigits < maxlen ? ndigits : maxlen;
    if (buf.len() < sig_digits) panicking::panic("assertion failed: buf.len() >= sig_digits", LUMO_HERE);
    // INT16_MIN as the limit leaves the slice length to decide where the digits stop, so the slice
    // is cut to sig_digits even if buf is longer.
    Digits dg = strategy::grisu::format_exact(d, slice::SliceMut<u8>(buf.data(), sig_digits), INT16_MIN);
    return Formatted{s, digits_to_exp_str_impl(dg.digits, dg.exp, frac_digits, upper, parts)};
}

inline Formatted to_exact_fixed_str_impl(const DecodedFloat& v, Sign sign, usize frac_digits, slice::SliceMut<u8> buf,
                                         slice::SliceMut<Part> parts) {
    check_parts(parts, 4);
    Str s = determine_sign_impl(sign, v.full.kind, v.negative);
    Formatted out;
    if (special(v, s, parts.data(), out)) return out;
    if (v.full.kind == FullDecodedKind::Zero) return zero_fixed(s, frac_digits, parts.data());
    const Decoded& d = v.full.finite;
    usize maxlen = estimate_max_buf_len(d.exp);
    if (buf.len() < maxlen) panicking::panic("assertion failed: buf.len() >= maxlen", LUMO_HERE);
    // A count beyond i16 means "every digit": the limit can go no lower.
    i16 limit = frac_digits < 0x8000 ? static_cast<i16>(-static_cast<i32>(frac_digits)) : INT16_MIN;
    // Here the decimal place stops the digits: two decimals give limit -2. 0.006 rounds up to "1"
    // with exp -1 and prints as 0.01, while 0.004 has exp -2, not above the limit, and prints as
    // 0.00.
    Digits dg = strategy::grisu::format_exact(d, slice::SliceMut<u8>(buf.data(), maxlen), limit);
    // Nothing at or above 10^limit (not even after rounding up): the value prints as zero.
    if (dg.exp <= limit) return zero_fixed(s, frac_digits, parts.data());
    // exp is above the limit here, so there is a digit to show; an empty result would panic in
    // check_digits.
    return Formatted{s, digits_to_dec_str_impl(dg.digits, dg.exp, frac_digits, parts)};
}

}  // namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec::layout

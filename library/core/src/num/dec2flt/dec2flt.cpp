// The entry point of float parsing: sign, syntax, then the cheapest tier that is exact (native
// arithmetic, Eisel-Lemire, the decimal fallback), and the error values.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/num/float.hpp>
#include <lumo/core/num/imp/dec2flt.hpp>
#include <lumo/core/panicking.hpp>

#include <core/src/num/dec2flt/common.hpp>

namespace lumo::inline LUMO_ABI::core::num::float_parse {

// Turns text into an f64, f32 or f16 and gives the two failure kinds their messages and debug
// forms. The parser strips one sign, scans the rest into a mantissa and a decimal exponent, and
// then tries its tiers in order, going on to the next when the last did not settle the value. A
// negative exponent field in the intermediate result is the signal to take the exact fallback.
// Text that the scan refuses is still tried as an infinity or NaN word before it becomes Invalid.
Str float_error_text(FloatErrorKind kind) {
    switch (kind) {
        case FloatErrorKind::Empty: return "cannot parse float from empty string";
        case FloatErrorKind::Invalid: return "invalid float literal";
    }
    panicking::panic("internal error: entered unreachable code", LUMO_HERE);
}

}  // namespace lumo::core::num::float_parse

namespace lumo::inline LUMO_ABI::core::num::imp::dec2flt {

namespace {

using float_parse::FloatErrorKind;

// Case-insensitive equality with a lower-case ASCII word.
inline bool eq_ignore_case(const u8* p, usize n, const char* word, usize wn) {
    // The length test bounds the index into both strings and keeps "inf" from matching the start
    // of "infinity".
    if (n != wn) return false;
    for (usize i = 0; i < n; ++i) {
        u8 c = p[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<u8>(c + 32);
        if (c != static_cast<u8>(word[i])) return false;
    }
    return true;
}

template <class F>
F from_bits(u64 bits) {
    return RawFloat<F>::from_bits(static_cast<typename RawFloat<F>::Bits>(bits));
}

// Reached once the number scan has refused the text. The sign is already stripped, so "-inf"
// arrives as "inf" with negative set, and the sign bit is put back at the end, for NaN too.
template <class F>
[[gnu::noinline]] result::Result<F, ParseFloatError> inf_nan_or_invalid(const u8* p, usize n, bool negative) {
    constexpr u32 SIG = RawFloat<F>::SIG_BITS;
    constexpr u64 EXP_ALL = ((u64{1} << RawFloat<F>::EXP_BITS) - 1) << SIG;
    constexpr u64 SIGN = u64{1} << (RawFloat<F>::BITS - 1);
    u64 bits;
    if (eq_ignore_case(p, n, "inf", 3) || eq_ignore_case(p, n, "infinity", 8)) {
        bits = EXP_ALL;
    } else if (eq_ignore_case(p, n, "nan", 3)) {
        bits = EXP_ALL | (u64{1} << (SIG - 1));  // the quiet NaN
    } else {
        return result::Err(ParseFloatError{FloatErrorKind::Invalid});
    }
    return result::Ok(from_bits<F>(negative ? bits | SIGN : bits));
}

template <class F>
[[gnu::noinline]] lemire::BiasedFp slow_path(const u8* p, usize n) {
    return decimal_seq::parse_long_mantissa<F>(slice::Slice<u8>(p, n));
}

}  // namespace

template <class F>
result::Result<F, ParseFloatError> dec2flt(Str str) {
    const u8* p = reinterpret_cast<const u8*>(str.data());
    usize n = str.len();
    // Has to come before p[0] is read. A lone sign is a different case: it gives Invalid below.
    if (n == 0) return result::Err(ParseFloatError{FloatErrorKind::Empty});
    bool negative = p[0] == '-';
    if (p[0] == '-' || p[0] == '+') {
        ++p;
        --n;
        if (n == 0) return result::Err(ParseFloatError{FloatErrorKind::Invalid});
    }
    parse::Number num;
    if (!parse_number_into(p, n, num)) return inf_nan_or_invalid<F>(p, n, negative);
    num.negative = negative;
    F fast;
    // A fast result is returned as it stands, so the sign must be in num by now; the later tiers
    // work on the magnitude and get the sign bit at the end.
    if (try_fast_path<F>(num, fast)) return result::Ok(fast);

    // With digits left out the value lies between mantissa and mantissa + 1: if both round
    // alike that is the answer, else only the exact fallback knows.
    lemire::BiasedFp fp = compute_float_inline<F>(num.exponent, num.mantissa);
    if (num.many_digits && fp.e >= 0 && !(fp == compute_float_inline<F>(num.exponent, num.mantissa + 1))) fp.e = -1;
    // The fallback rereads the text, since num may have dropped digits. It gets p after the sign
    // because its digit reader does not skip one.
    if (fp.e < 0) fp = slow_path<F>(p, n);
    // The mantissa comes without its hidden bit, so the two fields can simply be joined: 1.0 as
    // f64 is f = 0, e = 1023.
    u64 bits = fp.f | (static_cast<u64>(fp.e) << RawFloat<F>::SIG_BITS);
    if (negative) bits |= u64{1} << (RawFloat<F>::BITS - 1);
    return result::Ok(from_bits<F>(bits));
}

template result::Result<f64, ParseFloatError> dec2flt<f64>(Str);
template result::Result<f32, ParseFloatError> dec2flt<f32>(Str);
template result::Result<f16, ParseFloatError> dec2flt<f16>(Str);

}  // namespace lumo::core::num::imp::dec2flt

namespace lumo::inline LUMO_ABI::core::fmt {

using core::num::float_parse::FloatErrorKind;

Result Display<core::num::float_parse::ParseFloatError>::fmt(const core::num::float_parse::ParseFloatError& e,
                                                              Formatter& f) {
    return f.pad(core::num::float_parse::float_error_text(e.kind()));
}

Result Debug<core::num::float_parse::ParseFloatError>::fmt(const core::num::float_parse::ParseFloatError& e,
                                                            Formatter& f) {
    return f.debug_struct_field1_finish("ParseFloatError", "kind", DebugRef(e.kind()));
}

Result Debug<FloatErrorKind>::fmt(FloatErrorKind k, Formatter& f) {
    switch (k) {
        case FloatErrorKind::Empty: return f.write_str("Empty");
        case FloatErrorKind::Invalid: return f.write_str("Invalid");
    }
    panicking::panic("internal error: entered unreachable code", LUMO_HERE);
}

}  // namespace lumo::core::fmt

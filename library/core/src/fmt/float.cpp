// The floating-point capabilities: options to layout, the digit and part buffers on the stack,
// and the padded write.
#include <lumo/core/fmt/float.hpp>
#include <lumo/core/num/imp/flt2dec.hpp>

#include <core/src/num/flt2dec/layout.hpp>

namespace lumo::inline LUMO_ABI::core::fmt::float_ {

namespace flt2dec = core::num::imp::flt2dec;
using core::num::imp::fmt::Formatted;
using core::num::imp::fmt::Part;

namespace {

template <class T>
Result decimal_exact(Formatter& f, T v, Sign sign, usize frac_digits) {
    u8 buf[flt2dec::EXACT_BUF_LEN];
    Part parts[4];
    Formatted fm = flt2dec::layout::to_exact_fixed_str_impl(flt2dec::layout::decode_raw(v), sign, frac_digits,
                                                            slice::SliceMut<u8>(buf), slice::SliceMut<Part>(parts));
    return f.pad_formatted_parts(fm);
}

template <class T>
Result decimal_shortest(Formatter& f, T v, Sign sign, usize min_frac_digits) {
    // Shortest output is bounded by MAX_SIG_DIGITS, so this buffer does not need the length used
    // for exact digits.
    u8 buf[flt2dec::MAX_SIG_DIGITS];
    Part parts[4];
    Formatted fm = flt2dec::layout::to_shortest_str_impl(flt2dec::layout::decode_raw(v), sign, min_frac_digits,
                                                         slice::SliceMut<u8>(buf), slice::SliceMut<Part>(parts));
    return f.pad_formatted_parts(fm);
}

template <class T>
Result exponential_exact(Formatter& f, T v, Sign sign, usize frac_digits, bool upper) {
    u8 buf[flt2dec::EXACT_BUF_LEN];
    Part parts[6];
    Formatted fm = flt2dec::layout::to_exact_exp_str_impl(flt2dec::layout::decode_raw(v), sign, frac_digits, upper,
                                                          slice::SliceMut<u8>(buf), slice::SliceMut<Part>(parts));
    return f.pad_formatted_parts(fm);
}

template <class T>
Result exponential_shortest(Formatter& f, T v, Sign sign, bool upper) {
    u8 buf[flt2dec::MAX_SIG_DIGITS];
    Part parts[6];
    Formatted fm = flt2dec::layout::to_shortest_exp_str_impl(flt2dec::layout::decode_raw(v), sign, upper,
                                                             slice::SliceMut<u8>(buf), slice::SliceMut<Part>(parts));
    return f.pad_formatted_parts(fm);
}

// A minus is shown in both modes; the plus flag adds a sign to the other values.
inline Sign sign_of(const Formatter& f) { return f.sign_plus() ? Sign::MinusPlus : Sign::Minus; }

// Debug switches to exponent notation outside [1e-4, 1e16), compared in the value's own type
// against the nearest values of that type (for f16, 1e16 is beyond the largest finite value).
inline bool use_exponential(f64 v) {
    f64 a = v < 0 ? -v : v;
    // Zero is excluded because it is below 1e-4 yet should print in decimal form. A NaN fails both
    // comparisons and takes the decimal path as well, while an infinity passes the first one.
    return a >= 1e16 || (a != 0 && a < 1e-4);
}
inline bool use_exponential(f32 v) {
    f32 a = v < 0 ? -v : v;
    // The f suffixes matter: the f32 nearest to 1e-4 is slightly below the f64 one, so compared
    // with an f64 bound it would switch to exponent form.
    return a >= 1e16f || (a != 0 && a < 1e-4f);
}
inline bool use_exponential(f16 v) {
    // Widening f16 to f32 is exact, so comparing in f32 gives the same answer as comparing the f16
    // values. The bound is rounded to f16 first, which keeps the f16 nearest to 1e-4 in decimal
    // form.
    constexpr f32 LOW = f16(1e-4).to_f32();
    f32 a = v.to_f32();
    a = a < 0 ? -a : a;
    return a >= f16(1e16).to_f32() || (a != 0 && a < LOW);
}

template <class T>
Result display_impl(T v, Formatter& f) {
    option::Option<usize> p = f.precision();
    // Precision 0 is still a precision: it takes the exact path with no fractional digits and not
    // the shortest one.
    if (p.is_some()) return decimal_exact(f, v, sign_of(f), *p);
    return decimal_shortest(f, v, sign_of(f), 0);
}

template <class T>
Result debug_impl(T v, Formatter& f) {
    option::Option<usize> p = f.precision();
    // Tested before the magnitude, so a value such as 1e20 with precision 2 stays in decimal form.
    if (p.is_some()) return decimal_exact(f, v, sign_of(f), *p);
    if (use_exponential(v)) return exponential_shortest(f, v, sign_of(f), false);
    // At least one fractional digit is asked for, so 1 reads 1.0 in Debug, where display_impl()
    // passes 0 and gives 1.
    return decimal_shortest(f, v, sign_of(f), 1);
}

template <class T>
Result exp_impl(T v, bool upper, Formatter& f) {
    option::Option<usize> p = f.precision();
    if (p.is_some()) return exponential_exact(f, v, sign_of(f), *p, upper);
    return exponential_shortest(f, v, sign_of(f), upper);
}

}  // namespace

// Stamps out one set of plain overloads per type, which gives the templates in the unnamed
// namespace callable entry points. The float_to_ functions take the sign and digit counts as
// arguments and do not read them from the formatter.
#define LUMO_FMT_FLOAT_DEFINITIONS(T)                                                                       \
    Result float_to_decimal_common_exact(Formatter& f, T v, Sign sign, usize frac_digits) {                 \
        return decimal_exact(f, v, sign, frac_digits);                                                      \
    }                                                                                                       \
    Result float_to_decimal_common_shortest(Formatter& f, T v, Sign sign, usize min_frac_digits) {          \
        return decimal_shortest(f, v, sign, min_frac_digits);                                               \
    }                                                                                                       \
    Result float_to_exponential_common_exact(Formatter& f, T v, Sign sign, usize frac_digits, bool upper) { \
        return exponential_exact(f, v, sign, frac_digits, upper);                                           \
    }                                                                                                       \
    Result float_to_exponential_common_shortest(Formatter& f, T v, Sign sign, bool upper) {                 \
        return exponential_shortest(f, v, sign, upper);                                                     \
    }                                                                                                       \
    Result display(T v, Formatter& f) { return display_impl(v, f); }                                        \
    Result debug(T v, Formatter& f) { return debug_impl(v, f); }                                            \
    Result exp(T v, bool upper, Formatter& f) { return exp_impl(v, upper, f); }

LUMO_FMT_FLOAT_DEFINITIONS(f64)
LUMO_FMT_FLOAT_DEFINITIONS(f32)
LUMO_FMT_FLOAT_DEFINITIONS(f16)
#undef LUMO_FMT_FLOAT_DEFINITIONS

}  // namespace lumo::inline LUMO_ABI::core::fmt::float_

// Dragon4 (Steele and White, "How to Print Floating-Point Numbers Accurately"): the value and
// its boundaries as exact fractions over a common big-integer scale, one digit per
// multiplication by ten. Always right; Grisu's fallback.
#include <lumo/core/num/imp/bignum.hpp>
#include <lumo/core/num/imp/flt2dec.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec::strategy::dragon {

using bignum::Big64x20;

namespace {

// x *= 10^n.
inline void mul_pow10(Big64x20& x, usize n) {
    x.mul_pow5(n);
    x.mul_pow2(n);
}

// The next digit floor(mant / scale) (below 10), taking it off mant; scale2/4/8 are 2, 4 and 8
// times scale.
inline u8 next_digit(Big64x20& mant, const Big64x20& scale, const Big64x20& scale2, const Big64x20& scale4,
                     const Big64x20& scale8) {
    u8 d = 0;
    if (mant >= scale8) {
        mant.sub(scale8);
        d += 8;
    }
    if (mant >= scale4) {
        mant.sub(scale4);
        d += 4;
    }
    if (mant >= scale2) {
        mant.sub(scale2);
        d += 2;
    }
    if (mant >= scale) {
        mant.sub(scale);
        d += 1;
    }
    return d;
}

// a + b as a new number.
inline Big64x20 sum(const Big64x20& a, const Big64x20& b) {
    Big64x20 s = a;
    s.add(b);
    return s;
}

}  // namespace

Digits format_shortest(const Decoded& d, slice::SliceMut<u8> out) {
    if (!(d.mant > 0 && d.minus > 0 && d.plus > 0 && d.mant >= d.minus && d.mant + d.plus > d.mant))
        panicking::panic("assertion failed: the decoded value is in range", LUMO_HERE);
    if (out.len() < MAX_SIG_DIGITS) panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", LUMO_HERE);
    u8* buf = out.data();
    // Below a boundary means "below or at" when the boundaries read back to the value.
    auto below = [&](const Big64x20& a, const Big64x20& b) { return d.inclusive ? a <= b : a < b; };

    // v = mant / scale, low = (mant - minus) / scale, high = (mant + plus) / scale, then all
    // divided by 10^k, with k from the high boundary.
    i16 k = estimate_scaling_factor(d.mant + d.plus, d.exp);
    Big64x20 mant = Big64x20::from_u64(d.mant);
    Big64x20 minus = Big64x20::from_u64(d.minus);
    Big64x20 plus = Big64x20::from_u64(d.plus);
    Big64x20 scale = Big64x20::from_u64(1);
    if (d.exp < 0) {
        scale.mul_pow2(static_cast<usize>(-d.exp));
    } else {
        mant.mul_pow2(static_cast<usize>(d.exp));
        minus.mul_pow2(static_cast<usize>(d.exp));
        plus.mul_pow2(static_cast<usize>(d.exp));
    }
    if (k >= 0) {
        mul_pow10(scale, static_cast<usize>(k));
    } else {
        mul_pow10(mant, static_cast<usize>(-k));
        mul_pow10(minus, static_cast<usize>(-k));
        mul_pow10(plus, static_cast<usize>(-k));
    }
    // The estimate may be one low: then high already reaches 1 and k goes up instead of the
    // numbers going up tenfold. After this, scale < mant + plus <= 10 scale.
    if (below(scale, sum(mant, plus))) {
        ++k;
    } else {
        mant.mul_small(10);
        minus.mul_small(10);
        plus.mul_small(10);
    }

    Big64x20 scale2 = scale;
    scale2.mul_pow2(1);
    Big64x20 scale4 = scale;
    scale4.mul_pow2(2);
    Big64x20 scale8 = scale;
    scale8.mul_pow2(3);

    // Generate until the digits so far (rounded down) lie above low, or rounded up lie below high.
    usize i = 0;
    bool down, up;
    for (;;) {
        u8 dig = next_digit(mant, scale, scale2, scale4, scale8);
        buf[i++] = static_cast<u8>('0' + dig);
        down = below(mant, minus);
        up = below(scale, sum(mant, plus));
        if (down || up) break;
        mant.mul_small(10);
        minus.mul_small(10);
        plus.mul_small(10);
    }

    // Both roundings in range: the nearer one, and the even digit when the value is halfway.
    bool round = up;
    if (up && down) {
        Big64x20 twice = mant;
        twice.mul_pow2(1);
        auto c = twice <=> scale;
        round = c > 0 || (c == 0 && ((buf[i - 1] - '0') & 1));
    }
    if (round) {
        option::Option<u8> carry = round_up(slice::SliceMut<u8>(buf, i));
        if (carry.is_some()) {
            // 99...9 became 100...0: the same value as "1" one place higher.
            i = 1;
            ++k;
        }
    }
    return Digits{slice::Slice<u8>(buf, i), k};
}

Digits format_exact(const Decoded& d, slice::SliceMut<u8> out, i16 limit) {
    if (d.mant == 0) panicking::panic("assertion failed: d.mant > 0", LUMO_HERE);
    u8* buf = out.data();
    usize cap = out.len();

    // v = mant / scale, divided by 10^k.
    i16 k = estimate_scaling_factor(d.mant, d.exp);
    Big64x20 mant = Big64x20::from_u64(d.mant);
    Big64x20 scale = Big64x20::from_u64(1);
    if (d.exp < 0) scale.mul_pow2(static_cast<usize>(-d.exp));
    else mant.mul_pow2(static_cast<usize>(d.exp));
    if (k >= 0) mul_pow10(scale, static_cast<usize>(k));
    else mul_pow10(mant, static_cast<usize>(-k));
    // After this the first digit floor(mant / scale) is 1 to 9.
    if (mant >= scale) {
        ++k;
    } else {
        mant.mul_small(10);
    }

    // Digits at 10^(k-1) down to 10^limit, at most cap of them.
    usize len;
    if (k < limit) {
        len = 0;
    } else if (static_cast<usize>(static_cast<i32>(k) - limit) < cap) {
        len = static_cast<usize>(static_cast<i32>(k) - limit);
    } else {
        len = cap;
    }

    if (len > 0) {
        Big64x20 scale2 = scale;
        scale2.mul_pow2(1);
        Big64x20 scale4 = scale;
        scale4.mul_pow2(2);
        Big64x20 scale8 = scale;
        scale8.mul_pow2(3);
        for (usize i = 0; i < len; ++i) {
            if (mant.is_zero()) {
                // The value ends here: the remaining digits are zeros and nothing rounds.
                for (usize j = i; j < len; ++j) buf[j] = '0';
                return Digits{slice::Slice<u8>(buf, len), k};
            }
            buf[i] = static_cast<u8>('0' + next_digit(mant, scale, scale2, scale4, scale8));
            mant.mul_small(10);
        }
    }

    // mant / (10 scale) is what lies below the last digit: round half to even; with no digit
    // at all an exact half rounds down.
    scale.mul_small(5);
    auto order = mant <=> scale;
    if (order > 0 || (order == 0 && len > 0 && ((buf[len - 1] - '0') & 1))) {
        option::Option<u8> carry = round_up(slice::SliceMut<u8>(buf, len));
        if (carry.is_some()) {
            // One more integral digit; kept only when it is still within the limit and fits.
            ++k;
            if (k > limit && len < cap) buf[len++] = *carry;
        }
    }
    return Digits{slice::Slice<u8>(buf, len), k};
}

}  // namespace lumo::core::num::imp::flt2dec::strategy::dragon

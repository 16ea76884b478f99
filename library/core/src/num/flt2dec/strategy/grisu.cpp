// Grisu3 (Loitsch, "Printing Floating-Point Numbers Quickly and Accurately with Integers") with
// the exact-mode extension: the value and its boundaries scaled by a cached power of ten into
// 64-bit fixed point, digits cut from the integral and fractional halves, and a check that the
// 1-ulp error of the scaling cannot change the answer. When it could, the callers run Dragon.
#include <lumo/core/num/imp/flt2dec.hpp>
#include <lumo/core/num/int.hpp>
#include <lumo/core/panicking.hpp>

#include <core/src/num/flt2dec/strategy/cached_pow10.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec::strategy::grisu {

using option::None;
using option::Option;

namespace {

// A 64-bit fixed-point value f * 2^e.
struct Fp {
    u64 f;
    i16 e;

    // mul(): the product rounded to 64 bits (error at most half a unit).
    Fp mul(Fp o) const {
        u128 p = static_cast<u128>(f) * o.f + (u128{1} << 63);
        return Fp{static_cast<u64>(p >> 64), static_cast<i16>(e + o.e + 64)};
    }
    // normalize(): the top bit set.
    Fp normalize() const {
        int s = __builtin_clzll(f);
        return Fp{f << s, static_cast<i16>(e - s)};
    }
    // normalize_to(): the same value with exponent `to` (<= e, and no bit lost).
    Fp normalize_to(i16 to) const { return Fp{f << (e - to), to}; }
};

// The scaled value's exponent must land in [ALPHA, GAMMA]: its integral part then fits 32 bits
// and at least 4, and the fraction keeps 32 or more bits.
constexpr i16 ALPHA = -60;
constexpr i16 GAMMA = -32;

constexpr usize cached_index(i32 gamma) {
    constexpr i32 RANGE = 80;  // entries - 1
    constexpr i32 DOMAIN = CACHED_POW10_LAST_E - CACHED_POW10_FIRST_E;
    return static_cast<usize>((gamma - CACHED_POW10_FIRST_E) * RANGE / DOMAIN);
}

// Every exponent a normalized value of the three formats can have (from 3 * 2^-1075 up to
// 2^1024) gets an entry in range.
constexpr bool cached_index_covers() {
    for (i32 e = -1137; e <= 960; ++e) {
        i32 alpha = ALPHA - e - 64, gamma = GAMMA - e - 64;
        usize i = cached_index(gamma);
        if (i > 80) return false;
        if (CACHED_POW10[i].e < alpha || CACHED_POW10[i].e > gamma) return false;
    }
    return true;
}
static_assert(cached_index_covers());
static_assert(CACHED_POW10[40].k == 12 && CACHED_POW10[40].f == 0xE8D4A51000000000ull && CACHED_POW10[40].e == -24);

// cached_power(): the entry 10^k whose exponent lies in [alpha, gamma].
inline Fp cached_power(i32 gamma, i16& k) {
    const CachedPow10& c = CACHED_POW10[cached_index(gamma)];
    k = c.k;
    return Fp{c.f, c.e};
}

constexpr u32 POW10_U32[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The largest kappa with 10^kappa <= x (x > 0), and 10^kappa.
inline u32 max_pow10_no_more_than(u32 x, u32& ten_kappa) {
    // Number of bits -> a first guess of the digit count, corrected once.
    u32 bits = 32 - static_cast<u32>(__builtin_clz(x));
    u32 kappa = (bits * 1233) >> 12;  // floor(bits * log10(2)), within one of the answer
    if (kappa < 9 && x >= POW10_U32[kappa + 1]) ++kappa;
    if (x < POW10_U32[kappa]) --kappa;
    ten_kappa = POW10_U32[kappa];
    return kappa;
}

// x / 10^kappa and x % 10^kappa by a constant divisor per case, so that the compiler turns each
// into a multiplication: a hardware division per digit would cost more than the rest of Grisu.
inline u32 divmod_pow10(u32 x, u32 kappa, u32& rem) {
    u32 q;
    switch (kappa) {
        case 0: q = x; break;
        case 1: q = x / 10u; break;
        case 2: q = x / 100u; break;
        case 3: q = x / 1000u; break;
        case 4: q = x / 10000u; break;
        case 5: q = x / 100000u; break;
        case 6: q = x / 1000000u; break;
        case 7: q = x / 10000000u; break;
        case 8: q = x / 100000000u; break;
        default: q = x / 1000000000u; break;
    }
    rem = x - q * POW10_U32[kappa];
    return q;
}

// Shortest mode's last step. The digits so far are plus1 - remainder (all in units of the
// shared exponent); step the last digit down toward the value while that moves the result
// closer to it and stays above minus1, then insist that the same answer holds for both ends
// of the value's 1-ulp uncertainty and that it lies inside the interval shrunk by that error.
inline bool round_and_weed(u8* buf, usize len, i16 exp, u64 remainder, u64 threshold, u64 plus1v, u64 ten_kappa,
                           u64 ulp, Digits& result) {
    u64 plus1v_down = plus1v + ulp;  // plus1 - (v - 1 ulp)
    u64 plus1v_up = plus1v - ulp;    // plus1 - (v + 1 ulp)
    u64 plus1w = remainder;          // plus1 - w, w being the digits as they stand
    u8& last = buf[len - 1];
    while (plus1w < plus1v_up && threshold - plus1w >= ten_kappa &&
           (plus1w + ten_kappa < plus1v_up || plus1v_up - plus1w >= plus1w + ten_kappa - plus1v_up)) {
        --last;
        plus1w += ten_kappa;
    }
    // Would v - 1 ulp have stepped further? Then the closest digits are not certain.
    if (plus1w < plus1v_down && threshold - plus1w >= ten_kappa &&
        (plus1w + ten_kappa < plus1v_down || plus1v_down - plus1w >= plus1w + ten_kappa - plus1v_down)) {
        return false;
    }
    // Inside [minus0, plus0] = [minus1 + 2 ulp, plus1 - 2 ulp], with room for the error.
    if (2 * ulp <= plus1w && plus1w <= threshold - 4 * ulp) {
        result = Digits{slice::Slice<u8>(buf, len), exp};
        return true;
    }
    return false;
}

// Exact mode's last step: `remainder` is what lies below the last digit, `ten_kappa` one unit
// of it, `ulp` the error; all scaled alike. Keep or round up the digits when every value within
// the error rounds the same way; otherwise None.
inline Option<Digits> possibly_round(u8* buf, usize cap, usize len, i16 exp, i16 limit, u64 remainder, u64 ten_kappa,
                                     u64 ulp) {
    // Two or more roundings fit inside the error.
    if (ulp >= ten_kappa) return None;
    if (ten_kappa - ulp <= ulp) return None;
    // remainder + ulp below half a unit: rounding down is right for all of them.
    if (ten_kappa - remainder > remainder && ten_kappa - 2 * remainder >= 2 * ulp) {
        return Digits{slice::Slice<u8>(buf, len), exp};
    }
    // remainder - ulp at or above half a unit... strictly above, as the exact half is a tie that
    // only exact arithmetic may settle.
    if (remainder > ulp && ten_kappa - (remainder - ulp) < remainder - ulp) {
        Option<u8> carry = round_up(slice::SliceMut<u8>(buf, len));
        if (carry.is_some()) {
            // All nines became 1000...: one more integral digit. It is kept only when it is
            // still at or above the limit and the buffer has room.
            ++exp;
            if (exp > limit && len < cap) buf[len++] = *carry;
        }
        return Digits{slice::Slice<u8>(buf, len), exp};
    }
    return None;
}

}  // namespace

namespace {

// format_shortest_opt()'s body; false when Grisu gives up. Inline in both entry points so that
// the common case builds no Option.
inline bool shortest(const Decoded& d, slice::SliceMut<u8> out, Digits& result) {
    if (!(d.mant > 0 && d.minus > 0 && d.plus > 0 && d.mant >= d.minus && d.mant + d.plus > d.mant &&
          d.mant + d.plus < (u64{1} << 61)))
        panicking::panic("assertion failed: the decoded value is in range", LUMO_HERE);
    if (out.len() < MAX_SIG_DIGITS) panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", LUMO_HERE);
    u8* buf = out.data();

    // The value and its boundaries with one shared exponent, scaled by 10^-k.
    Fp plus = Fp{d.mant + d.plus, d.exp}.normalize();
    Fp minus = Fp{d.mant - d.minus, d.exp}.normalize_to(plus.e);
    Fp v = Fp{d.mant, d.exp}.normalize_to(plus.e);
    i16 minusk;
    Fp cached = cached_power(GAMMA - plus.e - 64, minusk);
    plus = plus.mul(cached);
    minus = minus.mul(cached);
    v = v.mul(cached);

    // Each scaled value is within 1 ulp of the truth. The digits are cut from plus1 = plus + 1 ulp
    // down to minus1 = minus - 1 ulp (the widest interval they may be in); round_and_weed then
    // keeps only answers inside the narrowest one.
    u64 plus1 = plus.f + 1;
    u64 minus1 = minus.f - 1;
    unsigned e = static_cast<unsigned>(-plus.e);
    u64 frac_mask = (u64{1} << e) - 1;
    u32 plus1int = static_cast<u32>(plus1 >> e);
    u64 plus1frac = plus1 & frac_mask;

    u32 ten_kappa;
    u32 max_kappa = max_pow10_no_more_than(plus1int, ten_kappa);
    i16 exp = static_cast<i16>(static_cast<i32>(max_kappa) - minusk + 1);
    u64 delta1 = plus1 - minus1;
    u64 delta1frac = delta1 & frac_mask;

    usize i = 0;
    if (delta1 <= (u64{1} << e)) {
        // The interval is narrower than one unit of the integral part (always so for binary64):
        // a cut inside the integral digits needs the digits below it to be zeros and plus1's
        // fraction below delta1. So every integral digit is written at once, and the cut, if
        // any, is after the last non-zero one.
        i = max_kappa + 1;
        core::num::imp::dec_digits(plus1int, reinterpret_cast<char*>(buf) + i);
        if (plus1frac < delta1) {
            u32 zeros = 0;
            while (zeros < max_kappa && plus1int % POW10_U32[zeros + 1] == 0) ++zeros;
            return round_and_weed(buf, i - zeros, exp, plus1frac, delta1, plus1 - v.f,
                                  static_cast<u64>(POW10_U32[zeros]) << e, 1, result);
        }
    } else {
        // Integral digits: stop at the first digit count whose cut lies within delta1 of plus1.
        u32 remainder = plus1int;
        for (u32 kappa = max_kappa;; --kappa) {
            u32 r;
            u32 q = divmod_pow10(remainder, kappa, r);
            buf[i++] = static_cast<u8>('0' + q);
            u64 plus1rem = (static_cast<u64>(r) << e) + plus1frac;  // (plus1 mod 10^kappa), scaled
            if (plus1rem < delta1) {
                return round_and_weed(buf, i, exp, plus1rem, delta1, plus1 - v.f,
                                      static_cast<u64>(POW10_U32[kappa]) << e, 1, result);
            }
            if (kappa == 0) break;
            remainder = r;
        }
    }

    // Fractional digits: multiply by ten and take the bits above the binary point. The error
    // (ulp) and the interval width grow by ten with every digit.
    u64 frem = plus1frac;
    u64 threshold = delta1frac;
    u64 ulp = 1;
    for (;;) {
        frem *= 10;
        threshold *= 10;
        ulp *= 10;
        u64 q = frem >> e;
        frem &= frac_mask;
        buf[i++] = static_cast<u8>('0' + q);
        if (frem < threshold) {
            return round_and_weed(buf, i, exp, frem, threshold, (plus1 - v.f) * ulp, u64{1} << e, ulp, result);
        }
        if (i >= MAX_SIG_DIGITS) return false;  // never for the three formats; kept as a bound
    }
}

}  // namespace

Option<Digits> format_shortest_opt(const Decoded& d, slice::SliceMut<u8> out) {
    Digits r;
    if (shortest(d, out, r)) return r;
    return None;
}

Option<Digits> format_exact_opt(const Decoded& d, slice::SliceMut<u8> out, i16 limit) {
    if (!(d.mant > 0 && d.mant < (u64{1} << 61)))
        panicking::panic("assertion failed: the decoded value is in range", LUMO_HERE);
    if (out.is_empty()) panicking::panic("assertion failed: !buf.is_empty()", LUMO_HERE);
    u8* buf = out.data();
    usize cap = out.len();

    Fp v = Fp{d.mant, d.exp}.normalize();
    i16 minusk;
    Fp cached = cached_power(GAMMA - v.e - 64, minusk);
    v = v.mul(cached);
    unsigned e = static_cast<unsigned>(-v.e);
    u64 frac_mask = (u64{1} << e) - 1;
    u32 vint = static_cast<u32>(v.f >> e);
    u64 vfrac = v.f & frac_mask;

    // Without a fraction the integral part alone must supply every requested digit.
    if (vfrac == 0 && (cap >= 11 || vint < POW10_U32[cap - 1])) return None;

    // err: one ulp of the scaled value, in units of 2^-e; it grows as the digits do.
    u64 err = 1;
    u32 ten_kappa;
    u32 max_kappa = max_pow10_no_more_than(vint, ten_kappa);
    i16 exp = static_cast<i16>(static_cast<i32>(max_kappa) - minusk + 1);

    // No digit is at or above 10^limit: only the rounding of the whole value to 0 or to one
    // unit of 10^exp remains (the remainder and unit are divided by ten alike).
    if (exp <= limit) {
        return possibly_round(buf, cap, 0, exp, limit, v.f / 10, static_cast<u64>(ten_kappa) << e, err << e);
    }
    // Only as many digits as the limit allows, so that the rounding happens once.
    usize len = static_cast<usize>(static_cast<i32>(exp) - limit) < cap ? static_cast<usize>(exp - limit) : cap;

    usize i = 0;
    u32 remainder = vint;
    for (u32 kappa = max_kappa;; --kappa) {
        u32 r;
        u32 q = divmod_pow10(remainder, kappa, r);
        buf[i++] = static_cast<u8>('0' + q);
        if (i == len) {
            u64 vrem = (static_cast<u64>(r) << e) + vfrac;
            return possibly_round(buf, cap, len, exp, limit, vrem, static_cast<u64>(POW10_U32[kappa]) << e, err << e);
        }
        if (kappa == 0) break;
        remainder = r;
    }

    // Fractional digits while the error is below half a unit of the next digit; past that
    // possibly_round could only give up.
    u64 frem = vfrac;
    u64 maxerr = u64{1} << (e - 1);
    while (err < maxerr) {
        frem *= 10;
        err *= 10;
        u64 q = frem >> e;
        frem &= frac_mask;
        buf[i++] = static_cast<u8>('0' + q);
        if (i == len) return possibly_round(buf, cap, len, exp, limit, frem, u64{1} << e, err);
    }
    return None;
}

// One returned object on both paths, so that it is built in place (no copy of a result that
// was just stored piecewise).
Digits format_shortest(const Decoded& d, slice::SliceMut<u8> buf) {
    Digits r;
    if (!shortest(d, buf, r)) r = dragon::format_shortest(d, buf);
    return r;
}

Digits format_exact(const Decoded& d, slice::SliceMut<u8> buf, i16 limit) {
    Option<Digits> g = format_exact_opt(d, buf, limit);
    Digits r;
    if (g.is_some())
        r = *g;
    else
        r = dragon::format_exact(d, buf, limit);
    return r;
}

}  // namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec::strategy::grisu

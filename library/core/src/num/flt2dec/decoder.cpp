// Decoding the three binary formats into mantissa, boundaries and exponent.
#include <lumo/core/num/imp/flt2dec.hpp>
#include <lumo/core/num/imp/raw_float.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec {

namespace {

// The mantissa is doubled so that the boundaries halfway to the neighbours are integers; at a
// power of two (fraction 0) the gap below is half the gap above, so it is doubled once more.
template <class T>
DecodedFloat decode_raw(T v) {
    using R = RawFloat<T>;
    constexpr u32 SIG = R::SIG_BITS;
    constexpr u64 EXP_MASK = (u64{1} << R::EXP_BITS) - 1;
    constexpr i32 BIAS = static_cast<i32>(EXP_MASK >> 1) + static_cast<i32>(SIG);  // 1075, 150, 25
    u64 bits = R::to_bits(v);
    DecodedFloat out{};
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
    d.inclusive = (frac & 1) == 0;
    if (exp == 0) {
        d.mant = frac << 1;
        d.minus = 1;
        d.plus = 1;
        d.exp = static_cast<i16>(-BIAS);
    } else if (frac == 0) {
        d.mant = u64{1} << (SIG + 2);
        d.minus = 1;
        d.plus = 2;
        d.exp = static_cast<i16>(static_cast<i32>(exp) - BIAS - 2);
    } else {
        d.mant = (frac | (u64{1} << SIG)) << 1;
        d.minus = 1;
        d.plus = 1;
        d.exp = static_cast<i16>(static_cast<i32>(exp) - BIAS - 1);
    }
    return out;
}

}  // namespace

DecodedFloat decode(f64 v) { return decode_raw(v); }
DecodedFloat decode(f32 v) { return decode_raw(v); }
DecodedFloat decode(f16 v) { return decode_raw(v); }

}  // namespace lumo::core::num::imp::flt2dec

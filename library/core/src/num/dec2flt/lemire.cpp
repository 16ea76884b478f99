// compute_float() for callers outside the entry point, which inlines the same algorithm.
#include <lumo/core/num/imp/dec2flt.hpp>

#include <core/src/num/dec2flt/common.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::dec2flt::lemire {

template <class F>
BiasedFp compute_float(i64 q, u64 w) {
    return compute_float_inline<F>(q, w);
}

template BiasedFp compute_float<f64>(i64, u64);
template BiasedFp compute_float<f32>(i64, u64);
template BiasedFp compute_float<f16>(i64, u64);

}  // namespace lumo::core::num::imp::dec2flt::lemire

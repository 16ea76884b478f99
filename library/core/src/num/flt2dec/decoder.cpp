// Decoding the three binary formats into mantissa, boundaries and exponent (body in layout.hpp).
#include <lumo/core/num/imp/flt2dec.hpp>

#include <core/src/num/flt2dec/layout.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec {

DecodedFloat decode(f64 v) { return layout::decode_raw(v); }
DecodedFloat decode(f32 v) { return layout::decode_raw(v); }
DecodedFloat decode(f16 v) { return layout::decode_raw(v); }

}  // namespace lumo::core::num::imp::flt2dec

// parse_number() for callers outside the entry point, which inlines the same scan.
#include <lumo/core/num/imp/dec2flt.hpp>

#include <core/src/num/dec2flt/common.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::dec2flt::parse {

option::Option<Number> parse_number(slice::Slice<u8> s) {
    Number n;
    if (parse_number_into(s.data(), s.len(), n)) return n;
    return option::None;
}

}  // namespace lumo::core::num::imp::dec2flt::parse

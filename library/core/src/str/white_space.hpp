// White_Space, the 25 code points of the Unicode Character Database 16.0 (PropList.txt):
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000. Trimming asks only this; the property tables answer the same question once
// they are in the library, and then this predicate becomes a call to their lookup.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::str::detail {

constexpr bool is_white_space(Char ch) {
    const u32 c = static_cast<u32>(ch);
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c >> 8) {
        case 0x00: return c == 0x85 || c == 0xA0;
        case 0x16: return c == 0x1680;
        case 0x20: return c <= 0x200A || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F;
        case 0x30: return c == 0x3000;
        default: return false;
    }
}

}  // namespace lumo::core::str::detail

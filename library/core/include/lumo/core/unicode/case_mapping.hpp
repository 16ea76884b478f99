// CaseMapping: what one character becomes under a case mapping.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::unicode {

// One to three characters (U+00DF upper-cases to "SS", U+0390 to three). The slots past `len`
// hold 0, so two mappings compare equal exactly when they map alike.
struct CaseMapping {
    Char chars[3];
    u8 len;

    static constexpr CaseMapping one(Char c) { return CaseMapping{{c, 0, 0}, 1}; }
    static constexpr CaseMapping two(Char a, Char b) { return CaseMapping{{a, b, 0}, 2}; }

    friend constexpr bool operator==(const CaseMapping&, const CaseMapping&) = default;
};

}  // namespace lumo::core::unicode

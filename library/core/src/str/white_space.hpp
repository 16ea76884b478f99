// White_Space for trimming: the property tables' answer, inline for ASCII.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/char_/classify.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::str::detail {

inline bool is_white_space(Char ch) { return char_::is_whitespace(ch); }

}  // namespace lumo::core::str::detail

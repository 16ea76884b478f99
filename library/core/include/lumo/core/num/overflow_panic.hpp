// The fixed panics of integer arithmetic with overflow detection. Each reports the caller's
// location and never returns.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/panic/location.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::overflow_panic {

// "attempt to add with overflow"
[[noreturn]] LUMO_API void add(const panic::Location& loc = panic::Location::caller());
// "attempt to subtract with overflow"
[[noreturn]] LUMO_API void sub(const panic::Location& loc = panic::Location::caller());
// "attempt to multiply with overflow"
[[noreturn]] LUMO_API void mul(const panic::Location& loc = panic::Location::caller());
// "attempt to negate with overflow"
[[noreturn]] LUMO_API void neg(const panic::Location& loc = panic::Location::caller());
// "attempt to exponentiate with overflow"
[[noreturn]] LUMO_API void pow(const panic::Location& loc = panic::Location::caller());
// "attempt to calculate the remainder with overflow"
[[noreturn]] LUMO_API void rem(const panic::Location& loc = panic::Location::caller());
// "attempt to shift left with overflow"
[[noreturn]] LUMO_API void shl(const panic::Location& loc = panic::Location::caller());
// "attempt to shift right with overflow"
[[noreturn]] LUMO_API void shr(const panic::Location& loc = panic::Location::caller());
// "attempt to cast integer with overflow"
[[noreturn]] LUMO_API void cast_integer(const panic::Location& loc = panic::Location::caller());

}  // namespace lumo::core::num::imp::overflow_panic

namespace lumo::inline LUMO_ABI::core::num::imp::int_sqrt {
// "argument of integer square root cannot be negative"
[[noreturn]] LUMO_API void panic_for_negative_argument(const panic::Location& loc = panic::Location::caller());
}  // namespace lumo::core::num::imp::int_sqrt

namespace lumo::inline LUMO_ABI::core::num::imp::int_log10 {
// "argument of integer logarithm must be positive"
[[noreturn]] LUMO_API void panic_for_nonpositive_argument(const panic::Location& loc = panic::Location::caller());
}  // namespace lumo::core::num::imp::int_log10


// Arithmetic overflow panics: static messages at the caller's location, the ones the compiler's
// checks share coming from the constant-panic table.
#include <lumo/core/num/overflow_panic.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp {

namespace overflow_panic {
// The location is passed in and handed on unchanged, since one taken here would name this line
// instead of the failing arithmetic.
void add(const panic::Location& loc) { panicking::panic_const::panic_const_add_overflow(loc); }
void sub(const panic::Location& loc) { panicking::panic_const::panic_const_sub_overflow(loc); }
void mul(const panic::Location& loc) { panicking::panic_const::panic_const_mul_overflow(loc); }
// Negation overflows at a signed type's minimum: for i8, -(-128) is 128, above the maximum 127.
void neg(const panic::Location& loc) { panicking::panic_const::panic_const_neg_overflow(loc); }
// The text is spelled out here, as in cast_integer, so a change of wording is made in place and
// not in the table.
void pow(const panic::Location& loc) { panicking::panic("attempt to exponentiate with overflow", loc); }
// With i8, -128 % -1 has remainder 0, but the quotient 128 does not fit.
void rem(const panic::Location& loc) { panicking::panic_const::panic_const_rem_overflow(loc); }
void shl(const panic::Location& loc) { panicking::panic_const::panic_const_shl_overflow(loc); }
void shr(const panic::Location& loc) { panicking::panic_const::panic_const_shr_overflow(loc); }
void cast_integer(const panic::Location& loc) { panicking::panic("attempt to cast integer with overflow", loc); }
}  // namespace overflow_panic

namespace int_sqrt {
// Tests nothing itself: the caller must have found the argument negative. Zero is no error, its
// root being 0.
void panic_for_negative_argument(const panic::Location& loc) {
    panicking::panic("argument of integer square root cannot be negative", loc);
}
}  // namespace int_sqrt

namespace int_log10 {
// Zero is refused here along with negatives, as no power of ten equals 0.
void panic_for_nonpositive_argument(const panic::Location& loc) {
    panicking::panic("argument of integer logarithm must be positive", loc);
}
}  // namespace int_log10

}  // namespace lumo::core::num::imp

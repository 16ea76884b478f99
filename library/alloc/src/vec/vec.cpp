// The index panics of Vec, out of line so that every instance shares one copy of each message.
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::alloc::vec {

using core::fmt::format_args;
using core::panicking::panic_fmt;

namespace insert_mut {
void assert_failed(usize index, usize len, const Location& loc) {
    panic_fmt(format_args<"insertion index (is {}) should be <= len (is {})">(index, len), loc);
}
}  // namespace insert_mut

namespace swap_remove {
void assert_failed(usize index, usize len, const Location& loc) {
    panic_fmt(format_args<"swap_remove index (is {}) should be < len (is {})">(index, len), loc);
}
}  // namespace swap_remove

namespace remove {
void assert_failed(usize index, usize len, const Location& loc) {
    panic_fmt(format_args<"removal index (is {}) should be < len (is {})">(index, len), loc);
}
}  // namespace remove

namespace split_off {
void assert_failed(usize at, usize len, const Location& loc) {
    panic_fmt(format_args<"`at` split index (is {}) should be <= len (is {})">(at, len), loc);
}
}  // namespace split_off

}  // namespace lumo::alloc::vec

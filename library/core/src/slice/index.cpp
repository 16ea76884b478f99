// The range and length panics shared by every slicing of arrays and byte sequences.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::core::slice {

namespace index {
void slice_index_fail(usize start, usize end, usize len, const panic::Location& loc) {
    using fmt::format_args;
    if (start > len)
        panicking::panic_fmt(format_args<"range start index {} out of range for slice of length {}">(start, len), loc);
    if (end <= len)
        panicking::panic_fmt(format_args<"slice index starts at {} but ends at {}">(start, end), loc);
    panicking::panic_fmt(format_args<"range end index {} out of range for slice of length {}">(end, len), loc);
}
}  // namespace index

namespace copy_from_slice_impl {
void len_mismatch_fail(usize src_len, usize dst_len, const panic::Location& loc) {
    panicking::panic_fmt(
        fmt::format_args<"copy_from_slice: source slice length ({}) does not match destination slice length ({})">(
            src_len, dst_len),
        loc);
}
}  // namespace copy_from_slice_impl

}  // namespace lumo::core::slice

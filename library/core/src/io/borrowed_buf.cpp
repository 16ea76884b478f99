// The out-of-line parts of the borrowed buffer: its panic, zeroing and Debug.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/io/borrowed_buf.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::io::borrowed_buf::detail {

// The message names the requested step first and the capacity second, so the argument order must
// match the text.
void advance_past_capacity(usize n, usize capacity, const panic::Location& loc) {
    panicking::panic_fmt(fmt::format_args<"advancing a BorrowedCursor by {} bytes past its capacity of {}">(n, capacity),
                         loc);
}

void zero(u8* p, usize n) { __builtin_memset(p, 0, n); }

}  // namespace lumo::core::io::borrowed_buf::detail

namespace lumo::inline LUMO_ABI::core::fmt {

// Prints just the init flag and the two sizes. The buffer's bytes are not read here, so printing
// doesn't depend on their having been initialized.
Result Debug<io::BorrowedBuf>::fmt(const io::BorrowedBuf& b, Formatter& f) {
    bool init = b.is_init();
    usize filled = b.len();
    usize capacity = b.capacity();
    return f.debug_struct_field3_finish("BorrowedBuf", "init", init, "filled", filled, "capacity", capacity);
}

}  // namespace lumo::core::fmt

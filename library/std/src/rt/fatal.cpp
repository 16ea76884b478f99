// The fatal report and the abort after it.
#include <lumo/std/process/abort.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <std/src/sys/stdio/unix.hpp>

namespace lumo::inline LUMO_ABI::std::rt {

void fatal_error_line(core::fmt::Arguments line) {
    sys::stdio::unix::Stderr err;
    (void)err.write_fmt(line);
    process::abort();
}

}  // namespace lumo::std::rt

// Private to the library. Ending the process at once.
#pragma once

#include <lumo/core/config.hpp>

namespace lumo::inline LUMO_ABI::std::sys::pal::unix {
// abort_internal(): libc's abort.
[[noreturn]] void abort_internal();
}  // namespace lumo::std::sys::pal::unix

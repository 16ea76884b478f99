// Ending the process at once: nothing is flushed and no destructor runs.
#pragma once

#pragma GCC visibility push(default)

namespace lumo::std::sys::pal::unix {
// abort_internal(): libc's abort.
[[noreturn]] void abort_internal();
}  // namespace lumo::std::sys::pal::unix

namespace lumo::std::process {
// abort(): ends the process with SIGABRT.
[[noreturn]] void abort();
}  // namespace lumo::std::process

namespace __lumoc {
// __lumo_abort(): the abort that compiled code calls.
extern "C" [[noreturn]] void __lumo_abort();
}  // namespace __lumoc

#pragma GCC visibility pop

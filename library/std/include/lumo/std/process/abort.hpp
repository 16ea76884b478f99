// Ending the process at once: nothing is flushed and no destructor runs.
#pragma once

#include <lumo/core/config.hpp>

namespace lumo::inline LUMO_ABI::std::process {
// abort(): ends the process with SIGABRT.
[[noreturn]] LUMO_API void abort();
}  // namespace lumo::std::process

namespace __lumoc {
// __lumo_abort(): the abort that compiled code calls.
extern "C" [[noreturn]] LUMO_API void __lumo_abort();
}  // namespace __lumoc


// Private to the library. The guard that keeps two threads from running the C library's exit
// at the same time (exit handlers and destructors of statics are not made for it).
#pragma once

#include <lumo/core/config.hpp>

namespace lumo::inline LUMO_ABI::std::sys::exit {

// unique_thread_exit(): claims process exit for the calling thread. Returns to the first
// thread that calls it; a thread calling it again (std::process::exit from an exit handler)
// gets the non-unwinding panic "std::process::exit called re-entrantly", which aborts; any
// other thread sleeps in pause() for good, so it never enters exit.
void unique_thread_exit();

}  // namespace lumo::std::sys::exit

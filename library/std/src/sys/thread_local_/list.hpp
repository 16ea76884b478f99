// Private to the library. The per-thread destructor list used without the C library's
// __cxa_thread_atexit_impl.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/std/sys/thread_local_/destructors.hpp>

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::destructors::list {

// run_all(): runs this thread's listed destructors newest first, also those registered while
// they run, then frees the list. A destructor that leaves the list borrowed is the "already
// borrowed" panic.
void run_all();

}  // namespace lumo::std::sys::thread_local_::destructors::list

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::guard::key {
// release_current_thread(): the last step of thread exit: a stored current-thread handle is
// replaced by the destroyed marker and its reference dropped.
void release_current_thread();
}  // namespace lumo::std::sys::thread_local_::guard::key

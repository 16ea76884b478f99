// The current-thread slots and their release at thread exit.
#include <lumo/std/thread/current.hpp>
#include <std/src/sys/thread_local_/list.hpp>

namespace lumo::inline LUMO_ABI::std::thread::current_ {
constinit thread_local usize CURRENT = NONE;
}  // namespace lumo::std::thread::current_

namespace lumo::inline LUMO_ABI::std::thread::current_::id {
constinit thread_local u64 ID = 0;
}  // namespace lumo::std::thread::current_::id

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::guard::key {
void release_current_thread() {
    using namespace thread::current_;
    if (CURRENT > DESTROYED) CURRENT = DESTROYED;
}
}  // namespace lumo::std::sys::thread_local_::guard::key

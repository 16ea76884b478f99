#include <lumo/std/sync/mpmc/waker.hpp>

namespace lumo::inline LUMO_ABI::std::sync::mpmc::waker {

namespace {
// DUMMY: its address is the thread's channel id; its value is never used.
thread_local u8 DUMMY = 0;
}  // namespace

usize current_thread_id() noexcept { return reinterpret_cast<usize>(&DUMMY); }

}  // namespace lumo::std::sync::mpmc::waker

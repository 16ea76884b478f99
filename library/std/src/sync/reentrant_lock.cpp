#include <lumo/std/sync/reentrant_lock.hpp>

#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/std/thread/current.hpp>

namespace lumo::inline LUMO_ABI::std::sync::reentrant_lock::detail {

// The owner is named by the thread's ThreadId (never 0), the same id the thread handles carry.
u64 current_thread_id() noexcept { return thread::current_id().as_u64(); }

void panic_lock_count_overflow(const core::panic::Location& loc) {
    core::panicking::panic(core::str::Str("lock count overflow in reentrant mutex"), loc);
}

}  // namespace lumo::std::sync::reentrant_lock::detail

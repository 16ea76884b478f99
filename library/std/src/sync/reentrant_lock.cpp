#include <lumo/std/sync/reentrant_lock.hpp>

#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::std::sync::reentrant_lock::detail {

namespace {
// Ids are handed out from 1 in the order threads first ask, and never reused.
core::sync::atomic::Atomic<u64> NEXT_ID{1};
thread_local u64 CURRENT_ID = 0;
}  // namespace

u64 current_thread_id() noexcept {
    u64 id = CURRENT_ID;
    if (id == 0) {
        id = NEXT_ID.fetch_add(1, core::sync::atomic::Ordering::Relaxed);
        CURRENT_ID = id;
    }
    return id;
}

void panic_lock_count_overflow(const core::panic::Location& loc) {
    core::panicking::panic(core::str::Str("lock count overflow in reentrant mutex"), loc);
}

}  // namespace lumo::std::sync::reentrant_lock::detail

// Panic counts: how many panics are in progress, process-wide and on this thread. Lock
// poisoning asks whether the current thread is panicking on every guard it makes and drops, so
// the common answer (nobody anywhere is panicking) is one relaxed load here.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>

namespace lumo::inline LUMO_ABI::std::panicking::panic_count {

// Bit 63 of GLOBAL_PANIC_COUNT: once set, every later panic aborts at once.
inline constexpr u64 ABORT_ALL_BIT = u64(1) << 63;

// GLOBAL_PANIC_COUNT: panics in progress in all threads (bits 0-62) and ABORT_ALL_BIT.
LUMO_API extern core::sync::atomic::Atomic<u64> GLOBAL_PANIC_COUNT;

// Why increase() refused a panic.
enum class MustAbort : u8 {
    AlwaysAbort,  // ABORT_ALL_BIT is set
    PanicInHook,  // this thread is already running the panic hook
};

// increase(): counts a starting panic on this thread and process-wide; `run_panic_hook` marks
// the thread as running the hook. Some(reason) when the panic must abort instead (the global
// count is raised even then, as the abort follows at once).
LUMO_API core::option::Option<MustAbort> increase(bool run_panic_hook);
// finished_panic_hook(): the hook of this thread's panic has returned.
LUMO_API void finished_panic_hook();
// decrease(): a panic of this thread was caught.
LUMO_API void decrease();
// get_count(): panics in progress on this thread.
LUMO_API usize get_count();
// is_zero_slow_path(): whether this thread has no panic in progress.
LUMO_API bool is_zero_slow_path();

// count_is_zero(): whether this thread has no panic in progress; one load while no thread in
// the process is panicking.
inline bool count_is_zero() {
    if ((GLOBAL_PANIC_COUNT.load(core::sync::atomic::Ordering::Relaxed) & ~ABORT_ALL_BIT) == 0) return true;
    return is_zero_slow_path();
}

}  // namespace lumo::std::panicking::panic_count

namespace lumo::inline LUMO_ABI::std::panicking {
// panicking(): whether the current thread is unwinding because of a panic.
inline bool panicking() { return !panic_count::count_is_zero(); }
}  // namespace lumo::std::panicking

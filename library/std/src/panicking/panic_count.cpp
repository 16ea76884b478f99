/*
 * Counts panics in one process-wide atomic and in a per-thread record, and decides whether a new
 * panic may proceed. increase() opens a panic, finished_panic_hook() marks the end of its hook,
 * and decrease() takes it off both counts.
 */
#include <lumo/std/panicking/panic_count.hpp>

namespace lumo::inline LUMO_ABI::std::panicking::panic_count {

using core::sync::atomic::Ordering;

core::sync::atomic::Atomic<u64> GLOBAL_PANIC_COUNT{0};

namespace {
// This thread's part of the counts. Trivially destructible: it is read while the thread's other
// thread-locals are being destroyed.
struct LocalPanicCount {
    usize thread_panics;
    bool hook_running;
};
thread_local constinit LocalPanicCount LOCAL_PANIC_COUNT{0, false};
}  // namespace

core::option::Option<MustAbort> increase(bool run_panic_hook) {
    u64 global = GLOBAL_PANIC_COUNT.fetch_add(1, Ordering::Relaxed) + 1;
    // The flag shares the word with the count, so the one fetch_add both counts the panic and
    // reads the flag. A refusal, here or below, leaves the thread's own record untouched.
    if ((global & ABORT_ALL_BIT) != 0) return core::option::Some(MustAbort::AlwaysAbort);
    LocalPanicCount& local = LOCAL_PANIC_COUNT;
    if (local.hook_running) return core::option::Some(MustAbort::PanicInHook);
    local.hook_running = run_panic_hook;
    local.thread_panics += 1;
    return core::option::None;
}

void finished_panic_hook() { LOCAL_PANIC_COUNT.hook_running = false; }

void decrease() {
    GLOBAL_PANIC_COUNT.fetch_sub(1, Ordering::Relaxed);
    LocalPanicCount& local = LOCAL_PANIC_COUNT;
    local.hook_running = false;
    local.thread_panics -= 1;
}

usize get_count() { return LOCAL_PANIC_COUNT.thread_panics; }

bool is_zero_slow_path() { return LOCAL_PANIC_COUNT.thread_panics == 0; }

}  // namespace lumo::std::panicking::panic_count

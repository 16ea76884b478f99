// Thread ids from one process-wide counter.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/thread/id.hpp>

namespace lumo::inline LUMO_ABI::std::thread::id {

namespace {
// The last id handed out; 0 means none yet, so the first id is 1.
constinit core::sync::atomic::AtomicU64 COUNTER{0};

[[noreturn, gnu::cold, gnu::noinline]] void exhausted() {
    core::panicking::panic(Str("failed to generate unique thread ID: bitspace exhausted"), LUMO_HERE);
}
}  // namespace

ThreadId ThreadId::new_() {
    using core::sync::atomic::Ordering;
    // Relaxed is enough: ids need only be unique, which the atomic exchange ensures by itself.
    u64 last = COUNTER.load(Ordering::Relaxed);
    for (;;) {
        if (last == ~u64{0}) exhausted();
        // A failed exchange, even a spurious one, puts the current count into last, so the next
        // round tests for exhaustion again without reloading.
        if (COUNTER.compare_exchange_weak(last, last + 1, Ordering::Relaxed, Ordering::Relaxed)) return ThreadId(last + 1);
    }
}

}  // namespace lumo::std::thread::id

namespace lumo::inline LUMO_ABI::core::fmt {
Result Debug<std::thread::id::ThreadId>::fmt(const std::thread::id::ThreadId& id, Formatter& f) {
    return f.debug_tuple(Str("ThreadId")).field(id.as_u64()).finish();
}
}  // namespace lumo::core::fmt

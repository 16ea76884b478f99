// Scope bookkeeping: the count of running scoped threads and the owner's wake-up.
#include <lumo/core/panicking.hpp>
#include <lumo/std/thread/scoped.hpp>

namespace lumo::inline LUMO_ABI::std::thread::scoped {

using core::sync::atomic::Ordering;

void ScopeData::increment_num_running_threads(const core::panic::Location& loc) {
    // Read as signed, a count that is not positive has passed half the word range: far more
    // threads than can exist, so handles are being leaked; stop before the count can wrap.
    usize now = num_running_threads.fetch_add(1, Ordering::Relaxed) + 1;
    if (static_cast<isize>(now) <= 0) [[unlikely]]
        overflow(loc);
}

void ScopeData::overflow(const core::panic::Location& loc) {
    decrement_num_running_threads(false);
    core::panicking::panic(Str("too many running threads in thread scope"), loc);
}

void ScopeData::decrement_num_running_threads(bool panicked) {
    if (panicked) a_thread_panicked.store(true, Ordering::Relaxed);
    // Release: the thread's writes (its result, a recorded panic) are seen by the owner, whose
    // Acquire load reads the 0.
    if (num_running_threads.fetch_sub(1, Ordering::Release) == 1) main_thread.unpark();
}

}  // namespace lumo::std::thread::scoped

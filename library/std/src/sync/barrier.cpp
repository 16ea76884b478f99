/*
 * Holds callers on one lock until party_size_ have arrived; the last one in frees the group and
 * alone gets true.
 */
#include <lumo/std/sync/barrier.hpp>

namespace lumo::inline LUMO_ABI::std::sync::barrier {

BarrierWaitResult Barrier::wait() const {
    lock_.lock();
    const usize generation = state_.generation;
    state_.arrived += 1;
    if (state_.arrived < party_size_) {
        // The generation is tested because arrived is back at 0 when waiters wake.
        do cvar_.wait(lock_);
        while (state_.generation == generation);
        lock_.unlock();
        return BarrierWaitResult(false);
    }
    state_.arrived = 0;
    state_.generation += 1;  // unsigned: wraps
    cvar_.notify_all();
    lock_.unlock();
    return BarrierWaitResult(true);
}

}  // namespace lumo::std::sync::barrier

// What the channels wait and wake with: a spinning backoff for the short windows in which
// another thread is half-way through an operation, and SyncWaker, the sleeping side for an
// empty (or, for senders, full) channel. The channel thread id recognises the calling thread.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/sys/sync/condvar/futex.hpp>
#include <lumo/std/sys/sync/mutex/futex.hpp>
#include <lumo/std/time/instant.hpp>

#include <new>

#include <sched.h>

namespace lumo::inline LUMO_ABI::std::sync::mpmc::waker {

// current_thread_id(): the address of a one-byte thread-local of the calling thread: unique
// among live threads, the same on every call from one thread, and free (no counter, no
// allocation).
LUMO_API usize current_thread_id() noexcept;

}  // namespace lumo::inline LUMO_ABI::std::sync::mpmc::waker

namespace lumo::inline LUMO_ABI::std::sync::mpmc::utils {

// Backoff: spin() while a compare-and-swap keeps failing; snooze() while waiting for another
// thread to finish a step (it yields the processor once spinning stops paying).
class Backoff {
public:
    void spin() {
        for (u32 i = 0; i < (1u << (step_ < SPIN_LIMIT ? step_ : SPIN_LIMIT)); ++i) __builtin_ia32_pause();
        if (step_ <= SPIN_LIMIT) ++step_;
    }
    void snooze() {
        if (step_ <= SPIN_LIMIT) {
            for (u32 i = 0; i < (1u << step_); ++i) __builtin_ia32_pause();
        } else {
            ::sched_yield();
        }
        if (step_ <= YIELD_LIMIT) ++step_;
    }
    bool is_completed() const { return step_ > YIELD_LIMIT; }

private:
    static constexpr u32 SPIN_LIMIT = 6;
    static constexpr u32 YIELD_LIMIT = 10;
    u32 step_ = 0;
};

// Deadline: an optional monotonic instant.
using Deadline = core::option::Option<::lumo::std::time::Instant>;

// deadline_after(): now + d, or no deadline when that overflows.
inline Deadline deadline_after(core::time::Duration d) {
    return ::lumo::std::time::Instant::now().checked_add(d);
}

// make() / destroy(): a T in a block of the global allocator; failure ends the process as every
// failed allocation does.
template <class T, class... A>
T* make(A&&... args) {
    const core::alloc::Layout layout = core::alloc::Layout::new_<T>();
    u8* p = ::lumo::alloc::alloc::alloc(layout);
    if (p == nullptr) ::lumo::alloc::alloc::handle_alloc_error(layout);
    return ::new (static_cast<void*>(p)) T(static_cast<A&&>(args)...);
}
template <class T>
void destroy(T* p) noexcept {
    p->~T();
    ::lumo::alloc::alloc::dealloc(reinterpret_cast<u8*>(p), core::alloc::Layout::new_<T>());
}

}  // namespace lumo::std::sync::mpmc::utils

namespace lumo::inline LUMO_ABI::std::sync::mpmc::waker {

// SyncWaker: where threads sleep until a channel may be ready for them. A waiter counts itself
// in, then checks the channel again under the lock; a waker that changed the channel reads the
// count afterwards (both sequentially consistent), so either the waiter sees the change or the
// waker sees the waiter and notifies under the same lock. The count is of waiters that no
// notification is on its way to yet, so a burst of changes while one sleeper wakes up costs one
// wake-up, and wakers with no one to wake pay one load. This is the one place that sleeps: once
// threads have handles, the mutex and condition variable give way to a list of per-thread
// contexts that are unparked.
class SyncWaker {
public:
    SyncWaker() = default;
    SyncWaker(const SyncWaker&) = delete;
    SyncWaker& operator=(const SyncWaker&) = delete;

    // wait_until(): sleeps until ready() holds (checked with the lock held) or the deadline
    // passes; false on timeout. Wake-ups may be spurious: callers retry their operation.
    template <class Ready>
    bool wait_until(Ready ready, utils::Deadline deadline) {
        using core::sync::atomic::Ordering;
        lock_.lock();
        unnotified_.fetch_add(1, Ordering::SeqCst);
        bool in_time = true;
        if (!ready()) {
            if (deadline.is_none()) {
                cvar_.wait(lock_);
            } else {
                ::lumo::std::time::Instant now = ::lumo::std::time::Instant::now();
                if (now >= *deadline) in_time = false;
                else cvar_.wait_timeout(lock_, deadline->saturating_duration_since(now));
            }
        }
        // Leave: take a notification that is on its way if there is one (ours, or one that the
        // waiter it was meant for will then not find, and leave through the count instead).
        if (pending_ > 0) --pending_;
        else unnotified_.fetch_sub(1, Ordering::SeqCst);
        lock_.unlock();
        return in_time;
    }

    // notify_one() / notify_all(): after changing the channel, wakes one / every sleeper.
    void notify_one() {
        using core::sync::atomic::Ordering;
        if (unnotified_.load(Ordering::SeqCst) == 0) return;
        lock_.lock();
        if (unnotified_.load(Ordering::Relaxed) != 0) {
            unnotified_.fetch_sub(1, Ordering::SeqCst);
            ++pending_;
            cvar_.notify_one();
        }
        lock_.unlock();
    }
    void notify_all() {
        using core::sync::atomic::Ordering;
        if (unnotified_.load(Ordering::SeqCst) == 0) return;
        lock_.lock();
        pending_ += unnotified_.swap(0, Ordering::SeqCst);
        cvar_.notify_all();
        lock_.unlock();
    }

private:
    sys::sync::mutex::futex::Mutex lock_;
    sys::sync::condvar::futex::Condvar cvar_;
    // Waiters no notification has been sent to (read without the lock by wakers).
    core::sync::atomic::Atomic<usize> unnotified_{0};
    // Notifications sent and not yet taken by a leaving waiter; under lock_.
    usize pending_ = 0;
};

}  // namespace lumo::std::sync::mpmc::waker

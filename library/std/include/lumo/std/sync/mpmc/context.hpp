// Context: what a blocked sender or receiver publishes so that a peer can pick it and wake it:
// its thread's handle, the selection word (which operation woke it, or why it gave up), the
// slot a rendezvous peer hands over, and its channel thread id.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/sync/arc.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/sync/mpmc/waker.hpp>
#include <lumo/std/thread/thread.hpp>
#include <lumo/std/time/instant.hpp>

namespace lumo::inline LUMO_ABI::std::sync::mpmc::context {

// Selection words: 0 while waiting, then who ended the wait. Any other value is an operation,
// the address of its token.
inline constexpr usize WAITING = 0;
inline constexpr usize ABORTED = 1;
inline constexpr usize DISCONNECTED = 2;

namespace detail {
struct Inner {
    Inner(thread::Thread t, usize id) : thread(static_cast<thread::Thread&&>(t)), select(WAITING), packet(nullptr), thread_id(id) {}
    thread::Thread thread;
    // Mutable: reached through Arc, which shares; atomics make that sound.
    mutable core::sync::atomic::AtomicUsize select;
    mutable core::sync::atomic::Atomic<void*> packet;
    usize thread_id;
};
}  // namespace detail

// Context: shared (cloning shares one record); owned by the thread that made it, which is the
// only one that may wait on it.
class Context {
public:
    // new_(): a context for the calling thread, waiting, with no packet. A thread whose
    // thread-local data is being destroyed gets an unnamed handle with its id instead of a
    // panic.
    LUMO_API static Context new_();

    // try_select(): claims the wait for `sel` (an operation, ABORTED or DISCONNECTED) if nobody
    // has yet; the first claim wins.
    bool try_select(usize sel) const {
        usize waiting = WAITING;
        return inner_->select.compare_exchange(waiting, sel, core::sync::atomic::Ordering::AcqRel,
                                               core::sync::atomic::Ordering::Acquire);
    }
    // selected(): the claim, WAITING while there is none.
    usize selected() const { return inner_->select.load(core::sync::atomic::Ordering::Acquire); }
    // store_packet() / wait_packet(): the peer hands over a slot; the waiter spins for it in the
    // short window between the peer's selection and its hand-over.
    void store_packet(void* p) const {
        if (p != nullptr) inner_->packet.store(p, core::sync::atomic::Ordering::Release);
    }
    void* wait_packet() const {
        utils::Backoff backoff;
        for (;;) {
            void* p = inner_->packet.load(core::sync::atomic::Ordering::Acquire);
            if (p != nullptr) return p;
            backoff.snooze();
        }
    }
    // wait_until(): parks until a peer selects this context, or claims ABORTED itself once the
    // deadline passes; the selection that ended the wait.
    usize wait_until(utils::Deadline deadline) const {
        for (;;) {
            usize sel = selected();
            if (sel != WAITING) return sel;
            if (deadline.is_none()) {
                inner_->thread.park();
                continue;
            }
            ::lumo::std::time::Instant now = ::lumo::std::time::Instant::now();
            if (now >= *deadline) {
                // A peer may have selected this context in the meantime; its claim stands.
                if (try_select(ABORTED)) return ABORTED;
                return selected();
            }
            inner_->thread.park_timeout(deadline->saturating_duration_since(now));
        }
    }
    // unpark(): wakes the owner after a selection.
    void unpark() const { inner_->thread.unpark(); }
    // reset(): waiting again with no packet, for the next operation of the same thread.
    void reset() const {
        inner_->select.store(WAITING, core::sync::atomic::Ordering::Release);
        inner_->packet.store(nullptr, core::sync::atomic::Ordering::Release);
    }
    usize thread_id() const { return inner_->thread_id; }
    const thread::Thread& thread() const LUMO_LIFETIMEBOUND { return inner_->thread; }
    friend bool ptr_eq(const Context& a, const Context& b) {
        return ::lumo::alloc::sync::Arc<detail::Inner>::ptr_eq(a.inner_, b.inner_);
    }

private:
    explicit Context(::lumo::alloc::sync::Arc<detail::Inner> inner) : inner_(static_cast<decltype(inner)&&>(inner)) {}
    ::lumo::alloc::sync::Arc<detail::Inner> inner_;
};

}  // namespace lumo::std::sync::mpmc::context

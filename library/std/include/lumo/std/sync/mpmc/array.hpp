// The bounded channel: a ring of slots, each with a stamp that says whether it is ready for a
// sender of this lap or a receiver of this lap (the bounded queue with per-slot sequence
// numbers). Head and tail are "lap + index" words; a bit just above the index bits of the tail
// marks the channel disconnected.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/sync/mpmc/list.hpp>
#include <lumo/std/sync/mpmc/waker.hpp>

#include <new>

namespace lumo::inline LUMO_ABI::std::sync::mpmc::array {

using core::sync::atomic::Atomic;
using core::sync::atomic::Ordering;

// Each position is claimed in two steps: a compare-and-swap on the tail or head reserves the slot,
// then storing the slot's stamp hands it to the other side. With cap 3 and a lap of 8, slot 0
// starts at stamp 0, becomes 1 once written and 8 once read, which is the tail value that reaches
// it next.
template <class T>
class Channel {
    struct Slot {
        Atomic<usize> stamp{0};
        alignas(T) unsigned char msg[sizeof(T)];
        // Valid only between the construction in write() and the destruction in read() or
        // ~Channel(); outside that span the bytes hold no T.
        T* ptr() { return ::std::launder(reinterpret_cast<T*>(msg)); }
    };

public:
    // A claimed slot and the stamp that publishes it. Every successful start_send() or
    // start_recv() must be followed by write() or read(), since later users of that slot spin
    // until its stamp moves.
    struct Token {
        Slot* slot = nullptr;
        usize stamp = 0;
    };

    // cap >= 1 (a capacity of 0 is the rendezvous channel). A capacity whose ring (or lap
    // arithmetic) does not fit panics with "capacity overflow" at the caller.
    Channel(usize cap, const core::panic::Location& loc) : cap_(cap) {
        auto layout = core::alloc::Layout::array<Slot>(cap);
        // The second test keeps the doubling below and mark * 2 from overflowing.
        if (layout.is_err() || cap > (~usize(0) >> 4)) ::lumo::alloc::raw_vec::capacity_overflow(loc);
        layout_ = layout.value_unchecked();
        usize mark = 1;
        while (mark < cap + 1) mark <<= 1;
        // The smallest power of two above cap_, so index bits never reach it: cap 3 gives mark 4
        // and lap 8, cap 4 gives mark 8 and lap 16.
        mark_bit_ = mark;
        one_lap_ = mark * 2;
        u8* p = ::lumo::alloc::alloc::alloc(layout_);
        if (p == nullptr) ::lumo::alloc::alloc::handle_alloc_error(layout_);
        buffer_ = reinterpret_cast<Slot*>(p);
        for (usize i = 0; i < cap_; ++i) ::new (static_cast<void*>(&buffer_[i])) Slot();
        // Stamp i equals the first tail value that reaches slot i, so the whole ring starts ready
        // for senders.
        for (usize i = 0; i < cap_; ++i) buffer_[i].stamp.store(i, Ordering::Relaxed);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Needs exclusive access with no send or receive in progress: stamps are not consulted, and
    // every position from head to tail is taken to hold a message.
    ~Channel() {
        usize head = head_.v.load(Ordering::Relaxed);
        usize tail = tail_.v.load(Ordering::Relaxed) & ~mark_bit_;
        usize hix = head & (mark_bit_ - 1);
        usize tix = tail & (mark_bit_ - 1);
        // Equal indexes mean empty or full, and only the laps tell which. With cap 3, head 2 and
        // tail 9 (index 1), the length is 3 - 2 + 1 = 2: slots 2 and 0.
        usize len = hix < tix ? tix - hix : hix > tix ? cap_ - hix + tix : (tail == head ? 0 : cap_);
        for (usize i = 0; i < len; ++i) {
            usize index = hix + i < cap_ ? hix + i : hix + i - cap_;
            buffer_[index].ptr()->~T();
        }
        for (usize i = 0; i < cap_; ++i) buffer_[i].~Slot();
        ::lumo::alloc::alloc::dealloc(reinterpret_cast<u8*>(buffer_), layout_);
    }

    usize capacity() const { return cap_; }

    Status try_send(T& msg) {
        Token t;
        Status s = start_send(t);
        if (s == Status::Ok) write(t, msg);
        return s;
    }
    // send(): waits for room until the deadline (none: for ever); the message stays in msg
    // unless Ok.
    Status send(T& msg, utils::Deadline deadline) {
        for (;;) {
            utils::Backoff backoff;
            for (;;) {
                Status s = try_send(msg);
                if (s != Status::Full) return s;
                if (backoff.is_completed()) break;
                backoff.snooze();
            }
            // Waking up reserves nothing: another sender may take the room first, so the outer
            // loop tries again. A disconnect also ends the wait, and the next try_send() reports
            // it.
            if (!senders_.wait_until([this] { return !is_full() || is_disconnected(); }, deadline))
                return Status::Timeout;
        }
    }

    Status try_recv(core::option::Option<T>& out) {
        Token t;
        Status s = start_recv(t);
        if (s == Status::Ok) read(t, out);
        return s;
    }
    Status recv(core::option::Option<T>& out, utils::Deadline deadline) {
        for (;;) {
            utils::Backoff backoff;
            for (;;) {
                Status s = try_recv(out);
                if (s != Status::Empty) return s;
                if (backoff.is_completed()) break;
                backoff.snooze();
            }
            if (!receivers_.wait_until([this] { return !is_empty() || is_disconnected(); }, deadline))
                return Status::Timeout;
        }
    }

    // disconnect(): marks the tail; true for the first call. Everyone asleep is woken to see it.
    bool disconnect() {
        // Buffered messages stay in place; receivers can still drain them.
        usize tail = tail_.v.fetch_or(mark_bit_, Ordering::SeqCst);
        if ((tail & mark_bit_) != 0) return false;
        senders_.notify_all();
        receivers_.notify_all();
        return true;
    }
    bool disconnect_senders() { return disconnect(); }
    bool disconnect_receivers() { return disconnect(); }

    bool is_disconnected() const { return (tail_.v.load(Ordering::SeqCst) & mark_bit_) != 0; }
    bool is_empty() const {
        // The two loads are separate, so under concurrent use the answer is a hint that may
        // already be stale on return.
        usize head = head_.v.load(Ordering::SeqCst);
        usize tail = tail_.v.load(Ordering::SeqCst);
        return (tail & ~mark_bit_) == head;
    }
    bool is_full() const {
        usize tail = tail_.v.load(Ordering::SeqCst);
        usize head = head_.v.load(Ordering::SeqCst);
        return head + one_lap_ == (tail & ~mark_bit_);
    }

private:
    Status start_send(Token& t) {
        utils::Backoff backoff;
        usize tail = tail_.v.load(Ordering::Relaxed);
        for (;;) {
            if ((tail & mark_bit_) != 0) return Status::Disconnected;
            usize index = tail & (mark_bit_ - 1);
            usize lap = tail & ~(one_lap_ - 1);
            Slot* slot = &buffer_[index];
            usize stamp = slot->stamp.load(Ordering::Acquire);
            if (tail == stamp) {
                // Past the last slot the index returns to 0 and the lap advances, skipping unused
                // values: with cap 3, tail goes 0, 1, 2, 8.
                usize new_tail = index + 1 < cap_ ? tail + 1 : lap + one_lap_;
                // The expected value carries no mark, so a disconnect since the load makes this
                // fail and no slot is claimed after it.
                if (tail_.v.compare_exchange_weak(tail, new_tail, Ordering::SeqCst, Ordering::Relaxed)) {
                    t.slot = slot;
                    t.stamp = tail + 1;
                    return Status::Ok;
                }
                backoff.spin();
            } else if (stamp + one_lap_ == tail + 1) {
                // The slot still holds last lap's message: full unless a receiver is mid-way.
                usize head = head_.v.load(Ordering::SeqCst);
                // A head that has moved on means a receiver has claimed this slot but not yet
                // released its stamp, so room is about to appear.
                if (head + one_lap_ == tail) return Status::Full;
                backoff.spin();
                tail = tail_.v.load(Ordering::Relaxed);
            } else {
                // Either the tail read here is out of date, or the previous lap's sender has not
                // published its message yet.
                backoff.snooze();
                tail = tail_.v.load(Ordering::Relaxed);
            }
        }
    }

    void write(const Token& t, T& msg) {
        ::new (static_cast<void*>(t.slot->msg)) T(static_cast<T&&>(msg));
        // Must follow the construction: this release pairs with the acquire load in start_recv(),
        // which lets the receiver see the whole message.
        t.slot->stamp.store(t.stamp, Ordering::Release);
        receivers_.notify_one();
    }

    Status start_recv(Token& t) {
        utils::Backoff backoff;
        usize head = head_.v.load(Ordering::Relaxed);
        for (;;) {
            usize index = head & (mark_bit_ - 1);
            usize lap = head & ~(one_lap_ - 1);
            Slot* slot = &buffer_[index];
            usize stamp = slot->stamp.load(Ordering::Acquire);
            if (head + 1 == stamp) {
                usize new_head = index + 1 < cap_ ? head + 1 : lap + one_lap_;
                if (head_.v.compare_exchange_weak(head, new_head, Ordering::SeqCst, Ordering::Relaxed)) {
                    t.slot = slot;
                    // The tail value that will next reach this slot: with cap 3, reading at head 1
                    // leaves stamp 9.
                    t.stamp = head + one_lap_;
                    return Status::Ok;
                }
                backoff.spin();
            } else if (stamp == head) {
                // Nothing written here yet: empty unless a sender is mid-way.
                usize tail = tail_.v.load(Ordering::SeqCst);
                // Disconnected is reported only once the ring is drained; until then receivers
                // keep getting messages from a marked channel.
                if ((tail & ~mark_bit_) == head)
                    return (tail & mark_bit_) != 0 ? Status::Disconnected : Status::Empty;
                backoff.spin();
                head = head_.v.load(Ordering::Relaxed);
            } else {
                backoff.snooze();
                head = head_.v.load(Ordering::Relaxed);
            }
        }
    }

    void read(const Token& t, core::option::Option<T>& out) {
        T* p = t.slot->ptr();
        out.emplace(static_cast<T&&>(*p));
        p->~T();
        // Must come after the destructor, because a sender may construct a new message here as
        // soon as it sees this stamp.
        t.slot->stamp.store(t.stamp, Ordering::Release);
        senders_.notify_one();
    }

    // The alignment keeps head and tail on separate 64-byte lines, so senders and receivers don't
    // contend for one line when advancing their own word.
    struct alignas(64) Word {
        Atomic<usize> v{0};
    };
    Word head_;
    Word tail_;
    Slot* buffer_ = nullptr;
    // A placeholder until the constructor stores the ring's real layout, which deallocation needs
    // again.
    core::alloc::Layout layout_ = core::alloc::Layout::new_<u8>();
    usize cap_;
    usize one_lap_ = 0;
    usize mark_bit_ = 0;
    // Senders waiting for room, woken one at a time by read(); receivers_ is its counterpart,
    // woken by write().
    waker::SyncWaker senders_;
    waker::SyncWaker receivers_;
};

}  // namespace lumo::std::sync::mpmc::array

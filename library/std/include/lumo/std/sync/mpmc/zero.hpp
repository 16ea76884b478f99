// The rendezvous channel (capacity 0): a sender hands its message straight to a receiver and
// returns only once one has taken it. One hand-over place, guarded by a lock: a sender puts
// its message there and waits for its ticket to be taken; a receiver takes whatever is there.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/std/sync/mpmc/list.hpp>
#include <lumo/std/sync/mpmc/waker.hpp>
#include <lumo/std/sys/sync/condvar/futex.hpp>
#include <lumo/std/sys/sync/mutex/futex.hpp>
#include <lumo/std/time/instant.hpp>

namespace lumo::inline LUMO_ABI::std::sync::mpmc::zero {

// ZeroToken: the address of the packet a rendezvous operation hands over (here: the sender's
// message on its stack), as a plain word.
struct ZeroToken {
    void* packet = nullptr;
};

template <class T>
class Channel {
public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() {
        if (offered_.packet != nullptr && owned_) static_cast<T*>(offered_.packet)->~T();
    }

    // try_send(): hands over only when a receiver is already waiting and the place is free.
    Status try_send(T& msg) {
        lock_.lock();
        Status s = Status::Full;
        if (disconnected_) {
            s = Status::Disconnected;
        } else if (offered_.packet == nullptr && waiting_receivers_ > claimed_) {
            // The waiting receiver takes it after this sender has returned: move it in here.
            ::new (static_cast<void*>(storage_)) T(static_cast<T&&>(msg));
            offered_.packet = storage_;
            owned_ = true;
            ++claimed_;
            ++offered_count_;
            receivers_.notify_one();
            s = Status::Ok;
        }
        lock_.unlock();
        return s;
    }

    // send(): waits for the place, offers the message, and waits until a receiver took it. On
    // timeout or disconnection an untaken message is withdrawn and stays in msg.
    Status send(T& msg, utils::Deadline deadline) {
        lock_.lock();
        for (;;) {
            if (disconnected_) return unlock_with(Status::Disconnected);
            if (offered_.packet == nullptr) break;
            if (!wait(senders_, deadline)) return unlock_with(Status::Timeout);
        }
        offered_.packet = &msg;
        owned_ = false;
        const u64 ticket = ++offered_count_;
        receivers_.notify_one();
        for (;;) {
            if (taken_count_ >= ticket) return unlock_with(Status::Ok);
            bool in_time = true;
            if (!disconnected_) in_time = wait(senders_, deadline);
            if (taken_count_ >= ticket) return unlock_with(Status::Ok);
            if (disconnected_ || !in_time) {
                offered_.packet = nullptr;
                senders_.notify_all();
                return unlock_with(disconnected_ ? Status::Disconnected : Status::Timeout);
            }
        }
    }

    Status try_recv(core::option::Option<T>& out) {
        lock_.lock();
        if (offered_.packet != nullptr) {
            take(out);
            return unlock_with(Status::Ok);
        }
        return unlock_with(disconnected_ ? Status::Disconnected : Status::Empty);
    }

    Status recv(core::option::Option<T>& out, utils::Deadline deadline) {
        lock_.lock();
        ++waiting_receivers_;
        for (;;) {
            if (offered_.packet != nullptr) {
                take(out);
                --waiting_receivers_;
                return unlock_with(Status::Ok);
            }
            bool in_time = true;
            if (!disconnected_) in_time = wait(receivers_, deadline);
            if (offered_.packet != nullptr) continue;
            if (disconnected_ || !in_time) {
                --waiting_receivers_;
                if (claimed_ > waiting_receivers_) claimed_ = waiting_receivers_;
                return unlock_with(disconnected_ ? Status::Disconnected : Status::Timeout);
            }
        }
    }

    bool disconnect() {
        lock_.lock();
        bool first = !disconnected_;
        disconnected_ = true;
        senders_.notify_all();
        receivers_.notify_all();
        lock_.unlock();
        return first;
    }
    bool disconnect_senders() { return disconnect(); }
    bool disconnect_receivers() { return disconnect(); }

    bool is_disconnected() {
        lock_.lock();
        bool d = disconnected_;
        lock_.unlock();
        return d;
    }
    bool is_empty() const { return true; }
    bool is_full() const { return true; }

private:
    Status unlock_with(Status s) {
        lock_.unlock();
        return s;
    }
    // wait(): one wait on `cv` (lock held), bounded by the deadline; false once it passed.
    bool wait(sys::sync::condvar::futex::Condvar& cv, const utils::Deadline& deadline) {
        if (deadline.is_none()) {
            cv.wait(lock_);
            return true;
        }
        ::lumo::std::time::Instant now = ::lumo::std::time::Instant::now();
        if (now >= *deadline) return false;
        cv.wait_timeout(lock_, deadline->saturating_duration_since(now));
        return ::lumo::std::time::Instant::now() < *deadline;
    }
    void take(core::option::Option<T>& out) {
        T* p = static_cast<T*>(offered_.packet);
        out.emplace(static_cast<T&&>(*p));
        if (owned_) {
            p->~T();
            if (claimed_ > 0) --claimed_;
        }
        offered_.packet = nullptr;
        owned_ = false;
        ++taken_count_;
        senders_.notify_all();
    }

    sys::sync::mutex::futex::Mutex lock_;
    sys::sync::condvar::futex::Condvar senders_;
    sys::sync::condvar::futex::Condvar receivers_;
    // The offered message: a blocked sender's own, or one moved into storage_ by try_send
    // (owned_), which a receiver already waiting has claimed.
    ZeroToken offered_;
    bool owned_ = false;
    bool disconnected_ = false;
    usize waiting_receivers_ = 0;
    usize claimed_ = 0;
    u64 offered_count_ = 0;
    u64 taken_count_ = 0;
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace lumo::std::sync::mpmc::zero

namespace lumo::inline LUMO_ABI::core::fmt {
// The address as an integer: hexadecimal under {:x?} / {:X?}, else decimal.
template <>
struct Debug<std::sync::mpmc::zero::ZeroToken> {
    static Result fmt(const std::sync::mpmc::zero::ZeroToken& t, Formatter& f) {
        return Debug<usize>::fmt(reinterpret_cast<usize>(t.packet), f);
    }
};
}  // namespace lumo::core::fmt

// Multi-producer, multi-consumer channels: channel() (unbounded), sync_channel(n) (bounded; 0 is
// the rendezvous channel). Senders and receivers are counted handles on one shared channel;
// the last sender dropped disconnects the receivers (they drain what was sent, then fail), the
// last receiver dropped makes every send fail and give its message back.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/process/abort.hpp>
#include <lumo/std/sync/mpmc/array.hpp>
#include <lumo/std/sync/mpmc/list.hpp>
#include <lumo/std/sync/mpmc/waker.hpp>
#include <lumo/std/sync/mpmc/zero.hpp>
#include <lumo/std/sync/mpsc/errors.hpp>
#include <lumo/std/time/instant.hpp>

#include <utility>

namespace lumo::inline LUMO_ABI::std::sync::mpmc {

using mpsc::RecvError;
using mpsc::RecvTimeoutError;
using mpsc::SendError;
using mpsc::SendTimeoutError;
using mpsc::TryRecvError;
using mpsc::TrySendError;

namespace counter {

using core::sync::atomic::Atomic;
using core::sync::atomic::Ordering;

// Counter: the channel with the counts of both kinds of handle. Whichever side drops its last
// handle second frees it.
template <class C>
struct Counter {
    template <class... A>
    explicit Counter(A&&... a) : chan(static_cast<A&&>(a)...) {}
    Atomic<usize> senders{1};
    Atomic<usize> receivers{1};
    Atomic<bool> destroy{false};
    C chan;
};

// acquire(): one more handle; a count past half the word range is a leak of handles, which
// ends the process rather than wrapping.
inline void acquire(Atomic<usize>& count) {
    if (count.fetch_add(1, Ordering::Relaxed) > (~usize(0) >> 1)) ::lumo::std::process::abort();
}

template <class C>
void release(Counter<C>* c, Atomic<usize>& count, bool senders) {
    if (count.fetch_sub(1, Ordering::AcqRel) != 1) return;
    if (senders) c->chan.disconnect_senders();
    else c->chan.disconnect_receivers();
    if (c->destroy.swap(true, Ordering::AcqRel)) utils::destroy(c);
}

}  // namespace counter

enum class Flavor : u8 { List, Array, Zero };

namespace detail {
// Shared: the one pointer a handle holds, to one of the three flavors.
template <class T>
struct Shared {
    Flavor flavor = Flavor::List;
    void* counter = nullptr;

    counter::Counter<list::Channel<T>>* list() const { return static_cast<counter::Counter<list::Channel<T>>*>(counter); }
    counter::Counter<array::Channel<T>>* array() const { return static_cast<counter::Counter<array::Channel<T>>*>(counter); }
    counter::Counter<zero::Channel<T>>* zero() const { return static_cast<counter::Counter<zero::Channel<T>>*>(counter); }

    // visit(): f(channel) on the flavor held.
    template <class F>
    decltype(auto) visit(F&& f) const {
        switch (flavor) {
            case Flavor::Array: return f(array()->chan);
            case Flavor::Zero: return f(zero()->chan);
            default: return f(list()->chan);
        }
    }
    template <class F>
    void with_counter(F&& f) const {
        switch (flavor) {
            case Flavor::Array: f(array()); break;
            case Flavor::Zero: f(zero()); break;
            default: f(list()); break;
        }
    }
};
}  // namespace detail

template <class T>
class Receiver;

// Sender: copying makes another sender of the same channel.
template <class T>
class Sender {
public:
    Sender(const Sender& o) : s_(o.s_) {
        s_.with_counter([](auto* c) { counter::acquire(c->senders); });
    }
    Sender(Sender&& o) noexcept : s_(o.s_) { o.s_.counter = nullptr; }
    Sender& operator=(Sender o) noexcept {
        ::std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() {
        if (s_.counter != nullptr) s_.with_counter([](auto* c) { counter::release(c, c->senders, true); });
    }

    // send(): the message into the channel; waits for room in a bounded channel and for a
    // receiver in a rendezvous one. Err(SendError(msg)) when every receiver is gone.
    core::result::Result<void, SendError<T>> send(T msg) {
        Status st = s_.visit([&](auto& ch) { return ch.send(msg, utils::Deadline()); });
        if (st == Status::Ok) return core::result::Ok();
        return core::result::Err(SendError<T>{static_cast<T&&>(msg)});
    }
    // try_send(): never waits: Full when there is no room (no waiting receiver for rendezvous).
    core::result::Result<void, TrySendError<T>> try_send(T msg) {
        Status st = s_.visit([&](auto& ch) { return ch.try_send(msg); });
        if (st == Status::Ok) return core::result::Ok();
        using K = typename TrySendError<T>::Kind;
        return core::result::Err(TrySendError<T>{st == Status::Full ? K::Full : K::Disconnected, static_cast<T&&>(msg)});
    }
    // send_timeout(): send(), giving up after `timeout`.
    core::result::Result<void, SendTimeoutError<T>> send_timeout(T msg, core::time::Duration timeout) {
        utils::Deadline d = utils::deadline_after(timeout);
        Status st = s_.visit([&](auto& ch) { return ch.send(msg, d); });
        if (st == Status::Ok) return core::result::Ok();
        using K = typename SendTimeoutError<T>::Kind;
        return core::result::Err(SendTimeoutError<T>{st == Status::Timeout ? K::Timeout : K::Disconnected, static_cast<T&&>(msg)});
    }

    // same_channel(): both handles belong to one channel.
    bool same_channel(const Sender& o) const { return s_.counter == o.s_.counter; }

private:
    template <class U>
    friend struct Pair;
    explicit Sender(detail::Shared<T> s) : s_(s) {}
    detail::Shared<T> s_;
};

// Receiver: copying makes another receiver of the same channel (each message goes to one of
// them). Iterating receives until the channel is disconnected and drained.
template <class T>
class Receiver {
public:
    Receiver(const Receiver& o) : s_(o.s_) {
        s_.with_counter([](auto* c) { counter::acquire(c->receivers); });
    }
    Receiver(Receiver&& o) noexcept : s_(o.s_) { o.s_.counter = nullptr; }
    Receiver& operator=(Receiver o) noexcept {
        ::std::swap(s_, o.s_);
        return *this;
    }
    ~Receiver() {
        if (s_.counter != nullptr) s_.with_counter([](auto* c) { counter::release(c, c->receivers, false); });
    }

    // recv(): the next message, waiting for one; Err once every sender is gone and nothing is
    // left.
    core::result::Result<T, RecvError> recv() {
        core::option::Option<T> out;
        Status st = s_.visit([&](auto& ch) { return ch.recv(out, utils::Deadline()); });
        if (st == Status::Ok) return core::result::Ok(static_cast<T&&>(*out));
        return core::result::Err(RecvError{});
    }
    // try_recv(): a message if one is there now.
    core::result::Result<T, TryRecvError> try_recv() {
        core::option::Option<T> out;
        Status st = s_.visit([&](auto& ch) { return ch.try_recv(out); });
        if (st == Status::Ok) return core::result::Ok(static_cast<T&&>(*out));
        return core::result::Err(st == Status::Empty ? TryRecvError::Empty : TryRecvError::Disconnected);
    }
    // recv_timeout(): recv(), giving up after `timeout` (a timeout too long for the clock waits
    // for ever).
    core::result::Result<T, RecvTimeoutError> recv_timeout(core::time::Duration timeout) {
        return recv_deadline(utils::deadline_after(timeout));
    }
    core::result::Result<T, RecvTimeoutError> recv_deadline(utils::Deadline deadline) {
        core::option::Option<T> out;
        Status st = s_.visit([&](auto& ch) { return ch.recv(out, deadline); });
        if (st == Status::Ok) return core::result::Ok(static_cast<T&&>(*out));
        return core::result::Err(st == Status::Timeout ? RecvTimeoutError::Timeout : RecvTimeoutError::Disconnected);
    }

    bool same_channel(const Receiver& o) const { return s_.counter == o.s_.counter; }

    // Iter: blocking iteration; ends when recv() fails.
    class Iter {
    public:
        explicit Iter(Receiver* r) : r_(r) { advance(); }
        T& operator*() { return *cur_; }
        Iter& operator++() {
            advance();
            return *this;
        }
        bool operator!=(core::option::NoneType) const { return cur_.is_some(); }

    private:
        void advance() {
            auto m = r_->recv();
            if (m.is_ok()) cur_.emplace(static_cast<T&&>(m.value_unchecked()));
            else cur_.reset();
        }
        Receiver* r_;
        core::option::Option<T> cur_;
    };
    Iter begin() LUMO_LIFETIMEBOUND { return Iter(this); }
    core::option::NoneType end() const { return core::option::None; }

    // TryIter: the messages there now, without waiting.
    class TryIter {
    public:
        explicit TryIter(Receiver* r) : r_(r) {}
        class It {
        public:
            explicit It(Receiver* r) : r_(r) { advance(); }
            T& operator*() { return *cur_; }
            It& operator++() {
                advance();
                return *this;
            }
            bool operator!=(core::option::NoneType) const { return cur_.is_some(); }

        private:
            void advance() {
                auto m = r_->try_recv();
                if (m.is_ok()) cur_.emplace(static_cast<T&&>(m.value_unchecked()));
                else cur_.reset();
            }
            Receiver* r_;
            core::option::Option<T> cur_;
        };
        It begin() { return It(r_); }
        core::option::NoneType end() const { return core::option::None; }

    private:
        Receiver* r_;
    };
    TryIter try_iter() LUMO_LIFETIMEBOUND { return TryIter(this); }

private:
    template <class U>
    friend struct Pair;
    explicit Receiver(detail::Shared<T> s) : s_(s) {}
    detail::Shared<T> s_;
};

// Pair: what the constructors return: `auto [tx, rx] = channel<int>();`.
template <class T>
struct Pair {
    Sender<T> sender;
    Receiver<T> receiver;

    static Pair make(Flavor f, void* c) { return Pair{Sender<T>(detail::Shared<T>{f, c}), Receiver<T>(detail::Shared<T>{f, c})}; }
};

// channel(): an unbounded channel.
template <class T>
Pair<T> channel() {
    return Pair<T>::make(Flavor::List, utils::make<counter::Counter<list::Channel<T>>>());
}

// sync_channel(): a channel holding at most `cap` messages; 0 makes every send wait for a
// receiver. A capacity too large to allocate panics with "capacity overflow" at the caller.
template <class T>
Pair<T> sync_channel(usize cap, const core::panic::Location& loc = core::panic::Location::caller()) {
    if (cap == 0) return Pair<T>::make(Flavor::Zero, utils::make<counter::Counter<zero::Channel<T>>>());
    return Pair<T>::make(Flavor::Array, utils::make<counter::Counter<array::Channel<T>>>(cap, loc));
}

}  // namespace lumo::std::sync::mpmc

#pragma pop_macro("None")

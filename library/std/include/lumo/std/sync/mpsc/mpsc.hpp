// The single-consumer front of the channels: the same channels, with a receiver that cannot be
// copied.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/std/sync/mpmc/mpmc.hpp>
#include <lumo/std/sync/mpsc/errors.hpp>

namespace lumo::inline LUMO_ABI::std::sync::mpsc {

template <class T>
using Sender = mpmc::Sender<T>;
template <class T>
using SyncSender = mpmc::Sender<T>;

// Receiver: the one receiving handle of its channel (movable, not copyable).
template <class T>
class Receiver : public mpmc::Receiver<T> {
public:
    explicit Receiver(mpmc::Receiver<T>&& r) : mpmc::Receiver<T>(static_cast<mpmc::Receiver<T>&&>(r)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
};

template <class T>
struct Pair {
    Sender<T> sender;
    Receiver<T> receiver;
};

// channel(): unbounded; sync_channel(): at most `cap` messages, 0 for rendezvous.
template <class T>
Pair<T> channel() {
    auto p = mpmc::channel<T>();
    return Pair<T>{static_cast<Sender<T>&&>(p.sender), Receiver<T>(static_cast<mpmc::Receiver<T>&&>(p.receiver))};
}
template <class T>
Pair<T> sync_channel(usize cap, const core::panic::Location& loc = core::panic::Location::caller()) {
    auto p = mpmc::sync_channel<T>(cap, loc);
    return Pair<T>{static_cast<Sender<T>&&>(p.sender), Receiver<T>(static_cast<mpmc::Receiver<T>&&>(p.receiver))};
}

}  // namespace lumo::std::sync::mpsc

// Barrier: a fixed number of threads wait until all of them have arrived; the one whose arrival
// completes the group is the leader. Reusable: each completed generation starts the next.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/std/sys/sync/condvar/futex.hpp>
#include <lumo/std/sys/sync/mutex/futex.hpp>

namespace lumo::inline LUMO_ABI::std::sync::barrier {

// BarrierWaitResult: whether this caller completed its generation.
class BarrierWaitResult {
public:
    constexpr explicit BarrierWaitResult(bool is_leader) : is_leader_(is_leader) {}
    constexpr bool is_leader() const { return is_leader_; }

private:
    bool is_leader_;
};

class Barrier {
public:
    // A barrier for 0 or 1 threads never blocks, and every caller leads.
    constexpr explicit Barrier(usize n) : party_size_(n) {}
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    // wait(): blocks until party_size callers of this generation have arrived; exactly one of
    // them, the last to arrive, gets is_leader() true. Spurious wake-ups are absorbed by waiting
    // until the generation moves on.
    LUMO_API BarrierWaitResult wait() const;

private:
    // Guarded by lock_: arrivals in the current generation and the generation (wraps).
    struct State {
        usize arrived = 0;
        usize generation = 0;
    };
    mutable sys::sync::mutex::futex::Mutex lock_;
    mutable State state_;
    usize party_size_;
    mutable sys::sync::condvar::futex::Condvar cvar_;
};

}  // namespace lumo::std::sync::barrier

namespace lumo::inline LUMO_ABI::core::fmt {
// "Barrier { .. }"
template <>
struct Debug<std::sync::barrier::Barrier> {
    static Result fmt(const std::sync::barrier::Barrier&, Formatter& f) {
        return f.debug_struct(Str("Barrier")).finish_non_exhaustive();
    }
};
// "BarrierWaitResult { is_leader: true }"
template <>
struct Debug<std::sync::barrier::BarrierWaitResult> {
    static Result fmt(const std::sync::barrier::BarrierWaitResult& r, Formatter& f) {
        bool leader = r.is_leader();
        return f.debug_struct(Str("BarrierWaitResult")).field(Str("is_leader"), leader).finish();
    }
};
}  // namespace lumo::core::fmt

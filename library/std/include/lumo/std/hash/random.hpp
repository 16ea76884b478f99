// RandomState: the randomised state that hash maps build their hashers from, so that keys an
// attacker picks to collide under one process's keys do not collide under another's.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::hash::random {

class RandomState {
public:
    // A fresh state: the calling thread's keys, taken from the system's random bytes on the
    // thread's first state. Each new state of the thread differs from the one before.
    RandomState() : RandomState(new_()) {}
    LUMO_API static RandomState new_();

    u64 k0() const { return k0_; }
    u64 k1() const { return k1_; }

private:
    RandomState(u64 k0, u64 k1) : k0_(k0), k1_(k1) {}
    u64 k0_;
    u64 k1_;
};

}  // namespace lumo::std::hash::random

namespace lumo::inline LUMO_ABI::std::hash {
using random::RandomState;
}  // namespace lumo::std::hash

namespace lumo::inline LUMO_ABI::core::fmt {
// The keys are never shown.
template <>
struct Debug<::lumo::std::hash::RandomState> {
    LUMO_API static Result fmt(const ::lumo::std::hash::RandomState& s, Formatter& f);
};
}  // namespace lumo::core::fmt

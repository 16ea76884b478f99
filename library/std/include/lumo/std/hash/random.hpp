// RandomState: the randomised state that hash maps build their hashers from, so that keys an
// attacker picks to collide under one process's keys do not collide under another's.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/hash/fast.hpp>
#include <lumo/core/hash/sip.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::hash::random {

// DefaultHasher: the hasher of RandomState, SipHash-1-3. Which algorithm it is may change; only
// that equal values hash alike within one process is promised.
class DefaultHasher : public core::hash::SipHasher13 {
public:
    // Keys zero: the same hashes in every process.
    DefaultHasher() : core::hash::SipHasher13(0, 0) {}
    DefaultHasher(u64 k0, u64 k1) : core::hash::SipHasher13(k0, k1) {}
};

class RandomState {
public:
    // A fresh state: the calling thread's keys, taken from the system's random bytes on the
    // thread's first state. Each new state of the thread differs from the one before.
    RandomState() : RandomState(new_()) {}
    LUMO_API static RandomState new_();

    using Hasher = DefaultHasher;
    DefaultHasher build_hasher() const { return DefaultHasher(k0_, k1_); }

    u64 k0() const { return k0_; }
    u64 k1() const { return k1_; }

private:
    RandomState(u64 k0, u64 k1) : k0_(k0), k1_(k1) {}
    u64 k0_;
    u64 k1_;
};

}  // namespace lumo::std::hash::random

namespace lumo::inline LUMO_ABI::std::hash {
using core::hash::BuildHasher;
using core::hash::BuildHasherDefault;
using core::hash::FastHasher;
using core::hash::FastState;
using core::hash::Hash;
using core::hash::Hasher;
using random::DefaultHasher;
using random::RandomState;
}  // namespace lumo::std::hash

namespace lumo::inline LUMO_ABI::core::fmt {
// The keys are never shown.
template <>
struct Debug<::lumo::std::hash::RandomState> {
    LUMO_API static Result fmt(const ::lumo::std::hash::RandomState& s, Formatter& f);
};
}  // namespace lumo::core::fmt

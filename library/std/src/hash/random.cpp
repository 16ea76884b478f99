#include <lumo/core/fmt/builders.hpp>
#include <lumo/std/hash/random.hpp>
#include <lumo/std/sys/random/linux.hpp>

#pragma push_macro("linux")
#undef linux

namespace lumo::inline LUMO_ABI::std::hash::random {

namespace {
// The thread's key pair (a plain thread-local of a trivially destructible type: nothing to run
// at thread exit). Seeded from the system once per thread; k0 then advances by one per state,
// which is enough for the states of one thread to differ while costing no system call.
struct ThreadKeys {
    u64 k0;
    u64 k1;
    bool seeded;
};
constinit thread_local ThreadKeys KEYS = {0, 0, false};
}  // namespace

RandomState RandomState::new_() {
    ThreadKeys& keys = KEYS;
    if (!keys.seeded) {
        sys::random::linux::HashKeys k = sys::random::linux::hashmap_random_keys();
        keys.k0 = k.k0;
        keys.k1 = k.k1;
        keys.seeded = true;
    }
    RandomState s(keys.k0, keys.k1);
    keys.k0 += 1;
    return s;
}

}  // namespace lumo::std::hash::random

namespace lumo::inline LUMO_ABI::core::fmt {
Result Debug<::lumo::std::hash::RandomState>::fmt(const ::lumo::std::hash::RandomState&, Formatter& f) {
    return f.debug_struct(str::Str("RandomState")).finish_non_exhaustive();
}
}  // namespace lumo::core::fmt

#pragma pop_macro("linux")

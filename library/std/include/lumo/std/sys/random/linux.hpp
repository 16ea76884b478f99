// The system's random bytes: the getrandom system call where the kernel has it, the random
// devices otherwise. Every failure panics, so a caller never continues with bytes that were
// not random.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

// GNU modes define `linux` as a macro; it is set aside while this header uses the name.
#pragma push_macro("linux")
#undef linux

namespace lumo::inline LUMO_ABI::std::sys::random::linux {

// getrandom(): fills `bytes` completely or panics. `insecure` requests may be served before
// the kernel's pool is seeded and never block; the others wait for the pool once.
LUMO_API void getrandom(core::slice::SliceMut<u8> bytes, bool insecure);

// The two keys of a randomised hasher state.
struct HashKeys {
    u64 k0;
    u64 k1;
};

// hashmap_random_keys(): 16 insecure bytes as two keys.
LUMO_API HashKeys hashmap_random_keys();

}  // namespace lumo::std::sys::random::linux

#pragma pop_macro("linux")

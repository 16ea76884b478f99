// SystemRng: the system's random source, for keys and seeds that must be unpredictable. It waits
// once, early after boot, until the kernel's pool is seeded.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/random/random.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/sys/random/linux.hpp>

// GNU modes define `linux` as a macro; it is set aside while this header uses the name.
#pragma push_macro("linux")
#undef linux

namespace lumo::inline LUMO_ABI::std::random {

struct SystemRng {
    // fill_bytes(): fills `bytes` completely; a failure of the system panics.
    void fill_bytes(core::slice::SliceMut<u8> bytes) { sys::random::linux::getrandom(bytes, false); }
};

// random(): a random value of an integer type or bool from the system's source.
template <class T>
T random() {
    SystemRng rng;
    return core::random::random<T>(rng);
}

}  // namespace lumo::std::random

#pragma pop_macro("linux")

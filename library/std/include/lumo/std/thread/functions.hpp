// Parking, sleeping and yielding the calling thread.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/time/instant.hpp>

namespace lumo::inline LUMO_ABI::std::thread::functions {

// park(): waits until the calling thread's token is available and consumes it (returns at once
// when unpark() came first). May return spuriously.
LUMO_API void park();
// park_timeout(): as park(), giving up after about `d`; the token is cleared either way.
LUMO_API void park_timeout(core::time::Duration d);
// park_timeout_ms(): park_timeout() of `ms` milliseconds.
LUMO_API void park_timeout_ms(u32 ms);

// sleep(): sleeps at least `d` on the monotonic clock, also when signals interrupt it; a zero
// duration returns at once without a system call.
LUMO_API void sleep(core::time::Duration d);
// sleep_ms(): sleep() of `ms` milliseconds.
LUMO_API void sleep_ms(u32 ms);
// sleep_until(): sleeps until the monotonic clock reaches `deadline` (at once when it passed).
LUMO_API void sleep_until(time::Instant deadline);
// yield_now(): offers the processor to another thread (sched_yield).
LUMO_API void yield_now();

}  // namespace lumo::std::thread::functions

namespace lumo::inline LUMO_ABI::std::thread {
using functions::park;
using functions::park_timeout;
using functions::park_timeout_ms;
using functions::sleep;
using functions::sleep_ms;
using functions::sleep_until;
using functions::yield_now;
}  // namespace lumo::std::thread

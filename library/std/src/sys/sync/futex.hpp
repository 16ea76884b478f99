// Private to the library. The futex wrappers every blocking primitive sleeps and wakes through:
// process-private operations on a 32-bit word, by the raw system call (glibc has no wrapper).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/core/time/duration.hpp>

namespace lumo::inline LUMO_ABI::std::sys::sync::futex {

// A futex word: the kernel compares and sleeps on exactly these 32 bits.
using Futex = core::sync::atomic::Atomic<u32>;
static_assert(sizeof(Futex) == 4 && alignof(Futex) == 4);

// futex_wait(): sleeps while `word` holds `expected`, at most `timeout` (measured on the
// monotonic clock) when one is given. False only when the timeout expired; a wake-up, a
// changed value or a spurious return all give true, so callers re-check their condition.
bool futex_wait(const Futex& word, u32 expected, core::option::Option<core::time::Duration> timeout);

// futex_wake(): wakes one waiter; true when one was woken.
bool futex_wake(const Futex& word);

// futex_wake_all(): wakes every waiter.
void futex_wake_all(const Futex& word);

}  // namespace lumo::std::sys::sync::futex

// Stack overflow detection: a thread that runs into the guard page below its stack gets a
// report naming it ("thread 'worker' (4242) has overflowed its stack") and a fatal runtime
// error, instead of an anonymous SIGSEGV. Every other fault kills the process as it would
// without the library.
#pragma once

#include <lumo/core/config.hpp>

namespace lumo::inline LUMO_ABI::std::sys::pal::unix::stack_overflow {

// init(): the set-up start-up does for the main thread, after recording the main thread's id:
// caches the page size, and for SIGSEGV and then SIGBUS, when the action is still the default,
// gives the main thread its alternate signal stack and guard range (the first time) and
// installs the fault handler. A handler the program or a preloaded library installed earlier
// is left alone. Threads spawned later get their own stack and record only when this installed
// the handler for at least one signal. Call it once, from the main thread.
LUMO_API void init();

}  // namespace lumo::std::sys::pal::unix::stack_overflow

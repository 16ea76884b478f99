/*
 * Ends the process through the C library's abort(), with the C++ function and the runtime's C
 * entry point sharing one path.
 */
#include <lumo/std/process/abort.hpp>
#include <std/src/sys/pal/unix/abort.hpp>

#include <stdlib.h>

namespace lumo::inline LUMO_ABI::std::sys::pal::unix {
void abort_internal() { ::abort(); }
}  // namespace lumo::std::sys::pal::unix

namespace lumo::inline LUMO_ABI::std::process {
void abort() { sys::pal::unix::abort_internal(); }
}  // namespace lumo::std::process

extern "C" void __lumoc::__lumo_abort() { lumo::std::process::abort(); }

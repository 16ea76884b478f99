// Ending the process with an exit code, as returning from the program's main function does.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::process {

// exit(): runs the runtime cleanup (standard output flushed), claims process exit for the
// calling thread and calls the C library's exit with `code` (exit handlers run, then
// destructors of statics). Destructors of the callers' locals do not run. A call from an exit
// handler of an earlier exit on the same thread aborts with "std::process::exit called
// re-entrantly"; a call from another thread while one exits never returns.
[[noreturn]] LUMO_API void exit(i32 code);

}  // namespace lumo::std::process

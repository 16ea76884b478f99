// Ending the process with an exit code.
#include <lumo/std/process/exit.hpp>
#include <lumo/std/rt/lang_start.hpp>
#include <std/src/sys/exit/exit.hpp>

#include <stdlib.h>

namespace lumo::inline LUMO_ABI::std::process {

void exit(i32 code) {
    rt::cleanup();
    sys::exit::unique_thread_exit();
    ::exit(code);
}

}  // namespace lumo::std::process

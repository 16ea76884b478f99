// Private to the library. The process-level set-up that start-up does before the program's
// main function runs: valid standard descriptors and the SIGPIPE disposition.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::sys::pal::unix {

// sanitize_standard_fds(): makes descriptors 0, 1 and 2 valid: each closed one is opened on
// /dev/null (read and write), the first by open() and the others as duplicates of it, so a
// program never writes its output into a file it opened itself. Asks the kernel with one
// poll(); where poll() cannot answer, with fcntl() per descriptor. Any other failure, or
// /dev/null failing to open, aborts at once without a message (there may be nowhere to write
// one).
void sanitize_standard_fds();

// reset_sigpipe(): sets SIGPIPE up as `mode` (rt::sigpipe) says and records whether the
// program chose its disposition; another mode panics "internal error: entered unreachable
// code". A refused signal() is a fatal error.
void reset_sigpipe(u8 mode);

// sigpipe_explicitly_set(): whether start-up ran with a SIGPIPE mode other than the default
// one. While it is clear, spawned children get the default SIGPIPE action back before they
// execute (the runtime's ignoring it is no business of theirs); once set, they inherit it.
bool sigpipe_explicitly_set();

}  // namespace lumo::std::sys::pal::unix

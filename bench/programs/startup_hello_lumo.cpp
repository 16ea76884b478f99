// "hello" entered through the runtime: start-up (descriptors, SIGPIPE, stack overflow
// detection, arguments), one line printed, the cleanup that flushes it and the exit guard.
#include <lumo/std/io/print.hpp>
#include <lumo/std/rt/lang_start.hpp>

namespace {
void hello() { lumo::std::io::println<"hello">(); }
}  // namespace

LUMO_MAIN(hello)

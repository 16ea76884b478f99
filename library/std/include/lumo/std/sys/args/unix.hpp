// The process's arguments as the loader hands them to the library: captured by the library's
// first .init_array entry when it is loaded, and stored again by the runtime entry.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::sys::args::unix::imp {

// InitFn: what the loader calls for each .init_array entry: the argument count, the argument
// vector and the environment vector.
using InitFn = void (*)(int argc, char** argv, char** envp);

// ARGV_INIT_ARRAY: the library's first .init_array entry (a section of its own with the lowest
// priority number, so it runs before every other initializer of the object). It holds
// init_wrapper, which sign-extends the count, stores it and the vector, and ignores the
// environment. Programs that dlopen() the library get the arguments the same way.
LUMO_API extern const InitFn ARGV_INIT_ARRAY;

// init(): stores `argc` and `argv` as the saved arguments; the runtime entry calls it with the
// values main() received. Plain stores: it runs before the program has other threads.
LUMO_API void init(i64 argc, const char* const* argv);

// argc(), argv(): the saved count and vector (0 and null when nothing was captured).
LUMO_API i64 argc();
LUMO_API const char* const* argv();

}  // namespace lumo::std::sys::args::unix::imp

// Thread-exit destructors: what the thread-local storage with destructors registers, and the
// guard key that drives the library's own list at thread exit.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::destructors {

// Dtor: what runs on the object at thread exit.
using Dtor = void (*)(void* object);

namespace linux_like {
// register_(): arranges for dtor(object) to run when the calling thread exits: through the C
// library's __cxa_thread_atexit_impl when it has one (which also keeps this library loaded
// until then), otherwise through the list below. Destructors run newest first; one registered
// while they run is run too.
LUMO_API void register_(void* object, Dtor dtor);
}  // namespace linux_like

namespace list {
// register_(): the same through the library's own per-thread list, run by the guard key's
// destructor at thread exit. What register_() above falls back to without the C library's
// call; the list's memory comes from the system allocator. Fatal errors: "the System allocator
// may not use TLS with destructors" (registered from inside the list's own growth), "Failed to
// grow TLS destructor list", "Unexpected TLS failure" (the guard key could not be set).
LUMO_API void register_(void* object, Dtor dtor);
}  // namespace list

}  // namespace lumo::std::sys::thread_local_::destructors

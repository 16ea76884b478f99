/*
 * Raises the panic for a poisoned LazyLock, with a fixed message at the location passed in.
 */
#include <lumo/std/sync/lazy_lock.hpp>

#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::std::sync::lazy_lock {

void panic_poisoned(const core::panic::Location& loc) {
    core::panicking::panic(core::str::Str("LazyLock instance has previously been poisoned"), loc);
}

}  // namespace lumo::std::sync::lazy_lock

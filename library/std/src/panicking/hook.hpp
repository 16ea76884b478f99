// Private to the library. Running the panic hook that HOOK holds.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/std/panic/panic_hook.hpp>

namespace lumo::inline LUMO_ABI::std::panicking::hook {

// run(): calls the hook (the default one or the custom one) with HOOK read-locked.
void run(const PanicHookInfo& info);

}  // namespace lumo::std::panicking::hook

// available_parallelism(): how many threads this process can usefully run at once.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/io/error.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::thread::functions {

// available_parallelism(): min(CPUs in the affinity mask, the cgroup CPU quota raised to 1);
// without an affinity mask, the online processors instead. Never 0. Fails only when the
// processor count is unknown: the OS error of sysconf, or NotFound "the number of hardware
// threads is not known for the target platform" when it reports 0. Computed afresh on every
// call (several small files are read): call it rarely.
LUMO_API core::io::Result<usize> available_parallelism();

}  // namespace lumo::std::thread::functions

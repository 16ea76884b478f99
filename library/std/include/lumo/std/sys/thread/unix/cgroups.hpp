// The CPU quota of this process's control group (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us over
// cpu.cfs_period_us), walked up to the cgroup mount so a limit on an ancestor applies too.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/std/path/path.hpp>

namespace lumo::inline LUMO_ABI::std::sys::thread::unix::cgroups {

// NO_LIMIT: what quota() gives when no quota applies.
inline constexpr usize NO_LIMIT = ~usize(0);

// quota(): the smallest limit / period (integer division, so possibly 0) along this process's
// cgroup path, or NO_LIMIT. Any file that is missing, unreadable or malformed means no quota.
LUMO_API usize quota();

// quota_under(): quota() with every absolute path ("/proc/self/cgroup", "/sys/fs/cgroup/...",
// mount points read from mountinfo) looked up below `root`, so a fixture tree stands in for the
// system's; the empty path is the real root.
LUMO_API usize quota_under(::lumo::std::path::Path root);

}  // namespace lumo::std::sys::thread::unix::cgroups

// available_parallelism(): the affinity mask and the cgroup quota, or the online processors.
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/thread/unix/cgroups.hpp>
#include <lumo/std/thread/available_parallelism.hpp>

#include <sched.h>
#include <string.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::thread::functions {

// The result is the smaller of the CPUs this thread may run on and the cgroup quota. The affinity
// mask is counted first; if that call fails or the mask is empty, the online processor count is
// used instead. With 8 CPUs allowed and a quota of 2, the answer is 2.
core::io::Result<usize> available_parallelism() {
    usize quota = sys::thread::unix::cgroups::quota();
    // Quotas are whole-number quotients, so 50000 over 100000 arrives as 0; it still counts as one
    // CPU.
    if (quota == 0) quota = 1;
    // 1024 CPUs: the set glibc's cpu_set_t holds.
    static_assert(sizeof(cpu_set_t) == 128);
    cpu_set_t set;
    ::memset(&set, 0, sizeof set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        usize count = static_cast<usize>(CPU_COUNT_S(sizeof set, &set));
        if (count != 0) return core::result::Ok(count < quota ? count : quota);
    }
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n == -1) return core::result::Err(io::from_errno());
    if (n == 0) return core::result::Err(core::io::Error(core::io::const_error::UNKNOWN_PARALLELISM));
    usize count = static_cast<usize>(n);
    return core::result::Ok(count < quota ? count : quota);
}

}  // namespace lumo::std::thread::functions

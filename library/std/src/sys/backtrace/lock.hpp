// Private to the library. The process-wide backtrace lock.
#pragma once

#include <lumo/core/config.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// BacktraceLock: held by every walk with symbolization and by reports that must not
// interleave. Taken with lock(); released when the guard is destroyed.
class BacktraceLock {
public:
    BacktraceLock(const BacktraceLock&) = delete;
    BacktraceLock& operator=(const BacktraceLock&) = delete;
    ~BacktraceLock();

private:
    friend BacktraceLock lock();
    BacktraceLock() = default;
};

// lock(): blocks until this thread holds the backtrace lock.
BacktraceLock lock();

}  // namespace lumo::std::sys::backtrace

#include <std/src/sys/backtrace/lock.hpp>

#include <lumo/std/sys/sync/mutex/futex.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

namespace {
// Constant-initialised: usable by a panic during start-up or in a static constructor.
constinit sys::sync::mutex::futex::Mutex BACKTRACE_LOCK;
}  // namespace

BacktraceLock lock() {
    BACKTRACE_LOCK.lock();
    return BacktraceLock();
}

BacktraceLock::~BacktraceLock() { BACKTRACE_LOCK.unlock(); }

}  // namespace lumo::std::sys::backtrace

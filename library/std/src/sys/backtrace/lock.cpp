#include <std/src/sys/backtrace/lock.hpp>

#include <pthread.h>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

namespace {
pthread_mutex_t BACKTRACE_LOCK = PTHREAD_MUTEX_INITIALIZER;
}

BacktraceLock lock() {
    pthread_mutex_lock(&BACKTRACE_LOCK);
    return BacktraceLock();
}

BacktraceLock::~BacktraceLock() { pthread_mutex_unlock(&BACKTRACE_LOCK); }

}  // namespace lumo::std::sys::backtrace

// Locks and one-time initialisation, each next to what a C++ programmer would use.
//
//  MutexUncontended  lock, add one to a counter, unlock, on one thread: sync::nonpoison::Mutex
//      (_Lumo) and poison::Mutex (_LumoPoison, whose guard also checks the panic count) against
//      pthread_mutex_t (_Pthread), std::mutex (_Std) and absl::Mutex (_Absl).
//  MutexContended  the same on 2, 4 and 8 threads sharing one lock and one counter; wall time
//      per increment of all threads together (the throughput), so the ratio compares it.
//  RwLockReadHeavy  1, 4 and 8 threads, one write in 16 operations on a shared value:
//      sync::nonpoison::RwLock (_Lumo) against pthread_rwlock_t (_Pthread) and
//      std::shared_mutex (_Std); wall time.
//  RwLockReadOnly  the same peers on 1, 4 and 8 threads that only read.
//  OnceCompleted  call_once on a flag that has completed: sync::Once (_Lumo) against
//      std::call_once on a std::once_flag (_Std).
//  OnceLockGet  reading a once-initialised value: OnceLock::get_or_init on a full cell (_Lumo)
//      against a function-local static (_Static).
//
// The contended rows are pinned to several CPUs by run-bench (LUMO_BENCH_SYNC_CPUS): on the one
// CPU of the other benchmarks the threads would only take turns.
#include <lumo/std/sync/nonpoison/mutex.hpp>
#include <lumo/std/sync/nonpoison/rwlock.hpp>
#include <lumo/std/sync/once.hpp>
#include <lumo/std/sync/once_lock.hpp>
#include <lumo/std/sync/poison/mutex.hpp>

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <mutex>
#include <shared_mutex>

#if LUMO_HAVE_ABSL_SYNC
#include <absl/synchronization/mutex.h>
#endif

namespace {

namespace nonpoison = lumo::std::sync::nonpoison;
namespace poison = lumo::std::sync::poison;

// A counter on a cache line of its own, next to nothing else that the threads write.
struct alignas(64) Counter {
    long value = 0;
};

// ---- mutex
nonpoison::Mutex<Counter> lumo_mutex;
poison::Mutex<Counter> lumo_poison_mutex;
struct alignas(64) PthreadMutex {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    Counter c;
} pthread_mutex;
struct alignas(64) StdMutex {
    std::mutex m;
    Counter c;
} std_mutex;
#if LUMO_HAVE_ABSL_SYNC
struct alignas(64) AbslMutex {
    absl::Mutex m;
    Counter c;
} absl_mutex;
#endif

inline void lumo_increment() { ++lumo_mutex.lock()->value; }
inline void lumo_poison_increment() { ++lumo_poison_mutex.lock().value_unchecked()->value; }
inline void pthread_increment() {
    pthread_mutex_lock(&pthread_mutex.m);
    ++pthread_mutex.c.value;
    pthread_mutex_unlock(&pthread_mutex.m);
}
inline void std_increment() {
    std::lock_guard<std::mutex> g(std_mutex.m);
    ++std_mutex.c.value;
}
#if LUMO_HAVE_ABSL_SYNC
inline void absl_increment() {
    absl::MutexLock g(&absl_mutex.m);
    ++absl_mutex.c.value;
}
#endif

template <void (*Increment)()>
void mutex_loop(benchmark::State& state) {
    for (auto _ : state) Increment();
    benchmark::ClobberMemory();
}

void BM_Sync_MutexUncontended_Lumo(benchmark::State& s) { mutex_loop<lumo_increment>(s); }
void BM_Sync_MutexUncontended_LumoPoison(benchmark::State& s) { mutex_loop<lumo_poison_increment>(s); }
void BM_Sync_MutexUncontended_Pthread(benchmark::State& s) { mutex_loop<pthread_increment>(s); }
void BM_Sync_MutexUncontended_Std(benchmark::State& s) { mutex_loop<std_increment>(s); }
BENCHMARK(BM_Sync_MutexUncontended_Lumo);
BENCHMARK(BM_Sync_MutexUncontended_LumoPoison);
BENCHMARK(BM_Sync_MutexUncontended_Pthread);
BENCHMARK(BM_Sync_MutexUncontended_Std);
#if LUMO_HAVE_ABSL_SYNC
void BM_Sync_MutexUncontended_Absl(benchmark::State& s) { mutex_loop<absl_increment>(s); }
BENCHMARK(BM_Sync_MutexUncontended_Absl);
#endif

void BM_Sync_MutexContended_Lumo(benchmark::State& s) { mutex_loop<lumo_increment>(s); }
void BM_Sync_MutexContended_LumoPoison(benchmark::State& s) { mutex_loop<lumo_poison_increment>(s); }
void BM_Sync_MutexContended_Pthread(benchmark::State& s) { mutex_loop<pthread_increment>(s); }
void BM_Sync_MutexContended_Std(benchmark::State& s) { mutex_loop<std_increment>(s); }
BENCHMARK(BM_Sync_MutexContended_Lumo)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Sync_MutexContended_LumoPoison)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Sync_MutexContended_Pthread)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Sync_MutexContended_Std)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
#if LUMO_HAVE_ABSL_SYNC
void BM_Sync_MutexContended_Absl(benchmark::State& s) { mutex_loop<absl_increment>(s); }
BENCHMARK(BM_Sync_MutexContended_Absl)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
#endif

// ---- reader-writer lock
nonpoison::RwLock<Counter> lumo_rwlock;
struct alignas(64) PthreadRwLock {
    pthread_rwlock_t l = PTHREAD_RWLOCK_INITIALIZER;
    Counter c;
} pthread_rwlock;
struct alignas(64) StdSharedMutex {
    std::shared_mutex l;
    Counter c;
} std_shared;

// Operation i of a thread: a write every 16th, a read otherwise.
void BM_Sync_RwLockReadHeavy_Lumo(benchmark::State& state) {
    unsigned i = 0;
    for (auto _ : state) {
        if ((++i & 15) == 0) {
            ++lumo_rwlock.write()->value;
        } else {
            long v = lumo_rwlock.read()->value;
            benchmark::DoNotOptimize(v);
        }
    }
}
void BM_Sync_RwLockReadHeavy_Pthread(benchmark::State& state) {
    unsigned i = 0;
    for (auto _ : state) {
        if ((++i & 15) == 0) {
            pthread_rwlock_wrlock(&pthread_rwlock.l);
            ++pthread_rwlock.c.value;
        } else {
            pthread_rwlock_rdlock(&pthread_rwlock.l);
            long v = pthread_rwlock.c.value;
            benchmark::DoNotOptimize(v);
        }
        pthread_rwlock_unlock(&pthread_rwlock.l);
    }
}
void BM_Sync_RwLockReadHeavy_Std(benchmark::State& state) {
    unsigned i = 0;
    for (auto _ : state) {
        if ((++i & 15) == 0) {
            std::unique_lock<std::shared_mutex> g(std_shared.l);
            ++std_shared.c.value;
        } else {
            std::shared_lock<std::shared_mutex> g(std_shared.l);
            long v = std_shared.c.value;
            benchmark::DoNotOptimize(v);
        }
    }
}
// Reads only: the read path itself, one shared word for every side.
void BM_Sync_RwLockReadOnly_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        long v = lumo_rwlock.read()->value;
        benchmark::DoNotOptimize(v);
    }
}
void BM_Sync_RwLockReadOnly_Pthread(benchmark::State& state) {
    for (auto _ : state) {
        pthread_rwlock_rdlock(&pthread_rwlock.l);
        long v = pthread_rwlock.c.value;
        benchmark::DoNotOptimize(v);
        pthread_rwlock_unlock(&pthread_rwlock.l);
    }
}
void BM_Sync_RwLockReadOnly_Std(benchmark::State& state) {
    for (auto _ : state) {
        std::shared_lock<std::shared_mutex> g(std_shared.l);
        long v = std_shared.c.value;
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_Sync_RwLockReadOnly_Lumo)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Sync_RwLockReadOnly_Pthread)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Sync_RwLockReadOnly_Std)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

BENCHMARK(BM_Sync_RwLockReadHeavy_Lumo)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Sync_RwLockReadHeavy_Pthread)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Sync_RwLockReadHeavy_Std)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// ---- one-time initialisation
lumo::std::sync::Once lumo_once;
std::once_flag std_once;
int once_value = 0;

void BM_Sync_OnceCompleted_Lumo(benchmark::State& state) {
    lumo_once.call_once([] { once_value = 1; });
    for (auto _ : state) {
        lumo_once.call_once([] { once_value = 2; });
        benchmark::ClobberMemory();
    }
}
void BM_Sync_OnceCompleted_Std(benchmark::State& state) {
    std::call_once(std_once, [] { once_value = 1; });
    for (auto _ : state) {
        std::call_once(std_once, [] { once_value = 2; });
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Sync_OnceCompleted_Lumo);
BENCHMARK(BM_Sync_OnceCompleted_Std);

lumo::std::sync::OnceLock<long> lumo_cell;
[[gnu::noinline]] long compute() { return 41; }
inline const long& local_static() {
    static const long value = compute();
    return value;
}

void BM_Sync_OnceLockGet_Lumo(benchmark::State& state) {
    (void)lumo_cell.get_or_init(compute);
    for (auto _ : state) {
        long v = lumo_cell.get_or_init(compute);
        benchmark::DoNotOptimize(v);
        benchmark::ClobberMemory();
    }
}
void BM_Sync_OnceLockGet_Static(benchmark::State& state) {
    (void)local_static();
    for (auto _ : state) {
        long v = local_static();
        benchmark::DoNotOptimize(v);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Sync_OnceLockGet_Lumo);
BENCHMARK(BM_Sync_OnceLockGet_Static);

}  // namespace

BENCHMARK_MAIN();

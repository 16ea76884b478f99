// Threads: spawning and joining, and thread-local access, each next to what a C++ programmer
// would use.
//
//  SpawnJoin  a thread that runs an empty function, spawned and joined: thread::spawn(f).join()
//      (_Lumo) against std::thread(f).join() (_Std). Wall time: the work is in the new thread.
//  LocalAccess  one access to a thread-local counter with a destructor, already made on this
//      thread: LocalKey<Counter>::with (_Lumo) against a C++ thread_local Counter (_ThreadLocal).
//  Current  the calling thread's handle or id: thread::current() (a reference counted handle,
//      _Lumo) against std::this_thread::get_id() (_Std).
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/thread/current.hpp>
#include <lumo/std/thread/local.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>

namespace {

namespace thread = lumo::std::thread;

// A value with a destructor, as thread-locals that need registering are.
struct Counter {
    std::uint64_t n = 0;
    ~Counter() { benchmark::DoNotOptimize(n); }
};

thread_local constinit thread::LocalKey<Counter> LUMO_COUNTER;
thread_local Counter STD_COUNTER;

void BM_Thread_SpawnJoin_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        auto h = thread::spawn([] { benchmark::ClobberMemory(); });
        benchmark::DoNotOptimize(std::move(h).join().is_ok());
    }
}
BENCHMARK(BM_Thread_SpawnJoin_Lumo)->UseRealTime();

void BM_Thread_SpawnJoin_Std(benchmark::State& state) {
    for (auto _ : state) {
        std::thread t([] { benchmark::ClobberMemory(); });
        t.join();
    }
}
BENCHMARK(BM_Thread_SpawnJoin_Std)->UseRealTime();

void BM_Thread_LocalAccess_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        LUMO_COUNTER.with([](Counter& c) { ++c.n; });
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Thread_LocalAccess_Lumo);

void BM_Thread_LocalAccess_ThreadLocal(benchmark::State& state) {
    for (auto _ : state) {
        ++STD_COUNTER.n;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Thread_LocalAccess_ThreadLocal);

void BM_Thread_LocalRead_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        std::uint64_t v = LUMO_COUNTER.with([](Counter& c) { return c.n; });
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_Thread_LocalRead_Lumo);

void BM_Thread_LocalRead_ThreadLocal(benchmark::State& state) {
    for (auto _ : state) {
        std::uint64_t v = STD_COUNTER.n;
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_Thread_LocalRead_ThreadLocal);

void BM_Thread_Current_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        thread::Thread t = thread::current();
        benchmark::DoNotOptimize(t.as_ptr());
    }
}
BENCHMARK(BM_Thread_Current_Lumo);

void BM_Thread_Current_Std(benchmark::State& state) {
    for (auto _ : state) {
        auto id = std::this_thread::get_id();
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_Thread_Current_Std);

}  // namespace

BENCHMARK_MAIN();

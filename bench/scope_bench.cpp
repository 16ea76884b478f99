// Thread scopes next to what a C++ programmer would write for the same guarantee.
//
//  Spawn8  eight threads running an empty function, all finished when the block ends:
//      thread::scope with eight unjoined scoped spawns (_Lumo) against eight std::jthread in a
//      block, joined by their destructors (_Jthread). Wall time: the work is in the threads.
#include <lumo/std/thread/scoped.hpp>

#include <benchmark/benchmark.h>

#include <thread>

namespace {

namespace thread = lumo::std::thread;

constexpr int THREADS = 8;

void BM_Scope_Spawn8_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        thread::scope([](const thread::Scope& s) {
            for (int i = 0; i < THREADS; ++i) s.spawn([] { benchmark::ClobberMemory(); });
        });
    }
}
BENCHMARK(BM_Scope_Spawn8_Lumo)->UseRealTime();

void BM_Scope_Spawn8_Jthread(benchmark::State& state) {
    for (auto _ : state) {
        std::jthread ts[THREADS];
        for (auto& t : ts) t = std::jthread([] { benchmark::ClobberMemory(); });
    }
}
BENCHMARK(BM_Scope_Spawn8_Jthread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

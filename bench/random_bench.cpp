// Random bytes: the library's getrandom routine (the hasher keys' insecure request and the
// system source's blocking one) against a bare call of the C library's getrandom with the same
// flags and sizes.
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/random/system_rng.hpp>
#include <lumo/std/sys/random/linux.hpp>

#include <benchmark/benchmark.h>

#include <sys/random.h>

#undef linux

namespace {

void BM_Random_Keys_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        auto k = lumo::std::sys::random::linux::hashmap_random_keys();
        benchmark::DoNotOptimize(k);
    }
}
BENCHMARK(BM_Random_Keys_Lumo);

void BM_Random_Keys_Getrandom(benchmark::State& state) {
    for (auto _ : state) {
        unsigned char b[16];
        if (getrandom(b, sizeof b, GRND_INSECURE) != 16) state.SkipWithError("getrandom");
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_Random_Keys_Getrandom);

void BM_Random_Fill_Lumo(benchmark::State& state) {
    std::size_t n = static_cast<std::size_t>(state.range(0));
    unsigned char b[4096];
    lumo::std::random::SystemRng rng;
    for (auto _ : state) {
        rng.fill_bytes(lumo::core::slice::SliceMut<unsigned char>(b, n));
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_Random_Fill_Lumo)->Arg(32)->Arg(4096);

void BM_Random_Fill_Getrandom(benchmark::State& state) {
    std::size_t n = static_cast<std::size_t>(state.range(0));
    unsigned char b[4096];
    for (auto _ : state) {
        if (getrandom(b, n, 0) != static_cast<ssize_t>(n)) state.SkipWithError("getrandom");
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_Random_Fill_Getrandom)->Arg(32)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();

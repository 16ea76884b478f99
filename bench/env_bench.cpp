// Environment lookups and the argument snapshot. getenv goes through the environment lock and
// copies the value into an OsString; the peers are the C library's getenv alone (a pointer into
// the environment, no lock, no copy) and getenv with the value copied into a std::string, which
// is what a C++ program that keeps the value does. The borrowed row runs the lookup under the
// lock without a copy (getenv_with). The environment is this process's own, with the looked-up
// variable set last (the C library scans it in order). The argument snapshot is of 16 arguments
// of 24 bytes, against copying the same vector into a std::vector<std::string>.
#include <lumo/std/env/args.hpp>
#include <lumo/std/env/vars.hpp>
#include <lumo/std/sys/args/unix.hpp>
#include <lumo/std/sys/env/unix.hpp>

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using lumo::std::ffi::os_str::OsStr;
using lumo::std::ffi::os_str::OsString;
namespace sysenv = lumo::std::sys::env::unix;

constexpr const char* PRESENT = "LUMO_BENCH_PRESENT";
constexpr const char* ABSENT = "LUMO_BENCH_ABSENT";

void set_up_environment() {
    setenv(PRESENT, "/usr/local/bin:/usr/bin:/bin", 1);
    unsetenv(ABSENT);
}

void BM_Env_GetenvPresent_Lumo(benchmark::State& state) {
    set_up_environment();
    for (auto _ : state) {
        auto v = sysenv::getenv(OsStr(PRESENT));
        benchmark::DoNotOptimize(v);
    }
}

void BM_Env_GetenvPresent_Libc(benchmark::State& state) {
    set_up_environment();
    for (auto _ : state) {
        const char* v = getenv(PRESENT);
        benchmark::DoNotOptimize(v);
    }
}

void BM_Env_GetenvPresent_LibcString(benchmark::State& state) {
    set_up_environment();
    for (auto _ : state) {
        const char* v = getenv(PRESENT);
        std::string s = v != nullptr ? std::string(v) : std::string();
        benchmark::DoNotOptimize(s);
    }
}

void BM_Env_GetenvPresentBorrowed_Lumo(benchmark::State& state) {
    set_up_environment();
    for (auto _ : state) {
        auto n = sysenv::getenv_with(OsStr(PRESENT), [](lumo::core::slice::Slice<lumo::u8> v) { return v.len(); });
        benchmark::DoNotOptimize(n);
    }
}

void BM_Env_GetenvPresentBorrowed_Libc(benchmark::State& state) {
    set_up_environment();
    for (auto _ : state) {
        const char* v = getenv(PRESENT);
        size_t n = v != nullptr ? strlen(v) : 0;
        benchmark::DoNotOptimize(n);
    }
}

void BM_Env_GetenvAbsent_Lumo(benchmark::State& state) {
    set_up_environment();
    for (auto _ : state) {
        auto v = sysenv::getenv(OsStr(ABSENT));
        benchmark::DoNotOptimize(v);
    }
}

void BM_Env_GetenvAbsent_Libc(benchmark::State& state) {
    set_up_environment();
    for (auto _ : state) {
        const char* v = getenv(ABSENT);
        benchmark::DoNotOptimize(v);
    }
}

// 16 arguments of 24 bytes, stored as the saved arguments.
struct FakeArgs {
    std::vector<std::string> text;
    std::vector<const char*> argv;
    FakeArgs() {
        for (int i = 0; i < 16; ++i) text.push_back("--argument-number-" + std::to_string(100000 + i));
        for (const auto& t : text) argv.push_back(t.c_str());
        argv.push_back(nullptr);
    }
};

const FakeArgs& fake_args() {
    static const FakeArgs a;
    return a;
}

void BM_Env_ArgsIterate_Lumo(benchmark::State& state) {
    const FakeArgs& a = fake_args();
    const lumo::i64 saved_argc = lumo::std::sys::args::unix::imp::argc();
    const char* const* saved_argv = lumo::std::sys::args::unix::imp::argv();
    lumo::std::sys::args::unix::imp::init(16, a.argv.data());
    for (auto _ : state) {
        size_t total = 0;
        for (OsString s : lumo::std::env::args_os()) total += s.len();
        benchmark::DoNotOptimize(total);
    }
    lumo::std::sys::args::unix::imp::init(saved_argc, saved_argv);
}

void BM_Env_ArgsIterate_StdVector(benchmark::State& state) {
    const FakeArgs& a = fake_args();
    for (auto _ : state) {
        std::vector<std::string> v;
        v.reserve(16);
        for (int i = 0; i < 16 && a.argv[i] != nullptr; ++i) v.emplace_back(a.argv[i]);
        size_t total = 0;
        for (const std::string& s : v) total += s.size();
        benchmark::DoNotOptimize(total);
    }
}

}  // namespace

BENCHMARK(BM_Env_GetenvPresent_Lumo);
BENCHMARK(BM_Env_GetenvPresent_Libc);
BENCHMARK(BM_Env_GetenvPresent_LibcString);
BENCHMARK(BM_Env_GetenvPresentBorrowed_Lumo);
BENCHMARK(BM_Env_GetenvPresentBorrowed_Libc);
BENCHMARK(BM_Env_GetenvAbsent_Lumo);
BENCHMARK(BM_Env_GetenvAbsent_Libc);
BENCHMARK(BM_Env_ArgsIterate_Lumo);
BENCHMARK(BM_Env_ArgsIterate_StdVector);

BENCHMARK_MAIN();

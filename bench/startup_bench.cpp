// Process start-up: posix_spawn and wait4 (waitpid that also returns the child's usage) of a
// program that prints nothing through this library (bench/programs/startup_lumo.cpp) against
// the same empty program in C (bench/programs/startup_c.c), with two references between them
// (the C program with the unwinder, and with an empty shared object). Wall time, since the
// work happens in the child; the counter child_cpu_ns is the child's own user + system time,
// steadier on a busy machine.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs `path` once and waits for it, adding the child's CPU time to `cpu_ns`; an empty string
// on success, else what went wrong.
std::string spawn_and_wait(const char* path, double& cpu_ns) {
    char* const argv[] = {const_cast<char*>(path), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, path, nullptr, nullptr, argv, environ);
    if (rc != 0) return std::string("posix_spawn ") + path + ": " + std::strerror(rc);
    int status;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return std::string("wait4: ") + std::strerror(errno);
    }
    auto ns = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_usec) * 1e3; };
    cpu_ns += ns(usage.ru_utime) + ns(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string(path) + " did not exit with status 0";
    return {};
}

void spawn_loop(benchmark::State& state, const char* path) {
    double cpu_ns = 0;
    for (auto _ : state) {
        std::string error = spawn_and_wait(path, cpu_ns);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["child_cpu_ns"] = benchmark::Counter(cpu_ns, benchmark::Counter::kAvgIterations);
}

void BM_Startup_Spawn_Lumo(benchmark::State& s) { spawn_loop(s, LUMO_BENCH_STARTUP_LUMO); }
void BM_Startup_Spawn_C(benchmark::State& s) { spawn_loop(s, LUMO_BENCH_STARTUP_C); }
// References: the C program with the unwinder in NEEDED, and with an empty shared object that
// needs the unwinder, found through the RUNPATH (what any library built this way costs).
void BM_Startup_Spawn_CUnwinder(benchmark::State& s) { spawn_loop(s, LUMO_BENCH_STARTUP_C_UNWINDER); }
void BM_Startup_Spawn_CEmptyObject(benchmark::State& s) { spawn_loop(s, LUMO_BENCH_STARTUP_C_EMPTY_OBJECT); }
// About a millisecond per spawn: a longer minimum time than the other rows, for enough runs.
BENCHMARK(BM_Startup_Spawn_Lumo)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_Startup_Spawn_C)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_Startup_Spawn_CUnwinder)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_Startup_Spawn_CEmptyObject)->UseRealTime()->MinTime(0.2);

}  // namespace

BENCHMARK_MAIN();

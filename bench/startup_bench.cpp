// Process start-up: posix_spawn and wait4 (waitpid that also returns the child's usage) of a
// program that prints nothing through this library (bench/programs/startup_lumo.cpp) against
// the same empty program in C (bench/programs/startup_c.c), with two references between them
// (the C program with the unwinder, and with an empty shared object). Then the whole life of a
// "hello" program entered through the runtime with LUMO_MAIN (bench/programs/
// startup_hello_lumo.cpp) against the same program in C (startup_hello_c.c), both writing to
// /dev/null. Wall time, since the work happens in the child; the counter child_cpu_ns is the
// child's own user + system time, steadier on a busy machine.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs `path` once (with `actions` for its descriptors, when given) and waits for it, adding
// the child's CPU time to `cpu_ns`; an empty string on success, else what went wrong.
std::string spawn_and_wait(const char* path, double& cpu_ns, const posix_spawn_file_actions_t* actions = nullptr) {
    char* const argv[] = {const_cast<char*>(path), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, path, actions, nullptr, argv, environ);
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

void spawn_loop(benchmark::State& state, const char* path, const posix_spawn_file_actions_t* actions = nullptr) {
    double cpu_ns = 0;
    for (auto _ : state) {
        std::string error = spawn_and_wait(path, cpu_ns, actions);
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
// The hello programs print to /dev/null: the same one write for both, and none into the
// benchmark's own output.
void hello_loop(benchmark::State& state, const char* path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    spawn_loop(state, path, &actions);
    posix_spawn_file_actions_destroy(&actions);
}
void BM_Startup_Hello_Lumo(benchmark::State& s) { hello_loop(s, LUMO_BENCH_STARTUP_HELLO_LUMO); }
void BM_Startup_Hello_C(benchmark::State& s) { hello_loop(s, LUMO_BENCH_STARTUP_HELLO_C); }
// About a millisecond per spawn: a longer minimum time than the other rows, for enough runs.
BENCHMARK(BM_Startup_Spawn_Lumo)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_Startup_Spawn_C)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_Startup_Spawn_CUnwinder)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_Startup_Spawn_CEmptyObject)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_Startup_Hello_Lumo)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_Startup_Hello_C)->UseRealTime()->MinTime(0.2);

}  // namespace

BENCHMARK_MAIN();

// Processes: running /bin/true to its end. Command::output() (two pipes, /dev/null for stdin,
// posix_spawnp, reading both pipes to their ends, waitpid) and Command::status() (spawn and
// wait) against a bare posix_spawn + waitpid (_PosixSpawn), and output() against the same
// work written on raw calls (_RawPipes: the pipes, /dev/null, posix_spawn with three dup2
// actions, poll-free reads to end of input, waitpid). Wall time: the parent mostly waits.
#include <lumo/std/process/command.hpp>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// POSIX leaves this declaration to the program. The raw rows pass it on so the child gets this
// process's environment.
extern char** environ;

namespace {

// A writable array, since argv's elements are `char*` and a string literal does not convert to
// that.
char TRUE_PATH[] = "/bin/true";
char* const TRUE_ARGV[] = {TRUE_PATH, nullptr};

void BM_Process_OutputTrue_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        auto out = lumo::std::process::Command("/bin/true").output();
        // The order matters: is_err() short-circuits, so value_unchecked() is reached only when
        // there is a value.
        if (out.is_err() || !out.value_unchecked().status.success()) {
            state.SkipWithError("output() failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_Process_StatusTrue_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        auto st = lumo::std::process::Command("/bin/true").status();
        if (st.is_err() || !st.value_unchecked().success()) {
            state.SkipWithError("status() failed");
            break;
        }
    }
}

// One body for two rows, so both output() and status() have the same floor. With no file actions
// or attributes, the child keeps the parent's descriptors.
void bare_spawn(benchmark::State& state) {
    for (auto _ : state) {
        pid_t pid;
        // posix_spawn returns the error number itself, hence the test against 0 and not -1.
        if (posix_spawn(&pid, TRUE_PATH, nullptr, nullptr, TRUE_ARGV, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int st;
        // A signal can interrupt the wait, so it is retried; an unreaped child would stay a
        // zombie.
        while (waitpid(pid, &st, 0) == -1 && errno == EINTR) {
        }
        benchmark::DoNotOptimize(st);
    }
}
void BM_Process_OutputTrue_PosixSpawn(benchmark::State& state) { bare_spawn(state); }
void BM_Process_StatusTrue_PosixSpawn(benchmark::State& state) { bare_spawn(state); }

void BM_Process_OutputTrue_RawPipes(benchmark::State& state) {
    char buf[4096];
    for (auto _ : state) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2 failed");
            break;
        }
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        posix_spawn_file_actions_t fa;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&fa);
        posix_spawnattr_init(&attr);
        // The copies made by dup2 do not carry close-on-exec, so the child keeps 0, 1 and 2 while
        // the O_CLOEXEC originals vanish at exec.
        posix_spawn_file_actions_adddup2(&fa, null, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        sigset_t set;
        sigemptyset(&set);
        // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default in
        // the child.
        sigaddset(&set, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &set);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid;
        int rc = posix_spawnp(&pid, TRUE_PATH, &fa, &attr, TRUE_ARGV, environ);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        close(null);
        // The parent's write ends must be closed before the reads below: a pipe reports end of
        // input only once no write end is open.
        close(out[1]);
        close(err[1]);
        if (rc != 0) {
            state.SkipWithError("posix_spawnp failed");
            break;
        }
        // Draining one pipe after the other relies on a child that writes little to stderr; one
        // that filled that pipe would block while the parent waited here.
        while (read(out[0], buf, sizeof buf) > 0) {
        }
        while (read(err[0], buf, sizeof buf) > 0) {
        }
        close(out[0]);
        close(err[0]);
        int st;
        while (waitpid(pid, &st, 0) == -1 && errno == EINTR) {
        }
        benchmark::DoNotOptimize(st);
    }
}

// Real time also decides the iteration count, which the parent's small CPU time would inflate.
BENCHMARK(BM_Process_OutputTrue_Lumo)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Process_OutputTrue_PosixSpawn)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Process_OutputTrue_RawPipes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Process_StatusTrue_Lumo)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Process_StatusTrue_PosixSpawn)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

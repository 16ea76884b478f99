// Files: copying a 256 MiB file (in the page cache) to a new file in the same directory, process
// for process: bench/programs/copy_lumo.cpp, which copies with this library's kernel-copy
// primitives in the order of a whole-file copy (_Lumo), against coreutils `cp` (_Cp). Wall
// time, since the work happens in the child; child_cpu_ns is the child's own user + system time.
// 256 MiB rather than 1 GiB keeps the run short (each copy is written to the page cache and
// removed again).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr std::size_t FILE_BYTES = 256u << 20;

std::string temp_dir() {
    const char* dir = getenv("TMPDIR");
    return dir != nullptr && *dir != 0 ? dir : "/tmp";
}

// The source every row copies; made once, removed at exit.
const std::string& source() {
    static const std::string path = [] {
        std::string p = temp_dir() + "/lumo-fs-bench-XXXXXX";
        int fd = mkstemp(p.data());
        if (fd < 0) abort();
        std::vector<unsigned char> chunk(1 << 20);
        std::mt19937_64 rng(5);
        for (unsigned char& b : chunk) b = static_cast<unsigned char>(rng());
        for (std::size_t done = 0; done < FILE_BYTES; done += chunk.size())
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) abort();
        fsync(fd);
        close(fd);
        return p;
    }();
    // Registered after the name is made, so it runs before the name is destroyed.
    static const bool removed_at_exit = (atexit([] { unlink(path.c_str()); }), true);
    (void)removed_at_exit;
    return path;
}

void copy_loop(benchmark::State& state, const char* program) {
    const std::string& src = source();
    std::string dst = src + ".copy";
    double cpu_ns = 0;
    for (auto _ : state) {
        char* const argv[] = {const_cast<char*>(program), const_cast<char*>(src.c_str()), dst.data(), nullptr};
        pid_t pid;
        int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
        if (rc != 0) {
            state.SkipWithError(std::strerror(rc));
            break;
        }
        int status;
        struct rusage usage;
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        auto ns = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_usec) * 1e3; };
        cpu_ns += ns(usage.ru_utime) + ns(usage.ru_stime);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the copy failed");
            break;
        }
        state.PauseTiming();
        unlink(dst.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
    state.counters["child_cpu_ns"] = benchmark::Counter(cpu_ns, benchmark::Counter::kAvgIterations);
}

void BM_Fs_Copy256MiB_Lumo(benchmark::State& s) { copy_loop(s, LUMO_BENCH_COPY_LUMO); }
void BM_Fs_Copy256MiB_Cp(benchmark::State& s) { copy_loop(s, "cp"); }
BENCHMARK(BM_Fs_Copy256MiB_Lumo)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fs_Copy256MiB_Cp)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

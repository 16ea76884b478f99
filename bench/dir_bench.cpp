// Directories: removing a tree of 10 000 files (100 directories of 100 files) process for
// process, bench/programs/rmtree_lumo.cpp with fs::remove_dir_all (_Lumo) against coreutils
// `rm -rf` (_Rm), wall time with the child's CPU time as child_cpu_ns (the tree is made again,
// untimed, before each removal); and listing 10 000 names with fs::read_dir (_Lumo) against
// std::filesystem::directory_iterator (_StdFs), each entry's name looked at once.
#include <lumo/std/fs/dir.hpp>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

// An empty TMPDIR counts as unset, so both cases fall back to /tmp.
std::string temp_dir() {
    const char* dir = getenv("TMPDIR");
    return dir != nullptr && *dir != 0 ? dir : "/tmp";
}

// A fresh directory that the benchmark works in; removed at exit.
const std::string& work_dir() {
    static const std::string path = [] {
        // mkdtemp overwrites the six X characters in place, which is why it gets the string's own
        // writable buffer.
        std::string p = temp_dir() + "/lumo-dir-bench-XXXXXX";
        if (mkdtemp(p.data()) == nullptr) abort();
        return p;
    }();
    // Being a static, this initializer registers the handler once, however often the function is
    // called. It has to come after `path`: exit handlers and static destructors run in reverse
    // order, so the handler still finds the string alive.
    static const bool removed_at_exit = (atexit([] {
                                             std::string cmd = "rm -rf '" + path + "'";
                                             if (system(cmd.c_str()) != 0) abort();
                                         }),
                                         true);
    (void)removed_at_exit;
    return path;
}

// The root must not exist yet: mkdir and O_EXCL fail on anything left over, and the process aborts
// instead of timing a tree of the wrong size.
void make_tree(const std::string& root) {
    if (mkdir(root.c_str(), 0755) != 0) abort();
    for (int d = 0; d < 100; ++d) {
        std::string dir = root + "/d" + std::to_string(d);
        if (mkdir(dir.c_str(), 0755) != 0) abort();
        for (int f = 0; f < 100; ++f) {
            std::string file = dir + "/f" + std::to_string(f);
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) abort();
            close(fd);
        }
    }
}

// Each pass rebuilds the tree with the clock paused, then times the spawn, the child's run and the
// wait for it. A null `flag` means the program takes the tree as its only argument.
void remove_loop(benchmark::State& state, const char* program, const char* flag) {
    std::string tree = work_dir() + "/tree";
    double cpu_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        make_tree(tree);
        state.ResumeTiming();
        // The four slots fit the longest case: rm, -rf, the tree and the closing null. Without a
        // flag the tree moves to slot 1 and slots 2 and 3 stay null.
        char* argv[4] = {const_cast<char*>(program), nullptr, nullptr, nullptr};
        int at = 1;
        if (flag != nullptr) argv[at++] = const_cast<char*>(flag);
        argv[at] = tree.data();
        pid_t pid;
        // The call returns the error number itself, so `rc` and not errno goes to strerror. A bare
        // name such as rm is looked up in PATH.
        int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
        if (rc != 0) {
            state.SkipWithError(std::strerror(rc));
            break;
        }
        int status;
        struct rusage usage;
        // wait4 reports the usage of this one child, where getrusage would sum all children waited
        // for. A signal may interrupt it, hence the retry.
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        auto ns = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_usec) * 1e3; };
        cpu_ns += ns(usage.ru_utime) + ns(usage.ru_stime);
        struct stat st;
        // Exit status 0 is not enough: lstat must also fail, proving the tree is gone, or the next
        // make_tree would abort.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lstat(tree.c_str(), &st) == 0) {
            state.SkipWithError("the removal failed");
            break;
        }
    }
    // The sum over all passes is divided by the iteration count, giving CPU time per removal.
    state.counters["child_cpu_ns"] = benchmark::Counter(cpu_ns, benchmark::Counter::kAvgIterations);
}

void BM_Dir_RemoveTree10k_Lumo(benchmark::State& s) { remove_loop(s, LUMO_BENCH_RMTREE_LUMO, nullptr); }
void BM_Dir_RemoveTree10k_Rm(benchmark::State& s) { remove_loop(s, "rm", "-rf"); }
// The work happens in the child, so this process's own CPU time would say little; real time drives
// the measurement.
BENCHMARK(BM_Dir_RemoveTree10k_Lumo)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dir_RemoveTree10k_Rm)->UseRealTime()->Unit(benchmark::kMillisecond);

// The directory of 10 000 empty files that both listings read; made once.
const std::string& listing_dir() {
    // It lies beside the removal loop's tree, under the working directory, so the exit handler
    // deletes it too.
    static const std::string path = [] {
        std::string p = work_dir() + "/list";
        if (mkdir(p.c_str(), 0755) != 0) abort();
        for (int f = 0; f < 10000; ++f) {
            std::string file = p + "/entry-" + std::to_string(f);
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) abort();
            close(fd);
        }
        return p;
    }();
    return path;
}

void BM_Dir_ReadDir10k_Lumo(benchmark::State& state) {
    // Fetched before the loop, so that creating the files on first use is not timed.
    const std::string& dir = listing_dir();
    lumo::std::path::Path p(lumo::Str(dir.data(), dir.size()));
    for (auto _ : state) {
        size_t count = 0, bytes = 0;
        auto rd = lumo::std::fs::read_dir(p);
        if (rd.is_err()) {
            state.SkipWithError("read_dir failed");
            break;
        }
        auto& list = rd.value_unchecked();
        while (auto e = list.next()) {
            bytes += e->value_unchecked().file_name_ref().len();
            ++count;
        }
        // Counting "." and ".." would give 10002 and fail here.
        if (count != 10000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_Dir_ReadDir10k_StdFs(benchmark::State& state) {
    std::filesystem::path p(listing_dir());
    for (auto _ : state) {
        size_t count = 0, bytes = 0;
        for (const auto& e : std::filesystem::directory_iterator(p)) {
            // This adds the length of the whole path, directory included; the sum only keeps the
            // loop from being optimized away.
            bytes += e.path().native().size();
            ++count;
        }
        if (count != 10000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Dir_ReadDir10k_Lumo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dir_ReadDir10k_StdFs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The DWARF resolver against addr2line, llvm-symbolizer and elfutils' libdw, process for
// process: each side is a child that reads the same address list on standard input and writes
// every address's inlined frames (name, file:line) to /dev/null. The object is this build's
// libstd-*.so (-O2 -g); the addresses are 10 000 picked evenly at random from its .text, the
// same list for every side. Rows:
//   BM_Dwarf_Batch10k_<Who>      the whole list in one new process (wall time; child_cpu_ns
//                                the child's CPU time; peak_rss_kib its peak resident memory)
//   BM_Dwarf_FirstSymbol_<Who>   one address in a new process: time to the first symbol
//   BM_Dwarf_InProcess_Lumo      create() and the 10 000 lookups inside this process (no peer)
//   BM_Dwarf_Warm_Lumo           the 10 000 lookups again on a context that has seen them
// Who: Lumo (bench/programs/dwarf_resolve_lumo.cpp), Addr2line (`addr2line -f -i -e`),
// LlvmSymbolizer (`llvm-symbolizer --no-demangle --obj`), Libdw
// (bench/programs/dwarf_resolve_libdw.cpp, dwfl_module_getsrc + dwarf_getscopes).
#include <support/dwarf_sections.hpp>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace dw = lumo::std::sys::backtrace::dwarf;

const char* const OBJECT = LUMO_BENCH_DWARF_OBJECT;

std::vector<uint64_t> pick_addresses(size_t n) {
    lumo_test::ElfSections elf(OBJECT);
    lumo_test::ElfSections::Section text = elf.section(".text");
    std::vector<uint64_t> out;
    if (text.size == 0) return out;
    uint64_t x = 0x9e3779b97f4a7c15u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out.push_back(text.addr + x % text.size);
    }
    return out;
}

struct Lists {
    std::string batch, first;
    std::vector<uint64_t> addrs;
    Lists() {
        addrs = pick_addresses(10000);
        std::string dir = "/tmp/lumo_dwarf_bench_" + std::to_string(::getpid());
        batch = dir + "_batch";
        first = dir + "_first";
        std::ofstream b(batch), f(first);
        for (uint64_t a : addrs) b << "0x" << std::hex << a << "\n";
        if (!addrs.empty()) f << "0x" << std::hex << addrs[0] << "\n";
    }
    ~Lists() {
        std::remove(batch.c_str());
        std::remove(first.c_str());
    }
};
const Lists& lists() {
    static Lists l;
    return l;
}

bool exists(const char* p) {
    struct stat st{};
    return ::stat(p, &st) == 0;
}

struct Child {
    double wall_ns = 0, cpu_ns = 0;
    long peak_kib = 0;
};

// run(): argv[0] with standard input from `input` and output to /dev/null; empty on success.
std::string run(const std::vector<std::string>& args, const std::string& input, Child& c) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return std::string("posix_spawn ") + argv[0] + ": " + std::strerror(rc);
    int status;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return std::string("wait4: ") + std::strerror(errno);
    }
    auto t1 = std::chrono::steady_clock::now();
    auto ns = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_usec) * 1e3; };
    c.wall_ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    c.cpu_ns = ns(usage.ru_utime) + ns(usage.ru_stime);
    c.peak_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return args[0] + " did not exit with status 0";
    return {};
}

void child_loop(benchmark::State& state, const std::vector<std::string>& args, bool batch) {
    if (!exists(args[0].c_str())) {
        state.SkipWithError((args[0] + " is not installed").c_str());
        return;
    }
    if (lists().addrs.empty()) {
        state.SkipWithError("the object has no .text");
        return;
    }
    const std::string& input = batch ? lists().batch : lists().first;
    double cpu = 0;
    long peak = 0;
    for (auto _ : state) {
        Child c;
        std::string error = run(args, input, c);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        cpu += c.cpu_ns;
        if (c.peak_kib > peak) peak = c.peak_kib;
    }
    state.counters["child_cpu_ns"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["peak_rss_kib"] = static_cast<double>(peak);
}

std::vector<std::string> lumo_args() { return {LUMO_BENCH_DWARF_RESOLVE_LUMO, OBJECT}; }
std::vector<std::string> addr2line_args() { return {"/usr/bin/addr2line", "-f", "-i", "-e", OBJECT}; }
std::vector<std::string> symbolizer_args() {
    return {"/usr/bin/llvm-symbolizer", "--no-demangle", std::string("--obj=") + OBJECT};
}
#if LUMO_HAVE_LIBDW
std::vector<std::string> libdw_args() { return {LUMO_BENCH_DWARF_RESOLVE_LIBDW, OBJECT}; }
#endif

void BM_Dwarf_Batch10k_Lumo(benchmark::State& s) { child_loop(s, lumo_args(), true); }
void BM_Dwarf_Batch10k_Addr2line(benchmark::State& s) { child_loop(s, addr2line_args(), true); }
void BM_Dwarf_Batch10k_LlvmSymbolizer(benchmark::State& s) { child_loop(s, symbolizer_args(), true); }
void BM_Dwarf_FirstSymbol_Lumo(benchmark::State& s) { child_loop(s, lumo_args(), false); }
void BM_Dwarf_FirstSymbol_Addr2line(benchmark::State& s) { child_loop(s, addr2line_args(), false); }
void BM_Dwarf_FirstSymbol_LlvmSymbolizer(benchmark::State& s) { child_loop(s, symbolizer_args(), false); }
BENCHMARK(BM_Dwarf_Batch10k_Lumo)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwarf_Batch10k_Addr2line)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwarf_Batch10k_LlvmSymbolizer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwarf_FirstSymbol_Lumo)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwarf_FirstSymbol_Addr2line)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwarf_FirstSymbol_LlvmSymbolizer)->UseRealTime()->Unit(benchmark::kMillisecond);
#if LUMO_HAVE_LIBDW
void BM_Dwarf_Batch10k_Libdw(benchmark::State& s) { child_loop(s, libdw_args(), true); }
void BM_Dwarf_FirstSymbol_Libdw(benchmark::State& s) { child_loop(s, libdw_args(), false); }
BENCHMARK(BM_Dwarf_Batch10k_Libdw)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwarf_FirstSymbol_Libdw)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

void count(void* cx, const dw::FrameInfo&) { ++*static_cast<size_t*>(cx); }

void BM_Dwarf_InProcess_Lumo(benchmark::State& state) {
    lumo_test::ElfSections elf(OBJECT);
    dw::Sections s = lumo_test::dwarf_sections(elf);
    const std::vector<uint64_t>& addrs = lists().addrs;
    size_t frames = 0;
    for (auto _ : state) {
        auto cx = dw::Context::create(s, nullptr, nullptr);
        if (cx.is_none()) {
            state.SkipWithError("no debug information");
            return;
        }
        for (uint64_t a : addrs) (*cx)->find_frames(a, dw::SplitLoader{nullptr, nullptr}, dw::FrameSink{&count, &frames});
    }
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * addrs.size()));
}
BENCHMARK(BM_Dwarf_InProcess_Lumo)->Unit(benchmark::kMillisecond);

void BM_Dwarf_Warm_Lumo(benchmark::State& state) {
    lumo_test::ElfSections elf(OBJECT);
    dw::Sections s = lumo_test::dwarf_sections(elf);
    const std::vector<uint64_t>& addrs = lists().addrs;
    auto cx = dw::Context::create(s, nullptr, nullptr);
    if (cx.is_none()) {
        state.SkipWithError("no debug information");
        return;
    }
    size_t frames = 0;
    for (uint64_t a : addrs) (*cx)->find_frames(a, dw::SplitLoader{nullptr, nullptr}, dw::FrameSink{&count, &frames});
    for (auto _ : state)
        for (uint64_t a : addrs) (*cx)->find_frames(a, dw::SplitLoader{nullptr, nullptr}, dw::FrameSink{&count, &frames});
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * addrs.size()));
}
BENCHMARK(BM_Dwarf_Warm_Lumo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

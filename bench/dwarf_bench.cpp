// The DWARF resolver against addr2line, llvm-symbolizer and elfutils' libdw, process for
// process: each side is a child that reads the same address list on standard input and writes
// every address's inlined frames (name, file:line) to /dev/null. The object is this build's
// libstd-*.so (-O2 -g); the addresses are 10 000 picked evenly at random from its .text, the
// same list for every side. Rows:
//   BM_Dwarf_Batch10k_<Who>      the whole list in one new process (wall time; child_cpu_ns
//                                the child's CPU time; peak_rss_kib its peak resident memory)
//   BM_Dwarf_FirstSymbol_<Who>   one address in a new process: time to the first symbol
//   BM_Dwarf_InProcess_Lumo      Mapping::create() and the 10 000 lookups inside this process
//                                (no peer)
//   BM_Dwarf_Warm_Lumo           the 10 000 lookups again on a mapping that has seen them
// The Lumo side takes a backtrace's path: Mapping::create and Mapping::find_frames (the
// library's mapped file, object parser, debug-file search and symbol-table naming). The
// addresses are picked with the test support's own section finder, apart from the code measured.
// Who: Lumo (bench/programs/dwarf_resolve_lumo.cpp), Addr2line (`addr2line -f -i -e`),
// LlvmSymbolizer (`llvm-symbolizer --no-demangle --obj`), Libdw
// (bench/programs/dwarf_resolve_libdw.cpp, dwfl_module_getsrc + dwarf_getscopes).
#include <std/src/sys/backtrace/mapping.hpp>
#include <support/elf_sections.hpp>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace bt = lumo::std::sys::backtrace;
namespace dw = bt::dwarf;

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
// fork, not posix_spawn: a vfork child shares this process's memory until it execs, and the
// kernel would count this process's resident set into the child's peak.
std::string run(const std::vector<std::string>& args, const std::string& input, Child& c) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        int in = ::open(input.c_str(), O_RDONLY);
        int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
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

lumo::core::option::Option<lumo::alloc::boxed::Box<bt::Mapping>> mapping() {
    return bt::Mapping::create(dw::Bytes(reinterpret_cast<const lumo::u8*>(OBJECT), std::strlen(OBJECT)));
}

void BM_Dwarf_InProcess_Lumo(benchmark::State& state) {
    const std::vector<uint64_t>& addrs = lists().addrs;
    size_t frames = 0;
    for (auto _ : state) {
        auto m = mapping();
        if (m.is_none()) {
            state.SkipWithError("the object does not map");
            return;
        }
        for (uint64_t a : addrs) (void)(*m)->find_frames(a, dw::FrameSink{&count, &frames});
    }
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * addrs.size()));
}
BENCHMARK(BM_Dwarf_InProcess_Lumo)->Unit(benchmark::kMillisecond);

void BM_Dwarf_Warm_Lumo(benchmark::State& state) {
    const std::vector<uint64_t>& addrs = lists().addrs;
    auto m = mapping();
    if (m.is_none()) {
        state.SkipWithError("the object does not map");
        return;
    }
    size_t frames = 0;
    for (uint64_t a : addrs) (void)(*m)->find_frames(a, dw::FrameSink{&count, &frames});
    for (auto _ : state)
        for (uint64_t a : addrs) (void)(*m)->find_frames(a, dw::FrameSink{&count, &frames});
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * addrs.size()));
}
BENCHMARK(BM_Dwarf_Warm_Lumo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

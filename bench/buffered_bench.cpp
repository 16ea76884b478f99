// Buffered reading: every line of a 100 MiB text file (lines of 1 to 159 characters, in the
// page cache), open and close included: BufReader<File>::read_line into one String cleared per
// line (_Lumo, UTF-8 checked per line) against std::getline from an std::ifstream into one
// std::string (_Getline).
#include <lumo/alloc/io/buffered/bufreader.hpp>
#include <lumo/std/fs/file.hpp>

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr std::size_t FILE_BYTES = 100u << 20;

const std::string& lines_file() {
    static const std::string path = [] {
        const char* dir = getenv("TMPDIR");
        std::string p = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/lumo-lines-bench-XXXXXX";
        int fd = mkstemp(p.data());
        if (fd < 0) abort();
        std::mt19937 rng(3);
        std::string text;
        text.reserve(FILE_BYTES + 256);
        while (text.size() < FILE_BYTES) {
            std::size_t n = rng() % 160;
            for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(' ' + rng() % 95));
            text.push_back('\n');
        }
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
        close(fd);
        return p;
    }();
    // Registered after the name is made, so it runs before the name is destroyed.
    static const bool removed_at_exit = (atexit([] { unlink(path.c_str()); }), true);
    (void)removed_at_exit;
    return path;
}

void BM_Buffered_ReadLine100MiB_Lumo(benchmark::State& state) {
    const std::string& path = lines_file();
    for (auto _ : state) {
        auto f = lumo::std::fs::File::open(lumo::Str(path.data(), path.size())).unwrap();
        lumo::alloc::io::buffered::BufReader<lumo::std::fs::File> r(static_cast<lumo::std::fs::File&&>(f));
        lumo::alloc::string::String line;
        std::size_t count = 0, bytes = 0;
        for (;;) {
            line.clear();
            lumo::usize n = r.read_line(line).unwrap();
            if (n == 0) break;
            ++count;
            bytes += line.len();
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
}

void BM_Buffered_ReadLine100MiB_Getline(benchmark::State& state) {
    const std::string& path = lines_file();
    for (auto _ : state) {
        std::ifstream in(path);
        std::string line;
        std::size_t count = 0, bytes = 0;
        while (std::getline(in, line)) {
            ++count;
            bytes += line.size();
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
}

BENCHMARK(BM_Buffered_ReadLine100MiB_Lumo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Buffered_ReadLine100MiB_Getline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

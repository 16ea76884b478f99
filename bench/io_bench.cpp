// I/O: the error value and reading a whole file, each next to what a C++ programmer would use.
//
//  ErrorFromOsCode  an error from an errno value (one of 1024, cycling through 1 to 133):
//      std::io::from_os_code (_Lumo) against std::error_code(code, std::system_category())
//      (_Std).
//  ErrorFromKind  an error of a fixed kind: io::Error(ErrorKind) (_Lumo) against
//      std::make_error_code(std::errc) (_Std).
//  ErrorKind  the classification of an existing OS error: io::Error::kind() (_Lumo) against
//      std::error_code::default_error_condition() (_Std).
//  ReadToEnd64MiB  a 64 MiB file (in the page cache) read whole into a new array, open and close
//      included: FileDesc::read_to_end into a Vec<u8> (_Lumo) against an fread loop of 64 KiB
//      chunks appended to a std::vector (_Fread), and, for scale, one fread into a
//      std::vector sized by fstat first (_FreadSized).
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/fd/unix.hpp>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

using lumo::core::io::Error;
using lumo::core::io::ErrorKind;

constexpr std::size_t FILE_BYTES = 64u << 20;

// 1024 errno values, 1 to 133, in a fixed random order.
const std::vector<int>& codes() {
    static const std::vector<int> c = [] {
        std::mt19937 rng(7);
        std::vector<int> v(1024);
        for (int& x : v) x = static_cast<int>(rng() % 133) + 1;
        return v;
    }();
    return c;
}

// The file every read-to-end row reads; made once, removed at exit.
const std::string& big_file() {
    static const std::string path = [] {
        const char* dir = getenv("TMPDIR");
        std::string p = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/lumo-io-bench-XXXXXX";
        int fd = mkstemp(p.data());
        if (fd < 0) abort();
        std::vector<unsigned char> chunk(1 << 20);
        std::mt19937_64 rng(11);
        for (unsigned char& b : chunk) b = static_cast<unsigned char>(rng());
        for (std::size_t done = 0; done < FILE_BYTES; done += chunk.size())
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) abort();
        close(fd);
        return p;
    }();
    // Registered after the name is made, so it runs before the name is destroyed (registered
    // inside the initializer, it ran after and unlinked nothing).
    static const bool removed_at_exit = (atexit([] { unlink(path.c_str()); }), true);
    (void)removed_at_exit;
    return path;
}

void BM_Io_ErrorFromOsCode_Lumo(benchmark::State& state) {
    const std::vector<int>& c = codes();
    std::size_t i = 0;
    for (auto _ : state) {
        Error e = lumo::std::io::from_os_code(c[i++ & 1023]);
        benchmark::DoNotOptimize(e);
    }
}

void BM_Io_ErrorFromOsCode_Std(benchmark::State& state) {
    const std::vector<int>& c = codes();
    std::size_t i = 0;
    for (auto _ : state) {
        std::error_code e(c[i++ & 1023], std::system_category());
        benchmark::DoNotOptimize(e);
    }
}

void BM_Io_ErrorFromKind_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        Error e(ErrorKind::NotFound);
        benchmark::DoNotOptimize(e);
    }
}

void BM_Io_ErrorFromKind_Std(benchmark::State& state) {
    for (auto _ : state) {
        std::error_code e = std::make_error_code(std::errc::no_such_file_or_directory);
        benchmark::DoNotOptimize(e);
    }
}

void BM_Io_ErrorKind_Lumo(benchmark::State& state) {
    std::vector<Error> errors;
    for (int c : codes()) errors.push_back(lumo::std::io::from_os_code(c));
    std::size_t i = 0;
    for (auto _ : state) {
        const Error& e = errors[i++ & 1023];
        benchmark::DoNotOptimize(&e);
        ErrorKind k = e.kind();
        benchmark::DoNotOptimize(k);
    }
}

void BM_Io_ErrorKind_Std(benchmark::State& state) {
    std::vector<std::error_code> errors;
    for (int c : codes()) errors.emplace_back(c, std::system_category());
    std::size_t i = 0;
    for (auto _ : state) {
        const std::error_code& e = errors[i++ & 1023];
        benchmark::DoNotOptimize(&e);
        std::error_condition k = e.default_error_condition();
        benchmark::DoNotOptimize(k);
    }
}

void BM_Io_ReadToEnd64MiB_Lumo(benchmark::State& state) {
    const std::string& path = big_file();
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        auto file = lumo::std::sys::fd::unix::FileDesc::from_raw_fd(fd);
        lumo::alloc::vec::Vec<lumo::u8> bytes;
        if (file.read_to_end(bytes).is_err() || bytes.len() != FILE_BYTES) state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_BYTES));
}

void BM_Io_ReadToEnd64MiB_Fread(benchmark::State& state) {
    const std::string& path = big_file();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rbe");
        std::vector<unsigned char> bytes;
        unsigned char chunk[1 << 16];
        std::size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
        if (bytes.size() != FILE_BYTES) state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_BYTES));
}

void BM_Io_ReadToEnd64MiB_FreadSized(benchmark::State& state) {
    const std::string& path = big_file();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rbe");
        struct stat st;
        fstat(fileno(f), &st);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
        std::size_t n = fread(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        if (n != FILE_BYTES) state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_BYTES));
}

}  // namespace

BENCHMARK(BM_Io_ErrorFromOsCode_Lumo);
BENCHMARK(BM_Io_ErrorFromOsCode_Std);
BENCHMARK(BM_Io_ErrorFromKind_Lumo);
BENCHMARK(BM_Io_ErrorFromKind_Std);
BENCHMARK(BM_Io_ErrorKind_Lumo);
BENCHMARK(BM_Io_ErrorKind_Std);
// Each iteration reads 64 MiB: a longer minimum time gives each repetition a few of them.
BENCHMARK(BM_Io_ReadToEnd64MiB_Lumo)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Io_ReadToEnd64MiB_Fread)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Io_ReadToEnd64MiB_FreadSized)->Unit(benchmark::kMillisecond)->MinTime(0.3);

BENCHMARK_MAIN();

// Printing a formatted line (three integers and a text) to standard output, redirected to a
// file in /tmp or to a pipe that another thread drains. One iteration is one line; the times
// are per line (the figures of 1e6 lines are a million times these).
//
//  Println{File,Pipe}  line-buffered, one write per line on every side: println (_Lumo) against
//      fprintf (_Printf) and fmt::print (_Fmt) on a FILE over the same descriptor with
//      setvbuf(_IOLBF).
//  Buffered{File,Pipe}  the same lines through a BufWriter (8 KiB) over the locked standard
//      output (_Lumo) against fprintf and fmt::print on a FILE with setvbuf(_IOFBF, 8 KiB).
#include <lumo/alloc/io/buffered/bufwriter.hpp>
#include <lumo/prelude.hpp>
#include <lumo/std/io/stdio.hpp>

#include <benchmark/benchmark.h>

#if LUMO_HAVE_FMT
#include <fmt/core.h>
#endif

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>

using namespace lumo::prelude;

namespace {

enum class Sink { File, Pipe };

// Descriptor 1 on the sink for the length of one benchmark; the C library's stdout and the
// reporter's output stay where they were.
class Redirect {
public:
    explicit Redirect(Sink sink) {
        fflush(stdout);
        saved_ = dup(1);
        int fd = -1;
        if (sink == Sink::File) {
            const char* dir = getenv("TMPDIR");
            path_ = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/lumo-stdio-bench-XXXXXX";
            fd = mkstemp(path_.data());
            if (fd < 0) abort();
        } else {
            int fds[2];
            if (pipe(fds) != 0) abort();
            fd = fds[1];
            drain_fd_ = fds[0];
            drainer_ = std::thread([r = fds[0]] {
                static char buf[1 << 16];
                while (read(r, buf, sizeof buf) > 0) {
                }
            });
        }
        dup2(fd, 1);
        close(fd);
    }
    ~Redirect() {
        dup2(saved_, 1);
        close(saved_);
        if (drainer_.joinable()) {
            drainer_.join();  // every write end is closed now
            close(drain_fd_);
        }
        if (!path_.empty()) unlink(path_.c_str());
    }
    // A FILE of its own over descriptor 1, with the given buffering.
    FILE* file(int mode) {
        FILE* f = fdopen(dup(1), "w");
        if (f == nullptr) abort();
        setvbuf(f, nullptr, mode, 8192);
        return f;
    }

private:
    int saved_ = -1;
    int drain_fd_ = -1;
    std::string path_;
    std::thread drainer_;
};

const char TEXT[] = "a line of text";

void println_lumo(benchmark::State& state, Sink sink) {
    Redirect to(sink);
    int i = 0;
    for (auto _ : state) {
        println<"{} {} {} {}">(i, i * 7, -i, Str(TEXT));
        ++i;
    }
    (void)lumo::std::io::stdout().flush();
}

void println_printf(benchmark::State& state, Sink sink) {
    Redirect to(sink);
    FILE* f = to.file(_IOLBF);
    int i = 0;
    for (auto _ : state) {
        fprintf(f, "%d %d %d %s\n", i, i * 7, -i, TEXT);
        ++i;
    }
    fclose(f);
}

void buffered_lumo(benchmark::State& state, Sink sink) {
    Redirect to(sink);
    {
        lumo::alloc::io::buffered::BufWriter<lumo::std::io::StdoutLock> w(8192, lumo::std::io::stdout().lock());
        int i = 0;
        for (auto _ : state) {
            (void)lumo::core::io::write<"{} {} {} {}\n">(w, i, i * 7, -i, Str(TEXT));
            ++i;
        }
    }
    (void)lumo::std::io::stdout().flush();
}

void buffered_printf(benchmark::State& state, Sink sink) {
    Redirect to(sink);
    FILE* f = to.file(_IOFBF);
    int i = 0;
    for (auto _ : state) {
        fprintf(f, "%d %d %d %s\n", i, i * 7, -i, TEXT);
        ++i;
    }
    fclose(f);
}

#if LUMO_HAVE_FMT
void print_fmt(benchmark::State& state, Sink sink, int mode) {
    Redirect to(sink);
    FILE* f = to.file(mode);
    int i = 0;
    for (auto _ : state) {
        fmt::print(f, "{} {} {} {}\n", i, i * 7, -i, TEXT);
        ++i;
    }
    fclose(f);
}
#endif

void BM_Stdio_PrintlnFile_Lumo(benchmark::State& s) { println_lumo(s, Sink::File); }
void BM_Stdio_PrintlnFile_Printf(benchmark::State& s) { println_printf(s, Sink::File); }
void BM_Stdio_PrintlnPipe_Lumo(benchmark::State& s) { println_lumo(s, Sink::Pipe); }
void BM_Stdio_PrintlnPipe_Printf(benchmark::State& s) { println_printf(s, Sink::Pipe); }
void BM_Stdio_BufferedFile_Lumo(benchmark::State& s) { buffered_lumo(s, Sink::File); }
void BM_Stdio_BufferedFile_Printf(benchmark::State& s) { buffered_printf(s, Sink::File); }
void BM_Stdio_BufferedPipe_Lumo(benchmark::State& s) { buffered_lumo(s, Sink::Pipe); }
void BM_Stdio_BufferedPipe_Printf(benchmark::State& s) { buffered_printf(s, Sink::Pipe); }
BENCHMARK(BM_Stdio_PrintlnFile_Lumo);
BENCHMARK(BM_Stdio_PrintlnFile_Printf);
BENCHMARK(BM_Stdio_PrintlnPipe_Lumo);
BENCHMARK(BM_Stdio_PrintlnPipe_Printf);
BENCHMARK(BM_Stdio_BufferedFile_Lumo);
BENCHMARK(BM_Stdio_BufferedFile_Printf);
BENCHMARK(BM_Stdio_BufferedPipe_Lumo);
BENCHMARK(BM_Stdio_BufferedPipe_Printf);

#if LUMO_HAVE_FMT
void BM_Stdio_PrintlnFile_Fmt(benchmark::State& s) { print_fmt(s, Sink::File, _IOLBF); }
void BM_Stdio_PrintlnPipe_Fmt(benchmark::State& s) { print_fmt(s, Sink::Pipe, _IOLBF); }
void BM_Stdio_BufferedFile_Fmt(benchmark::State& s) { print_fmt(s, Sink::File, _IOFBF); }
void BM_Stdio_BufferedPipe_Fmt(benchmark::State& s) { print_fmt(s, Sink::Pipe, _IOFBF); }
BENCHMARK(BM_Stdio_PrintlnFile_Fmt);
BENCHMARK(BM_Stdio_PrintlnPipe_Fmt);
BENCHMARK(BM_Stdio_BufferedFile_Fmt);
BENCHMARK(BM_Stdio_BufferedPipe_Fmt);
#endif

}  // namespace
BENCHMARK_MAIN();

// The standard streams: closed descriptors, line buffering, locks, output capture, descriptor
// replacement and exit clean-up, observed in child processes.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/prelude.hpp>
#include <lumo/std/io/stdio.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/thread/builder.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/child.hpp"

using namespace lumo::prelude;
namespace stdio = lumo::std::io::stdio;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;

namespace {

// Borrows the string's bytes, so the string must outlive the slice. A temporary lasts until the
// end of the full expression, which is enough for a direct write(bytes("abc")).
Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }

// A pipe whose write end is descriptor 1 of the (child) process; pending() reads what has
// arrived without waiting.
struct StdoutPipe {
    int read_end = -1;
    // Replaces descriptor 1 of the calling process, so it belongs inside a run_child body. _exit
    // leaves the child without running exit handlers when no pipe can be made.
    StdoutPipe() {
        int fds[2];
        if (pipe(fds) != 0) _exit(90);
        dup2(fds[1], 1);
        // Descriptor 1 is now the write end, so the extra copy is closed and take_fd or a
        // replacement works on the sole one.
        close(fds[1]);
        read_end = fds[0];
        // Without O_NONBLOCK, pending() would hang on an empty pipe whose write end is still open.
        fcntl(read_end, F_SETFL, O_NONBLOCK);
    }
    std::string pending() const {
        std::string out;
        char buf[4096];
        for (;;) {
            ssize_t n = read(read_end, buf, sizeof buf);
            // Zero means end of input and -1 covers an empty pipe; both end the collection. Longer
            // output is gathered over several rounds of 4096 bytes.
            if (n <= 0) return out;
            out.append(buf, static_cast<size_t>(n));
        }
    }
};

// Failures inside a child are reported on its standard error, which the parent compares.
void check(bool ok, const char* what) {
    // A failed check does not stop the child; it only leaves a line on standard error. It uses C
    // stdio, not the streams under test, so the report does not depend on them.
    if (!ok) {
        std::fputs(what, stderr);
        std::fputs("\n", stderr);
    }
}

std::string text_of(const Vec<u8>& v) { return std::string(reinterpret_cast<const char*>(v.as_slice().data()), v.len()); }

std::string fd_target(int fd) {
    char link[64], target[PATH_MAX] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink does not terminate its result, so the string is built from the returned length. A
    // descriptor that is not open gives an empty string.
    ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Prints on standard output while it is being printed itself.
struct Nested {
    friend lumo::fmt::Result lumo_display(const Nested&, lumo::fmt::Formatter& f) {
        // This call starts while the outer print is still running, so it needs the stream to be
        // usable again from the same thread.
        println<"inner">();
        return f.write_str("X");
    }
};

stdio::OutputCapture new_capture() {
    return stdio::OutputCapture::new_(Vec<u8>());
}
// Locks the shared buffer to copy its text. If a holder of the lock panicked, the marker text is
// returned, and the comparisons then fail visibly.
std::string captured(const stdio::OutputCapture& c) {
    auto g = c->lock();
    return g.is_ok() ? text_of(*g.value_unchecked()) : std::string("<poisoned>");
}


TEST(Stdio, ClosedDescriptorsReadAsEmptyAndSwallowWrites) {
    auto r = lumo_test::run_child([] {
        // Copied before 0 and 1 are closed, because dup takes the lowest free number and would
        // otherwise land on one of them.
        int err = dup(2);
        close(0);
        close(1);
        println<"lost {}">(1);
        // With descriptor 1 closed the write still claims all three bytes, so programs started
        // without a standard output keep running.
        check(stdio::stdout().write(bytes("abc")).unwrap() == 3, "write did not report every byte");
        // Named strings, because the IoSlice array keeps borrowing their bytes after its own
        // statement; temporaries would be gone by the write.
        const std::string ab = "ab", cde = "cde";
        lumo::core::io::IoSlice parts[2] = {lumo::core::io::IoSlice(bytes(ab)), lumo::core::io::IoSlice(bytes(cde))};
        check(stdio::stdout().write_vectored(Slice<lumo::core::io::IoSlice>(parts, 2)).unwrap() == 5, "write_vectored did not report the sum");
        check(stdio::stdout().flush().is_ok(), "flush failed");
        u8 buf[4];
        check(stdio::stdin().read(SliceMut<u8>(buf, 4)).unwrap() == 0, "read on a closed stdin was not end of input");
        auto exact = stdio::stdin().read_exact(SliceMut<u8>(buf, 4));
        check(exact.is_err() && format<"{}">(exact.error_unchecked()).as_str() == Str("failed to fill whole buffer"),
              "read_exact did not fail with the end-of-input error");
        Vec<u8> all;
        check(stdio::stdin().read_to_end(all).unwrap() == 0, "read_to_end did not return 0");
        String line;
        check(stdio::stdin().read_line(line).unwrap() == 0, "read_line did not return 0");
        close(2);
        eprintln<"lost too">();
        check(stdio::stderr().write(bytes("xy")).unwrap() == 2, "stderr write did not report every byte");
        // Brings the original standard error back. Seeing just "done" in the parent shows that the
        // earlier checks passed and that "lost too" was dropped.
        dup2(err, 2);
        eprintln<"done">();
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.err, "done\n");
}

TEST(Stdio, StdoutHoldsAPartialLineUntilNewlineFlushOverflowOrCleanup) {
    auto r = lumo_test::run_child([] {
        // Must be in place before the first print, so that pending() sees each write as it
        // arrives.
        StdoutPipe p;
        print<"abc">();
        check(p.pending().empty(), "a partial line was written at once");
        println<"def">();
        // The newline pushes out the held "abc" together with the new text.
        check(p.pending() == "abcdef\n", "the line did not arrive with its newline");
        print<"x">();
        check(stdio::stdout().flush().is_ok() && p.pending() == "x", "flush did not write the partial line");
        // 1500 bytes with no newline must come out in full without a flush, so a partial line is
        // held only up to a limit.
        std::string big(1500, 'z');
        (void)stdio::stdout().write_all(bytes(big));
        check(p.pending() == big, "an overflowing partial line was held back");
        print<"y">();
        check(p.pending().empty(), "a partial line was written at once");
        // From here on output is no longer buffered, which is why cleanup comes last: "z" arrives
        // at once without a newline.
        stdio::cleanup();
        check(p.pending() == "y", "cleanup did not flush");
        print<"z">();
        check(p.pending() == "z", "output after cleanup was buffered");
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.err, "");
}

TEST(Stdio, StdinReadsAheadAndReadsLines) {
    // The process id keeps test runs at the same time apart. The path is built in the parent,
    // which also removes the file.
    std::string path = "/tmp/lumo-stdin-" + std::to_string(getpid());
    {
        // The text is 11 + 7 + 20000 = 20018 bytes, more than two reads of 8192, so reading must
        // refill its buffer.
        std::string text = "first line\nsecond\n" + std::string(20000, 'q');
        FILE* f = std::fopen(path.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    auto r = lumo_test::run_child([&] {
        int fd = open(path.c_str(), O_RDONLY);
        dup2(fd, 0);
        close(fd);
        String line;
        check(stdio::stdin().read_line(line).unwrap() == 11 && line.as_str() == Str("first line\n"), "wrong first line");
        // A seek by 0 reports the kernel's file position. It stands at 8192 although the caller
        // was given just 11 bytes; the rest waits in the buffer.
        check(lseek(0, 0, SEEK_CUR) == 8192, "standard input did not read ahead 8192 bytes");
        // The lock must continue from the same buffer as the unlocked call above, or the second
        // line would be missed.
        auto lock = stdio::stdin().lock();
        Vec<u8> v;
        check(lock.read_until('\n', v).unwrap() == 7 && text_of(v) == "second\n", "wrong second line");
        v.clear();
        // 8192 - 18 = 8174 of these bytes come from the buffer and 11826 from the descriptor,
        // together 20000.
        check(lock.read_to_end(v).unwrap() == 20000, "read_to_end missed bytes");
    });
    // Done before the assertions, because a failed ASSERT returns from the test and would leave
    // the file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.err, "");
}

TEST(Stdio, StdinLinesDropTheirLineEnds) {
    auto r = lumo_test::run_child([] {
        int fds[2];
        if (pipe(fds) != 0) _exit(90);
        const char text[] = "one\ntwo\r\n\nbad\xff\ncr\rin\nlast";
        (void)!write(fds[1], text, sizeof text - 1);
        // Once the write end is closed, the reader gets end of input after "last" instead of
        // waiting for more.
        close(fds[1]);
        dup2(fds[0], 0);
        close(fds[0]);
        auto lines = stdio::stdin().lines();
        for (;;) {
            auto next = lines.next();
            if (next.is_none()) break;
            // A line of invalid UTF-8 gives an error item, not the end: the loop goes on and still
            // receives the lines after it.
            String text = next->is_ok() ? format<"[{}]">(next->value_unchecked().as_str()) : format<"<{}>">(next->error_unchecked());
            std::fwrite(text.as_str().data(), 1, text.len(), stdout);
        }
        std::printf("\n");
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.err, "");
    // "\n" and "\r\n" are removed, while the "\r" inside "cr\rin" stays. The empty line yields an
    // empty item, and "last" counts although no newline follows it.
    EXPECT_EQ(r.out, "[one][two][]<stream did not contain valid UTF-8>[cr\rin][last]\n");
}

TEST(Stdio, PrintingFromADisplayBeingPrintedGoesBetweenItsPieces) {
    auto r = lumo_test::run_child([] {
        // "a " has been handed to the stream when Nested prints, so "inner" lands after it and
        // before "X".
        println<"a {} b">(Nested{});
        // The same while this thread holds the lock.
        auto lock = stdio::stdout().lock();
        // A second lock on the same thread must succeed at once; a lock that cannot be nested
        // would hang the child here.
        auto again = stdio::stdout().lock();
        (void)lumo::core::io::write<"c {} d\n">(lock, Nested{});
        eprintln<"{:?} {:?} {:?}">(stdio::stdout(), lock, stdio::stderr());
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.out, "a inner\nX b\nc inner\nX d\n");
    EXPECT_EQ(r.err, "Stdout { .. } StdoutLock { .. } Stderr { .. }\n");
}

TEST(Stdio, DebugFormsNameTheTypes) {
    auto r = lumo_test::run_child([] {
        auto in = stdio::stdin().lock();
        auto err = stdio::stderr().lock();
        // Standard error and standard input are already locked by this thread, so this also needs
        // locks that nest.
        eprint<"{:?} {:?} {:?}">(stdio::stdin(), in, err);
    });
    EXPECT_EQ(r.err, "Stdin { .. } StdinLock { .. } StderrLock { .. }");
}

TEST(Stdio, CaptureTakesThisThreadsOutput) {
    auto r = lumo_test::run_child([] {
        // Never used: nothing to return, no slot made.
        check(stdio::set_output_capture(lumo::core::option::None).is_none(), "a capture before any was set");
        // The slot gets one handle and the test keeps another to the same buffer, which is how
        // captured() can read the text later.
        stdio::OutputCapture sink = new_capture();
        check(stdio::set_output_capture(lumo::core::option::Some(sink)).is_none(), "a previous capture appeared");
        println<"to the sink {}">(1);
        eprint<"and {}">(2);
        stdio::attempt_print_to_stderr(lumo::fmt::format_args<"; {}\n">(3));
        // Formatting inside the sink's own write finds the slot empty: standard output.
        println<"outer {}">(Nested{});
        // Other threads print to the streams.
        lumo::std::thread::spawn([] { println<"from another thread">(); }).join().unwrap();
        // Setting None hands back the capture that was installed and sends later prints to the
        // real streams.
        auto back = stdio::try_set_output_capture(lumo::core::option::None);
        check(back.is_ok() && back.value_unchecked().is_some(), "the capture did not come back");
        println<"after">();
        std::string got = captured(sink);
        // "inner" is missing here because it was printed while the slot was empty; it shows up on
        // standard output instead.
        check(got == "to the sink 1\nand 2; 3\nouter X\n", ("captured: " + got).c_str());
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "inner\nfrom another thread\nafter\n");
}

TEST(Stdio, TakeFdOnStdoutFlushesAndLeavesTheNullDevice) {
    auto r = lumo_test::run_child([] {
        StdoutPipe p;
        // Left without a newline on purpose, so the text is still buffered when take_fd is called
        // and must be flushed to the old output.
        print<"pending">();
        auto fd = stdio::stdout().take_fd();
        check(fd.is_ok(), "take_fd failed");
        int old = fd.value_unchecked().as_raw_fd();
        // Numbers 0 to 2 belong to the standard streams, so the descriptor handed out must lie
        // above them.
        check(old >= 3, "the descriptor is below 3");
        check((fcntl(old, F_GETFD) & FD_CLOEXEC) != 0, "the descriptor is not close-on-exec");
        check(p.pending() == "pending", "buffered output was not flushed first");
        check(fd_target(1) == "/dev/null", "descriptor 1 is not the null device");
        println<"into the null device">();
        (void)stdio::stdout().flush();
        // Writes past the stream's buffer. Reading exactly "old\n" also proves that the line
        // printed just before did not reach the pipe.
        check(write(old, "old\n", 4) == 4 && p.pending() == "old\n", "the descriptor is not the old output");
        // Putting it back.
        check(stdio::replace_stdio_fd(stdio::StdioTarget::Stdout, static_cast<lumo::std::os::fd::OwnedFd&&>(fd.value_unchecked())).is_ok(),
              "replace_stdio_fd failed");
        // Ownership was moved into the call, so the old number must be closed by now. It is tested
        // before anything else can open a descriptor and reuse the number.
        check(fcntl(old, F_GETFD) == -1, "the replacing descriptor was not closed");
        println<"back">();
        check(p.pending() == "back\n", "output did not reach the restored descriptor");
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.err, "");
}

TEST(Stdio, TakeFdOnStdinAndStderr) {
    auto r = lumo_test::run_child([] {
        int fds[2];
        if (pipe(fds) != 0) _exit(90);
        (void)!write(fds[1], "buffered\nafter\n", 15);
        close(fds[1]);
        dup2(fds[0], 0);
        close(fds[0]);
        // This first read_line also takes "after\n" into the buffer, since both lines are already
        // in the pipe.
        String line;
        (void)stdio::stdin().read_line(line);
        auto in = stdio::stdin().lock().take_fd();
        check(in.is_ok() && in.value_unchecked().as_raw_fd() >= 3, "stdin take_fd failed");
        check(fd_target(0) == "/dev/null", "descriptor 0 is not the null device");
        // read_line appends, so the first line has to be cleared before the comparison with
        // "after\n".
        line.clear();
        // What was read ahead stays readable; then the null device gives end of input.
        check(stdio::stdin().read_line(line).unwrap() == 6 && line.as_str() == Str("after\n"), "buffered input was lost");
        check(stdio::stdin().read_line(line).unwrap() == 0, "the null device gave input");
        // Keeps a way back to the real standard error, so that "lost" goes to the null device and
        // later output would still be seen.
        int saved = dup(2);
        auto err = stdio::stderr().take_fd();
        check(err.is_ok() && fd_target(2) == "/dev/null", "stderr take_fd failed");
        eprintln<"lost">();
        dup2(saved, 2);
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.err, "");
}

TEST(Stdio, ReplacingAStreamByItselfKeepsItOpen) {
    auto r = lumo_test::run_child([] {
        // The OwnedFd would close descriptor 1 when destroyed, so the replacement has to give up
        // that ownership when source and target are the same.
        check(stdio::replace_stdio_fd(stdio::StdioTarget::Stdout, lumo::std::os::fd::OwnedFd::from_raw_fd(1)).is_ok(), "replace failed");
        check(fcntl(1, F_GETFD) != -1, "descriptor 1 was closed");
        println<"still open">();
    });
    EXPECT_EQ(r.out, "still open\n");
    EXPECT_EQ(r.err, "");
}

// A thread-local whose destructor runs after the capture slot's: it is made first, and
// thread-local destructors run newest first.
struct LateCapture {
    // Selects the call made at thread exit: the one that returns an error, or the one that panics.
    bool use_try = false;
    ~LateCapture() {
        if (use_try) {
            // By now the capture slot of this thread is destroyed, so storing must fail with
            // AccessError rather than revive it.
            auto r = stdio::try_set_output_capture(lumo::core::option::Some(new_capture()));
            std::fputs(r.is_err() ? "AccessError\n" : "stored\n", stderr);
        } else {
            (void)stdio::set_output_capture(lumo::core::option::Some(new_capture()));
        }
    }
};
// Each thread has its own object, and its destructor is registered on that thread's first use of
// it.
thread_local LateCapture late_capture;

void capture_after_destruction(bool use_try) {
    lumo::std::thread::spawn([use_try] {
        // This use must come before set_output_capture. With the order reversed, this object would
        // be destroyed first, while the slot still works.
        late_capture.use_try = use_try;
        (void)stdio::set_output_capture(lumo::core::option::Some(new_capture()));
    }).join().unwrap();
}

}  // namespace

TEST(Stdio, SetOutputCaptureAfterThreadLocalsAreGone) {
    auto msg = lumo_test::panic_message([] { capture_after_destruction(false); });
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(*msg, "cannot access a Thread Local Storage value during or after destruction: AccessError");
    // The try form reports the failure as a value, so the thread and the child both end normally.
    auto r = lumo_test::run_child([] { capture_after_destruction(true); });
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.err, "AccessError\n");
}

// One write per line, seen from the kernel.
TEST(Stdio, LineBufferedStdoutUnderStrace) {
    // Skips instead of failing where the tool is not installed; the second skip below covers
    // systems that refuse tracing.
    if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    std::string trace = "/tmp/lumo-stdio-trace-" + std::to_string(getpid());
    // The trace goes to its own file through -o, so the program's output cannot mix with it.
    // Limiting it to write and writev keeps loader and memory calls out.
    std::string cmd = "strace -qq -e trace=write,writev -e signal=none -o " + trace + " " LUMO_TEST_PROGRAMS_DIR "/stdio_calls > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "strace cannot trace here";
    std::vector<std::string> calls;
    FILE* f = std::fopen(trace.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string s(line);
        if (s.rfind("write", 0) != 0) continue;
        while (!s.empty() && s.back() == '\n') s.pop_back();
        // Cuts off the result, as in "= 11". strace may pad the space before the equals sign, so
        // the blanks left over are trimmed next.
        s = s.substr(0, s.find(" ="));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        calls.push_back(s);
    }
    std::fclose(f);
    std::remove(trace.c_str());
    // Compares number, order and size of the calls: "0 0 0 text" and its newline are 11 bytes in a
    // single write. "btail" has no newline and still appears as one write.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "write(1, \"0 0 0 text\\n\", 11)",
                         "write(1, \"1 10 -1 text\\n\", 13)",
                         "write(1, \"2 20 -2 text\\n\", 13)",
                         "write(1, \"partial\\n\", 8)",
                         "write(1, \"a\\n\", 2)",
                         "write(1, \"btail\", 5)",
                     }));
}

TEST(Stdio, LinesOfConcurrentThreadsStayWhole) {
    auto r = lumo_test::run_child([] {
        std::vector<lumo::std::thread::JoinHandle<void>> threads;
        for (int t = 0; t < 4; ++t)
            threads.push_back(lumo::std::thread::spawn([t] {
                for (int i = 0; i < 200; ++i) println<"thread {} line {:>3} {}">(t, i, Str("....................................."));
            }));
        for (auto& h : threads) (void)static_cast<lumo::std::thread::JoinHandle<void>&&>(h).join();
    });
    ASSERT_TRUE(r.exited());
    // next[t] is the index expected from thread t. Threads may interleave in any order, but each
    // one's own lines must arrive ascending and unbroken.
    std::vector<int> next(4, 0);
    size_t pos = 0, lines = 0;
    while (pos < r.out.size()) {
        size_t nl = r.out.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        std::string line = r.out.substr(pos, nl - pos);
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // Checked before t is used to index next.
        ASSERT_TRUE(t >= 0 && t < 4) << line;
        char expected[128];
        // The whole line is rebuilt and compared, so text from another thread anywhere in it is
        // noticed; %3d pads like {:>3}.
        std::snprintf(expected, sizeof expected, "thread %d line %3d .....................................", t, next[t]);
        ASSERT_EQ(line, expected);
        ++next[t];
        ++lines;
        pos = nl + 1;
    }
    // 4 threads times 200 lines; the loop above checks order, and this count catches missing lines
    // at the end.
    EXPECT_EQ(lines, 800u);
}

// The default panic report of a thread with a capture goes into the capture, not to stderr.
TEST(Stdio, APanicReportGoesToTheThreadsCapture) {
    auto r = lumo_test::run_child([] {
        stdio::OutputCapture sink = new_capture();
        (void)stdio::set_output_capture(lumo::core::option::Some(sink));
        // Catching the panic keeps the child alive to read the capture after the report has been
        // written.
        auto caught = lumo::std::panic::catch_unwind([] { panic("boom {}", 1); });
        check(caught.is_err(), "the panic was not caught");
        (void)stdio::set_output_capture(lumo::core::option::None);
        std::string got = captured(sink);
        // The location part depends on the source position, so just its opening words are searched
        // for. The message must stand on a line of its own.
        check(got.find("panicked at ") != std::string::npos && got.find("\nboom 1\n") != std::string::npos,
              ("captured: " + got).c_str());
    });
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    // Empty standard error shows that the report was not written there as well, and that both
    // checks held.
    EXPECT_EQ(r.err, "");
}

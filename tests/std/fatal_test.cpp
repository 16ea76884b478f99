// Fatal runtime errors and aborts, as processes: SIGABRT, exactly the one line on standard
// error, nothing else anywhere, also when descriptor 2 is closed.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/process/abort.hpp>
#include <lumo/std/rt/fatal.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/child.hpp"

namespace rt = lumo::std::rt;

namespace {

struct FatalCase {
    const char* name;
    std::function<void()> fn;
    std::string line;
};

// Standard output holds bytes in the C library's buffer (a pipe makes it fully buffered), which
// an abort must not write.
void with_buffered_stdout(const std::function<void()>& fn) {
    fputs("buffered, never flushed", stdout);
    fn();
}

}  // namespace

TEST(FatalError, WritesExactlyTheLineAndAborts) {
    const FatalCase cases[] = {
        {"literal", [] { rt::fatal_error_abort<"out of TLS keys">(); }, "fatal runtime error: out of TLS keys, aborting\n"},
        {"literal with punctuation", [] { rt::fatal_error_abort<"assertion failed: key as usize != KEY_SENTVAL">(); },
         "fatal runtime error: assertion failed: key as usize != KEY_SENTVAL, aborting\n"},
        {"with a number", [] { rt::fatal_error_abort<"failed to initiate panic, error {}">(5); },
         "fatal runtime error: failed to initiate panic, error 5, aborting\n"},
        {"with an error",
         [] { rt::fatal_error_abort<"failed to communicate with parent process. {}">(lumo::std::io::from_os_code(32)); },
         "fatal runtime error: failed to communicate with parent process. Broken pipe (os error 32), aborting\n"},
        {"stack overflow", [] { rt::fatal_error_abort<"stack overflow">(); }, "fatal runtime error: stack overflow, aborting\n"},
    };
    for (const FatalCase& c : cases) {
        lumo_test::ChildResult r = lumo_test::run_child([&] { with_buffered_stdout(c.fn); });
        ASSERT_TRUE(r.signaled()) << c.name << ": status " << r.status;
        EXPECT_EQ(r.signal(), SIGABRT) << c.name;
        EXPECT_EQ(r.err, c.line) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(FatalError, StillAbortsWithDescriptorTwoClosed) {
    lumo_test::ChildResult r = lumo_test::run_child([] {
        close(2);
        rt::fatal_error_abort<"the System allocator may not use TLS with destructors">();
    });
    ASSERT_TRUE(r.signaled()) << r.status;
    EXPECT_EQ(r.signal(), SIGABRT);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

TEST(FatalError, AWriteErrorOnDescriptorTwoDoesNotStopTheAbort) {
    // A reader that went away: the write fails with EPIPE (SIGPIPE ignored) and is ignored.
    lumo_test::ChildResult r = lumo_test::run_child([] {
        signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (pipe(fds) != 0) _exit(3);
        close(fds[0]);
        dup2(fds[1], 2);
        rt::fatal_error_abort<"Unexpected TLS failure">();
    });
    ASSERT_TRUE(r.signaled()) << r.status;
    EXPECT_EQ(r.signal(), SIGABRT);
}

TEST(FatalError, ALiteralLineIsOneWriteAndAFormattedOneIsWrittenPieceByPiece) {
    // tests/programs/fd_calls prints each write to descriptor 2, and each allocation, as it
    // happens.
    auto writes_of = [](const char* scenario) {
        std::string path = LUMO_TEST_PROGRAMS_DIR "/fd_calls";
        return lumo_test::run_child([&] {
            execl(path.c_str(), path.c_str(), scenario, static_cast<char*>(nullptr));
            _exit(127);
        });
    };
    lumo_test::ChildResult literal = writes_of("fatal-literal");
    ASSERT_TRUE(literal.signaled());
    EXPECT_EQ(literal.signal(), SIGABRT);
    const std::string line = "fatal runtime error: out of TLS keys, aborting\n";
    EXPECT_EQ(literal.out, "write 2 " + std::to_string(line.size()) + "\n");
    EXPECT_EQ(literal.err, line);
    // Without a buffer and without the heap (an allocation would print a line of its own): the
    // literal runs and the argument, each straight to the descriptor.
    lumo_test::ChildResult formatted = writes_of("fatal-formatted");
    ASSERT_TRUE(formatted.signaled());
    const std::string head = "fatal runtime error: failed to initiate panic, error ";
    EXPECT_EQ(formatted.out, "write 2 " + std::to_string(head.size()) + "\nwrite 2 1\nwrite 2 11\n");
    EXPECT_EQ(formatted.err, "fatal runtime error: failed to initiate panic, error 7, aborting\n");
}

TEST(Abort, EndsWithSigabrtAndWritesNothing) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"process::abort", [] { lumo::std::process::abort(); }},
        {"__lumo_abort", [] { __lumoc::__lumo_abort(); }},
    };
    for (const auto& c : cases) {
        const char* name = c.first;
        lumo_test::ChildResult r = lumo_test::run_child([&] { with_buffered_stdout(c.second); });
        ASSERT_TRUE(r.signaled()) << name;
        EXPECT_EQ(r.signal(), SIGABRT) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, "") << name;
    }
}

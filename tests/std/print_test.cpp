// Printing to the standard descriptors, observed in child processes.
#include <lumo/prelude.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "support/child.hpp"

using namespace lumo::prelude;

// Runs each printing call in a child process and checks what reached descriptors 1 and 2, because
// closing or redirecting them in place would disturb the test runner's own output. A run_child
// result carries the exit state and the captured text of both streams, while panic_message yields
// the panic text if there was one.
TEST(Print, WritesEachMessageToItsDescriptor) {
    auto r = lumo_test::run_child([] {
        println<"{} + {} = {:#x}">(2, 3, 5);
        print<"no newline">();
        eprintln<"to {}">(Str("stderr"));
        eprint<"[{:>4}]">(7);
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.out, "2 + 3 = 0x5\nno newline");
    EXPECT_EQ(r.err, "to stderr\n[   7]");
}

TEST(Print, LongMessagesArriveWhole) {
    auto r = lumo_test::run_child([] {
        String s;
        // 700 times 3 bytes, plus the brackets and the newline, makes one message of 2103 bytes.
        for (int i = 0; i < 700; ++i) s.push_str("abc");
        println<"<{}>">(s.as_str());
    });
    ASSERT_TRUE(r.exited());
    std::string expected = "<";
    for (int i = 0; i < 700; ++i) expected += "abc";
    EXPECT_EQ(r.out, expected + ">\n");
}

TEST(Print, AClosedDescriptorCountsAsSuccess) {
    auto r = lumo_test::run_child([] {
        close(1);
        println<"lost {}">(1);
        eprintln<"still here">();
    });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.err, "still here\n");
}

TEST(Print, AWriteErrorPanicsWithTheStreamName) {
    auto msg = lumo_test::panic_message([] {
        // With the default action SIGPIPE would kill the child before the write could return
        // EPIPE, the error 32 in the expected text.
        signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (pipe(fds) != 0) _exit(3);
        close(fds[0]);
        dup2(fds[1], 1);
        println<"into a pipe nobody reads">();
    });
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(*msg, "failed printing to stdout: Broken pipe (os error 32)");
}

// Exit statuses and their printed forms, ExitCode, Output, and the process ids.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/std/process/exit_status.hpp>
#include <lumo/std/process/output.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/child.hpp"

using lumo::i32;
using lumo::u8;
using lumo::std::process::ExitCode;
using lumo::std::process::ExitStatus;
using lumo::std::process::ExitStatusError;
using lumo::std::process::Output;

namespace {

// Builds exit statuses from raw wait numbers and checks how they are queried, printed and turned
// into errors, which needs no process to be started. Each raw number goes through from_raw;
// display and debug then turn the value into a std::string for comparison, and exit_ok splits
// success from failure for both ExitStatus and Output. Children are used where the code under test
// ends the process or panics.
template <class T>
std::string display(const T& v) {
    auto s = lumo::alloc::fmt::format<"{}">(v);
    return std::string(s.as_str().data(), s.len());
}
template <class T>
std::string debug(const T& v) {
    auto s = lumo::alloc::fmt::format<"{:?}">(v);
    return std::string(s.as_str().data(), s.len());
}

// Raw statuses as the kernel encodes them, with their printed forms.
TEST(ProcessExitStatus, DisplayFollowsTheEncoding) {
    struct Case {
        i32 raw;
        const char* want;
    };
    // The low 7 bits hold the signal that ended the process and 0x80 marks a core dump; with both
    // zero, bits 8 to 15 hold the exit code. A low byte of 0x7f means stopped, with the signal in
    // the next byte. Thus 3 << 8 is exit code 3 and 11 | 0x80 is signal 11 with a dump. The last
    // row is 0x1ff, or 511: its low byte 0xff fits none of these, and it is not 0xffff either.
    const Case cases[] = {
        {0, "exit status: 0"},
        {3 << 8, "exit status: 3"},
        {255 << 8, "exit status: 255"},
        {9, "signal: 9 (SIGKILL)"},
        {11 | 0x80, "signal: 11 (SIGSEGV) (core dumped)"},
        {1, "signal: 1 (SIGHUP)"},
        {16, "signal: 16 (SIGSTKFLT)"},
        {31, "signal: 31 (SIGSYS)"},
        {40, "signal: 40"},
        {(19 << 8) | 0x7f, "stopped (not terminated) by signal: 19 (SIGSTOP)"},
        {(40 << 8) | 0x7f, "stopped (not terminated) by signal: 40"},
        {0xffff, "continued (WIFCONTINUED)"},
        // Exit code bits with extra high bits set: no form fits.
        {0x10000, "exit status: 0"},
        {0x17f | 0x80, "unrecognised wait status: 511 0x1ff"},
    };
    for (const Case& c : cases) EXPECT_EQ(display(ExitStatus::from_raw(c.raw)), c.want) << c.raw;
}

TEST(ProcessExitStatus, EveryNamedSignalHasItsName) {
    // The order is the signal number: names[sig - 1] belongs to sig, so an entry out of place
    // would fail for its number.
    const char* names[] = {"SIGHUP",  "SIGINT",  "SIGQUIT", "SIGILL",    "SIGTRAP", "SIGABRT", "SIGBUS",  "SIGFPE",
                           "SIGKILL", "SIGUSR1", "SIGSEGV", "SIGUSR2",   "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT",
                           "SIGCHLD", "SIGCONT", "SIGSTOP", "SIGTSTP",   "SIGTTIN", "SIGTTOU", "SIGURG",  "SIGXCPU",
                           "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO", "SIGPWR",  "SIGSYS"};
    for (int sig = 1; sig <= 31; ++sig)
        EXPECT_EQ(display(ExitStatus::from_raw(sig)), "signal: " + std::to_string(sig) + " (" + names[sig - 1] + ")");
    // 32 is the first number past the table, and only the number is printed.
    EXPECT_EQ(display(ExitStatus::from_raw(32)), "signal: 32");
}

TEST(ProcessExitStatus, QueriesReadTheFields) {
    ExitStatus exited = ExitStatus::from_raw(3 << 8);
    EXPECT_FALSE(exited.success());
    EXPECT_EQ(exited.code(), lumo::core::option::Option<i32>(3));
    EXPECT_TRUE(exited.signal().is_none());
    ExitStatus dumped = ExitStatus::from_raw(11 | 0x80);
    EXPECT_TRUE(dumped.code().is_none());
    EXPECT_EQ(dumped.signal(), lumo::core::option::Option<i32>(11));
    EXPECT_TRUE(dumped.core_dumped());
    ExitStatus stopped = ExitStatus::from_raw((19 << 8) | 0x7f);
    // A stopped process has not ended, so neither signal() nor code() answers; the 19 is available
    // from stopped_signal() alone.
    EXPECT_TRUE(stopped.signal().is_none());
    EXPECT_TRUE(stopped.code().is_none());
    EXPECT_EQ(stopped.stopped_signal(), lumo::core::option::Option<i32>(19));
    EXPECT_TRUE(ExitStatus::from_raw(0xffff).continued());
    EXPECT_TRUE(ExitStatus::from_raw(0xffff).signal().is_none());
    EXPECT_TRUE(ExitStatus::from_raw(0).success());
    // This is evaluated while compiling, so from_raw, exit_ok and is_ok must remain usable in
    // constant expressions.
    static_assert(ExitStatus::from_raw(0).exit_ok().is_ok());
}

TEST(ProcessExitStatus, ExitOkGivesTheErrorWithItsCode) {
    auto r = ExitStatus::from_raw(3 << 8).exit_ok();
    ASSERT_TRUE(r.is_err());
    ExitStatusError e = r.error_unchecked();
    EXPECT_EQ(display(e), "process exited unsuccessfully: exit status: 3");
    EXPECT_EQ(e.code(), lumo::core::option::Option<i32>(3));
    EXPECT_EQ(e.code_nonzero().unwrap().get(), 3);
    // Converting back gives a status equal to the first one, so no bits are lost on the way
    // through the error.
    EXPECT_EQ(e.into_status(), ExitStatus::from_raw(3 << 8));
    ExitStatusError killed = ExitStatusError::from_raw(9);
    // Raw 9 is death by a signal. It counts as a failure but has no exit code.
    EXPECT_TRUE(killed.code().is_none());
    EXPECT_EQ(display(killed), "process exited unsuccessfully: signal: 9 (SIGKILL)");
}

TEST(ProcessExitStatus, DebugForms) {
    // The debug form shows the raw number without decoding it: 256 is 1 << 8, exit code 1.
    EXPECT_EQ(debug(ExitStatus::from_raw(256)), "ExitStatus(unix_wait_status(256))");
    EXPECT_EQ(debug(ExitStatusError::from_raw(9)), "unix_wait_status(9)");
    EXPECT_EQ(debug(ExitCode(7)), "unix_exit_status(7)");
    EXPECT_EQ(debug(ExitCode::FAILURE), "unix_exit_status(1)");
}

TEST(ProcessExitStatus, ImpossibleErrorsPanic) {
    // Zero is the raw form of success, so an error may not be built from it.
    EXPECT_EQ(lumo_test::panic_message([] { (void)ExitStatusError::from_raw(0); }),
              "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error");
    // Exit code 0 with an extra bit: an error whose code would be zero.
    auto msg = lumo_test::panic_message([] { (void)ExitStatusError::from_raw(0x10000).code(); });
    ASSERT_TRUE(msg.has_value());
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message. Raw 0x10000 is not zero and is accepted as an error, but its bits 8 to 15 are zero,
    // and asking for the code panics.
    EXPECT_EQ(msg->rfind("called `Result::unwrap()` on an `Err` value", 0), 0u) << *msg;
}

TEST(ProcessExitCode, ExitProcessEndsWithTheCode) {
    // The call ends the process it runs in, so it has to happen in a child.
    auto r = lumo_test::run_child([] { ExitCode(42).exit_process(); });
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 42);
}

TEST(ProcessOutput, DebugQuotesTextAndListsOtherBytes) {
    Output o{ExitStatus::from_raw(0), {}, {}};
    o.stdout.push(u8('h'));
    o.stdout.push(u8('i'));
    o.stderr.push(u8(0xff));
    o.stderr.push(u8(1));
    // A buffer is quoted only when all of it is valid UTF-8. The byte 0xff never occurs in UTF-8,
    // so stderr is listed as numbers, including the 1 beside it.
    EXPECT_EQ(debug(o), "Output { status: ExitStatus(unix_wait_status(0)), stdout: \"hi\", stderr: [255, 1] }");
}

TEST(ProcessOutput, ExitOkReleasesTheBuffersOnFailure) {
    Output ok{ExitStatus::from_raw(0), {}, {}};
    ok.stdout.push(u8('x'));
    // exit_ok takes the Output by move; on success it comes back with its captured bytes still in
    // place.
    auto r = static_cast<Output&&>(ok).exit_ok();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value_unchecked().stdout.len(), 1u);
    Output bad{ExitStatus::from_raw(1 << 8), {}, {}};
    auto e = static_cast<Output&&>(bad).exit_ok();
    ASSERT_TRUE(e.is_err());
    // 1 << 8 is exit code 1, and the error still gives that code after the Output has been given
    // up.
    EXPECT_EQ(e.error_unchecked().code(), lumo::core::option::Option<i32>(1));
}

TEST(ProcessId, IdsAreThoseOfTheKernel) {
    EXPECT_EQ(lumo::std::process::id(), static_cast<lumo::u32>(getpid()));
    EXPECT_EQ(lumo::std::process::parent_id(), static_cast<lumo::u32>(getppid()));
}

}  // namespace

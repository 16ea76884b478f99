// Stack overflow detection, seen from outside: each case runs the probe in a fresh process that
// sets detection up as start-up does, and checks how that process ends and what it wrote.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "support/child.hpp"
#include "support/sanitizer.hpp"

namespace {

const std::string PROBE = LUMO_TEST_PROGRAMS_DIR "/stack_overflow_probe";

lumo_test::ChildResult probe(const char* scenario) {
    return lumo_test::run_child([&] {
        // Under ASan the library's handler must get the signals (ignored elsewhere).
        std::string asan = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
        asan += (asan.empty() ? "" : ":") + std::string("handle_segv=0:handle_sigbus=0:use_sigaltstack=0");
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        execl(PROBE.c_str(), PROBE.c_str(), scenario, static_cast<char*>(nullptr));
        _exit(127);
    });
}

// Faults are not checked under the sanitizers: by default they install their own SIGSEGV and
// SIGBUS handlers (which the library rightly leaves alone); with those off, the instrumented
// fault handler needs more than the 8 KiB alternate stack, and UBSan reports a null read
// itself before it faults.
#ifdef LUMO_TEST_SANITIZED_MALLOC
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "the sanitizer handles SIGSEGV and SIGBUS itself"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

}  // namespace

TEST(StackOverflow, RecursionIsReportedWithTheThreadsNameAndKernelId) {
    SKIP_UNDER_SANITIZER();
    struct Case {
        const char* scenario;
        const char* name;
    };
    for (Case c : {Case{"main-recursion", "main"}, Case{"worker-recursion", "worker"}, Case{"unnamed-recursion", "<unknown>"}}) {
        SCOPED_TRACE(c.scenario);
        lumo_test::ChildResult r = probe(c.scenario);
        ASSERT_TRUE(r.signaled()) << r.err;
        EXPECT_EQ(r.signal(), SIGABRT);
        // "TID PID": the main thread's kernel id is the process id, a spawned thread's is not.
        std::string ids = first_line(r.out);
        ASSERT_NE(ids.find(' '), std::string::npos) << r.out;
        std::string tid = ids.substr(0, ids.find(' ')), pid = ids.substr(ids.find(' ') + 1);
        EXPECT_EQ(tid == pid, std::string(c.name) == "main") << ids;
        EXPECT_EQ(r.err, "\nthread '" + std::string(c.name) + "' (" + tid +
                             ") has overflowed its stack\nfatal runtime error: stack overflow, aborting\n");
    }
}

TEST(StackOverflow, OtherFaultsEndByTheirSignalWithoutAReport) {
    SKIP_UNDER_SANITIZER();
    // A null read has no address to look up; a wild read is outside every guard; a thread
    // started by foreign code has no record (and no alternate stack): each is an ordinary crash.
    for (const char* scenario : {"null-read", "worker-null-read", "wild-read", "foreign-recursion"}) {
        SCOPED_TRACE(scenario);
        lumo_test::ChildResult r = probe(scenario);
        ASSERT_TRUE(r.signaled()) << r.err;
        EXPECT_EQ(r.signal(), SIGSEGV);
        EXPECT_EQ(r.err, "");
    }
}

TEST(StackOverflow, AProgramsOwnHandlersAreLeftAlone) {
    // Both signals taken: detection stays off, so no thread gets an alternate stack.
    lumo_test::ChildResult r = probe("own-handlers");
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 42);
    EXPECT_EQ(r.out, "segv=own bus=own\nmain=none\nspawned=none\n");
    EXPECT_EQ(r.err, "own handler\n");
    // SIGSEGV taken, SIGBUS still at its default: the library handles SIGBUS only, and the
    // program's SIGSEGV handler still gets the fault.
    r = probe("own-segv");
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 42);
    EXPECT_EQ(r.out, "segv=own bus=library\nmain=altstack\nspawned=altstack\n");
    EXPECT_EQ(r.err, "own handler\n");
}

TEST(StackOverflow, ThreadsGetAGuardedAlternateStackThatGoesWithThem) {
    lumo_test::ChildResult r = probe("altstacks");
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    std::string size = first_line(r.out).substr(std::string("expected=").size());
    EXPECT_EQ(r.out, "expected=" + size + "\nmain=" + size + " guard=---p\nspawned=" + size + " guard=---p\nafter-join=unmapped\n");
}

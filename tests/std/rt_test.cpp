// Start-up and shutdown, seen from outside: each case runs tests/programs/startup_probe (a
// program entered through the runtime) in a fresh process set up as the case needs, and checks
// what its main function found, how the process ended and what it wrote.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include <lumo/std/process/exit_status.hpp>
#include <lumo/std/rt/lang_start.hpp>

#include "support/child.hpp"
#include "support/sanitizer.hpp"

namespace {

const std::string PROBE = LUMO_TEST_PROGRAMS_DIR "/startup_probe";

struct ChildSetup {
    std::vector<int> closed;             // standard descriptors closed before exec
    bool report_on_3 = false;            // descriptor 3 is the captured stdout
    int sigpipe = -1;                    // SIGPIPE action to inherit: SIG_IGN, SIG_DFL (as ints), -1 as is
    std::vector<std::string> env;        // NAME=VALUE
};

constexpr int IGN = 1;
constexpr int DFL = 0;

lumo_test::ChildResult probe(std::vector<std::string> args, const ChildSetup& setup = {}) {
    return lumo_test::run_child([&] {
        unsetenv("LUMO_BACKTRACE");
        for (const std::string& e : setup.env) putenv(const_cast<char*>(e.c_str()));
        if (setup.sigpipe != -1) signal(SIGPIPE, setup.sigpipe == IGN ? SIG_IGN : SIG_DFL);
        if (setup.report_on_3) dup2(1, 3);
        // Standard input is something other than /dev/null unless the case closes it.
        int zero = open("/dev/zero", O_RDONLY);
        dup2(zero, 0);
        close(zero);
        for (int fd : setup.closed) close(fd);
        std::vector<char*> argv{const_cast<char*>(PROBE.c_str())};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(PROBE.c_str(), argv.data());
        _exit(127);
    });
}

}  // namespace

TEST(Startup, ClosedStandardDescriptorsAreOpenedOnDevNullOnceThenDuplicated) {
    struct Case {
        std::vector<int> closed;
        const char* poll;  // PROBE_POLL: poll() fails so that each descriptor is asked with fcntl()
        const char* expected;
    };
    const Case cases[] = {
        {{0, 1, 2}, nullptr, "0 null rw\n1 null rw\n2 null rw\nshared 0 1 2\n"},
        {{1}, nullptr, "0 other\n1 null rw\n2 other\nshared 1\n"},
        {{0, 2}, nullptr, "0 null rw\n1 other\n2 null rw\nshared 0 2\n"},
        {{}, nullptr, "0 other\n1 other\n2 other\n"},
        {{0, 1, 2}, "einval", "0 null rw\n1 null rw\n2 null rw\nshared 0 1 2\n"},
        {{2}, "einval", "0 other\n1 other\n2 null rw\nshared 2\n"},
    };
    for (const Case& c : cases) {
        ChildSetup s;
        s.closed = c.closed;
        s.report_on_3 = true;
        if (c.poll != nullptr) s.env.push_back(std::string("PROBE_POLL=") + c.poll);
        SCOPED_TRACE(std::string(c.expected) + (c.poll ? c.poll : ""));
        lumo_test::ChildResult r = probe({"fds"}, s);
        ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST(Startup, DescriptorsThatCannotBeMadeValidAbortWithoutAMessage) {
    // poll() failing otherwise than by EINVAL, EAGAIN or ENOMEM; /dev/null refusing to open.
    for (const char* env : {"PROBE_POLL=efault", "PROBE_OPEN=fail"}) {
        SCOPED_TRACE(env);
        ChildSetup s;
        s.closed = {0};
        s.env = {env};
        lumo_test::ChildResult r = probe({"identity"}, s);
        ASSERT_TRUE(r.signaled());
        EXPECT_EQ(r.signal(), SIGABRT);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Startup, SigpipeModesSetTheActionAndWhatSpawnedChildrenGet) {
    struct Case {
        const char* mode;
        int inherited;
        const char* expected;  // in main, in a posix_spawn child, in a fork-and-exec child
    };
    const Case cases[] = {
        // The default ignores it, but children get the default action back.
        {"0", DFL, "main=ign spawn=dfl fork=dfl\n"},
        {"0", IGN, "main=ign spawn=dfl fork=dfl\n"},
        // inherit: signal() is not called, and children inherit whatever it is.
        {"1", IGN, "main=ign spawn=ign fork=ign\n"},
        {"1", DFL, "main=dfl spawn=dfl fork=dfl\n"},
        {"2", DFL, "main=ign spawn=ign fork=ign\n"},
        {"3", IGN, "main=dfl spawn=dfl fork=dfl\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.inherited == IGN ? " from ign" : " from dfl"));
        ChildSetup s;
        s.sigpipe = c.inherited;
        lumo_test::ChildResult r = probe({"sigpipe", c.mode}, s);
        ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST(Startup, ARefusedSigpipeSetUpIsFatal) {
    ChildSetup s;
    s.env = {"PROBE_SIGNAL=fail"};
    lumo_test::ChildResult r = probe({"identity"}, s);
    ASSERT_TRUE(r.signaled());
    EXPECT_EQ(r.signal(), SIGABRT);
    EXPECT_EQ(r.err, "fatal runtime error: assertion failed: signal(libc::SIGPIPE, handler) != libc::SIG_ERR, aborting\n");
    EXPECT_EQ(r.out, "");
}

TEST(Startup, APanicDuringStartUpIsAnInitializationBug) {
    lumo_test::ChildResult r = probe({"sigpipe", "4"});
    ASSERT_TRUE(r.signaled());
    EXPECT_EQ(r.signal(), SIGABRT);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("\nthread 'main' \\(\\d+\\) panicked at "
                                                   "library/std/src/sys/pal/unix/init\\.cpp:\\d+:\\d+:\n"
                                                   "internal error: entered unreachable code\n(note: .*\n)?"
                                                   "fatal runtime error: initialization or cleanup bug, aborting\n")))
        << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(Startup, MainRunsAsTheMainThreadWithTheSavedArguments) {
    lumo_test::ChildResult r = probe({"identity", "one", "two words"});
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    EXPECT_EQ(r.out, "name=main main-id=current\narg=" + PROBE + "\narg=identity\narg=one\narg=two words\n");
}

TEST(Startup, TheExitCodeIsWhatMainReturns) {
    for (auto [ret, status] : {std::pair{"0", 0}, std::pair{"42", 42}, std::pair{"-1", 255}, std::pair{"101", 101}}) {
        SCOPED_TRACE(ret);
        lumo_test::ChildResult r = probe({"return", ret});
        ASSERT_TRUE(r.exited()) << r.err;
        EXPECT_EQ(r.exit_code(), status);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Startup, MainFunctionsReturnNothingAnIntegerOrAnExitCode) {
    // lang_start() returns what the process-level main() would; the child passes it to _exit.
    auto entered = [](auto main_fn) {
        return lumo_test::run_child([&] {
            char name[] = "probe";
            char* argv[] = {name, nullptr};
            _exit(lumo::std::rt::lang_start(main_fn, 1, argv));
        });
    };
    struct Case {
        lumo_test::ChildResult r;
        int status;
    };
    Case cases[] = {
        {entered([] {}), 0},
        {entered([] { return 7; }), 7},
        {entered([] { return lumo::u8(200); }), 200},
        {entered([] { return lumo::std::process::ExitCode::FAILURE; }), 1},
        {entered([] { return lumo::std::process::ExitCode(42); }), 42},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.r.exited()) << c.r.err;
        EXPECT_EQ(c.r.exit_code(), c.status);
    }
}

TEST(Startup, APanickingMainExits101AfterTheReportWithOutputFlushed) {
    lumo_test::ChildResult r = probe({"panic"});
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 101);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("\nthread 'main' \\(\\d+\\) panicked at .*startup_probe\\.cpp:\\d+:\\d+:\n"
                                                   "main went wrong\n(note: .*\n)?")))
        << r.err;
    // Printed without a newline before the panic: the cleanup after main still flushes it.
    EXPECT_EQ(r.out, "before");
}

TEST(Startup, APayloadWhoseDestructorPanicsIsFatal) {
    lumo_test::ChildResult r = probe({"payload-drop-panics"});
    ASSERT_TRUE(r.signaled()) << r.err;
    EXPECT_EQ(r.signal(), SIGABRT);
    // The destructor's own panic is reported, then the fatal error.
    EXPECT_NE(r.err.find("payload destructor\n"), std::string::npos) << r.err;
    const std::string fatal = "fatal runtime error: drop of the panic payload panicked, aborting\n";
    ASSERT_GE(r.err.size(), fatal.size());
    EXPECT_EQ(r.err.substr(r.err.size() - fatal.size()), fatal);
}

TEST(Startup, OutputPrintedAfterCleanupIsWrittenAtOnce) {
    // The exit handler prints without a newline and leaves with _exit, which flushes nothing:
    // the text arrives only if standard output is unbuffered by then, whether or not the
    // program printed before (and so whether cleanup found a buffer to flush or none yet).
    lumo_test::ChildResult r = probe({"late-print"});
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    EXPECT_EQ(r.out, "late");
    r = probe({"late-print", "early"});
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    EXPECT_EQ(r.out, "early late");
}

TEST(Startup, ASigsegvHandlerInstalledBeforeStartUpIsLeftAlone) {
    ChildSetup s;
    // Under ASan the sanitizer would take both signals first.
    std::string asan = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
    s.env = {"ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "handle_segv=0:handle_sigbus=0:use_sigaltstack=0"};
    lumo_test::ChildResult r = probe({"segv-handler"}, s);
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    EXPECT_EQ(r.out, "segv=library bus=library\n");
    r = probe({"segv-handler", "own"}, s);
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    EXPECT_EQ(r.out, "segv=own bus=library\n");
}

TEST(Startup, TheMainThreadsOverflowIsReportedWithItsName) {
#ifdef LUMO_TEST_SANITIZED_MALLOC
    GTEST_SKIP() << "the sanitizer handles SIGSEGV itself";
#endif
    lumo_test::ChildResult r = probe({"overflow"});
    ASSERT_TRUE(r.signaled()) << r.err;
    EXPECT_EQ(r.signal(), SIGABRT);
    // The main thread's kernel id is the process id.
    std::string pid = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(r.err, "\nthread 'main' (" + pid + ") has overflowed its stack\nfatal runtime error: stack overflow, aborting\n");
}

TEST(ProcessExit, RunsTheCleanupAndExitsWithTheCode) {
    lumo_test::ChildResult r = probe({"exit", "4"});
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 4);
    EXPECT_EQ(r.out, "partial");
}

TEST(ProcessExit, ExitFromAnExitHandlerOfTheSameThreadAborts) {
    // During process::exit, and after main returned (start-up took the exit guard then).
    for (const char* scenario : {"exit-reentrant", "return-reentrant"}) {
        SCOPED_TRACE(scenario);
        lumo_test::ChildResult r = probe({scenario});
        ASSERT_TRUE(r.signaled()) << r.err;
        EXPECT_EQ(r.signal(), SIGABRT);
        EXPECT_NE(r.err.find("panicked at library/core/src/panicking:225:5:\nstd::process::exit called re-entrantly\n"),
                  std::string::npos)
            << r.err;
    }
}

TEST(ProcessExit, ASecondThreadCallingExitNeverReturns) {
    lumo_test::ChildResult r = probe({"exit-race"});
    ASSERT_TRUE(r.exited()) << r.err;
    // The first thread's code, its exit handler run once, nothing from the other thread.
    EXPECT_EQ(r.exit_code(), 3);
    EXPECT_EQ(r.out, "handler done\n");
    EXPECT_EQ(r.err, "");
}

// Allocation failure: the default report and its second-failure form, a program's hook, the
// abort after any hook, real allocator refusals, and the capacity-overflow panic. Each case ends
// its process, so each runs in a child.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/std/alloc/alloc.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/std/panic/backtrace_style.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/child.hpp"
#include "support/sanitizer.hpp"

using lumo::usize;
using lumo::core::alloc::Layout;
namespace salloc = lumo::std::alloc;

namespace {

using lumo_test::REAL_MALLOC;

// Ends the default report when the variable is unset or "0". The tests compare the child's whole
// stderr with it, so every byte counts, the newline included.
const std::string NOTE = "note: run with `LUMO_BACKTRACE=1` environment variable to display a backtrace\n";
const std::string SKIPPING = "skipping backtrace printing to avoid potential recursion\n";

// Runs fn in a child with LUMO_BACKTRACE set to `backtrace` (or unset for nullptr).
lumo_test::ChildResult run(const char* backtrace, const std::function<void()>& fn) {
    // The variable is changed inside the child, before fn runs, so the test process keeps its own
    // environment and no case sees the setting of another. The reference captures hold because
    // run_child is done with them before this function returns.
    return lumo_test::run_child([&] {
        if (backtrace == nullptr) unsetenv("LUMO_BACKTRACE");
        else setenv("LUMO_BACKTRACE", backtrace, 1);
        fn();
    });
}

// A child that leaves through _exit or a normal end gives false here, so the check also catches a
// handler that came back. The signal number is read only once signaled() holds.
bool aborted(const lumo_test::ChildResult& r) { return r.signaled() && r.signal() == SIGABRT; }

// Too large for any allocator.
struct Huge {
    // The usize operand is needed because a plain int cannot be shifted by 60. The result is
    // 1152921504606846976, the number the Box case below expects. The type is only named as a
    // template argument: an object of it would fit on no stack.
    char bytes[usize{1} << 60];
};

// Returns normally, so when a child that installed it dies of SIGABRT, the abort came from the
// handler and not from the hook. stderr is unbuffered by default, so the text is out before the
// abort.
void hook_that_reports(Layout l) {
    std::fprintf(stderr, "hook saw %zu bytes aligned to %zu\n", l.size(), l.align());
}

}  // namespace

TEST(AllocError, DefaultReportWithBacktracesOffEndsWithTheNote) {
    // The alignment of 8 does not appear in the report; only the size does.
    auto r = run(nullptr, [] { lumo::alloc::alloc::handle_alloc_error(Layout::from_size_align(1024, 8).unwrap()); });
    EXPECT_TRUE(aborted(r));
    EXPECT_EQ(r.err, "memory allocation of 1024 bytes failed\n" + NOTE);
    // A value of "0" must read the same as an unset variable.
    auto zero = run("0", [] { lumo::alloc::alloc::handle_alloc_error(Layout::from_size_align(7, 1).unwrap()); });
    EXPECT_EQ(zero.err, "memory allocation of 7 bytes failed\n" + NOTE);
}

TEST(AllocError, ShortAndFullStylesPrintTheStackAndNoRunNote) {
    const std::string SHORT_NOTE =
        "note: Some details are omitted, run with `LUMO_BACKTRACE=full` for a verbose backtrace.\n";
    // "1" asks for the short style and "full" for the verbose one. Both must start with the same
    // two lines and must leave out the note about switching backtraces on.
    for (const char* style : {"1", "full"}) {
        auto r = run(style, [] { lumo::alloc::alloc::handle_alloc_error(Layout::from_size_align(64, 64).unwrap()); });
        EXPECT_TRUE(aborted(r)) << style;
        EXPECT_EQ(r.err.find("memory allocation of 64 bytes failed\nstack backtrace:\n"), 0u) << style << r.err;
        EXPECT_EQ(r.err.find(NOTE), std::string::npos) << style << r.err;
        const bool short_style = std::string(style) == "1";
        // Compares two truths: "1" must end with the short note and "full" must not. The size test
        // comes first because the subtraction would wrap on a shorter text and substr would then
        // throw.
        EXPECT_EQ(r.err.size() >= SHORT_NOTE.size() && r.err.substr(r.err.size() - SHORT_NOTE.size()) == SHORT_NOTE,
                  short_style)
            << style << r.err;
        // The short form starts below the hook's own frames.
        EXPECT_EQ(r.err.find("default_alloc_error_hook") == std::string::npos, short_style) << style << r.err;
    }
    auto set = run(nullptr, [] {
        // With the variable unset, the style set by this call is enough to turn the trace on,
        // starting at frame 0.
        lumo::std::panic::set_backtrace_style(lumo::std::panic::TraceStyle::Full);
        lumo::alloc::alloc::handle_alloc_error(Layout::from_size_align(3, 1).unwrap());
    });
    EXPECT_EQ(set.err.find("memory allocation of 3 bytes failed\nstack backtrace:\n   0:  "), 0u) << set.err;
}

TEST(AllocError, ASecondFailureSkipsTheBacktrace) {
    auto r = run(nullptr, [] {
        // Called directly, the hook prints its report and returns, which lets one process fail
        // twice. The first report (10 bytes) carries the usual note; the second (20 bytes) gets
        // the skipping line in its place.
        salloc::default_alloc_error_hook(Layout::from_size_align(10, 1).unwrap());
        lumo::alloc::alloc::handle_alloc_error(Layout::from_size_align(20, 1).unwrap());
    });
    EXPECT_TRUE(aborted(r));
    EXPECT_EQ(r.err, "memory allocation of 10 bytes failed\n" + NOTE + "memory allocation of 20 bytes failed\n" +
                         SKIPPING);
}

TEST(AllocError, AHookRunsInsteadOfTheDefaultAndTheProcessStillAborts) {
    auto r = run(nullptr, [] {
        salloc::set_alloc_error_hook(&hook_that_reports);
        lumo::alloc::alloc::handle_alloc_error(Layout::from_size_align(77, 16).unwrap());
    });
    EXPECT_TRUE(aborted(r));
    // The whole text is compared, so any part of the default report beside the hook's line would
    // fail here.
    EXPECT_EQ(r.err, "hook saw 77 bytes aligned to 16\n");

    auto direct = run(nullptr, [] {
        salloc::set_alloc_error_hook(&hook_that_reports);
        // Enters below handle_alloc_error with a bare size and alignment, in that order. The hook
        // must still see them as a Layout: 5 bytes aligned to 4.
        __lumoc::__lumo_alloc_error_handler(5, 4);
    });
    EXPECT_TRUE(aborted(direct));
    EXPECT_EQ(direct.err, "hook saw 5 bytes aligned to 4\n");
}

// The handler never unwinds: a panic in the program's hook ends the process as a panic in a
// function that cannot unwind.
TEST(AllocError, APanicInTheHookDoesNotUnwindOutOfTheHandler) {
    auto r = run(nullptr, [] {
        salloc::set_alloc_error_hook([](Layout) { lumo::core::panicking::panic("hook gave up"); });
        struct Unwound {
            // The guard sits in the frame that calls the handler, so an unwind leaving the handler
            // through this frame would run the destructor and leave its text in stderr. The 25 is
            // the length of the string with its newline.
            ~Unwound() { (void)!write(2, "unwound past the handler\n", 25); }
        } unwound;
        lumo::alloc::alloc::handle_alloc_error(Layout::from_size_align(8, 8).unwrap());
    });
    EXPECT_TRUE(aborted(r));
    // Two panics are reported: the hook's own, then the one raised because the handler may not
    // unwind. Starting at the colon and newline keeps the hook's source position out of the match.
    EXPECT_THAT(r.err, ::testing::HasSubstr(":\nhook gave up\n"));
    EXPECT_THAT(r.err, ::testing::HasSubstr(") panicked at library/core/src/panicking:225:5:\npanic in a function that cannot unwind\n"));
    EXPECT_THAT(r.err, ::testing::EndsWith("thread caused non-unwinding panic. aborting.\n"));
    EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("unwound past")));
}

// Capacity overflow is an ordinary panic: it unwinds and is caught.
TEST(AllocError, CapacityOverflowIsCaughtLikeAnyPanic) {
    // This case runs in the test process itself, so the panic hook is silenced for the expected
    // panic and taken out again right after it.
    lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo&) {});
    lumo::alloc::vec::Vec<lumo::u32> v;
    v.push(1);
    // One element plus 2^64 - 1 more does not fit in usize, so the request fails on arithmetic
    // before any allocator is asked.
    auto r = lumo::std::panic::catch_unwind([&] { v.reserve(static_cast<usize>(-1)); });
    (void)lumo::std::panic::take_hook();
    ASSERT_TRUE(r.is_err());
    lumo::Str msg = lumo::std::panicking::payload_as_str(std::move(r).err()->as_any_ref());
    EXPECT_EQ(std::string(msg.data(), msg.len()), "capacity overflow");
    // The failed reserve must leave the vector as it was, with its one element.
    EXPECT_EQ(v.len(), 1u);
}

TEST(AllocError, ANullHookOrATakenHookRestoresTheDefault) {
    auto cleared = run(nullptr, [] {
        salloc::set_alloc_error_hook(&hook_that_reports);
        // Null stands for the default hook, so the report below is the default text again.
        salloc::set_alloc_error_hook(nullptr);
        lumo::alloc::alloc::handle_alloc_error(Layout::from_size_align(8, 8).unwrap());
    });
    EXPECT_EQ(cleared.err, "memory allocation of 8 bytes failed\n" + NOTE);

    auto taken = run(nullptr, [] {
        // With nothing installed, take returns the default hook's address. Exit codes 3 and 4 tell
        // which of the two takes gave the wrong pointer; the status is printed on failure.
        if (salloc::take_alloc_error_hook() != &salloc::default_alloc_error_hook) _exit(3);
        salloc::set_alloc_error_hook(&hook_that_reports);
        // Taking a hook also uninstalls it, which the default report for 9 bytes then proves.
        if (salloc::take_alloc_error_hook() != &hook_that_reports) _exit(4);
        lumo::alloc::alloc::handle_alloc_error(Layout::from_size_align(9, 1).unwrap());
    });
    EXPECT_TRUE(aborted(taken)) << taken.status;
    EXPECT_EQ(taken.err, "memory allocation of 9 bytes failed\n" + NOTE);
}

TEST(AllocError, RealAllocatorRefusalsReachTheReport) {
    if (!REAL_MALLOC) GTEST_SKIP() << "AddressSanitizer aborts on impossible sizes before the library sees null";
    // The sizes are 2^62, 2^61 and 2^60 bytes. They are far beyond what an allocator can give, yet
    // small enough to pass the capacity check, so the failure comes from the allocator and not
    // from a capacity overflow panic.
    const struct {
        const char* name;
        void (*run)();
        const char* line;
    } cases[] = {
        {"Vec::reserve", [] { lumo::alloc::vec::Vec<lumo::u8>().reserve(usize{1} << 62); },
         "memory allocation of 4611686018427387904 bytes failed\n"},
        {"String::with_capacity", [] { (void)lumo::alloc::string::String::with_capacity(usize{1} << 61); },
         "memory allocation of 2305843009213693952 bytes failed\n"},
        {"Box::new_", [] { (void)lumo::alloc::boxed::Box<Huge>::new_(); },
         "memory allocation of 1152921504606846976 bytes failed\n"},
    };
    for (const auto& c : cases) {
        auto r = run(nullptr, c.run);
        EXPECT_TRUE(aborted(r)) << c.name;
        EXPECT_EQ(r.err, c.line + NOTE) << c.name;
    }
}

TEST(AllocError, CapacityOverflowIsAPanicNotAnAllocationFailure) {
    // Must stay directly above the run call: the panic reports the position of the reserve call,
    // and that is expected one line below this one.
    const int line = __LINE__ + 1;
    // The vector is empty, so the count 2^64 - 1 itself fits; it is the multiplication by 4 bytes
    // per element that overflows.
    auto r = run(nullptr, [] { lumo::alloc::vec::Vec<lumo::u32>().reserve(static_cast<usize>(-1)); });
    EXPECT_TRUE(aborted(r));
    EXPECT_THAT(r.err, ::testing::HasSubstr("alloc_error_test.cpp:" + std::to_string(line) + ":"));
    EXPECT_THAT(r.err, ::testing::HasSubstr(":\ncapacity overflow\n"));
    // An uncaught panic and an allocation failure both end in SIGABRT, so only the text tells them
    // apart.
    EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("memory allocation")));
}

TEST(AllocError, TheAllocationLayersOwnHandlerIsANonUnwindingPanic) {
    // Calls this handler directly, past handle_alloc_error and the hook. Its report has a panic's
    // form, with a source position before the message, and the alignment of 8 is not shown.
    auto r = run(nullptr, [] { __lumoc::__rdl_alloc_error_handler(100, 8); });
    EXPECT_TRUE(aborted(r));
    EXPECT_THAT(r.err, ::testing::HasSubstr(") panicked at library/std/src/alloc/oom.cpp:"));
    EXPECT_THAT(r.err, ::testing::HasSubstr(":\nmemory allocation of 100 bytes failed\n"));
    EXPECT_THAT(r.err, ::testing::EndsWith("\nthread caused non-unwinding panic. aborting.\n"));
}

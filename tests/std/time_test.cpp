// Clock readings: the platform value's arithmetic at the edges of its range, Instant and
// SystemTime with their checked, saturating and panicking operations, their Debug forms, and
// (with clock_gettime interposed in tests/programs/clock_probe) what one reading asks of the C
// library and what a failing clock does.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/sys/pal/unix/time.hpp>
#include <lumo/std/time/instant.hpp>
#include <lumo/std/time/system_time.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::i64;
using lumo::u32;
using lumo::u64;
using lumo::core::option::None;
using lumo::core::option::Option;
using lumo::core::time::Duration;
using lumo::std::sys::pal::unix::time::Timespec;
using lumo::std::time::Instant;
using lumo::std::time::SystemTime;
using lumo::std::time::SystemTimeError;
using lumo::std::time::UNIX_EPOCH;
using lumo_test::fmt;

namespace {

constexpr i64 I64_MAX = std::numeric_limits<i64>::max();
constexpr i64 I64_MIN = std::numeric_limits<i64>::min();
constexpr u64 U64_MAX = std::numeric_limits<u64>::max();

// unwrap() panics if the nanoseconds are not within 0 to 999'999'999, so this shorthand is for
// valid values only.
Timespec T(i64 sec, u32 nsec) { return Timespec::try_new(sec, nsec).unwrap(); }

// Prints the two fields as they are stored, not a decimal number: the nanoseconds are not padded
// and count upwards from the second. "1003.100" is 1003 s and 100 ns, and "-2.999999995" is -2 s
// plus 999999995 ns, which is -1.000000005 s.
std::string show(const Option<Timespec>& t) {
    if (t.is_none()) return "None";
    return std::to_string(t->tv_sec()) + "." + std::to_string(t->tv_nsec());
}

}  // namespace

// Checked while compiling, which also proves that these operations can be used in constant
// expressions.
static_assert(Timespec::try_new(1, 999'999'999).is_some());
static_assert(Timespec::MAX.checked_add_duration(Duration::NANOSECOND).is_none());
static_assert((Instant::from_timespec(Timespec::ZERO) + Duration::from_secs(5)).as_timespec().tv_sec() == 5);
// From the lowest second to the highest is 2^63 - 1 + 2^63 = 2^64 - 1 seconds, plus 999'999'999
// ns. That is exactly the largest Duration, so the widest span still fits.
static_assert(SystemTime::MAX.duration_since(SystemTime::MIN).value_unchecked() == Duration::MAX);

TEST(Timespec, TryNewKeepsTheNanosecondsWithinTheSecond) {
    struct Case {
        i64 sec, nsec;
        bool ok;
    };
    // The values sit on both sides of each limit. The two extreme ones guard against narrowing
    // before the check: I64_MIN cut to 32 bits would be 0 and pass as valid.
    const Case cases[] = {
        {0, 0, true},         {-1, 999'999'999, true}, {I64_MIN, 0, true},          {I64_MAX, 999'999'999, true},
        {0, 1'000'000'000, false}, {0, -1, false},     {5, I64_MAX, false},         {5, I64_MIN, false},
    };
    for (const Case& c : cases) {
        Option<Timespec> t = Timespec::try_new(c.sec, c.nsec);
        ASSERT_EQ(t.is_some(), c.ok) << c.sec << " " << c.nsec;
        if (c.ok) {
            EXPECT_EQ(show(t), std::to_string(c.sec) + "." + std::to_string(c.nsec));
        }
    }
}

TEST(Timespec, SubTimespecGivesTheDifferenceEitherWay) {
    struct Case {
        Timespec a, b;
        bool later;  // a >= b: Ok(a - b), else Err(b - a)
        Duration d;
    };
    // Where the nanoseconds of the later time are the smaller ones, a second is borrowed: 5 s 100
    // ns minus 3 s 300 ns gives 1'000'000'100 - 300 = 999'999'800 ns and 5 - 3 - 1 = 1 s. The last
    // row borrows from the widest difference, which turns U64_MAX seconds into U64_MAX - 1.
    const Case cases[] = {
        {T(5, 0), T(5, 0), true, Duration::ZERO},
        {T(5, 300), T(3, 100), true, Duration::new_(2, 200)},
        {T(5, 100), T(3, 300), true, Duration::new_(1, 999'999'800)},
        {T(3, 300), T(5, 100), false, Duration::new_(1, 999'999'800)},
        {T(-1, 0), T(1, 0), false, Duration::from_secs(2)},
        {T(0, 0), T(-1, 999'999'999), true, Duration::NANOSECOND},
        // The widest span: the seconds' difference needs all 64 unsigned bits.
        {Timespec::MAX, Timespec::MIN, true, Duration::MAX},
        {Timespec::MIN, Timespec::MAX, false, Duration::MAX},
        {T(I64_MAX, 0), T(I64_MIN, 1), true, Duration::new_(U64_MAX - 1, 999'999'999)},
    };
    for (const Case& c : cases) {
        auto r = c.a.sub_timespec(c.b);
        // Stops the test on the wrong side, because the next line reads the value or the error
        // without checking which one is present.
        ASSERT_EQ(r.is_ok(), c.later) << fmt<"{:?}">(c.d);
        EXPECT_EQ(c.later ? r.value_unchecked() : r.error_unchecked(), c.d) << fmt<"{:?}">(c.d);
    }
}

TEST(Timespec, CheckedArithmeticStopsAtTheEdgesOfTheSignedRange) {
    struct Case {
        const char* name;
        Option<Timespec> got;
        const char* want;
    };
    const Duration ns = Duration::NANOSECOND;
    // The nanosecond part never goes negative: 0 s minus 1 s 5 ns borrows a second and becomes -2
    // s and 999'999'995 ns. In the rows with seconds beyond i64, the duration's seconds are one
    // more than I64_MAX. The results, 0 and -1 s, would fit, yet the answer is None because the
    // duration's seconds must themselves fit the signed type.
    const Case cases[] = {
        {"add carries", T(1, 999'999'999).checked_add_duration(ns), "2.0"},
        {"add to the last nanosecond", T(I64_MAX, 999'999'998).checked_add_duration(ns),
         "9223372036854775807.999999999"},
        {"add overflows through the carry", Timespec::MAX.checked_add_duration(ns), "None"},
        {"add overflows the seconds", T(1, 0).checked_add_duration(Duration::from_secs(I64_MAX)), "None"},
        {"add of seconds beyond i64", T(I64_MIN, 0).checked_add_duration(Duration::from_secs(u64(I64_MAX) + 1)),
         "None"},
        {"add of u64 max seconds", T(0, 0).checked_add_duration(Duration::from_secs(U64_MAX)), "None"},
        {"add from the bottom", T(I64_MIN, 0).checked_add_duration(Duration::from_secs(I64_MAX)), "-1.0"},
        {"sub borrows", T(2, 0).checked_sub_duration(ns), "1.999999999"},
        {"sub below zero", T(0, 0).checked_sub_duration(Duration::new_(1, 5)), "-2.999999995"},
        {"sub to the minimum", T(I64_MIN, 1).checked_sub_duration(ns), "-9223372036854775808.0"},
        {"sub overflows through the borrow", Timespec::MIN.checked_sub_duration(ns), "None"},
        {"sub overflows the seconds", T(-2, 0).checked_sub_duration(Duration::from_secs(I64_MAX)), "None"},
        {"sub of seconds beyond i64", T(I64_MAX, 0).checked_sub_duration(Duration::from_secs(u64(I64_MAX) + 1)),
         "None"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(c.got), c.want) << c.name;
}

TEST(Instant, ReadingsNeverGoBackwards) {
    Instant first = Instant::now();
    Instant prev = first;
    for (int i = 0; i < 1000; ++i) {
        Instant now = Instant::now();
        // Equal readings are allowed, as two calls can fall on the same tick.
        ASSERT_GE(now, prev);
        prev = now;
    }
    EXPECT_GE(prev.duration_since(first), Duration::ZERO);
    Duration e = first.elapsed();
    EXPECT_LT(e, Duration::from_secs(60));
    // The clock is read again here, later than for e, so the elapsed time may only have grown.
    EXPECT_GE(first.elapsed(), e);
    // A reading ahead of now has elapsed nothing.
    EXPECT_EQ((Instant::now() + Duration::from_secs(3600)).elapsed(), Duration::ZERO);
}

TEST(Instant, ArithmeticIsCheckedSaturatingOrPanicking) {
    const Instant base = Instant::from_timespec(T(1000, 500));
    // 500 + 999'999'600 = 1'000'000'100 ns carries one second, so later is 1000 + 2 + 1 = 1003 s
    // and 100 ns.
    const Instant later = base + Duration::new_(2, 999'999'600);
    EXPECT_EQ(show(Option<Timespec>(later.as_timespec())), "1003.100");
    EXPECT_EQ(later - base, Duration::new_(2, 999'999'600));
    // The wrong order gives zero, not a panic.
    EXPECT_EQ(base - later, Duration::ZERO);
    EXPECT_EQ(base.saturating_duration_since(later), Duration::ZERO);
    EXPECT_TRUE(base.checked_duration_since(later).is_none());
    EXPECT_EQ(later.checked_duration_since(base).unwrap(), Duration::new_(2, 999'999'600));
    EXPECT_EQ(later - Duration::new_(2, 999'999'600), base);
    EXPECT_TRUE(base.checked_add(Duration::from_secs(U64_MAX)).is_none());
    EXPECT_TRUE(base.checked_sub(Duration::from_secs(U64_MAX)).is_none());
    EXPECT_EQ(base.checked_sub(Duration::new_(1000, 500)).unwrap(), Instant::from_timespec(T(0, 0)));
    Instant t = base;
    t += Duration::from_secs(1);
    // Leaves t at 1000 s and 500'000'500 ns, half a second past base; the subtraction has to
    // borrow the second that was just added.
    t -= Duration::from_millis(500);
    EXPECT_EQ(t - base, Duration::from_millis(500));

    struct Case {
        const char* message;
        // A plain function pointer is enough, since the lambdas capture nothing. Each one runs
        // twice below, for the message and for the location, so it builds its operands itself.
        void (*run)();
    };
    const Case cases[] = {
        {"overflow when adding duration to instant",
         [] { (void)(Instant::now() + Duration::from_secs(U64_MAX)); }},
        {"overflow when subtracting duration from instant",
         [] { (void)(Instant::now() - Duration::from_secs(U64_MAX)); }},
        {"overflow when adding duration to instant", [] {
             // Starting from the last value that can be held, one nanosecond is enough to
             // overflow, through the carry into the seconds.
             Instant i = Instant::from_timespec(Timespec::MAX);
             i += Duration::NANOSECOND;
         }},
        {"overflow when subtracting duration from instant", [] {
             Instant i = Instant::from_timespec(Timespec::MIN);
             i -= Duration::NANOSECOND;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumo_test::panic_message(c.run), c.message);
        auto loc = lumo_test::panic_location(c.run);
        ASSERT_TRUE(loc.has_value()) << c.message;
        // The operators report a line of their own header, not the caller's. The path begins at
        // the library's source tree, so it does not depend on where the build was run.
        EXPECT_THAT(*loc, ::testing::StartsWith("library/std/include/lumo/std/time/instant.hpp:")) << c.message;
    }
}

TEST(Instant, DebugShowsTheReading) {
    const Instant t = Instant::from_timespec(T(12, 345));
    // The platform value does not show as a layer of its own: its two fields stand directly under
    // the outer type's name, in the one-line and in the indented form.
    EXPECT_EQ(fmt<"{:?}">(t), "Instant { tv_sec: 12, tv_nsec: 345 }");
    EXPECT_EQ(fmt<"{:#?}">(t), "Instant {\n    tv_sec: 12,\n    tv_nsec: 345,\n}");
    EXPECT_EQ(fmt<"{:?}">(SystemTime::MIN), "SystemTime { tv_sec: -9223372036854775808, tv_nsec: 0 }");
}

TEST(SystemTime, NowIsTheWallClock) {
    const ::time_t before = ::time(nullptr);
    const SystemTime now = SystemTime::now();
    const ::time_t after = ::time(nullptr);
    const Duration since = now.duration_since(UNIX_EPOCH).unwrap();
    // The reading is held between two calls of time(). as_secs() drops the fraction, so whole
    // seconds are compared, with one second of leeway on the lower side.
    EXPECT_GE(since.as_secs() + 1, static_cast<u64>(before));
    EXPECT_LE(since.as_secs(), static_cast<u64>(after));
    EXPECT_TRUE(now.elapsed().is_ok());
    EXPECT_EQ(SystemTime::UNIX_EPOCH, UNIX_EPOCH);
}

TEST(SystemTime, DurationSinceALaterTimeIsAnErrorWithTheAmount) {
    const SystemTime a = UNIX_EPOCH + Duration::from_secs(100);
    const SystemTime b = a + Duration::from_millis(1500);
    EXPECT_EQ(b.duration_since(a).unwrap(), Duration::from_millis(1500));
    // b is 1.5 s ahead of a. The error carries that distance, so a caller who mixed up the order
    // can still get at it.
    auto r = a.duration_since(b);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error_unchecked().duration(), Duration::from_millis(1500));
    EXPECT_EQ(fmt<"{}">(r.error_unchecked()), "second time provided was later than self");
    // The message is shorter than 50 characters and still comes out without padding, so the width
    // has no effect on it. The bar marks where the text ends.
    EXPECT_EQ(fmt<"{:>50}|">(r.error_unchecked()), "second time provided was later than self|");
    EXPECT_EQ(fmt<"{:?}">(r.error_unchecked()), "SystemTimeError(1.5s)");
    EXPECT_EQ(a.saturating_duration_since(b), Duration::ZERO);
    EXPECT_EQ(b.saturating_duration_since(a), Duration::from_millis(1500));
    // A time ahead of the clock has not elapsed yet.
    auto ahead = SystemTime::now().saturating_add(Duration::from_secs(3600)).elapsed();
    ASSERT_TRUE(ahead.is_err());
    // 3500 and not 3600, because the clock moves on between the two readings; this leaves 100 s
    // for a slow run.
    EXPECT_GT(ahead.error_unchecked().duration(), Duration::from_secs(3500));
    EXPECT_EQ(SystemTime::MIN.duration_since(SystemTime::MAX).unwrap_err(), SystemTimeError(Duration::MAX));
}

TEST(SystemTime, SaturatingArithmeticClampsToTheExtremes) {
    const SystemTime t = UNIX_EPOCH + Duration::from_secs(1'700'000'000);
    EXPECT_EQ(t.saturating_add(Duration::MAX), SystemTime::MAX);
    // Clamping replaces both fields: the result has the last nanosecond too, not only the largest
    // second.
    EXPECT_EQ(fmt<"{:?}">(t.saturating_add(Duration::from_secs(U64_MAX))),
              "SystemTime { tv_sec: 9223372036854775807, tv_nsec: 999999999 }");
    EXPECT_EQ(t.saturating_sub(Duration::MAX), SystemTime::MIN);
    EXPECT_EQ(SystemTime::MAX.saturating_add(Duration::NANOSECOND), SystemTime::MAX);
    EXPECT_EQ(SystemTime::MIN.saturating_sub(Duration::NANOSECOND), SystemTime::MIN);
    EXPECT_EQ(t.saturating_add(Duration::SECOND), t + Duration::SECOND);
    EXPECT_EQ(t.saturating_sub(Duration::SECOND), t - Duration::SECOND);
    // Before the epoch.
    const SystemTime early = UNIX_EPOCH - Duration::from_millis(1500);
    // -1.5 s is stored as -2 s plus 500'000'000 ns, since the nanoseconds count upwards from the
    // second also before the epoch.
    EXPECT_EQ(fmt<"{:?}">(early), "SystemTime { tv_sec: -2, tv_nsec: 500000000 }");
    EXPECT_EQ(UNIX_EPOCH.duration_since(early).unwrap(), Duration::from_millis(1500));
    EXPECT_TRUE(SystemTime::MAX.checked_add(Duration::NANOSECOND).is_none());
    EXPECT_TRUE(SystemTime::MIN.checked_sub(Duration::NANOSECOND).is_none());
    // A duration's seconds beyond the signed range fail even where the sum would fit.
    EXPECT_TRUE(SystemTime::MIN.checked_add(Duration::MAX).is_none());
    // I64_MAX is the largest number of seconds accepted: -2^63 + (2^63 - 1) = -1 s, and with
    // 999'999'999 ns that is one nanosecond before the epoch.
    EXPECT_EQ(SystemTime::MIN.checked_add(Duration::new_(u64(I64_MAX), 999'999'999)).unwrap(),
              UNIX_EPOCH - Duration::NANOSECOND);
}

TEST(SystemTime, OperatorsPanicWithTheirMessages) {
    struct Case {
        const char* message;
        void (*run)();
    };
    // The first two cases start from the present and fail on the seconds of the huge duration. The
    // other two start at an extreme, where a single nanosecond overflows through the carry or the
    // borrow, and go through the compound operators.
    const Case cases[] = {
        {"overflow when adding duration to `SystemTime`", [] { (void)(SystemTime::now() + Duration::MAX); }},
        {"overflow when subtracting duration from `SystemTime`", [] { (void)(SystemTime::now() - Duration::MAX); }},
        {"overflow when adding duration to `SystemTime`", [] {
             SystemTime t = SystemTime::MAX;
             t += Duration::NANOSECOND;
         }},
        {"overflow when subtracting duration from `SystemTime`", [] {
             SystemTime t = SystemTime::MIN;
             t -= Duration::NANOSECOND;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumo_test::panic_message(c.run), c.message);
        auto loc = lumo_test::panic_location(c.run);
        ASSERT_TRUE(loc.has_value()) << c.message;
        EXPECT_THAT(*loc, ::testing::StartsWith("library/std/include/lumo/std/time/system_time.hpp:")) << c.message;
    }
}

namespace {

// A program of its own, because an interposed clock_gettime applies to the whole process and the
// tests above need the real clock.
const std::string PROBE = LUMO_TEST_PROGRAMS_DIR "/clock_probe";

// args is taken by value: argv holds pointers into these strings, so they must stay alive and
// unchanged until execv has replaced the process. execv returns only on failure, which then shows
// as exit code 127.
lumo_test::ChildResult probe(std::vector<std::string> args) {
    return lumo_test::run_child([&] {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(PROBE.c_str()));
        for (auto& a : args) argv.push_back(a.data());
        // execv finds the end of the list by this null pointer, as no count is passed.
        argv.push_back(nullptr);
        execv(PROBE.c_str(), argv.data());
        _exit(127);
    });
}

}  // namespace

// One reading is one clock_gettime of the clock it names.
TEST(Clock, OneClockGettimePerReading) {
    lumo_test::ChildResult r = probe({"count"});
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    // A count of 1 for each type rules out a second reading or a retry, and the clock numbers show
    // that Instant and SystemTime do not share a clock.
    EXPECT_EQ(r.out, "monotonic calls=1 clock=" + std::to_string(CLOCK_MONOTONIC) + " realtime calls=1 clock=" +
                         std::to_string(CLOCK_REALTIME) + "\n");
}

// A clock that fails or gives nanoseconds outside the second panics with the unwrapped I/O error,
// at the platform layer's line.
TEST(Clock, AFailedOrInvalidReadingPanics) {
    const std::string unwrap = "called `Result::unwrap()` on an `Err` value: ";
    const std::string invalid = unwrap + "Error { kind: InvalidData, message: \"invalid timestamp\" }";
    // Only the beginning, up to the code. The kind and the system's text for it are added in the
    // full comparison further down.
    const std::string einval = unwrap + "Os { code: " + std::to_string(EINVAL) + ", ";
    struct Case {
        // In order: the way the clock misbehaves, the number that goes with it, and the type whose
        // now() is affected.
        std::vector<std::string> args;
        std::string message_start;
    };
    // 1000000000 is the first nanosecond count too large and -1 the first too small. The lowest
    // i64 would become 0 if it were cut to 32 bits, so it must be refused at full width.
    const Case cases[] = {
        {{"fail", std::to_string(EINVAL), "instant"}, einval},
        {{"fail", std::to_string(EINVAL), "system"}, einval},
        {{"nsec", "1000000000", "instant"}, invalid},
        {{"nsec", "1000000000", "system"}, invalid},
        {{"nsec", "-1", "instant"}, invalid},
        {{"nsec", "-9223372036854775808", "system"}, invalid},
    };
    for (const Case& c : cases) {
        lumo_test::ChildResult r = probe(c.args);
        const std::string name = c.args[0] + " " + c.args[1] + " " + c.args[2];
        ASSERT_TRUE(r.signaled() && r.signal() == SIGABRT) << name << ": " << r.status << " " << r.err;
        // The report: "\nthread '...' (tid) panicked at LOC:\nMSG\n", then the backtrace note.
        const size_t at = r.err.find(") panicked at ");
        ASSERT_NE(at, std::string::npos) << r.err;
        // at points to the closing bracket after the thread id; adding 2 skips it and the space.
        EXPECT_THAT(r.err.substr(at + 2), ::testing::StartsWith("panicked at library/std/src/sys/pal/unix/time.cpp:")) << name;
        // The location has colons of its own between file, line and column, but none at the end of
        // a line. The first colon followed by a newline therefore ends it, and the message starts
        // 2 characters later.
        std::string message = r.err.substr(r.err.find(":\n", at) + 2);
        // Cuts off the trailing note. If there is none, find() gives npos and substr() keeps the
        // whole text.
        message = message.substr(0, message.find("note: run with `LUMO_BACKTRACE=1`"));
        EXPECT_THAT(message, ::testing::StartsWith(c.message_start)) << name;
        // For a failed call the message must match to its end, with the text that strerror gives
        // for the same code in this process.
        if (c.args[0] == "fail") {
            EXPECT_EQ(message, c.message_start + "kind: InvalidInput, message: \"" + strerror(EINVAL) + "\" }\n")
                << name;
        } else {
            EXPECT_EQ(message, c.message_start + "\n") << name;
        }
    }
    // The last nanosecond of a second is a valid reading.
    lumo_test::ChildResult ok = probe({"nsec", "999999999", "instant"});
    // The control for the cases above: the same mode with a valid number succeeds, so it is the
    // value that made them fail and not the replaced clock.
    ASSERT_TRUE(ok.exited() && ok.exit_code() == 0) << ok.err;
    EXPECT_THAT(ok.out, ::testing::EndsWith(", tv_nsec: 999999999 }\n"));
}

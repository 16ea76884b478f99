// The panic path as a whole: payloads and positions caught in-process, the hook and its
// replacement, the counts, the default report, and every way a panic ends the process.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/panic_unwind/panic_unwind.hpp>
#include <lumo/std/panic/backtrace_style.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/thread/builder.hpp>

#include <support/child.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using lumo::alloc::boxed::AnyRef;
using lumo::alloc::boxed::BoxAny;
using lumo::alloc::string::String;
using lumo::core::panic::Location;
using lumo::std::panic::catch_unwind;
using lumo::std::panic::PanicHookInfo;
namespace panicking = lumo::std::panicking;
namespace panic_count = lumo::std::panicking::panic_count;

// Copies by pointer and length, so the text needs no terminating zero, and the result stays usable
// after the payload it was read from is destroyed.
std::string text(lumo::Str s) { return std::string(s.data(), s.len()); }
// Joins the parts as file:line:column, for example "f.cpp:1:2", which is the form the location
// checks below compare against.
std::string loc_text(const Location& l) {
    return text(l.file()) + ":" + std::to_string(l.line()) + ":" + std::to_string(l.column());
}

// What a recording hook saw of the last panic.
struct Seen {
    // Counted since the last reset, so a test can tell a hook that did not run (0) from one that
    // ran once or twice.
    int calls = 0;
    std::string location;
    std::string message;
    bool unwind_allowed = false;
    // Kept apart from `message`, because a payload without text still gives the placeholder
    // "Box<dyn Any>" there; only this flag tells the two situations apart.
    bool has_text = false;
};
// Global because the recording hook is a lambda without captures. It has no lock, so the tests
// that read it panic on their own thread only.
Seen seen;

// Installs a hook that records into `seen` for the test's lifetime; the default one after.
struct RecordingHook {
    // Clears `seen` before installing the hook, so that nothing recorded by an earlier test is
    // counted in this one.
    RecordingHook() {
        seen = Seen{};
        lumo::std::panic::set_hook([](const PanicHookInfo& info) {
            seen.calls += 1;
            seen.location = loc_text(info.location());
            seen.message = text(panicking::payload_as_str(info.payload()));
            seen.unwind_allowed = info.unwind_allowed();
            seen.has_text = info.payload_as_str().is_some();
        });
    }
    // Taking the hook puts the default one back, and the returned hook is dropped at once. This
    // also happens when a failed ASSERT returns early from the test.
    ~RecordingHook() { (void)lumo::std::panic::take_hook(); }
};

// The caught payload's text.
std::string caught_text(const BoxAny& payload) { return text(panicking::payload_as_str(payload.as_any_ref())); }

// Each case panics under both observers: the hook fills `seen`, then catch_unwind hands over the
// boxed payload. The two must agree on the text, and the counts must be back at zero afterwards.
TEST(Panic, MessageAndLocationReachTheHookAndTheCatcher) {
    RecordingHook hook;
    struct Case {
        const char* name;
        std::function<void()> panics;
        // Filled from __LINE__ on the same source line as the panicking call. Reflowing a case so
        // that the two land on different lines makes the location check fail.
        int line;
        std::string message;
        bool boxed_as_str;  // the payload is a static text rather than a String
    };
    // The payload type depends on whether formatting was needed. "braces {{x}}" has no arguments,
    // yet its doubled braces must become single ones, so it arrives as a String, while "plain
    // static message" stays a Str.
    const Case cases[] = {
        {"static", [] { lumo::core::panicking::panic("plain static message"); }, __LINE__, "plain static message", true},
        {"escaped braces", [] { lumo::core::panicking::panic("braces {{x}}"); }, __LINE__, "braces {x}", false},
        {"formatted", [] { lumo::core::panicking::panic("value {} of {}", 3, 7); }, __LINE__, "value 3 of 7", false},
        {"bounds", [] { lumo::core::panicking::panic_bounds_check(5, 3, Location::caller()); }, __LINE__,
         "index out of bounds: the len is 3 but the index is 5", false},
        {"begin_panic", [] { panicking::begin_panic("begun"); }, __LINE__, "begun", true},
        {"const", [] { lumo::core::panicking::panic_const::panic_const_div_by_zero(Location::caller()); }, __LINE__,
         "attempt to divide by zero", true},
    };
    for (const Case& c : cases) {
        // Reset for every case; otherwise the second case would find `calls` at 2 rather than 1.
        seen = Seen{};
        auto r = catch_unwind(c.panics);
        ASSERT_TRUE(r.is_err()) << c.name;
        BoxAny payload = *std::move(r).err();
        EXPECT_EQ(caught_text(payload), c.message) << c.name;
        EXPECT_EQ(payload.is<lumo::Str>(), c.boxed_as_str) << c.name;
        EXPECT_EQ(payload.is<String>(), !c.boxed_as_str) << c.name;
        EXPECT_EQ(seen.calls, 1) << c.name;
        EXPECT_EQ(seen.message, c.message) << c.name;
        EXPECT_TRUE(seen.has_text) << c.name;
        EXPECT_TRUE(seen.unwind_allowed) << c.name;
        // The directory in front of the file name depends on how the test was built, and the
        // column on the compiler, so both are matched loosely. The line must be exact.
        EXPECT_THAT(seen.location, ::testing::MatchesRegex(".*panic_hook_test\\.cpp:" + std::to_string(c.line) + ":[0-9]+"))
            << c.name;
        // Catching has to undo the thread's panic count. If a count were left over, the next case
        // would start as a panic inside a panic.
        EXPECT_FALSE(panicking::panicking()) << c.name;
        EXPECT_EQ(panic_count::get_count(), 0u) << c.name;
    }
    // The process-wide counter also carries the abort-all flag, so comparing the whole value with
    // 0 shows that the flag is clear as well.
    EXPECT_EQ(panic_count::GLOBAL_PANIC_COUNT.load(lumo::core::sync::atomic::Ordering::Relaxed), 0u);

    // EMPTY_PANIC reports its fixed position and carries the text itself.
    seen = Seen{};
    auto r = catch_unwind([] { panicking::EMPTY_PANIC("explicit panic"); });
    BoxAny payload = *std::move(r).err();
    EXPECT_TRUE(payload.is<lumo::Str>());
    EXPECT_EQ(caught_text(payload), "explicit panic");
    EXPECT_EQ(seen.location, "library/std/src/panicking:707:1");
}

// A formatted message is rendered once, whether the hook, the catcher or both ask for it; a
// panic that nobody asks about is never rendered by the library itself.
struct CountsFormatting {
    // A pointer, so that formatting through a const reference can still count, and a copy of the
    // argument adds to the same integer.
    int* renders;
    friend lumo::core::fmt::Result lumo_display(const CountsFormatting& c, lumo::core::fmt::Formatter& f) {
        ++*c.renders;
        return f.write_str("counted");
    }
};
// The first half has a hook that reads the text and a catcher that reads it again. The second has
// a hook that ignores it, so the one rendering there is due to the catch.
TEST(Panic, AFormattedMessageIsRenderedOnceAndCached) {
    int renders = 0;
    {
        // Lives in an inner scope so that its destructor calls take_hook() before the second half
        // installs its own hook.
        RecordingHook hook;
        auto r = catch_unwind([&] { lumo::core::panicking::panic("{} value", CountsFormatting{&renders}); });
        EXPECT_EQ(caught_text(*std::move(r).err()), "counted value");
        EXPECT_EQ(seen.message, "counted value");
        EXPECT_EQ(renders, 1);
    }
    renders = 0;
    lumo::std::panic::set_hook([](const PanicHookInfo&) {});
    auto r = catch_unwind([&] { lumo::core::panicking::panic("{}", CountsFormatting{&renders}); });
    // Checked before the payload's text is read, so the count shows that the rendering was already
    // done when catch_unwind returned.
    EXPECT_EQ(renders, 1) << "take_box renders it for the catcher";
    EXPECT_EQ(caught_text(*std::move(r).err()), "counted");
    (void)lumo::std::panic::take_hook();
}

TEST(Panic, ResumeUnwindRaisesWithoutTheHookAndCountsAsAPanic) {
    RecordingHook hook;
    bool saw_panicking = false;
    // Its destructor runs between the raise and the catch, the only stretch in which this thread
    // can be seen panicking from outside the hook.
    struct Probe {
        bool* out;
        ~Probe() { *out = panicking::panicking(); }
    };
    auto r = catch_unwind([&] {
        Probe p{&saw_panicking};
        lumo::std::panic::resume_unwind(BoxAny::new_<int>(41));
    });
    ASSERT_TRUE(r.is_err());
    BoxAny payload = *std::move(r).err();
    EXPECT_EQ(*payload.downcast_ref<int>(), 41);
    // An int has no text, so the library's placeholder is returned in its place.
    EXPECT_EQ(caught_text(payload), "Box<dyn Any>");
    EXPECT_EQ(seen.calls, 0);
    EXPECT_TRUE(saw_panicking) << "a destructor run by the unwinding sees the thread panicking";
    EXPECT_FALSE(panicking::panicking());

    // A caught panic raised again reaches the next catcher with its payload.
    auto again = catch_unwind([] {
        // This panic runs the hook once, and the resume_unwind after it does not run it again.
        // That is why `calls` goes from 0 to 1 and not to 2.
        auto inner = catch_unwind([] { lumo::core::panicking::panic("first {}", 1); });
        lumo::std::panic::resume_unwind(*std::move(inner).err());
    });
    EXPECT_EQ(caught_text(*std::move(again).err()), "first 1");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(panic_count::get_count(), 0u);
}

// With text, the position is followed by a colon, a newline and the text. The int payload has
// none, so its output stops right after the column.
TEST(PanicHook, InfoDisplaysTheLocationAndTheTextWhenThereIsOne) {
    static constexpr Location LOC = Location::fixed("src/x.cpp", 4, 9);
    lumo::Str msg("a message");
    String owned = String::from(lumo::Str("owned"));
    int number = 5;
    struct Case {
        AnyRef payload;
        std::string shown;
    };
    const Case cases[] = {
        {AnyRef::of(msg), "panicked at src/x.cpp:4:9:\na message"},
        {AnyRef::of(owned), "panicked at src/x.cpp:4:9:\nowned"},
        {AnyRef::of(number), "panicked at src/x.cpp:4:9"},
    };
    for (const Case& c : cases) {
        PanicHookInfo info(c.payload, LOC, true, false);
        EXPECT_EQ(text(lumo::alloc::fmt::format<"{}">(info).as_str()), c.shown);
    }
    lumo::core::fmt::Arguments args = lumo::core::fmt::Arguments::new_const("halt");
    // PanicInfo carries the message as unrendered arguments rather than as a payload, yet must
    // display in the same form as PanicHookInfo.
    lumo::core::panic::PanicInfo pinfo{&args, &LOC, true, false};
    EXPECT_EQ(text(lumo::alloc::fmt::format<"{}">(pinfo).as_str()), "panicked at src/x.cpp:4:9:\nhalt");
}

TEST(PanicHook, TakeSetAndUpdateReplaceTheHook) {
    // take_hook() on the default hook gives a callable that is the default hook.
    {
        // Runs in a child process so that its standard error can be captured and the hook it takes
        // is not this process's own.
        auto r = lumo_test::run_child([] {
            lumo::std::panic::PanicHook h = lumo::std::panic::take_hook();
            static constexpr Location LOC = Location::fixed("f.cpp", 1, 2);
            lumo::Str msg("through the taken hook");
            // The last argument asks for no backtrace, so the report ends with the message and the
            // pattern needs no room for a trace or a note.
            h(PanicHookInfo(AnyRef::of(msg), LOC, true, true));
        });
        EXPECT_THAT(r.err, ::testing::MatchesRegex("\nthread '<unnamed>' \\([0-9]+\\) panicked at f\\.cpp:1:2:\n"
                                                   "through the taken hook\n"));
    }
    std::vector<std::string> order;
    // Static, so that lambdas without captures and the local class below can reach it. It points
    // at the local `order`, so no hook that logs may stay installed once this test returns.
    static std::vector<std::string>* log;
    log = &order;
    lumo::std::panic::set_hook([](const PanicHookInfo&) { log->push_back("base"); });
    // The new hook is handed the previous one at every call and decides when to run it. It logs
    // before calling `prev`, which gives the order wrapper, base.
    lumo::std::panic::update_hook([](const lumo::std::panic::PanicHook& prev, const PanicHookInfo& info) {
        log->push_back("wrapper");
        prev(info);
    });
    (void)catch_unwind([] { lumo::core::panicking::panic("x"); });
    EXPECT_EQ(order, (std::vector<std::string>{"wrapper", "base"}));
    // Taking it returns the composed hook and leaves the default in place.
    lumo::std::panic::PanicHook taken = lumo::std::panic::take_hook();
    order.clear();
    static constexpr Location LOC = Location::fixed("f.cpp", 1, 2);
    int n = 0;
    // Called directly, with no panic in progress: the taken hook still owns the whole chain, so
    // both entries must show up again.
    taken(PanicHookInfo(AnyRef::of(n), LOC, true, false));
    EXPECT_EQ(order, (std::vector<std::string>{"wrapper", "base"}));

    // The replaced hook is destroyed after the lock is released: its destructor may use the hook.
    struct TakesHookWhenDestroyed {
        // True only in the object that currently holds the hook. Without it each moved-from
        // temporary would log as well, and `order` would have more than one entry.
        bool armed = true;
        TakesHookWhenDestroyed() = default;
        // Moves the armed state along and leaves the source disarmed, so the source's destructor
        // does nothing.
        TakesHookWhenDestroyed(TakesHookWhenDestroyed&& o) noexcept : armed(std::exchange(o.armed, false)) {}
        ~TakesHookWhenDestroyed() {
            if (armed) {
                log->push_back("old hook destroyed");
                (void)lumo::std::panic::take_hook();
            }
        }
        void operator()(const PanicHookInfo&) const {}
    };
    order.clear();
    // The temporary is moved into the hook storage and ends up disarmed. The stored object stays
    // armed until the next set_hook() replaces it.
    lumo::std::panic::set_hook(TakesHookWhenDestroyed{});
    lumo::std::panic::set_hook([](const PanicHookInfo&) {});
    EXPECT_EQ(order, (std::vector<std::string>{"old hook destroyed"}));
    (void)lumo::std::panic::take_hook();

    // The hook cannot change from a panicking thread (here: a destructor run by the unwinding).
    auto r = lumo_test::run_child([] {
        // Tries to change the hook from its destructor while "z" is unwinding. The refusal is
        // itself a panic, so it is caught right there and does not leave the destructor.
        struct Unwinding {
            ~Unwinding() noexcept(false) {
                auto c = catch_unwind([] { (void)lumo::std::panic::take_hook(); });
                // Goes to standard output, apart from any panic report on standard error. The text
                // "taken" would mean that the change was let through.
                std::string t = c.is_err() ? caught_text(*std::move(c).err()) : "taken";
                (void)!write(1, t.data(), t.size());
            }
        };
        // Has to be installed before the panic, since from then on until the catch the hook can no
        // longer be changed.
        lumo::std::panic::set_hook([](const PanicHookInfo&) {});
        (void)catch_unwind([] {
            // Constructed before the panic, so the unwinding has an object to destroy.
            Unwinding u;
            lumo::core::panicking::panic("z");
        });
    });
    EXPECT_EQ(r.out, "cannot modify the panic hook from a panicking thread");
}

// A child's stderr split at each report header.
const char HEADER_RE[] = "\nthread '[^']*' \\([0-9]+\\) panicked at ";

// The reports without the backtraces the hook prints after them (the "stack backtrace:" line,
// its indented and numbered lines, and the short style's closing note), for tests of the rest.
std::string without_traces(const std::string& err) {
    static const std::string START = "stack backtrace:\n";
    static const std::string NOTE_LINE =
        "note: Some details are omitted, run with `LUMO_BACKTRACE=full` for a verbose backtrace.\n";
    std::string out;
    // Start of the text not yet copied. For "\nA\nstack backtrace:\n   0: f\n\nB\n" the first pass
    // copies "\nA\n", skips the trace, and the rest "\nB\n" is appended at the end.
    size_t at = 0;
    while (at < err.size()) {
        size_t start = err.find(START, at);
        if (start == std::string::npos) break;
        out.append(err, at, start - at);
        size_t p = start + START.size();
        // Trace lines are recognised by their leading space. The next report begins with a
        // newline, so the loop stops there without eating into it.
        while (p < err.size() && err[p] == ' ') {
            size_t nl = err.find('\n', p);
            // A last line that was cut off without a newline is skipped up to the end of the text.
            p = nl == std::string::npos ? err.size() : nl + 1;
        }
        // Here `p` may equal the size. compare() accepts that position and finds an empty rest,
        // which does not match the note.
        if (err.compare(p, NOTE_LINE.size(), NOTE_LINE) == 0) p += NOTE_LINE.size();
        at = p;
    }
    // Appends what follows the last trace, or the whole text when there was none. If `at` is
    // already the end, nothing is added.
    out.append(err, at, std::string::npos);
    return out;
}

TEST(DefaultHook, ReportsTheThreadAndPrintsTheNoteOnce) {
    auto r = lumo_test::run_child([] {
        // Off is the style that prints the note in place of a trace, so this test needs it.
        lumo::std::panic::set_backtrace_style(lumo::std::panic::TraceStyle::Off);
        (void)catch_unwind([] { panicking::begin_panic("first"); });
        auto t = lumo::std::thread::Builder().name("worker").spawn([] { lumo::core::panicking::panic("second {}", 2); });
        (void)std::move(t).unwrap().join();
        (void)catch_unwind([] { lumo::std::panic::resume_unwind(BoxAny::new_<int>(1)); });  // prints nothing
        static constexpr Location LOC = Location::fixed("d.cpp", 3, 4);
        int payload = 9;
        // Calls the default hook directly with an int, which shows the placeholder text and, as
        // the third report, still no second note.
        panicking::default_hook(PanicHookInfo(AnyRef::of(payload), LOC, true, false));
    });
    ASSERT_TRUE(r.exited()) << r.err;
    // MatchesRegex must match the entire text, so a repeated note or any output from resume_unwind
    // would fail here.
    EXPECT_THAT(r.err, ::testing::MatchesRegex(
                           "\nthread '<unnamed>' \\([0-9]+\\) panicked at .*panic_hook_test\\.cpp:[0-9]+:[0-9]+:\nfirst\n"
                           "note: run with `LUMO_BACKTRACE=1` environment variable to display a backtrace\n"
                           "\nthread 'worker' \\([0-9]+\\) panicked at .*panic_hook_test\\.cpp:[0-9]+:[0-9]+:\nsecond 2\n"
                           "\nthread '<unnamed>' \\([0-9]+\\) panicked at d\\.cpp:3:4:\nBox<dyn Any>\n"));
    // The main thread's kernel id is the child's pid; the worker's another.
    std::smatch m;
    // Picks the number in parentheses out of each header. Three reports give three ids, in the
    // order they were printed.
    std::regex tid("\\(([0-9]+)\\)");
    std::vector<std::string> tids;
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), tid); it != std::sregex_iterator(); ++it)
        tids.push_back((*it)[1]);
    ASSERT_EQ(tids.size(), 3u);
    EXPECT_EQ(tids[0], tids[2]);
    EXPECT_NE(tids[0], tids[1]);

    // No note under another style, nor when the panic asks for no backtrace.
    auto quiet = lumo_test::run_child([] {
        lumo::std::panic::set_backtrace_style(lumo::std::panic::TraceStyle::Short);
        (void)catch_unwind([] { lumo::core::panicking::panic("short"); });
        lumo::std::panic::set_backtrace_style(lumo::std::panic::TraceStyle::Off);
        static constexpr Location LOC = Location::fixed("d.cpp", 3, 4);
        lumo::Str m("suppressed");
        panicking::default_hook(PanicHookInfo(AnyRef::of(m), LOC, true, true));
    });
    EXPECT_THAT(quiet.err, ::testing::HasSubstr("short\nstack backtrace:\n"));
    // The short trace may close with a note of its own, which also starts with "note:". It is cut
    // out first, so that only the hint about the environment variable could still match.
    EXPECT_THAT(without_traces(quiet.err), ::testing::Not(::testing::HasSubstr("note:")));
    EXPECT_THAT(quiet.err, ::testing::HasSubstr("panicked at d.cpp:3:4:\nsuppressed\n"));
}

// A panic while this thread is already panicking takes the full style, whatever is configured:
// with backtraces off it prints no note; the next panic on its own does.
TEST(DefaultHook, APanicWhileAlreadyPanickingIgnoresTheConfiguredStyle) {
    auto r = lumo_test::run_child([] {
        lumo::std::panic::set_backtrace_style(lumo::std::panic::TraceStyle::Off);
        struct PanicsWhileUnwinding {
            // Catches its own panic, so nothing leaves the destructor and the outer unwinding can
            // go on to its catcher.
            ~PanicsWhileUnwinding() {
                (void)catch_unwind([] { lumo::core::panicking::panic("while unwinding"); });
            }
        };
        (void)catch_unwind([] {
            PanicsWhileUnwinding p;
            lumo::std::panic::resume_unwind(BoxAny::new_<int>(0));  // no report of its own
        });
        (void)catch_unwind([] { lumo::core::panicking::panic("alone"); });
    });
    ASSERT_TRUE(r.exited()) << r.err;
    // The nested panic's trace is the full one (addresses after the index).
    EXPECT_THAT(r.err, ::testing::HasSubstr("while unwinding\nstack backtrace:\n   0:     0x"));
    // The note follows "alone" and not the nested report, which also shows that the nested panic
    // did not use up the once-only note.
    EXPECT_THAT(without_traces(r.err), ::testing::MatchesRegex("\nthread '<unnamed>' \\([0-9]+\\) panicked at [^\n]*:\nwhile unwinding\n"
                                               "\nthread '<unnamed>' \\([0-9]+\\) panicked at [^\n]*:\nalone\n"
                                               "note: run with `LUMO_BACKTRACE=1` environment variable to display a backtrace\n"));
}

TEST(DefaultHook, AHeaderLongerThanItsBufferIsPrintedWhole) {
    for (size_t len : {400u, 480u, 600u, 5000u}) {
        // A run of one plain letter, so it can be put into the pattern below without escaping.
        const std::string msg(len, 'm');
        auto r = lumo_test::run_child([&] {
            // Short prints a trace, which without_traces() removes, and no hint about the
            // environment variable, so only header and message are left to compare.
            lumo::std::panic::set_backtrace_style(lumo::std::panic::TraceStyle::Short);
            static constexpr Location LOC = Location::fixed("h.cpp", 1, 1);
            lumo::Str m(msg.data(), msg.size());
            panicking::default_hook(PanicHookInfo(AnyRef::of(m), LOC, true, false));
        });
        EXPECT_THAT(without_traces(r.err),
                    ::testing::MatchesRegex("\nthread '<unnamed>' \\([0-9]+\\) panicked at h\\.cpp:1:1:\n" + msg + "\n"))
            << len;
    }
}

// What ends the process, with the exact text on standard error.
struct AbortCase {
    const char* name;
    // Runs in a child process, because it is expected to kill the process it runs in.
    std::function<void()> run;
    // Must match the child's whole standard error once the traces are removed, so unexpected extra
    // output fails the case too.
    std::string err_regex;
    // Short keeps the hint about the environment variable out of the expected texts. The last case
    // selects Off in order to see that hint.
    lumo::std::panic::TraceStyle style = lumo::std::panic::TraceStyle::Short;
};

// A destructor that panics while its frame is unwinding; the landing pad around it does what
// compiled code does there: panic_in_cleanup().
struct PanicsInCleanup {
    // The first function panics, and the last one runs when that panic reaches the try. Calling
    // panic_in_cleanup() there produces the third report and ends the process.
    ~PanicsInCleanup() noexcept(false) {
        (void)__lumoc::__lumo_try(
            [](lumo::u8*) { lumo::core::panicking::panic("from a destructor"); }, nullptr,
            [](lumo::u8*, lumo::u8*) { lumo::core::panicking::panic_in_cleanup(); });
    }
};

// A message argument whose formatting panics (as the hook asks for the text).
struct PanicsWhenFormatted {
    friend lumo::core::fmt::Result lumo_display(const PanicsWhenFormatted&, lumo::core::fmt::Formatter&) {
        // panic() does not return, so the function needs no Result of its own.
        lumo::core::panicking::panic("formatter gave up");
    }
};

void set_abort_all() {
    // Sets the flag with OR, so the count kept in the same word is preserved. Nothing clears it
    // again, so it is called only inside child processes.
    panic_count::GLOBAL_PANIC_COUNT.fetch_or(panic_count::ABORT_ALL_BIT, lumo::core::sync::atomic::Ordering::Relaxed);
}

TEST(PanicAborts, EachAbortPathPrintsItsText) {
    // Matches the header of the default hook up to the position. Expected texts without it belong
    // to paths that abort without a default report.
    const std::string header = "\nthread '<unnamed>' \\([0-9]+\\) panicked at ";
    const std::string here = ".*panic_hook_test\\.cpp:[0-9]+:[0-9]+:\n";
    const AbortCase cases[] = {
        {"destructor during unwinding",
         [] {
             // Declared before the panic, so that the unwinding of "first" runs its destructor.
             PanicsInCleanup d;
             lumo::core::panicking::panic("first");
         },
         header + here + "first\n" + header + here + "from a destructor\n" + header +
             "library/core/src/panicking:233:5:\npanic in a destructor during cleanup\n"
             "thread caused non-unwinding panic\\. aborting\\.\n"},
        {"static panic inside the hook",
         [] {
             // "hook ran" is expected once: a panic raised inside the hook goes straight to the
             // abort message and does not call the hook again.
             lumo::std::panic::set_hook([](const PanicHookInfo&) {
                 (void)!write(2, "hook ran\n", 9);
                 lumo::core::panicking::panic("in the hook");
             });
             lumo::core::panicking::panic("outer");
         },
         "hook ran\npanicked at " + here + "in the hook\nthread panicked while processing panic\\. aborting\\.\n"},
        {"formatted panic inside the hook (not formatted again)",
         [] {
             // Only the position is printed for this panic. The pattern has an empty line where
             // "in the hook 1" would otherwise stand.
             lumo::std::panic::set_hook([](const PanicHookInfo&) { lumo::core::panicking::panic("in the hook {}", 1); });
             lumo::core::panicking::panic("outer");
         },
         "panicked at " + here + "\nthread panicked while processing panic\\. aborting\\.\n"},
        {"panic in the message's formatter",
         [] { lumo::core::panicking::panic("value {}", PanicsWhenFormatted{}); },
         "panicked at " + here + "formatter gave up\nthread panicked while processing panic\\. aborting\\.\n"},
        {"resume_unwind inside the hook",
         [] {
             // A resumed panic has neither position nor message, so the closing sentence is all
             // that is printed.
             lumo::std::panic::set_hook(
                 [](const PanicHookInfo&) { lumo::std::panic::resume_unwind(BoxAny::new_<int>(3)); });
             lumo::core::panicking::panic("outer");
         },
         "thread panicked while processing panic\\. aborting\\.\n"},
        {"panic once every panic must abort",
         [] {
             // The expected text does not contain "hook ran": with the flag set, the process ends
             // before any hook is called.
             lumo::std::panic::set_hook([](const PanicHookInfo&) { (void)!write(2, "hook ran\n", 9); });
             set_abort_all();
             lumo::core::panicking::panic("after fork {}", 7);
         },
         "aborting due to panic at " + here + "after fork 7\n"},
        {"resume_unwind once every panic must abort",
         [] {
             set_abort_all();
             lumo::std::panic::resume_unwind(BoxAny::new_<int>(3));
         },
         "aborting due to panic\n"},
        {"panic that cannot unwind",
         [] { lumo::core::panicking::panic_nounwind("no way out"); },
         header + "library/core/src/panicking:225:5:\nno way out\n"
                  "note: run with `LUMO_BACKTRACE=1` environment variable to display a backtrace\n"
                  "thread caused non-unwinding panic\\. aborting\\.\n",
         lumo::std::panic::TraceStyle::Off},
    };
    for (const AbortCase& c : cases) {
        auto r = lumo_test::run_child([&] {
            // Set inside the child, so one case's style cannot reach the next.
            lumo::std::panic::set_backtrace_style(c.style);
            c.run();
        });
        // Ending by SIGABRT is required; a normal exit or another signal fails, even if the text
        // is right.
        EXPECT_TRUE(r.signaled() && r.signal() == SIGABRT) << c.name << ": " << r.status;
        EXPECT_THAT(without_traces(r.err), ::testing::MatchesRegex(c.err_regex)) << c.name;
    }
}

// Eight threads panic at once, many times over: every report arrives whole.
TEST(DefaultHook, ConcurrentReportsNeverInterleave) {
    // Thread names are parsed back below as a single digit, so this must not exceed 10.
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 300;
    auto r = lumo_test::run_child([] {
        // Off: no backtraces (2400 of them would take the test's time), one note after a report.
        lumo::std::panic::set_backtrace_style(lumo::std::panic::TraceStyle::Off);
        for (int round = 0; round < ROUNDS; ++round) {
            // A starting gate, new for each round: every thread adds one and then waits until all
            // eight have arrived, which makes the panics overlap as much as possible.
            lumo::core::sync::atomic::Atomic<int> ready{0};
            std::vector<lumo::std::thread::JoinHandle<void>> handles;
            for (int t = 0; t < THREADS; ++t) {
                std::string name = "p" + std::to_string(t);
                handles.push_back(lumo::std::thread::Builder()
                                      .name(lumo::Str(name.data(), name.size()))
                                      .spawn([&ready, t] {
                                          // Relaxed is enough, since only the number matters and
                                          // no other data is handed over through it.
                                          ready.fetch_add(1, lumo::core::sync::atomic::Ordering::Relaxed);
                                          while (ready.load(lumo::core::sync::atomic::Ordering::Relaxed) < THREADS)
                                              sched_yield();
                                          // The text identifies its thread: thread 2 prints 150
                                          // times 'c' and then "-2". A piece of another thread's
                                          // report would therefore not match.
                                          lumo::core::panicking::panic("{}-{}", std::string(150, char('a' + t)).c_str(), t);
                                      })
                                      .unwrap());
            }
            // Joining within the round keeps `ready` alive for the threads that refer to it. A
            // thread that ended without panicking aborts the child, which the exited() check then
            // reports.
            for (auto& h : handles)
                if (std::move(h).join().is_ok()) std::abort();
        }
    });
    ASSERT_TRUE(r.exited()) << r.status;
    // Each report: "\nthread 'pT' (tid) panicked at FILE:L:C:\n" then 150 letters of T, "-T\n".
    size_t pos = 0;
    int reports = 0;
    bool note_seen = false;
    const std::string& e = r.err;
    // Records the failure with up to 300 characters from the current report. Callers return its
    // void result to leave the test, because after a mismatch the position of the next report is
    // unknown.
    auto fail = [&](const char* why) {
        ADD_FAILURE() << "report " << reports << " is not whole (" << why << "): " << e.substr(pos, 300);
    };
    while (pos < e.size()) {
        const std::string head = "\nthread 'p";
        if (e.compare(pos, head.size(), head) != 0) return fail("header");
        const int t = e[pos + head.size()] - '0';
        if (t < 0 || t >= THREADS) return fail("thread name");
        size_t at = e.find(") panicked at ", pos);
        size_t nl = e.find(":\n", at);
        // The first newline after the report's leading one must be the one that ends the header.
        // An earlier one means that other output broke into the line.
        if (at == std::string::npos || nl == std::string::npos || e.find('\n', pos + 1) != nl + 1)
            return fail("location line");
        if (e.substr(at, nl - at).find("panic_hook_test.cpp:") == std::string::npos)
            return fail("location");
        const std::string body = std::string(150, char('a' + t)) + "-" + std::to_string(t) + "\n";
        // Skips the colon and newline at `nl`, then compares all 150 letters and the suffix at
        // once.
        if (e.compare(nl + 2, body.size(), body) != 0) return fail("message");
        pos = nl + 2 + body.size();
        static const std::string NOTE_LINE = "note: run with `LUMO_BACKTRACE=1` environment variable to display a backtrace\n";
        // Any of the reports may be the one followed by the note, as the threads race for it. It
        // is accepted once; a second one fails the header check.
        if (!note_seen && e.compare(pos, NOTE_LINE.size(), NOTE_LINE) == 0) {
            note_seen = true;
            pos += NOTE_LINE.size();
        }
        ++reports;
    }
    // 8 threads times 300 rounds gives 2400 reports, so a report lost as a whole is noticed too.
    EXPECT_EQ(reports, THREADS * ROUNDS);
    EXPECT_TRUE(note_seen);
}

}  // namespace

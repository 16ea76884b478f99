// Captured backtraces without symbols: the capture switch (per process, so each case runs in a
// child), the three states and their text forms, the frames a capture holds, the stack walk.
#include <lumo/std/backtrace.hpp>

#include <lumo/alloc/fmt/format.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/io/stdio.hpp>
#include <lumo/std/panic/backtrace_style.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/sync/poison/mutex.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/child.hpp"

using lumo::usize;
using lumo::std::backtrace::Backtrace;
using lumo::std::backtrace::BacktraceStatus;
namespace bt = lumo::std::sys::backtrace;

namespace {

// The format string is a template argument, so a call reads text<"{:?}">(value). The result is
// copied by pointer and length and needs no terminating zero.
template <lumo::core::fmt::FixedString S, class T>
std::string text(const T& v) {
    lumo::alloc::string::String s = lumo::alloc::fmt::format(lumo::core::fmt::format_args<S>(v));
    return std::string(s.as_str().data(), s.len());
}

// Null removes the variable, which differs from setting it to "": the table below expects an empty
// value to switch capturing on.
void set(const char* key, const char* value) {
    if (value == nullptr) unsetenv(key);
    else setenv(key, value, 1);
}

// The status capture() gives in a child with the two variables as given, as its exit code.
int status_with(const char* lib, const char* main) {
    // The pointers are captured by value, and the variables are set in the child before its first
    // capture, because that capture fixes the switch for the process.
    lumo_test::ChildResult r = lumo_test::run_child([lib, main] {
        set("LUMO_LIB_BACKTRACE", lib);
        set("LUMO_BACKTRACE", main);
        // The offset of 10 keeps a status apart from 0 and from the small codes that the other
        // children use for failures.
        _exit(10 + static_cast<int>(Backtrace::capture().status()));
    });
    // A child ended by a signal gives -1, which equals neither expected code.
    return r.exited() ? r.exit_code() : -1;
}

// These repeat the offset used in status_with; the two places must change together.
constexpr int DISABLED = 10 + static_cast<int>(BacktraceStatus::Disabled);
constexpr int CAPTURED = 10 + static_cast<int>(BacktraceStatus::Captured);

}  // namespace

TEST(BacktraceCapture, TheSwitchComesFromTheLibraryVariableThenTheMainOne) {
    // The library variable decides alone when it is readable: "1" with a main value of "0" still
    // captures. Only the exact text "0" switches off, so "" and "00" switch on. A value that is
    // not UTF-8 counts as unset, so with nothing readable in the main variable either, the result
    // is disabled.
    const struct {
        const char* lib;
        const char* main;
        int expected;
    } cases[] = {
        {nullptr, nullptr, DISABLED}, {nullptr, "1", CAPTURED},   {nullptr, "0", DISABLED},
        {nullptr, "full", CAPTURED},  {nullptr, "", CAPTURED},    {"0", "1", DISABLED},
        {"1", "0", CAPTURED},         {"", nullptr, CAPTURED},    {"00", nullptr, CAPTURED},
        {"\xff", "1", CAPTURED},  // not UTF-8: falls through to LUMO_BACKTRACE
        {"\xff", nullptr, DISABLED},  {nullptr, "\xff", DISABLED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status_with(c.lib, c.main), c.expected)
            << (c.lib ? c.lib : "<unset>") << " / " << (c.main ? c.main : "<unset>");
}

TEST(BacktraceCapture, TheSwitchIsDecidedOnceAndIsSeparateFromThePanicStyle) {
    lumo_test::ChildResult once = lumo_test::run_child([] {
        set("LUMO_LIB_BACKTRACE", "1");
        // This first capture reads the environment and settles the answer. The change to "0" below
        // must then have no effect, and exit code 1 means that it had one.
        BacktraceStatus first = Backtrace::capture().status();
        set("LUMO_LIB_BACKTRACE", "0");
        _exit(first == Backtrace::capture().status() ? 10 + static_cast<int>(first) : 1);
    });
    EXPECT_EQ(once.exit_code(), CAPTURED);

    lumo_test::ChildResult split = lumo_test::run_child([] {
        set("LUMO_LIB_BACKTRACE", "0");
        set("LUMO_BACKTRACE", "1");
        // The library variable turns captures off while the main one still selects the short panic
        // style. Code 1 means the capture ignored the first, code 2 that the panic style is
        // missing or wrong.
        if (Backtrace::capture().status() != BacktraceStatus::Disabled) _exit(1);
        auto style = lumo::std::panic::get_backtrace_style();
        _exit(style.is_some() && *style == lumo::std::panic::TraceStyle::Short ? 0 : 2);
    });
    EXPECT_EQ(split.exit_code(), 0);
}

TEST(BacktraceCapture, ForceCaptureIgnoresTheEnvironment) {
    lumo_test::ChildResult r = lumo_test::run_child([] {
        set("LUMO_LIB_BACKTRACE", "0");
        Backtrace b = Backtrace::force_capture();
        // More than two frames are asked for, so a capture that recorded next to nothing does not
        // pass.
        _exit(b.status() == BacktraceStatus::Captured && b.frames().len() > 2 ? 0 : 1);
    });
    EXPECT_EQ(r.exit_code(), 0);
}

TEST(BacktraceCapture, ADisabledValueHoldsNothing) {
    // Made directly, with no look at the environment, so this case needs no child process.
    Backtrace b = Backtrace::disabled();
    EXPECT_EQ(b.status(), BacktraceStatus::Disabled);
    EXPECT_EQ(b.frames().len(), 0u);
    EXPECT_EQ(text<"{}">(b), "disabled backtrace");
    EXPECT_EQ(text<"{:#}">(b), "disabled backtrace");
    EXPECT_EQ(text<"{:?}">(b), "<disabled>");
    EXPECT_EQ(text<"{:?}">(b.status()), "Disabled");
}

namespace {
// Kept out of line so that it has a frame of its own between the test and force_capture. The empty
// asm leaves something to do after the call, so the call cannot become a tail call that drops this
// frame from the stack.
[[gnu::noinline]] Backtrace capture_here() {
    Backtrace b = Backtrace::force_capture();
    asm volatile("" ::: "memory");
    return b;
}
}  // namespace

TEST(BacktraceCapture, TheReportedFramesStartAtTheCallerOfTheCapture) {
    Backtrace b = capture_here();
    ASSERT_EQ(b.status(), BacktraceStatus::Captured);
    // Fatal assertions follow because the code below dereferences this pointer and indexes the
    // frames with start_index.
    const lumo::std::backtrace::Capture* c = b.resolved(LUMO_HERE);
    ASSERT_NE(c, nullptr);
    // A start above 0 makes the index start_index - 1 below valid, and it also means that the walk
    // recorded frames of the capture code itself.
    ASSERT_GT(c->start_index, 0u);
    ASSERT_LT(c->start_index, c->frames.len());
    // The frame before the start is force_capture's own.
    EXPECT_EQ(c->frames.as_slice().data()[c->start_index - 1].frame().symbol_address(),
              reinterpret_cast<usize>(&Backtrace::force_capture));
    // frames() gives them all, from the walk's first frame.
    EXPECT_EQ(b.frames().len(), c->frames.len());
    // Stored frames are clones: they outlive the walk and hold plain values, not a live unwinder
    // context.
    for (const auto& f : b.frames()) EXPECT_FALSE(f.frame().is_live());
    // The short form shows the frames from the start, one entry each at least.
    std::string shown = text<"{}">(b);
    // Numbering restarts at 0 for the first frame shown, though that frame has a higher index in
    // the stored list. The heading "stack backtrace" belongs to the panic report and must not
    // appear here.
    EXPECT_NE(shown.find("   0: "), std::string::npos);
    EXPECT_EQ(shown.find("stack backtrace"), std::string::npos);
    EXPECT_EQ(text<"{:?}">(b).substr(0, 10), "Backtrace ");
}

TEST(BacktraceCapture, MovingAValueKeepsItsFrames) {
    Backtrace a = Backtrace::force_capture();
    // The count is read before the move, since nothing is assumed about the source afterwards.
    usize n = a.frames().len();
    Backtrace b = static_cast<Backtrace&&>(a);
    EXPECT_EQ(b.frames().len(), n);
    EXPECT_EQ(b.status(), BacktraceStatus::Captured);
}

TEST(BacktraceFrame, DebugShowsTheAddressesOfAClonedFrame) {
    // The arguments are ip, sp and symbol address. The middle one, 0x99, is left out of the debug
    // text.
    EXPECT_EQ(text<"{:?}">(bt::Frame::cloned(0x10, 0x99, 0x2f)), "Frame { ip: 0x10, symbol_address: 0x2f }");
    // Three different values make a swapped pair of fields show up.
    bt::Frame copy = bt::Frame::cloned(1, 2, 3).clone();
    EXPECT_EQ(copy.ip(), 1u);
    EXPECT_EQ(copy.sp(), 2u);
    EXPECT_EQ(copy.symbol_address(), 3u);
}

TEST(BacktraceTrace, WalksUntilTheCallbackSaysStop) {
    usize all = 0;
    // Returning true asks for the next frame, so this walk goes on to the end of the stack and
    // counts every frame.
    bt::trace([&all](const bt::Frame& f) {
        EXPECT_TRUE(f.is_live());
        ++all;
        return true;
    });
    EXPECT_GT(all, 2u);
    usize some = 0;
    // The first call makes the count 1 and goes on, as 1 < 2; the second makes it 2 and stops. A
    // walk that ignored the answer would count further.
    bt::trace([&some](const bt::Frame&) { return ++some < 2; });
    EXPECT_EQ(some, 2u);
    // A live frame's clone holds what the unwinder said about it.
    bt::trace([](const bt::Frame& f) {
        // The clone is compared while the original frame is still live inside the callback.
        // Returning false ends the walk after this one frame.
        bt::Frame c = f.clone();
        EXPECT_FALSE(c.is_live());
        EXPECT_EQ(c.ip(), f.ip());
        EXPECT_EQ(c.sp(), f.sp());
        EXPECT_EQ(c.symbol_address(), f.symbol_address());
        EXPECT_NE(c.symbol_address(), 0u);
        return false;
    });
}

TEST(BacktraceTrace, APanicInTheCallbackEndsTheProcess) {
    lumo_test::ChildResult r = lumo_test::run_child([] {
        // The return type is written out because the body only panics: without a return statement
        // the lambda would be deduced as void and could not answer the walk.
        bt::trace([](const bt::Frame&) -> bool { lumo::core::panicking::panic("from the callback", LUMO_HERE); });
        // Reached only if the walk came back after the panic; the exit would then fail the signal
        // check.
        _exit(0);
    });
    EXPECT_TRUE(r.signaled());
    EXPECT_EQ(r.signal(), SIGABRT);
    EXPECT_NE(r.err.find("from the callback"), std::string::npos) << r.err;
    // Both texts are needed: the callback's own message, and the one that says why the process had
    // to end.
    EXPECT_NE(r.err.find("cannot panic during the backtrace function"), std::string::npos) << r.err;
}

TEST(BacktraceCapture, ConcurrentFirstUsesResolveOnce) {
    // The capture is not resolved yet, so the four threads compete for the first resolution
    // through frames().
    Backtrace b = capture_here();
    const lumo::std::backtrace::BacktraceFrame* seen[4] = {};
    std::thread threads[4];
    // Each thread writes its own slot and gets i by value, as the loop goes on changing it. The
    // slots are read only after all joins. Equal pointers mean that every thread got the same
    // frame storage.
    for (int i = 0; i < 4; ++i) threads[i] = std::thread([&b, &seen, i] { seen[i] = b.frames().data(); });
    for (auto& t : threads) t.join();
    for (int i = 1; i < 4; ++i) EXPECT_EQ(seen[i], seen[0]);
    // Resolution fills in symbols for this test program's own frames.
    bool named = false;
    for (const auto& f : b.frames())
        for (const auto& s : f.symbols()) named = named || s.name_bytes().is_some();
    EXPECT_TRUE(named);
}

TEST(BacktracePanicReport, AThreadWithACaptureGetsTheTraceThereToo) {
    namespace stdio = lumo::std::io::stdio;
    lumo_test::ChildResult r = lumo_test::run_child([] {
        lumo::std::panic::set_backtrace_style(lumo::std::panic::TraceStyle::Short);
        // The sink handed over below and the one kept here share one buffer, so the report can be
        // read back after the panic.
        stdio::OutputCapture sink = stdio::OutputCapture::new_(lumo::alloc::vec::Vec<lumo::u8>());
        (void)stdio::set_output_capture(lumo::core::option::Some(sink));
        (void)lumo::std::panic::catch_unwind([] { lumo::core::panicking::panic("captured", LUMO_HERE); });
        // The lock gives an error if the mutex was poisoned; code 3 keeps that apart from a wrong
        // text, which is code 4.
        auto g = sink->lock();
        if (g.is_err()) _exit(3);
        const auto& bytes = *g.value_unchecked();
        std::string got(reinterpret_cast<const char*>(bytes.data()), bytes.len());
        const bool ok = got.find("captured\nstack backtrace:\n   0: ") != std::string::npos &&
                        got.find("note: Some details are omitted") != std::string::npos;
        _exit(ok ? 0 : 4);
    });
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    // The report went to the capture alone, so nothing of it may reach the child's stderr.
    EXPECT_EQ(r.err, "");
}

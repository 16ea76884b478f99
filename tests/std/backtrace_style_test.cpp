// The backtrace style: decided once from LUMO_BACKTRACE, cached, and overridden by the program.
// The cache is per process, so every case runs in a child.
#include <lumo/std/panic/backtrace_style.hpp>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include "support/child.hpp"

using lumo::std::panic::get_backtrace_style;
using lumo::std::panic::set_backtrace_style;
using lumo::std::panic::TraceStyle;

namespace {

// The exit code of a child: 10 + the style it saw, 9 for none.
int code_of(lumo::core::option::Option<TraceStyle> s) { return s.is_none() ? 9 : 10 + static_cast<int>(*s); }

// Runs the lookup in a child with the variable set to `value`, or removed for a null pointer, and
// reads the style back from the exit code. A child that did not exit normally gives -1, which
// matches no expected code, so a crash cannot pass as a style.
int style_seen_with(const char* value) {
    lumo_test::ChildResult r = lumo_test::run_child([value] {
        // Null and "" are different inputs: the cases expect OFF for the first and SHORT for the
        // second, so null must unset the variable.
        if (value == nullptr) unsetenv("LUMO_BACKTRACE");
        else setenv("LUMO_BACKTRACE", value, 1);
        _exit(code_of(get_backtrace_style()));
    });
    return r.exited() ? r.exit_code() : -1;
}

// These mirror code_of(): 10 plus the enumerator's value. Renumbering TraceStyle would break them.
constexpr int SHORT = 10, FULL = 11, OFF = 12;

}  // namespace

TEST(BacktraceStyle, DecidedFromTheEnvironmentByteForByte) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {nullptr, OFF}, {"0", OFF},      {"1", SHORT},     {"", SHORT},     {"short", SHORT},
        {"full", FULL}, {"FULL", SHORT}, {"full ", SHORT}, {"00", SHORT},   {"\xff", SHORT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(style_seen_with(c.value), c.expected) << (c.value ? c.value : "<unset>");
}

TEST(BacktraceStyle, TheFirstAnswerIsCachedForTheProcess) {
    lumo_test::ChildResult r = lumo_test::run_child([] {
        setenv("LUMO_BACKTRACE", "full", 1);
        auto first = get_backtrace_style();
        setenv("LUMO_BACKTRACE", "0", 1);
        auto second = get_backtrace_style();
        // A second lookup that read the environment again would see "0" and differ, which gives 1,
        // a code outside code_of()'s range.
        _exit(first == second ? code_of(second) : 1);
    });
    EXPECT_EQ(r.exit_code(), FULL);
}

TEST(BacktraceStyle, SetOverridesWhateverWasDecided) {
    lumo_test::ChildResult before = lumo_test::run_child([] {
        unsetenv("LUMO_BACKTRACE");
        // No lookup comes before this call, so it covers setting the style while nothing has been
        // decided yet.
        set_backtrace_style(TraceStyle::Full);
        _exit(code_of(get_backtrace_style()));
    });
    EXPECT_EQ(before.exit_code(), FULL);
    lumo_test::ChildResult after = lumo_test::run_child([] {
        setenv("LUMO_BACKTRACE", "1", 1);
        // This lookup has to come first: it makes the environment's decision, so the calls below
        // replace a cached style. Codes 1 and 2 tell which step failed.
        if (code_of(get_backtrace_style()) != SHORT) _exit(1);
        set_backtrace_style(TraceStyle::Off);
        if (code_of(get_backtrace_style()) != OFF) _exit(2);
        set_backtrace_style(TraceStyle::Short);
        _exit(code_of(get_backtrace_style()));
    });
    EXPECT_EQ(after.exit_code(), SHORT);
}

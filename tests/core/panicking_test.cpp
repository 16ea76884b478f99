// The panic entry points and their fixed messages, observed in child processes.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/core/panicking.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace core = lumo::core;
namespace panicking = lumo::core::panicking;
using core::panic::Location;
using lumo::Str;
using lumo::usize;

namespace {

// One row of the message tables in the two table-driven tests below. A row holds a call that is
// expected to panic and the exact text that the panic must report.
struct PanicCase {
    const char* name;
    // std::function gives the differently typed lambdas one common type, so they fit in one array.
    // The call is never made directly in the loops but handed to panic_message.
    std::function<void()> fn;
    // Compared as a whole and not as a substring, so backquotes, spacing and the 0x prefixes
    // count.
    std::string message;
};

const Location HERE = Location::fixed("here.lm", 3, 7);

}  // namespace

TEST(Panicking, EntryPointsReportTheirFixedMessages) {
    // The argument order is not always the order in the text: the bounds check takes the index
    // first and the length second, so (5, 3) reads "the len is 3 but the index is 5". The
    // alignment and the address print in hexadecimal; 0x1003 leaves remainder 3 when divided by 8,
    // so the values describe a real misalignment. The last row formats its arguments, and
    // Str("three") appears without quotes because {} is the display form.
    const PanicCase cases[] = {
        {"panic", [] { panicking::panic("boom", HERE); }, "boom"},
        {"bounds", [] { panicking::panic_bounds_check(5, 3, HERE); },
         "index out of bounds: the len is 3 but the index is 5"},
        {"misaligned", [] { panicking::panic_misaligned_pointer_dereference(8, 0x1003, HERE); },
         "misaligned pointer dereference: address must be a multiple of 0x8 but is 0x1003"},
        {"null pointer", [] { panicking::panic_null_pointer_dereference(HERE); }, "null pointer dereference occurred"},
        {"null reference", [] { panicking::panic_null_reference_constructed(HERE); }, "null reference produced"},
        {"invalid enum", [] { panicking::panic_invalid_enum_construction(lumo::u128(0xfe), HERE); },
         "trying to construct an enum from an invalid value 0xfe"},
        {"cannot unwind", [] { panicking::panic_cannot_unwind(); }, "panic in a function that cannot unwind"},
        {"in cleanup", [] { panicking::panic_in_cleanup(); }, "panic in a destructor during cleanup"},
        {"option unwrap", [] { core::option::unwrap_failed(HERE); }, "called `Option::unwrap()` on a `None` value"},
        {"option expect", [] { core::option::expect_failed("wanted a value", HERE); }, "wanted a value"},
        {"already borrowed", [] { core::cell::panic_already_borrowed(HERE); }, "RefCell already borrowed"},
        {"already mutably borrowed", [] { core::cell::panic_already_mutably_borrowed(HERE); },
         "RefCell already mutably borrowed"},
        {"lazy poisoned", [] { core::cell::lazy::panic_poisoned(HERE); },
         "LazyCell instance has previously been poisoned"},
        {"const panic", [] { panicking::const_panic_fmt(core::fmt::Arguments::new_const("const message")); },
         "const message"},
        {"program panic", [] { panicking::panic("{} of {}", 2, Str("three")); }, "2 of three"},
    };
    // EXPECT and not ASSERT, so one wrong message does not hide the rows after it; the name tells
    // which row failed.
    for (const auto& c : cases) EXPECT_EQ(lumo_test::panic_message(c.fn), c.message) << c.name;
}

TEST(Panicking, ConstantMessagesOfCompilerChecks) {
    using namespace panicking::panic_const;
    // The resumption messages come in three groups: after completion, after panicking and after
    // async drop. The gen fn rows break the pattern: the first two say that it should keep
    // returning `None`, while the drop row uses the "resumed after" wording of the others. The
    // texts are therefore spelled out in full instead of being built from a suffix.
    const PanicCase cases[] = {
        {"add", [] { panic_const_add_overflow(HERE); }, "attempt to add with overflow"},
        {"sub", [] { panic_const_sub_overflow(HERE); }, "attempt to subtract with overflow"},
        {"mul", [] { panic_const_mul_overflow(HERE); }, "attempt to multiply with overflow"},
        {"div", [] { panic_const_div_overflow(HERE); }, "attempt to divide with overflow"},
        {"rem", [] { panic_const_rem_overflow(HERE); }, "attempt to calculate the remainder with overflow"},
        {"neg", [] { panic_const_neg_overflow(HERE); }, "attempt to negate with overflow"},
        {"shr", [] { panic_const_shr_overflow(HERE); }, "attempt to shift right with overflow"},
        {"shl", [] { panic_const_shl_overflow(HERE); }, "attempt to shift left with overflow"},
        {"div zero", [] { panic_const_div_by_zero(HERE); }, "attempt to divide by zero"},
        {"rem zero", [] { panic_const_rem_by_zero(HERE); }, "attempt to calculate the remainder with a divisor of zero"},
        {"coroutine", [] { panic_const_coroutine_resumed(HERE); }, "coroutine resumed after completion"},
        {"async fn", [] { panic_const_async_fn_resumed(HERE); }, "`async fn` resumed after completion"},
        {"async gen", [] { panic_const_async_gen_fn_resumed(HERE); }, "`async gen fn` resumed after completion"},
        {"gen none", [] { panic_const_gen_fn_none(HERE); },
         "`gen fn` should just keep returning `None` after completion"},
        {"coroutine panic", [] { panic_const_coroutine_resumed_panic(HERE); }, "coroutine resumed after panicking"},
        {"async fn panic", [] { panic_const_async_fn_resumed_panic(HERE); }, "`async fn` resumed after panicking"},
        {"async gen panic", [] { panic_const_async_gen_fn_resumed_panic(HERE); },
         "`async gen fn` resumed after panicking"},
        {"gen none panic", [] { panic_const_gen_fn_none_panic(HERE); },
         "`gen fn` should just keep returning `None` after panicking"},
        {"coroutine drop", [] { panic_const_coroutine_resumed_drop(HERE); }, "coroutine resumed after async drop"},
        {"async fn drop", [] { panic_const_async_fn_resumed_drop(HERE); }, "`async fn` resumed after async drop"},
        {"async gen drop", [] { panic_const_async_gen_fn_resumed_drop(HERE); },
         "`async gen fn` resumed after async drop"},
        {"gen none drop", [] { panic_const_gen_fn_none_drop(HERE); }, "`gen fn` resumed after async drop"},
    };
    for (const auto& c : cases) EXPECT_EQ(lumo_test::panic_message(c.fn), c.message) << c.name;
}

TEST(Panicking, ReportsTheGivenOrFixedLocation) {
    // A location passed by the caller must come through unchanged.
    EXPECT_EQ(lumo_test::panic_location([] { panicking::panic("x", HERE); }), "here.lm:3:7");
    // This entry point takes no location and reports a fixed one. Line and column are part of the
    // expected text, so a change to the reported position must be made here too.
    EXPECT_EQ(lumo_test::panic_location([] { panicking::panic_cannot_unwind(); }), "library/core/src/panicking:225:5");
    EXPECT_EQ(lumo_test::panic_location([] { panicking::panic_in_cleanup(); }), "library/core/src/panicking:233:5");
    EXPECT_EQ(lumo_test::panic_location([] { panicking::const_panic_fmt(core::fmt::Arguments::new_const("c")); }),
              "library/core/src/panicking:375:9");
    // The program-facing forms take the caller's position.
    auto loc = lumo_test::panic_location([] { panicking::panic("at the caller"); });
    // Stops the test when no location was reported, since the next line dereferences loc.
    ASSERT_TRUE(loc.has_value());
    // Only the file name and the colon after it are matched, so moving lines in this file does not
    // break the check and a directory in front of the name is allowed.
    EXPECT_NE(loc->find("panicking_test.cpp:"), std::string::npos) << *loc;
}

TEST(Panicking, AssertionMessagesShowBothOperands) {
    EXPECT_EQ(lumo_test::panic_message([] { panicking::assert_eq(1, 2); }),
              "assertion `left == right` failed\n  left: 1\n right: 2");
    // The operands are equal, which is what makes assert_ne fail. They print in debug form, hence
    // the quotes around a.
    EXPECT_EQ(lumo_test::panic_message([] { panicking::assert_ne(Str("a"), Str("a")); }),
              "assertion `left != right` failed\n  left: \"a\"\n right: \"a\"");
    // The extra message is formatted first and placed after "failed: ", ahead of the operand
    // lines. Its {} shows x without quotes, unlike the operands.
    EXPECT_EQ(lumo_test::panic_message([] { panicking::assert_eq(3, 4, "while checking {}", Str("x")); }),
              "assertion `left == right` failed: while checking x\n  left: 3\n right: 4");
    // The type-erased form takes each operand as an address plus a function that prints it, so the
    // int in debug_erased<int> has to match the type behind the pointer. AssertKind::Match selects
    // the word "matches", and with nullptr before the location no extra message follows "failed".
    EXPECT_EQ(lumo_test::panic_message([] {
                  int l = 1, r = 2;
                  panicking::assert_failed_inner(panicking::AssertKind::Match, &l, &core::fmt::debug_erased<int>, &r,
                                                 &core::fmt::debug_erased<int>, nullptr, HERE);
              }),
              "assertion `left matches right` failed\n  left: 1\n right: 2");
    // Passing assertions do nothing.
    panicking::assert_eq(7, 7);
    // This call and the one before it run in the test process itself, not through panic_message;
    // returning normally is the whole check.
    panicking::assert_ne(7, 8);
}

TEST(Panicking, UnwrapOfResultShowsTheErrorsDebugForm) {
    using core::result::Err;
    using core::result::Result;
    EXPECT_EQ(lumo_test::panic_message([] {
                  // The cast below turns r into an rvalue for the call, as std::move would.
                  Result<int, int> r = Err(42);
                  (void)static_cast<Result<int, int>&&>(r).unwrap();
              }),
              "called `Result::unwrap()` on an `Err` value: 42");
    EXPECT_EQ(lumo_test::panic_message([] {
                  // expect puts the caller's text first, then a colon and the error's debug form,
                  // which for fmt::Error is just its name.
                  Result<int, core::fmt::Error> r = Err(core::fmt::Error{});
                  (void)static_cast<Result<int, core::fmt::Error>&&>(r).expect("needed it");
              }),
              "needed it: Error");
    EXPECT_EQ(lumo_test::panic_message([] {
                  // A default-constructed Option holds no value, so unwrap must give the same text
                  // as the direct unwrap_failed call in the first test.
                  core::option::Option<int> none;
                  (void)none.unwrap();
              }),
              "called `Option::unwrap()` on a `None` value");
}

TEST(Location, DisplayOrderingAndDebug) {
    Location a = Location::fixed("a.lm", 10, 2);
    Location b = Location::fixed("a.lm", 10, 3);
    Location c = Location::fixed("ab.lm", 1, 1);
    Location d = Location::fixed("a.lm", 9, 99);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(d < a);
    EXPECT_TRUE(a < c);  // "a.lm" < "ab.lm" byte-wise
    EXPECT_TRUE(a == Location::fixed("a.lm", 10, 2));
    EXPECT_EQ(lumo_test::fmt<"{}">(a), "a.lm:10:2");
    // The debug form quotes the file name and labels the fields, where the display form joins them
    // with colons.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(a), "Location { file: \"a.lm\", line: 10, column: 2 }");
}

TEST(SliceIndex, RangeFailuresReportStartBeforeEnd) {
    using core::slice::index::slice_index_fail;
    // The arguments are start, end and length. Here the start is past the length (5 > 4) and also
    // past the end (5 > 3); the report about the length must win.
    EXPECT_EQ(lumo_test::panic_message([] { slice_index_fail(5, 3, 4, HERE); }),
              "range start index 5 out of range for slice of length 4");
    // The start 3 is within length 4, so the reversed range is what gets reported.
    EXPECT_EQ(lumo_test::panic_message([] { slice_index_fail(3, 2, 4, HERE); }), "slice index starts at 3 but ends at 2");
    // The range runs forward from 1, which leaves the end 9 beyond length 4 as the only failure.
    EXPECT_EQ(lumo_test::panic_message([] { slice_index_fail(1, 9, 4, HERE); }),
              "range end index 9 out of range for slice of length 4");
    // The source length comes first and the destination length second, in the arguments as in the
    // text.
    EXPECT_EQ(lumo_test::panic_message([] { core::slice::copy_from_slice_impl::len_mismatch_fail(3, 2, HERE); }),
              "copy_from_slice: source slice length (3) does not match destination slice length (2)");
}

TEST(SliceIndex, IndexingPastTheEndPanicsAtTheCallersLine) {
    static const int data[] = {1, 2, 3};
    core::slice::Slice<int> s(data);
    // Index 2 is the last valid one for length 3, so it must return the element and not panic.
    EXPECT_EQ(s[2], 3);
    EXPECT_EQ(lumo_test::panic_message([&] { (void)s[5]; }), "index out of bounds: the len is 3 but the index is 5");
    // The position must be that of the indexing expression in this test, not one inside the slice
    // code.
    auto loc = lumo_test::panic_location([&] { (void)s[5]; });
    ASSERT_TRUE(loc.has_value());
    EXPECT_NE(loc->find("panicking_test.cpp:"), std::string::npos) << *loc;
    // Both bounds are within length 3, so only their order can cause the panic.
    EXPECT_EQ(lumo_test::panic_message([&] { (void)s.slice(2, 1); }), "slice index starts at 2 but ends at 1");
}

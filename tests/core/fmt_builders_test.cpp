// The Debug builders: compact and pretty forms, the pad adapter, error propagation, map misuse
// panics and the formatter's one-call shortcuts.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/debug.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace fmt = lumo::core::fmt;
using fmt::Formatter;
using lumo::Str;
using lumo::usize;

namespace {

// show<"...">(v): the rendered text of one value.
template <fmt::FixedString S, class T>
std::string show(const T& v) {
    // S is a template argument, so each format string used in a test makes its own instantiation.
    return lumo_test::fmt<S>(v);
}

// Shown: a value whose Debug is whatever builder program the test gives it.
struct Shown {
    // Runs anew on each formatting and its result is returned unchanged, so a failed write inside
    // it reaches the caller. Lambdas that capture by reference need their targets alive whenever
    // the value is shown.
    std::function<fmt::Result(Formatter&)> body;
};

// Point: a plain two-field structure.
struct Point {
    int x;
    int y;
};

// Every write_str and write_char as its own piece; fails the write numbered `fail_at` (from
// 0) and accepts all others, so a test sees whether anything is written after a failure.
class FlakySink final : public fmt::Write {
public:
    // The default of -1 never equals a call number, as those start at 0, so such a sink accepts
    // every write and serves to record a full run.
    explicit FlakySink(int fail_at = -1) : fail_at_(fail_at) {}
    // Holds accepted writes only, one element per call, so a test can compare how the output was
    // split as well as its text.
    std::vector<std::string> pieces;
    // Counts attempts, including the refused one, so it can be one higher than the number of
    // pieces.
    int calls = 0;

    fmt::Result write_str(Str s) override { return take(std::string(s.data(), s.len())); }
    fmt::Result write_char(lumo::Char c) override {
        // Four bytes are enough for any character in UTF-8. The encoder fills the buffer and its
        // return value serves as the length of the string.
        char buf[4];
        return take(std::string(buf, fmt::encode_utf8(c, buf)));
    }
    std::string text() const {
        std::string t;
        for (const auto& p : pieces) t += p;
        return t;
    }

private:
    fmt::Result take(std::string s) {
        // The number is compared before it is incremented, so fail_at 0 refuses the very first
        // write. Only that one write is refused. A builder that kept writing after the error would
        // be caught by extra calls and pieces.
        if (calls++ == fail_at_) return lumo::core::result::Err(fmt::Error{});
        pieces.push_back(std::move(s));
        return lumo::core::result::Ok();
    }
    int fail_at_;
};

}  // namespace

// A specialization has to be declared in a namespace enclosing the primary template, so the
// unnamed namespace is closed before it and reopened after it. It must also come before the first
// use that would instantiate it.
template <>
struct lumo::core::fmt::Debug<Shown> {
    static Result fmt(const Shown& s, Formatter& f) { return s.body(f); }
};
template <>
struct lumo::core::fmt::Debug<Point> {
    // Point goes through the struct builder itself, so nesting it in other builders tests one
    // builder running inside another.
    static Result fmt(const Point& p, Formatter& f) { return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish(); }
};

namespace {

// One builder program with both expected renderings. The name serves only to identify the case in
// a failure message.
struct FormCase {
    const char* name;
    std::function<fmt::Result(Formatter&)> body;
    const char* compact;
    const char* pretty;
};

void check_forms(const std::vector<FormCase>& cases) {
    for (const auto& c : cases) {
        // The same body is rendered twice, first compact and then pretty, so it must give the same
        // calls on each run and keep no state between them.
        Shown v{c.body};
        EXPECT_EQ(show<"{:?}">(v), c.compact) << c.name;
        EXPECT_EQ(show<"{:#?}">(v), c.pretty) << c.name;
    }
}

}  // namespace

TEST(DebugStruct, CompactAndPrettyForms) {
    // Braces appear only once there is something to put in them: no fields gives the bare name,
    // yet finish_non_exhaustive adds " { .. }". In pretty form each field ends with a comma, while
    // ".." has none and stays on the opening line if no field came before it.
    check_forms({
        {"no fields", [](Formatter& f) { return f.debug_struct("Foo").finish(); }, "Foo", "Foo"},
        {"one field", [](Formatter& f) { return f.debug_struct("Foo").field("a", 1).finish(); }, "Foo { a: 1 }",
         "Foo {\n    a: 1,\n}"},
        {"two fields", [](Formatter& f) { return f.debug_struct("Foo").field("a", 1).field("b", "x").finish(); },
         "Foo { a: 1, b: \"x\" }", "Foo {\n    a: 1,\n    b: \"x\",\n}"},
        {"non-exhaustive with fields",
         [](Formatter& f) { return f.debug_struct("Foo").field("a", 1).finish_non_exhaustive(); }, "Foo { a: 1, .. }",
         "Foo {\n    a: 1,\n    ..\n}"},
        {"non-exhaustive without fields", [](Formatter& f) { return f.debug_struct("Foo").finish_non_exhaustive(); },
         "Foo { .. }", "Foo { .. }"},
        {"field_with", [](Formatter& f) {
             // The callback writes straight to the formatter it receives, so its text appears
             // without the quotes a string field would get. The builder still adds the name,
             // separator and comma around it.
             return f.debug_struct("Foo").field_with("raw", [](Formatter& g) { return g.write_str("<raw>"); }).finish();
         },
         "Foo { raw: <raw> }", "Foo {\n    raw: <raw>,\n}"},
    });
}

TEST(DebugTuple, CompactAndPrettyForms) {
    // A lone field in an unnamed tuple takes a trailing comma, "(5,)", so that it doesn't read as
    // a parenthesised value. A name or a following ".." makes that comma needless. The pretty form
    // ends every field with a comma anyway, so it needs no special case.
    check_forms({
        {"anonymous, one field", [](Formatter& f) { return f.debug_tuple("").field(5).finish(); }, "(5,)",
         "(\n    5,\n)"},
        {"named, one field", [](Formatter& f) { return f.debug_tuple("Some").field(5).finish(); }, "Some(5)",
         "Some(\n    5,\n)"},
        {"anonymous, two fields", [](Formatter& f) { return f.debug_tuple("").field(1).field(2).finish(); }, "(1, 2)",
         "(\n    1,\n    2,\n)"},
        {"named, no fields", [](Formatter& f) { return f.debug_tuple("Unit").finish(); }, "Unit", "Unit"},
        {"anonymous, no fields", [](Formatter& f) { return f.debug_tuple("").finish(); }, "", ""},
        {"non-exhaustive with fields", [](Formatter& f) { return f.debug_tuple("T").field(1).finish_non_exhaustive(); },
         "T(1, ..)", "T(\n    1,\n    ..\n)"},
        {"anonymous non-exhaustive has no lone comma",
         [](Formatter& f) { return f.debug_tuple("").field(1).finish_non_exhaustive(); }, "(1, ..)",
         "(\n    1,\n    ..\n)"},
        {"non-exhaustive without fields", [](Formatter& f) { return f.debug_tuple("T").finish_non_exhaustive(); },
         "T(..)", "T(..)"},
    });
}

TEST(DebugListAndSet, CompactAndPrettyForms) {
    // Unlike structs and tuples, lists and sets print their brackets even when empty, because
    // there is no name to stand for the value. The two differ only in the bracket characters.
    check_forms({
        {"list", [](Formatter& f) { return f.debug_list().entry(1).entry(2).finish(); }, "[1, 2]",
         "[\n    1,\n    2,\n]"},
        {"empty list", [](Formatter& f) { return f.debug_list().finish(); }, "[]", "[]"},
        {"non-exhaustive list", [](Formatter& f) { return f.debug_list().entry(1).finish_non_exhaustive(); },
         "[1, ..]", "[\n    1,\n    ..\n]"},
        {"empty non-exhaustive list", [](Formatter& f) { return f.debug_list().finish_non_exhaustive(); }, "[..]",
         "[..]"},
        {"set", [](Formatter& f) { return f.debug_set().entry(1).entry(2).finish(); }, "{1, 2}",
         "{\n    1,\n    2,\n}"},
        {"empty set", [](Formatter& f) { return f.debug_set().finish(); }, "{}", "{}"},
        {"non-exhaustive set", [](Formatter& f) { return f.debug_set().entry(1).finish_non_exhaustive(); }, "{1, ..}",
         "{\n    1,\n    ..\n}"},
        {"empty non-exhaustive set", [](Formatter& f) { return f.debug_set().finish_non_exhaustive(); }, "{..}",
         "{..}"},
    });
}

TEST(DebugMap, CompactAndPrettyForms) {
    // An entry may be given whole or as a key followed by its value, and both ways give the same
    // text. The separator between entries comes before the next key, so the compact form has no
    // trailing comma.
    check_forms({
        {"one entry", [](Formatter& f) { return f.debug_map().entry("a", 1).finish(); }, "{\"a\": 1}",
         "{\n    \"a\": 1,\n}"},
        {"two entries in halves",
         [](Formatter& f) { return f.debug_map().key("a").value(1).key("b").value(2).finish(); },
         "{\"a\": 1, \"b\": 2}", "{\n    \"a\": 1,\n    \"b\": 2,\n}"},
        {"empty", [](Formatter& f) { return f.debug_map().finish(); }, "{}", "{}"},
        {"non-exhaustive", [](Formatter& f) { return f.debug_map().entry("a", 1).finish_non_exhaustive(); },
         "{\"a\": 1, ..}", "{\n    \"a\": 1,\n    ..\n}"},
        {"empty non-exhaustive", [](Formatter& f) { return f.debug_map().finish_non_exhaustive(); }, "{..}", "{..}"},
        {"key_with and value_with", [](Formatter& f) {
             // Both halves are produced by callbacks here, so neither is quoted. They still have
             // to come in the order key, then value.
             return f.debug_map()
                 .key_with([](Formatter& g) { return g.write_str("k"); })
                 .value_with([](Formatter& g) { return g.write_str("v"); })
                 .finish();
         },
         "{k: v}", "{\n    k: v,\n}"},
    });
}

TEST(DebugBuilders, NestedPrettyFormsIndentFourSpacesPerLevel) {
    // outer captures this by reference, so inner must stay alive until the last rendering of
    // outer.
    Shown inner{[](Formatter& f) { return f.debug_list().entry(Point{1, 2}).finish(); }};
    Shown outer{[&](Formatter& f) { return f.debug_struct("Outer").field("points", inner).field("n", 3).finish(); }};
    EXPECT_EQ(show<"{:?}">(outer), "Outer { points: [Point { x: 1, y: 2 }], n: 3 }");
    // Indentation is added by each enclosing level and not computed by Point. Its fields sit
    // inside a point, a list and a struct, which gives three times four, or 12 spaces.
    EXPECT_EQ(show<"{:#?}">(outer),
              "Outer {\n"
              "    points: [\n"
              "        Point {\n"
              "            x: 1,\n"
              "            y: 2,\n"
              "        },\n"
              "    ],\n"
              "    n: 3,\n"
              "}");
}

TEST(DebugMap, PrettyValueContinuesTheLineItsKeyLeft) {
    // A multi-line value inside a map value, and a multi-line key: the value carries on from
    // where the key's last line ended, not from a fresh line.
    Shown value_multi{[](Formatter& f) { return f.debug_map().entry("k", Point{1, 2}).finish(); }};
    // The value's first line follows the key directly, with no line break or indentation between
    // them. Only its later lines are indented, at the depth of the entry.
    EXPECT_EQ(show<"{:#?}">(value_multi),
              "{\n"
              "    \"k\": Point {\n"
              "        x: 1,\n"
              "        y: 2,\n"
              "    },\n"
              "}");
    // The key ends in the middle of a line, after its closing brace, so the line state must carry
    // over from key to value. If it were reset, ": 7" would be indented again.
    Shown key_multi{[](Formatter& f) { return f.debug_map().key(Point{1, 2}).value(7).entry(3, 4).finish(); }};
    EXPECT_EQ(show<"{:#?}">(key_multi),
              "{\n"
              "    Point {\n"
              "        x: 1,\n"
              "        y: 2,\n"
              "    }: 7,\n"
              "    3: 4,\n"
              "}");
    EXPECT_EQ(show<"{:?}">(key_multi), "{Point { x: 1, y: 2 }: 7, 3: 4}");
}

TEST(DebugBuilders, OptionsReachTheFields) {
    Shown s{[](Formatter& f) { return f.debug_struct("Foo").field("a", 255).field("b", -1).finish(); }};
    // The hex flag is passed down to the integers. A negative int prints as its 32-bit two's
    // complement pattern, so -1 becomes eight f digits.
    EXPECT_EQ(show<"{:x?}">(s), "Foo { a: ff, b: ffffffff }");
    // The single # has two effects: the builder switches to the pretty layout and the numbers gain
    // their 0x prefix.
    EXPECT_EQ(show<"{:#x?}">(s), "Foo {\n    a: 0xff,\n    b: 0xffffffff,\n}");
    EXPECT_EQ(show<"{:X?}">(s), "Foo { a: FF, b: FFFFFFFF }");
    // Width and fill apply to every field, never to the name or the punctuation.
    EXPECT_EQ(show<"{:*>4?}">(s), "Foo { a: *255, b: **-1 }");
    Shown list{[](Formatter& f) { return f.debug_list().entry(1).entry(20).finish(); }};
    // Zero padding reaches each element on its own, so 1 becomes 001 and 20 becomes 020, while the
    // brackets and commas stay as they are.
    EXPECT_EQ(show<"{:03?}">(list), "[001, 020]");
    EXPECT_EQ(show<"{:#03?}">(list), "[\n    001,\n    020,\n]");
}

TEST(DebugBuilders, EntriesFromRangesIteratorsAndArrays) {
    std::vector<int> v{1, 2, 3};
    const int arr[] = {4, 5};
    Shown from_range{[&](Formatter& f) { return f.debug_list().entries(v).finish(); }};
    // The end iterator is exclusive and the start skips one element, so 1 is left out and the set
    // shows 2 and 3.
    Shown from_iters{[&](Formatter& f) { return f.debug_set().entries(v.begin() + 1, v.end()).finish(); }};
    // A bulk call and a single one can be mixed: the 6 continues the same list and gets its
    // separator from the entries before it.
    Shown from_array{[&](Formatter& f) { return f.debug_list().entries(arr).entry(6).finish(); }};
    Shown from_init{[&](Formatter& f) { return f.debug_list().entries({Str("a"), Str("b")}).finish(); }};
    Shown from_entry_with{[&](Formatter& f) {
        return f.debug_list().entry_with([](Formatter& g) { return g.write_str("x"); }).finish();
    }};
    EXPECT_EQ(show<"{:?}">(from_range), "[1, 2, 3]");
    EXPECT_EQ(show<"{:?}">(from_iters), "{2, 3}");
    EXPECT_EQ(show<"{:?}">(from_array), "[4, 5, 6]");
    EXPECT_EQ(show<"{:?}">(from_init), "[\"a\", \"b\"]");
    EXPECT_EQ(show<"{:?}">(from_entry_with), "[x]");

    // std::map iterates in key order, so "a" is shown first although "b" was inserted first. The
    // builder keeps the order in which it receives entries.
    std::map<Str, int> m{{Str("b"), 2}, {Str("a"), 1}};
    // A vector of pairs works as well as a map: the first member of each element becomes the key
    // and the second the value.
    std::vector<std::pair<int, Point>> pairs{{1, Point{0, 0}}};
    Shown map_range{[&](Formatter& f) { return f.debug_map().entries(m).finish(); }};
    Shown map_pairs{[&](Formatter& f) { return f.debug_map().entries(pairs.begin(), pairs.end()).finish(); }};
    EXPECT_EQ(show<"{:?}">(map_range), "{\"a\": 1, \"b\": 2}");
    EXPECT_EQ(show<"{:?}">(map_pairs), "{1: Point { x: 0, y: 0 }}");
}

TEST(PadAdapter, IndentsEveryLineStartAndKeepsItsStateAcrossWrites) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // "\x01" + c means write_char(c)
        const char* expected;
        bool ends_at_line_start;
    };
    // The marker and its character are separate literals on purpose. A hex escape takes every hex
    // digit that follows, so "\x01a" would be the single byte 0x1A, whereas adjacent literals are
    // joined only after their escapes are read.
    const Case cases[] = {
        {"one line", {"abc"}, "    abc", false},
        {"lines split at each line feed", {"a\nb\n"}, "    a\n    b\n", true},
        {"blank lines are indented too", {"a\n\nb"}, "    a\n    \n    b", false},
        {"a line continues across writes", {"ab", "c\nd"}, "    abc\n    d", false},
        {"empty text writes nothing", {"", "x"}, "    x", false},
        {"characters", {"\x01" "a", "\x01" "\n", "\x01" "b"}, "    a\n    b", false},
        {"a line feed character at line start", {"\x01" "\n"}, "    \n", true},
    };
    for (const auto& c : cases) {
        lumo_test::StringSink out;
        // The line state lives outside the adapter, which is given a reference to it or a way to
        // update it, so the test can inspect it afterwards. It begins at a line start, which is
        // why the first text is indented. Each case needs a fresh one.
        fmt::builders::PadAdapterState state;
        fmt::builders::PadAdapter pad(out, state);
        for (const auto& w : c.writes) {
            if (!w.empty() && w[0] == '\x01') {
                ASSERT_TRUE(pad.write_char(static_cast<lumo::Char>(w[1])).is_ok());
            } else {
                ASSERT_TRUE(pad.write_str(Str(w.data(), w.size())).is_ok());
            }
        }
        EXPECT_EQ(out.text, c.expected) << c.name;
        // Indentation is written when the next text arrives, not right after a line feed. So
        // "a\nb\n" ends without trailing spaces and leaves the flag set.
        EXPECT_EQ(state.on_newline, c.ends_at_line_start) << c.name;
    }
}

TEST(PadAdapter, NestedAdaptersAccumulateIndentation) {
    lumo_test::StringSink out;
    fmt::builders::PadAdapterState outer_state, inner_state;
    fmt::builders::PadAdapter outer(out, outer_state);
    // The inner adapter writes into the outer one, and each needs its own state. Both see the same
    // line starts and add four spaces there, which makes eight.
    fmt::builders::PadAdapter inner(outer, inner_state);
    ASSERT_TRUE(inner.write_str("a\nb").is_ok());
    EXPECT_EQ(out.text, "        a\n        b");
}

TEST(PadAdapter, PropagatesTheSinksFailure) {
    // The indentation and the letter use up exactly five bytes, so the first write just fits and
    // the line feed of the second has no room left.
    lumo_test::FailingSink out(5);
    fmt::builders::PadAdapterState state;
    fmt::builders::PadAdapter pad(out, state);
    EXPECT_TRUE(pad.write_str("a").is_ok());  // "    " and "a"
    EXPECT_TRUE(pad.write_str("\nb").is_err());
}

namespace {

// Programs whose writes are checked one failure point at a time.
std::vector<std::pair<const char*, Shown>> failure_programs() {
    // These cover each kind of builder, both ways of finishing, and nested structures. The
    // programs must write the same sequence every time, since a recorded full run is compared with
    // many failing ones.
    return {
        {"struct", Shown{[](Formatter& f) { return f.debug_struct("S").field("a", 1).field("b", "x").finish(); }}},
        {"non-exhaustive struct",
         Shown{[](Formatter& f) { return f.debug_struct("S").field("a", 1).finish_non_exhaustive(); }}},
        {"tuple", Shown{[](Formatter& f) { return f.debug_tuple("").field(1).finish(); }}},
        {"non-exhaustive tuple", Shown{[](Formatter& f) { return f.debug_tuple("T").field(1).finish_non_exhaustive(); }}},
        {"list of structures", Shown{[](Formatter& f) { return f.debug_list().entry(Point{1, 2}).entry(3).finish(); }}},
        {"non-exhaustive set", Shown{[](Formatter& f) { return f.debug_set().entry(1).finish_non_exhaustive(); }}},
        {"map", Shown{[](Formatter& f) { return f.debug_map().entry("k", Point{1, 2}).key(3).value(4).finish(); }}},
        {"non-exhaustive map", Shown{[](Formatter& f) { return f.debug_map().entry(1, 2).finish_non_exhaustive(); }}},
    };
}

}  // namespace

TEST(DebugBuilders, TheFirstFailedWriteStopsAllLaterWritesAndFinishReportsIt) {
    for (bool pretty : {false, true}) {
        for (const auto& [name, program] : failure_programs()) {
            // A run without failures comes first. It gives the number of writes, and so the range
            // of failure points, as well as the pieces expected before each of them.
            FlakySink full;
            ASSERT_TRUE((pretty ? fmt::write<"{:#?}">(full, program) : fmt::write<"{:?}">(full, program)).is_ok());
            const int total = full.calls;
            // Guards against an empty check: with no writes recorded, the loop below would test
            // nothing and still pass.
            ASSERT_GT(total, 2) << name;
            for (int k = 0; k < total; ++k) {
                // The sink would accept writes after number k, so only the builder's own memory of
                // the error can stop them. For k = 0 that means one attempt and no pieces.
                FlakySink sink(k);
                fmt::Result r = pretty ? fmt::write<"{:#?}">(sink, program) : fmt::write<"{:?}">(sink, program);
                EXPECT_TRUE(r.is_err()) << name << " pretty=" << pretty << " failing write " << k;
                // Exactly the writes before the failing one happened, and nothing after it.
                EXPECT_EQ(sink.calls, k + 1) << name << " pretty=" << pretty << " failing write " << k;
                // Takes the first k pieces. The piece at index k is the refused one and must be
                // absent.
                std::vector<std::string> before(full.pieces.begin(), full.pieces.begin() + k);
                EXPECT_EQ(sink.pieces, before) << name << " pretty=" << pretty << " failing write " << k;
            }
        }
    }
}

TEST(DebugBuilders, ASinkThatFailsAfterNBytesFailsEveryShorterBudget) {
    // The list is formatted inside a struct field, so a failure in it has to pass through the
    // inner finish and the outer field before the outer finish can report it.
    Shown s{[](Formatter& f) { return f.debug_struct("S").field("list", Shown{[](Formatter& g) {
                                                              return g.debug_list().entry(1).entry(2).finish();
                                                          }}).finish(); }};
    const std::string full = show<"{:#?}">(s);
    // The upper bound is inclusive so that the one sufficient budget is tried too. Every smaller
    // one, 0 included, must give an error.
    for (size_t budget = 0; budget <= full.size(); ++budget) {
        lumo_test::FailingSink sink(budget);
        fmt::Result r = fmt::write<"{:#?}">(sink, s);
        EXPECT_EQ(r.is_ok(), budget == full.size()) << budget;
        // The comparison uses the length the sink really kept, which may be below the budget. What
        // matters is that nothing is skipped or reordered before the failure.
        EXPECT_EQ(sink.text, full.substr(0, sink.text.size())) << budget;
    }
}

TEST(DebugBuilders, AFailedOpeningWriteMakesFinishFail) {
    for (int which = 0; which < 5; ++which) {
        // Refuses the first write only, which is the one the builder makes when it is created. The
        // builder has to remember that error, because creating it returns no result to the caller.
        FlakySink sink(0);
        Formatter f(sink);
        // Starts as success, so a number without a matching case would fail the check below and
        // not pass unnoticed.
        fmt::Result r = lumo::core::result::Ok();
        switch (which) {
            case 0: r = f.debug_struct("S").field("a", 1).finish(); break;
            case 1: r = f.debug_tuple("T").field(1).finish(); break;
            case 2: r = f.debug_list().entry(1).finish(); break;
            case 3: r = f.debug_set().finish_non_exhaustive(); break;
            case 4: r = f.debug_map().entry(1, 2).finish(); break;
        }
        EXPECT_TRUE(r.is_err()) << which;
        // One attempt in total shows that the fields, entries and closing bracket were all skipped
        // once the opening had failed.
        EXPECT_EQ(sink.calls, 1) << which;
    }
}

TEST(DebugMap, MisusePanicsWithFixedMessages) {
    // A map alternates between two states, waiting for a key and waiting for a value. A value
    // needs a pending key, a new key needs none, and both ways of finishing need none. In the
    // first case the value 2 uses up the key, so the value 3 has nothing to belong to.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] {
             (void)show<"{:?}">(Shown{[](Formatter& f) { return f.debug_map().key(1).value(2).value(3).finish(); }});
         },
         "attempted to format a map value before its key"},
        {[] { (void)show<"{:?}">(Shown{[](Formatter& f) { return f.debug_map().value(3).finish(); }}); },
         "attempted to format a map value before its key"},
        {[] { (void)show<"{:?}">(Shown{[](Formatter& f) { return f.debug_map().key(1).key(2).finish(); }}); },
         "attempted to begin a new map entry without completing the previous one"},
        {[] { (void)show<"{:#?}">(Shown{[](Formatter& f) { return f.debug_map().key(1).finish(); }}); },
         "attempted to finish a map with a partial entry"},
        {[] { (void)show<"{:?}">(Shown{[](Formatter& f) { return f.debug_map().key(1).finish_non_exhaustive(); }}); },
         "attempted to finish a map with a partial entry"},
    };
    for (const auto& [fn, message] : cases) EXPECT_EQ(lumo_test::panic_message(fn), message);
}

TEST(DebugMap, MisuseIsNotCheckedAfterAFailedWrite) {
    // The opening brace fails; the misuse that follows is skipped along with every write.
    auto r = lumo_test::run_child([] {
        FlakySink sink(0);
        Formatter f(sink);
        // Neither value has a key, which would panic on a working sink. Here the failed brace
        // turns both calls into no-ops and finish returns the error.
        fmt::Result a = f.debug_map().value(1).value(2).finish();
        FlakySink sink2(1);  // "{" written, the key "1" fails
        Formatter g(sink2);
        // The first key fails to write, so the second is skipped before the check for an
        // unfinished entry. The sink sees two attempts: the brace and the first key.
        fmt::Result b = g.debug_map().key(1).key(2).finish();
        // Leaves at once, without the exit handlers and static destructors inherited from the test
        // process. Status 3 marks a wrong result, as opposed to a panic.
        _exit(a.is_err() && b.is_err() && sink.calls == 1 && sink2.calls == 2 ? 0 : 3);
    });
    EXPECT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 0) << r.err;
}

TEST(FormatterShortcuts, WriteExactlyWhatTheBuilderCallsWould) {
    // The cases below capture these locals by reference, so they must be checked before this scope
    // ends. The types differ on purpose, so one shortcut call has to accept several at once.
    const int a = 1;
    const Str b = "two";
    const Point c{3, 4};
    const char d[] = "four";
    const unsigned long e = 5;
    const std::vector<FormCase> cases = {
        {"struct 1", [&](Formatter& f) { return f.debug_struct_field1_finish("S", "a", a); }, "S { a: 1 }",
         "S {\n    a: 1,\n}"},
        {"struct 2", [&](Formatter& f) { return f.debug_struct_field2_finish("S", "a", a, "b", b); },
         "S { a: 1, b: \"two\" }", "S {\n    a: 1,\n    b: \"two\",\n}"},
        {"struct 3", [&](Formatter& f) { return f.debug_struct_field3_finish("S", "a", a, "b", b, "c", c); },
         "S { a: 1, b: \"two\", c: Point { x: 3, y: 4 } }",
         "S {\n    a: 1,\n    b: \"two\",\n    c: Point {\n        x: 3,\n        y: 4,\n    },\n}"},
        {"struct 4", [&](Formatter& f) { return f.debug_struct_field4_finish("S", "a", a, "b", b, "c", a, "d", d); },
         "S { a: 1, b: \"two\", c: 1, d: \"four\" }", "S {\n    a: 1,\n    b: \"two\",\n    c: 1,\n    d: \"four\",\n}"},
        {"struct 5",
         [&](Formatter& f) { return f.debug_struct_field5_finish("S", "a", a, "b", a, "c", a, "d", a, "e", e); },
         "S { a: 1, b: 1, c: 1, d: 1, e: 5 }", "S {\n    a: 1,\n    b: 1,\n    c: 1,\n    d: 1,\n    e: 5,\n}"},
        {"struct from arrays",
         [&](Formatter& f) {
             // The two arrays are matched by index. DebugRef gives the values one common element
             // type, so an int and a Str can share an array, and the field count is no longer tied
             // to a function name.
             const Str names[] = {"a", "b"};
             const fmt::DebugRef values[] = {a, b};
             return f.debug_struct_fields_finish("S", names, values);
         },
         "S { a: 1, b: \"two\" }", "S {\n    a: 1,\n    b: \"two\",\n}"},
        {"struct from empty arrays",
         [&](Formatter& f) { return f.debug_struct_fields_finish("S", {}, {}); }, "S", "S"},
        {"anonymous tuple 1", [&](Formatter& f) { return f.debug_tuple_field1_finish("", a); }, "(1,)",
         "(\n    1,\n)"},
        {"tuple 2", [&](Formatter& f) { return f.debug_tuple_field2_finish("T", a, b); }, "T(1, \"two\")",
         "T(\n    1,\n    \"two\",\n)"},
        {"tuple 3", [&](Formatter& f) { return f.debug_tuple_field3_finish("T", a, a, a); }, "T(1, 1, 1)",
         "T(\n    1,\n    1,\n    1,\n)"},
        {"tuple 4", [&](Formatter& f) { return f.debug_tuple_field4_finish("", a, a, a, c); },
         "(1, 1, 1, Point { x: 3, y: 4 })",
         "(\n    1,\n    1,\n    1,\n    Point {\n        x: 3,\n        y: 4,\n    },\n)"},
        {"tuple 5", [&](Formatter& f) { return f.debug_tuple_field5_finish("T", a, a, a, a, e); }, "T(1, 1, 1, 1, 5)",
         "T(\n    1,\n    1,\n    1,\n    1,\n    5,\n)"},
        {"tuple from an array",
         [&](Formatter& f) {
             // The one-element rule also holds when the fields come from an array: with an empty
             // name the result is "(1,)" and not "(1)".
             const fmt::DebugRef values[] = {a};
             return f.debug_tuple_fields_finish("", values);
         },
         "(1,)", "(\n    1,\n)"},
        {"tuple from an empty array", [&](Formatter& f) { return f.debug_tuple_fields_finish("T", {}); }, "T", "T"},
    };
    // The expected texts follow the same rules as the builder tests above, so a shortcut that
    // differed from the chained calls would fail here.
    check_forms(cases);
}

TEST(FormatterShortcuts, StructFromArraysOfUnequalLengthFailsTheEqualityAssertion) {
    // The lengths are compared with an equality assertion, and its message shows which side is
    // which: left is the number of names, 2, and right the number of values, 1.
    EXPECT_EQ(lumo_test::panic_message([] {
                  (void)show<"{:?}">(Shown{[](Formatter& f) {
                      const Str names[] = {"a", "b"};
                      const int one = 1;
                      const fmt::DebugRef values[] = {one};
                      return f.debug_struct_fields_finish("S", names, values);
                  }});
              }),
              "assertion `left == right` failed\n  left: 2\n right: 1");
}

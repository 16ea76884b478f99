// write<"...">(sink, args...) of a template known at build time: whatever path it takes, the
// sink receives the calls that the template walk, core::fmt::write(sink, format_args<...>()),
// makes: the same texts, in the same order, stopping at the same refusal.
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fmt = lumo::core::fmt;
using lumo::Char;
using lumo::Str;
using lumo::usize;

namespace {

// Records each call as "s:<text>" or "c:<code point>" and refuses the call numbered
// `refuse_at` (from 0), after which the library must make no further call.
class CallLog : public fmt::Write {
public:
    std::vector<std::string> calls;
    usize refuse_at = SIZE_MAX;

    fmt::Result write_str(Str s) override { return record("s:" + std::string(s.data(), s.len())); }

protected:
    fmt::Result record(std::string call) {
        if (calls.size() > refuse_at) calls.push_back("(called after the refusal)");
        bool refuse = calls.size() == refuse_at;
        calls.push_back(std::move(call));
        if (refuse) return lumo::core::result::Err(fmt::Error{});
        return lumo::core::result::Ok();
    }
};
// A final sink with the default write_char: the direct path calls it without virtual calls.
class TextLog final : public CallLog {};
// A final sink that takes characters itself.
class CharLog final : public CallLog {
public:
    fmt::Result write_char(Char c) override { return record("c:" + std::to_string(static_cast<std::uint32_t>(c))); }
};
// A sink that is not final: called through its virtual functions.
class OpenCharLog : public CallLog {
public:
    fmt::Result write_char(Char c) override { return record("c:" + std::to_string(static_cast<std::uint32_t>(c))); }
};

// A program type that writes in several pieces, characters among them.
struct Pieces {
    int n;
};
fmt::Result lumo_display(const Pieces& p, fmt::Formatter& f) {
    LUMO_TRY(f.write_char(U'<'));
    LUMO_TRY(f.write_str(Str("pieces")));
    return fmt::write<":{}>">(f.sink(), p.n);
}

// Runs one case on the three sinks, also as a plain fmt::Write, refusing each call in turn.
template <fmt::FixedString S, class... A>
std::function<void()> same_calls(const char* name, const A&... args) {
    return [=] {
        auto run = [&]<class Sink>(Sink*) {
            Sink whole;
            (void)fmt::write(whole, fmt::format_args<S>(args...));
            for (usize k = 0; k <= whole.calls.size(); ++k) {
                Sink walk, direct, erased;
                walk.refuse_at = direct.refuse_at = erased.refuse_at = k;
                bool walk_err = fmt::write(walk, fmt::format_args<S>(args...)).is_err();
                bool direct_err = fmt::write<S>(direct, args...).is_err();
                bool erased_err = fmt::write<S>(static_cast<fmt::Write&>(erased), args...).is_err();
                EXPECT_EQ(direct.calls, walk.calls) << name << ", refusing call " << k;
                EXPECT_EQ(erased.calls, walk.calls) << name << " through Write&, refusing call " << k;
                EXPECT_EQ(direct_err, walk_err) << name << ", refusing call " << k;
                EXPECT_EQ(erased_err, walk_err) << name << " through Write&, refusing call " << k;
                EXPECT_EQ(walk_err, k < whole.calls.size()) << name << ", refusing call " << k;
            }
        };
        run(static_cast<TextLog*>(nullptr));
        run(static_cast<CharLog*>(nullptr));
        run(static_cast<OpenCharLog*>(nullptr));
    };
}

}  // namespace

TEST(DirectPath, TakenByTemplatesWhosePlaceholdersTakeTheArgumentsInOrder) {
    EXPECT_TRUE((fmt::detail::Template<"{}", 1>::compiled.direct));
    EXPECT_TRUE((fmt::detail::Template<"a{:>5}b{:x}", 2>::compiled.direct));
    EXPECT_TRUE((fmt::detail::Template<"{0} {1}", 2>::compiled.direct));
    // Reordered or reused arguments and counts from arguments take the walk.
    EXPECT_FALSE((fmt::detail::Template<"{1}{0}", 2>::compiled.direct));
    EXPECT_FALSE((fmt::detail::Template<"{0}{0}", 1>::compiled.direct));
    EXPECT_FALSE((fmt::detail::Template<"{:1$}", 2>::compiled.direct));
    EXPECT_FALSE((fmt::detail::Template<"{:.*}", 2>::compiled.direct));
}

TEST(DirectPath, MakesTheSinkCallsOfTheWalkAndStopsAtTheSameRefusal) {
    const Str text("figs");
    const std::function<void()> cases[] = {
        // Integers of every width and sign, plain: a '-' by write_char, then the digits.
        same_calls<"{}">("i32 negative", -5),
        same_calls<"{}">("i32 positive", 7),
        same_calls<"{}">("i8 minimum", lumo::i8{-128}),
        same_calls<"{}">("i64 minimum", INT64_MIN),
        same_calls<"{}">("u8 zero", lumo::u8{0}),
        same_calls<"{}">("i128 minimum", static_cast<lumo::i128>(static_cast<lumo::u128>(1) << 127)),
        same_calls<"{}">("u128 maximum", ~static_cast<lumo::u128>(0)),
        // Radixes, Debug and options that go through pad_integral.
        same_calls<"{:x}|{:X}|{:o}|{:b}">("radixes", 0xBEEFu, lumo::u64{0xABCDEF0123}, 8, -1),
        same_calls<"{:x?}|{:X?}|{:?}">("debug", -1, 255, -3),
        same_calls<"{:#x}|{:+}|{:5}|{:05}|{:<4}|">("padded", 255, 5, -3, -3, -7),
        same_calls<"{:.3}|{:-}|{:x}|{:#?}">("options that leave integers unpadded", -12, -5, -2, -7),
        // Texts, with and without width and precision.
        same_calls<"{}|{:>8}|{:.2}|{:?}">("texts", text, text, text, Str("q\"")),
        // Literal runs: escaped braces, non-ASCII text, a run of more than 127 bytes.
        same_calls<"a{}b{}c">("runs around two", -1, text),
        same_calls<"{{{}}}">("escaped braces", -1),
        same_calls<"\u00e9{}\u00fc">("non-ASCII literals", text),
        same_calls<"0123456789012345678901234567890123456789012345678901234567890123456789"
                   "0123456789012345678901234567890123456789012345678901234567890123456789{}!">("long run", -9),
        // The whole-call message, explicit indices in order, characters and booleans.
        same_calls<"{} items cost {} at {}">("three arguments", -42, text, lumo::u64{18446744073709551615ull}),
        same_calls<"{0}-{1}">("explicit in order", 1, 2),
        same_calls<"{}{}{:>3}">("characters", Char(U'\u00e9'), true, Char(U'x')),
        // A program's type that writes in pieces, and nested templates.
        same_calls<"[{}]">("program type", Pieces{-4}),
        // Templates on the walk give the same calls as well.
        same_calls<"{1}{0}{1}">("reordered", -1, text),
        same_calls<"{:1$}|">("width from an argument", text, 7),
        same_calls<"{:.*}|">("precision from an argument", 1, text),
    };
    for (const auto& c : cases) c();
}

TEST(DirectPath, TheEstimateBuiltWithTheTemplateIsTheWalksEstimate) {
    struct Case {
        const char* name;
        usize built;
        lumo::core::option::Option<usize> walked;
    };
    const Case cases[] = {
        {"{}", fmt::detail::Template<"{}", 1>::compiled.estimate, fmt::format_args<"{}">(1).args().estimated_capacity()},
        {"abc{}", fmt::detail::Template<"abc{}", 1>::compiled.estimate,
         fmt::format_args<"abc{}">(1).args().estimated_capacity()},
        {"{}0123456789abcdef", fmt::detail::Template<"{}0123456789abcdef", 1>::compiled.estimate,
         fmt::format_args<"{}0123456789abcdef">(1).args().estimated_capacity()},
        {"x{:>8}y{{", fmt::detail::Template<"x{:>8}y{{", 1>::compiled.estimate,
         fmt::format_args<"x{:>8}y{{">(1).args().estimated_capacity()},
        {"{1}{0}", fmt::detail::Template<"{1} and {0}", 2>::compiled.estimate,
         fmt::format_args<"{1} and {0}">(1, 2).args().estimated_capacity()},
        {"static", fmt::detail::Template<"static", 0>::compiled.estimate,
         fmt::format_args<"static">().args().estimated_capacity()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.walked.is_some()) << c.name;
        EXPECT_EQ(c.built, *c.walked) << c.name;
    }
}

// How a program's own types get formatting capabilities: functions found by argument-dependent
// lookup (free functions, hidden friends, templates), the class-template specialization that
// wins over them, and their use everywhere a capability is asked for (format strings, the debug
// builders, Vec and Option, panics and assertions). Every type here lives outside `lumo`.
#include <lumo/prelude.hpp>

#include <gtest/gtest.h>

#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

using namespace lumo::prelude;
using lumo_test::fmt;

namespace shop {

// A free function next to the type; it writes through a nested format string.
struct Celsius {
    int degrees;
};
lumo::fmt::Result lumo_display(const Celsius& c, lumo::fmt::Formatter& f) {
    return lumo::fmt::write<"{}°C">(f.sink(), c.degrees);
}

// A hidden friend, found only through its type.
class Money {
public:
    explicit Money(long cents) : cents_(cents) {}
    friend lumo::fmt::Result lumo_display(const Money& m, lumo::fmt::Formatter& f) {
        return lumo::fmt::write<"${}.{:02}">(f.sink(), m.cents_ / 100, m.cents_ % 100);
    }

private:
    long cents_;
};

// Debug through the builders; Point has no Display.
struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
};
lumo::fmt::Result lumo_debug(const Point& p, lumo::fmt::Formatter& f) {
    return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish();
}

// A class template whose function is a template too, constrained so that Tagged<T> has Debug
// exactly when T has.
template <class T>
struct Tagged {
    lumo::Str tag;
    T value;
};
template <class T>
    requires lumo::fmt::HasDebug<T>
lumo::fmt::Result lumo_debug(const Tagged<T>& t, lumo::fmt::Formatter& f) {
    return f.debug_tuple(t.tag).field(t.value).finish();
}

// A name that pads itself, so fill, alignment, width and precision apply.
struct Name {
    const char* text;
};
lumo::fmt::Result lumo_display(const Name& n, lumo::fmt::Formatter& f) { return f.pad(lumo::Str(n.text)); }

// Capabilities other than Display and Debug.
struct Rgb {
    lumo::u8 r, g, b;
};
lumo::fmt::Result lumo_upper_hex(const Rgb& c, lumo::fmt::Formatter& f) {
    return lumo::fmt::write<"{:02X}{:02X}{:02X}">(f.sink(), c.r, c.g, c.b);
}
lumo::fmt::Result lumo_lower_hex(const Rgb& c, lumo::fmt::Formatter& f) {
    return lumo::fmt::write<"{:02x}{:02x}{:02x}">(f.sink(), c.r, c.g, c.b);
}

// Both a function and a specialization: the specialization wins.
struct Both {};
lumo::fmt::Result lumo_display(const Both&, lumo::fmt::Formatter& f) { return f.write_str("function"); }

// A function of the wrong shape gives no capability.
struct WrongReturn {};
inline bool lumo_display(const WrongReturn&, lumo::fmt::Formatter&) { return true; }

struct Nothing {};

}  // namespace shop

template <>
struct lumo::core::fmt::Display<shop::Both> {
    static Result fmt(const shop::Both&, Formatter& f) { return f.write_str("specialization"); }
};

namespace report {

// Inside this namespace `std` is the C++ library: no namespace of the library was reopened.
struct Entry {
    std::string name;
    int count;
};
lumo::fmt::Result lumo_display(const Entry& e, lumo::fmt::Formatter& f) {
    std::string text = e.name + "=" + std::to_string(e.count);
    return f.pad(lumo::Str(text.data(), text.size()));
}

}  // namespace report

// A type of the global namespace.
struct Global {
    int id;
};
lumo::fmt::Result lumo_display(const Global& g, lumo::fmt::Formatter& f) {
    return lumo::fmt::write<"global #{}">(f.sink(), g.id);
}

namespace {
// A type of an unnamed namespace, with a hidden friend.
struct Local {
    friend lumo::fmt::Result lumo_debug(const Local&, lumo::fmt::Formatter& f) { return f.write_str("Local"); }
};
}  // namespace

static_assert(lumo::fmt::HasDisplay<shop::Celsius> && !lumo::fmt::HasDebug<shop::Celsius>);
static_assert(lumo::fmt::HasDebug<shop::Point> && !lumo::fmt::HasDisplay<shop::Point>);
static_assert(lumo::fmt::HasDebug<shop::Tagged<int>> && lumo::fmt::HasDebug<shop::Tagged<shop::Point>>);
static_assert(!lumo::fmt::HasDebug<shop::Tagged<shop::Nothing>>);
static_assert(!lumo::fmt::HasDisplay<shop::WrongReturn>);
static_assert(!lumo::fmt::HasDisplay<shop::Nothing> && !lumo::fmt::HasDebug<shop::Nothing>);
static_assert(lumo::fmt::Has<lumo::fmt::Kind::UpperHex, shop::Rgb> && !lumo::fmt::Has<lumo::fmt::Kind::Octal, shop::Rgb>);
// Containers have Debug exactly when their elements do.
static_assert(lumo::fmt::HasDebug<Vec<shop::Point>> && !lumo::fmt::HasDebug<Vec<shop::Nothing>>);
static_assert(lumo::fmt::HasDebug<Option<shop::Point>> && !lumo::fmt::HasDebug<Option<shop::Celsius>>);

TEST(Customization, FunctionsFoundByLookupFormat) {
    struct Case {
        const char* name;
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {"free function", fmt<"{}">(shop::Celsius{21}), "21°C"},
        {"hidden friend", fmt<"{}">(shop::Money(1205)), "$12.05"},
        {"builders", fmt<"{:?}">(shop::Point{3, -4}), "Point { x: 3, y: -4 }"},
        {"builders, pretty", fmt<"{:#?}">(shop::Point{3, -4}), "Point {\n    x: 3,\n    y: -4,\n}"},
        {"template", fmt<"{:?}">(shop::Tagged<int>{"Id", 7}), "Id(7)"},
        {"template over a user type", fmt<"{:?}">(shop::Tagged<shop::Point>{"At", {1, 2}}), "At(Point { x: 1, y: 2 })"},
        {"upper hex", fmt<"{:X}">(shop::Rgb{255, 128, 1}), "FF8001"},
        {"lower hex", fmt<"{:x}">(shop::Rgb{255, 128, 1}), "ff8001"},
        {"uses std::string", fmt<"{}">(report::Entry{"apples", 3}), "apples=3"},
        {"global namespace", fmt<"{}">(Global{9}), "global #9"},
        {"unnamed namespace", fmt<"{:?}">(Local{}), "Local"},
        {"one argument twice", fmt<"{0} {0}">(shop::Celsius{-5}), "-5°C -5°C"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(Customization, PaddingIsTheFunctionsChoice) {
    // A function that pads honours the placeholder's options; one that writes to the sink
    // does not.
    EXPECT_EQ(fmt<"[{:>8}]">(shop::Name{"ada"}), "[     ada]");
    EXPECT_EQ(fmt<"[{:*^9.2}]">(shop::Name{"grace"}), "[***gr****]");
    EXPECT_EQ(fmt<"[{:>8}]">(report::Entry{"a", 1}), "[     a=1]");
    EXPECT_EQ(fmt<"[{:>8}]">(shop::Celsius{1}), "[1°C]");
}

TEST(Customization, ASpecializationWinsOverTheFunction) {
    EXPECT_EQ(fmt<"{}">(shop::Both{}), "specialization");
}

TEST(Customization, NestedInTheLibrarysDebugForms) {
    Vec<shop::Point> points;
    points.push({1, 2});
    points.push({-3, 4});
    EXPECT_EQ(fmt<"{:?}">(points), "[Point { x: 1, y: 2 }, Point { x: -3, y: 4 }]");
    EXPECT_EQ(fmt<"{:#?}">(points),
              "[\n    Point {\n        x: 1,\n        y: 2,\n    },\n    Point {\n        x: -3,\n        y: 4,\n    },\n]");
    Option<shop::Point> some = shop::Point{5, 6};
    Option<shop::Point> none;
    EXPECT_EQ(fmt<"{:?} {:?}">(some, none), "Some(Point { x: 5, y: 6 }) None");
    Vec<Option<shop::Tagged<shop::Point>>> nested;
    nested.push(shop::Tagged<shop::Point>{"P", {0, 0}});
    nested.push(Option<shop::Tagged<shop::Point>>());
    EXPECT_EQ(fmt<"{:?}">(nested), "[Some(P(Point { x: 0, y: 0 })), None]");
    // A builder field of a user type.
    struct Line {
        shop::Point from, to;
    };
    lumo_test::StringSink sink;
    lumo::fmt::Formatter f(sink);
    Line line{{0, 0}, {2, 3}};
    ASSERT_TRUE(f.debug_struct("Line").field("from", line.from).field("to", line.to).finish().is_ok());
    EXPECT_EQ(sink.text, "Line { from: Point { x: 0, y: 0 }, to: Point { x: 2, y: 3 } }");
}

TEST(Customization, IntoStringsAndOntoStandardOutput) {
    String s = format<"{} and {}">(shop::Celsius{30}, shop::Money(99));
    EXPECT_EQ(std::string(s.as_str().data(), s.len()), "30°C and $0.99");
    String t = lumo::alloc::string::to_string(Global{1});
    EXPECT_EQ(std::string(t.as_str().data(), t.len()), "global #1");
    auto child = lumo_test::run_child([] { println<"{} {:?}">(shop::Celsius{0}, shop::Point{1, 1}); });
    EXPECT_TRUE(child.exited() && child.exit_code() == 0);
    EXPECT_EQ(child.out, "0°C Point { x: 1, y: 1 }\n");
}

TEST(Customization, PanicsAndAssertionsUseTheFunctions) {
    EXPECT_EQ(lumo_test::panic_message([] { panic("too hot: {}", shop::Celsius{90}); }), "too hot: 90°C");
    EXPECT_EQ(lumo_test::panic_message([] { assert_eq(shop::Point{1, 2}, shop::Point{1, 3}); }),
              "assertion `left == right` failed\n  left: Point { x: 1, y: 2 }\n right: Point { x: 1, y: 3 }");
    EXPECT_EQ(lumo_test::panic_message([] {
                  assert_ne(shop::Point{0, 0}, shop::Point{0, 0}, "at {:?}", shop::Tagged<int>{"Step", 4});
              }),
              "assertion `left != right` failed: at Step(4)\n  left: Point { x: 0, y: 0 }\n right: Point { x: 0, y: 0 }");
}

// A program as X11 programs are written: None is a macro (X11's headers define it so) before the
// library's headers are included, and {fmt} is used next to the library under
// `using namespace lumo::prelude;` (its std::string results formatted through
// <lumo/interop/std.hpp>). Every public header is included, so a header that names None
// without setting the macro aside breaks this build. Prints "all checks passed" when every
// check holds.
#define None 0L

#include <lumo_all_public_headers.hpp>  // generated: every public header of the library

#include <fmt/format.h>

#include <cstdio>
#include <string>

using namespace lumo::prelude;

// The macro is the program's again after the library's headers.
static_assert(sizeof(None) == sizeof(long) && None == 0L);

namespace {

int failures = 0;

void check(const std::string& got, const std::string& expected, const char* what) {
    if (got == expected) return;
    ++failures;
    std::fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what, got.c_str(), expected.c_str());
}

std::string text(const String& s) { return std::string(s.as_str().data(), s.len()); }

class StdStringSink final : public lumo::fmt::Write {
public:
    std::string out;
    lumo::fmt::Result write_str(Str s) override {
        out.append(s.data(), s.len());
        return Ok();
    }
};

struct Point {
    i32 x, y;
};
lumo::fmt::Result lumo_debug(const Point& p, lumo::fmt::Formatter& f) {
    return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish();
}

}  // namespace

int main() {
    check(fmt::format("{} {:>4} {:#x}", 42, "ab", 255), "42   ab 0xff", "{fmt}");
    check(text(format<"{} {:>4} {:#x}">(42, Str("ab"), 255)), "42   ab 0xff", "format<>");

    Option<i32> empty;
    check(text(format<"{:?} {:?} {}">(empty, Some(3), empty.is_none())), "None Some(3) true", "Option");
    Result<i32, Str> failed = Err(Str("no"));
    check(text(format<"{:?} {}">(failed, failed.is_err())), "Err(\"no\") true", "Result");
    Vec<Point> points;
    points.push(Point{1, -2});
    check(text(format<"{:?}">(points)), "[Point { x: 1, y: -2 }]", "Vec of a program's type");

    StdStringSink sink;
    if (lumo::fmt::write<"{:?} {}">(sink, Point{0, 7}, fmt::format("{}", 1)).is_err()) ++failures;
    check(sink.out, "Point { x: 0, y: 7 } 1", "lumo::fmt::write with {fmt} inside");

    println<"println next to {}: {} / {}">(Str("{fmt}"), 42, fmt::format("{}", 42));
    if (failures == 0) println<"all checks passed">();
    return failures == 0 ? 0 : 1;
}

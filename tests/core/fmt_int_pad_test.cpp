// Integral padding: sign, prefix, zero fill and alignment (through the integer capabilities).
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include "support/sink.hpp"

// A number follows different rules from a text: it goes right by default, and the 0 flag overrides
// both fill and alignment, so {:*^05} of 7 gives 00007. Zeros go between sign or prefix and
// digits. Width counts the prefix (0x00ff fills 6) and does not shorten -123 at width 2.
TEST(PadIntegral, SignPrefixZeroFillAndAlignment) {
    struct Case {
        std::string actual;
        const char* expected;
    };
    const Case cases[] = {
        {lumo_test::fmt<"{:5}">(42), "   42"},
        {lumo_test::fmt<"{:<5}">(42), "42   "},
        {lumo_test::fmt<"{:^5}">(42), " 42  "},
        {lumo_test::fmt<"{:+}">(5), "+5"},
        {lumo_test::fmt<"{:+05}">(-5), "-0005"},
        {lumo_test::fmt<"{:+08}">(42), "+0000042"},
        {lumo_test::fmt<"{:<05}">(7), "00007"},
        {lumo_test::fmt<"{:*^05}">(7), "00007"},
        {lumo_test::fmt<"{:#06x}">(255), "0x00ff"},
        {lumo_test::fmt<"{:#x}">(255), "0xff"},
        {lumo_test::fmt<"{:x}">(255), "ff"},
        {lumo_test::fmt<"{:#>8x}">(255), "######ff"},
        {lumo_test::fmt<"{:#8x}">(255), "    0xff"},
        {lumo_test::fmt<"{:2}">(-123), "-123"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Str: texts from C strings, including the null pointer that must not make one.
#include <lumo/core/str/str.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/child.hpp"

using lumo::Str;

namespace {

// Opaque to the optimizer, so the null check runs when the test does, not at build time.
[[gnu::noinline]] const char* c_string(bool null) {
    static const char text[] = "from C";
    return null ? nullptr : text;
}

}  // namespace

TEST(StrFromCString, TakesTheLengthUpToTheTerminator) {
    Str s(c_string(false));
    EXPECT_EQ(s.len(), 6u);
    EXPECT_TRUE(s == Str("from C"));
    static_assert(Str("four").len() == 4, "a literal's length is known at build time");
}

TEST(StrFromCString, ANullPointerPanicsAtTheCaller) {
    EXPECT_EQ(lumo_test::panic_message([] { (void)Str(c_string(true)); }),
              "attempted to make a text from a null pointer");
    const int line = __LINE__ + 1;
    auto loc = lumo_test::panic_location([] { (void)Str(c_string(true)); });
    ASSERT_TRUE(loc.has_value()) << "no panic: the null pointer reached strlen";
    EXPECT_THAT(*loc, ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(line) + ":"));
}

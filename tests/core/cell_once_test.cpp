// OnceCell: written at most once, the fallible form, and the re-entrant initialiser that
// fills the cell under its own caller.
#include <lumo/core/cell/once.hpp>
#include <lumo/core/result/result.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace {

using lumo::core::cell::OnceCell;
using lumo_test::fmt;
namespace result = lumo::core::result;

// Says on descriptor 1 when it is destroyed (the panic that follows aborts the child).
struct Loud {
    int v;
    explicit Loud(int x) : v(x) {}
    Loud(Loud&& o) noexcept : v(o.v) { o.v = 0; }
    ~Loud() {
        if (v != 0) {
            std::string s = "dropped " + std::to_string(v) + "\n";
            (void)!write(1, s.data(), s.size());
        }
    }
};

}  // namespace

TEST(OnceCell, GetOrInitRunsOnlyWhileEmpty) {
    OnceCell<int> cell;
    EXPECT_TRUE(cell.get().is_none());
    EXPECT_EQ(fmt<"{:?}">(cell), "OnceCell(<uninit>)");
    int runs = 0;
    EXPECT_EQ(cell.get_or_init([&] { return ++runs; }), 1);
    EXPECT_EQ(cell.get_or_init([&] { return ++runs; }), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(fmt<"{:?}">(cell), "OnceCell(1)");
    auto refused = cell.set(5);
    ASSERT_TRUE(refused.is_err());
    EXPECT_EQ(refused.error_unchecked(), 5);
    EXPECT_EQ(cell.take(), lumo::core::option::Some(1));
    EXPECT_TRUE(cell.set(6).is_ok());
    EXPECT_EQ(*cell.get(), 6);
}

TEST(OnceCell, AFailedFallibleInitialiserLeavesItEmpty) {
    OnceCell<int> cell;
    auto e = cell.get_or_try_init([]() -> result::Result<int, int> { return result::Err(3); });
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error_unchecked(), 3);
    EXPECT_TRUE(cell.get().is_none());
    auto ok = cell.get_or_try_init([]() -> result::Result<int, int> { return result::Ok(4); });
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(*ok.value_unchecked(), 4);
}

TEST(OnceCell, AnInitialiserThatFillsTheSameCellPanicsAndItsOwnValueIsDestroyed) {
    lumo_test::ChildResult r = lumo_test::run_child([] {
        OnceCell<Loud> cell;
        (void)cell.get_or_init([&] {
            (void)cell.get_or_init([] { return Loud(1); });
            return Loud(2);
        });
    });
    EXPECT_TRUE(r.signaled());
    // The initialiser's own value goes first; the cell's, as the panic unwinds past it.
    EXPECT_EQ(r.out, "dropped 2\ndropped 1\n");
    EXPECT_NE(r.err.find("\nreentrant init\n"), std::string::npos) << r.err;
}

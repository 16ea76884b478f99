// Reader-writer locks of both families: exclusion under load, which waiters a release wakes,
// who may join readers while writers wait, the reader limit and the broken-invariant panic,
// poisoning by write guards only, and the Debug form. LUMO_LONG_TESTS=1 lengthens the stress
// loop.
#include <lumo/core/panic/panic.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/sync/nonpoison/rwlock.hpp>
#include <lumo/std/sync/poison/rwlock.hpp>
#include <lumo/std/sys/sync/rwlock/futex.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace {

namespace poison = lumo::std::sync::poison;
namespace nonpoison = lumo::std::sync::nonpoison;
namespace raw = lumo::std::sys::sync::rwlock::futex;
namespace panic_count = lumo::std::panicking::panic_count;
using lumo::u32;
using lumo_test::fmt;

int increments_for_stress() { return std::getenv("LUMO_LONG_TESTS") != nullptr ? 500'000 : 10'000; }

// A raw lock whose state word starts at `state` (the layout is the two words, state first).
struct RawAt {
    alignas(raw::RwLock) unsigned char bytes[sizeof(raw::RwLock)];
    raw::RwLock* lock;
    explicit RawAt(u32 state) {
        lock = new (bytes) raw::RwLock();
        std::memcpy(bytes, &state, 4);
    }
};

}  // namespace

TEST(RwLock, WritersAndReadersUnderLoadSeeNoTornState) {
    // Writers keep the two halves equal; a reader that ever sees them differ was let in beside
    // a writer.
    struct Pair {
        long a = 0, b = 0;
    };
    const int m = increments_for_stress();
    poison::RwLock<Pair> p;
    nonpoison::RwLock<Pair> n;
    std::atomic<bool> torn{false};
    std::vector<std::thread> ts;
    for (int w = 0; w < 4; ++w) {
        ts.emplace_back([&] {
            for (int i = 0; i < m; ++i) {
                {
                    auto g = std::move(p.write()).value_unchecked();
                    ++g->a;
                    ++g->b;
                }
                auto h = n.write();
                ++h->a;
                ++h->b;
            }
        });
    }
    for (int r = 0; r < 4; ++r) {
        ts.emplace_back([&] {
            for (int i = 0; i < m; ++i) {
                {
                    auto g = std::move(p.read()).value_unchecked();
                    if (g->a != g->b) torn = true;
                }
                auto h = n.read();
                if (h->a != h->b) torn = true;
            }
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(p.get_mut().a, 4L * m);
    EXPECT_EQ(n.get_mut().b, 4L * m);
    EXPECT_EQ(p.raw().state(), 0u);
}

TEST(RwLock, ManyReadersAtOnceAndTryLocksThatMustFail) {
    nonpoison::RwLock<int> l(1);
    auto r1 = l.read();
    auto r2 = l.try_read();
    ASSERT_TRUE(r2.is_ok());
    EXPECT_EQ(l.raw().state(), 2u);
    EXPECT_TRUE(l.try_write().is_err());
    EXPECT_EQ(fmt<"{:?}">(l), "RwLock { data: 1, .. }");
}

// Who may take a read lock in which state: a fresh reader never passes a queued thread; one
// that has slept may join readers that hold the lock although writers wait.
TEST(RwLock, ReadLockableStates) {
    struct Case {
        u32 state;
        bool fresh;
        bool after_wakeup;
    };
    const Case cases[] = {
        {0, true, false},
        {1, true, true},
        {1 | raw::WRITER_SLEEPERS_BIT, false, true},
        {1 | raw::READER_SLEEPERS_BIT, false, false},
        {raw::COUNT_BITS, false, false},
        {raw::COUNT_BITS | raw::WRITER_SLEEPERS_BIT, false, false},
        {raw::READER_LIMIT - 1, true, true},
        {raw::READER_LIMIT, false, false},
        {raw::WRITER_SLEEPERS_BIT, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raw::is_read_lockable(c.state), c.fresh) << std::hex << c.state;
        EXPECT_EQ(raw::is_read_lockable_after_wakeup(c.state), c.after_wakeup) << std::hex << c.state;
        RawAt l(c.state);
        EXPECT_EQ(l.lock->try_read(), c.fresh) << std::hex << c.state;
    }
}

TEST(RwLock, AWaitingWriterHoldsBackNewReadersAndGetsTheLockFirst) {
    nonpoison::RwLock<int> l(0);
    std::atomic<int> order{0};
    int writer_at = -1, reader_at = -1;
    std::thread writer, reader;
    {
        auto r = l.read();
        writer = std::thread([&] {
            auto w = l.write();
            writer_at = order++;
        });
        while (!raw::has_writers_waiting(l.raw().state())) std::this_thread::yield();
        // A fresh reader may not join while the writer waits.
        EXPECT_TRUE(l.try_read().is_err());
        reader = std::thread([&] {
            auto g = l.read();
            reader_at = order++;
        });
        while (!raw::has_readers_waiting(l.raw().state())) std::this_thread::yield();
    }
    writer.join();
    reader.join();
    EXPECT_EQ(writer_at, 0);
    EXPECT_EQ(reader_at, 1);
    EXPECT_EQ(l.raw().state(), 0u);
}

TEST(RwLock, BrokenLimitsPanic) {
    EXPECT_EQ(lumo_test::panic_message([] {
                  RawAt l(raw::READER_LIMIT);
                  l.lock->read();
              }),
              "too many active read locks on RwLock");
    EXPECT_EQ(lumo_test::panic_message([] {
                  RawAt l(1 | raw::WRITER_SLEEPERS_BIT);
                  l.lock->wake_writer_or_readers(1 | raw::WRITER_SLEEPERS_BIT);
              }),
              "assertion failed: is_unlocked(state)");
}

TEST(RwLock, OnlyAWriteGuardDroppedDuringAPanicPoisons) {
    poison::RwLock<int> l(1);
    {
        auto r = std::move(l.read()).value_unchecked();
        (void)panic_count::increase(false);
        auto dropped = std::move(r);
    }
    panic_count::decrease();
    EXPECT_FALSE(l.is_poisoned());
    {
        auto w = std::move(l.write()).value_unchecked();
        (void)panic_count::increase(false);
        auto dropped = std::move(w);
    }
    panic_count::decrease();
    EXPECT_TRUE(l.is_poisoned());
    EXPECT_TRUE(l.read().is_err());
    EXPECT_TRUE(l.write().is_err());
    auto t = l.try_write();
    ASSERT_TRUE(t.is_err());
    EXPECT_FALSE(t.error_unchecked().is_would_block());
    EXPECT_EQ(fmt<"{:?}">(l), "RwLock { data: <locked>, poisoned: true, .. }");
    { auto drop = std::move(t); }
    EXPECT_EQ(fmt<"{:?}">(l), "RwLock { data: 1, poisoned: true, .. }");
}

// A real panic poisons the lock through a write guard, not through a read guard.
TEST(RwLock, ARealPanicPoisonsThroughAWriteGuardOnly) {
    lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo&) {});
    poison::RwLock<int> lock(1);
    auto reading = lumo::std::panic::catch_unwind([&] {
        auto g = std::move(lock.read()).value_unchecked();
        lumo::core::panicking::panic("reading");
    });
    EXPECT_TRUE(reading.is_err());
    EXPECT_FALSE(lock.is_poisoned());
    auto writing = lumo::std::thread::spawn([&] {
        auto g = std::move(lock.write()).value_unchecked();
        *g = 5;
        lumo::core::panicking::panic("writing {}", 5);
    });
    EXPECT_TRUE(std::move(writing).join().is_err());
    EXPECT_TRUE(lock.is_poisoned());
    EXPECT_EQ(*std::move(lock.read()).error_unchecked().into_inner(), 5);
    (void)lumo::std::panic::take_hook();
}

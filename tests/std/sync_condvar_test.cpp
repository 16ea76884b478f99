// Condition variables of both families: hand-offs under load, timeouts (zero, expired, and one
// whose deadline overflows), the mutex held again on every return, poisoning reported by the
// wait, and the Debug form.
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/sync/nonpoison/condvar.hpp>
#include <lumo/std/sync/poison/condvar.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/sink.hpp"

namespace {

namespace poison = lumo::std::sync::poison;
namespace nonpoison = lumo::std::sync::nonpoison;
namespace panic_count = lumo::std::panicking::panic_count;
using lumo::core::time::Duration;
using lumo_test::fmt;

}  // namespace

// Three producers add 5000 counts each to one shared counter and three consumers take them out one
// at a time, so 15000 must be consumed and none left over.
TEST(Condvar, ProducersAndConsumersHandOverEveryItem) {
    struct Queue {
        long items = 0;
        long taken = 0;
        bool done = false;
    };
    const long per_producer = 5000;
    nonpoison::Mutex<Queue> q;
    nonpoison::Condvar ready;
    std::vector<std::thread> ts;
    std::atomic<long> consumed{0};
    for (int c = 0; c < 3; ++c) {
        ts.emplace_back([&] {
            for (;;) {
                auto g = q.lock();
                // The predicate runs with the mutex held, and the wait goes on while it is true.
                // On return there is either an item to take or done is set.
                ready.wait_while(g, [](Queue& x) { return x.items == 0 && !x.done; });
                // Items are tested before done matters, so consumers drain what is left after the
                // producers finish. Zero here can only mean done.
                if (g->items == 0) return;
                --g->items;
                ++g->taken;
                consumed++;
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([&] {
            for (long i = 0; i < per_producer; ++i) {
                // The temporary guard dies at the end of this statement, so the mutex is already
                // free when notify_one runs.
                ++q.lock()->items;
                ready.notify_one();
            }
        });
    }
    for (auto& t : producers) t.join();
    // Set only after the producers are joined, since a consumer that sees done with no items
    // leaves for good. It is written under the mutex so that no consumer can test the predicate
    // and miss the change before sleeping.
    q.lock()->done = true;
    // Every sleeping consumer has to leave, so waking one would not be enough for the joins below.
    ready.notify_all();
    for (auto& t : ts) t.join();
    EXPECT_EQ(consumed.load(), 3 * per_producer);
    EXPECT_EQ(q.get_mut().items, 0);
}

TEST(Condvar, TimedWaitsReturnWithTheMutexHeld) {
    struct Case {
        const char* name;
        Duration timeout;
        bool notify;  // another thread notifies after 20 ms
        bool timed_out;
    };
    const Case cases[] = {
        {"zero", Duration::ZERO, false, true},
        {"short, nobody notifies", Duration::from_millis(5), false, true},
        // The deadline overflows: the wait has no timeout and ends by the notification.
        {"deadline overflows", Duration::MAX, true, false},
        {"long, notified", Duration::from_secs(60), true, false},
    };
    for (const Case& c : cases) {
        nonpoison::Mutex<bool> m(false);
        nonpoison::Condvar cv;
        std::thread notifier;
        // Locked before the notifier starts: its write needs this mutex, which is released only
        // inside the wait, so the notification cannot come too early.
        auto g = m.lock();
        if (c.notify) {
            notifier = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                *m.lock() = true;
                cv.notify_all();
            });
        }
        bool timed_out = false;
        // A wait may end with neither a timeout nor the flag set, and then it is repeated with the
        // full timeout. The zero case leaves after one pass.
        do {
            timed_out = cv.wait_timeout(g, c.timeout).timed_out();
        } while (!timed_out && !*g);
        EXPECT_EQ(timed_out, c.timed_out) << c.name;
        EXPECT_NE(m.raw().state(), 0u) << c.name << ": the mutex is held again";
        bool other_blocked = false;
        // Tried from a second thread, because the question is whether others are kept out. The
        // immediate join makes the plain bool readable afterwards.
        std::thread([&] { other_blocked = m.try_lock().is_err(); }).join();
        EXPECT_TRUE(other_blocked) << c.name;
        { auto drop = std::move(g); }
        // The join keeps cv alive until notify_all has returned; the loop can end as soon as the
        // flag is seen, before that call.
        if (notifier.joinable()) notifier.join();
    }
}

TEST(Condvar, PoisonFamilyWaitsGiveTheGuardBackAndReportPoisoning) {
    poison::Mutex<int> m(0);
    poison::Condvar cv;
    {
        auto g = std::move(m.lock()).value_unchecked();
        // The guard moves into the wait and comes back inside the result, next to the timeout
        // flag.
        auto r = cv.wait_timeout(std::move(g), Duration::ZERO);
        ASSERT_TRUE(r.is_ok());
        EXPECT_TRUE(r.value_unchecked().result.timed_out());
        EXPECT_EQ(fmt<"{:?}">(r.value_unchecked().result), "WaitTimeoutResult(true)");
        // Poison the mutex through the guard the wait gave back.
        (void)panic_count::increase(false);
        // Destroyed at the end of this block, while the panic count is still raised, which is what
        // poisons the mutex.
        auto dropped = std::move(r).value_unchecked();
    }
    // Lowered only after the guard is gone; left raised, this thread would go on counting as
    // panicking.
    panic_count::decrease();
    ASSERT_TRUE(m.is_poisoned());
    auto g = std::move(m.lock()).error_unchecked().into_inner();
    auto r = cv.wait_timeout(std::move(g), Duration::ZERO);
    ASSERT_TRUE(r.is_err());
    // The error still carries both the guard and the timeout result, so the lock is not lost.
    auto back = std::move(r).error_unchecked().into_inner();
    EXPECT_TRUE(back.result.timed_out());
    auto w = cv.wait_while(std::move(back.guard), [](int& x) { return x != 0; });
    EXPECT_TRUE(w.is_ok()) << "the condition already holds: no wait, no poison check";
}

TEST(Condvar, NotifyWakesWaitersOfBothFamilies) {
    poison::Mutex<bool> m(false);
    poison::Condvar cv;
    std::thread waiter([&] {
        auto g = std::move(m.lock()).value_unchecked();
        // The flag decides, not the notification: if it is set before this thread gets here, the
        // wait returns at once. The sleep below only makes a real wait likely.
        auto r = cv.wait_while(std::move(g), [](bool& ready) { return !ready; });
        EXPECT_TRUE(r.is_ok());
        EXPECT_TRUE(*r.value_unchecked());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    *m.lock().value_unchecked() = true;
    cv.notify_one();
    waiter.join();
    EXPECT_EQ(fmt<"{:?}">(cv), "Condvar { .. }");
    EXPECT_EQ(fmt<"{:?}">(nonpoison::Condvar()), "Condvar { .. }");
    // Every notification advances the sequence word, wrapping.
    nonpoison::Condvar c2;
    c2.notify_one();
    c2.notify_all();
    // The word starts at 0 and counts both calls, though nobody was waiting.
    EXPECT_EQ(c2.raw().sequence(), 2u);
}

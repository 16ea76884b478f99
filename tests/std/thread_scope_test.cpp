// Thread scopes: every scoped thread has finished when scope() returns, borrowed locals stay
// valid, results come back, panics of unjoined threads are re-raised only after all threads
// ended, scopes nest; and the bookkeeping underneath (count overflow, the owner's wake-up).
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/panicking/panicking.hpp>
#include <lumo/std/thread/scoped.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/sink.hpp"

namespace {

namespace thread = lumo::std::thread;
using lumo::std::panic::catch_unwind;
using thread::Scope;

std::string payload_text(const lumo::alloc::boxed::BoxAny& p) {
    lumo::Str s = lumo::std::panicking::payload_as_str(p.as_any_ref());
    return std::string(s.data(), s.len());
}

// Silences the default hook's report for panics a test provokes.
struct QuietPanics {
    QuietPanics() { lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo&) {}); }
    ~QuietPanics() { (void)lumo::std::panic::take_hook(); }
};

void nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Unjoined threads, some slow, have all run to their end (and written the borrowed locals)
// before scope() returns.
TEST(Scope, EveryThreadHasFinishedWhenTheScopeReturns) {
    std::vector<int> slots(8, 0);
    std::atomic<int> ended{0};
    thread::scope([&](const Scope& s) {
        for (int i = 0; i < 8; ++i)
            s.spawn([&, i] {
                nap(i % 2 == 0 ? 30 : 0);
                slots[i] = i + 1;
                ended.fetch_add(1);
            });
    });
    EXPECT_EQ(ended.load(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(slots[i], i + 1);
}

// The function's result comes back (a value, a move-only value, nothing); joined threads give
// theirs.
TEST(Scope, GivesBackTheFunctionsResultAndJoinedThreadsTheirs) {
    int base = 40;
    int sum = thread::scope([&](const Scope& s) {
        auto a = s.spawn([&] { return base + 1; });
        auto b = s.spawn([&] { return base + 2; });
        return std::move(a).join().unwrap() + std::move(b).join().unwrap();
    });
    EXPECT_EQ(sum, 83);

    std::unique_ptr<int> owned = thread::scope([](const Scope&) { return std::make_unique<int>(7); });
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(*owned, 7);

    bool ran = false;
    thread::scope([&](const Scope& s) { s.spawn([&] { ran = true; }); });
    EXPECT_TRUE(ran);
}

// The last thread ended (and unparked the owner) before the owner began to wait: its token is
// kept, so the owner does not block.
TEST(Scope, OwnerDoesNotBlockWhenTheLastThreadEndedFirst) {
    // The handle stays unjoined: only the count and the parker token let the owner go.
    auto r = thread::scope([](const Scope& s) {
        auto h = s.spawn([] { return 3; });
        while (s.data().num_running_threads.load(lumo::core::sync::atomic::Ordering::Acquire) != 0)
            std::this_thread::yield();
        return h.is_finished();
    });
    EXPECT_TRUE(r);
}

// A thread that panics and is never joined: the scope waits for every other thread and then
// re-raises that thread's own payload.
TEST(Scope, PanicOfAnUnjoinedThreadIsReRaisedAfterAllAreJoined) {
    QuietPanics quiet;
    std::atomic<int> slow_ended{0};
    auto r = catch_unwind([&] {
        thread::scope([&](const Scope& s) {
            s.spawn([] { lumo::core::panicking::panic("worker {} failed", 2); });
            for (int i = 0; i < 4; ++i)
                s.spawn([&] {
                    nap(40);
                    slow_ended.fetch_add(1);
                });
        });
    });
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(slow_ended.load(), 4);
    EXPECT_EQ(payload_text(*std::move(r).err()), "worker 2 failed");
    EXPECT_FALSE(lumo::std::panicking::panicking());
}

// Several unjoined panics: one payload is re-raised and the others are dropped, not leaked.
TEST(Scope, OnePayloadOfManyPanicsIsReRaisedAndTheRestDropped) {
    QuietPanics quiet;
    struct Counted {
        std::atomic<int>* drops;
        int value;
        Counted(std::atomic<int>* d, int v) : drops(d), value(v) {}
        Counted(Counted&& o) noexcept : drops(o.drops), value(o.value) { o.drops = nullptr; }
        ~Counted() {
            if (drops != nullptr) drops->fetch_add(1);
        }
    };
    std::atomic<int> drops{0};
    {
        auto r = catch_unwind([&] {
            thread::scope([&](const Scope& s) {
                for (int i = 0; i < 5; ++i)
                    s.spawn([&, i] { lumo::std::panic::resume_unwind(lumo::alloc::boxed::BoxAny::new_<Counted>(&drops, i)); });
            });
        });
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(drops.load(), 4);
        auto p = std::move(r).err();
        ASSERT_TRUE(p->downcast_ref<Counted>().is_some());
    }
    EXPECT_EQ(drops.load(), 5);
}

// A panic taken by join() is handled: the scope returns normally.
TEST(Scope, PanicTakenByJoinIsNotReRaised) {
    QuietPanics quiet;
    auto r = catch_unwind([] {
        return thread::scope([](const Scope& s) {
            auto h = s.spawn([]() -> int { lumo::core::panicking::panic("handled"); });
            auto got = std::move(h).join();
            return got.is_err() ? payload_text(*std::move(got).err()) : std::string("no panic");
        });
    });
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(std::move(r).unwrap(), "handled");
}

// A panic of the scope's function waits for the threads too, and its payload is the one
// re-raised even when a scoped thread panicked as well.
TEST(Scope, PanicOfTheFunctionIsReRaisedAfterTheThreadsEnd) {
    QuietPanics quiet;
    std::atomic<bool> slow_ended{false};
    auto r = catch_unwind([&] {
        thread::scope([&](const Scope& s) {
            s.spawn([&] {
                nap(40);
                slow_ended = true;
            });
            s.spawn([] { lumo::core::panicking::panic("from a thread"); });
            lumo::core::panicking::panic("from the function");
        });
    });
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(slow_ended.load());
    EXPECT_EQ(payload_text(*std::move(r).err()), "from the function");
}

// Scopes nest (an inner scope in a scoped thread), and scoped threads spawn more threads into
// their own scope; the outer scope waits for all of them.
TEST(Scope, NestedScopesAndThreadsSpawningIntoTheirScope) {
    std::atomic<int> leaves{0};
    int outer_result = thread::scope([&](const Scope& outer) {
        for (int i = 0; i < 3; ++i)
            outer.spawn([&] {
                int inner_sum = thread::scope([&](const Scope& inner) {
                    auto a = inner.spawn([&] {
                        leaves.fetch_add(1);
                        return 1;
                    });
                    auto b = inner.spawn([&] {
                        leaves.fetch_add(1);
                        return 2;
                    });
                    return std::move(a).join().unwrap() + std::move(b).join().unwrap();
                });
                EXPECT_EQ(inner_sum, 3);
                // A grandchild in the outer scope, spawned from one of its threads.
                outer.spawn([&] {
                    nap(20);
                    leaves.fetch_add(1);
                });
            });
        return 11;
    });
    EXPECT_EQ(outer_result, 11);
    EXPECT_EQ(leaves.load(), 9);
}

// The owner is the thread that entered the scope; Debug shows the bookkeeping.
TEST(Scope, DebugShowsTheCountTheFlagAndTheOwner) {
    thread::scope([](const Scope& s) {
        EXPECT_TRUE(ptr_eq(s.data().main_thread, thread::current()));
        lumo_test::StringSink out;
        ASSERT_TRUE(lumo::core::fmt::write<"{:?}">(out, s).is_ok());
        EXPECT_EQ(out.text.rfind("Scope { num_running_threads: 0, a_thread_panicked: false, main_thread: Thread { id: ", 0), 0u)
            << out.text;
        EXPECT_NE(out.text.find(".. }, .. }"), std::string::npos) << out.text;
    });
}

// Past half the word range the increment undoes itself and panics at the caller.
TEST(ScopeData, IncrementPastHalfTheWordRangePanicsAndUndoesItself) {
    QuietPanics quiet;
    thread::scoped::ScopeData d(thread::current());
    const lumo::usize max = static_cast<lumo::usize>(-1) >> 1;
    d.num_running_threads.store(max - 1, lumo::core::sync::atomic::Ordering::Relaxed);
    d.increment_num_running_threads();
    EXPECT_EQ(d.num_running_threads.load(lumo::core::sync::atomic::Ordering::Relaxed), max);
    auto r = catch_unwind([&] { d.increment_num_running_threads(); });
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(payload_text(*std::move(r).err()), "too many running threads in thread scope");
    EXPECT_EQ(d.num_running_threads.load(lumo::core::sync::atomic::Ordering::Relaxed), max);
    EXPECT_FALSE(d.a_thread_panicked.load(lumo::core::sync::atomic::Ordering::Relaxed));
}

// Only the last decrement wakes the parked owner; a panicked one sets the flag.
TEST(ScopeData, LastDecrementUnparksTheOwnerAndPanickedSetsTheFlag) {
    thread::scoped::ScopeData d(thread::current());
    d.num_running_threads.store(2, lumo::core::sync::atomic::Ordering::Relaxed);
    std::thread t([&] {
        d.decrement_num_running_threads(true);
        nap(30);
        d.decrement_num_running_threads(false);
    });
    while (d.num_running_threads.load(lumo::core::sync::atomic::Ordering::Acquire) != 0) d.main_thread.park();
    t.join();
    EXPECT_TRUE(d.a_thread_panicked.load(lumo::core::sync::atomic::Ordering::Relaxed));
}

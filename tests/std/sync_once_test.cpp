// Once, OnceLock and LazyLock: one run however many threads race, sleepers woken when the run
// ends, poisoning by an initialiser that unwinds (a C++ exception stands in for an unwinding
// panic: both run the same destructors) or that marks its run poisoned, the destroy-time state
// check, and the Debug forms.
#include <lumo/core/panic/panic.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/interop/std.hpp>
#include <lumo/std/sync/lazy_lock.hpp>
#include <lumo/std/sync/once.hpp>
#include <lumo/std/sync/once_lock.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace {

using lumo::std::sync::LazyLock;
using lumo::std::sync::Once;
using lumo::std::sync::OnceLock;
using lumo::std::sync::OnceState;
using lumo::u32;
using lumo_test::fmt;
namespace once_futex = lumo::std::sys::sync::once::futex;
namespace result = lumo::core::result;

// An empty type of the tests' own, so each handler takes only the throw the test made itself and
// any other exception still reaches the test as a failure.
struct Unwind {};

// Each thread gets its own copy of body, but the bodies here capture by reference, so all copies
// work on the caller's locals. Joining every thread before returning keeps those references valid
// and lets the caller read the results afterwards, plain variables included.
template <class F>
void on_threads(int n, F body) {
    std::vector<std::thread> ts;
    for (int i = 0; i < n; ++i) ts.emplace_back(body);
    for (auto& t : ts) t.join();
}

// Until another thread has gone to sleep on the flag.
void until_queued(const Once& o) {
    while ((o.raw().word() & once_futex::QUEUED) == 0) std::this_thread::yield();
}

// Counts the live instances of a value type, to see what a container destroys.
struct Tracked {
    // Shared by all instances, so a test sets it back to zero before it starts counting.
    static inline std::atomic<int> live{0};
    int v;
    explicit Tracked(int x) : v(x) { ++live; }
    // A move counts up as well, because the moved-from object still runs its destructor and counts
    // down. Moving a temporary into a container goes 1, 2, then 1 once the temporary is gone.
    Tracked(Tracked&& o) noexcept : v(o.v) { ++live; }
    ~Tracked() { --live; }
};

}  // namespace

// value is a plain int on purpose: reading it after call_once is only free of a data race if
// returning from call_once orders the read after the initialiser's write, also in threads that did
// not run it.
TEST(Once, RacingThreadsRunTheInitialiserOnceAndAllSeeItsWrites) {
    for (int round = 0; round < 20; ++round) {
        Once once;
        std::atomic<int> runs{0};
        int value = 0;
        std::atomic<int> seen_wrong{0};
        on_threads(8, [&] {
            once.call_once([&] {
                // Holds the run open so that other threads are likely to arrive while it is in
                // progress and have to wait for it.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                value = 42;
                ++runs;
            });
            if (value != 42) ++seen_wrong;
        });
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(seen_wrong.load(), 0);
        EXPECT_TRUE(once.is_completed());
        // Complete and no sleeper left queued.
        EXPECT_EQ(once.raw().word(), once_futex::COMPLETE);
    }
}

TEST(Once, AnUnwindingInitialiserPoisonsAndWakesTheSleepers) {
    Once once;
    std::atomic<bool> forced_saw_poison{false};
    // Declared outside the try block because it must outlive the unwinding: destroying a
    // std::thread that is still joinable ends the process.
    std::thread sleeper;
    try {
        once.call_once([&] {
            sleeper = std::thread([&] {
                once.call_once_force([&](OnceState& s) { forced_saw_poison = s.is_poisoned(); });
            });
            // Throwing earlier could let the other thread arrive after the poisoning, and then no
            // sleeper would need waking.
            until_queued(once);
            throw Unwind{};
        });
        FAIL() << "the initialiser's exception did not arrive";
    } catch (Unwind) {
    }
    sleeper.join();
    // The sleeper was woken by the poisoning and ran a forced initialiser that completed it.
    EXPECT_TRUE(forced_saw_poison.load());
    EXPECT_TRUE(once.is_completed());
}

TEST(Once, CallOnceOnAPoisonedOncePanicsAtTheCaller) {
    Once once;
    try {
        once.call_once([] { throw Unwind{}; });
    } catch (Unwind) {
    }
    // Equality with the bare state also shows that the queued flag is clear, as nobody waited
    // during this run.
    EXPECT_EQ(once.raw().word(), once_futex::POISONED);
    EXPECT_FALSE(once.is_completed());
    // Holds the line number of the call_once below, so the two statements must stay on adjacent
    // lines.
    int line = __LINE__ + 1;
    auto where = lumo_test::panic_location([&] { once.call_once([] {}); });
    ASSERT_TRUE(where.has_value());
    // The column is the compiler's to choose.
    EXPECT_EQ(where->substr(0, where->rfind(':')), std::string(__FILE__) + ":" + std::to_string(line));
    EXPECT_EQ(lumo_test::panic_message([&] { once.call_once([] {}); }), "Once instance has previously been poisoned");
    EXPECT_EQ(lumo_test::panic_message([&] { once.wait(); }), "Once instance has previously been poisoned");
    std::string state;
    // A forced run is told of the earlier poisoning through its state argument; returning normally
    // then replaces the poison with completion, so the wait further down returns instead of
    // panicking.
    once.call_once_force([&](OnceState& s) { state = fmt<"{:?}">(s); });
    EXPECT_EQ(state, "OnceState { poisoned: true }");
    EXPECT_TRUE(once.is_completed());
    once.wait();
}

// The first closure returns normally, so the poison comes from its own call to poison() alone. The
// second run sees that poison and completes the Once, after which even a forced call skips its
// closure: three calls leave two entries.
TEST(Once, AForcedRunMayPoisonItselfAndRunsAgainWhenForced) {
    Once once;
    std::vector<std::string> states;
    once.call_once_force([&](OnceState& s) {
        states.push_back(fmt<"{:?}">(s));
        s.poison();
    });
    EXPECT_EQ(once.raw().word(), once_futex::POISONED);
    once.call_once_force([&](OnceState& s) { states.push_back(fmt<"{:?}">(s)); });
    once.call_once_force([&](OnceState&) { states.push_back("ran a third time"); });
    EXPECT_EQ(states, (std::vector<std::string>{"OnceState { poisoned: false }", "OnceState { poisoned: true }"}));
    EXPECT_EQ(fmt<"{:?}">(once), "Once { .. }");
}

TEST(Once, WaitBlocksEvenBeforeAnyoneBegins) {
    Once once;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        once.wait();
        returned = true;
    });
    // Once the flag is up the waiter has reached its sleep, and since no initialiser has run yet,
    // returned must still be false.
    until_queued(once);
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(once.raw().word(), once_futex::INCOMPLETE | once_futex::QUEUED);
    // The run keeps the queued flag, and its end wakes the waiter.
    once.call_once([&] { EXPECT_EQ(once.raw().word(), once_futex::RUNNING | once_futex::QUEUED); });
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(once.raw().word(), once_futex::COMPLETE);
}

TEST(OnceLock, RacingGetOrInitRunsOnceAndEveryoneGetsTheSameValue) {
    for (int round = 0; round < 20; ++round) {
        OnceLock<std::string> cell;
        std::atomic<int> runs{0};
        std::atomic<const std::string*> first{nullptr};
        std::atomic<int> different{0};
        on_threads(8, [&] {
            const std::string& v = cell.get_or_init([&] {
                ++runs;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                return std::string("value");
            });
            const std::string* expected = nullptr;
            // The first thread to get here stores its address. For the others the exchange fails
            // and loads the stored address into expected, which must equal the address of their
            // own reference; comparing text alone would miss a second copy of the string.
            if (!first.compare_exchange_strong(expected, &v) && expected != &v) ++different;
            if (v != "value") ++different;
        });
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(different.load(), 0);
    }
}

// An Err from the initialiser goes back to the caller and does not poison the cell, so the second
// call runs its own initialiser and stores 5. The third finds the cell filled and its 6 is never
// used.
TEST(OnceLock, AFailedFallibleInitialiserLeavesItEmptyForTheNextTry) {
    OnceLock<int> cell;
    auto failed = cell.get_or_try_init([]() -> result::Result<int, std::string> { return result::Err(std::string("no")); });
    ASSERT_TRUE(failed.is_err());
    EXPECT_EQ(failed.error_unchecked(), "no");
    EXPECT_TRUE(cell.get().is_none());
    EXPECT_EQ(fmt<"{:?}">(cell), "OnceLock(<uninit>)");
    auto ok = cell.get_or_try_init([]() -> result::Result<int, std::string> { return result::Ok(5); });
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(*ok.value_unchecked(), 5);
    auto again = cell.get_or_try_init([]() -> result::Result<int, std::string> { return result::Ok(6); });
    // Compares where the two results point, not the integers, so both calls must have handed out
    // the same stored value.
    EXPECT_EQ(again.value_unchecked(), ok.value_unchecked());
    EXPECT_EQ(fmt<"{:?}">(cell), "OnceLock(5)");
}

TEST(OnceLock, SetTakeAndWait) {
    OnceLock<int> cell;
    EXPECT_TRUE(cell.set(1).is_ok());
    // A set on a full cell changes nothing and hands the rejected value back as the error, here
    // the 2, while the cell keeps 1.
    auto second = cell.set(2);
    ASSERT_TRUE(second.is_err());
    EXPECT_EQ(second.error_unchecked(), 2);
    EXPECT_EQ(cell.wait(), 1);
    EXPECT_EQ(cell.take(), lumo::core::option::Some(1));
    EXPECT_TRUE(cell.get().is_none());

    OnceLock<int> later;
    std::thread setter([&] {
        // Gives the main thread time to be blocked in wait before the value arrives; the expected
        // 9 holds in either order.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        (void)later.set(9);
    });
    EXPECT_EQ(later.wait(), 9);
    setter.join();
}

TEST(OnceLock, DestroysItsValueOnlyWhenSetAndRefusesAnImpossibleState) {
    Tracked::live = 0;
    {
        OnceLock<Tracked> empty;
        OnceLock<Tracked> full;
        (void)full.get_or_init([] { return Tracked(1); });
        // Temporaries on the way into the cell have been counted down again, leaving the stored
        // value; the empty cell adds nothing.
        EXPECT_EQ(Tracked::live.load(), 1);
    }
    EXPECT_EQ(Tracked::live.load(), 0);
    // Destroyed while the word still says running: a broken invariant.
    EXPECT_EQ(lumo_test::panic_message([] {
                  // Built by placement new in raw storage, so no destructor runs by itself at the
                  // end of the scope and the explicit call below is the one being tested.
                  alignas(OnceLock<int>) unsigned char bytes[sizeof(OnceLock<int>)];
                  auto* cell = new (bytes) OnceLock<int>();
                  u32 running = once_futex::RUNNING | once_futex::QUEUED;
                  // Overwrites the first four bytes of the cell, which relies on the state word
                  // lying at its very start.
                  std::memcpy(bytes, &running, 4);
                  cell->~OnceLock<int>();
              }),
              "internal error: entered unreachable code: invalid Once state");
}

TEST(LazyLock, RacingThreadsComputeTheValueOnce) {
    // Static storage lets the initialiser count its runs without capturing anything. The counter
    // therefore outlives each round and is reset at the top of the loop.
    static std::atomic<int> runs{0};
    for (int round = 0; round < 20; ++round) {
        runs = 0;
        LazyLock<std::string> lazy([] {
            ++runs;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            return std::string("lazy");
        });
        // Formatting does not force the value: had it done so, the text would show the string.
        EXPECT_EQ(fmt<"{:?}">(lazy), "LazyLock(<uninit>)");
        std::atomic<int> wrong{0};
        on_threads(8, [&] {
            if (*lazy != "lazy") ++wrong;
        });
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(fmt<"{:?}">(lazy), "LazyLock(\"lazy\")");
    }
}

// The function owns a Tracked and so does the value it returns, so the count covers both. Above
// zero at the end means something leaked, below zero that something was destroyed twice.
TEST(LazyLock, DestroysTheFunctionOrTheValueOrNeither) {
    struct Case {
        const char* name;
        int forced;  // 0 never, 1 forced, 2 forced and the function unwound
    };
    const Case cases[] = {{"never forced", 0}, {"forced", 1}, {"function unwound", 2}};
    for (const Case& c : cases) {
        Tracked::live = 0;
        {
            // The captured Tracked can only be moved, which makes the closure move-only too. When
            // it does not throw it returns 7 + 1 = 8, showing that the value was computed from the
            // function's own capture.
            auto fn = [t = Tracked(7), unwind = c.forced == 2]() -> Tracked {
                if (unwind) throw Unwind{};
                return Tracked(t.v + 1);
            };
            LazyLock<Tracked, decltype(fn)> lazy(std::move(fn));
            if (c.forced == 1) {
                EXPECT_EQ(lazy->v, 8);
            }
            if (c.forced == 2) {
                try {
                    (void)lazy.force();
                } catch (Unwind) {
                }
            }
        }
        // Checked after the inner block, since the moved-from closure fn still holds a counted
        // Tracked until that block ends.
        EXPECT_EQ(Tracked::live.load(), 0) << c.name;
    }
}

// The first force lets the function's exception through to the handler; the second must not run
// the function again but panic, and its message is the one compared.
TEST(LazyLock, ForcingAfterTheFunctionUnwoundPanics) {
    auto msg = lumo_test::panic_message([] {
        LazyLock<int> lazy([]() -> int { throw Unwind{}; });
        try {
            (void)lazy.force();
        } catch (Unwind) {
        }
        (void)lazy.force();
    });
    EXPECT_EQ(msg, "LazyLock instance has previously been poisoned");
}

// Once-cells are for sharing: a const cell is initialised through its const reference, also
// with a constant initialiser (which must not land in read-only memory).
const OnceLock<int> CONST_CELL;
const LazyLock<int> CONST_LAZY([] { return 5; });

TEST(OnceLock, InitialisesThroughConstReferences) {
    // Fills the namespace-scope cell, which keeps its 4 for the rest of the process; that is why
    // the set that follows is refused.
    EXPECT_EQ(CONST_CELL.get_or_init([] { return 4; }), 4);
    EXPECT_TRUE(CONST_CELL.set(6).is_err());
    EXPECT_EQ(*CONST_LAZY, 5);
}

// A run that panics poisons the Once: call_once then panics, call_once_force runs and sees it.
TEST(Once, ARealPanicInTheRunPoisonsIt) {
    // The hook is process-wide, so it is taken out again at the end of the test. In between, both
    // expected panics go to this empty one.
    lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo&) {});
    lumo::std::sync::Once once;
    // The panic ends the spawned thread and comes back as the error of its join, so the test
    // thread carries on and can look at the Once.
    auto first = lumo::std::thread::spawn([&] { once.call_once([] { lumo::core::panicking::panic("first run"); }); });
    EXPECT_TRUE(std::move(first).join().is_err());
    EXPECT_FALSE(once.is_completed());
    auto again = lumo::std::panic::catch_unwind([&] { once.call_once([] {}); });
    ASSERT_TRUE(again.is_err());
    lumo::Str msg = lumo::std::panicking::payload_as_str(std::move(again).err()->as_any_ref());
    EXPECT_EQ(std::string(msg.data(), msg.len()), "Once instance has previously been poisoned");
    bool saw_poison = false;
    once.call_once_force([&](lumo::std::sync::OnceState& s) { saw_poison = s.is_poisoned(); });
    EXPECT_TRUE(saw_poison);
    EXPECT_TRUE(once.is_completed());
    (void)lumo::std::panic::take_hook();
}

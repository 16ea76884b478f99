// Mutexes of both families and the reentrant lock: mutual exclusion under load, try-lock
// failures, poisoning by a guard dropped while its thread panics, the nesting count, and the
// Debug and Display forms. LUMO_LONG_TESTS=1 raises the stress loops to a million increments.
#include <lumo/core/panic/panic.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/sync/nonpoison/mutex.hpp>
#include <lumo/std/sync/poison/mutex.hpp>
#include <lumo/std/sync/reentrant_lock.hpp>

#include <lumo/std/thread/current.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace {

namespace poison = lumo::std::sync::poison;
namespace nonpoison = lumo::std::sync::nonpoison;
namespace panic_count = lumo::std::panicking::panic_count;
using lumo::std::sync::ReentrantLock;
using lumo_test::fmt;
using lumo::u32;
using lumo::u64;

// A thread's panic in progress, scripted through the panic counts (panics do not unwind yet, so
// a guard cannot be dropped by a real one).
class ScriptedPanic {
public:
    ScriptedPanic() { EXPECT_TRUE(panic_count::increase(false).is_none()); }
    ~ScriptedPanic() { panic_count::decrease(); }
};

int threads_for_stress() { return 8; }
int increments_for_stress() { return std::getenv("LUMO_LONG_TESTS") != nullptr ? 1'000'000 : 20'000; }

// Runs `body` on `n` threads at once.
template <class F>
void on_threads(int n, F body) {
    std::vector<std::thread> ts;
    for (int i = 0; i < n; ++i) ts.emplace_back(body);
    for (auto& t : ts) t.join();
}

}  // namespace

TEST(Mutex, ThreadsIncrementingUnderEachLockLoseNothing) {
    const int n = threads_for_stress(), m = increments_for_stress();
    const long expected = static_cast<long>(n) * m;

    poison::Mutex<long> a(0);
    on_threads(n, [&] {
        for (int i = 0; i < m; ++i) ++*a.lock().value_unchecked();
    });
    EXPECT_EQ(a.get_mut(), expected);

    nonpoison::Mutex<long> b(0);
    on_threads(n, [&] {
        for (int i = 0; i < m; ++i) ++*b.lock();
    });
    EXPECT_EQ(b.get_mut(), expected);

    // try_lock spinning: every success is exclusive as well.
    nonpoison::Mutex<long> c(0);
    on_threads(n, [&] {
        for (int i = 0; i < m;) {
            auto g = c.try_lock();
            if (g.is_ok()) {
                ++*g.value_unchecked();
                ++i;
            }
        }
    });
    EXPECT_EQ(c.get_mut(), expected);

    struct Counter {
        mutable long value = 0;
    };
    ReentrantLock<Counter> d;
    on_threads(n, [&] {
        for (int i = 0; i < m; ++i) {
            auto outer = d.lock();
            auto inner = d.lock();  // nested on the same thread
            ++inner->value;
        }
    });
    EXPECT_EQ(d.get_mut().value, expected);
    EXPECT_EQ(d.owner(), 0u);
}

TEST(Mutex, RawStateFollowsTheLockAndItsWaiters) {
    poison::Mutex<int> m(0);
    EXPECT_EQ(m.raw().state(), 0u);
    std::thread waiter;
    {
        auto g = m.lock();
        EXPECT_EQ(m.raw().state(), 1u);
        waiter = std::thread([&] { *m.lock().value_unchecked() += 1; });
        // The waiter marks the lock contended before it sleeps.
        while (m.raw().state() != 2u) std::this_thread::yield();
    }
    waiter.join();
    // The waiter took the lock through the swap (leaving it marked) and released it.
    EXPECT_EQ(m.raw().state(), 0u);
    EXPECT_EQ(m.get_mut(), 1);
}

TEST(Mutex, TryLockOnAHeldLockWouldBlock) {
    poison::Mutex<int> p(1);
    nonpoison::Mutex<int> n(2);
    auto gp = p.lock();
    auto gn = n.lock();
    std::thread([&] {
        auto rp = p.try_lock();
        ASSERT_TRUE(rp.is_err());
        EXPECT_TRUE(rp.error_unchecked().is_would_block());
        EXPECT_EQ(fmt<"{}">(rp.error_unchecked()), "try_lock failed because the operation would block");
        EXPECT_EQ(fmt<"{:?}">(rp.error_unchecked()), "WouldBlock");
        auto rn = n.try_lock();
        ASSERT_TRUE(rn.is_err());
        EXPECT_EQ(fmt<"{}">(rn.error_unchecked()), "try_lock failed because the operation would block");
        EXPECT_EQ(fmt<"{:?}">(rn.error_unchecked()), "WouldBlock");
        EXPECT_EQ(fmt<"[{:>52}]">(rn.error_unchecked()), "[   try_lock failed because the operation would block]");
    }).join();
}

TEST(Mutex, PoisonedOnlyByAPanicThatBeganWhileTheGuardWasHeld) {
    struct Case {
        const char* name;
        bool panicking_when_locked;
        bool panicking_when_dropped;
        bool poisoned;
    };
    const Case cases[] = {
        {"no panic", false, false, false},
        {"panic began while held", false, true, true},
        {"already panicking when locked", true, true, false},
        {"panic ended while held", true, false, false},
    };
    for (const Case& c : cases) {
        poison::Mutex<int> m(7);
        {
            ScriptedPanic* before = c.panicking_when_locked ? new ScriptedPanic : nullptr;
            auto g = m.lock();
            ASSERT_TRUE(g.is_ok()) << c.name;
            if (before != nullptr && !c.panicking_when_dropped) {
                delete before;
                before = nullptr;
            }
            ScriptedPanic* during = (c.panicking_when_dropped && before == nullptr) ? new ScriptedPanic : nullptr;
            { auto dropped = std::move(g).value_unchecked(); }
            delete during;
            delete before;
        }
        EXPECT_EQ(m.is_poisoned(), c.poisoned) << c.name;
        EXPECT_EQ(panic_count::get_count(), 0u) << c.name;
    }
}

TEST(Mutex, APoisonedMutexStillLocksAndReportsIt) {
    poison::Mutex<int> m(7);
    {
        auto g = std::move(m.lock()).value_unchecked();
        ScriptedPanic p;
        auto dropped = std::move(g);
    }
    ASSERT_TRUE(m.is_poisoned());
    {
        auto r = m.lock();
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(fmt<"{}">(r.error_unchecked()), "poisoned lock: another task failed inside");
        EXPECT_EQ(fmt<"{:?}">(r.error_unchecked()), "PoisonError { .. }");
        // The error carries the held lock.
        EXPECT_EQ(m.raw().state(), 1u);
        auto g = std::move(r).error_unchecked().into_inner();
        *g = 8;
        EXPECT_EQ(fmt<"{:?}">(m), "Mutex { data: <locked>, poisoned: true, .. }");
    }
    auto t = m.try_lock();
    ASSERT_TRUE(t.is_err());
    EXPECT_FALSE(t.error_unchecked().is_would_block());
    EXPECT_EQ(fmt<"{:?}">(t.error_unchecked()), "Poisoned(..)");
    EXPECT_EQ(*t.error_unchecked().poisoned()->get_ref(), 8);
    { auto drop = std::move(t); }
    EXPECT_EQ(fmt<"{:?}">(m), "Mutex { data: 8, poisoned: true, .. }");
    m.clear_poison();
    EXPECT_TRUE(m.lock().is_ok());
}

TEST(Mutex, DebugShowsTheDataOrThatItIsLocked) {
    poison::Mutex<int> p(3);
    nonpoison::Mutex<int> n(4);
    EXPECT_EQ(fmt<"{:?}">(p), "Mutex { data: 3, poisoned: false, .. }");
    EXPECT_EQ(fmt<"{:?}">(n), "Mutex { data: 4, .. }");
    auto g = n.lock();
    std::thread([&] { EXPECT_EQ(fmt<"{:?}">(n), "Mutex { data: <locked>, .. }"); }).join();
}

TEST(ReentrantLock, NestedGuardsOnOneThreadThenFreeForAnother) {
    ReentrantLock<int> l(5);
    {
        auto a = l.lock();
        auto b = l.lock();
        auto c = l.try_lock();
        ASSERT_TRUE(c.is_some());
        EXPECT_EQ(**c, 5);
        // The owner is named by the holder's ThreadId.
        EXPECT_EQ(l.owner(), lumo::std::thread::current_id().as_u64());
        std::thread([&] { EXPECT_TRUE(l.try_lock().is_none()); }).join();
    }
    EXPECT_EQ(l.owner(), 0u);
    std::thread([&] {
        auto g = l.try_lock();
        EXPECT_TRUE(g.is_some());
    }).join();
    EXPECT_EQ(fmt<"{:?}">(l), "ReentrantLock { data: 5, .. }");
}

// The fields in their order: owner id, raw mutex, depth, then the value; a lock whose depth is
// at its maximum is made by writing them.
TEST(ReentrantLock, NestingBeyondTheMaximumPanicsButTryLockDeclines) {
    using lumo::std::sync::reentrant_lock::detail::current_thread_id;
    auto at_maximum = [](ReentrantLock<int>& l) {
        u64 owner = current_thread_id();
        u32 depth = 0xFFFF'FFFFu;
        auto* bytes = reinterpret_cast<unsigned char*>(&l);
        std::memcpy(bytes, &owner, 8);
        u32 locked = 1;
        std::memcpy(bytes + 8, &locked, 4);
        std::memcpy(bytes + 12, &depth, 4);
    };
    ReentrantLock<int> l(9);
    static_assert(sizeof(ReentrantLock<int>) == 24);
    {
        auto g = l.lock();
        u32 depth;
        std::memcpy(&depth, reinterpret_cast<unsigned char*>(&l) + 12, 4);
        EXPECT_EQ(depth, 1u);
        u64 owner;
        std::memcpy(&owner, &l, 8);
        EXPECT_EQ(owner, current_thread_id());
    }
    at_maximum(l);
    EXPECT_TRUE(l.try_lock().is_none());
    EXPECT_EQ(lumo_test::panic_message([&] { auto g = l.lock(); }), "lock count overflow in reentrant mutex");
}

// A lock is for sharing: every lock operation works through a const reference, also on a const
// object with a constant initialiser (which must not land in read-only memory).
const nonpoison::Mutex<int> CONST_MUTEX(1);
const poison::Mutex<int> CONST_POISON_MUTEX(2);
const ReentrantLock<int> CONST_REENTRANT(3);

TEST(Mutex, LocksThroughConstReferences) {
    *CONST_MUTEX.lock() += 10;
    *CONST_POISON_MUTEX.lock().value_unchecked() += 10;
    EXPECT_EQ(*CONST_MUTEX.lock(), 11);
    EXPECT_EQ(*CONST_POISON_MUTEX.try_lock().value_unchecked(), 12);
    EXPECT_EQ(*CONST_REENTRANT.lock(), 3);
    EXPECT_EQ(fmt<"{:?}">(CONST_MUTEX), "Mutex { data: 11, .. }");
}

// The fields in their order: the futex word, the poison byte (poisoning family only), then the
// value.
TEST(Mutex, FieldsInTheirOrder) {
    auto bytes = [](const void* p, std::size_t n) {
        std::vector<unsigned> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<const unsigned char*>(p)[i];
        return out;
    };
    static_assert(sizeof(poison::Mutex<lumo::u8>) == 8 && sizeof(nonpoison::Mutex<lumo::u8>) == 8);
    poison::Mutex<lumo::u8> p(0xAB);
    EXPECT_EQ(bytes(&p, 6), (std::vector<unsigned>{0, 0, 0, 0, 0, 0xAB}));
    {
        auto g = std::move(p.lock()).value_unchecked();
        EXPECT_EQ(bytes(&p, 6), (std::vector<unsigned>{1, 0, 0, 0, 0, 0xAB}));
        ScriptedPanic panic;
        auto dropped = std::move(g);
    }
    EXPECT_EQ(bytes(&p, 6), (std::vector<unsigned>{0, 0, 0, 0, 1, 0xAB}));
    nonpoison::Mutex<lumo::u8> n(0xCD);
    EXPECT_EQ(bytes(&n, 5), (std::vector<unsigned>{0, 0, 0, 0, 0xCD}));
}

// A real panic that unwinds through a held guard poisons the mutex, on this thread and on
// another; the data stays reachable through the error.
TEST(Mutex, ARealPanicWhileHeldPoisonsIt) {
    lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo&) {});
    poison::Mutex<int> here(1);
    auto r = lumo::std::panic::catch_unwind([&] {
        auto g = std::move(here.lock()).value_unchecked();
        *g = 2;
        lumo::core::panicking::panic("while held");
    });
    EXPECT_TRUE(r.is_err());
    EXPECT_TRUE(here.is_poisoned());
    EXPECT_EQ(*std::move(here.lock()).error_unchecked().into_inner(), 2);

    poison::Mutex<int> shared(0);
    auto worker = lumo::std::thread::spawn([&] {
        auto g = std::move(shared.lock()).value_unchecked();
        lumo::core::panicking::panic("worker {}", 1);
    });
    EXPECT_TRUE(std::move(worker).join().is_err());
    EXPECT_TRUE(shared.is_poisoned());
    EXPECT_EQ(shared.raw().state(), 0u) << "the guard unlocked as the panic unwound";

    // Caught before the guard's end: no poisoning.
    poison::Mutex<int> spared(0);
    {
        auto g = std::move(spared.lock()).value_unchecked();
        (void)lumo::std::panic::catch_unwind([] { lumo::core::panicking::panic("inner"); });
    }
    EXPECT_FALSE(spared.is_poisoned());
    (void)lumo::std::panic::take_hook();
}

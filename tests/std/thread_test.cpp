// Threads: ids, handles and names, spawning and joining, native stack sizes, parking, sleeping
// and spawn hooks.
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/panicking/panic_count.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/thread/current.hpp>
#include <lumo/std/thread/functions.hpp>
#include <lumo/std/thread/local.hpp>
#include <lumo/std/time/instant.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace {

namespace thread = lumo::std::thread;
using lumo::core::time::Duration;

// Copies the bytes out of the borrowed view, so the text stays usable after the handle that gave
// the name is gone. An absent name becomes "(none)", which several expected strings below rely on.
std::string to_std(lumo::core::option::Option<lumo::Str> s) {
    return s.is_some() ? std::string(reinterpret_cast<const char*>(s->as_ptr()), s->len()) : std::string("(none)");
}

// A separate program gives a scenario a process of its own. The first id, for one, can only be
// seen where no earlier test has already taken an id.
const std::string PROBE = LUMO_TEST_PROGRAMS_DIR "/thread_probe";
// execl returns only when it fails, so _exit(127) is reached just then and the callers' check for
// exit code 0 catches it. _exit also skips the exit handlers and buffered output that the child
// copied from the test process. The null pointer that ends the argument list is cast because a
// variadic call does not convert it.
lumo_test::ChildResult probe(const char* scenario) {
    return lumo_test::run_child([&] {
        execl(PROBE.c_str(), PROBE.c_str(), scenario, static_cast<char*>(nullptr));
        _exit(127);
    });
}

// Wall-clock milliseconds of fn().
template <class F>
double millis(F&& fn) {
    // steady_clock is not moved when the system time is set, so an adjustment during fn() cannot
    // distort the result.
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(ThreadId, TheFirstIdOfAProcessIsOne) {
    lumo_test::ChildResult r = probe("first-id");
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
}

TEST(ThreadId, IdsAreUniqueAcrossRacingThreads) {
    constexpr int THREADS = 8, EACH = 2000;
    // The inner vectors all exist before the first thread starts and each thread appends only to
    // its own, so the ids are gathered without a lock. Reading them is fine once the threads are
    // joined.
    std::vector<std::vector<uint64_t>> got(THREADS);
    std::vector<std::thread> ts;
    for (int i = 0; i < THREADS; ++i)
        ts.emplace_back([&, i] {
            for (int k = 0; k < EACH; ++k) got[i].push_back(thread::ThreadId::new_().as_u64());
        });
    for (auto& t : ts) t.join();
    std::set<uint64_t> all;
    for (auto& v : got) all.insert(v.begin(), v.end());
    // 8 threads times 2000 ids make 16000. The set drops repeats, so a single id handed out twice
    // leaves it smaller than that.
    EXPECT_EQ(all.size(), size_t{THREADS * EACH});
    EXPECT_EQ(all.count(0), 0u);
}

TEST(ThreadId, DebugIsTheTupleForm) {
    // from_u64_unchecked fixes the number, so the text does not depend on how many ids were taken
    // before.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(thread::ThreadId::from_u64_unchecked(7)), "ThreadId(7)");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(thread::ThreadId::from_u64_unchecked(7)), "ThreadId(\n    7,\n)");
}

TEST(Thread, SpawnRunsTheFunctionAndJoinReturnsItsValue) {
    EXPECT_EQ(thread::spawn([] { return 42; }).join().unwrap(), 42);
    lumo::alloc::string::String s = thread::spawn([] { return lumo::alloc::string::String::from("moved out"); }).join().unwrap();
    EXPECT_EQ(s.as_str(), lumo::Str("moved out"));
    std::atomic<int> ran{0};
    // A function that returns nothing still gives a result to check. The join also makes sure that
    // the write to ran has happened before it is read.
    EXPECT_TRUE(thread::spawn([&] { ran = 1; }).join().is_ok());
    EXPECT_EQ(ran.load(), 1);
    // A move-only capture goes with the function.
    auto boxed = lumo::alloc::boxed::Box<int>::new_(5);
    // The Box moves into the lambda and the lambda into the thread; a spawn that copied its
    // function would not compile here. 5 + 1 comes back as 6.
    EXPECT_EQ(thread::spawn([b = std::move(boxed)]() mutable { return *b + 1; }).join().unwrap(), 6);
}

TEST(Thread, IsFinishedOnceTheFunctionReturned) {
    std::atomic<bool> go{false};
    auto h = thread::spawn([&] {
        while (!go) thread::yield_now();
        return 1;
    });
    // The thread cannot leave its loop before go is set, so this must be false however the two
    // threads are scheduled.
    EXPECT_FALSE(h.is_finished());
    go = true;
    while (!h.is_finished()) thread::yield_now();
    // is_finished() only looks: the value is still there for join(), which consumes the handle and
    // therefore needs the move.
    EXPECT_EQ(std::move(h).join().unwrap(), 1);
}

TEST(Thread, TheSpawnedThreadsCurrentHandleIsTheJoinHandlesThread) {
    auto h = thread::Builder().name("worker").spawn([] { return thread::current(); }).unwrap();
    // Taken before the join, because join() consumes h and the handle could not be asked for its
    // thread afterwards.
    thread::Thread expected = h.thread();
    thread::Thread inside = std::move(h).join().unwrap();
    // ptr_eq asks for the very same record, which says more than an equal id or an equal name
    // would.
    EXPECT_TRUE(ptr_eq(inside, expected));
    EXPECT_EQ(to_std(inside.name()), "worker");
    EXPECT_TRUE(inside.os_id().is_some());
    // Repeated calls on one thread give the same record.
    EXPECT_TRUE(ptr_eq(thread::current(), thread::current()));
    EXPECT_EQ(thread::current().id(), thread::current_id());
}

// Linux keeps 16 bytes for a thread's name, the closing zero included, so /proc shows at most 15
// while the handle keeps the whole name. The cut counts bytes, not characters: eight two-byte
// characters are 16 bytes, of which seven pairs and one lone lead byte remain.
TEST(Thread, NamesShowInFullAndCutTo15BytesInTheKernel) {
    struct Case {
        std::string name;
        std::string comm;
    };
    const Case cases[] = {
        {"short", "short"},
        {"exactly15-bytes", "exactly15-bytes"},
        {"twenty-ascii-chars!!", "twenty-ascii-ch"},
        // Eight two-byte characters: the cut falls inside the eighth.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"},
    };
    for (const Case& c : cases) {
        // Holds the thread alive while its /proc entry is read, since that entry disappears when
        // the thread exits. The thread rechecks done after each park(), so an early return from
        // park() does no harm.
        std::atomic<bool> done{false};
        auto h = thread::Builder()
                     .name(lumo::Str(c.name.data(), c.name.size()))
                     .spawn([&] {
                         while (!done) thread::park();
                         return to_std(thread::current().name());
                     })
                     .unwrap();
        while (h.thread().os_id().is_none()) thread::yield_now();
        // The id is dereferenced to build the path, so it has to be present. The loop above waits
        // for it, because spawn() can return before the new thread has recorded its id.
        std::ifstream comm("/proc/self/task/" + std::to_string(*h.thread().os_id()) + "/comm");
        std::string seen;
        std::getline(comm, seen);
        // The start routine names the thread before it runs the function: wait for that.
        for (int i = 0; i < 1000 && seen != c.comm; ++i) {
            // At most 1000 rounds of 1 ms or more, each with a new stream so that the file is read
            // afresh. If the name never turns up, the loop ends and the comparison below reports
            // what was last seen.
            thread::sleep_ms(1);
            std::ifstream again("/proc/self/task/" + std::to_string(*h.thread().os_id()) + "/comm");
            std::getline(again, seen);
        }
        EXPECT_EQ(seen, c.comm) << c.name;
        // Set before the unpark: in the other order the thread could wake, find done still false
        // and park again with nobody left to wake it.
        done = true;
        h.thread().unpark();
        EXPECT_EQ(std::move(h).join().unwrap(), c.name);
    }
}

TEST(Thread, DroppingTheJoinHandleDetachesTheThread) {
    std::atomic<bool> go{false};
    std::atomic<bool> finished{false};
    // h is destroyed when this lambda returns, while the thread still waits for go; only the
    // Thread handle gets out. A drop that waited for the thread would hang here, as go is set only
    // afterwards.
    thread::Thread t = [&] {
        auto h = thread::spawn([&] {
            while (!go) thread::park();
            finished = true;
        });
        return h.thread();
    }();
    go = true;
    t.unpark();
    // No handle is left to join, so the test polls for up to 5000 rounds. The wait also keeps go
    // and finished in place while the thread, which holds them by reference, still uses them.
    for (int i = 0; i < 5000 && !finished; ++i) thread::sleep_ms(1);
    EXPECT_TRUE(finished.load());
}

TEST(Thread, MainForeignAndUnnamedThreadNames) {
    lumo_test::ChildResult r = probe("names");
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    EXPECT_EQ(r.out, "main=main foreign=(none) spawned=(none)\n");
}

TEST(Thread, DebugShowsIdAndName) {
    // new_ builds a bare record with no running thread behind it. The id and the name are
    // therefore fixed, and os_id() has nothing to report.
    auto named = thread::Thread::new_(thread::ThreadId::from_u64_unchecked(12), lumo::Str("w"));
    auto unnamed = thread::Thread::new_(thread::ThreadId::from_u64_unchecked(13), lumo::core::option::None);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(named), "Thread { id: ThreadId(12), name: Some(\"w\"), .. }");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(unnamed), "Thread { id: ThreadId(13), name: None, .. }");
    EXPECT_TRUE(unnamed.os_id().is_none());
}

TEST(Thread, ANulByteInTheNamePanics) {
    auto msg = lumo_test::panic_message([] {
        // The length is passed so that the zero byte counts as part of the name. The expected
        // message gives its position, 1, and then all three bytes: 97, 0, 98.
        auto h = thread::Builder().name(lumo::Str("a\0b", 3)).spawn([] {});
        (void)h;
    });
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(*msg, "thread name may not contain interior null bytes: NulError(1, [97, 0, 98])");
}

TEST(Thread, StackSizesAreHonoured) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        size_t requested;
        size_t at_least;
    };
    // With 4096-byte pages the fourth case asks for 3 * 4096 + 17 = 12305 bytes and must get at
    // least 12288.
    const Case cases[] = {
        {0, 16384},                               // below the minimum: raised to it
        {1, 16384},
        // Not page multiples: accepted; the C library may round them down to its alignment.
        {(1u << 20) + 1, 1u << 20},
        {3 * page + 17, 3 * page},
        {8u << 20, 8u << 20},
    };
    for (const Case& c : cases) {
        size_t got = thread::Builder()
                         .stack_size(c.requested)
                         .spawn([] {
                             pthread_attr_t attr;
                             size_t size = 0;
                             // Asks the C library about the running thread itself, so the figure
                             // is the stack it really got and not the one requested. If the query
                             // fails, size stays 0 and the lower bound below does not hold. The
                             // attributes may own memory, hence the destroy.
                             if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                                 pthread_attr_getstacksize(&attr, &size);
                                 pthread_attr_destroy(&attr);
                             }
                             return size;
                         })
                         .unwrap()
                         .join()
                         .unwrap();
        EXPECT_GE(got, c.at_least) << c.requested;
        // The upper bound shows that the request was used at all. With 4096-byte pages the slack
        // is 262144 + 1048576 = 1310720 bytes, so a common default stack of 8 MiB in place of the
        // 16384 bytes expected would fail.
        EXPECT_LT(got, c.at_least + 64 * page + (1u << 20)) << c.requested;
    }
}

TEST(Thread, AStackTheSystemCannotGiveIsAnErrorAndTheFunctionIsDropped) {
    struct Tracked {
        std::atomic<int>* drops;
        Tracked(std::atomic<int>* d) : drops(d) {}
        // A move empties the source's pointer, so only the last owner counts. However often
        // spawn() moves the function along, drops goes up once for it.
        Tracked(Tracked&& o) noexcept : drops(std::exchange(o.drops, nullptr)) {}
        ~Tracked() {
            if (drops) ++*drops;
        }
    };
    std::atomic<int> drops{0};
    // 1 << 50 bytes is 1 PiB, beyond the 128 TiB of user addresses that a 47-bit address space
    // offers, so no thread starts. With no thread to destroy the function, the failing spawn has
    // to do it: a count of 1 means neither leaked nor destroyed twice.
    auto r = thread::Builder().stack_size(size_t{1} << 50).spawn([t = Tracked(&drops)] { (void)t; });
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error_unchecked().is_os());
    EXPECT_EQ(drops.load(), 1);
}

TEST(Park, TwoUnparksBeforeParkLetExactlyOneParkReturnAtOnce) {
    thread::Thread me = thread::current();
    // Unparking a thread that is not parked leaves it a token. There is room for one only, so the
    // second call adds nothing.
    me.unpark();
    me.unpark();
    // Nobody else unparks this thread, so without the token park() would not return. The generous
    // limit leaves room for a busy machine.
    EXPECT_LT(millis([] { thread::park(); }), 1000.0);
    // The second token was absorbed: this one waits for its timeout.
    EXPECT_GE(millis([] { thread::park_timeout(Duration::from_millis(30)); }), 29.0);
}

TEST(Park, AZeroTimeoutReturnsPromptlyAndClearsTheToken) {
    thread::current().unpark();
    EXPECT_LT(millis([] { thread::park_timeout(Duration::ZERO); }), 1000.0);
    // Shows that the zero timeout took the token: had it been left behind, this call would return
    // at once and miss the 24 ms.
    EXPECT_GE(millis([] { thread::park_timeout_ms(25); }), 24.0);
    // Without a token, zero waits for nothing either.
    EXPECT_LT(millis([] { thread::park_timeout(Duration::ZERO); }), 1000.0);
}

TEST(Park, UnparkWakesAParkedThread) {
    std::atomic<int> stage{0};
    auto h = thread::spawn([&] {
        // Tells the test that the thread is running; the test answers with stage 2. The loop
        // rechecks stage because a return from park() alone does not prove that the awaited change
        // has happened.
        stage = 1;
        while (stage != 2) thread::park();
        return 7;
    });
    while (stage != 1) thread::yield_now();
    thread::sleep_ms(20);  // most likely asleep in the kernel by now
    // Stored before the unpark, so that the woken thread finds its loop condition ended. If the
    // thread has not parked yet, the unpark leaves a token and the next park() returns at once.
    stage = 2;
    h.thread().unpark();
    EXPECT_EQ(std::move(h).join().unwrap(), 7);
}

TEST(Park, ATimeoutTooLongForTheClockWaitsUntilUnparked) {
    // now + Duration::MAX overflows the deadline: the wait has none, and unpark ends it.
    std::atomic<int> stage{0};
    auto h = thread::spawn([&] {
        stage = 1;
        while (stage != 2) thread::park_timeout(Duration::MAX);
    });
    while (stage != 1) thread::yield_now();
    thread::sleep_ms(20);
    stage = 2;
    h.thread().unpark();
    // An Ok also shows that the overflowing deadline did not panic inside the thread.
    EXPECT_TRUE(std::move(h).join().is_ok());
}

TEST(Sleep, ZeroMakesNoSystemCall) {
    lumo_test::ChildResult r = probe("sleep-zero");
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    // The one-nanosecond sleep is the control: its count of 1 shows that calls are being counted,
    // so the 0 for the zero sleep means something.
    EXPECT_EQ(r.out, "zero=0 one-ns=1\n");
}

TEST(Sleep, LastsAtLeastTheDuration) {
    // Only the lower bound is checked, as a loaded machine may wake the thread late. Half a
    // millisecond is left for rounding.
    EXPECT_GE(millis([] { thread::sleep(Duration::from_millis(30)); }), 29.5);
    EXPECT_GE(millis([] { thread::sleep_ms(20); }), 19.5);
    // now() is read inside the timed function, after the stopwatch has started, so the measured
    // time covers the whole 25 ms.
    EXPECT_GE(millis([] { thread::sleep_until(lumo::std::time::Instant::now() + Duration::from_millis(25)); }), 24.5);
    // A deadline already past returns at once.
    EXPECT_LT(millis([] { thread::sleep_until(lumo::std::time::Instant::now() - Duration::from_millis(5)); }), 1000.0);
}

TEST(Sleep, SignalsDoNotCutItShort) {
    // The timer and the handler belong to the whole process, so they are set up in a child where
    // they cannot interrupt other tests.
    lumo_test::ChildResult r = lumo_test::run_child([] {
        struct sigaction sa = {};
        // An empty handler is needed: the default action of SIGALRM would end the process, and an
        // ignored signal would not interrupt the sleep.
        sa.sa_handler = [](int) {};
        sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: every tick interrupts the sleep
        // The first tick and the repeat are both 5000 microseconds, so about 120 / 5 = 24 signals
        // arrive during the sleep.
        struct itimerval tick = {{0, 5000}, {0, 5000}};
        setitimer(ITIMER_REAL, &tick, nullptr);
        // After each interruption the sleep has to go on for the time that remains. One that gave
        // up at the first signal would end after about 5 ms and print "short".
        double ms = millis([] { thread::sleep(Duration::from_millis(120)); });
        printf("%s\n", ms >= 119.5 ? "full" : "short");
    });
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    EXPECT_EQ(r.out, "full\n");
}

namespace {
// Notes come from parent and child threads, so writes are locked. The tests clear the log first
// and read it without the lock, which works because every thread that writes has been joined by
// then.
std::mutex hook_log_mutex;
std::vector<std::string> hook_log;
void hook_note(std::string s) {
    std::lock_guard<std::mutex> g(hook_log_mutex);
    hook_log.push_back(std::move(s));
}
}  // namespace

TEST(SpawnHooks, RunInTheParentThenInTheChildAndAreInherited) {
    hook_log.clear();
    // In a thread of its own, so that the hooks go with it.
    std::thread([] {
        // A hook has two halves: this function runs in the spawning thread and gets the new
        // thread's handle, and the function it returns runs in the new thread ahead of its body.
        thread::add_spawn_hook([](const thread::Thread& t) {
            hook_note("first hook for " + to_std(t.name()));
            // Asks current() inside the child, which shows that the child's handle and name are
            // already in place when the hooks run there.
            return [] { hook_note("first in child " + to_std(thread::current().name())); };
        });
        thread::add_spawn_hook([](const thread::Thread& t) {
            std::string n = to_std(t.name());
            hook_note("second hook for " + n);
            // Carries n over by copy, because the child may run this after the parent's half has
            // returned and its locals are gone.
            return [n] { hook_note("second in child " + n); };
        });
        thread::Builder()
            .name("child")
            .spawn([] {
                hook_note("child body");
                // Joined before the child's function ends, so the notes can come in one order
                // only. The hooks reach this spawn by inheritance, as the child adds none itself.
                thread::Builder().name("grandchild").spawn([] { hook_note("grandchild body"); }).unwrap().join().unwrap();
            })
            .unwrap()
            .join()
            .unwrap();
        thread::Builder().name("hookless").no_hooks().spawn([] { hook_note("hookless body"); }).unwrap().join().unwrap();
    }).join();
    // The hook added last runs first, in the parent as in the child. The grandchild repeats the
    // pattern of the child, and the hookless thread leaves only its body's note.
    EXPECT_EQ(hook_log, (std::vector<std::string>{
                            "second hook for child", "first hook for child", "second in child child",
                            "first in child child", "child body", "second hook for grandchild",
                            "first hook for grandchild", "second in child grandchild",
                            "first in child grandchild", "grandchild body", "hookless body"}));
}

TEST(SpawnHooks, ALongChainIsReleasedWithoutRecursion) {
    // Each hook is a node; the chain goes when the thread that holds it exits.
    std::thread([] {
        // Freeing the chain by nested destructor calls would go 200000 levels deep; a stack of 8
        // MiB would leave about 41 bytes for each. There is nothing to compare: the test passes by
        // getting through the thread's exit.
        for (int i = 0; i < 200000; ++i)
            thread::add_spawn_hook([](const thread::Thread&) { return [] {}; });
    }).join();
}

namespace {
// At thread exit, after every thread-local destructor and after the library's guard key:
// reports what current() and current_or_unnamed() give then. The C library runs key
// destructors in rounds, in key order within a round; re-arming on the first call makes the
// report come from the second round, after the guard key's destructor whatever the key order.
pthread_key_t late_key;
void late(void*) {
    static bool rearmed = false;
    if (!rearmed) {
        rearmed = true;
        // The C library clears a key's value before it calls the destructor. Setting a non-null
        // one again is what asks for another round.
        pthread_setspecific(late_key, reinterpret_cast<void*>(1));
        return;
    }
    thread::Thread t = thread::current_or_unnamed();
    printf("late: name %s, same id %d\n", to_std(t.name()).c_str(), t.id() == thread::current_id());
    // The call below ends the process by a signal, which does not write out buffered output, so
    // the line would be lost without the flush.
    fflush(stdout);
    (void)thread::current();
}
struct UsesCurrent {
    ~UsesCurrent() { printf("tls destructor: %s\n", to_std(thread::current().name()).c_str()); }
};
thread_local constinit thread::LocalKey<UsesCurrent> USES_CURRENT;
}  // namespace

TEST(CurrentThread, UsableInThreadLocalDestructorsAndReleasedLast) {
    auto msg = lumo_test::run_child([] {
        pthread_key_create(&late_key, &late);
        thread::Builder()
            .name("exiting")
            .spawn([] {
                // A key whose value is null gets no destructor call, so some non-null value is
                // needed; late() does not look at it.
                pthread_setspecific(late_key, reinterpret_cast<void*>(1));
                // The empty call is there for its side effect: it creates this thread's
                // UsesCurrent, whose destructor prints the first expected line at exit.
                USES_CURRENT.with([](UsesCurrent&) {});
                (void)thread::current();
            })
            .unwrap()
            .join()
            .unwrap();
    });
    EXPECT_EQ(msg.out, "tls destructor: exiting\nlate: name (none), same id 1\n");
    EXPECT_THAT(msg.err, ::testing::HasSubstr("use of std::thread::current() is not possible after the thread's local "
                                              "data has been destroyed"));
    EXPECT_TRUE(msg.signaled());
}

namespace {
// Registered before the thread's hook list, so destroyed after it: spawning from here finds
// the list gone and runs no hook.
struct SpawnsWhenDropped {
    // The join keeps the exiting thread from ending before the note is written, so the test sees
    // the note once it has joined that thread.
    ~SpawnsWhenDropped() {
        thread::spawn([] { hook_note("spawned from a destructor"); }).join().unwrap();
    }
};
thread_local constinit thread::LocalKey<SpawnsWhenDropped> SPAWNS_WHEN_DROPPED;
}  // namespace

TEST(SpawnHooks, ASpawnAfterTheListWasDestroyedRunsNoHook) {
    hook_log.clear();
    std::thread([] {
        // Thread-locals are destroyed in reverse order of creation, so this value must exist
        // before add_spawn_hook creates the list. With the two lines swapped, the list would still
        // be there for the destructor's spawn and "hook" would appear twice.
        SPAWNS_WHEN_DROPPED.with([](SpawnsWhenDropped&) {});
        thread::add_spawn_hook([](const thread::Thread&) {
            hook_note("hook");
            return [] {};
        });
        thread::spawn([] {}).join().unwrap();
    }).join();
    EXPECT_EQ(hook_log, (std::vector<std::string>{"hook", "spawned from a destructor"}));
}

namespace {
// The counterpart of SpawnsWhenDropped: a spawn can do without the list, but a new hook has
// nowhere to go, so adding one must panic.
struct AddsHookWhenDropped {
    ~AddsHookWhenDropped() {
        thread::add_spawn_hook([](const thread::Thread&) { return [] {}; });
    }
};
thread_local constinit thread::LocalKey<AddsHookWhenDropped> ADDS_HOOK_WHEN_DROPPED;
}  // namespace

TEST(SpawnHooks, AddingAHookAfterTheListWasDestroyedPanicsWithTheAccessError) {
    auto msg = lumo_test::panic_message([] {
        std::thread([] {
            ADDS_HOOK_WHEN_DROPPED.with([](AddsHookWhenDropped&) {});
            thread::add_spawn_hook([](const thread::Thread&) { return [] {}; });
        }).join();
    });
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(*msg, "cannot access a Thread Local Storage value during or after destruction: AccessError");
    auto loc = lumo_test::panic_location([] {
        std::thread([] {
            ADDS_HOOK_WHEN_DROPPED.with([](AddsHookWhenDropped&) {});
            thread::add_spawn_hook([](const thread::Thread&) { return [] {}; });
        }).join();
    });
    ASSERT_TRUE(loc.has_value());
    // The location names this file, so the panic is reported at the call of add_spawn_hook and not
    // inside the library.
    EXPECT_THAT(*loc, ::testing::HasSubstr("thread_test.cpp:"));
}

namespace {
std::string payload_text(const lumo::alloc::boxed::BoxAny& p) {
    lumo::Str s = lumo::std::panicking::payload_as_str(p.as_any_ref());
    return std::string(s.data(), s.len());
}
}  // namespace

// A panicking thread's payload comes back through join(); its destructors ran on the way.
TEST(JoinHandle, JoinGivesBackThePayloadOfAPanic) {
    // Keeps the expected panics from being reported. The hook outlives this statement, so
    // take_hook() at the end has to remove it again.
    lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo&) {});
    std::atomic<int> drops{0};
    struct Dropped {
        std::atomic<int>* n;
        ~Dropped() { n->fetch_add(1); }
    };
    auto formatted = thread::spawn([&]() -> int {
        // Sits on the panicking thread's stack, so drops reaches 1 shows that the panic unwound
        // the function and did not just stop the thread.
        Dropped d{&drops};
        lumo::core::panicking::panic("worker {} failed", 3);
    });
    auto r = std::move(formatted).join();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(payload_text(*std::move(r).err()), "worker 3 failed");
    EXPECT_EQ(drops.load(), 1);

    auto raised = thread::spawn([] { lumo::std::panic::resume_unwind(lumo::alloc::boxed::BoxAny::new_<int>(17)); });
    auto e = std::move(raised).join();
    ASSERT_TRUE(e.is_err());
    // A payload need not be text: the int given to resume_unwind arrives unchanged and is found by
    // asking for its exact type.
    EXPECT_EQ(*std::move(e).err()->downcast_ref<int>(), 17);

    // The thread's value when it does not panic; the joiner itself is not panicking after.
    EXPECT_EQ(thread::spawn([] { return 5; }).join().unwrap(), 5);
    EXPECT_FALSE(lumo::std::panicking::panicking());
    (void)lumo::std::panic::take_hook();
}

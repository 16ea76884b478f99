// Thread-local values with destructors: when and in which order their destructors run, what an
// access after destruction does, and the library's own destructor list.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/sys/thread_local_/destructors.hpp>
#include <lumo/std/thread/local.hpp>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace {

namespace thread = lumo::std::thread;
namespace dtors = lumo::std::sys::thread_local_::destructors;

// What the destructors of one test did, in order.
std::mutex log_mutex;
std::vector<std::string> log_lines;
void note(std::string s) {
    std::lock_guard<std::mutex> g(log_mutex);
    log_lines.push_back(std::move(s));
}
std::vector<std::string> take_log() {
    std::lock_guard<std::mutex> g(log_mutex);
    return std::exchange(log_lines, {});
}

// Notes its name when destroyed, then runs its hook (which may touch other thread-locals).
struct Noisy {
    const char* name = "?";
    void (*on_drop)() = nullptr;
    Noisy() = default;
    Noisy(Noisy&& o) noexcept : name(o.name), on_drop(o.on_drop) { o.name = nullptr; }
    ~Noisy() {
        if (name == nullptr) return;
        note(std::string("drop ") + name);
        if (on_drop != nullptr) on_drop();
    }
};

thread_local constinit thread::LocalKey<Noisy> A;
thread_local constinit thread::LocalKey<Noisy> B;
thread_local constinit thread::LocalKey<Noisy> C;
thread_local constinit thread::LocalKey<Noisy> LATE;

void name_it(thread::LocalKey<Noisy>& key, const char* name, void (*on_drop)() = nullptr) {
    key.with([&](Noisy& n) {
        n.name = name;
        n.on_drop = on_drop;
    });
}

void in_thread(const std::function<void()>& fn) { std::thread(fn).join(); }

}  // namespace

TEST(ThreadLocal, DestructorsRunAtThreadExitNewestFirst) {
    in_thread([] {
        name_it(B, "b");
        name_it(A, "a");
        name_it(C, "c");
        note("body done");
    });
    EXPECT_EQ(take_log(), (std::vector<std::string>{"body done", "drop c", "drop a", "drop b"}));
}

TEST(ThreadLocal, AValueFirstUsedInADestructorIsStillDestroyed) {
    in_thread([] {
        name_it(A, "a", [] { name_it(LATE, "late"); });
    });
    EXPECT_EQ(take_log(), (std::vector<std::string>{"drop a", "drop late"}));
}

TEST(ThreadLocal, AccessAfterItsDestructorRanFails) {
    // B is registered first, so it is destroyed after A... and A after C: C's destructor
    // reaches A (alive) and B (alive); B's destructor, the last, finds A and C gone.
    in_thread([] {
        name_it(B, "b", [] {
            bool a_gone = A.try_with([](Noisy&) {}).is_err();
            bool c_gone = C.try_with([](Noisy&) {}).is_err();
            note(std::string("b sees a ") + (a_gone ? "gone" : "alive") + ", c " + (c_gone ? "gone" : "alive"));
        });
        name_it(A, "a");
        name_it(C, "c", [] { note(A.try_with([](Noisy& n) { return std::string(n.name); }).unwrap()); });
    });
    EXPECT_EQ(take_log(), (std::vector<std::string>{"drop c", "a", "drop a", "drop b", "b sees a gone, c gone"}));
}

TEST(ThreadLocal, TheFailingFormPanicsWithTheAccessError) {
    auto msg = lumo_test::panic_message([] {
        in_thread([] {
            name_it(B, "b", [] { A.with([](Noisy&) {}); });
            name_it(A, "a");
        });
    });
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(*msg, "cannot access a Thread Local Storage value during or after destruction: AccessError");
}

TEST(ThreadLocal, AccessErrorFormats) {
    const thread::AccessError e;
    const std::pair<std::string, std::string> cases[] = {
        {lumo_test::fmt<"{}">(e), "already destroyed"},
        {lumo_test::fmt<"{:>20}">(e), "   already destroyed"},
        {lumo_test::fmt<"{:?}">(e), "AccessError"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

namespace {
// The list's entries: each notes its number; some register more while the list runs.
void listed(void* n) {
    intptr_t k = reinterpret_cast<intptr_t>(n);
    note("listed " + std::to_string(k));
    if (k == 2) {
        dtors::list::register_(reinterpret_cast<void*>(20), &listed);
        dtors::list::register_(reinterpret_cast<void*>(21), &listed);
    }
    if (k == 21) dtors::list::register_(reinterpret_cast<void*>(210), &listed);
}
}  // namespace

TEST(ThreadLocal, TheLibrarysOwnListRunsNewestFirstAndRunsWhatItsDestructorsRegister) {
    in_thread([] {
        for (intptr_t k = 1; k <= 3; ++k) dtors::list::register_(reinterpret_cast<void*>(k), &listed);
    });
    EXPECT_EQ(take_log(), (std::vector<std::string>{"listed 3", "listed 2", "listed 21", "listed 210", "listed 20",
                                                    "listed 1"}));
}

TEST(ThreadLocal, TheListGrowsPastItsFirstCapacity) {
    // 100 entries: several growths of the array, through the system allocator.
    in_thread([] {
        for (intptr_t k = 0; k < 100; ++k) dtors::list::register_(reinterpret_cast<void*>(1000 + k), &listed);
    });
    std::vector<std::string> want;
    for (int k = 99; k >= 0; --k) want.push_back("listed " + std::to_string(1000 + k));
    EXPECT_EQ(take_log(), want);
}

TEST(ThreadLocal, TheCLibrarysDestructorsRunBeforeTheList) {
    // The list runs from the guard key, which the C library calls after its own list.
    in_thread([] {
        dtors::list::register_(reinterpret_cast<void*>(7), &listed);
        name_it(A, "a");
    });
    EXPECT_EQ(take_log(), (std::vector<std::string>{"drop a", "listed 7"}));
}

// A process creates the guard key only when something needs it; threads that make it at once
// all end up with their destructors run.
TEST(ThreadLocal, TheGuardKeyIsMadeOnlyWhenNeededAndServesThreadsThatRaceToMakeIt) {
    const std::string probe = LUMO_TEST_PROGRAMS_DIR "/tls_keys";
    const std::pair<const char*, const char*> cases[] = {
        {"nothing", "no library key\n"},
        {"local-key", "no library key\n"},  // through the C library's list: no key either
        {"list", "library key\n"},   // the library's own list needs the guard key
        {"list-race", "ran 8\n"},     // threads racing to make the key all get their destructors run
    };
    for (const auto& c : cases) {
        const char* scenario = c.first;
        const char* out = c.second;
        lumo_test::ChildResult r = lumo_test::run_child([&] {
            execl(probe.c_str(), probe.c_str(), scenario, static_cast<char*>(nullptr));
            _exit(127);
        });
        ASSERT_TRUE(r.exited() && r.exit_code() == 0) << scenario << ": " << r.err;
        EXPECT_EQ(r.out, out) << scenario;
    }
}

namespace {
int reenter();
thread_local constinit thread::LocalKey<int, &reenter> REENTRANT;
int reenter() {
    return REENTRANT.with([](int& v) { return v; });
}
}  // namespace

TEST(ThreadLocal, AnAccessFromItsOwnInitialiserPanics) {
    auto msg = lumo_test::panic_message([] { in_thread([] { (void)REENTRANT.with([](int& v) { return v; }); }); });
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(*msg, "thread local value accessed while it was being initialized");
}

// With every pthread key taken, the first registration through the library's list cannot make
// its guard key: the fatal report and an abort, nothing else. (In a fresh process: one that
// made the key already would not need another.)
TEST(ThreadLocal, NoKeyLeftForTheGuardIsFatal) {
    const std::string probe = LUMO_TEST_PROGRAMS_DIR "/tls_keys";
    lumo_test::ChildResult r = lumo_test::run_child([&] {
        execl(probe.c_str(), probe.c_str(), "no-keys-left", static_cast<char*>(nullptr));
        _exit(127);
    });
    ASSERT_TRUE(r.signaled()) << r.status << " " << r.err;
    EXPECT_EQ(r.signal(), SIGABRT);
    EXPECT_EQ(r.err, "fatal runtime error: out of TLS keys, aborting\n");
    EXPECT_EQ(r.out, "");
}

// The futex calls each lock operation makes, seen by tests/programs/futex_calls, which
// interposes libc's syscall() and records the calls of the measuring thread only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/child.hpp"

namespace {

std::string calls_of(const std::string& scenario) {
    std::string path = LUMO_TEST_PROGRAMS_DIR "/futex_calls";
    lumo_test::ChildResult r = lumo_test::run_child([&] {
        execl(path.c_str(), path.c_str(), scenario.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    });
    if (!r.exited() || r.exit_code() != 0) return "futex_calls failed: status " + std::to_string(r.status) + " " + r.err;
    return r.out;
}

}  // namespace

TEST(FutexCalls, EachLockOperationMakesExactlyItsCalls) {
    struct Case {
        const char* scenario;
        const char* calls;
    };
    const Case cases[] = {
        // 1000 lock/unlock and try_lock/unlock pairs nobody else wants: no call at all.
        {"mutex-uncontended", ""},
        // The holder's unlock after a thread went to sleep on the lock: one wake, no more.
        {"mutex-one-waiter", "wake\n"},
        // Write-unlock with two writers and two readers asleep: one writer is woken (the readers
        // stay asleep); the writers then hand the lock on, and the readers come last.
        {"rwlock-writer-first", "wake\norder: WWRR\n"},
        // Read and write locks nobody else wants: no call.
        {"rwlock-uncontended", ""},
        // Write-unlock with only readers asleep wakes them all with one call.
        {"rwlock-readers-waiting", "wake-all\n"},
        // The last reader out, with a writer asleep: one wake of that writer.
        {"rwlock-last-reader", "wake\n"},
        // A notification advances the sequence and makes its one wake call whether or not a
        // thread waits (the sequence word keeps no waiter count).
        {"condvar-notify-no-waiter", "wake\nwake-all\n"},
        // call_once on a completed Once: no call, no second run.
        {"once-completed", "runs: 1\n"},
        // A run that ends with a thread asleep on the flag: one wake of all sleepers (the
        // runner itself never waits).
        {"once-waiters", "wake-all\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(calls_of(c.scenario), c.calls) << c.scenario;
}

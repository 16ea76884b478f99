// Runs one lock scenario with libc's syscall() interposed and prints the futex calls that the
// thread named "main" made in the measured step, one per line ("wait", "wake", "wake-all"),
// then "order: ..." where a scenario records in which order threads got a lock.
//
//   futex_calls mutex-uncontended | mutex-one-waiter | rwlock-uncontended
//             | rwlock-writer-first | rwlock-readers-waiting | rwlock-last-reader
//             | condvar-notify-no-waiter | once-completed | once-waiters
//
// Exit status 0 when the scenario ran; 2 for an unknown scenario.
#include <lumo/std/sync/nonpoison/condvar.hpp>
#include <lumo/std/sync/nonpoison/mutex.hpp>
#include <lumo/std/sync/once.hpp>
#include <lumo/std/sys/sync/mutex/futex.hpp>
#include <lumo/std/sys/sync/rwlock/futex.hpp>

#include <dlfcn.h>
#include <linux/futex.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Only the measuring thread's calls are recorded, and only while `recording` is set.
thread_local bool recording = false;
std::vector<std::string> calls;
// Futex waits entered by any thread, to know when the others have gone to sleep.
std::atomic<int> waits_entered{0};

std::string describe(long op, long val) {
    switch (op & ~FUTEX_PRIVATE_FLAG & ~FUTEX_CLOCK_REALTIME) {
        case FUTEX_WAIT:
        case FUTEX_WAIT_BITSET: return "wait";
        case FUTEX_WAKE: return val == 1 ? "wake" : val == 0x7FFFFFFF ? "wake-all" : "wake " + std::to_string(val);
        default: return "futex op " + std::to_string(op);
    }
}

}  // namespace

extern "C" long syscall(long number, ...) noexcept {
    using Fn = long (*)(long, ...);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "syscall"));
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long& x : a) x = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_futex) {
        long op = a[1] & ~FUTEX_PRIVATE_FLAG;
        if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET) waits_entered.fetch_add(1);
        if (recording) calls.push_back(describe(a[1], a[2]));
    }
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

namespace {

namespace sys_sync = lumo::std::sys::sync;

// Whether the thread `tid` sits in a futex system call right now.
bool in_futex(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long n = -1;
    f >> n;
    return n == SYS_futex;
}

// Waits until every thread in `tids` is asleep in the kernel.
void until_asleep(const std::vector<std::atomic<pid_t>*>& tids) {
    for (;;) {
        bool all = true;
        for (auto* t : tids) all = all && t->load() != 0 && in_futex(t->load());
        if (all) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void print_calls() {
    for (const std::string& c : calls) printf("%s\n", c.c_str());
}

void mutex_uncontended() {
    sys_sync::mutex::futex::Mutex m;
    recording = true;
    for (int i = 0; i < 1000; ++i) {
        m.lock();
        m.unlock();
        if (m.try_lock()) m.unlock();
    }
    recording = false;
    print_calls();
}

void mutex_one_waiter() {
    sys_sync::mutex::futex::Mutex m;
    m.lock();
    std::atomic<pid_t> tid{0};
    std::thread waiter([&] {
        tid = gettid();
        m.lock();
        m.unlock();
    });
    until_asleep({&tid});
    recording = true;
    m.unlock();
    recording = false;
    waiter.join();
    print_calls();
}

void rwlock_writer_first() {
    sys_sync::rwlock::futex::RwLock l;
    l.write();
    std::mutex order_mutex;
    std::string order;
    std::atomic<pid_t> tids[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        bool writer = i % 2 == 0;
        threads.emplace_back([&, i, writer] {
            tids[i] = gettid();
            if (writer) {
                l.write();
                { std::lock_guard<std::mutex> g(order_mutex); order += 'W'; }
                l.write_unlock();
            } else {
                l.read();
                { std::lock_guard<std::mutex> g(order_mutex); order += 'R'; }
                // Both readers hold the lock together before either leaves.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                l.read_unlock();
            }
        });
    }
    until_asleep({&tids[0], &tids[1], &tids[2], &tids[3]});
    recording = true;
    l.write_unlock();
    recording = false;
    for (auto& t : threads) t.join();
    print_calls();
    printf("order: %s\n", order.c_str());
}

void rwlock_uncontended() {
    sys_sync::rwlock::futex::RwLock l;
    recording = true;
    for (int i = 0; i < 1000; ++i) {
        l.read();
        l.read();
        l.read_unlock();
        l.read_unlock();
        l.write();
        l.write_unlock();
    }
    recording = false;
    print_calls();
}

// Write-unlock with only readers asleep: all of them are woken at once.
void rwlock_readers_waiting() {
    sys_sync::rwlock::futex::RwLock l;
    l.write();
    std::atomic<pid_t> tids[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            tids[i] = gettid();
            l.read();
            l.read_unlock();
        });
    }
    until_asleep({&tids[0], &tids[1]});
    recording = true;
    l.write_unlock();
    recording = false;
    for (auto& t : threads) t.join();
    print_calls();
}

// The last reader leaving while a writer sleeps wakes that writer, once.
void rwlock_last_reader() {
    sys_sync::rwlock::futex::RwLock l;
    l.read();
    std::atomic<pid_t> tid{0};
    std::thread writer([&] {
        tid = gettid();
        l.write();
        l.write_unlock();
    });
    until_asleep({&tid});
    recording = true;
    l.read_unlock();
    recording = false;
    writer.join();
    print_calls();
}

void condvar_notify_no_waiter() {
    lumo::std::sync::nonpoison::Condvar cv;
    recording = true;
    cv.notify_one();
    cv.notify_all();
    recording = false;
    print_calls();
}

void once_completed() {
    lumo::std::sync::Once once;
    int runs = 0;
    once.call_once([&] { ++runs; });
    recording = true;
    for (int i = 0; i < 1000; ++i) once.call_once([&] { ++runs; });
    recording = false;
    print_calls();
    printf("runs: %d\n", runs);
}

// The run that ends while another thread sleeps on the flag wakes all sleepers, once.
void once_waiters() {
    lumo::std::sync::Once once;
    std::atomic<pid_t> tid{0};
    std::thread waiter;
    recording = true;
    once.call_once([&] {
        waiter = std::thread([&] {
            tid = gettid();
            once.call_once([] {});
        });
        until_asleep({&tid});
    });
    recording = false;
    waiter.join();
    print_calls();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string s = argv[1];
    if (s == "mutex-uncontended") mutex_uncontended();
    else if (s == "mutex-one-waiter") mutex_one_waiter();
    else if (s == "rwlock-uncontended") rwlock_uncontended();
    else if (s == "rwlock-writer-first") rwlock_writer_first();
    else if (s == "rwlock-readers-waiting") rwlock_readers_waiting();
    else if (s == "rwlock-last-reader") rwlock_last_reader();
    else if (s == "condvar-notify-no-waiter") condvar_notify_no_waiter();
    else if (s == "once-completed") once_completed();
    else if (s == "once-waiters") once_waiters();
    else return 2;
    return 0;
}

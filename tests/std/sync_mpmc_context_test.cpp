// Channel waiting contexts: made for the calling thread (also while it exits), selected once,
// woken by unpark, given up at a deadline, and handed a packet.
#include <lumo/std/sync/mpmc/context.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/thread/current.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace mpmc = lumo::std::sync::mpmc;
namespace thread = lumo::std::thread;
using mpmc::context::Context;
using lumo::usize;

// At thread exit, in the second round of key destructors (after the library's own), makes a
// context and records what it got.
pthread_key_t exit_key;
std::atomic<bool> made_at_exit{false};
std::atomic<usize> exit_channel_id{0};
std::atomic<bool> exit_name_none{false};
void make_at_exit(void*) {
    static thread_local bool rearmed = false;
    if (!rearmed) {
        rearmed = true;
        pthread_setspecific(exit_key, reinterpret_cast<void*>(1));
        return;
    }
    Context c = Context::new_();
    exit_channel_id = c.thread_id();
    exit_name_none = c.thread().name().is_none();
    made_at_exit = true;
}

}  // namespace

// A context belongs to its thread: its handle and its channel id; each new_() is a new record.
TEST(MpmcContext, BelongsToTheCallingThread) {
    Context a = Context::new_();
    Context b = Context::new_();
    EXPECT_FALSE(ptr_eq(a, b));
    EXPECT_EQ(a.thread_id(), mpmc::waker::current_thread_id());
    EXPECT_EQ(a.thread_id(), b.thread_id());
    EXPECT_TRUE(ptr_eq(a.thread(), thread::current()));
    EXPECT_EQ(a.selected(), mpmc::context::WAITING);

    usize other = 0;
    thread::spawn([&] { other = Context::new_().thread_id(); }).join().unwrap();
    EXPECT_NE(other, a.thread_id());
}

// Made while the thread's local data is being destroyed: an unnamed handle, no panic.
TEST(MpmcContext, CanBeMadeOnAnExitingThread) {
    ASSERT_EQ(pthread_key_create(&exit_key, &make_at_exit), 0);
    thread::Builder()
        .name(lumo::Str("leaving"))
        .spawn([] {
            (void)thread::current();
            pthread_setspecific(exit_key, reinterpret_cast<void*>(1));
        })
        .unwrap()
        .join()
        .unwrap();
    EXPECT_TRUE(made_at_exit.load());
    EXPECT_NE(exit_channel_id.load(), 0u);
    EXPECT_TRUE(exit_name_none.load());
    pthread_key_delete(exit_key);
}

// The first claim wins; a waiter parked without a deadline is woken by the claim's unpark.
TEST(MpmcContext, FirstSelectionWinsAndWakesTheParkedOwner) {
    Context c = Context::new_();
    const usize op = 0x1000;
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(c.try_select(op));
        EXPECT_FALSE(c.try_select(mpmc::context::DISCONNECTED));
        c.unpark();
    });
    EXPECT_EQ(c.wait_until(lumo::core::option::None), op);
    peer.join();
    EXPECT_EQ(c.selected(), op);
    c.reset();
    EXPECT_EQ(c.selected(), mpmc::context::WAITING);
}

// At the deadline the owner aborts its own wait, and a later claim fails; a claim made before
// the deadline stands even when the owner wakes late.
TEST(MpmcContext, DeadlineAbortsUnlessAPeerSelectedFirst) {
    Context c = Context::new_();
    auto soon = mpmc::utils::deadline_after(lumo::core::time::Duration::from_millis(10));
    EXPECT_EQ(c.wait_until(soon), mpmc::context::ABORTED);
    EXPECT_FALSE(c.try_select(0x2000));

    c.reset();
    EXPECT_TRUE(c.try_select(mpmc::context::DISCONNECTED));
    auto past = mpmc::utils::deadline_after(lumo::core::time::Duration::from_millis(0));
    EXPECT_EQ(c.wait_until(past), mpmc::context::DISCONNECTED);
}

// The packet a peer stores after selecting reaches the owner, which spins for it.
TEST(MpmcContext, PacketHandedOverAfterSelection) {
    Context c = Context::new_();
    int slot = 5;
    std::thread peer([&] {
        ASSERT_TRUE(c.try_select(0x3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.store_packet(&slot);
        c.unpark();
    });
    EXPECT_EQ(c.wait_until(lumo::core::option::None), 0x3000u);
    EXPECT_EQ(c.wait_packet(), &slot);
    peer.join();
}

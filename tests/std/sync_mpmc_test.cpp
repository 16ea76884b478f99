// Channels of every flavor (unbounded, bounded, rendezvous): order, disconnection from either
// side, timeouts, iteration, dropping unreceived messages, many producers and consumers with
// nothing lost or duplicated; the error texts, the rendezvous token's Debug and the channel
// thread id.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/sync/mpmc/mpmc.hpp>
#include <lumo/std/sync/mpsc/mpsc.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/sink.hpp"

namespace {

namespace mpmc = lumo::std::sync::mpmc;
namespace mpsc = lumo::std::sync::mpsc;
using lumo::usize;
using lumo::core::time::Duration;

template <class T>
std::string show(const T& v) {
    lumo_test::StringSink s;
    EXPECT_TRUE(lumo::core::fmt::write<"{}">(s, v).is_ok());
    return s.text;
}
template <class T>
std::string debug(const T& v) {
    lumo_test::StringSink s;
    EXPECT_TRUE(lumo::core::fmt::write<"{:?}">(s, v).is_ok());
    return s.text;
}

// A flavor to run a case on: capacity -1 is unbounded.
struct Flavor {
    const char* name;
    long cap;
};
// Cases that need stored messages skip capacity 0, and cases that need a sender to block or be
// refused skip the unbounded channel.
const Flavor FLAVORS[] = {{"unbounded", -1}, {"bounded 1", 1}, {"bounded 7", 7}, {"rendezvous", 0}};

// The sign is tested before the cast, so -1 never turns into a huge capacity. Zero goes to
// sync_channel, which makes the rendezvous.
template <class T>
mpmc::Pair<T> make(const Flavor& f) {
    return f.cap < 0 ? mpmc::channel<T>() : mpmc::sync_channel<T>(static_cast<usize>(f.cap));
}

// Counted: a message that counts its live copies, to catch leaks and double drops.
std::atomic<long> live{0};
// A moved-from object still counts until it is destroyed: moving a message into a channel takes
// live from 1 to 2, and the end of the source brings it back to 1. A leak leaves live above zero,
// a double drop below.
struct Counted {
    long v;
    explicit Counted(long x) : v(x) { live++; }
    Counted(Counted&& o) noexcept : v(o.v) { live++; }
    Counted(const Counted&) = delete;
    ~Counted() { live--; }
};

}  // namespace

TEST(ChannelErrors, TextsAndDebugForms) {
    EXPECT_EQ(show(mpsc::RecvError{}), "receiving on a closed channel");
    EXPECT_EQ(show(mpsc::TryRecvError::Empty), "receiving on an empty channel");
    EXPECT_EQ(show(mpsc::TryRecvError::Disconnected), "receiving on a closed channel");
    EXPECT_EQ(show(mpsc::RecvTimeoutError::Timeout), "timed out waiting on channel");
    // The timed receive has its own wording for disconnection, unlike the two errors above.
    EXPECT_EQ(show(mpsc::RecvTimeoutError::Disconnected), "channel is empty and sending half is closed");
    EXPECT_EQ(debug(mpsc::RecvError{}), "RecvError");
    EXPECT_EQ(debug(mpsc::TryRecvError::Empty), "Empty");
    EXPECT_EQ(debug(mpsc::TryRecvError::Disconnected), "Disconnected");
    EXPECT_EQ(debug(mpsc::RecvTimeoutError::Timeout), "Timeout");
    EXPECT_EQ(debug(mpsc::RecvTimeoutError::Disconnected), "Disconnected");
    using TSE = mpsc::TrySendError<int>;
    using STE = mpsc::SendTimeoutError<int>;
    EXPECT_EQ(show(mpsc::SendError<int>{1}), "sending on a closed channel");
    EXPECT_EQ(show(TSE{TSE::Kind::Full, 1}), "sending on a full channel");
    EXPECT_EQ(show(TSE{TSE::Kind::Disconnected, 1}), "sending on a closed channel");
    EXPECT_EQ(show(STE{STE::Kind::Timeout, 1}), "timed out waiting on send operation");
    EXPECT_EQ(show(STE{STE::Kind::Disconnected, 1}), "sending on a closed channel");
    // The Debug forms print dots in place of the message, here the 1, while the Display texts
    // leave it out altogether.
    EXPECT_EQ(debug(TSE{TSE::Kind::Full, 1}), "Full(..)");
    EXPECT_EQ(debug(mpsc::SendError<int>{1}), "SendError { .. }");
}

TEST(ChannelErrors, WidthAndAlignmentApply) {
    lumo_test::StringSink s;
    // Both texts have 29 characters, so width 32 adds three spaces on the left and width 31 adds
    // two dashes on the right.
    ASSERT_TRUE(lumo::core::fmt::write<"[{:>32}][{:-<31}]">(s, mpsc::TryRecvError::Empty, mpsc::RecvError{}).is_ok());
    EXPECT_EQ(s.text, "[   receiving on an empty channel][receiving on a closed channel--]");
}

TEST(ZeroToken, DebugIsTheAddressInTheAskedBase) {
    // The address is only printed, never followed. 0xBEEF is 48879 in decimal, the base of the
    // plain form.
    mpmc::zero::ZeroToken t{reinterpret_cast<void*>(usize(0xBEEF))};
    lumo_test::StringSink s;
    ASSERT_TRUE(lumo::core::fmt::write<"{:?} {:x?} {:X?} {:#x?}">(s, t, t, t, t).is_ok());
    EXPECT_EQ(s.text, "48879 beef BEEF 0xbeef");
    EXPECT_EQ(debug(mpmc::zero::ZeroToken{}), "0");
}

TEST(ChannelThreadId, SameOnOneThreadDifferentAcrossLiveThreads) {
    usize mine = mpmc::waker::current_thread_id();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(mpmc::waker::current_thread_id(), mine);
    constexpr int n = 4;
    std::vector<usize> ids(n);
    std::atomic<int> arrived{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < n; ++i)
        ts.emplace_back([&, i] {
            // Each thread writes only its own element, and the vector is read after the joins, so
            // no lock is needed.
            ids[i] = mpmc::waker::current_thread_id();
            EXPECT_EQ(mpmc::waker::current_thread_id(), ids[i]);
            // Stay alive until all have taken theirs, so the ids are of live threads.
            arrived++;
            while (arrived.load() < n) std::this_thread::yield();
        });
    for (auto& t : ts) t.join();
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(ids[i], mine);
        // Starting at i + 1 compares each pair once, six pairs for four threads.
        for (int j = i + 1; j < n; ++j) EXPECT_NE(ids[i], ids[j]);
    }
}

TEST(Channel, FifoOrderAndDrainBeforeDisconnect) {
    for (const Flavor& f : FLAVORS) {
        if (f.cap == 0) continue;  // a rendezvous holds nothing
        SCOPED_TRACE(f.name);
        auto [tx, rx] = make<int>(f);
        // No more than the capacity is sent, because nobody receives meanwhile and one further
        // send on a bounded channel would block this thread for ever.
        const int n = f.cap < 0 ? 100 : static_cast<int>(f.cap);
        for (int i = 0; i < n; ++i) ASSERT_TRUE(tx.send(i).is_ok());
        { auto drop = static_cast<mpmc::Sender<int>&&>(tx); }
        // The only sender is gone by now, yet the stored messages must still come out, in order,
        // before disconnection is reported.
        for (int i = 0; i < n; ++i) {
            auto r = rx.try_recv();
            ASSERT_TRUE(r.is_ok());
            EXPECT_EQ(r.value_unchecked(), i);
        }
        // Asked twice on purpose: disconnection is a lasting state, not an event that the first
        // call uses up.
        EXPECT_TRUE(rx.try_recv().is_err() && rx.try_recv().error_unchecked() == mpsc::TryRecvError::Disconnected);
        EXPECT_TRUE(rx.recv().is_err());
        auto t = rx.recv_timeout(Duration::from_millis(1));
        ASSERT_TRUE(t.is_err());
        EXPECT_EQ(t.error_unchecked(), mpsc::RecvTimeoutError::Disconnected);
    }
}

TEST(Channel, EmptyTimeoutAndDisconnectedReceiver) {
    for (const Flavor& f : FLAVORS) {
        SCOPED_TRACE(f.name);
        auto [tx, rx] = make<int>(f);
        auto e = rx.try_recv();
        ASSERT_TRUE(e.is_err());
        EXPECT_EQ(e.error_unchecked(), mpsc::TryRecvError::Empty);
        // Read before the wait starts, from a clock that never goes back. Only the lower bound is
        // checked, since a busy machine may wake the thread late.
        auto start = std::chrono::steady_clock::now();
        auto t = rx.recv_timeout(Duration::from_millis(20));
        ASSERT_TRUE(t.is_err());
        EXPECT_EQ(t.error_unchecked(), mpsc::RecvTimeoutError::Timeout);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
        { auto drop = static_cast<mpmc::Receiver<int>&&>(rx); }
        // With the last receiver gone a send fails in every flavor, including the unbounded one,
        // and the error hands the message back.
        auto s = tx.send(42);
        ASSERT_TRUE(s.is_err());
        EXPECT_EQ(s.error_unchecked().value, 42);
        // Disconnection is what try_send reports here, even for the rendezvous, where no waiting
        // receiver would otherwise mean full.
        auto ts = tx.try_send(43);
        ASSERT_TRUE(ts.is_err());
        EXPECT_TRUE(ts.error_unchecked().is_disconnected());
        EXPECT_EQ(ts.error_unchecked().value, 43);
    }
}

TEST(Channel, FullBoundedAndUnmetRendezvous) {
    for (const Flavor& f : FLAVORS) {
        if (f.cap < 0) continue;
        SCOPED_TRACE(f.name);
        auto [tx, rx] = make<int>(f);
        // For the rendezvous this loop does not run at all, so the very next try_send is refused
        // for want of a waiting receiver.
        for (long i = 0; i < f.cap; ++i) ASSERT_TRUE(tx.try_send(static_cast<int>(i)).is_ok());
        auto full = tx.try_send(99);
        ASSERT_TRUE(full.is_err());
        EXPECT_TRUE(full.error_unchecked().is_full());
        EXPECT_EQ(full.error_unchecked().value, 99);
        auto to = tx.send_timeout(98, Duration::from_millis(10));
        ASSERT_TRUE(to.is_err());
        EXPECT_TRUE(to.error_unchecked().is_timeout());
        EXPECT_EQ(to.error_unchecked().value, 98);
        // The withdrawn message is not received later.
        for (long i = 0; i < f.cap; ++i) EXPECT_EQ(rx.recv().value_unchecked(), i);
        EXPECT_TRUE(rx.try_recv().is_err());
    }
}

TEST(Channel, BlockedSenderAndReceiverAreWoken) {
    for (const Flavor& f : FLAVORS) {
        SCOPED_TRACE(f.name);
        auto [tx, rx] = make<int>(f);
        // A receiver asleep on an empty channel gets a message sent later.
        std::thread r([&rx2 = rx] { EXPECT_EQ(rx2.recv().value_unchecked(), 7); });
        // Gives the receiver time to fall asleep. If it is slower than that the test still holds,
        // it just does not exercise the wake-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(tx.send(7).is_ok());
        r.join();
        // A receiver asleep is woken by the last sender's drop.
        std::thread r2([&rx2 = rx] { EXPECT_TRUE(rx2.recv().is_err()); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        { auto drop = static_cast<mpmc::Sender<int>&&>(tx); }
        r2.join();
    }
    for (const Flavor& f : FLAVORS) {
        // An unbounded send never waits for room, so there would be no blocked sender to wake.
        if (f.cap < 0) continue;
        SCOPED_TRACE(f.name);
        auto [tx, rx] = make<int>(f);
        // Fills the ring so that the next send finds no free slot; a rendezvous needs no filling.
        for (long i = 0; i < f.cap; ++i) ASSERT_TRUE(tx.send(1).is_ok());
        // A sender asleep on a full channel (or waiting for a rendezvous) fails once the
        // receivers are gone, and gets its message back.
        std::thread s([&tx2 = tx] {
            auto r = tx2.send(5);
            ASSERT_TRUE(r.is_err());
            EXPECT_EQ(r.error_unchecked().value, 5);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        { auto drop = static_cast<mpmc::Receiver<int>&&>(rx); }
        s.join();
    }
}

TEST(Channel, RendezvousSendReturnsOnlyOnceReceived) {
    auto [tx, rx] = mpmc::sync_channel<int>(0);
    std::atomic<bool> sent{false};
    std::thread s([&, tx2 = tx]() mutable {
        ASSERT_TRUE(tx2.send(1).is_ok());
        sent = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Nobody has received for 30 ms, so the send must still be waiting. A channel that stored the
    // message would have let it return.
    EXPECT_FALSE(sent.load());
    EXPECT_EQ(rx.recv().value_unchecked(), 1);
    // Joined before the flag is read again, because recv can return here before the sender thread
    // has set it.
    s.join();
    EXPECT_TRUE(sent.load());
    // try_send hands over only to a receiver that is already waiting.
    std::thread r([&rx2 = rx] { EXPECT_EQ(rx2.recv().value_unchecked(), 2); });
    while (!tx.try_send(2).is_ok()) std::this_thread::yield();
    r.join();
}

TEST(Channel, IterationEndsAtDisconnection) {
    for (const Flavor& f : FLAVORS) {
        SCOPED_TRACE(f.name);
        auto [tx, rx] = make<int>(f);
        // The sender is moved, not copied, so it dies with the thread. A copy left in tx would
        // keep the channel connected and the loop over rx would never end.
        std::thread p([tx2 = static_cast<mpmc::Sender<int>&&>(tx)]() mutable {
            for (int i = 0; i < 200; ++i) ASSERT_TRUE(tx2.send(i).is_ok());
        });
        std::vector<int> got;
        for (int v : rx) got.push_back(v);
        p.join();
        ASSERT_EQ(got.size(), 200u);
        for (int i = 0; i < 200; ++i) EXPECT_EQ(got[i], i);
    }
    // try_iter takes what is there and stops.
    auto [tx, rx] = mpmc::channel<int>();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(i).is_ok());
    int n = 0;
    // The sender is still alive here, so a blocking iteration would hang after the fifth message.
    for (int v : rx.try_iter()) EXPECT_EQ(v, n++);
    EXPECT_EQ(n, 5);
}

TEST(Channel, UnreceivedMessagesAreDroppedOnceEach) {
    for (const Flavor& f : FLAVORS) {
        if (f.cap == 0) continue;
        SCOPED_TRACE(f.name);
        {
            auto [tx, rx] = make<Counted>(f);
            // Crosses several blocks of the unbounded channel and wraps the bounded ring.
            const long n = f.cap < 0 ? 100 : f.cap;
            for (long round = 0; round < 3; ++round) {
                for (long i = 0; i < n; ++i) ASSERT_TRUE(tx.send(Counted(i)).is_ok());
                // Receiving in two parts keeps the order check across a break: with capacity 7 it
                // takes 0 to 2, then 3 to 6. With capacity 1 the first part is empty.
                for (long i = 0; i < n / 2; ++i) EXPECT_EQ(rx.recv().value_unchecked().v, i);
                for (long i = n / 2; i < n; ++i) EXPECT_EQ(rx.recv().value_unchecked().v, i);
            }
            for (long i = 0; i < n; ++i) ASSERT_TRUE(tx.send(Counted(i)).is_ok());
            // A third is taken, rounded down: 33 of 100, 2 of 7 and 0 of 1. Each result is
            // destroyed at once, so live then counts just the 67, 5 or 1 messages still stored.
            for (long i = 0; i < n / 3; ++i) (void)rx.recv();
            EXPECT_EQ(live.load(), n - n / 3);
        }
        // Both ends went out of scope with messages inside, and the channel itself had to destroy
        // them.
        EXPECT_EQ(live.load(), 0);
    }
}

TEST(Channel, MoveOnlyMessagesAndTheMpscFront) {
    auto [tx, rx] = mpsc::channel<std::unique_ptr<int>>();
    // The mpsc receiver cannot be copied, which keeps it to a single consumer; the senders can be,
    // as the next line shows.
    static_assert(!std::is_copy_constructible_v<mpsc::Receiver<std::unique_ptr<int>>>);
    mpsc::Sender<std::unique_ptr<int>> tx2 = tx;
    ASSERT_TRUE(tx.send(std::make_unique<int>(3)).is_ok());
    ASSERT_TRUE(tx2.send(std::make_unique<int>(4)).is_ok());
    // The two sends were made one after the other on one thread, so their order is fixed although
    // they used different senders.
    EXPECT_EQ(*rx.recv().value_unchecked(), 3);
    EXPECT_EQ(*rx.recv().value_unchecked(), 4);
    EXPECT_TRUE(tx.same_channel(tx2));
}

TEST(Channel, ManyProducersAndConsumersLoseAndDuplicateNothing) {
    constexpr int producers = 4, consumers = 4;
    const long per = std::getenv("LUMO_LONG_TESTS") ? 200000 : 5000;
    for (const Flavor& f : FLAVORS) {
        SCOPED_TRACE(f.name);
        auto [tx, rx] = make<long>(f);
        // One counter per message, indexed by the message value itself, so a lost message stays 0
        // and one delivered twice reaches 2.
        std::vector<std::atomic<unsigned char>> seen(producers * per);
        std::atomic<long> out_of_order{0};
        std::vector<std::thread> ts;
        for (int p = 0; p < producers; ++p)
            ts.emplace_back([&, p, tx2 = tx]() mutable {
                // The value encodes its producer: with 5000 each, message 10 of producer 2 is
                // 10010, and dividing by 5000 gives back 2.
                for (long i = 0; i < per; ++i) ASSERT_TRUE(tx2.send(p * per + i).is_ok());
            });
        for (int c = 0; c < consumers; ++c)
            ts.emplace_back([&, rx2 = rx]() mutable {
                // Each producer's messages reach any one consumer in the order sent.
                long last[producers];
                // Below every real value, as the first message of producer 0 is 0.
                for (long& l : last) l = -1;
                for (long v : rx2) {
                    seen[v]++;
                    long p = v / per;
                    // Gaps are expected, since other consumers take messages in between; only a
                    // value that does not rise breaks the order.
                    if (v <= last[p]) out_of_order++;
                    last[p] = v;
                }
            });
        { auto drop_tx = static_cast<mpmc::Sender<long>&&>(tx); }
        { auto drop_rx = static_cast<mpmc::Receiver<long>&&>(rx); }
        // The main thread gave up its own two ends first. With its sender alive the channel would
        // never disconnect, the consumers would keep iterating and these joins would hang.
        for (auto& t : ts) t.join();
        long missing = 0, duplicated = 0;
        for (auto& s : seen) {
            if (s.load() == 0) missing++;
            if (s.load() > 1) duplicated++;
        }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(duplicated, 0);
        EXPECT_EQ(out_of_order.load(), 0);
    }
}

TEST(Channel, TimeoutsTooLongForTheClockWaitForEver) {
    for (const Flavor& f : FLAVORS) {
        SCOPED_TRACE(f.name);
        auto [tx, rx] = make<int>(f);
        std::thread s([tx2 = tx]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The rendezvous has to meet the receiver within this call, while the other flavors
            // have room and return at once.
            ASSERT_TRUE(tx2.send_timeout(9, Duration::MAX).is_ok());
        });
        // No deadline can be formed from this duration. Were the sum to wrap round, the wait would
        // look expired and return Timeout before the message is sent 10 ms later.
        auto r = rx.recv_timeout(Duration::MAX);
        // Joined before the ASSERT, which leaves the test on failure; destroying a std::thread
        // that is still joinable ends the process.
        s.join();
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value_unchecked(), 9);
    }
}

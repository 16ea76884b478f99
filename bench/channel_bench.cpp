// Channel throughput: producers send 2^18 numbers in all, consumers receive them, wall time of
// the whole hand-over (threads started and joined inside each iteration, the same for every
// side). Rows BM_Channel_<Flavor><P>to<C>_<Who>, Flavor Unbounded or Bounded (capacity 1024):
//   _Lumo           sync::mpmc::channel / sync_channel(1024); consumers end at disconnection.
//   _MutexQueue     a std::deque under std::mutex with std::condition_variable (and a second
//                   one for "not full" when bounded): what a C++ programmer writes.
//   _BoostLockfree  boost::lockfree::queue (node-allocating when unbounded, a fixed ring of
//                   1024 when bounded); it cannot block, so consumers spin (yield) on an empty
//                   queue and producers on a full one.
// run-bench pins bench_channel to several CPUs (LUMO_BENCH_SYNC_CPUS), as it pins bench_sync.
#include <lumo/std/sync/mpmc/mpmc.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#if LUMO_HAVE_BOOST_LOCKFREE
#include <boost/lockfree/queue.hpp>
#endif

namespace {

// Must be divisible by the number of producers, because each sends MESSAGES / producers numbers: 4
// producers send 65536 each, 262144 in all.
constexpr long MESSAGES = 1 << 18;
// The limit for the bounded rows, shared by all sides.
constexpr long CAPACITY = 1024;

// run(): P producers each sending their share, C consumers; the sum checks that every
// message arrived.
template <class Produce, class Consume, class Close>
void run(benchmark::State& state, int producers, int consumers, Produce produce, Consume consume, Close close) {
    // Each consumer adds its total once, when it finishes, so this atomic is not touched per
    // message.
    std::atomic<long> sum{0};
    std::vector<std::thread> ps, cs;
    // Consumers start first and are already receiving while the producers come up. Capturing by
    // reference works because every thread is joined before run returns.
    for (int c = 0; c < consumers; ++c) cs.emplace_back([&] { sum += consume(); });
    // p is captured by value, since the loop changes it while the threads run.
    for (int p = 0; p < producers; ++p)
        ps.emplace_back([&, p] {
            // The ranges do not overlap: with 4 producers, producer 1 sends 65536 to 131071.
            long share = MESSAGES / producers;
            for (long i = 0; i < share; ++i) produce(p * share + i);
        });
    // The order matters: close may only run when nothing more will be sent, and consumers return
    // only after close, so joining them before it would wait forever.
    for (auto& t : ps) t.join();
    close();
    for (auto& t : cs) t.join();
    // The sum of 0 to 262143, which is 34359607296 and needs a 64-bit long.
    const long expected = MESSAGES * (MESSAGES - 1) / 2;
    if (sum.load() != expected) state.SkipWithError("messages lost or duplicated");
}

template <bool Bounded>
void lumo_channel(benchmark::State& state, int producers, int consumers) {
    namespace mpmc = lumo::std::sync::mpmc;
    for (auto _ : state) {
        // A new channel for each iteration, because the previous one ended disconnected.
        auto pair = Bounded ? mpmc::sync_channel<long>(CAPACITY) : mpmc::channel<long>();
        // One sender per producer and one receiver per consumer, copied from the original pair.
        std::vector<mpmc::Sender<long>> txs(producers, pair.sender);
        std::vector<mpmc::Receiver<long>> rxs(consumers, pair.receiver);
        {
            // Moves the two original handles into locals that die at the closing brace. A sender
            // left in pair would keep the channel connected after txs.clear(), and the consumers'
            // loops would not end.
            auto drop_tx = static_cast<mpmc::Sender<long>&&>(pair.sender);
            auto drop_rx = static_cast<mpmc::Receiver<long>&&>(pair.receiver);
        }
        // Gives each consumer thread its own receiver; atomic because the threads start
        // concurrently.
        std::atomic<int> next_rx{0};
        // The produce callback finds its sender from the number itself: with 4 producers, 70000 /
        // 65536 is 1, so producer 1 always uses txs[1].
        run(
            state, producers, consumers,
            [&](long v) { (void)txs[v / (MESSAGES / producers)].send(v); },
            [&] {
                auto& rx = rxs[next_rx++];
                long s = 0;
                // Ends once the senders are gone, which txs.clear() brings about after the
                // producers are joined.
                for (long v : rx) s += v;
                return s;
            },
            [&] { txs.clear(); });
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}

template <bool Bounded>
void mutex_queue(benchmark::State& state, int producers, int consumers) {
    for (auto _ : state) {
        // The queue and its locks live in the iteration's scope and outlast the threads, which run
        // joins.
        std::mutex m;
        std::condition_variable not_empty, not_full;
        std::deque<long> q;
        bool closed = false;
        run(
            state, producers, consumers,
            [&](long v) {
                std::unique_lock<std::mutex> g(m);
                // Waiting releases the mutex, so consumers can make room; the unbounded rows never
                // wait here.
                if (Bounded) not_full.wait(g, [&] { return q.size() < static_cast<size_t>(CAPACITY); });
                q.push_back(v);
                // Unlocks before notifying, so the woken consumer does not run straight into a
                // held mutex.
                g.unlock();
                not_empty.notify_one();
            },
            [&] {
                long s = 0;
                std::unique_lock<std::mutex> g(m);
                for (;;) {
                    // Wakes for a message or for the end. Messages still queued when closed is set
                    // are taken first, as the function returns only on an empty queue.
                    not_empty.wait(g, [&] { return !q.empty() || closed; });
                    if (q.empty()) return s;
                    s += q.front();
                    q.pop_front();
                    if (Bounded) not_full.notify_one();
                }
            },
            [&] {
                {
                    // closed is set under the mutex; otherwise a consumer that had just tested the
                    // predicate could miss the notification and sleep on.
                    std::lock_guard<std::mutex> g(m);
                    closed = true;
                }
                // Every waiting consumer has to see the end, so one notification would not do.
                not_empty.notify_all();
            });
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}

#if LUMO_HAVE_BOOST_LOCKFREE
template <bool Bounded>
void boost_lockfree(benchmark::State& state, int producers, int consumers) {
    using Unbounded = boost::lockfree::queue<long>;
    using Fixed = boost::lockfree::queue<long, boost::lockfree::capacity<CAPACITY>>;
    using Q = std::conditional_t<Bounded, Fixed, Unbounded>;
    for (auto _ : state) {
        // Held by pointer because the two queue types are constructed differently and the queue
        // cannot be moved.
        std::unique_ptr<Q> q;
        // The fixed queue takes its size from its type; the unbounded one gets 128 nodes at the
        // start and allocates more as needed.
        if constexpr (Bounded) q = std::make_unique<Q>();
        else q = std::make_unique<Q>(128);
        // The release store follows the joining of all producers, so a consumer that reads true
        // with acquire can see every push.
        std::atomic<bool> closed{false};
        run(
            state, producers, consumers,
            [&](long v) {
                while (!q->push(v)) std::this_thread::yield();
            },
            [&] {
                long s = 0, v = 0;
                for (;;) {
                    // A failed pop alone does not mean the end. Messages may arrive between it and
                    // the read of closed, so the queue is drained once more before returning.
                    if (q->pop(v)) {
                        s += v;
                    } else if (closed.load(std::memory_order_acquire)) {
                        while (q->pop(v)) s += v;
                        return s;
                    } else {
                        std::this_thread::yield();
                    }
                }
            },
            [&] { closed.store(true, std::memory_order_release); });
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
#endif

// Arguments 4 and 1 with Unbounded give BM_Channel_Unbounded4to1_Lumo. Real time is used because
// the work happens in other threads, which the main thread's CPU time would leave out.
#define LUMO_CHANNEL_ROWS(FLAVOR, BOUNDED, P, C)                                                            \
    void BM_Channel_##FLAVOR##P##to##C##_Lumo(benchmark::State& s) { lumo_channel<BOUNDED>(s, P, C); }       \
    BENCHMARK(BM_Channel_##FLAVOR##P##to##C##_Lumo)->UseRealTime()->Unit(benchmark::kMillisecond);          \
    void BM_Channel_##FLAVOR##P##to##C##_MutexQueue(benchmark::State& s) { mutex_queue<BOUNDED>(s, P, C); } \
    BENCHMARK(BM_Channel_##FLAVOR##P##to##C##_MutexQueue)->UseRealTime()->Unit(benchmark::kMillisecond);    \
    LUMO_CHANNEL_BOOST_ROW(FLAVOR, BOUNDED, P, C)

#if LUMO_HAVE_BOOST_LOCKFREE
#define LUMO_CHANNEL_BOOST_ROW(FLAVOR, BOUNDED, P, C)                                                           \
    void BM_Channel_##FLAVOR##P##to##C##_BoostLockfree(benchmark::State& s) { boost_lockfree<BOUNDED>(s, P, C); } \
    BENCHMARK(BM_Channel_##FLAVOR##P##to##C##_BoostLockfree)->UseRealTime()->Unit(benchmark::kMillisecond);
#else
// Empty without Boost.Lockfree, so the row macro needs no condition of its own.
#define LUMO_CHANNEL_BOOST_ROW(FLAVOR, BOUNDED, P, C)
#endif

// Six combinations of flavor and thread counts, each with two rows, or three with Boost.Lockfree.
LUMO_CHANNEL_ROWS(Unbounded, false, 1, 1)
LUMO_CHANNEL_ROWS(Unbounded, false, 4, 1)
LUMO_CHANNEL_ROWS(Unbounded, false, 4, 4)
LUMO_CHANNEL_ROWS(Bounded, true, 1, 1)
LUMO_CHANNEL_ROWS(Bounded, true, 4, 1)
LUMO_CHANNEL_ROWS(Bounded, true, 4, 4)

}  // namespace

BENCHMARK_MAIN();

// Barriers: small parties never block, one leader per generation, a fourth caller of a party of
// three starts the next generation, many generations in a row, and the Debug forms.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/sync/barrier.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/sink.hpp"

namespace {

using lumo::std::sync::barrier::Barrier;
using lumo::std::sync::barrier::BarrierWaitResult;

template <class T>
std::string debug(const T& v) {
    lumo_test::StringSink s;
    EXPECT_TRUE(lumo::core::fmt::write<"{:?}">(s, v).is_ok());
    return s.text;
}

}  // namespace

TEST(Barrier, PartiesOfZeroAndOneNeverBlockAndEveryCallerLeads) {
    for (lumo::usize n : {0u, 1u}) {
        Barrier b(n);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(b.wait().is_leader()) << n;
    }
}

TEST(Barrier, OneLeaderPerGenerationAndTheFourthCallerBlocks) {
    Barrier b(3);
    std::atomic<int> leaders{0}, done{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            if (b.wait().is_leader()) leaders++;
            done++;
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(leaders.load(), 1);
    EXPECT_EQ(done.load(), 3);

    // A fourth caller is the first of the next generation: it waits for two more.
    std::atomic<bool> fourth_back{false};
    std::atomic<int> next_leaders{0};
    std::thread fourth([&] {
        if (b.wait().is_leader()) next_leaders++;
        fourth_back = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fourth_back.load());
    std::thread fifth([&] {
        if (b.wait().is_leader()) next_leaders++;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fourth_back.load());
    if (b.wait().is_leader()) next_leaders++;
    fourth.join();
    fifth.join();
    EXPECT_TRUE(fourth_back.load());
    EXPECT_EQ(next_leaders.load(), 1);
}

TEST(Barrier, ManyGenerationsKeepTheThreadsInStep) {
    // Each thread writes its round number before the barrier; after it, every thread must see
    // every other at the same round: no caller slips into the next generation early.
    constexpr int threads = 4, rounds = 300;
    Barrier b(threads);
    std::atomic<int> round_of[threads] = {};
    std::atomic<int> leaders{0}, mismatches{0};
    std::vector<std::thread> ts;
    for (int id = 0; id < threads; ++id)
        ts.emplace_back([&, id] {
            for (int r = 1; r <= rounds; ++r) {
                round_of[id].store(r);
                if (b.wait().is_leader()) leaders++;
                for (int k = 0; k < threads; ++k) {
                    int seen = round_of[k].load();
                    if (seen != r) mismatches++;
                }
                b.wait();
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(leaders.load(), rounds);
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Barrier, DebugForms) {
    Barrier b(2);
    EXPECT_EQ(debug(b), "Barrier { .. }");
    EXPECT_EQ(debug(BarrierWaitResult(true)), "BarrierWaitResult { is_leader: true }");
    EXPECT_EQ(debug(BarrierWaitResult(false)), "BarrierWaitResult { is_leader: false }");
}

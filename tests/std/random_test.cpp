// Random bytes: the getrandom routine against a pretend kernel (tests/programs/random_calls
// interposes the calls it makes), the hasher state's keys, and sampling from ranges.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/core/ops/range.hpp>
#include <lumo/core/random/random.hpp>
#include <lumo/std/hash/random.hpp>
#include <lumo/std/random/system_rng.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"

namespace {

lumo_test::ChildResult run_kernel(const std::vector<std::string>& args) {
    std::string path = LUMO_TEST_PROGRAMS_DIR "/random_calls";
    return lumo_test::run_child([&] {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    });
}

// A seeded generator (splitmix64), so that a sequence of draws is the same every run.
struct CounterSource {
    unsigned long long state = 0;
    void fill_bytes(lumo::core::slice::SliceMut<unsigned char> b) {
        for (unsigned char& c : b) {
            unsigned long long z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            c = static_cast<unsigned char>(z ^ (z >> 31));
        }
    }
};

// Words given in turn, for driving the rejection step of range sampling.
struct WordSource {
    std::vector<unsigned long long> words;
    size_t at = 0;
    void fill_bytes(lumo::core::slice::SliceMut<unsigned char> b) {
        unsigned long long w = words.at(at++);
        ASSERT_EQ(b.len(), 8u);
        __builtin_memcpy(b.data(), &w, 8);
    }
};

}  // namespace

TEST(Getrandom, EachKernelGetsTheCallsItCanServe) {
    struct Case {
        const char* kernel;
        std::vector<std::string> requests;
        const char* calls;
        const char* panic;  // the message, or null when every request succeeds
    };
    const Case cases[] = {
        // Keys ask with GRND_INSECURE, the system source with no flag; empty requests make no call.
        {"ok", {"keys", "fill", "empty-keys", "empty-fill"},
         "-- keys\ngetrandom 16 4\n-- fill\ngetrandom 32 0\n-- empty-keys\n-- empty-fill\n", nullptr},
        // Short results are continued where they stopped.
        {"short", {"keys"}, "-- keys\ngetrandom 16 4\ngetrandom 11 4\ngetrandom 6 4\ngetrandom 1 4\n", nullptr},
        {"eintr", {"keys"}, "-- keys\ngetrandom 16 4\ngetrandom 16 4\n", nullptr},
        // A kernel that rejects GRND_INSECURE: retried with GRND_NONBLOCK, which later requests use at once.
        {"no-insecure", {"keys", "keys", "fill"},
         "-- keys\ngetrandom 16 4\ngetrandom 16 1\n-- keys\ngetrandom 16 1\n-- fill\ngetrandom 32 0\n", nullptr},
        // Not seeded yet: keys come from /dev/urandom without waiting; the call stays in use.
        {"unseeded", {"keys", "keys", "fill"},
         "-- keys\ngetrandom 16 4\ngetrandom 16 1\nopen /dev/urandom cloexec\nread /dev/urandom 16\n"
         "-- keys\ngetrandom 16 1\nread /dev/urandom 16\n-- fill\ngetrandom 32 0\n",
         nullptr},
        // No system call: keys from /dev/urandom without polling; the system source waits for
        // /dev/random once; the call is never tried again; the device is opened once.
        {"nosys", {"keys", "fill", "fill", "keys", "empty-keys"},
         "-- keys\ngetrandom 16 4\nopen /dev/urandom cloexec\nread /dev/urandom 16\n"
         "-- fill\nopen /dev/random cloexec\npoll /dev/random 1 -1\nclose /dev/random\nread /dev/urandom 32\n"
         "-- fill\nread /dev/urandom 32\n-- keys\nread /dev/urandom 16\n-- empty-keys\n",
         nullptr},
        {"eperm", {"fill", "keys"},
         "-- fill\ngetrandom 32 0\nopen /dev/random cloexec\npoll /dev/random 1 -1\nclose /dev/random\n"
         "open /dev/urandom cloexec\nread /dev/urandom 32\n-- keys\nread /dev/urandom 16\n",
         nullptr},
        {"nosys-poll-eintr", {"fill"},
         "-- fill\ngetrandom 32 0\nopen /dev/random cloexec\npoll /dev/random 1 -1\npoll /dev/random 1 -1\n"
         "close /dev/random\nopen /dev/urandom cloexec\nread /dev/urandom 32\n",
         nullptr},
        {"nosys-urandom-eintr", {"keys"},
         "-- keys\ngetrandom 16 4\nopen /dev/urandom cloexec\nread /dev/urandom 16\nread /dev/urandom 16\n"
         "read /dev/urandom 13\nread /dev/urandom 10\nread /dev/urandom 7\nread /dev/urandom 4\nread /dev/urandom 1\n",
         nullptr},
        // Failures panic; no bytes that were not random are handed back.
        {"eio", {"keys"}, "-- keys\ngetrandom 16 4\n", "failed to generate random data: errno=5, flags=4"},
        {"blocking-eagain", {"fill"}, "-- fill\ngetrandom 32 0\n", "failed to generate random data: errno=11, flags=0"},
        {"unseeded", {"empty-keys", "keys"}, "-- empty-keys\n-- keys\ngetrandom 16 4\ngetrandom 16 1\nopen /dev/urandom cloexec\nread /dev/urandom 16\n", nullptr},
        {"nosys-no-urandom", {"keys"}, "-- keys\ngetrandom 16 4\nopen /dev/urandom cloexec\n",
         "failed to generate random data: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
        {"nosys-no-random", {"fill"}, "-- fill\ngetrandom 32 0\nopen /dev/random cloexec\n",
         "failed to open /dev/random: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
        {"nosys-poll-fails", {"fill"}, "-- fill\ngetrandom 32 0\nopen /dev/random cloexec\npoll /dev/random 1 -1\n",
         "poll(\"/dev/random\") failed"},
        {"nosys-poll-hup", {"fill"}, "-- fill\ngetrandom 32 0\nopen /dev/random cloexec\npoll /dev/random 1 -1\n",
         "assertion `left == right` failed\n  left: 17\n right: 1"},
        {"nosys-urandom-eof", {"keys"}, "-- keys\ngetrandom 16 4\nopen /dev/urandom cloexec\nread /dev/urandom 16\n",
         "failed to generate random data: Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" }"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{c.kernel};
        args.insert(args.end(), c.requests.begin(), c.requests.end());
        lumo_test::ChildResult r = run_kernel(args);
        EXPECT_EQ(r.out, c.calls) << c.kernel;
        if (c.panic == nullptr) {
            EXPECT_TRUE(r.exited() && r.exit_code() == 0) << c.kernel << ": " << r.err;
        } else {
            EXPECT_FALSE(r.exited() && r.exit_code() == 0) << c.kernel;
            EXPECT_NE(r.err.find(std::string("\n") + c.panic + "\n"), std::string::npos) << c.kernel << ": " << r.err;
        }
    }
}

TEST(Getrandom, FillsWholeBuffersOfManySizes) {
    // Every length from 0 to 300 is filled to its end (a byte left unwritten stays 0 in both
    // copies; two fills agreeing on a zero at the same place in the tail would be 1 in 65536).
    for (size_t n = 0; n <= 300; ++n) {
        std::vector<unsigned char> a(n, 0), b(n, 0);
        lumo::std::random::SystemRng rng;
        rng.fill_bytes(lumo::core::slice::SliceMut<unsigned char>(a.data(), n));
        rng.fill_bytes(lumo::core::slice::SliceMut<unsigned char>(b.data(), n));
        if (n >= 8) EXPECT_NE(a, b) << n;
        if (n >= 4) {
            bool tail_zero = a[n - 1] == 0 && b[n - 1] == 0 && a[n - 2] == 0 && b[n - 2] == 0;
            EXPECT_FALSE(tail_zero) << n;
        }
    }
}

TEST(RandomState, StatesDifferWithinAndAcrossThreads) {
    lumo::std::hash::RandomState a, b;
    // Within a thread the first key advances; the second is the thread's.
    EXPECT_NE(a.k0(), b.k0());
    EXPECT_EQ(a.k1(), b.k1());
    unsigned long long other_k1 = a.k1();
    std::thread([&] { other_k1 = lumo::std::hash::RandomState::new_().k1(); }).join();
    EXPECT_NE(other_k1, a.k1());
    EXPECT_EQ(std::string(lumo::alloc::fmt::format<"{:?}">(a).as_str().data(), 15), "RandomState { .");
    EXPECT_EQ(lumo::alloc::fmt::format<"{:?}">(a).len(), 18u);
}

TEST(RandomRange, DrawsEveryValueOfTheRangeAndNothingElse) {
    CounterSource source;
    struct Case {
        long long start, end;
    };
    for (Case c : {Case{0, 1}, Case{0, 7}, Case{-3, 4}, Case{100, 117}, Case{-128, 127}}) {
        std::set<long long> seen;
        for (int i = 0; i < 4000; ++i) {
            long long v = lumo::core::random::random_range(source, lumo::core::ops::Range<long long>{c.start, c.end});
            ASSERT_GE(v, c.start);
            ASSERT_LT(v, c.end);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(c.end - c.start)) << c.start << ".." << c.end;
    }
    // The whole span of a narrow type, and of u64 but one value.
    signed char lo = lumo::core::random::random_range(source, lumo::core::ops::Range<signed char>{-128, 127});
    EXPECT_LT(lo, 127);
    unsigned long long big =
        lumo::core::random::random_range(source, lumo::core::ops::Range<unsigned long long>{0, ~0ull});
    EXPECT_NE(big, ~0ull);
}

TEST(RandomRange, RejectsTheDrawsThatWouldFavourLowValues) {
    // Span 3: 2^64 mod 3 = 1, so exactly one low product per value class is rejected. The word 0
    // makes the product 0 (low half 0 < 1: rejected); 2^63 then gives 3 * 2^63 = 2^64 + 2^63: value 1.
    WordSource source{{0ull, 1ull << 63}};
    EXPECT_EQ(lumo::core::random::random_range(source, lumo::core::ops::Range<unsigned>{10, 13}), 11u);
    EXPECT_EQ(source.at, 2u);
}

TEST(RandomRange, EmptyRangesPanicAtTheCaller) {
    for (auto range : {lumo::core::ops::Range<int>{5, 5}, lumo::core::ops::Range<int>{6, 5}}) {
        auto msg = lumo_test::panic_message([&] {
            CounterSource s;
            (void)lumo::core::random::random_range(s, range);
        });
        EXPECT_EQ(msg, std::optional<std::string>("cannot sample from an empty distribution"));
        auto loc = lumo_test::panic_location([&] {
            CounterSource s;
            (void)lumo::core::random::random_range(s, range);
        });
        ASSERT_TRUE(loc.has_value());
        EXPECT_NE(loc->find("random_test.cpp"), std::string::npos) << *loc;
    }
}

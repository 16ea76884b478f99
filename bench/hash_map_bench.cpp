// HashMap against std::unordered_map and absl::flat_hash_map: insert, lookup of present keys,
// lookup of absent keys, erase and iterate, on u64 keys and on 16-byte text keys, from 1e3 to
// 1e6 entries. Each side runs with its own default hasher (Lumo: RandomState's SipHash-1-3;
// std::hash; absl::Hash) and with the same fast hasher (Lumo's FastHasher, given to the peers as
// their hash functor), so that the "Fast" rows compare the tables alone. Keys are distinct and
// in random order; lookups and erasures visit them in another order. Building a map for the
// lookup, erase and iterate rows and dropping one after the insert rows happen with the timer
// paused. The allocator thresholds are fixed for the whole binary, as in bench/btree_bench.cpp.
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/hash/fast.hpp>
#include <lumo/std/collections/hash/map.hpp>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if LUMO_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#endif

namespace {

using lumo::Str;
using lumo::alloc::string::String;
using lumo::std::collections::HashMap;

// With libstdc++ this is one character more than a std::string stores inline, so each text key
// there owns a heap block, and copying a key includes an allocation.
constexpr std::size_t TEXT_LEN = 16;

// The keys of one size: inserted in one order, visited in another, and as many absent ones.
template <class T>
struct Keys {
    std::vector<T> insert;
    // A shuffled copy of insert, holding exactly the same keys. absent has the same length and
    // shares no key with them; lookup() checks its counts against both facts.
    std::vector<T> visit;
    std::vector<T> absent;
};

const Keys<std::uint64_t>& u64_keys(std::size_t n) {
    // Keys are generated once per size and kept for the whole run. References into a std::map stay
    // valid when other sizes are added, so callers may hold the returned one.
    static std::map<std::size_t, Keys<std::uint64_t>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    // Seeding with the size makes the keys the same on each run and for each map that is measured.
    std::mt19937_64 rng(n);
    std::unordered_set<std::uint64_t> seen;
    std::vector<std::uint64_t> all;
    // Draws 2n distinct keys, then splits them: for n = 1000, the first 1000 are inserted and the
    // other 1000 are the absent ones. Because a repeated draw is rejected across the whole list,
    // the two halves cannot overlap.
    while (all.size() < 2 * n) {
        std::uint64_t k = rng();
        if (seen.insert(k).second) all.push_back(k);
    }
    Keys<std::uint64_t> k;
    k.insert.assign(all.begin(), all.begin() + n);
    k.absent.assign(all.begin() + n, all.end());
    k.visit = k.insert;
    // Visiting keys in insertion order would favour tables that allocate a node per entry, since
    // nodes made one after another tend to lie close together in memory.
    std::shuffle(k.visit.begin(), k.visit.end(), rng);
    return cache.emplace(n, std::move(k)).first->second;
}

const Keys<std::string>& text_keys(std::size_t n) {
    static std::map<std::size_t, Keys<std::string>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::mt19937_64 rng(n + 1);
    std::unordered_set<std::string> seen;
    std::vector<std::string> all;
    while (all.size() < 2 * n) {
        std::string s(TEXT_LEN, ' ');
        for (char& c : s) c = static_cast<char>('a' + rng() % 26);
        // seen stores its own copy, so s can still be moved into the list afterwards.
        if (seen.insert(s).second) all.push_back(std::move(s));
    }
    Keys<std::string> k;
    k.insert.assign(all.begin(), all.begin() + n);
    k.absent.assign(all.begin() + n, all.end());
    k.visit = k.insert;
    std::shuffle(k.visit.begin(), k.visit.end(), rng);
    return cache.emplace(n, std::move(k)).first->second;
}

const Keys<String>& lumo_text_keys(std::size_t n) {
    static std::map<std::size_t, Keys<String>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    // Converts the std::string keys one by one instead of drawing new ones, so the Lumo maps get
    // the same texts in the same three orders as the peers.
    const Keys<std::string>& t = text_keys(n);
    Keys<String> k;
    for (const std::string& s : t.insert) k.insert.push_back(String::from(Str(s.data(), s.size())));
    for (const std::string& s : t.visit) k.visit.push_back(String::from(Str(s.data(), s.size())));
    for (const std::string& s : t.absent) k.absent.push_back(String::from(Str(s.data(), s.size())));
    return cache.emplace(n, std::move(k)).first->second;
}

// Lumo's fast hasher as the peers' hash functor, fed as HashMap feeds it.
struct FastFunctor {
    std::size_t operator()(std::uint64_t k) const {
        lumo::core::hash::FastHasher h;
        h.write_u64(k);
        return h.finish();
    }
    std::size_t operator()(const std::string& s) const {
        lumo::core::hash::FastHasher h;
        h.write_str(Str(s.data(), s.size()));
        return h.finish();
    }
};

// The two side structs offer the same static functions, so each workload below is written once and
// the map's own API stays out of it. PeerSide fits both std and absl because they share the calls
// it uses.
template <class M, class K>
struct LumoSide {
    using Map = M;
    // K(k) makes the copy that goes into the map, leaving the shared key set intact for later
    // iterations. The peers' emplace copies the key too, so both sides pay for it inside the
    // timing.
    static void insert(Map& m, const K& k) { (void)m.insert(K(k), 1); }
    static bool find(const Map& m, const K& k) { return m.get(k).is_some(); }
    static void erase(Map& m, const K& k) { (void)m.remove(k); }
    // Each stored value is 1, so the sum equals the number of entries. Adding the values forces
    // the walk to read each entry rather than just step over it.
    static std::uint64_t sum(const Map& m) {
        std::uint64_t s = 0;
        for (auto [k, v] : m) s += v;
        return s;
    }
};
template <class M, class K>
struct PeerSide {
    using Map = M;
    static void insert(Map& m, const K& k) { m.emplace(k, 1); }
    static bool find(const Map& m, const K& k) { return m.find(k) != m.end(); }
    static void erase(Map& m, const K& k) { m.erase(k); }
    static std::uint64_t sum(const Map& m) {
        std::uint64_t s = 0;
        for (const auto& kv : m) s += kv.second;
        return s;
    }
};

template <class Side, class Ks>
void insert(benchmark::State& s, const Ks& keys) {
    // The optional lets the map be constructed with the timer running and destroyed with it
    // paused, which a plain local in the loop body could not do.
    std::optional<typename Side::Map> m;
    for (auto _ : s) {
        // Starts from an empty map with no reserve, so the growth of the table on the way to n
        // entries is part of the measured time.
        m.emplace();
        for (const auto& k : keys.insert) Side::insert(*m, k);
        benchmark::DoNotOptimize(&*m);
        s.PauseTiming();
        // Must happen while the timer is paused. If the map were left in place, the emplace of the
        // next iteration would destroy it with the timer running.
        m.reset();
        s.ResumeTiming();
    }
    // Counts keys rather than passes. The other workloads set no item count, so their times are
    // for a whole pass over the keys.
    s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations() * keys.insert.size()));
}
template <class Side, class Ks>
typename Side::Map build(const Ks& keys) {
    typename Side::Map m;
    for (const auto& k : keys.insert) Side::insert(m, k);
    return m;
}
template <class Side, class Ks>
void lookup(benchmark::State& s, const Ks& keys, bool hit) {
    // Lookups leave the map unchanged, so one map built ahead of the loop serves all iterations
    // and the timer needs no pausing.
    typename Side::Map m = build<Side>(keys);
    const auto& probe = hit ? keys.visit : keys.absent;
    for (auto _ : s) {
        std::size_t found = 0;
        for (const auto& k : probe) found += Side::find(m, k);
        benchmark::DoNotOptimize(found);
        // Checks the result as well as keeping it in use: a hit pass must find all n keys, a miss
        // pass none. It costs one comparison per pass of n lookups.
        if (found != (hit ? probe.size() : 0)) s.SkipWithError("lookup found the wrong keys");
    }
}
template <class Side, class Ks>
void erase(benchmark::State& s, const Ks& keys) {
    std::optional<typename Side::Map> m;
    for (auto _ : s) {
        s.PauseTiming();
        // Replacing the map here also destroys the one emptied by the previous iteration, so both
        // the teardown and the rebuild fall in the paused stretch. Each timed pass then takes a
        // full map down to empty.
        m.emplace(build<Side>(keys));
        s.ResumeTiming();
        for (const auto& k : keys.visit) Side::erase(*m, k);
        benchmark::DoNotOptimize(&*m);
    }
}
template <class Side, class Ks>
void iterate(benchmark::State& s, const Ks& keys) {
    typename Side::Map m = build<Side>(keys);
    for (auto _ : s) benchmark::DoNotOptimize(Side::sum(m));
}

// Defines the five benchmark functions of one map, key type and hasher. For example, U64, Fast and
// Std give BM_HashMap_InsertU64Fast_Std. keys_of runs as an argument, before the timing loop, so
// generating keys on first use is not measured.
#define LUMO_HASH_SIDE_ROWS(Keys, Hasher, Who, Side, keys_of)                                                       \
    void BM_HashMap_Insert##Keys##Hasher##_##Who(benchmark::State& s) {                                            \
        insert<Side>(s, keys_of(static_cast<std::size_t>(s.range(0))));                                           \
    }                                                                                                               \
    void BM_HashMap_LookupHit##Keys##Hasher##_##Who(benchmark::State& s) {                                         \
        lookup<Side>(s, keys_of(static_cast<std::size_t>(s.range(0))), true);                                     \
    }                                                                                                               \
    void BM_HashMap_LookupMiss##Keys##Hasher##_##Who(benchmark::State& s) {                                        \
        lookup<Side>(s, keys_of(static_cast<std::size_t>(s.range(0))), false);                                    \
    }                                                                                                               \
    void BM_HashMap_Erase##Keys##Hasher##_##Who(benchmark::State& s) {                                             \
        erase<Side>(s, keys_of(static_cast<std::size_t>(s.range(0))));                                            \
    }                                                                                                               \
    void BM_HashMap_Iterate##Keys##Hasher##_##Who(benchmark::State& s) {                                           \
        iterate<Side>(s, keys_of(static_cast<std::size_t>(s.range(0))));                                          \
    }

using RandomState = lumo::std::hash::RandomState;
using FastState = lumo::core::hash::FastState;

using LumoU64Default = LumoSide<HashMap<std::uint64_t, std::uint64_t, RandomState>, std::uint64_t>;
using LumoU64Fast = LumoSide<HashMap<std::uint64_t, std::uint64_t, FastState>, std::uint64_t>;
using LumoTextDefault = LumoSide<HashMap<String, std::uint64_t, RandomState>, String>;
using LumoTextFast = LumoSide<HashMap<String, std::uint64_t, FastState>, String>;
using StdU64Default = PeerSide<std::unordered_map<std::uint64_t, std::uint64_t>, std::uint64_t>;
using StdU64Fast = PeerSide<std::unordered_map<std::uint64_t, std::uint64_t, FastFunctor>, std::uint64_t>;
using StdTextDefault = PeerSide<std::unordered_map<std::string, std::uint64_t>, std::string>;
using StdTextFast = PeerSide<std::unordered_map<std::string, std::uint64_t, FastFunctor>, std::string>;
#if LUMO_HAVE_ABSL
using AbslU64Default = PeerSide<absl::flat_hash_map<std::uint64_t, std::uint64_t>, std::uint64_t>;
using AbslU64Fast = PeerSide<absl::flat_hash_map<std::uint64_t, std::uint64_t, FastFunctor>, std::uint64_t>;
using AbslTextDefault = PeerSide<absl::flat_hash_map<std::string, std::uint64_t>, std::string>;
using AbslTextFast = PeerSide<absl::flat_hash_map<std::string, std::uint64_t, FastFunctor>, std::string>;
#endif

// The key function must yield the key type of the side: String keys for the Lumo text maps,
// std::string keys for the peers.
LUMO_HASH_SIDE_ROWS(U64, Default, Lumo, LumoU64Default, u64_keys)
LUMO_HASH_SIDE_ROWS(U64, Fast, Lumo, LumoU64Fast, u64_keys)
LUMO_HASH_SIDE_ROWS(Text, Default, Lumo, LumoTextDefault, lumo_text_keys)
LUMO_HASH_SIDE_ROWS(Text, Fast, Lumo, LumoTextFast, lumo_text_keys)
LUMO_HASH_SIDE_ROWS(U64, Default, Std, StdU64Default, u64_keys)
LUMO_HASH_SIDE_ROWS(U64, Fast, Std, StdU64Fast, u64_keys)
LUMO_HASH_SIDE_ROWS(Text, Default, Std, StdTextDefault, text_keys)
LUMO_HASH_SIDE_ROWS(Text, Fast, Std, StdTextFast, text_keys)
#if LUMO_HAVE_ABSL
LUMO_HASH_SIDE_ROWS(U64, Default, Absl, AbslU64Default, u64_keys)
LUMO_HASH_SIDE_ROWS(U64, Fast, Absl, AbslU64Fast, u64_keys)
LUMO_HASH_SIDE_ROWS(Text, Default, Absl, AbslTextDefault, text_keys)
LUMO_HASH_SIDE_ROWS(Text, Fast, Absl, AbslTextFast, text_keys)
#endif

void sizes(benchmark::internal::Benchmark* b) {
    // Each size arrives in the benchmark as s.range(0).
    for (std::int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

}  // namespace

// Rebuilds the function names pasted together by LUMO_HASH_SIDE_ROWS, so the two macros must keep
// the same pattern; a mismatch fails to compile.
#define LUMO_HASH_REGISTER(Work, Who) BENCHMARK(BM_HashMap_##Work##_##Who)->Apply(sizes);
#if LUMO_HAVE_ABSL
#define LUMO_HASH_ABSL(Work) LUMO_HASH_REGISTER(Work, Absl)
#else
// Expands to nothing without absl, so LUMO_HASH_WORK needs no condition of its own.
#define LUMO_HASH_ABSL(Work)
#endif
// Registers the sides of one workload next to each other, which puts the rows to compare together
// in the report.
#define LUMO_HASH_WORK(Work) LUMO_HASH_REGISTER(Work, Lumo) LUMO_HASH_REGISTER(Work, Std) LUMO_HASH_ABSL(Work)
#define LUMO_HASH_KEYS(Keys, Hasher)            \
    LUMO_HASH_WORK(Insert##Keys##Hasher)        \
    LUMO_HASH_WORK(LookupHit##Keys##Hasher)     \
    LUMO_HASH_WORK(LookupMiss##Keys##Hasher)    \
    LUMO_HASH_WORK(Erase##Keys##Hasher)         \
    LUMO_HASH_WORK(Iterate##Keys##Hasher)

// Four key and hasher pairs, five workloads and three sides make 60 benchmarks, or 240 rows over
// the four sizes; without absl it is 40 and 160.
LUMO_HASH_KEYS(U64, Default)
LUMO_HASH_KEYS(U64, Fast)
LUMO_HASH_KEYS(Text, Default)
LUMO_HASH_KEYS(Text, Fast)

int main(int argc, char** argv) {
    // Setting this explicitly also turns off glibc's automatic adjustment of the threshold.
    // Otherwise, freeing a large table in one benchmark could change how later ones get their
    // memory.
    constexpr int MMAP_THRESHOLD = 64 << 20;
    // Keeps up to this much free memory at the top of the heap, so dropping a map between
    // iterations does not hand pages back that the next one must fault in again.
    constexpr int TRIM_THRESHOLD = 256 << 20;
    constexpr int TOP_PAD = 16 << 20;
    // mallopt returns 1 on success. A refused setting ends the run, because the figures would not
    // match the context line printed with them.
    if (mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD) != 1 || mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD) != 1 ||
        mallopt(M_TOP_PAD, TOP_PAD) != 1) {
        std::fprintf(stderr, "bench_hash_map: mallopt refused the allocator thresholds\n");
        return 1;
    }
    // The text is written out by hand, so it has to be changed along with the three constants.
    benchmark::AddCustomContext("malloc", "M_MMAP_THRESHOLD=64MiB M_TRIM_THRESHOLD=256MiB M_TOP_PAD=16MiB");
    // Removes the flags the library recognises from argv, so whatever is left for the next check
    // is a mistyped or unknown argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

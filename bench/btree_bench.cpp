// BTreeMap against std::map and absl::btree_map: insert, lookup, iterate and remove, on u64 keys
// and on 16-byte text keys, from 1e3 to 1e6 entries. Keys are distinct and in random order;
// lookups and removals visit every key in another random order. Each side is called as its users
// call it: insert / get / range-for / remove for Lumo, emplace / find / range-for / erase for the
// peers. Building a map for the remove rows, and dropping one after the insert rows, happen with
// the timer paused. The C library's allocator thresholds are fixed for the whole binary (see main)
// so that freeing a large map does not shrink the heap for the next iteration to grow it again.
#include <lumo/alloc/collections/btree/map.hpp>
#include <lumo/alloc/string/string.hpp>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#if LUMO_HAVE_ABSL
#include <absl/container/btree_map.h>
#endif

namespace {

using lumo::Str;
using lumo::alloc::collections::btree::BTreeMap;
using lumo::alloc::string::String;

// With libstdc++, whose std::string stores up to 15 characters inline, 16 characters are just
// enough to put each key's text on the heap.
constexpr std::size_t TEXT_LEN = 16;

// The keys of one size: `insert` in insertion order, `visit` the same keys in another order.
template <class T>
struct Keys {
    // The order in which the maps are filled.
    std::vector<T> insert;
    // A permutation of `insert`, so a lookup for one of these keys finds it in a full map, and
    // removing them all empties the map.
    std::vector<T> visit;
};

// Makes the keys for size n on the first call and hands out the cached ones afterwards. The
// generator is seeded with n, so every side and every run works on the same keys. The returned
// reference stays valid when other sizes are added, because std::map does not move its elements.
const Keys<std::uint64_t>& u64_keys(std::size_t n) {
    static std::map<std::size_t, Keys<std::uint64_t>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::mt19937_64 rng(n);
    Keys<std::uint64_t> k;
    std::vector<std::uint64_t> all;
    // Draws as many keys as are still needed, then sorts and drops duplicates, until n distinct
    // ones are left. If 1000 draws hold one repeated pair, 999 survive and the next pass draws a
    // single key.
    while (all.size() < n) {
        for (std::size_t i = all.size(); i < n; ++i) all.push_back(rng());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
    }
    // The deduplication left the keys sorted; without this shuffle the maps would be filled in
    // ascending order.
    std::shuffle(all.begin(), all.end(), rng);
    k.insert = all;
    // Continues with the same generator from the insertion order, which gives the second order
    // without a second seed.
    std::shuffle(all.begin(), all.end(), rng);
    k.visit = all;
    // emplace returns an iterator and a flag; the reference is to the entry stored in the cache,
    // not to the local that was moved from.
    return cache.emplace(n, std::move(k)).first->second;
}

// The text counterpart of u64_keys: n distinct strings of TEXT_LEN lowercase letters, cached per
// size, with a seed that depends on n alone.
const Keys<std::string>& text_keys(std::size_t n) {
    static std::map<std::size_t, Keys<std::string>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::mt19937_64 rng(n + 1);
    std::vector<std::string> all;
    // The same top-up loop as for the numbers: sorting brings equal texts together, unique and
    // erase drop the repeats, and the next pass replaces them.
    while (all.size() < n) {
        for (std::size_t i = all.size(); i < n; ++i) {
            std::string s(TEXT_LEN, ' ');
            for (char& c : s) c = static_cast<char>('a' + rng() % 26);
            all.push_back(std::move(s));
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
    }
    std::shuffle(all.begin(), all.end(), rng);
    Keys<std::string> k;
    k.insert = all;
    std::shuffle(all.begin(), all.end(), rng);
    k.visit = all;
    return cache.emplace(n, std::move(k)).first->second;
}

// The same texts as Lumo Strings, in the same orders.
const Keys<String>& lumo_text_keys(std::size_t n) {
    // A separate cache, so the conversion is done once per size and later calls return the same
    // Strings.
    static std::map<std::size_t, Keys<String>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    // Starts from the std::string keys instead of drawing new ones, so the text rows of all sides
    // compare the same characters in the same sequence.
    const Keys<std::string>& t = text_keys(n);
    Keys<String> k;
    for (const std::string& s : t.insert) k.insert.push_back(String::from(Str(s.data(), s.size())));
    for (const std::string& s : t.visit) k.visit.push_back(String::from(Str(s.data(), s.size())));
    return cache.emplace(n, std::move(k)).first->second;
}

// The three sides behind one interface, each called the way its users call it.
struct LumoU64 {
    using Map = BTreeMap<std::uint64_t, std::uint64_t>;
    // The harness templates below take one of these structs as S and use only Map, keys, insert,
    // get and remove; a new side has to supply those five.
    static const Keys<std::uint64_t>& keys(std::size_t n) { return u64_keys(n); }
    static void insert(Map& m, std::uint64_t k) { (void)m.insert(k, k); }
    // Dereferences the result without a check, so k must be in the map. The lookup rows keep to
    // this by asking only for keys that build inserted.
    static std::uint64_t get(const Map& m, std::uint64_t k) { return *m.get(k); }
    static void remove(Map& m, std::uint64_t k) { (void)m.remove(k); }
};
// The value equals the key here as in LumoU64, so the sums in the lookup and iterate rows come out
// the same for each side.
struct StdU64 {
    using Map = std::map<std::uint64_t, std::uint64_t>;
    static const Keys<std::uint64_t>& keys(std::size_t n) { return u64_keys(n); }
    static void insert(Map& m, std::uint64_t k) { m.emplace(k, k); }
    // find returns end() for a missing key, and dereferencing that is undefined; the keys passed
    // in must be present.
    static std::uint64_t get(const Map& m, std::uint64_t k) { return m.find(k)->second; }
    static void remove(Map& m, std::uint64_t k) { m.erase(k); }
};
// The value stored with a text key is its length, 16, so summing the values of 1000 entries gives
// 16000.
struct LumoText {
    using Map = BTreeMap<String, std::uint64_t>;
    static const Keys<String>& keys(std::size_t n) { return lumo_text_keys(n); }
    static void insert(Map& m, const String& k) { (void)m.insert(k, k.len()); }
    // Looks up through the string view of the key, the form in which remove passes it too.
    static std::uint64_t get(const Map& m, const String& k) { return *m.get(k.as_str()); }
    static void remove(Map& m, const String& k) { (void)m.remove(k.as_str()); }
};
// Keys are std::string throughout, so find and erase take the cached key by reference and build no
// temporary string.
struct StdText {
    using Map = std::map<std::string, std::uint64_t>;
    static const Keys<std::string>& keys(std::size_t n) { return text_keys(n); }
    static void insert(Map& m, const std::string& k) { m.emplace(k, k.size()); }
    static std::uint64_t get(const Map& m, const std::string& k) { return m.find(k)->second; }
    static void remove(Map& m, const std::string& k) { m.erase(k); }
};
#if LUMO_HAVE_ABSL
// absl::btree_map offers the std::map calls used here, so the bodies match StdU64 and only the
// container type differs.
struct AbslU64 {
    using Map = absl::btree_map<std::uint64_t, std::uint64_t>;
    static const Keys<std::uint64_t>& keys(std::size_t n) { return u64_keys(n); }
    static void insert(Map& m, std::uint64_t k) { m.emplace(k, k); }
    static std::uint64_t get(const Map& m, std::uint64_t k) { return m.find(k)->second; }
    static void remove(Map& m, std::uint64_t k) { m.erase(k); }
};
// Takes its keys from text_keys like StdText, so both peers get the very same std::string objects.
struct AbslText {
    using Map = absl::btree_map<std::string, std::uint64_t>;
    static const Keys<std::string>& keys(std::size_t n) { return text_keys(n); }
    static void insert(Map& m, const std::string& k) { m.emplace(k, k.size()); }
    static std::uint64_t get(const Map& m, const std::string& k) { return m.find(k)->second; }
    static void remove(Map& m, const std::string& k) { m.erase(k); }
};
#endif

// Fills a map with the n keys in insertion order. The lookup, iterate and remove rows call it
// outside their timed sections.
template <class S>
typename S::Map build(std::size_t n) {
    typename S::Map m;
    for (const auto& k : S::keys(n).insert) S::insert(m, k);
    return m;
}

// Times the creation of an empty map and n insertions into it. The keys are fetched before the
// loop, so generating them is not measured.
template <class S>
void insert(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto& keys = S::keys(n).insert;
    for (auto _ : state) {
        {
            typename S::Map m;
            for (const auto& k : keys) S::insert(m, k);
            // Lets the address of the map escape; together with the clobber on the next line this
            // makes the compiler treat the map's memory as observed, so the insertions cannot be
            // dropped.
            benchmark::DoNotOptimize(&m);
            benchmark::ClobberMemory();
            // Stops the timer before the closing brace, where the map is destroyed. Moving this
            // call below the brace would add the freeing of n entries to the insertion time.
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    // Counts keys, not iterations: 3 iterations at n = 1000000 report 3000000 items, so the rates
    // of different sizes can be compared.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Times n successful lookups per iteration on one map that is built beforehand and stays const.
template <class S>
void lookup(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto& keys = S::keys(n).visit;
    const typename S::Map m = build<S>(n);
    for (auto _ : state) {
        // Adding up the values makes each lookup's result needed. For u64 keys the sum may wrap,
        // which is well defined for unsigned types and does not matter, as nobody checks it.
        std::uint64_t sum = 0;
        for (const auto& k : keys) sum += S::get(m, k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Times full walks over one prebuilt map. The walk goes in key order, which is unrelated to the
// random order in which the entries were inserted.
template <class S>
void iterate(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const typename S::Map m = build<S>(n);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        // Binds by reference, so no String or std::string key is copied during the walk.
        for (const auto& [k, v] : m) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

template <class S>
void remove(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto& keys = S::keys(n).visit;
    for (auto _ : state) {
        // Removal uses up the map, so each iteration needs a new one, built while the timer is
        // stopped.
        state.PauseTiming();
        typename S::Map m = build<S>(n);
        state.ResumeTiming();
        // Visits every key once, so the map is empty at the end of the iteration, and its
        // destructor, which runs with the timer on, has no entries left to destroy.
        for (const auto& k : keys) S::remove(m, k);
        benchmark::DoNotOptimize(&m);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Plain functions around the template instances, because the registration macros below paste the
// row name together from the work and the side.
void BM_BTree_InsertU64_Lumo(benchmark::State& s) { insert<LumoU64>(s); }
void BM_BTree_InsertU64_Std(benchmark::State& s) { insert<StdU64>(s); }
void BM_BTree_LookupU64_Lumo(benchmark::State& s) { lookup<LumoU64>(s); }
void BM_BTree_LookupU64_Std(benchmark::State& s) { lookup<StdU64>(s); }
void BM_BTree_IterateU64_Lumo(benchmark::State& s) { iterate<LumoU64>(s); }
void BM_BTree_IterateU64_Std(benchmark::State& s) { iterate<StdU64>(s); }
void BM_BTree_RemoveU64_Lumo(benchmark::State& s) { remove<LumoU64>(s); }
void BM_BTree_RemoveU64_Std(benchmark::State& s) { remove<StdU64>(s); }
void BM_BTree_InsertText_Lumo(benchmark::State& s) { insert<LumoText>(s); }
void BM_BTree_InsertText_Std(benchmark::State& s) { insert<StdText>(s); }
void BM_BTree_LookupText_Lumo(benchmark::State& s) { lookup<LumoText>(s); }
void BM_BTree_LookupText_Std(benchmark::State& s) { lookup<StdText>(s); }
void BM_BTree_IterateText_Lumo(benchmark::State& s) { iterate<LumoText>(s); }
void BM_BTree_IterateText_Std(benchmark::State& s) { iterate<StdText>(s); }
void BM_BTree_RemoveText_Lumo(benchmark::State& s) { remove<LumoText>(s); }
void BM_BTree_RemoveText_Std(benchmark::State& s) { remove<StdText>(s); }
#if LUMO_HAVE_ABSL
void BM_BTree_InsertU64_Absl(benchmark::State& s) { insert<AbslU64>(s); }
void BM_BTree_LookupU64_Absl(benchmark::State& s) { lookup<AbslU64>(s); }
void BM_BTree_IterateU64_Absl(benchmark::State& s) { iterate<AbslU64>(s); }
void BM_BTree_RemoveU64_Absl(benchmark::State& s) { remove<AbslU64>(s); }
void BM_BTree_InsertText_Absl(benchmark::State& s) { insert<AbslText>(s); }
void BM_BTree_LookupText_Absl(benchmark::State& s) { lookup<AbslText>(s); }
void BM_BTree_IterateText_Absl(benchmark::State& s) { iterate<AbslText>(s); }
void BM_BTree_RemoveText_Absl(benchmark::State& s) { remove<AbslText>(s); }
#endif

// Adds the four sizes to a benchmark; state.range(0) reads them back.
void sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

}  // namespace

// LUMO_BTREE_ROWS(InsertU64) registers BM_BTree_InsertU64_Lumo and BM_BTree_InsertU64_Std, so
// functions with exactly these names must exist.
#define LUMO_BTREE_ROWS(Work)                         \
    BENCHMARK(BM_BTree_##Work##_Lumo)->Apply(sizes); \
    BENCHMARK(BM_BTree_##Work##_Std)->Apply(sizes);
#if LUMO_HAVE_ABSL
#define LUMO_BTREE_ABSL_ROW(Work) BENCHMARK(BM_BTree_##Work##_Absl)->Apply(sizes);
#else
// Expands to nothing without Abseil, so LUMO_BTREE_WORK can be used unchanged in both builds.
#define LUMO_BTREE_ABSL_ROW(Work)
#endif
// Keeps the sides of one kind of work next to each other in the report.
#define LUMO_BTREE_WORK(Work) LUMO_BTREE_ROWS(Work) LUMO_BTREE_ABSL_ROW(Work)

// Each line gives 12 rows with Abseil (three sides, four sizes) and 8 without.
LUMO_BTREE_WORK(InsertU64)
LUMO_BTREE_WORK(LookupU64)
LUMO_BTREE_WORK(IterateU64)
LUMO_BTREE_WORK(RemoveU64)
LUMO_BTREE_WORK(InsertText)
LUMO_BTREE_WORK(LookupText)
LUMO_BTREE_WORK(IterateText)
LUMO_BTREE_WORK(RemoveText)

// Fixed thresholds, set once before any benchmark runs: every node of these rows stays on the
// heap and the heap stays in place, for all three sides alike (see bench/vec_bench.cpp).
int main(int argc, char** argv) {
    // glibc serves requests from this size up with mmap; smaller ones come from the heap. Setting
    // it also turns off glibc's own adjustment of the threshold during the run.
    constexpr int MMAP_THRESHOLD = 16 << 20;
    // Free memory at the top of the heap goes back to the system only once it exceeds this amount.
    constexpr int TRIM_THRESHOLD = 256 << 20;
    // Extra memory requested whenever the heap grows, so that growth takes fewer system calls.
    constexpr int TOP_PAD = 16 << 20;
    // mallopt returns 1 on success. A refusal ends the program, since the rows would otherwise be
    // measured under settings other than those reported.
    if (mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD) != 1 || mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD) != 1 ||
        mallopt(M_TOP_PAD, TOP_PAD) != 1) {
        std::fprintf(stderr, "bench_btree: mallopt refused the allocator thresholds\n");
        return 1;
    }
    // Records the settings in the report's context. The text is written by hand and must be
    // changed together with the constants above.
    benchmark::AddCustomContext("malloc", "M_MMAP_THRESHOLD=16MiB M_TRIM_THRESHOLD=256MiB M_TOP_PAD=16MiB");
    // Removes the flags it recognises from argv, so it has to come before the check for leftover
    // arguments.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Sorting against the C++ library's std::sort and std::stable_sort and Boost's pdqsort, on the
// same inputs: 8-byte integers, 32-byte records sorted by a key, and texts (views of 8 to 24
// random letters: Str for Lumo, std::string_view for the peers, compared as bytes by one
// function).
// Every iteration copies one of several prepared inputs (the same copies for every side, in the
// same turn) and sorts it. Several, because sorting one input over and over lets the branch
// predictor learn it: on 1000 elements that makes a branching sort look up to 3x faster than it
// is on data it has not seen.
#include <lumo/alloc/slice/sort.hpp>
#include <lumo/core/slice/sort.hpp>
#include <lumo/core/str/str.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if LUMO_HAVE_BOOST_SORT
#include <boost/sort/pdqsort/pdqsort.hpp>
#endif

namespace {

struct Record {
    std::uint64_t key;
    std::uint64_t payload[3];
};
static_assert(sizeof(Record) == 32);

enum class Shape { Random, FewDistinct, Sawtooth, Sorted };

std::vector<std::uint64_t> keys(Shape s, std::size_t n, std::size_t variant) {
    std::mt19937_64 rng(42 + n + variant * 1000003);
    std::vector<std::uint64_t> k(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (s) {
            case Shape::Random: k[i] = rng(); break;
            case Shape::FewDistinct: k[i] = rng() % 16; break;
            case Shape::Sawtooth: k[i] = (i + variant * 37) % 1000; break;
            case Shape::Sorted: k[i] = i + variant; break;
        }
    }
    return k;
}

// The texts' bytes live here for the whole run.
std::vector<std::string>& text_store(std::size_t n, std::size_t variant) {
    static std::vector<std::vector<std::string>> stores;
    std::mt19937_64 rng(7 + n + variant * 1000003);
    stores.emplace_back();
    auto& out = stores.back();
    for (std::size_t i = 0; i < n; ++i) {
        std::string t(8 + rng() % 17, 'a');
        for (char& c : t) c = static_cast<char>('a' + rng() % 26);
        out.push_back(std::move(t));
    }
    return out;
}

template <class T>
std::vector<T> input(Shape s, std::size_t n, std::size_t variant);
template <>
std::vector<std::uint64_t> input(Shape s, std::size_t n, std::size_t variant) {
    return keys(s, n, variant);
}
template <>
std::vector<Record> input(Shape s, std::size_t n, std::size_t variant) {
    std::vector<std::uint64_t> k = keys(s, n, variant);
    std::vector<Record> r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = Record{k[i], {i, ~i, k[i] ^ i}};
    return r;
}
template <>
std::vector<std::string_view> input(Shape, std::size_t n, std::size_t variant) {
    std::vector<std::string>& store = text_store(n, variant);
    return std::vector<std::string_view>(store.begin(), store.end());
}

// What each side sorts: Lumo takes Str where the peers take std::string_view.
template <class T>
struct LumoElem {
    using type = T;
    static std::vector<T> convert(const std::vector<T>& v) { return v; }
};
template <>
struct LumoElem<std::string_view> {
    using type = lumo::Str;
    static std::vector<lumo::Str> convert(const std::vector<std::string_view>& v) {
        std::vector<lumo::Str> out;
        for (std::string_view s : v) out.emplace_back(s.data(), s.size());
        return out;
    }
};

// Texts compare by their bytes, then by length, through the same code on every side (GCC
// does not inline Str's operator<=> into a comparison, which would charge Lumo's side a call
// per comparison that has nothing to do with sorting).
inline bool text_less(const char* a, std::size_t na, const char* b, std::size_t nb) {
    int c = __builtin_memcmp(a, b, na < nb ? na : nb);
    return c < 0 || (c == 0 && na < nb);
}

struct ByKey {
    bool operator()(const Record& a, const Record& b) const { return a.key < b.key; }
    bool operator()(std::uint64_t a, std::uint64_t b) const { return a < b; }
    bool operator()(std::string_view a, std::string_view b) const { return text_less(a.data(), a.size(), b.data(), b.size()); }
    bool operator()(lumo::Str a, lumo::Str b) const { return text_less(a.data(), a.len(), b.data(), b.len()); }
};

enum class Who { Lumo, Std, Pdq };

// Inputs in turn: 64 of them up to 16 384 elements, fewer beyond (at least 2).
std::size_t variants(std::size_t n) { return n <= 16384 ? 64 : std::max<std::size_t>(2, (1u << 20) / n); }

template <class T, Who W, bool Stable>
void run(benchmark::State& state, Shape shape) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    using L = typename LumoElem<T>::type;
    std::vector<std::vector<T>> bases;
    std::vector<std::vector<L>> lbases;
    for (std::size_t k = 0; k < variants(n); ++k) {
        bases.push_back(input<T>(shape, n, k));
        lbases.push_back(LumoElem<T>::convert(bases.back()));
    }
    std::vector<T> v(n);
    std::vector<L> lv(n);
    std::size_t turn = 0;
    for (auto _ : state) {
        std::size_t k = turn++ % bases.size();
        if constexpr (W == Who::Lumo) {
            std::copy(lbases[k].begin(), lbases[k].end(), lv.begin());
            lumo::core::slice::SliceMut<L> s(lv.data(), n);
            if constexpr (Stable)
                lumo::alloc::slice::sort_by(s, ByKey{});
            else
                lumo::core::slice::sort_unstable_by(s, ByKey{});
            benchmark::DoNotOptimize(lv.data());
        } else {
            std::copy(bases[k].begin(), bases[k].end(), v.begin());
            if constexpr (W == Who::Std) {
                if constexpr (Stable)
                    std::stable_sort(v.begin(), v.end(), ByKey{});
                else
                    std::sort(v.begin(), v.end(), ByKey{});
            } else {
#if LUMO_HAVE_BOOST_SORT
                boost::sort::pdqsort(v.begin(), v.end(), ByKey{});
#endif
            }
            benchmark::DoNotOptimize(v.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

using u64 = std::uint64_t;
using Text = std::string_view;

#define LUMO_SORT_ROWS(Work, T, Shape_)                                                                             \
    void BM_Sort_Unstable##Work##_Lumo(benchmark::State& s) { run<T, Who::Lumo, false>(s, Shape::Shape_); }        \
    void BM_Sort_Unstable##Work##_Std(benchmark::State& s) { run<T, Who::Std, false>(s, Shape::Shape_); }          \
    void BM_Sort_Stable##Work##_Lumo(benchmark::State& s) { run<T, Who::Lumo, true>(s, Shape::Shape_); }           \
    void BM_Sort_Stable##Work##_Std(benchmark::State& s) { run<T, Who::Std, true>(s, Shape::Shape_); }             \
    [[maybe_unused]] void BM_Sort_Unstable##Work##_Pdq(benchmark::State& s) { run<T, Who::Pdq, false>(s, Shape::Shape_); }

LUMO_SORT_ROWS(U64Random, u64, Random)
LUMO_SORT_ROWS(U64FewDistinct, u64, FewDistinct)
LUMO_SORT_ROWS(U64Sawtooth, u64, Sawtooth)
LUMO_SORT_ROWS(U64Sorted, u64, Sorted)
LUMO_SORT_ROWS(Record32Random, Record, Random)
LUMO_SORT_ROWS(TextRandom, Text, Random)

#if LUMO_HAVE_BOOST_SORT
#define LUMO_SORT_PDQ(Work) BENCHMARK(BM_Sort_Unstable##Work##_Pdq)->Arg(1000)->Arg(100000)
#else
#define LUMO_SORT_PDQ(Work) static_assert(true)
#endif
#define LUMO_SORT_REGISTER(Work)                                       \
    BENCHMARK(BM_Sort_Unstable##Work##_Lumo)->Arg(1000)->Arg(100000);  \
    BENCHMARK(BM_Sort_Unstable##Work##_Std)->Arg(1000)->Arg(100000);   \
    LUMO_SORT_PDQ(Work);                                               \
    BENCHMARK(BM_Sort_Stable##Work##_Lumo)->Arg(1000)->Arg(100000);    \
    BENCHMARK(BM_Sort_Stable##Work##_Std)->Arg(1000)->Arg(100000)

LUMO_SORT_REGISTER(U64Random);
LUMO_SORT_REGISTER(U64FewDistinct);
LUMO_SORT_REGISTER(U64Sawtooth);
LUMO_SORT_REGISTER(U64Sorted);
LUMO_SORT_REGISTER(Record32Random);
LUMO_SORT_REGISTER(TextRandom);

}  // namespace

BENCHMARK_MAIN();

// Sorting with arbitrary comparisons. The input gives the keys and a stream of answers:
//  * a consistent comparison (by key) must give std::stable_sort's order (stable forms) or a
//    sorted permutation (unstable forms), for elements that move bitwise and by construction;
//  * answers taken from the input, a comparison that is no total order, must leave every
//    element exactly once (elements that move by construction, which never panic);
//  * a comparison that throws at an input-chosen call (as an unwinding panic will) must leave
//    every element exactly once, for both kinds of element;
//  * the pieces that report or tolerate inconsistency without panicking (the two-ended merge,
//    the partitions, heapsort, the run merge) are fed arbitrary answers with bitwise elements.
#include <lumo/alloc/slice/sort.hpp>
#include <lumo/core/slice/sort.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace slice = lumo::core::slice;
namespace sort = lumo::core::slice::sort;
namespace aslice = lumo::alloc::slice;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "sort_fuzz: %s\n", what);
    std::abort();
}

// An element that moves by construction and notices use after it moved or died.
struct Counted {
    static inline long live = 0;
    std::uint64_t key;
    std::uint64_t id;
    std::uint32_t state;
    Counted(std::uint64_t k, std::uint64_t i) : key(k), id(i), state(1) { ++live; }
    Counted(Counted&& o) noexcept : key(o.key), id(o.id), state(1) {
        if (o.state != 1) fail("moved from a dead element");
        ++live;
    }
    Counted(const Counted& o) : key(o.key), id(o.id), state(1) {
        if (o.state != 1) fail("copied a dead element");
        ++live;
    }
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        if (state != 1) fail("destroyed twice");
        state = 0;
        --live;
    }
};

struct Rec {
    std::uint64_t key;
    std::uint64_t id;
};

// Answers from the input, cycling.
struct Answers {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t at = 0;
    bool next() {
        if (n == 0) return false;
        bool b = (p[(at / 8) % n] >> (at % 8)) & 1;
        ++at;
        return b;
    }
};

struct Thrown {};

template <class T>
void check_ids(const std::vector<T>& v) {
    std::vector<std::uint64_t> ids;
    for (const T& x : v) ids.push_back(x.id);
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] != i) fail("an element was lost or duplicated");
}

template <class T>
std::vector<T> make(const std::vector<std::uint64_t>& keys) {
    std::vector<T> v;
    v.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) v.push_back(T{keys[i], i});
    return v;
}
template <>
std::vector<Counted> make<Counted>(const std::vector<std::uint64_t>& keys) {
    std::vector<Counted> v;
    v.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) v.emplace_back(keys[i], i);
    return v;
}

template <class T>
slice::SliceMut<T> mut(std::vector<T>& v) {
    return slice::SliceMut<T>(v.data(), v.size());
}

template <class T>
void consistent(const std::vector<std::uint64_t>& keys) {
    auto by_key = [](const T& a, const T& b) { return a.key < b.key; };
    std::vector<Rec> want = make<Rec>(keys);
    std::stable_sort(want.begin(), want.end(), [](const Rec& a, const Rec& b) { return a.key < b.key; });
    std::vector<T> s = make<T>(keys);
    aslice::sort_by(mut(s), by_key);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].id != want[i].id) fail("stable sort differs from std::stable_sort");
    std::vector<T> u = make<T>(keys);
    slice::sort_unstable_by(mut(u), by_key);
    for (std::size_t i = 0; i < u.size(); ++i)
        if (u[i].key != want[i].key) fail("unstable sort is not sorted");
    check_ids(u);
}

template <class T>
void throwing(const std::vector<std::uint64_t>& keys, std::size_t throw_at, bool stable) {
    long live_before = Counted::live;
    {
        std::vector<T> v = make<T>(keys);
        std::size_t calls = 0;
        auto less = [&](const T& a, const T& b) {
            if (++calls == throw_at) throw Thrown{};
            return a.key < b.key;
        };
        try {
            if (stable)
                aslice::sort_by(mut(v), less);
            else
                slice::sort_unstable_by(mut(v), less);
        } catch (const Thrown&) {
        }
        check_ids(v);
    }
    if (Counted::live != live_before) fail("elements leaked or were destroyed twice");
}

void arbitrary_by_construction(const std::vector<std::uint64_t>& keys, Answers answers, bool stable) {
    long live_before = Counted::live;
    {
        std::vector<Counted> v = make<Counted>(keys);
        auto less = [&](const Counted&, const Counted&) { return answers.next(); };
        if (stable)
            aslice::sort_by(mut(v), less);
        else
            slice::sort_unstable_by(mut(v), less);
        check_ids(v);
    }
    if (Counted::live != live_before) fail("elements leaked or were destroyed twice");
}

void arbitrary_pieces(const std::vector<std::uint64_t>& keys, Answers answers) {
    std::size_t n = keys.size();
    if (n < 2) return;
    auto answer = [&](const Rec&, const Rec&) { return answers.next(); };
    sort::shared::IsLess<decltype(answer), true> is_less{answer};

    // The two-ended merge: false or true, the source keeps every element.
    std::size_t m = n < 32 ? n : 32;
    std::vector<Rec> src = make<Rec>(std::vector<std::uint64_t>(keys.begin(), keys.begin() + m));
    std::vector<Rec> dst(m);
    (void)sort::shared::smallsort::bidirectional_merge(src.data(), m, dst.data(), is_less);
    check_ids(src);

    std::vector<Rec> v = make<Rec>(keys);
    std::size_t pivot = keys[0] % n;
    std::size_t num_lt = sort::unstable::quicksort::partition(v.data(), n, pivot, is_less);
    if (num_lt >= n) fail("partition length out of range");
    check_ids(v);
    sort::unstable::heapsort::heapsort(v.data(), n, is_less);
    check_ids(v);
    std::vector<sort::shared::Slot<Rec>> scratch(n);
    auto part = sort::stable::quicksort::stable_partition(v.data(), n, scratch[0].get(), n, pivot, (keys[0] & 1) != 0,
                                                          is_less);
    if (part.num_left > n || part.pivot_pos >= n) fail("stable partition out of range");
    check_ids(v);
    sort::stable::merge::merge(v.data(), n, scratch[0].get(), n, keys[n - 1] % n, is_less);
    check_ids(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::uint8_t mode = data[0];
    // Keys: the bytes after the mode, up to a split the second byte picks; answers: the rest.
    std::size_t rest = size - 2;
    std::size_t key_len = rest == 0 ? 0 : data[1] % (rest + 1);
    const std::uint8_t* kp = data + 2;
    std::vector<std::uint64_t> keys;
    // Low bits of the mode stretch the keys: each byte repeated, for lengths past the small sorts.
    std::size_t repeat = 1 + (mode >> 5);
    for (std::size_t i = 0; i < key_len; ++i)
        for (std::size_t r = 0; r < repeat; ++r) keys.push_back(kp[i] % (1 + (mode & 0x1f) * 8));
    Answers answers{kp + key_len, rest - key_len};

    switch (mode % 4) {
        case 0:
            consistent<Rec>(keys);
            consistent<Counted>(keys);
            break;
        case 1:
            arbitrary_by_construction(keys, answers, false);
            arbitrary_by_construction(keys, answers, true);
            break;
        case 2: {
            std::size_t throw_at = 1 + (rest - key_len > 0 ? kp[key_len] : 0) * (1 + keys.size() / 16);
            throwing<Rec>(keys, throw_at, true);
            throwing<Rec>(keys, throw_at, false);
            throwing<Counted>(keys, throw_at, true);
            throwing<Counted>(keys, throw_at, false);
            break;
        }
        default:
            arbitrary_pieces(keys, answers);
            break;
    }
    return 0;
}

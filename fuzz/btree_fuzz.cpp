// BTreeMap under operations decoded from the input, against std::map, with the tree's invariants
// checked after every step. The same operations run on a map of plain integers (slots moved by
// bytes) and on a map of tracked objects (moved by their move constructors, each knowing its own
// address), whose objects must all be gone, each dropped once, when the map is.
//
// Input: a sequence of operations, each an opcode byte followed by its operands; keys are 10
// bits (two bytes), so that keys collide and trees still grow three levels deep.
#include <lumo/alloc/collections/btree/map.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <vector>

namespace {

namespace bt = lumo::alloc::collections::btree;
using lumo::core::ops::Bound;

// Prints the broken expectation with its step and aborts, so the fuzzer sees a crash for this
// input. Callers rely on it never returning, since later lines would use results that have already
// proved wrong.
[[noreturn]] void fail(const char* what, int step) {
    std::fprintf(stderr, "btree_fuzz: %s (step %d)\n", what, step);
    std::abort();
}

// Constructors, including copy and move, add one and the destructor subtracts one. A leak leaves
// the count above zero and an extra drop pushes it below, so the type is signed and the final test
// is for exactly zero.
long live_objects = 0;
// A sticky flag rather than an immediate abort, because Tracked does not know the current step.
// Run::op tests it after each operation, and the entry point tests it once more after the maps are
// destroyed.
bool object_misused = false;

// Tracked: an integer that knows its own address (so a move by bytes shows) and whether it was
// dropped.
struct Tracked {
    int v;
    // Equals this from construction until destruction. An object copied bytewise from one slot to
    // another still holds the old slot's address here, which check() notices.
    const Tracked* self;
    bool dropped = false;
    explicit Tracked(int x) : v(x), self(this) { ++live_objects; }
    Tracked(const Tracked& o) : v(o.v), self(this) {
        o.check();
        ++live_objects;
    }
    // The source is left unchanged and still counts as live: a moved-from object must have its own
    // destructor run, or live_objects ends above zero.
    Tracked(Tracked&& o) noexcept : v(o.v), self(this) {
        o.check();
        ++live_objects;
    }
    // With assignment deleted, and no move assignment declared, a container can only relocate an
    // object by constructing a new one and destroying the old.
    Tracked& operator=(const Tracked&) = delete;
    // The check comes before the fields are overwritten, so it judges the state the object had
    // while alive. Clearing self afterwards makes later use of the dead slot fail the same check.
    ~Tracked() {
        check();
        dropped = true;
        self = nullptr;
        --live_objects;
    }
    void check() const {
        if (self != this || dropped) object_misused = true;
    }
    // Checks both operands, so each key comparison during a tree search also tests that the stored
    // keys are in place and alive.
    friend std::strong_ordering operator<=>(const Tracked& a, const Tracked& b) {
        a.check();
        b.check();
        return a.v <=> b.v;
    }
    friend bool operator==(const Tracked& a, const Tracked& b) { return a.v == b.v; }
};

// Hands out the input one byte at a time. Once the input is exhausted byte() yields 0, so an
// operation cut off in the middle still runs, with zeros for its remaining operands.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // The mask keeps keys between 0 and 1023, whatever the two bytes hold.
    int key() { return (byte() | (byte() << 8)) & 0x3FF; }
};

int value_of(int v) { return v; }
int value_of(const Tracked& t) { return t.v; }
template <class T>
T make(int v) {
    return T(v);
}

// One map under test, K and V made from ints.
template <class K, class V>
struct Subject {
    bt::BTreeMap<K, V> m;

    // The cheaper comparison made after every operation: length and tree structure only. An empty
    // text from check_invariants means the tree is intact; otherwise the text names the broken
    // rule and is printed before aborting.
    void check(const std::map<int, int>& ref, int step) const {
        if (m.len() != ref.size()) fail("len() differs from std::map", step);
        lumo::Str broken = bt::detail::check_invariants(m);
        if (!broken.is_empty()) {
            std::fprintf(stderr, "btree_fuzz: %.*s\n", static_cast<int>(broken.len()), broken.data());
            fail("a tree invariant is broken", step);
        }
    }
    // Walks the whole map in both directions against the reference. The forward pass compares keys
    // and values, the backward pass only keys. Each also tests that the reference is used up, so
    // missing entries at the end are noticed.
    void check_all(const std::map<int, int>& ref, int step) const {
        auto r = ref.begin();
        for (auto [k, v] : m) {
            if (r == ref.end() || r->first != value_of(k) || r->second != value_of(v)) fail("iteration differs", step);
            ++r;
        }
        if (r != ref.end()) fail("iteration ends early", step);
        auto it = m.iter();
        auto b = ref.rbegin();
        while (auto kv = it.next_back()) {
            if (b == ref.rend() || b->first != value_of(kv->first)) fail("backward iteration differs", step);
            ++b;
        }
        if (b != ref.rend()) fail("backward iteration ends early", step);
    }
};

// The reference and both subjects, stepped together; every operation's result is compared.
struct Run {
    std::map<int, int> ref;
    Subject<int, int> plain;
    Subject<Tracked, Tracked> tracked;
    int step = 0;

    // had and old describe the reference before this insertion: an existing key must give back its
    // old value, a new key must give nothing.
    template <class S>
    void insert(S& s, int k, int v, bool had, int old) {
        using K = typename decltype(s.m)::key_type;
        using V = typename decltype(s.m)::mapped_type;
        auto r = s.m.insert(make<K>(k), make<V>(v));
        if (r.is_some() != had || (had && value_of(*r) != old)) fail("insert result", step);
    }
    template <class S>
    void remove(S& s, int k, bool had, int old) {
        using K = typename decltype(s.m)::key_type;
        auto r = s.m.remove(make<K>(k));
        if (r.is_some() != had || (had && value_of(*r) != old)) fail("remove result", step);
    }
    template <class S>
    void get(S& s, int k) {
        using K = typename decltype(s.m)::key_type;
        auto r = s.m.get(make<K>(k));
        auto it = ref.find(k);
        if (r.is_some() != (it != ref.end()) || (r.is_some() && value_of(*r) != it->second)) fail("get result", step);
    }
    // Toggles the key: an occupied entry is removed, a vacant one is filled. The caller has to
    // apply the same toggle to ref, and only after both subjects have run, because ref.at(k) is
    // read here.
    template <class S>
    void entry(S& s, int k, int v) {
        using K = typename decltype(s.m)::key_type;
        using V = typename decltype(s.m)::mapped_type;
        auto e = s.m.entry(make<K>(k));
        if (e.is_occupied() != (ref.count(k) != 0)) fail("entry kind", step);
        if (e.is_occupied()) {
            auto o = std::move(e).into_occupied();
            if (value_of(std::move(*o).remove()) != ref.at(k)) fail("occupied entry value", step);
        } else {
            auto o = std::move(*std::move(e).into_vacant()).insert_entry(make<V>(v));
            if (value_of(o.key()) != k || value_of(o.get()) != v) fail("vacant entry insert", step);
        }
    }
    template <class S>
    void pop(S& s, bool first) {
        auto r = first ? s.m.pop_first() : s.m.pop_last();
        if (r.is_some() != !ref.empty()) fail("pop result", step);
        if (r.is_some()) {
            auto it = first ? ref.begin() : std::prev(ref.end());
            if (value_of(r->first) != it->first || value_of(r->second) != it->second) fail("popped pair", step);
        }
    }
    template <class S>
    void range(S& s, int a, int b, uint8_t kinds, uint8_t directions) {
        using K = typename decltype(s.m)::key_type;
        // The ends are put in order because the reference loop below walks from first until it
        // meets last, and would never meet it if first lay beyond.
        if (a > b) std::swap(a, b);
        // Bits 0 and 1 include the lower and upper key; bits 2 and 3 remove that bound altogether
        // and win over the include bits. With kinds = 1, a = 5 and b = 9 the range holds 5 to 8.
        bool lo_in = kinds & 1, hi_in = kinds & 2, lo_open = kinds & 4, hi_open = kinds & 8;
        // For equal keys with both ends excluded, upper_bound(a) would lie after lower_bound(b)
        // whenever the key is present, and the walk over ref would miss its end. Including the
        // upper end gives an empty range instead.
        if (a == b && !lo_in && !hi_in) hi_in = true;
        Bound<K> lo = lo_open ? Bound<K>(lumo::core::ops::Unbounded) : lo_in ? Bound<K>::included(make<K>(a)) : Bound<K>::excluded(make<K>(a));
        Bound<K> hi = hi_open ? Bound<K>(lumo::core::ops::Unbounded) : hi_in ? Bound<K>::included(make<K>(b)) : Bound<K>::excluded(make<K>(b));
        auto first = lo_open ? ref.begin() : lo_in ? ref.lower_bound(a) : ref.upper_bound(a);
        auto last = hi_open ? ref.end() : hi_in ? ref.upper_bound(b) : ref.lower_bound(b);
        std::vector<int> want;
        for (auto i = first; i != last; ++i) want.push_back(i->first);
        std::vector<int> front, back;
        auto r = s.m.range(lo, hi);
        for (int i = 0;; ++i) {
            // The eight direction bits repeat as a pattern. For keys 1, 2, 3, 4 and directions =
            // 2, the second step takes 4 from the back and the others take 1, 2, 3 from the front.
            bool from_back = (directions >> (i & 7)) & 1;
            auto kv = from_back ? r.next_back() : r.next();
            if (kv.is_none()) break;
            (from_back ? back : front).push_back(value_of(kv->first));
        }
        // Keys taken from the back arrive in descending order, so they are appended reversed. A
        // key yielded from both ends, or from neither, makes the joined list differ from want.
        front.insert(front.end(), back.rbegin(), back.rend());
        if (front != want) fail("range differs", step);
    }
    template <class S>
    void cursor(S& s, int k, uint8_t op, int v) {
        using K = typename decltype(s.m)::key_type;
        using V = typename decltype(s.m)::mapped_type;
        // The cursor stands in the gap before the first key not less than k, and at marks the same
        // place in the reference. If no such key exists, at is end() and the cursor has nothing
        // after it.
        auto c = s.m.lower_bound_mut(Bound<K>::included(make<K>(k)));
        auto at = ref.lower_bound(k);
        switch (op % 4) {
            case 0: {
                // An insertion just before the gap keeps the order only if k is absent; if
                // present, k is the next key and the call must report an error. After a success
                // the new pair lies behind the cursor.
                bool fits = ref.count(k) == 0;
                if (c.insert_before(make<K>(k), make<V>(v)).is_ok() != fits) fail("cursor insert_before", step);
                auto prev = c.peek_prev();
                if (fits && (prev.is_none() || value_of(prev->first) != k)) fail("cursor after insert_before", step);
                break;
            }
            case 1: {
                auto r = c.remove_next();
                if (r.is_some() != (at != ref.end()) || (r.is_some() && value_of(r->first) != at->first))
                    fail("cursor remove_next", step);
                auto next = c.peek_next();
                // ref still contains the removed pair at this point, so the expected neighbour is
                // one past at, or end() if nothing was removed.
                auto after = at == ref.end() ? at : std::next(at);
                if (next.is_some() != (after != ref.end()) || (next.is_some() && value_of(next->first) != after->first))
                    fail("cursor position after remove_next", step);
                break;
            }
            case 2: {
                auto r = c.remove_prev();
                if (r.is_some() != (at != ref.begin()) || (r.is_some() && value_of(r->first) != std::prev(at)->first))
                    fail("cursor remove_prev", step);
                break;
            }
            default: {
                auto n = c.next();
                if (n.is_some() != (at != ref.end()) || (n.is_some() && value_of(n->first) != at->first)) fail("cursor next", step);
                auto p = c.prev();
                // After a successful next(), prev() has at least that same pair to return. If
                // next() found nothing, prev() still finds the last pair, so only an empty map
                // gives none.
                if (p.is_some() != (at != ref.end() || at != ref.begin())) fail("cursor prev", step);
            }
        }
    }
    template <class S>
    void drain(S& s, uint8_t take, uint8_t directions) {
        // Works on a copy, so the subject and ref stay as they were. At most take pairs are
        // consumed from either end; the rest are left for the iterator's destructor, and any
        // tracked object it forgets shows up in live_objects at the end.
        auto copy = s.m;
        if (!(copy == s.m)) fail("a copy differs", step);
        auto it = std::move(copy).into_iter();
        auto lo = ref.begin();
        auto hi = ref.end();
        for (int i = 0; i < take && lo != hi; ++i) {
            bool from_back = (directions >> (i & 7)) & 1;
            auto kv = from_back ? it.next_back() : it.next();
            if (kv.is_none()) fail("into_iter ends early", step);
            int want = from_back ? (--hi)->first : (lo++)->first;
            if (value_of(kv->first) != want) fail("into_iter differs", step);
        }
        if (it.len() != static_cast<size_t>(std::distance(lo, hi))) fail("into_iter len", step);
    }

    // Decodes and runs one operation. Both subjects go first and ref changes last, since the
    // helpers read their expected results from the state before the operation. At least the opcode
    // byte is consumed, which lets the caller's loop end.
    void op(Reader& in) {
        uint8_t code = in.byte();
        int k = in.key();
        switch (code % 11) {
            case 0:
            case 1: {
                int v = in.byte();
                auto it = ref.find(k);
                bool had = it != ref.end();
                int old = had ? it->second : 0;
                insert(plain, k, v, had, old);
                insert(tracked, k, v, had, old);
                ref[k] = v;
                break;
            }
            case 2: {
                auto it = ref.find(k);
                bool had = it != ref.end();
                int old = had ? it->second : 0;
                remove(plain, k, had, old);
                remove(tracked, k, had, old);
                if (had) ref.erase(it);
                break;
            }
            case 3:
                get(plain, k);
                get(tracked, k);
                break;
            case 4: {
                int v = in.byte();
                entry(plain, k, v);
                entry(tracked, k, v);
                if (ref.count(k)) ref.erase(k);
                else ref[k] = v;
                break;
            }
            case 5: {
                bool first = k & 1;
                pop(plain, first);
                pop(tracked, first);
                // The guard matters because begin() and prev(end()) name no element in an empty
                // map.
                if (!ref.empty()) ref.erase(first ? ref.begin() : std::prev(ref.end()));
                break;
            }
            case 6: {
                int b = in.key();
                uint8_t kinds = in.byte(), dirs = in.byte();
                range(plain, k, b, kinds, dirs);
                range(tracked, k, b, kinds, dirs);
                break;
            }
            case 7: {
                uint8_t which = in.byte();
                int v = in.byte();
                cursor(plain, k, which, v);
                cursor(tracked, k, which, v);
                auto at = ref.lower_bound(k);
                // Repeats on ref what the cursor did to the subjects. The remaining case only
                // moves the cursor, so it changes nothing here.
                switch (which % 4) {
                    case 0:
                        if (!ref.count(k)) ref[k] = v;
                        break;
                    case 1:
                        if (at != ref.end()) ref.erase(at);
                        break;
                    case 2:
                        if (at != ref.begin()) ref.erase(std::prev(at));
                        break;
                }
                break;
            }
            case 8: {
                uint8_t take = in.byte(), dirs = in.byte();
                drain(plain, take, dirs);
                drain(tracked, take, dirs);
                break;
            }
            case 9: {
                // A run of keys in order from k: deep trees from short inputs.
                int count = in.byte() % 64;
                for (int i = 0; i < count; ++i) {
                    // Keys wrap past the top: from k = 1020 the sixth key is 1025 & 1023 = 1.
                    int key = (k + i) & 0x3FF;
                    auto it = ref.find(key);
                    bool had = it != ref.end();
                    int old = had ? it->second : 0;
                    insert(plain, key, i, had, old);
                    insert(tracked, key, i, had, old);
                    ref[key] = i;
                }
                break;
            }
            default:
                // Clearing needs the low four key bits to be zero, one key in sixteen, so that
                // trees usually survive long enough to grow; the other keys trigger a full
                // comparison.
                if ((k & 15) == 0) {
                    plain.m.clear();
                    tracked.m.clear();
                    ref.clear();
                } else {
                    plain.check_all(ref, step);
                    tracked.check_all(ref, step);
                }
        }
        plain.check(ref, step);
        tracked.check(ref, step);
        if (object_misused) fail("a tracked object was moved by bytes or used after it was dropped", step);
        ++step;
    }
};

}  // namespace

// Called by libFuzzer repeatedly in one process, so the globals are reset first and each input
// starts with empty maps. The inner block ends before the last two checks because the maps'
// destructors must already have dropped their objects. Step -1 marks a failure found after the
// run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    live_objects = 0;
    object_misused = false;
    {
        Run run;
        Reader in{data, size};
        while (!in.empty()) run.op(in);
        run.plain.check_all(run.ref, run.step);
        run.tracked.check_all(run.ref, run.step);
    }
    if (object_misused) fail("a tracked object was moved by bytes or used after it was dropped", -1);
    if (live_objects != 0) fail("tracked objects outlived their map", -1);
    return 0;
}

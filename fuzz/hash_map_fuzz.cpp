// HashMap under operations decoded from the input, against std::unordered_map, on a map of plain
// integers (moved by bytes) and on a map of tracked objects (moved by their move constructors,
// each knowing its own address), whose objects must all be gone, each dropped once, when the map
// is. The fast hasher over a key mask of 9 bits keeps probe chains long and tombstones many.
//
// Input: opcode bytes, each followed by its operands (a 16-bit key, a byte of value).
#include <lumo/core/hash/fast.hpp>
#include <lumo/std/collections/hash/map.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace {

[[noreturn]] void fail(const char* what, int step) {
    std::fprintf(stderr, "hash_map_fuzz: %s (step %d)\n", what, step);
    std::abort();
}

// Raised by each Tracked constructor and lowered by the destructor; assignment leaves it alone, as
// both objects go on existing.
long live_objects = 0;
// Set by Tracked::check and never cleared; run tests it after each operation, so the report names
// the step.
bool misused = false;

// self holds the address the object was constructed at. A byte copy carries the old address along,
// which the next check on the copy notices.
struct Tracked {
    unsigned v;
    const Tracked* self;
    bool dropped = false;
    explicit Tracked(unsigned x) : v(x), self(this) { ++live_objects; }
    Tracked(const Tracked& o) : v(o.v), self(this) {
        o.check();
        ++live_objects;
    }
    // The source stays alive and counted after the move, so its own destructor still has to run.
    Tracked(Tracked&& o) noexcept : v(o.v), self(this) {
        o.check();
        ++live_objects;
    }
    Tracked& operator=(Tracked&& o) noexcept {
        check();
        o.check();
        // Only v is taken over: self must go on naming this object's address.
        v = o.v;
        return *this;
    }
    ~Tracked() {
        check();
        dropped = true;
        --live_objects;
    }
    void check() const {
        if (self != this || dropped) misused = true;
    }
    friend bool operator==(const Tracked& a, const Tracked& b) {
        a.check();
        b.check();
        return a.v == b.v;
    }
};
// Hashes v alone, in line with operator==; mixing in self would give equal keys different hashes.
template <class H>
void lumo_hash(const Tracked& t, H& h) {
    t.check();
    h.write_u32(t.v);
}

// K serves as both key and value, so misplaced values are noticed just like misplaced keys. The
// reference holds bare numbers and creates no Tracked objects.
template <class K, class S, class Make>
void run(const uint8_t* data, size_t size, Make make) {
    lumo::std::collections::HashMap<K, K, S> map;
    std::unordered_map<unsigned, unsigned> ref;
    size_t at = 0;
    int step = 0;
    // Reads past the end give 0, so an operation cut off by the end of the input still runs, with
    // zero operands.
    auto byte = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    while (at < size) {
        ++step;
        unsigned op = byte() % 8;
        // The mask leaves 512 keys, so operations often meet a key that is already there.
        unsigned key = (byte() | (byte() << 8)) & 0x1FF;
        unsigned value = byte();
        switch (op) {
            case 0:
            case 1: {
                auto old = map.insert(make(key), make(value));
                auto it = ref.find(key);
                if (old.is_some() != (it != ref.end())) fail("insert: old value", step);
                // Reached only when both sides agree on presence, so it is not end() when old
                // holds a value.
                if (old.is_some() && old.unwrap_unchecked().v != it->second) fail("insert: wrong old value", step);
                ref[key] = value;
                break;
            }
            case 2: {
                auto old = map.remove(make(key));
                auto it = ref.find(key);
                if (old.is_some() != (it != ref.end())) fail("remove", step);
                if (it != ref.end()) {
                    if (old.unwrap_unchecked().v != it->second) fail("remove: wrong value", step);
                    ref.erase(it);
                }
                break;
            }
            case 3: {
                auto got = map.get(make(key));
                auto it = ref.find(key);
                if (got.is_some() != (it != ref.end())) fail("get", step);
                if (got.is_some() && got.unwrap_unchecked().v != it->second) fail("get: wrong value", step);
                break;
            }
            case 4: {
                // An occupied entry gains 1 and ignores value; a vacant one takes value. With key
                // 5 absent, value 9 stores 9, and a second round with value 3 gives 10. The object
                // made for or_insert exists either way and must be dropped even when unused.
                map.entry(make(key)).and_modify([](K& v) { v.v += 1; }).or_insert(make(value));
                auto it = ref.find(key);
                if (it != ref.end()) it->second += 1;
                else ref[key] = value;
                break;
            }
            case 5: {
                // m runs from 2 to 5: value 7 gives 5, which removes keys 0, 5, 10 and so on.
                // retain keeps what its predicate accepts, while the loop below erases the
                // complement.
                unsigned m = value % 4 + 2;
                map.retain([m](const K& k, K&) { return k.v % m != 0; });
                for (auto it = ref.begin(); it != ref.end();) it = it->first % m == 0 ? ref.erase(it) : std::next(it);
                break;
            }
            case 6: {
                if (value < 16) {
                    // Takes up to 15 entries, possibly asking beyond the last one, then drops the
                    // drain early. The map must be empty once d is gone at the end of this block,
                    // however few were taken.
                    auto d = map.drain();
                    for (unsigned i = 0; i < value; ++i) (void)d.next();
                    ref.clear();
                } else if (value < 64) {
                    // Neither shrinking nor reserving may change the contents, so the reference
                    // stays as it is.
                    map.shrink_to_fit();
                } else {
                    map.reserve(value);
                }
                break;
            }
            default: {
                // The lookup catches a stale or foreign pair; the count catches an entry that was
                // skipped or visited twice.
                size_t n = 0;
                for (auto [k, v] : map) {
                    auto it = ref.find(k.v);
                    if (it == ref.end() || it->second != v.v) fail("iteration: pair not in the reference", step);
                    ++n;
                }
                if (n != ref.size()) fail("iteration: count", step);
            }
        }
        // The temporaries of the case are destroyed by now, so checks made in their destructors
        // count for this step.
        if (map.len() != ref.size()) fail("len", step);
        if (misused) fail("an object was used after its drop or moved by bytes", step);
    }
}

struct Plain {
    unsigned v;
    friend bool operator==(Plain a, Plain b) { return a.v == b.v; }
};
template <class H>
void lumo_hash(Plain p, H& h) {
    h.write_u32(p.v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run<Plain, lumo::core::hash::FastState>(data, size, [](unsigned x) { return Plain{x}; });
    run<Tracked, lumo::std::hash::RandomState>(data, size, [](unsigned x) { return Tracked(x); });
    // Both maps died when run returned. A positive count means a leaked object, a negative one a
    // double drop; step 0 stands for after the run, as steps start at 1.
    if (live_objects != 0) fail("objects left alive after the map was dropped", 0);
    return 0;
}

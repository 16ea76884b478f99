// Hashing (SipHash against its published vectors, the Hash forms of the library's types) and
// HashMap / HashSet: a randomised differential run against std::unordered_map with counted
// keys and values, the API, colliding keys, and iteration orders that differ between processes.
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/hash/fast.hpp>
#include <lumo/core/hash/sip.hpp>
#include <lumo/std/collections/hash/map.hpp>
#include <lumo/std/collections/hash/set.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/path/path.hpp>

#include <lumo/std/panic/catch_unwind.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/child.hpp"

namespace {

using lumo::u64;
using lumo::u8;
using lumo::usize;
using lumo::alloc::string::String;
using lumo::core::str::Str;
using lumo::std::collections::HashMap;
using lumo::std::collections::HashSet;
namespace hash = lumo::core::hash;

// Keys and values that count themselves: every object made is dropped exactly once, and
// nothing is used after it was dropped or moved from. Non-trivial, so the table moves them
// through their move constructor.
struct Census {
    // Addresses of the objects made and not yet dropped. A multiset keeps two entries when an
    // object is made on top of one that was never dropped; a plain set would merge them and hide
    // the missed drop.
    std::multiset<const void*> live;
    long made = 0;
    long dropped = 0;
    // Faults are collected here instead of being asserted where they occur, because the checks run
    // inside constructors, destructors and noexcept moves. The test looks at the list after every
    // step.
    std::vector<std::string> faults;
};
// Shared by every Counted. It may be reset only while no Counted is alive: an older object's
// destructor would not find its address and would record a fault.
Census census;

struct Counted {
    u64 v = 0;
    bool moved_from = false;
    explicit Counted(u64 x) : v(x) { made(); }
    // A copy is an object of its own, counted as made. The source is checked first, so copying out
    // of a dropped slot or a moved-from object is recorded.
    Counted(const Counted& o) : v(o.v) {
        o.check("copied");
        made();
    }
    // Moving does not end the source's life: it stays in `live` and still needs its own drop. A
    // table that grows by moving an element therefore adds one to `made` for the new object and
    // one to `dropped` for the old one.
    Counted(Counted&& o) noexcept : v(o.v) {
        o.check("moved");
        o.moved_from = true;
        made();
    }
    // A moved-from object may be assigned a new value (never a dropped one).
    Counted& operator=(Counted&& o) noexcept {
        // The target must be a live object. Assigning into a raw or already dropped slot, where a
        // constructor call is needed, is recorded here. No object begins or ends, so the counts
        // stay as they are.
        if (census.live.count(this) == 0) census.faults.push_back("assigned to after its drop");
        o.check("moved");
        v = o.v;
        moved_from = false;
        o.moved_from = true;
        return *this;
    }
    Counted& operator=(const Counted& o) {
        v = o.v;
        return *this;
    }
    ~Counted() {
        // Erases through the iterator, which takes out one entry. Erasing by value would remove
        // every entry for this address and lose the trace of a double construction.
        auto it = census.live.find(this);
        if (it == census.live.end()) census.faults.push_back("dropped twice or never made");
        else census.live.erase(it);
        // Counts faulty drops too, so `made` and `dropped` drift apart when an object is dropped
        // twice.
        ++census.dropped;
    }
    void made() {
        census.live.insert(this);
        ++census.made;
    }
    // Tests the two faults separately, and `what` names the operation, giving texts such as
    // "hashed after a move".
    void check(const char* what) const {
        if (moved_from) census.faults.push_back(std::string(what) + " after a move");
        if (census.live.count(this) == 0) census.faults.push_back(std::string(what) + " after its drop");
    }
    // Compares the value alone, but checks both sides, so a table that compares against a slot it
    // has already emptied is caught during the probe.
    friend bool operator==(const Counted& a, const Counted& b) {
        a.check("compared");
        b.check("compared");
        return a.v == b.v;
    }
};
// Hashes just `v`, the field equality looks at, so equal keys hash alike whatever their
// bookkeeping says.
template <class H>
void lumo_hash(const Counted& c, H& h) {
    c.check("hashed");
    hash::hash(c.v, h);
}

// The caller names the state type and the value's type is deduced. Every call builds a new S, so
// results of two calls can be compared only for a state whose default objects are all alike, as
// the tests expect of FastState; two RandomState objects give different hashes.
template <class S, class T>
u64 hash_with(const T& v) {
    return hash::hash_one(S(), v);
}

// Copies by length, so a zero byte inside the text would survive.
std::string str(const String& s) { return std::string(s.as_str().data(), s.len()); }

// A 24-byte key whose bytes 8 to 15 are the fast hasher's multiplier; equality is counted.
struct CollidingKey {
    std::vector<u8> bytes;
    // One counter for all keys, so it has to be set to 0 before each measurement.
    static long comparisons;
    // Bytes 0 to 7 hold `i`, which makes keys with different `i` unequal, and bytes 16 to 23 stay
    // 0 from resize().
    static CollidingKey make(u64 i) {
        CollidingKey k;
        k.bytes.resize(24);
        // Has to stay equal to the constant inside the fast hasher. If the two drift apart the
        // keys no longer collide, and the collision test reports it in its first comparison.
        u64 mul = 0x9e3779b97f4a7c15ull;
        memcpy(k.bytes.data(), &i, 8);
        memcpy(k.bytes.data() + 8, &mul, 8);
        return k;
    }
    friend bool operator==(const CollidingKey& a, const CollidingKey& b) {
        ++comparisons;
        return a.bytes == b.bytes;
    }
};
long CollidingKey::comparisons = 0;
template <class H>
void lumo_hash(const CollidingKey& k, H& h) {
    // All 24 bytes go in as one write, without a length, so the hasher sees exactly the layout
    // that make() prepared.
    h.write(lumo::core::slice::Slice<u8>(k.bytes.data(), k.bytes.size()));
}

}  // namespace

TEST(SipHash, PublishedVectorsOfBothRoundCounts) {
    // Key 00 01 .. 0f, messages 00 01 .. (n-1) for n = 0 .. 63, as 64-bit little-endian words.
    // SipHash-2-4: the reference implementation's vectors. SipHash-1-3: the same inputs under
    // one compression and three finalisation rounds.
    const u64 v24[64] = {0x726fdb47dd0e0e31ull, 0x74f839c593dc67fdull, 0x0d6c8009d9a94f5aull, 0x85676696d7fb7e2dull, 0xcf2794e0277187b7ull, 0x18765564cd99a68dull, 0xcbc9466e58fee3ceull, 0xab0200f58b01d137ull, 0x93f5f5799a932462ull, 0x9e0082df0ba9e4b0ull, 0x7a5dbbc594ddb9f3ull, 0xf4b32f46226bada7ull, 0x751e8fbc860ee5fbull, 0x14ea5627c0843d90ull, 0xf723ca908e7af2eeull, 0xa129ca6149be45e5ull, 0x3f2acc7f57c29bdbull, 0x699ae9f52cbe4794ull, 0x4bc1b3f0968dd39cull, 0xbb6dc91da77961bdull, 0xbed65cf21aa2ee98ull, 0xd0f2cbb02e3b67c7ull, 0x93536795e3a33e88ull, 0xa80c038ccd5ccec8ull, 0xb8ad50c6f649af94ull, 0xbce192de8a85b8eaull, 0x17d835b85bbb15f3ull, 0x2f2e6163076bcfadull, 0xde4daaaca71dc9a5ull, 0xa6a2506687956571ull, 0xad87a3535c49ef28ull, 0x32d892fad841c342ull, 0x7127512f72f27cceull, 0xa7f32346f95978e3ull, 0x12e0b01abb051238ull, 0x15e034d40fa197aeull, 0x314dffbe0815a3b4ull, 0x027990f029623981ull, 0xcadcd4e59ef40c4dull, 0x9abfd8766a33735cull, 0x0e3ea96b5304a7d0ull, 0xad0c42d6fc585992ull, 0x187306c89bc215a9ull, 0xd4a60abcf3792b95ull, 0xf935451de4f21df2ull, 0xa9538f0419755787ull, 0xdb9acddff56ca510ull, 0xd06c98cd5c0975ebull, 0xe612a3cb9ecba951ull, 0xc766e62cfcadaf96ull, 0xee64435a9752fe72ull, 0xa192d576b245165aull, 0x0a8787bf8ecb74b2ull, 0x81b3e73d20b49b6full, 0x7fa8220ba3b2eceaull, 0x245731c13ca42499ull, 0xb78dbfaf3a8d83bdull, 0xea1ad565322a1a0bull, 0x60e61c23a3795013ull, 0x6606d7e446282b93ull, 0x6ca4ecb15c5f91e1ull, 0x9f626da15c9625f3ull, 0xe51b38608ef25f57ull, 0x958a324ceb064572ull};
    const u64 v13[64] = {0xabac0158050fc4dcull, 0xc9f49bf37d57ca93ull, 0x82cb9b024dc7d44dull, 0x8bf80ab8e7ddf7fbull, 0xcf75576088d38328ull, 0xdef9d52f49533b67ull, 0xc50d2b50c59f22a7ull, 0xd3927d989bb11140ull, 0x369095118d299a8eull, 0x25a48eb36c063de4ull, 0x79de85ee92ff097full, 0x70c118c1f94dc352ull, 0x78a384b157b4d9a2ull, 0x306f760c1229ffa7ull, 0x605aa111c0f95d34ull, 0xd320d86d2a519956ull, 0xcc4fdd1a7d908b66ull, 0x9cf2689063dbd80cull, 0x8ffc389cb473e63eull, 0xf21f9de58d297d1cull, 0xc0dc2f46a6cce040ull, 0xb992abfe2b45f844ull, 0x7ffe7b9ba320872eull, 0x525a0e7fdae6c123ull, 0xf464aeb267349c8cull, 0x45cd5928705b0979ull, 0x3a3e35e3ca9913a5ull, 0xa91dc74e4ade3b35ull, 0xfb0bed02ef6cd00dull, 0x88d93cb44ab1e1f4ull, 0x540f11d643c5e663ull, 0x2370dd1f8c21d1bcull, 0x81157b6c16a7b60dull, 0x4d54b9e57a8ff9bfull, 0x759f12781f2a753eull, 0xcea1a3bebf186b91ull, 0x2cf508d3ada26206ull, 0xb6101c2da3c33057ull, 0xb3f47496ae3a36a1ull, 0x626b57547b108392ull, 0xc1d2363299e41531ull, 0x667cc1923f1ad944ull, 0x65704ffec8138825ull, 0x24f280d1c28949a6ull, 0xc2ca1cedfaf8876bull, 0xc2164bfc9f042196ull, 0xa16e9c9368b1d623ull, 0x49fb169c8b5114fdull, 0x9f3143f8df074c46ull, 0xc6fdaf2412cc86b3ull, 0x7eaf49d10a52098full, 0x1cf313559d292f9aull, 0xc44a30dda2f41f12ull, 0x36fae98943a71ed0ull, 0x318fb34c73f0bce6ull, 0xa27abf3670a7e980ull, 0xb4bcc0db243c6d75ull, 0x23f8d852fdb71513ull, 0x8f035f4da67d8a08ull, 0xd89cd0e5b7e8f148ull, 0xf6f4e6bcf7a644eeull, 0xaec59ad80f1837f2ull, 0xc3b2f6154b6694e0ull, 0x9d199062b7bbb3a8ull};
    // The message buffer is filled once; the loop below hashes its first n bytes, so each length
    // extends the previous message by one byte.
    u8 key[16], msg[64];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<u8>(i);
    for (int i = 0; i < 64; ++i) msg[i] = static_cast<u8>(i);
    u64 k0, k1;
    // Loads the key in the machine's byte order. On a little-endian machine, which the expected
    // words assume, k0 becomes 0x0706050403020100 and k1 0x0f0e0d0c0b0a0908.
    memcpy(&k0, key, 8);
    memcpy(&k1, key + 8, 8);
    // Lengths 0 to 63 cover every number of left-over bytes, 0 to 7, behind 0 to 7 whole words,
    // including the empty message at n = 0. Each length needs new hashers, since a hasher carries
    // the state of what it was given before.
    for (usize n = 0; n < 64; ++n) {
        hash::SipHasher24 a(k0, k1);
        a.write(lumo::core::slice::Slice<u8>(msg, n));
        EXPECT_EQ(a.finish(), v24[n]) << "2-4, length " << n;
        hash::SipHasher13 b(k0, k1);
        b.write(lumo::core::slice::Slice<u8>(msg, n));
        EXPECT_EQ(b.finish(), v13[n]) << "1-3, length " << n;
    }
}

TEST(SipHash, HowTheBytesAreSplitIntoWritesDoesNotMatter) {
    // A fixed seed, so a failing split comes back on the next run.
    std::mt19937_64 rng(7);
    u8 msg[200];
    for (u8& b : msg) b = static_cast<u8>(rng());
    // The lengths sit on and next to multiples of 8, where left-over bytes either fill a word or
    // wait for the next write.
    for (usize n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 200}) {
        hash::SipHasher13 whole(1, 2);
        whole.write(lumo::core::slice::Slice<u8>(msg, n));
        for (int trial = 0; trial < 20; ++trial) {
            hash::SipHasher13 parts(1, 2);
            usize at = 0;
            while (at < n) {
                // Draws 0 to 10 bytes, cut to what is left. A draw of 0 makes an empty write,
                // which must not change the result; `at` stays put and the loop draws again.
                usize len = std::min<usize>(n - at, rng() % 11);
                // A word written whole has to count the same as its 8 bytes. This branch needs a
                // full word at a multiple of 8, so no bytes of an unfinished word are waiting in
                // the hasher; other pieces of 8 bytes go through write().
                if (len == 8 && at % 8 == 0) {
                    u64 w;
                    memcpy(&w, msg + at, 8);
                    parts.write_u64(w);  // the whole-word path
                } else {
                    parts.write(lumo::core::slice::Slice<u8>(msg + at, len));
                }
                at += len;
            }
            EXPECT_EQ(parts.finish(), whole.finish()) << n;
        }
    }
}

TEST(HashForms, EqualValuesHashAlikeAndNeighboursDiffer) {
    using D = lumo::std::hash::RandomState;
    // One state serves all comparisons through `h`, so a difference in hash can come only from the
    // values. A new state for each call would make equal values hash apart.
    D state;
    auto h = [&state](const auto& v) { return hash::hash_one(state, v); };
    String abc = String::from(Str("abc"));
    // HashMap<String, …> is searched with a Str further down, which works only if both forms of
    // the text give one hash.
    EXPECT_EQ(h(abc), h(Str("abc")));
    lumo::alloc::vec::Vec<lumo::u32> v;
    v.push(1);
    v.push(2);
    EXPECT_EQ(h(v), h(v.as_slice()));
    // Owners hash as what they own; a Char and a bool as their values.
    EXPECT_EQ(h(lumo::alloc::boxed::Box<u64>::new_(u64{9})), h(u64{9}));
    EXPECT_EQ(h(lumo::alloc::sync::Arc<u64>::new_(u64{9})), h(u64{9}));
    // U'é' is code point U+00E9, hence the u32 0xE9.
    EXPECT_EQ(h(lumo::Char(U'é')), h(lumo::u32{0xE9}));
    EXPECT_NE(h(true), h(false));
    EXPECT_EQ(h(lumo::std::ffi::OsStr(Str("x"))), h(lumo::core::slice::Slice<u8>(reinterpret_cast<const u8*>("x"), 1)));
    // Paths hash their components, as they compare.
    EXPECT_EQ(h(lumo::std::path::Path("a//b/./c")), h(lumo::std::path::Path("a/b/c")));
    // Both paths hold the letters a, b and c in that order; only the component boundaries differ,
    // three components against two, so the boundaries must enter the hash.
    EXPECT_NE(h(lumo::std::path::Path("a/b/c")), h(lumo::std::path::Path("a/bc")));
    // Where one value's bytes end matters.
    EXPECT_NE(h(std::pair<Str, Str>(Str("ab"), Str("c"))), h(std::pair<Str, Str>(Str("a"), Str("bc"))));
    // The payload 0 alone could look like nothing at all, so whether a value is present has to be
    // hashed as well.
    EXPECT_NE(h(lumo::core::option::Option<u64>(lumo::core::option::None)), h(lumo::core::option::Option<u64>(0)));
    EXPECT_NE(h(std::tuple<u64, u64, u64>(1, 2, 3)), h(std::tuple<u64, u64, u64>(1, 3, 2)));
    // The fast hasher: texts of every length up to 40 that differ in one byte hash apart.
    for (usize n = 1; n <= 40; ++n) {
        // For each length the changed byte visits every position, 820 pairs in all (1 + 2 + … +
        // 40), so a byte that the hasher skipped at some length would show up as an equal pair.
        std::string a(n, 'x');
        for (usize i = 0; i < n; ++i) {
            std::string b = a;
            b[i] = 'y';
            EXPECT_NE(hash_with<hash::FastState>(Str(a.c_str())), hash_with<hash::FastState>(Str(b.c_str()))) << n << " " << i;
        }
    }
    // States of one thread differ, and so do their hashes of one value.
    EXPECT_NE(hash::hash_one(D(), u64{5}), hash::hash_one(D(), u64{5}));
}

TEST(HashMapDifferential, RandomOperationsAgreeWithUnorderedMapAndDropEverythingOnce) {
    // The seed is fixed, so the sequence of operations is the same in each run. The map's own
    // hasher state is not, so the layout of the table can still vary.
    std::mt19937_64 rng(12345);
    // A range of 4 makes nearly every operation hit a key that is present or was just removed,
    // while 20000 gives many misses and lets the table grow large.
    for (u64 key_range : {4ull, 40ull, 700ull, 20000ull}) {
        // Reset while no Counted exists: the previous round's map has gone at the end of its
        // block.
        census = Census();
        {
            HashMap<Counted, Counted> map;
            std::unordered_map<u64, u64> ref;
            // The largest range needs more steps to fill the table: 6 of the 16 draws may insert
            // (0 to 4 and 11), which makes about 22500 attempts in 60000 steps.
            int steps = key_range >= 20000 ? 60000 : 6000;
            for (int step = 0; step < steps; ++step) {
                u64 k = rng() % key_range;
                u64 v = rng();
                switch (rng() % 16) {
                    case 0: case 1: case 2: case 3: case 4: {
                        // insert() hands back the value it replaced. That is compared with the
                        // reference before the reference takes the new value, or the old one would
                        // be lost.
                        auto old = map.insert(Counted(k), Counted(v));
                        auto it = ref.find(k);
                        ASSERT_EQ(old.is_some(), it != ref.end());
                        if (old.is_some()) {
                            ASSERT_EQ(old.unwrap_unchecked().v, it->second);
                        }
                        ref[k] = v;
                        break;
                    }
                    case 5: case 6: case 7: {
                        auto old = map.remove(Counted(k));
                        auto it = ref.find(k);
                        ASSERT_EQ(old.is_some(), it != ref.end());
                        if (it != ref.end()) {
                            // Compared before the erase, because erasing invalidates `it`.
                            ASSERT_EQ(old.unwrap_unchecked().v, it->second);
                            ref.erase(it);
                        }
                        break;
                    }
                    case 8: case 9: case 10: {
                        auto got = map.get(Counted(k));
                        auto it = ref.find(k);
                        ASSERT_EQ(got.is_some(), it != ref.end());
                        if (got.is_some()) {
                            ASSERT_EQ(got.unwrap_unchecked().v, it->second);
                        }
                        break;
                    }
                    case 11: {
                        // A key that is present gets 1 added and keeps its value; an absent one
                        // takes `v` unchanged, since and_modify() acts on an occupied entry only.
                        // The reference follows the same two branches.
                        map.entry(Counted(k)).and_modify([](Counted& c) { c.v += 1; }).or_insert(Counted(v));
                        auto it = ref.find(k);
                        if (it != ref.end()) it->second += 1;
                        else ref[k] = v;
                        break;
                    }
                    case 12:
                        // Bulk operations are kept rare, here about once in 800 steps (1/16 times
                        // 1/50), or they would keep the map almost empty.
                        if (rng() % 50 == 0) {
                            // Gives 2, 3 or 4. Key 0 is a multiple of each and goes every time;
                            // with m = 2 about half of the keys go.
                            u64 m = rng() % 3 + 2;
                            map.retain([m](const Counted& key, Counted&) { return key.v % m != 0; });
                            // erase() returns the iterator behind the removed element, so the loop
                            // never advances one that is no longer valid.
                            for (auto it = ref.begin(); it != ref.end();) it = it->first % m == 0 ? ref.erase(it) : std::next(it);
                        }
                        break;
                    case 13:
                        if (rng() % 200 == 0) {
                            // Take half the pairs out of a drain and let it drop the rest.
                            std::unordered_map<u64, u64> seen;
                            {
                                // The enclosing block ends the drain before the map is looked at
                                // again; its destructor has to drop the pairs not taken and leave
                                // the map empty.
                                auto d = map.drain();
                                // Rounds down: of 5 pairs 2 are taken and 3 are left to the
                                // destructor. An empty map gives 0 and the loop does nothing.
                                usize half = d.len() / 2;
                                for (usize i = 0; i < half; ++i) {
                                    auto kv = d.next();
                                    ASSERT_TRUE(kv.is_some());
                                    seen[kv.unwrap_unchecked().first.v] = kv.unwrap_unchecked().second.v;
                                }
                            }
                            // Runs before the reference is cleared. at() throws for a key the
                            // reference does not hold, so a made-up key fails the test too.
                            for (auto [sk, sv] : seen) ASSERT_EQ(ref.at(sk), sv);
                            ref.clear();
                            ASSERT_TRUE(map.is_empty());
                        }
                        break;
                    case 14:
                        if (rng() % 100 == 0) map.shrink_to_fit();
                        else if (rng() % 100 == 0) map.reserve(rng() % 300);
                        break;
                    default: {
                        // Iteration sees exactly the reference's pairs.
                        if (rng() % 20 != 0) break;
                        // Ordered maps on both sides, so the comparison does not depend on either
                        // table's iteration order.
                        std::map<u64, u64> a(ref.begin(), ref.end()), b;
                        usize n = 0;
                        for (auto [mk, mv] : map) {
                            b[mk.v] = mv.v;
                            ++n;
                        }
                        // Counts the visits separately, because a pair that is visited twice would
                        // disappear in `b`.
                        ASSERT_EQ(n, ref.size());
                        ASSERT_EQ(a, b);
                        // Flips the lowest bit of every value on both sides. A value that
                        // iter_mut() misses, or visits twice and so restores, differs from the
                        // reference at a later comparison.
                        for (auto [mk, mv] : map.iter_mut()) mv.v ^= 1;
                        for (auto& [rk, rv] : ref) rv ^= 1;
                    }
                }
                ASSERT_EQ(map.len(), ref.size());
                // Checked after every step, so a fault is reported close to the operation that
                // caused it. The message is built only on failure, so front() is never called on
                // an empty list.
                ASSERT_TRUE(census.faults.empty()) << census.faults.front();
            }
        }
        // The map was destroyed at the end of the block above, so its destructor's drops are
        // included here and nothing may be left alive.
        EXPECT_TRUE(census.faults.empty()) << census.faults.front();
        EXPECT_TRUE(census.live.empty()) << census.live.size() << " objects never dropped, range " << key_range;
        EXPECT_EQ(census.made, census.dropped);
    }
}

TEST(HashMapApi, InsertGetEntryAndTheirResults) {
    HashMap<String, int> m;
    EXPECT_TRUE(m.insert(String::from(Str("one")), 1).is_none());
    auto old = m.insert(String::from(Str("one")), 11);
    ASSERT_TRUE(old.is_some());
    EXPECT_EQ(old.unwrap_unchecked(), 1);
    // Lookups by the borrowed form.
    EXPECT_EQ(*m.get(Str("one")), 11);
    EXPECT_TRUE(m.contains_key(Str("one")));
    EXPECT_FALSE(m.contains_key(Str("two")));
    *m.get_mut(Str("one")) += 1;
    EXPECT_EQ(*m.get(Str("one")), 12);
    // The key is absent, so the closure supplies 2. On the next line the entry is occupied:
    // and_modify() makes it 20 and the 0 given to or_insert() is not used.
    EXPECT_EQ(m.entry(String::from(Str("two"))).or_insert_with([] { return 2; }), 2);
    m.entry(String::from(Str("two"))).and_modify([](int& v) { v *= 10; }).or_insert(0);
    EXPECT_EQ(*m.get(Str("two")), 20);
    // An absent key gets a value-initialised int, which is 0, and stays in the map; the length of
    // 3 below counts it.
    EXPECT_EQ(m.entry(String::from(Str("three"))).or_default(), 0);
    EXPECT_EQ(m.len(), 3u);
    // Returns the stored key together with the value, while remove() returns the value alone. The
    // second removal finds nothing.
    auto kv = m.remove_entry(Str("three"));
    ASSERT_TRUE(kv.is_some());
    EXPECT_EQ(str(kv.unwrap_unchecked().first), "three");
    EXPECT_TRUE(m.remove(Str("three")).is_none());
    // Equality ignores order and hasher state; Debug is the map form.
    HashMap<String, int> n;
    (void)n.insert(String::from(Str("two")), 20);
    (void)n.insert(String::from(Str("one")), 12);
    // By now `m` holds one = 12 and two = 20, since "three" was removed. `n` got the same pairs in
    // the opposite order and has a state of its own.
    EXPECT_TRUE(m == n);
    (void)n.insert(String::from(Str("one")), 13);
    EXPECT_FALSE(m == n);
    HashMap<int, int> single;
    (void)single.insert(4, 5);
    EXPECT_EQ(str(lumo::alloc::fmt::format<"{:?}">(single)), "{4: 5}");
    EXPECT_EQ(str(lumo::alloc::fmt::format<"{:?}">(HashMap<int, int>())), "{}");
    // Keys, values, extend, clear; a copy is equal.
    std::vector<std::pair<int, int>> more{{1, 10}, {2, 20}, {4, 40}};
    // Key 4 is already there with 5, so extending replaces its value with 40 and the map ends with
    // 3 pairs, not 4. The sums below follow: 1 + 2 + 4 = 7 and 10 + 20 + 40 = 70.
    single.extend(more);
    EXPECT_EQ(single.len(), 3u);
    int ks = 0, vs = 0;
    for (int k : single.keys()) ks += k;
    for (int v : single.values()) vs += v;
    EXPECT_EQ(ks, 7);
    EXPECT_EQ(vs, 70);
    for (int& v : single.values_mut()) v += 1;
    EXPECT_EQ(*single.get(4), 41);
    HashMap<int, int> copy = single;
    EXPECT_TRUE(copy == single);
    // The copy owns its pairs: it still has all three after the original is cleared.
    single.clear();
    EXPECT_TRUE(single.is_empty());
    EXPECT_EQ(copy.len(), 3u);
}

TEST(HashMapApi, CapacityReserveAndShrink) {
    for (usize n : {0, 1, 3, 7, 8, 14, 15, 100, 1000}) {
        auto m = HashMap<u64, u64>::with_capacity(n);
        EXPECT_GE(m.capacity(), n);
        // The capacity may be larger than asked for. What counts is that n insertions into the new
        // map do not change it.
        usize cap = m.capacity();
        for (u64 i = 0; i < n; ++i) (void)m.insert(i, i);
        EXPECT_EQ(m.capacity(), cap) << "grew before its capacity was used, n " << n;
        // Removes the lower half, so that shrinking has something to give back: for n = 15 keys 0
        // to 6 go and 7 to 14 stay. The loop at the end looks the survivors up, as moving to a
        // smaller table must not lose any.
        for (u64 i = 0; i < n / 2; ++i) (void)m.remove(i);
        m.shrink_to_fit();
        EXPECT_GE(m.capacity(), m.len());
        for (u64 i = n / 2; i < n; ++i) EXPECT_EQ(*m.get(i), i);
    }
    HashMap<u64, u64> m;
    // Half of the usize range in elements of 16 bytes is more bytes than a usize can count.
    // try_reserve() returns this as an error, while reserve() panics for the same request.
    auto r = m.try_reserve(~usize{0} / 2);
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error_unchecked().is_capacity_overflow());
    EXPECT_EQ(lumo_test::panic_message([] {
                  HashMap<u64, u64> big;
                  big.reserve(~usize{0} / 2);
              }),
              std::optional<std::string>("capacity overflow"));
    // The panic unwinds out of the table code and can be caught; the map is left as it was.
    HashMap<u64, u64> kept;
    (void)kept.insert(1, 2);
    auto caught = lumo::std::panic::catch_unwind([&] { kept.reserve(~usize{0} / 2); });
    EXPECT_TRUE(caught.is_err());
    EXPECT_EQ(kept.len(), 1u);
    EXPECT_EQ(*kept.get(1), 2u);
    // Removing and inserting at a steady size reuses tombstones rather than growing forever.
    HashMap<u64, u64> churn;
    for (u64 i = 0; i < 100; ++i) (void)churn.insert(i, i);
    // Taken after the first 100 keys are in, as the measure for the long run that follows.
    usize cap = churn.capacity();
    // Each round removes the oldest key and inserts a new one, so the length is 100 after each of
    // the 99900 rounds. The final bound leaves room for one doubling and no more.
    for (u64 i = 100; i < 100000; ++i) {
        (void)churn.remove(i - 100);
        (void)churn.insert(i, i);
    }
    EXPECT_EQ(churn.len(), 100u);
    EXPECT_LE(churn.capacity(), cap * 2);
}

TEST(HashSetApi, SetOperationsAndSubsets) {
    HashSet<u64> a, b;
    // `a` becomes 0 to 9 and `b` 5 to 14, so 5 to 9 are shared and each set has five elements of
    // its own.
    for (u64 i = 0; i < 10; ++i) EXPECT_TRUE(a.insert(i));
    EXPECT_FALSE(a.insert(3));
    for (u64 i = 5; i < 15; ++i) (void)b.insert(i);
    // Sorts the result, because a set's iteration order is not fixed; it also shows duplicates,
    // which would lengthen the list.
    auto collect = [](auto op) {
        std::vector<u64> out;
        for (const u64& x : op) out.push_back(x);
        std::sort(out.begin(), out.end());
        return out;
    };
    // Half-open: range(5, 10) is 5, 6, 7, 8, 9.
    auto range = [](u64 lo, u64 hi) {
        std::vector<u64> out;
        for (u64 i = lo; i < hi; ++i) out.push_back(i);
        return out;
    };
    EXPECT_EQ(collect(a.union_(b)), range(0, 15));
    EXPECT_EQ(collect(a.intersection(b)), range(5, 10));
    // The same intersection from the other side, which must not depend on which set is walked and
    // which is searched.
    EXPECT_EQ(collect(b.intersection(a)), range(5, 10));
    EXPECT_EQ(collect(a.difference(b)), range(0, 5));
    // What only one set holds: 0 to 4 from `a` and 10 to 14 from `b`, appended in ascending order
    // to match the sorted result.
    std::vector<u64> sym = range(0, 5);
    for (u64 i = 10; i < 15; ++i) sym.push_back(i);
    EXPECT_EQ(collect(a.symmetric_difference(b)), sym);
    HashSet<u64> small;
    (void)small.insert(6);
    (void)small.insert(7);
    EXPECT_TRUE(small.is_subset(a));
    EXPECT_TRUE(a.is_superset(small));
    EXPECT_FALSE(a.is_subset(b));
    EXPECT_FALSE(a.is_disjoint(b));
    HashSet<u64> far;
    (void)far.insert(100);
    EXPECT_TRUE(a.is_disjoint(far));
    // The empty set is a subset of every set.
    EXPECT_TRUE(HashSet<u64>().is_subset(far));
    EXPECT_TRUE(a.remove(0));
    EXPECT_FALSE(a.contains(0));
    EXPECT_EQ(a.take(1).unwrap_unchecked(), 1u);
    // After 0 and 1 are taken out, 2 to 9 remain, and keeping the even ones leaves 2, 4, 6, 8.
    a.retain([](const u64& x) { return x % 2 == 0; });
    EXPECT_EQ(collect(a.iter()), (std::vector<u64>{2, 4, 6, 8}));
    HashSet<u64> same;
    // Inserted in descending order, so the equality below cannot rest on the order of insertion.
    for (u64 x : {8, 6, 4, 2}) (void)same.insert(x);
    EXPECT_TRUE(a == same);
    HashSet<String> words;
    (void)words.insert(String::from(Str("w")));
    EXPECT_TRUE(words.contains(Str("w")));
    EXPECT_EQ(str(lumo::alloc::fmt::format<"{:?}">(words)), "{\"w\"}");
    usize drained = 0;
    {
        // The block ends the drain before is_empty() is asked.
        auto d = same.drain();
        while (d.next().is_some()) ++drained;
    }
    EXPECT_EQ(drained, 4u);
    EXPECT_TRUE(same.is_empty());
}

TEST(HashMapCollisions, KeysThatCollideUnderTheFastHasherStayCheapUnderTheDefault) {
    // Byte keys whose second word makes the fast hasher's multiplier vanish: all of them hash
    // alike there, whatever their first word. Comparisons are counted through the key.
    CollidingKey::comparisons = 0;
    auto make = [](u64 i) { return CollidingKey::make(i); };
    using Wrapped = CollidingKey;
    // The premise of the rest: without this collision the second half would measure nothing.
    EXPECT_EQ(hash_with<hash::FastState>(make(1)), hash_with<hash::FastState>(make(2)));
    const u64 n = 20000;
    HashMap<Wrapped, u64> safe;
    for (u64 i = 0; i < n; ++i) (void)safe.insert(make(i), i);
    // Builds each key afresh, so a lookup succeeds by content. Every hit needs at least one
    // comparison, n in total, and the limit of 3n leaves 2n, or 40000, for chance meetings.
    for (u64 i = 0; i < n; ++i) ASSERT_EQ(*safe.get(make(i)), i);
    // Under the keyed hasher a key meets others only on a 7-bit tag match in its probe.
    EXPECT_LT(CollidingKey::comparisons, static_cast<long>(3 * n));
    // Under the fast hasher every insertion compares with every key before it.
    CollidingKey::comparisons = 0;
    HashMap<Wrapped, u64, hash::FastState> weak;
    // Kept small because the work grows with the square: the i-th insertion compares with i keys,
    // 500 * 499 / 2 = 124750 in total. The limit below allows for m fewer, 124250.
    const u64 m = 500;
    for (u64 i = 0; i < m; ++i) (void)weak.insert(make(i), i);
    EXPECT_GT(CollidingKey::comparisons, static_cast<long>(m * (m - 1) / 2 - m));
}

TEST(HashMapOrder, TwoProcessesIterateTheSameKeysInDifferentOrders) {
    // Starts the program anew for each call and returns what it printed. A non-void lambda cannot
    // use ASSERT, so a failed run is reported by the EXPECT along with the child's error output.
    auto order = [] {
        std::string path = LUMO_TEST_PROGRAMS_DIR "/hash_order";
        lumo_test::ChildResult r = lumo_test::run_child([&] {
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl() fails, as it does not return on success. The code 127 then
            // fails the check below.
            _exit(127);
        });
        EXPECT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
        return r.out;
    };
    std::string a = order(), b = order();
    // An empty first output would differ from any non-empty second one and let the comparison pass
    // without an order to compare.
    EXPECT_FALSE(a.empty());
    // 64 keys: the chance that two random key pairs give one order is negligible.
    EXPECT_NE(a, b);
    // Within one process two maps with the same keys may differ too (their states do).
    std::vector<u64> keys_a, keys_b;
    // Both maps get the same keys in the same sequence, so only their hasher states can make the
    // orders differ.
    HashMap<u64, u64> x, y;
    for (u64 i = 0; i < 64; ++i) {
        (void)x.insert(i, i);
        (void)y.insert(i, i);
    }
    for (auto [k, v] : x) keys_a.push_back(k);
    for (auto [k, v] : y) keys_b.push_back(k);
    EXPECT_NE(keys_a, keys_b);
}

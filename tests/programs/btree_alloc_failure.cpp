// Makes node allocations of a BTreeMap fail and checks that the map is as it was. malloc is
// interposed: once armed, the n-th request of a node's size returns null. The allocation-error
// hook, which must receive that request's size, then jumps back here (the process would
// otherwise abort), and the map's shape, contents and invariants are compared with a
// fingerprint taken before. Covers the first insertion, insertions that split up to the root,
// and copies of the map. Prints "checked N failures" and exits 0, or names the first difference
// and exits 1. Under a sanitizer that owns malloc it prints "LUMO-SKIP".
#include <lumo/alloc/collections/btree/map.hpp>
#include <lumo/std/alloc/alloc.hpp>

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>

#include "support/sanitizer.hpp"

#ifndef LUMO_TEST_SANITIZED_MALLOC

using lumo::u64;
using lumo::usize;
namespace bt = lumo::alloc::collections::btree;
using Map = bt::BTreeMap<u64, u64>;

extern "C" void* __libc_malloc(size_t);

namespace {

constexpr size_t LEAF = sizeof(bt::node::LeafNode<u64, u64>);
constexpr size_t INTERNAL = sizeof(bt::node::InternalNode<u64, u64>);
// Node requests to let through before one fails; negative: none fails.
int countdown = -1;
int failures_seen = 0;
// The size of the request that was refused, and the size the hook was told of.
size_t refused_size = 0;
size_t reported_size = 0;
sigjmp_buf back;

// fingerprint(): a hash of every node's address, parent link, length and keys, in order: equal
// fingerprints mean the same nodes holding the same pairs.
u64 mix(u64 h, u64 v) { return (h ^ v) * 0x100000001b3ULL; }
u64 fingerprint_of(bt::node::RawNode* n, usize height, u64 h) {
    using N = bt::node::Nodes<u64, u64>;
    h = mix(h, reinterpret_cast<u64>(n));
    h = mix(h, reinterpret_cast<u64>(n->parent));
    h = mix(h, n->parent_idx);
    h = mix(h, n->len);
    for (usize i = 0; i < n->len; ++i) h = mix(mix(h, *N::key(n, i)), *N::val(n, i));
    if (height != 0)
        for (usize i = 0; i <= n->len; ++i) h = fingerprint_of(N::edge(n, i), height - 1, h);
    return h;
}
u64 fingerprint(const Map& m) {
    bt::node::Root r = bt::detail::Inspect<u64, u64>::root(m);
    if (r.node == nullptr) return 0;
    return fingerprint_of(r.node, r.height, mix(0xcbf29ce484222325ULL, r.height));
}

void on_alloc_error(lumo::core::alloc::Layout layout) {
    ++failures_seen;
    reported_size = layout.size();
    siglongjmp(back, 1);
}

Map map;

[[noreturn]] void fail(const char* what, int round) {
    printf("round %d: %s\n", round, what);
    exit(1);
}

}  // namespace

extern "C" void* malloc(size_t n) {
    if (countdown >= 0 && (n == LEAF || n == INTERNAL) && countdown-- == 0) {
        refused_size = n;
        return nullptr;
    }
    return __libc_malloc(n);
}

int main() {
    lumo::std::alloc::set_alloc_error_hook(&on_alloc_error);

    // The first insertion allocates the root leaf.
    countdown = 0;
    if (sigsetjmp(back, 1) == 0) {
        (void)map.insert(1, 1);
        fail("the root leaf was allocated", -1);
    }
    countdown = -1;
    if (bt::detail::Inspect<u64, u64>::root(map).node != nullptr || map.len() != 0) fail("a root without its leaf", -1);

    // Insertions into a growing tree: each round arms a failure of the first to fourth node
    // request; a split that needs fewer nodes succeeds and is kept.
    std::mt19937_64 rng(11);
    for (int round = 0; round < 8000; ++round) {
        u64 key = rng() % 1000000;
        u64 before = fingerprint(map);
        usize len = map.len();
        static volatile bool armed;
        armed = true;
        countdown = static_cast<int>(rng() % 4);
        if (sigsetjmp(back, 1) == 0) {
            if (round % 2 == 0) (void)map.insert(key, key);
            else (void)map.entry(key).or_insert(key);
            armed = false;
        }
        countdown = -1;
        if (armed) {
            if (reported_size != refused_size) fail("the hook was told another size", round);
            if (fingerprint(map) != before) fail("the nodes changed", round);
            if (map.len() != len) fail("the length changed", round);
        }
        if (armed || round % 1000 == 0) {
            lumo::Str broken = bt::detail::check_invariants(map);
            if (!broken.is_empty()) fail(std::string(broken.data(), broken.len()).c_str(), round);
        }
    }
    // Copies: a node request anywhere in the copy fails. The half-built copy is left behind
    // (the default handler would have ended the process); the source must be untouched.
    const u64 source = fingerprint(map);
    int copies_failed = 0;
    for (int n = 0; n < 400; n += 7) {
        static volatile bool armed;
        armed = true;
        countdown = n;
        if (sigsetjmp(back, 1) == 0) {
            Map copy(map);
            armed = false;
            countdown = -1;
            if (copy.len() != map.len()) fail("a copy lost pairs", n);
        }
        countdown = -1;
        if (armed) {
            ++copies_failed;
            if (reported_size != refused_size) fail("the hook was told another size", n);
        }
        if (fingerprint(map) != source) fail("a failed copy changed its source", n);
    }
    if (copies_failed == 0) fail("no copy failed", 0);
    if (failures_seen < 100) fail("too few node allocations failed", failures_seen);
    printf("checked %d failures, %zu pairs, height %zu\n", failures_seen, map.len(),
           bt::detail::Inspect<u64, u64>::root(map).height);
    return 0;
}

#else

int main() {
    printf("LUMO-SKIP\n");
    return 0;
}

#endif

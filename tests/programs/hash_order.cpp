// Prints the keys 0 to 63 of a HashMap in its iteration order, one line: how another process
// orders the same keys shows that the hasher's keys are random per process.
#include <lumo/std/collections/hash/map.hpp>

#include <stdio.h>

int main() {
    lumo::std::collections::HashMap<lumo::u64, lumo::u64> m;
    for (lumo::u64 i = 0; i < 64; ++i) (void)m.insert(i, i);
    for (auto [k, v] : m) printf("%llu ", static_cast<unsigned long long>(k));
    printf("\n");
    return 0;
}

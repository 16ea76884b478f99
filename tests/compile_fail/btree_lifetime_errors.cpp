// compile-fail-compiler: clang
// compile-fail-flags: -Werror=dangling-gsl -Werror=dangling
//
// Views of a BTreeMap that outlive it: the map is an owner, its iterators, ranges, entries and
// cursors are views, and every member that hands one out is lifetime-bound, so a view of a
// temporary map is a dangling-view diagnostic, an error under the flags above. Case 0 is
// everyday code that must stay free of them.
#include <lumo/alloc/collections/btree/map.hpp>

using lumo::alloc::collections::btree::BTreeMap;
using lumo::core::ops::Included;

BTreeMap<int, int> make_map();

int probe() {
#if LUMO_CASE == 0
    BTreeMap<int, int> m = make_map();
    auto it = m.iter();
    auto r = m.range(Included(1), Included(2));
    auto c = m.lower_bound_mut(Included(1));
    int sum = static_cast<int>(it.len()) + r.is_empty() + c.peek_next().is_some();
    for (auto [k, v] : make_map()) sum += k + v;
    sum += m.entry(3).or_insert(4);
    auto drained = make_map().into_iter();
    return sum + static_cast<int>(drained.len());
#elif LUMO_CASE == 1
    auto it = make_map().iter();  // expect: temporary whose address is used as value of local variable 'it' will be destroyed
    return static_cast<int>(it.len());
#elif LUMO_CASE == 2
    auto r = make_map().range(Included(1), Included(2));  // expect: temporary whose address is used as value of local variable 'r' will be destroyed
    return r.is_empty();
#elif LUMO_CASE == 3
    auto e = make_map().entry(3);  // expect: temporary whose address is used as value of local variable 'e' will be destroyed
    return e.is_vacant();
#elif LUMO_CASE == 4
    auto c = make_map().lower_bound_mut(Included(1));  // expect: temporary whose address is used as value of local variable 'c' will be destroyed
    return c.peek_next().is_some();
#else
    return 0;
#endif
}

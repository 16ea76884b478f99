// Uses of the vocabulary types that must not compile; each LUMO_CASE selects one. Case 0 is the
// control that must compile, so a broken include path cannot pass for a rejected use. Each
// rejected case names the compiler's message in a trailing `// expect: <regex>` comment.
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/alloc/vec/vec.hpp>

namespace {

// Movable, not copyable.
struct MoveOnly {
    int v;
    explicit MoveOnly(int x) : v(x) {}
    MoveOnly(MoveOnly&&) = default;
    MoveOnly& operator=(MoveOnly&&) = default;
};

}  // namespace

void probe() {
    using lumo::alloc::boxed::Box;
    using lumo::alloc::sync::Arc;
    using lumo::alloc::vec::Vec;
    Vec<MoveOnly> v;
    v.push(MoveOnly(1));
    Box<MoveOnly> b = Box<MoveOnly>::new_(2);
    Arc<int> arc = Arc<int>::new_(3);
#if LUMO_CASE == 0
    Vec<MoveOnly> moved = static_cast<Vec<MoveOnly>&&>(v);
    Box<MoveOnly> moved_box = static_cast<Box<MoveOnly>&&>(b);
    (void)moved;
    (void)moved_box;
    Arc<int>::make_mut(arc) = 4;
    Arc<MoveOnly> shared = Arc<MoveOnly>::new_(5);
    int read = shared->v + (*shared).v;
    Arc<MoveOnly>::get_mut(shared)->v = read;
#elif LUMO_CASE == 1
    Vec<MoveOnly> copy = v;  // expect: Vec<T> is copied only when T can be copied
    (void)copy;
#elif LUMO_CASE == 2
    Box<MoveOnly> copy = b;  // expect: Box<T> is copied only when T can be copied
    (void)copy;
#elif LUMO_CASE == 3
    Vec<MoveOnly> other;
    other = v;  // expect: Vec<T> is copied only when T can be copied
#elif LUMO_CASE == 4
    *arc = 4;  // expect: read-only location|returns a const value
#elif LUMO_CASE == 5
    Arc<MoveOnly> shared = Arc<MoveOnly>::new_(5);
    shared->v = 6;  // expect: read-only object|returns a const value
#elif LUMO_CASE == 6
    Arc<MoveOnly> shared = Arc<MoveOnly>::new_(5);
    Arc<MoveOnly>::make_mut(shared);  // expect: make_mut\(\) copies the value: T must be copyable
#endif
}

// Uses of the locks that must not compile; each LUMO_CASE selects one. Case 0 is the control
// that must compile. Each rejected case names the compiler's message in `// expect: <regex>`.
#include <lumo/std/sync/nonpoison/mutex.hpp>
#include <lumo/std/sync/nonpoison/rwlock.hpp>
#include <lumo/std/sync/once_lock.hpp>
#include <lumo/std/sync/reentrant_lock.hpp>

void probe() {
    lumo::std::sync::nonpoison::Mutex<int> m(1);
    lumo::std::sync::nonpoison::RwLock<int> l(2);
    lumo::std::sync::ReentrantLock<int> r(3);
    lumo::std::sync::OnceLock<int> cell;
#if LUMO_CASE == 0
    *m.lock() = 4;
    *l.write() = 5;
    int seen = *l.read() + *r.lock();
    auto g = m.lock();
    auto moved = static_cast<decltype(g)&&>(g);
    (void)moved;
    (void)cell.get_or_init([&] { return seen; });
#elif LUMO_CASE == 1
    *l.read() = 6;  // expect: read-only|assignment of read-only|cannot assign
#elif LUMO_CASE == 2
    // A reentrant lock's guard gives shared access only: the owner may hold several at once.
    *r.lock() = 7;  // expect: read-only|assignment of read-only|cannot assign
#elif LUMO_CASE == 3
    auto g = m.lock();
    auto copy = g;  // expect: deleted
    (void)copy;
#elif LUMO_CASE == 4
    lumo::std::sync::nonpoison::Mutex<int> other = m;  // expect: deleted
    (void)other;
#elif LUMO_CASE == 5
    auto g = m.lock();
    g = m.lock();  // expect: deleted
#endif
}

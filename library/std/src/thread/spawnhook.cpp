// Spawn hook lists: shared, immutable chains of nodes, one list per thread.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/std/thread/local.hpp>
#include <lumo/std/thread/spawnhook.hpp>

#include <new>

namespace lumo::inline LUMO_ABI::std::thread::spawnhook {

using core::alloc::Layout;
using core::sync::atomic::Ordering;
using sys::thread_local_::native::eager::Storage;

namespace SPAWN_HOOKS {
constinit thread_local Storage<SpawnHooks> __LUMO_STD_INTERNAL_VAL;
}  // namespace SPAWN_HOOKS

namespace {
SpawnHooks empty() { return SpawnHooks(); }
SpawnHooks* hooks() { return SPAWN_HOOKS::__LUMO_STD_INTERNAL_VAL.get_or_init(&empty, LUMO_HERE); }
}  // namespace

void SpawnHooks::release_chain(SpawnHook* node) {
    // A loop, not recursion: a long chain must not exhaust the stack.
    while (node != nullptr && node->refs.fetch_sub(1, Ordering::Release) == 1) {
        (void)node->refs.load(Ordering::Acquire);  // see the other owners' last uses
        SpawnHook* next = node->next;
        node->vtable->drop(node->data);
        ::lumo::alloc::alloc::dealloc(reinterpret_cast<u8*>(node), Layout::new_<SpawnHook>());
        node = next;
    }
}

void add_spawn_hook_erased(void* data, const SpawnHook::VTable* vtable, const core::panic::Location& loc) {
    SpawnHooks* list = hooks();
    if (list == nullptr) {
        vtable->drop(data);
        local::panic_access_error(loc);
    }
    u8* p = ::lumo::alloc::alloc::alloc(Layout::new_<SpawnHook>());
    if (p == nullptr) ::lumo::alloc::alloc::handle_alloc_error(Layout::new_<SpawnHook>());
    SpawnHook* node = ::new (static_cast<void*>(p)) SpawnHook{core::sync::atomic::AtomicUsize(1), list->take(), data, vtable};
    *list = SpawnHooks(node);
}

ChildSpawnHooks run_spawn_hooks(const Thread& thread) {
    SpawnHooks* list = hooks();
    SpawnHooks inherited = list != nullptr ? *list : SpawnHooks();
    // Room for 4 once there is a hook at all: a thread without hooks allocates nothing here.
    ::lumo::alloc::vec::Vec<BoxFnOnce> to_run;
    if (inherited.first() != nullptr) to_run = ::lumo::alloc::vec::Vec<BoxFnOnce>::with_capacity(4, LUMO_HERE);
    for (SpawnHook* n = inherited.first(); n != nullptr; n = n->next) to_run.push(n->vtable->call(n->data, thread), LUMO_HERE);
    return ChildSpawnHooks(static_cast<SpawnHooks&&>(inherited), static_cast<::lumo::alloc::vec::Vec<BoxFnOnce>&&>(to_run));
}

void ChildSpawnHooks::inherit_and_run() && {
    // An empty list in a slot never used is what the slot holds already: storing it would only
    // register the slot's destructor.
    if (hooks_.first() != nullptr ||
        SPAWN_HOOKS::__LUMO_STD_INTERNAL_VAL.state() != sys::thread_local_::native::eager::State::Unregistered) {
        if (SpawnHooks* list = hooks()) *list = static_cast<SpawnHooks&&>(hooks_);
    }
    ::lumo::alloc::vec::Vec<BoxFnOnce> run = static_cast<::lumo::alloc::vec::Vec<BoxFnOnce>&&>(to_run_);
    for (BoxFnOnce& f : run) static_cast<BoxFnOnce&&>(f).call_once();
}

}  // namespace lumo::std::thread::spawnhook

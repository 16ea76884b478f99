#include <lumo/std/sync/mpmc/context.hpp>
#include <lumo/std/thread/current.hpp>

namespace lumo::inline LUMO_ABI::std::sync::mpmc::context {

// The record is 48 bytes with its two counts; a failed allocation ends the process through
// handle_alloc_error as every one does.
static_assert(sizeof(::lumo::alloc::sync::ArcInner<detail::Inner>) == 48);

Context Context::new_() {
    return Context(::lumo::alloc::sync::Arc<detail::Inner>::new_(thread::current_or_unnamed(), waker::current_thread_id()));
}

}  // namespace lumo::std::sync::mpmc::context

// The way out of an allocation that the caller cannot do without.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::alloc::alloc {

void handle_alloc_error(Layout layout) { __lumoc::__lumo_alloc_error_handler(layout.size(), layout.align()); }

void handle_alloc_error::ct_error(Layout, const core::panic::Location& loc) {
    core::panicking::panic("allocation failed", loc);
}

}  // namespace lumo::alloc::alloc

// The panics of advancing I/O slices.
#include <lumo/core/io/io_slice.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::core::io::io_slice::detail {

// Raised for a step within one slice; loc is handed on as the place the panic reports.
void advance_past_slice(const panic::Location& loc) {
    panicking::panic("advancing IoSlice beyond its length", loc);
}

// The counterpart for a step across a whole sequence of slices.
void advance_past_slices(const panic::Location& loc) {
    panicking::panic("advancing io slices beyond their length", loc);
}

}  // namespace lumo::core::io::io_slice::detail

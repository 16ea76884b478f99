// The block layout of the counted boxes and the counter overflow panic.
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::alloc {

using ::lumo::core::alloc::Layout;
using ::lumo::core::panic::Location;

namespace {
// Two machine-word counters, then the value.
Layout counted_block(Layout value, const Location& loc) {
    auto r = Layout::from_size_align_unchecked(2 * sizeof(usize), alignof(usize)).extend(value);
    if (r.is_err()) raw_vec::capacity_overflow(loc);
    return r.value_unchecked().layout.pad_to_align();
}
}  // namespace

namespace sync {
Layout arcinner_layout_for_value_layout(Layout layout, const Location& loc) { return counted_block(layout, loc); }
void panic_arc_overflow(const Location& loc) { core::panicking::panic("Arc counter overflow", loc); }
}  // namespace sync

namespace rc {
Layout rc_inner_layout_for_value_layout(Layout layout, const Location& loc) { return counted_block(layout, loc); }
}  // namespace rc

}  // namespace lumo::alloc

// The messages of BTreeMap: the range panics and UnorderedKeyError's text, shared by every
// instance.
#include <lumo/alloc/collections/btree/map.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::alloc::collections::btree::search {

// Reports the loc it is given rather than LUMO_HERE, so the panic names the place the caller chose
// and not a line of this unit.
void range_start_after_end(const core::panic::Location& loc) {
    core::panicking::panic("range start is greater than range end in BTreeMap", loc);
}

void range_start_equals_excluded_end(const core::panic::Location& loc) {
    core::panicking::panic("range start and end are equal and excluded in BTreeMap", loc);
}

}  // namespace lumo::alloc::collections::btree::search

namespace lumo::inline LUMO_ABI::core::fmt {

using ::lumo::alloc::collections::btree::UnorderedKeyError;

// The text is fixed and does not depend on the error value. It goes through pad, so a width in the
// format spec applies here, while the Debug form writes its name as is.
Result Display<UnorderedKeyError>::fmt(const UnorderedKeyError&, Formatter& f) {
    return f.pad("key is not properly ordered relative to neighbors");
}

Result Debug<UnorderedKeyError>::fmt(const UnorderedKeyError&, Formatter& f) {
    return f.write_str("UnorderedKeyError");
}

}  // namespace lumo::core::fmt

// The panic of a comparison that the small sort found to be no total order.
#include <lumo/core/panicking.hpp>
#include <lumo/core/slice/sort/shared/smallsort.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::slice::sort::shared::smallsort {

void panic_on_ord_violation() {
    panicking::panic(Str("user-provided comparison function does not correctly implement a total order"), LUMO_HERE);
}

}  // namespace lumo::core::slice::sort::shared::smallsort

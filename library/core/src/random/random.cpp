/*
 * Raises the panic for sampling from an empty distribution, reported at the location passed in.
 */
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/core/random/random.hpp>

namespace lumo::inline LUMO_ABI::core::random {

void empty_distribution_fail(const panic::Location& loc) {
    panicking::panic("cannot sample from an empty distribution", loc);
}

}  // namespace lumo::core::random

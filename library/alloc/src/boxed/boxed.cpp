// The printed form of a type's identity.
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<::lumo::alloc::boxed::TypeId>::fmt(const ::lumo::alloc::boxed::TypeId& id, Formatter& f) {
    return write<"TypeId({:#034x})">(f.sink(), id.as_u128());
}

}  // namespace lumo::core::fmt

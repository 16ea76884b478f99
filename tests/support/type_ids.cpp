/*
 * Instantiates BoxAny and TypeId templates in this translation unit, so a caller can compare the
 * results with its own.
 */
#include "support/type_ids.hpp"

namespace {
// Internal linkage makes this a distinct type from another file's Payload.
struct Payload {
    int v;
};
}  // namespace

namespace lumo_test {

lumo::alloc::boxed::BoxAny payload_from_another_file(int v) {
    return lumo::alloc::boxed::BoxAny::new_<Payload>(Payload{v});
}
lumo::alloc::boxed::TypeId payload_type_from_another_file() { return lumo::alloc::boxed::TypeId::of<Payload>(); }
lumo::alloc::boxed::TypeId named_payload_type_from_another_file() {
    return lumo::alloc::boxed::TypeId::of<NamedPayload>();
}

}  // namespace lumo_test

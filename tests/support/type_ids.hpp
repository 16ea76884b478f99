// Type identities made in other files: another file of the test executable (type_ids.cpp here)
// and another program (tests/programs/type_ids.cpp), for the tests of TypeId and BoxAny.
#pragma once

#include <lumo/alloc/boxed/boxed.hpp>

namespace lumo_test {

// A named type that every file sees the same.
struct NamedPayload {
    int v;
};

// A BoxAny of type_ids.cpp's own `Payload{v}`, a struct of an unnamed namespace that has the
// same name, size and alignment as a test's.
lumo::alloc::boxed::BoxAny payload_from_another_file(int v);
lumo::alloc::boxed::TypeId payload_type_from_another_file();
// TypeId::of<NamedPayload>() as that file computes it.
lumo::alloc::boxed::TypeId named_payload_type_from_another_file();

}  // namespace lumo_test

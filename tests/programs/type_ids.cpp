// Prints the identities of a few named types, one "{:?}" per line, for a test to compare with
// its own: a named type's identity must not depend on the object that computes it.
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/std/io/print.hpp>

#include "support/type_ids.hpp"

int main() {
    using lumo::alloc::boxed::TypeId;
    lumo::std::io::println<"{:?}">(TypeId::of<lumo::alloc::string::String>());
    lumo::std::io::println<"{:?}">(TypeId::of<lumo::alloc::vec::Vec<lumo::u8>>());
    lumo::std::io::println<"{:?}">(TypeId::of<lumo::i32>());
    lumo::std::io::println<"{:?}">(TypeId::of<lumo_test::NamedPayload>());
    return 0;
}

// Sees only the installed headers and shared object; prints "outside 1 0xff".
#include <lumo/prelude.hpp>

int main() {
    lumo::prelude::println<"outside {} {:#x}">(1, 255);
    return 0;
}

// A program that prints nothing through the library: linked against libstd the ordinary way,
// it loads the shared object and runs its initialization, which is what start-up costs.
#include <lumo/std/io/print.hpp>

int main() {
    // An empty static text: no system call, but a reference that keeps libstd in NEEDED.
    lumo::std::io::print<"">();
    return 0;
}

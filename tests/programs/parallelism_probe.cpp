// Prints available_parallelism() (or "error") so a test can run it under taskset.
#include <lumo/std/thread/available_parallelism.hpp>

#include <cstdio>

int main() {
    auto r = lumo::std::thread::functions::available_parallelism();
    if (r.is_err()) {
        std::puts("error");
        return 1;
    }
    std::printf("%zu\n", static_cast<size_t>(r.value_unchecked()));
    return 0;
}

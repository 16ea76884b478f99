// Shows what the library sees of the arguments and environment it was started with (tests start
// it with execve() and hand-made vectors):
//
//   env_probe args_os | args         prints the Debug form of args_os(), or each of args()
//   env_probe vars_os | vars         prints the Debug form of vars_os(), or each pair of vars()
//   env_probe var NAME               prints var(NAME): the text, or the VarError's Display
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/env/args.hpp>
#include <lumo/std/env/vars.hpp>

#include <stdio.h>
#include <string.h>

namespace {
void put(const lumo::alloc::string::String& s) {
    fwrite(s.as_str().data(), 1, s.as_str().len(), stdout);
    fputc('\n', stdout);
}
}  // namespace

int main(int argc, char** argv) {
    namespace env = lumo::std::env;
    // Unbuffered, so what was printed before a panic's abort is not lost.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "args_os") == 0) {
        put(lumo::alloc::fmt::format<"{:?}">(env::args_os()));
    } else if (strcmp(mode, "args") == 0) {
        for (lumo::alloc::string::String a : env::args()) put(a);
    } else if (strcmp(mode, "vars_os") == 0) {
        put(lumo::alloc::fmt::format<"{:?}">(env::vars_os()));
    } else if (strcmp(mode, "vars") == 0) {
        for (auto&& [k, v] : env::vars()) put(lumo::alloc::fmt::format<"{}={}">(k, v));
    } else if (strcmp(mode, "var") == 0 && argc > 2) {
        auto r = env::var(lumo::std::ffi::os_str::OsStr(argv[2]));
        if (r.is_ok()) put(lumo::alloc::fmt::format<"ok {}">(r.value_unchecked()));
        else put(lumo::alloc::fmt::format<"err {}">(r.error_unchecked()));
    } else {
        fprintf(stderr, "env_probe: unknown mode\n");
        return 2;
    }
    return 0;
}

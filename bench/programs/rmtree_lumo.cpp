// rmtree_lumo PATH: removes a directory tree with fs::remove_dir_all, for bench_dir to set
// against `rm -rf PATH` process for process.
#include <lumo/std/fs/dir.hpp>

#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    return lumo::std::fs::remove_dir_all(lumo::Str(argv[1], strlen(argv[1]))).is_ok() ? 0 : 1;
}

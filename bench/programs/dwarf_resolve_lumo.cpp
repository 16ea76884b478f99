// The library's resolution of one object as a command, for bench_dwarf's process-level rows:
// reads hexadecimal addresses from standard input, one a line, and prints each address's
// frames as `addr2line -f -i` does (raw name, then file:line). It takes the path a backtrace
// takes: Mapping::create (the mapped file, the parsed object with its sorted symbol table,
// compressed sections, the debug-file search), then per address Mapping::find_frames, which
// names the frames from the symbol table where the debug information has no linkage name,
// and the symbol table alone where there are no frames.
#include <std/src/sys/backtrace/mapping.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

namespace bt = lumo::std::sys::backtrace;
using Bytes = bt::dwarf::Bytes;

void put(const lumo::core::option::Option<Bytes>& b) {
    if (b.is_some())
        std::fwrite(b->data(), 1, b->len(), stdout);
    else
        std::fputs("??", stdout);
}

void print(void* any, const bt::dwarf::FrameInfo& fi) {
    *static_cast<bool*>(any) = true;
    put(fi.name);
    std::fputc('\n', stdout);
    put(fi.file);
    std::printf(":%u\n", fi.line.unwrap_or(0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OBJECT < addresses\n", argv[0]);
        return 2;
    }
    auto m = bt::Mapping::create(Bytes(reinterpret_cast<const lumo::u8*>(argv[1]), std::strlen(argv[1])));
    if (m.is_none()) return 1;
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        unsigned long long addr = std::strtoull(line, nullptr, 16);
        bool any = false;
        (void)(*m)->find_frames(addr, bt::dwarf::FrameSink{&print, &any});
        if (any) continue;
        put((*m)->search_symtab(addr));
        std::fputs("\n??:0\n", stdout);
    }
    return 0;
}

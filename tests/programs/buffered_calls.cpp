// The system calls of buffered I/O over real descriptors, for a test that runs this under
// strace: `buffered_calls lines` writes through a LineWriter of 1024 bytes over a pipe end on
// descriptor 1; `buffered_calls read FILE` reads FILE through a BufReader of 8192 bytes.
#include <lumo/alloc/io/buffered/bufreader.hpp>
#include <lumo/alloc/io/buffered/linewriter.hpp>
#include <lumo/std/fs/file.hpp>
#include <lumo/std/io/pipe.hpp>

#include <string.h>
#include <unistd.h>

namespace {
lumo::core::slice::Slice<lumo::u8> bytes(const char* s) {
    return lumo::core::slice::Slice<lumo::u8>(reinterpret_cast<const lumo::u8*>(s), strlen(s));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "lines") == 0) {
        lumo::alloc::io::buffered::LineWriter<lumo::std::io::PipeWriter> w(lumo::std::io::PipeWriter::from_raw_fd(dup(1)));
        (void)w.write(bytes("a\nb"));
        (void)w.write(bytes("c"));
        (void)w.write(bytes("\n"));
        (void)w.write_all(bytes("partial"));
        (void)w.write_all(bytes(" line\nnext\ntail"));
        return 0;  // destruction writes "tail"
    }
    if (argc >= 3 && strcmp(argv[1], "read") == 0) {
        auto f = lumo::std::fs::File::open(lumo::Str(argv[2], strlen(argv[2]))).unwrap();
        lumo::alloc::io::buffered::BufReader<lumo::std::fs::File> r(static_cast<lumo::std::fs::File&&>(f));
        lumo::u8 small[100];
        (void)r.read(lumo::core::slice::SliceMut<lumo::u8>(small, 100));
        lumo::alloc::string::String line;
        (void)r.read_line(line);
        static lumo::u8 big[20000];
        (void)r.read(lumo::core::slice::SliceMut<lumo::u8>(big, sizeof big));  // from the buffer
        (void)r.read(lumo::core::slice::SliceMut<lumo::u8>(big, sizeof big));  // bypasses it
        return 0;
    }
    return 2;
}

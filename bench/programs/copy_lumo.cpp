// copy_lumo SRC DST: copies a regular file the way a whole-file copy of this library does
// (copy_file_range into a regular file, then sendfile, then a plain loop of 8192 bytes), for
// bench_fs to set against `cp SRC DST` process for process.
#include <lumo/std/fs/file.hpp>
#include <lumo/std/sys/io/kernel_copy.hpp>

#include <stdio.h>
#include <string.h>

namespace kc = lumo::std::sys::io::kernel_copy;
namespace fs = lumo::std::fs;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto in = fs::File::open(lumo::Str(argv[1], strlen(argv[1])));
    if (in.is_err()) return 1;
    fs::File src = static_cast<fs::File&&>(in.value_unchecked());
    fs::Metadata meta = src.metadata().unwrap();
    fs::File dst = fs::OpenOptions()
                       .write(true)
                       .create(true)
                       .truncate(true)
                       .mode(meta.permissions().mode())
                       .open(lumo::Str(argv[2], strlen(argv[2])))
                       .unwrap();
    lumo::u64 size = meta.len();
    lumo::u64 total = 0;
    bool dst_regular = dst.metadata().unwrap().is_file();
    bool next = true;
    if (dst_regular && size != 0) {
        kc::CopyOutcome r = kc::copy_regular_files(src.as_raw_fd(), dst.as_raw_fd(), ~lumo::u64{0});
        total += r.count();
        if (r.is_failed()) return 1;
        next = r.is_use_next_method();
    }
    if (next && size != 0) {
        kc::CopyOutcome r = kc::sendfile_splice(kc::SpliceMode::Sendfile, src.as_raw_fd(), dst.as_raw_fd(), ~lumo::u64{0});
        total += r.count();
        if (r.is_failed()) return 1;
        next = r.is_use_next_method();
    }
    if (next) {
        lumo::u8 buf[8192];
        for (;;) {
            lumo::usize n = src.read(lumo::core::slice::SliceMut<lumo::u8>(buf, sizeof buf)).unwrap();
            if (n == 0) break;
            if (dst.write_all(lumo::core::slice::Slice<lumo::u8>(buf, n)).is_err()) return 1;
            total += n;
        }
    }
    return total == size || size == 0 ? 0 : 1;
}

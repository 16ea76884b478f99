// The debug forms of the file layer: modes in octal and in the `ls` form, options, open files
// (with the path the kernel knows them by), lock failures.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/sys/fs/dir.hpp>
#include <lumo/std/sys/fs/unix.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::core::fmt {

namespace fsu = ::lumo::std::sys::fs::unix;

namespace {

// The type character of `ls`, or 0 for a type that prints no parenthesis (sockets, unknown).
char type_char(u32 mode) {
    switch (mode & fsu::S_IFMT_) {
        case fsu::S_IFIFO_: return 'p';
        case fsu::S_IFCHR_: return 'c';
        case fsu::S_IFDIR_: return 'd';
        case fsu::S_IFBLK_: return 'b';
        case fsu::S_IFREG_: return '-';
        case fsu::S_IFLNK_: return 'l';
        default: return 0;
    }
}

// One triplet: read, write, then the execute character, which a special bit turns into `set`
// (with execute) or `unset` (without).
void triplet(char* out, u32 mode, u32 r, u32 w, u32 x, bool special, char set, char unset) {
    out[0] = (mode & r) ? 'r' : '-';
    out[1] = (mode & w) ? 'w' : '-';
    bool exec = (mode & x) != 0;
    if (special) out[2] = exec ? set : unset;
    else out[2] = exec ? 'x' : '-';
}

}  // namespace

Result Debug<fsu::Mode>::fmt(const fsu::Mode& m, Formatter& f) {
    u32 mode = m.mode;
    LUMO_TRY(write<"0o{:06o}">(f.sink(), mode));
    char t = type_char(mode);
    if (t == 0) return result::Ok();
    char s[14] = {' ', '(', t};
    triplet(s + 3, mode, 0400, 0200, 0100, (mode & 04000) != 0, 's', 'S');
    triplet(s + 6, mode, 0040, 0020, 0010, (mode & 02000) != 0, 's', 'S');
    bool sticky = t == 'd' && (mode & 01000) != 0;
    triplet(s + 9, mode, 0004, 0002, 0001, sticky, 't', 'T');
    s[12] = ')';
    return f.write_str(Str(s, 13));
}

Result Debug<fsu::FilePermissions>::fmt(const fsu::FilePermissions& p, Formatter& f) {
    fsu::Mode m{p.mode()};
    return f.debug_struct_field1_finish("FilePermissions", "mode", m);
}

Result Debug<fsu::FileType>::fmt(const fsu::FileType& t, Formatter& f) {
    fsu::Mode m{t.mode()};
    return f.debug_struct_field1_finish("FileType", "mode", m);
}

Result Debug<fsu::OpenOptions>::fmt(const fsu::OpenOptions& o, Formatter& f) {
    bool read = o.read_flag(), write = o.write_flag(), append = o.append_flag(), truncate = o.truncate_flag();
    bool create = o.create_flag(), create_new = o.create_new_flag();
    i32 custom = o.custom_flags_value();
    fsu::Mode mode{o.mode_value()};
    return f.debug_struct("OpenOptions")
        .field("read", read)
        .field("write", write)
        .field("append", append)
        .field("truncate", truncate)
        .field("create", create)
        .field("create_new", create_new)
        .field("custom_flags", custom)
        .field("mode", mode)
        .finish();
}

namespace {

// An open descriptor under `name`: its number, the path the kernel knows it by, its access.
Result debug_open_fd(const char* name, i32 fd, Formatter& f) {
    DebugStruct b = f.debug_struct(name);
    b.field("fd", fd);
    // The kernel's name for the open file: /proc/self/fd/<n>.
    char link[40];
    Str prefix("/proc/self/fd/");
    __builtin_memcpy(link, prefix.data(), prefix.len());
    char digits[12];
    usize nd = 0;
    u32 mag = fd < 0 ? 0u - static_cast<u32>(fd) : static_cast<u32>(fd);
    do {
        digits[nd++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag != 0);
    usize at = prefix.len();
    if (fd < 0) link[at++] = '-';
    while (nd != 0) link[at++] = digits[--nd];
    link[at] = 0;
    char target[4097];
    ssize_t n = ::readlink(link, target, sizeof target);
    // A name that fills the buffer may have been cut: better none than a wrong one.
    if (n >= 0 && static_cast<usize>(n) < sizeof target) {
        ::lumo::std::path::Path p = ::lumo::std::path::Path::from_bytes(slice::Slice<u8>(reinterpret_cast<const u8*>(target), static_cast<usize>(n)));
        b.field("path", p);
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) {
        bool r = false, w = false, known = true;
        switch (flags & O_ACCMODE) {
            case O_RDONLY: r = true; break;
            case O_WRONLY: w = true; break;
            case O_RDWR: r = w = true; break;
            default: known = false;
        }
        if (known) b.field("read", r).field("write", w);
    }
    return b.finish();
}

}  // namespace

Result Debug<fsu::File>::fmt(const fsu::File& file, Formatter& f) { return debug_open_fd("File", file.as_raw_fd(), f); }

Result Debug<fsu::dir::Dir>::fmt(const fsu::dir::Dir& d, Formatter& f) { return debug_open_fd("Dir", d.as_raw_fd(), f); }

Result Display<fsu::TryLockError>::fmt(const fsu::TryLockError& e, Formatter& f) {
    if (e.is_would_block()) return f.write_str("lock acquisition failed because the operation would block");
    return f.write_str("lock acquisition failed due to I/O error");
}

Result Debug<fsu::TryLockError>::fmt(const fsu::TryLockError& e, Formatter& f) {
    if (e.is_would_block()) return Debug<Str>::fmt(Str("WouldBlock"), f);
    return Debug<io::Error>::fmt(e.as_error().unwrap_unchecked(), f);
}

}  // namespace lumo::core::fmt

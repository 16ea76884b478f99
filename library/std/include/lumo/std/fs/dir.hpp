// Directories and whole files: listing (read_dir), creating (DirBuilder, create_dir,
// create_dir_all), removing (remove_file, remove_dir, remove_dir_all), copy, rename, links,
// canonical paths, exists, reading or writing a whole file, and the directory handle Dir.
//
//   LUMO_TRY(lumo::std::fs::create_dir_all("out/logs"));
//   LUMO_TRY(lumo::std::fs::write("out/logs/today", bytes));
//   auto list = LUMO_TRY(lumo::std::fs::read_dir("out/logs"));
//   while (auto e = list.next()) { auto entry = LUMO_TRY(static_cast<...&&>(*e)); ... }
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/std/fs/file.hpp>
#include <lumo/std/sys/fs/dir.hpp>

namespace lumo::inline LUMO_ABI::std::fs {

using path::PathBuf;
using sys::fs::unix::DirBuilder;
using sys::fs::unix::DirEntry;
using sys::fs::unix::ReadDir;

inline core::io::Result<ReadDir> read_dir(Path p) { return sys::fs::unix::read_dir(p); }
inline core::io::Result<void> create_dir(Path p) { return DirBuilder().create(p); }
inline core::io::Result<void> create_dir_all(Path p) { return DirBuilder().recursive(true).create(p); }
inline core::io::Result<void> remove_file(Path p) { return sys::fs::unix::unlink(p); }
inline core::io::Result<void> remove_dir(Path p) { return sys::fs::unix::rmdir(p); }
inline core::io::Result<void> remove_dir_all(Path p) { return sys::fs::unix::remove_dir_all(p); }
inline core::io::Result<void> rename(Path from, Path to) { return sys::fs::unix::rename(from, to); }
// symlink(): a link at `link` whose target is `original`, as given (it need not exist).
inline core::io::Result<void> symlink(Path original, Path link) { return sys::fs::unix::symlink(original, link); }
inline core::io::Result<void> hard_link(Path original, Path link) { return sys::fs::unix::link(original, link); }
inline core::io::Result<PathBuf> read_link(Path p) { return sys::fs::unix::readlink(p); }
inline core::io::Result<PathBuf> canonicalize(Path p) { return sys::fs::unix::canonicalize(p); }
inline core::io::Result<bool> exists(Path p) { return sys::fs::unix::exists(p); }
inline core::io::Result<u64> copy(Path from, Path to) { return sys::fs::unix::copy(from, to); }
// read(): the whole file; read_to_string(): the same, which must be UTF-8 ("stream did not
// contain valid UTF-8", InvalidData).
inline core::io::Result<::lumo::alloc::vec::Vec<u8>> read(Path p) { return sys::fs::unix::read_file(p); }
inline core::io::Result<::lumo::alloc::string::String> read_to_string(Path p) { return sys::fs::unix::read_file_to_string(p); }
inline core::io::Result<void> write(Path p, core::slice::Slice<u8> bytes) { return sys::fs::unix::write_file(p, bytes); }
inline core::io::Result<void> write(Path p, Str text) { return sys::fs::unix::write_file(p, text.as_bytes()); }

// Dir: an open directory whose operations name things relative to it, so that a rename of one
// of its ancestors does not redirect them.
class LUMO_OWNER Dir {
public:
    explicit Dir(sys::fs::unix::dir::Dir inner) : inner_(static_cast<sys::fs::unix::dir::Dir&&>(inner)) {}

    // open(): read only; open_with(): with the given options (O_DIRECTORY added).
    static core::io::Result<Dir> open(Path p) { return open_with(p, OpenOptions().read(true)); }
    static core::io::Result<Dir> open_with(Path p, const OpenOptions& opts) {
        return wrap(sys::fs::unix::dir::Dir::open(p, opts.as_inner()));
    }
    // open_for_traversal(): O_PATH: enough to name things below it, not to list it.
    static core::io::Result<Dir> open_for_traversal(Path p) { return wrap(sys::fs::unix::dir::Dir::open_for_traversal(p)); }

    core::io::Result<File> open_file(Path name) const { return open_file_with(name, OpenOptions().read(true)); }
    core::io::Result<File> open_file_with(Path name, const OpenOptions& opts) const {
        sys::fs::unix::File f = LUMO_TRY(inner_.open_file(name, opts.as_inner()));
        return core::result::Ok(File(static_cast<sys::fs::unix::File&&>(f)));
    }
    core::io::Result<Dir> open_dir(Path name) const { return open_dir_with(name, OpenOptions().read(true)); }
    core::io::Result<Dir> open_dir_with(Path name, const OpenOptions& opts) const {
        return wrap(inner_.open_dir(name, opts.as_inner()));
    }
    core::io::Result<void> create_dir(Path name) const { return inner_.create_dir(name); }
    core::io::Result<void> remove_file(Path name) const { return inner_.remove_file(name); }
    core::io::Result<void> remove_dir(Path name) const { return inner_.remove_dir(name); }
    core::io::Result<void> rename(Path from, const Dir& to_dir, Path to) const { return inner_.rename(from, to_dir.inner_, to); }
    core::io::Result<Metadata> metadata() const {
        sys::fs::unix::FileAttr a = LUMO_TRY(inner_.file_attr());
        return core::result::Ok(Metadata(static_cast<sys::fs::unix::FileAttr&&>(a)));
    }
    core::io::Result<Dir> try_clone() const { return wrap(inner_.duplicate()); }

    const sys::fs::unix::dir::Dir& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return inner_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }

private:
    static core::io::Result<Dir> wrap(core::io::Result<sys::fs::unix::dir::Dir> r) {
        sys::fs::unix::dir::Dir d = LUMO_TRY(static_cast<core::io::Result<sys::fs::unix::dir::Dir>&&>(r));
        return core::result::Ok(Dir(static_cast<sys::fs::unix::dir::Dir&&>(d)));
    }
    sys::fs::unix::dir::Dir inner_;
};

}  // namespace lumo::std::fs

namespace lumo::inline LUMO_ABI::std::os::unix::fs {
inline core::io::Result<void> symlink(path::Path original, path::Path link) { return sys::fs::unix::symlink(original, link); }
}  // namespace lumo::std::os::unix::fs

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Debug<::lumo::std::fs::Dir> {
    static Result fmt(const ::lumo::std::fs::Dir& d, Formatter& f) {
        return Debug<::lumo::std::sys::fs::unix::dir::Dir>::fmt(d.as_inner(), f);
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")

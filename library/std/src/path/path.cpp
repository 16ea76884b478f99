// The queries and building operations of paths, all defined through their components.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/helpers/small_c_string.hpp>

#include <sys/stat.h>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::path {

using core::option::None;
using core::option::Option;
using core::panic::CallSite;
using core::result::Err;
using core::result::Ok;
using core::result::Result;
using core::slice::Slice;
using ::lumo::alloc::vec::Vec;

namespace {

Slice<u8> bytes_of(OsStr s) { return s.as_bytes(); }

// The offset of the end of `part`, a view into `whole`.
usize end_offset(Path whole, OsStr part) {
    // Pointer subtraction, so `part` has to point into the bytes of `whole`, not into a copy. With
    // "/a/b.txt" and the stem "b" at offset 3, the result is 3 + 1 = 4.
    return static_cast<usize>(part.as_bytes().data() + part.len() - whole.as_bytes().data());
}

bool is_dot_dot(OsStr s) { return s.len() == 2 && s.as_bytes().data()[0] == '.' && s.as_bytes().data()[1] == '.'; }

// The position of the last "." in the name, or n when there is none.
usize last_dot(OsStr name) {
    const u8* p = name.as_bytes().data();
    // The test comes before the decrement, so index 0 is still visited and the unsigned counter
    // never wraps inside the body. "a.b.c" gives 3.
    for (usize i = name.len(); i-- > 0;)
        if (p[i] == '.') return i;
    return name.len();
}

Vec<u8>& bytes_mut(OsString& s) { return s.as_mut_inner().as_mut_vec(); }

// validate_extension(): panics at the caller when the extension holds a separator.
void validate_extension(OsStr extension, CallSite loc) {
    for (u8 b : extension.as_bytes())
        if (is_separator(b)) [[unlikely]]
            core::panicking::panic_fmt(core::fmt::format_args<"extension cannot contain path separators: {:?}">(extension),
                                       loc.location());
}

// Whether the path names something whose metadata (through stat, or lstat without following a
// final symbolic link) passes `test`; false on any error.
template <class Test>
bool metadata_is(Path p, bool follow, Test test) {
    auto r = sys::helpers::small_c_string::run_with_cstr(p.as_bytes(), [&](core::ffi::CStr c) {
        struct stat st;
        const int rc = follow ? ::stat(c.as_ptr(), &st) : ::lstat(c.as_ptr(), &st);
        // `st` is filled only when the call succeeds, so `rc` has to be tested before the mode is
        // read.
        return rc == 0 && test(st.st_mode);
    });
    return r.is_ok() && r.value_unchecked();
}

}  // namespace

// ---- queries

Option<Path> Path::parent() const {
    // Takes the last component off a copy and returns what the copy still covers: "/a/b/" gives
    // "/a", and "a" gives the empty path, not None. The root has no parent, so "/" gives None, as
    // does an empty path.
    Components c = components();
    Option<Component> last = c.next_back();
    if (last.is_none()) return None;
    const Component::Kind k = last.unwrap_unchecked().kind();
    if (k == Component::Kind::Normal || k == Component::Kind::CurDir || k == Component::Kind::ParentDir) return c.as_path();
    return None;
}

// Trailing separators and a trailing "." are skipped by next_back(), so "a/b/" and "a/b/." both
// give "b". A path that ends in ".." or is only a root has no name.
Option<OsStr> Path::file_name() const {
    Components c = components();
    Option<Component> last = c.next_back();
    if (last.is_none() || !last.unwrap_unchecked().is_normal()) return None;
    return last.unwrap_unchecked().as_os_str();
}

Option<OsStr> Path::file_stem() const {
    Option<OsStr> name = file_name();
    if (name.is_none()) return None;
    const OsStr n = name.unwrap_unchecked();
    if (is_dot_dot(n)) return n;
    const usize dot = last_dot(n);
    // A dot at position 0 marks a hidden file, not an extension, so ".bashrc" is all stem, while
    // "a.tar.gz" splits at the last dot into "a.tar". The result stays a view into this path,
    // which the extension setters need for end_offset().
    if (dot == n.len() || dot == 0) return n;
    return OsStr::from_bytes(Slice<u8>(n.as_bytes().data(), dot));
}

Option<OsStr> Path::extension() const {
    Option<OsStr> name = file_name();
    if (name.is_none()) return None;
    const OsStr n = name.unwrap_unchecked();
    if (is_dot_dot(n)) return None;
    const usize dot = last_dot(n);
    // Splits where file_stem() does. No dot, or only a leading one, means None, but a name ending
    // in a dot, such as "a.", gives an empty extension.
    if (dot == n.len() || dot == 0) return None;
    return OsStr::from_bytes(Slice<u8>(n.as_bytes().data() + dot + 1, n.len() - dot - 1));
}

Option<OsStr> Path::file_prefix() const {
    Option<OsStr> name = file_name();
    if (name.is_none()) return None;
    const OsStr n = name.unwrap_unchecked();
    if (is_dot_dot(n)) return n;
    const u8* p = n.as_bytes().data();
    // Starting at 1 keeps a leading dot in the prefix: ".config.toml" gives ".config", and
    // "a.tar.gz" gives "a", cut at the first later dot where file_stem() uses the last.
    for (usize i = 1; i < n.len(); ++i)
        if (p[i] == '.') return OsStr::from_bytes(Slice<u8>(p, i));
    return n;
}

namespace {

// What is left of `path` after the components of `prefix`, walking from the front (or, with
// `from_back`, from the back), or None when they differ first or the path runs out first.
Option<Components> iter_after(Components path, Components prefix, bool from_back) {
    for (;;) {
        // Steps a copy, so that when `prefix` runs out, `path` still stands before the component
        // just read. For "/a/b/c" and "/a" the third round reads "b" but returns the walk that
        // still has "b/c".
        Components next = path;
        Option<Component> x = from_back ? next.next_back() : next.next();
        Option<Component> y = from_back ? prefix.next_back() : prefix.next();
        // Tested before x: when both run out together the prefix matches and the rest is empty.
        if (y.is_none()) return path;
        if (x.is_none() || !(x.unwrap_unchecked() == y.unwrap_unchecked())) return None;
        path = next;
    }
}

}  // namespace

// Whole components are compared, not bytes, so "/ab" does not start with "/a".
bool Path::_starts_with(Path base) const { return iter_after(components(), base.components(), false).is_some(); }

// A root in `child` must meet the root of this path: "/etc/passwd" ends with "passwd" but not with
// "/passwd", because "etc" is compared with the root.
bool Path::_ends_with(Path child) const { return iter_after(components(), child.components(), true).is_some(); }

Result<Path, StripPrefixError> Path::_strip_prefix(Path base) const {
    Option<Components> rest = iter_after(components(), base.components(), false);
    if (rest.is_none()) return Err(StripPrefixError{});
    // as_path() also trims separators left at the front: "/a//b" without "/a" leaves "/b" in the
    // walk and yields "b", so the result does not turn absolute. Equal paths yield an empty path.
    return Ok(rest.unwrap_unchecked().as_path());
}

Path Path::trim_trailing_sep() const {
    // A path that is nothing but a root, such as "/" or "//", comes back unchanged; the loop below
    // would strip it to an empty path. "a//" becomes "a".
    if (!has_trailing_sep() || (has_root() && parent().is_none())) return *this;
    const u8* p = as_bytes().data();
    usize n = as_bytes().len();
    while (n > 0 && is_separator(p[n - 1])) --n;
    return from_bytes(Slice<u8>(p, n));
}

bool Path::is_file() const {
    return metadata_is(*this, true, [](mode_t m) { return S_ISREG(m); });
}
bool Path::is_dir() const {
    return metadata_is(*this, true, [](mode_t m) { return S_ISDIR(m); });
}
bool Path::is_symlink() const {
    // Needs lstat: stat reports the target of a link, never the link itself. A dangling link is
    // therefore a symlink here, but neither a file nor a directory to the two queries above.
    return metadata_is(*this, false, [](mode_t m) { return S_ISLNK(m); });
}

// ---- building

PathBuf Path::_join(Path p, CallSite loc) const {
    // An absolute `p` replaces this path altogether, as in _push().
    if (p.is_absolute()) return p.to_path_buf(loc);
    // One block of the final size: this path, a separator when one is needed, then p.
    const Slice<u8> a = as_bytes();
    const Slice<u8> b = p.as_bytes();
    // An empty base gets no separator, otherwise joining "b" to it would produce the absolute
    // "/b". Joining an empty path to "a" does add one and gives "a/".
    const bool need_sep = a.len() != 0 && !is_separator(a.data()[a.len() - 1]);
    const usize total = a.len() + (need_sep ? 1 : 0) + b.len();
    PathBuf out = PathBuf::with_capacity(total, loc);
    Vec<u8>& v = bytes_mut(out.as_mut_os_string());
    u8* dst = v.data();
    // memcpy needs valid pointers even for a size of zero, so empty slices are left out.
    if (a.len() != 0) ::std::memcpy(dst, a.data(), a.len());
    if (need_sep) dst[a.len()] = SEPARATOR;
    if (b.len() != 0) ::std::memcpy(dst + total - b.len(), b.data(), b.len());
    // The length is set only once all `total` bytes are written. For "/a" and "b" that is 2 + 1 +
    // 1 = 4.
    v.set_len(total);
    return out;
}

PathBuf Path::_with_file_name(OsStr name, CallSite loc) const {
    // Room for the largest outcome, where no old name is removed and a separator is added before
    // the new one.
    PathBuf out = PathBuf::with_capacity(as_bytes().len() + 1 + name.len(), loc);
    out.as_mut_os_string().push(as_os_str(), loc);
    out._set_file_name(name, loc);
    return out;
}

PathBuf Path::_with_extension(OsStr extension, CallSite loc) const {
    // Comes first, so a bad extension panics even when the path has no file name to change.
    validate_extension(extension, loc);
    Option<OsStr> stem = file_stem();
    if (stem.is_none()) return to_path_buf(loc);
    // Everything after the stem is dropped, trailing separators included: "a/b.txt/" with "rs"
    // keeps 3 bytes and becomes "a/b.rs" with a total of 3 + 1 + 2 = 6. An empty extension leaves
    // "a/b".
    const usize end = end_offset(*this, stem.unwrap_unchecked());
    const usize total = end + (extension.is_empty() ? 0 : 1 + extension.len());
    PathBuf out = PathBuf::with_capacity(total, loc);
    Vec<u8>& v = bytes_mut(out.as_mut_os_string());
    u8* dst = v.data();
    if (end != 0) ::std::memcpy(dst, as_bytes().data(), end);
    if (!extension.is_empty()) {
        dst[end] = '.';
        ::std::memcpy(dst + end + 1, extension.as_bytes().data(), extension.len());
    }
    v.set_len(total);
    return out;
}

// Works on the text alone and never looks at the file system, so "a/link/.." becomes "a" wherever
// the link leads. `first` reads the head while `it` stays at the start, which lets a normal head
// go through the loop like the other components.
Result<PathBuf, NormalizeError> Path::normalize_lexically(CallSite loc) const {
    PathBuf lexical;
    Components it = components();
    Components first = it;
    Option<Component> head = first.next();
    if (head.is_none()) return Ok(static_cast<PathBuf&&>(lexical));
    // The floor that ".." may not go below: after a root or a leading ".", else the start.
    usize root = 0;
    switch (head.unwrap_unchecked().kind()) {
        case Component::Kind::ParentDir: return Err(NormalizeError{});
        case Component::Kind::RootDir:
        case Component::Kind::CurDir:
            lexical.push(head.unwrap_unchecked(), loc);
            // Moves past the head just pushed; otherwise a root would come up again in the loop
            // and be rejected there.
            it = first;
            root = lexical.as_bytes().len();
            break;
        case Component::Kind::Prefix: return Err(NormalizeError{});
        case Component::Kind::Normal: break;
    }
    for (Component c : it) {
        switch (c.kind()) {
            case Component::Kind::CurDir: break;
            case Component::Kind::Normal: lexical.push(c, loc); break;
            case Component::Kind::ParentDir:
                // Must precede pop(), which would otherwise remove the root or the leading "." or
                // do nothing on an empty buffer. "/a/../.." is back at length 1 after the first
                // "..", equal to `root`, so the second one fails.
                if (lexical.as_bytes().len() == root) return Err(NormalizeError{});
                lexical.pop();
                break;
            case Component::Kind::RootDir:
            case Component::Kind::Prefix: return Err(NormalizeError{});
        }
    }
    return Ok(static_cast<PathBuf&&>(lexical));
}

bool PathBuf::aliases(OsStr s) const {
    // An empty view has no bytes that could be moved or overwritten.
    if (s.is_empty()) return false;
    const usize at = reinterpret_cast<usize>(s.as_bytes().data());
    const usize base = reinterpret_cast<usize>(inner_.as_bytes().data());
    // The lower bound is checked first because the unsigned difference would wrap for an address
    // below the buffer. The whole capacity counts, not just the length in use.
    return at >= base && at - base < inner_.capacity();
}

void PathBuf::_push(Path p, CallSite loc) {
    if (aliases(p.as_os_str())) {
        // A view of this buffer: the steps below may move or overwrite its bytes.
        OsString copy = OsString::from(p.as_os_str(), loc);
        // The copy has its own buffer, so the second call does not take this branch again.
        return _push(Path(copy), loc);
    }
    Vec<u8>& v = bytes_mut(inner_);
    // A non-empty buffer gets a separator even when `p` is empty; push_trailing_sep() relies on
    // this to turn "a" into "a/".
    const bool need_sep = v.len() != 0 && !is_separator(v.data()[v.len() - 1]);
    const Slice<u8> b = p.as_bytes();
    if (p.is_absolute()) {
        v.clear();
    } else if (need_sep) {
        // Reserves the separator and the bytes together, so the two appends need at most one
        // growth.
        v.reserve(1 + b.len(), loc);
        v.push(SEPARATOR, loc);
    }
    v.extend_from_slice(b, loc);
}

bool PathBuf::pop() {
    Option<Path> parent = as_path().parent();
    if (parent.is_none()) return false;
    // The parent is a view of the front of this buffer, so its length is the new length: "/a/b/"
    // is cut to 2 bytes. Without a parent the buffer stays untouched.
    inner_.truncate(parent.unwrap_unchecked().as_bytes().len(), LUMO_HERE);
    return true;
}

void PathBuf::_set_file_name(OsStr name, CallSite loc) {
    // Has to come before pop(), since `name` may lie in the very bytes that pop() cuts off.
    if (aliases(name)) {
        OsString copy = OsString::from(name, loc);
        return _set_file_name(copy.as_os_str(), loc);
    }
    // With no file name nothing is removed and the name is appended: "a/b" with "c" becomes "a/c",
    // but "a/.." becomes "a/../c".
    if (as_path().file_name().is_some()) pop();
    _push(Path(name), loc);
}

bool PathBuf::_set_extension(OsStr extension, CallSite loc) {
    validate_extension(extension, loc);
    Option<OsStr> stem = as_path().file_stem();
    if (stem.is_none()) return false;
    if (aliases(extension)) {
        OsString copy = OsString::from(extension, loc);
        return _set_extension(copy.as_os_str(), loc);
    }
    // Cuts the old extension and any trailing separators in place. This is why an extension that
    // views this buffer was copied above: its bytes may be the ones cut here.
    inner_.truncate(end_offset(as_path(), stem.unwrap_unchecked()), loc);
    if (!extension.is_empty()) {
        Vec<u8>& v = bytes_mut(inner_);
        v.reserve_exact(extension.len() + 1, loc);
        v.push('.', loc);
        v.extend_from_slice(bytes_of(extension), loc);
    }
    return true;
}

bool PathBuf::_add_extension(OsStr extension, CallSite loc) {
    validate_extension(extension, loc);
    Option<OsStr> name = as_path().file_name();
    if (name.is_none()) return false;
    // Returns before the truncation, so an empty extension leaves even trailing separators in
    // place.
    if (extension.is_empty()) return true;
    if (aliases(extension)) {
        OsString copy = OsString::from(extension, loc);
        return _add_extension(copy.as_os_str(), loc);
    }
    // Cuts at the end of the full name, not of the stem, so the old extension stays: "a.tar/" with
    // "gz" becomes "a.tar.gz".
    inner_.truncate(end_offset(as_path(), name.unwrap_unchecked()), loc);
    Vec<u8>& v = bytes_mut(inner_);
    v.reserve_exact(extension.len() + 1, loc);
    v.push('.', loc);
    v.extend_from_slice(bytes_of(extension), loc);
    return true;
}

void PathBuf::push_trailing_sep(CallSite loc) {
    if (!has_trailing_sep()) _push(Path(), loc);
}

// The trimmed path is a front part of this buffer, so cutting to its length is enough; a bare root
// keeps its separator.
void PathBuf::pop_trailing_sep() { inner_.truncate(as_path().trim_trailing_sep().as_bytes().len(), LUMO_HERE); }

}  // namespace lumo::std::path

namespace lumo::inline LUMO_ABI::core::fmt {

using ::lumo::std::path::Component;
using ::lumo::std::path::Components;
using ::lumo::std::path::Iter;
using ::lumo::std::path::NormalizeError;
using ::lumo::std::path::Prefix;
using ::lumo::std::path::PrefixComponent;
using ::lumo::std::path::StripPrefixError;

Result Debug<Component>::fmt(const Component& c, Formatter& f) {
    switch (c.kind()) {
        case Component::Kind::RootDir: return f.write_str("RootDir");
        case Component::Kind::CurDir: return f.write_str("CurDir");
        case Component::Kind::ParentDir: return f.write_str("ParentDir");
        case Component::Kind::Normal: {
            const ::lumo::std::ffi::OsStr name = c.as_os_str();
            return f.debug_tuple_field1_finish("Normal", DebugRef(name));
        }
        case Component::Kind::Prefix: return f.debug_tuple_field1_finish("Prefix", DebugRef(c.prefix_component().unwrap_unchecked()));
    }
    // Each case returns. A kind added without a case would get here, which is undefined behaviour.
    __builtin_unreachable();
}

Result Debug<PrefixComponent>::fmt(const PrefixComponent& p, Formatter& f) {
    const ::lumo::std::ffi::OsStr raw = p.as_os_str();
    return f.debug_struct_field2_finish("PrefixComponent", "raw", DebugRef(raw), "parsed", DebugRef(p.kind()));
}

Result Debug<Prefix>::fmt(const Prefix& p, Formatter& f) {
    const ::lumo::std::ffi::OsStr a = p.first();
    const ::lumo::std::ffi::OsStr b = p.second();
    const u8 disk = p.disk_letter();
    switch (p.kind()) {
        case Prefix::Kind::Verbatim: return f.debug_tuple_field1_finish("Verbatim", DebugRef(a));
        case Prefix::Kind::VerbatimUNC: return f.debug_tuple_field2_finish("VerbatimUNC", DebugRef(a), DebugRef(b));
        case Prefix::Kind::VerbatimDisk: return f.debug_tuple_field1_finish("VerbatimDisk", DebugRef(disk));
        case Prefix::Kind::DeviceNS: return f.debug_tuple_field1_finish("DeviceNS", DebugRef(a));
        case Prefix::Kind::UNC: return f.debug_tuple_field2_finish("UNC", DebugRef(a), DebugRef(b));
        case Prefix::Kind::Disk: return f.debug_tuple_field1_finish("Disk", DebugRef(disk));
    }
    __builtin_unreachable();
}

namespace {
Result components_list(const void* value, Formatter& f) {
    builders::DebugList list = f.debug_list();
    // Goes through as_path(), so a partly consumed walk lists only what is left: after one next()
    // on "a/b" just "b" is shown. The untyped pointer gives the function the shape DebugRef takes,
    // and it must point to a Components.
    for (Component c : static_cast<const Components*>(value)->as_path().components()) list.entry(DebugRef(c));
    return list.finish();
}
Result iter_list(const void* value, Formatter& f) {
    builders::DebugList list = f.debug_list();
    for (::lumo::std::ffi::OsStr s : static_cast<const Iter*>(value)->as_path().iter()) list.entry(DebugRef(s));
    return list.finish();
}
Result unit_debug(const void*, Formatter& f) { return f.write_str("()"); }
}  // namespace

Result Debug<Components>::fmt(const Components& c, Formatter& f) {
    return f.debug_tuple_field1_finish("Components", DebugRef(&c, &components_list));
}

Result Debug<Iter>::fmt(const Iter& it, Formatter& f) { return f.debug_tuple_field1_finish("Iter", DebugRef(&it, &iter_list)); }

Result Display<StripPrefixError>::fmt(const StripPrefixError&, Formatter& f) { return f.pad("prefix not found"); }

Result Debug<StripPrefixError>::fmt(const StripPrefixError& e, Formatter& f) {
    // Prints StripPrefixError(()), with unit_debug() supplying the inner "()".
    return f.debug_tuple_field1_finish("StripPrefixError", DebugRef(&e, &unit_debug));
}

Result Display<NormalizeError>::fmt(const NormalizeError&, Formatter& f) {
    return f.write_str("parent reference `..` points outside of base directory");
}

Result Debug<NormalizeError>::fmt(const NormalizeError&, Formatter& f) { return f.write_str("NormalizeError"); }

}  // namespace lumo::core::fmt

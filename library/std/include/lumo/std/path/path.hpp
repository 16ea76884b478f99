// Paths: an OS string read as components separated by "/". Path borrows one, PathBuf owns one;
// Components walks the components from either end without allocating, and every query and
// building operation is defined through it. Nothing here touches the file system except
// is_file(), is_dir() and is_symlink().
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/borrow/cow.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/iter.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/std/ffi/os_str.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::std::path {

using ffi::OsStr;
using ffi::OsString;

class Path;
class PathBuf;
class Components;
class Iter;
class Display;

// The separator, the only one on this platform.
inline constexpr u8 SEPARATOR = '/';
// is_separator(): the byte separates components.
constexpr bool is_separator(u8 b) { return b == SEPARATOR; }

// Prefix: the path prefixes of other platforms (drive letters, network shares). The type exists
// so that Component has its full shape; no path of this platform has one.
class Prefix {
public:
    enum class Kind : u8 { Verbatim, VerbatimUNC, VerbatimDisk, DeviceNS, UNC, Disk };
    static Prefix verbatim(OsStr name) { return Prefix(Kind::Verbatim, name, OsStr(), 0); }
    static Prefix verbatim_unc(OsStr server, OsStr share) { return Prefix(Kind::VerbatimUNC, server, share, 0); }
    static Prefix verbatim_disk(u8 letter) { return Prefix(Kind::VerbatimDisk, OsStr(), OsStr(), letter); }
    static Prefix device_ns(OsStr name) { return Prefix(Kind::DeviceNS, name, OsStr(), 0); }
    static Prefix unc(OsStr server, OsStr share) { return Prefix(Kind::UNC, server, share, 0); }
    static Prefix disk(u8 letter) { return Prefix(Kind::Disk, OsStr(), OsStr(), letter); }

    Kind kind() const { return kind_; }
    // first(), second(): the names a kind carries (empty when it carries fewer); disk_letter():
    // the letter of the disk kinds.
    OsStr first() const { return first_; }
    OsStr second() const { return second_; }
    u8 disk_letter() const { return disk_; }
    bool is_verbatim() const { return kind_ == Kind::Verbatim || kind_ == Kind::VerbatimUNC || kind_ == Kind::VerbatimDisk; }

    friend bool operator==(const Prefix& a, const Prefix& b) {
        return a.kind_ == b.kind_ && a.disk_ == b.disk_ && a.first_ == b.first_ && a.second_ == b.second_;
    }
    // Kinds in the order above, then their names or letter.
    friend ::std::strong_ordering operator<=>(const Prefix& a, const Prefix& b) {
        if (auto c = a.kind_ <=> b.kind_; c != 0) return c;
        if (auto c = a.first_ <=> b.first_; c != 0) return c;
        if (auto c = a.second_ <=> b.second_; c != 0) return c;
        return a.disk_ <=> b.disk_;
    }

private:
    Prefix(Kind k, OsStr a, OsStr b, u8 disk) : kind_(k), disk_(disk), first_(a), second_(b) {}
    Kind kind_;
    u8 disk_;
    OsStr first_, second_;
};

// PrefixComponent: a prefix as it was written (raw) and what it means (parsed). Compared by
// its meaning.
class PrefixComponent {
public:
    PrefixComponent(OsStr raw, Prefix parsed) : raw_(raw), parsed_(parsed) {}
    OsStr as_os_str() const { return raw_; }
    const Prefix& kind() const LUMO_LIFETIMEBOUND { return parsed_; }
    friend bool operator==(const PrefixComponent& a, const PrefixComponent& b) { return a.parsed_ == b.parsed_; }
    friend ::std::strong_ordering operator<=>(const PrefixComponent& a, const PrefixComponent& b) {
        return a.parsed_ <=> b.parsed_;
    }

private:
    OsStr raw_;
    Prefix parsed_;
};

// Component: one piece of a path. Kinds compare in the order Prefix < RootDir < CurDir <
// ParentDir < Normal; Normal components by their bytes. Three words, so that iteration returns
// it in registers-sized copies.
class Component {
public:
    enum class Kind : u8 { Prefix, RootDir, CurDir, ParentDir, Normal };

    // root_dir(): the path starts with a separator. cur_dir(): a "." at the very start of a
    // relative path. parent_dir(): a "..". normal(): any other non-empty piece. prefix(): never
    // produced here; the component borrows `p`.
    static constexpr Component root_dir() { return Component(Kind::RootDir, nullptr, 0); }
    static constexpr Component cur_dir() { return Component(Kind::CurDir, nullptr, 0); }
    static constexpr Component parent_dir() { return Component(Kind::ParentDir, nullptr, 0); }
    static constexpr Component normal(OsStr name) { return Component(Kind::Normal, name.as_bytes().data(), name.len()); }
    static Component prefix(const PrefixComponent& p LUMO_LIFETIMEBOUND) { return Component(Kind::Prefix, &p, 0); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_normal() const { return kind_ == Kind::Normal; }
    // as_os_str(): the component's text: "/", ".", "..", a Normal component's bytes, a prefix's
    // raw bytes. This is what pushing or joining it appends.
    OsStr as_os_str() const {
        switch (kind_) {
            case Kind::RootDir: return OsStr::from_bytes(core::slice::Slice<u8>(reinterpret_cast<const u8*>("/"), 1));
            case Kind::CurDir: return OsStr::from_bytes(core::slice::Slice<u8>(reinterpret_cast<const u8*>("."), 1));
            case Kind::ParentDir: return OsStr::from_bytes(core::slice::Slice<u8>(reinterpret_cast<const u8*>(".."), 2));
            case Kind::Prefix: return prefix_component().unwrap_unchecked().as_os_str();
            case Kind::Normal: break;
        }
        return OsStr::from_bytes(core::slice::Slice<u8>(static_cast<const u8*>(ptr_), len_));
    }
    // as_path(): the text as a path.
    inline Path as_path() const;
    // prefix_component(): the prefix of a Prefix component.
    core::option::Option<const PrefixComponent&> prefix_component() const {
        if (kind_ != Kind::Prefix) return core::option::None;
        return *static_cast<const PrefixComponent*>(ptr_);
    }

    friend bool operator==(const Component& a, const Component& b) {
        if (a.kind_ != b.kind_) return false;
        if (a.kind_ == Kind::Normal) return a.as_os_str() == b.as_os_str();
        if (a.kind_ == Kind::Prefix) return a.prefix_component().unwrap_unchecked() == b.prefix_component().unwrap_unchecked();
        return true;
    }
    friend ::std::strong_ordering operator<=>(const Component& a, const Component& b) {
        if (auto c = a.kind_ <=> b.kind_; c != 0) return c;
        if (a.kind_ == Kind::Normal) return a.as_os_str() <=> b.as_os_str();
        if (a.kind_ == Kind::Prefix) return a.prefix_component().unwrap_unchecked() <=> b.prefix_component().unwrap_unchecked();
        return ::std::strong_ordering::equal;
    }

private:
    constexpr Component(Kind k, const void* p, usize n) : ptr_(p), len_(n), kind_(k) {}

    const void* ptr_;  // Normal: its bytes; Prefix: its PrefixComponent
    usize len_;
    Kind kind_;
};

// Components: the components of a path, from the front (next()) or the back (next_back()), on
// the bytes in place. Repeated separators and "." components (other than a leading "." of a
// relative path) are skipped: /a/./b//c/ gives RootDir, a, b, c from the front and c, b, a,
// RootDir from the back. Equal iterators yield equal components; ordering is
// compare_components().
class Components : public core::str::iter::detail::NextRange<Components, Component> {
public:
    // Where each end stands: nothing taken yet (StartDir: the root or leading "." still to come),
    // in the middle (Body), or finished (Done). Prefix is the state before StartDir, which a
    // path of this platform passes at once.
    enum class State : u8 { Prefix = 0, StartDir = 1, Body = 2, Done = 3 };

    inline explicit Components(Path p);

    // next(), next_back(): the next component from that end; None once the ends meet.
    LUMO_API core::option::Option<Component> next();
    LUMO_API core::option::Option<Component> next_back();
    // as_path(): what is not yet taken, without the separators and "." components that would
    // be skipped at either end.
    LUMO_API Path as_path() const;

    // eq(): the two yield equal components (a fast path compares the bytes when both ends stand
    // alike). compare(): the order of compare_components().
    LUMO_API bool eq(const Components& other) const;
    LUMO_API static ::std::weak_ordering compare(Components left, Components right);

    State front_state() const { return front_; }
    State back_state() const { return back_; }

    friend bool operator==(const Components& a, const Components& b) { return a.eq(b); }
    friend ::std::weak_ordering operator<=>(const Components& a, const Components& b) { return compare(a, b); }

private:
    struct Parsed;
    bool finished() const { return front_ == State::Done || back_ == State::Done || front_ > back_; }
    bool include_cur_dir() const;
    usize len_before_body() const;
    Parsed parse_next_component() const;
    Parsed parse_next_component_back() const;
    void trim_left();
    void trim_right();

    const u8* ptr_;          // the bytes not yet taken
    usize len_;
    bool has_physical_root_;  // the path's first byte is "/"; there is never a prefix
    State front_;
    State back_;
};

// compare_components(): the order of two paths' components: kinds in Component's order, Normal
// components by their bytes, a path that runs out first is less. Paths that differ only in
// redundant separators or interior "." components are equivalent (a//b/./c and a/b/c). When both
// iterators stand alike, the raw bytes are compared first and parsing starts after the last
// separator before the first difference.
inline ::std::weak_ordering compare_components(Components left, Components right) {
    return Components::compare(left, right);
}

// Iter: the components' texts (Component::as_os_str()).
class Iter : public core::str::iter::detail::NextRange<Iter, OsStr> {
public:
    explicit Iter(Components c) : inner_(c) {}
    core::option::Option<OsStr> next() {
        auto c = inner_.next();
        if (c.is_none()) return core::option::None;
        return c.unwrap_unchecked().as_os_str();
    }
    core::option::Option<OsStr> next_back() {
        auto c = inner_.next_back();
        if (c.is_none()) return core::option::None;
        return c.unwrap_unchecked().as_os_str();
    }
    inline Path as_path() const;
    const Components& components() const { return inner_; }

private:
    Components inner_;
};

// StripPrefixError: Path::strip_prefix() found the path does not start with the base.
struct StripPrefixError {
    friend constexpr bool operator==(StripPrefixError, StripPrefixError) = default;
};
// NormalizeError: Path::normalize_lexically() met a ".." that would leave the path's start.
struct NormalizeError {
    friend constexpr bool operator==(NormalizeError, NormalizeError) = default;
};

// Path: a borrowed path (the bytes of an OsStr). Equality and ordering are of the components
// (compare_components()), so a/b equals a//b/ and a/./b.
class LUMO_VIEW Path {
public:
    constexpr Path() = default;
    Path(OsStr s) : inner_(s) {}
    Path(Str s) : inner_(s) {}
    Path(const char* s LUMO_LIFETIMEBOUND, core::panic::CallSite where = core::panic::CallSite()) : inner_(Str(s, where)) {}
    Path(const ::lumo::alloc::string::String& s LUMO_LIFETIMEBOUND) : inner_(s.as_str()) {}
    Path(const OsString& s LUMO_LIFETIMEBOUND) : inner_(s.as_os_str()) {}
    static Path new_(OsStr s) { return Path(s); }
    // from_bytes(): any bytes as a path.
    static Path from_bytes(core::slice::Slice<u8> bytes) { return Path(OsStr::from_bytes(bytes)); }

    OsStr as_os_str() const { return inner_; }
    core::slice::Slice<u8> as_bytes() const { return inner_.as_bytes(); }
    core::slice::Slice<u8> as_encoded_bytes() const { return inner_.as_bytes(); }
    core::option::Option<Str> to_str() const { return inner_.to_str(); }
    ::lumo::alloc::borrow::Cow<Str> to_string_lossy() const { return inner_.to_string_lossy(); }
    inline PathBuf to_path_buf(core::panic::CallSite loc = core::panic::CallSite()) const;
    // display(): the display adapter: valid UTF-8 runs, U+FFFD for each invalid sequence.
    inline Display display() const;

    // is_absolute(), has_root(): the first byte is "/" (the same thing here); is_relative(): not.
    bool is_absolute() const { return inner_.len() != 0 && inner_.as_bytes().data()[0] == SEPARATOR; }
    bool has_root() const { return is_absolute(); }
    bool is_relative() const { return !is_absolute(); }

    // components(), iter(): the components, and their texts.
    Components components() const { return Components(*this); }
    Iter iter() const { return Iter(components()); }

    // parent(): the path without its last component, when that is a Normal, "." or ".."
    // component; None for the empty path and a root alone. (Of a it is the empty path, of /a
    // "/", of a/b/ a, of a/.. a.)
    LUMO_API core::option::Option<Path> parent() const;
    // file_name(): the last component when it is Normal (a/b/ gives b; a/.. and "/" none).
    LUMO_API core::option::Option<OsStr> file_name() const;
    // file_stem(): the file name without its extension: the name itself when it is "..", has no
    // "." or only a leading one; else the bytes before its last ".".
    LUMO_API core::option::Option<OsStr> file_stem() const;
    // file_prefix(): the file name up to its first "." after the first byte (a.tar.gz gives a,
    // .a.b gives .a); the name itself when there is none.
    LUMO_API core::option::Option<OsStr> file_prefix() const;
    // extension(): the bytes after the file name's last ".", when that "." is not its first
    // byte (foo. has the empty extension; .bashrc none; .. none).
    LUMO_API core::option::Option<OsStr> extension() const;

    // starts_with(): base's components are a prefix of this path's (so /etc/passwd starts with
    // /etc but not with /e; every path starts with the empty path). ends_with(): the same from
    // the back.
    bool starts_with(Path base) const { return _starts_with(base); }
    bool ends_with(Path child) const { return _ends_with(child); }
    LUMO_API bool _starts_with(Path base) const;
    LUMO_API bool _ends_with(Path child) const;
    // strip_prefix(): the rest of this path after base's components (a/b minus a is b), or
    // StripPrefixError when it does not start with base.
    core::result::Result<Path, StripPrefixError> strip_prefix(Path base) const { return _strip_prefix(base); }
    LUMO_API core::result::Result<Path, StripPrefixError> _strip_prefix(Path base) const;

    // join(): a new PathBuf: this path with `p` pushed (PathBuf::push()), in one allocation.
    inline PathBuf join(Path p, core::panic::CallSite loc = core::panic::CallSite()) const;
    LUMO_API PathBuf _join(Path p, core::panic::CallSite loc) const;
    // with_file_name(): a copy with the file name set (PathBuf::set_file_name()).
    inline PathBuf with_file_name(OsStr name, core::panic::CallSite loc = core::panic::CallSite()) const;
    LUMO_API PathBuf _with_file_name(OsStr name, core::panic::CallSite loc) const;
    // with_extension(): a copy with the extension set (PathBuf::set_extension(), with its panic),
    // built in one allocation of the final size.
    inline PathBuf with_extension(OsStr extension, core::panic::CallSite loc = core::panic::CallSite()) const;
    LUMO_API PathBuf _with_extension(OsStr extension, core::panic::CallSite loc) const;

    // normalize_lexically(): the path with "." components dropped and each ".." removing the
    // component before it, without looking at the file system (symbolic links are not
    // considered). NormalizeError when a ".." would go above the start: the root, a leading
    // ".", or the beginning of a relative path (../a, /a/../..).
    LUMO_API core::result::Result<PathBuf, NormalizeError> normalize_lexically(
        core::panic::CallSite loc = core::panic::CallSite()) const;

    // has_trailing_sep(): the last byte is "/". trim_trailing_sep(): without the trailing
    // separators, unless the path is only a root.
    bool has_trailing_sep() const { return inner_.len() != 0 && inner_.as_bytes().data()[inner_.len() - 1] == SEPARATOR; }
    LUMO_API Path trim_trailing_sep() const;

    // is_file(), is_dir(): the path names a regular file, a directory (following symbolic
    // links); is_symlink(): it names a symbolic link. False on any error, a zero byte in the path
    // included.
    LUMO_API bool is_file() const;
    LUMO_API bool is_dir() const;
    LUMO_API bool is_symlink() const;

    friend bool operator==(Path a, Path b) { return a.components() == b.components(); }
    friend ::std::weak_ordering operator<=>(Path a, Path b) { return compare_components(a.components(), b.components()); }

private:
    OsStr inner_;
};

class BoxPath;

// PathBuf: an owned path (an OsString) that grows as components are pushed.
class LUMO_OWNER PathBuf {
public:
    PathBuf() noexcept = default;
    static PathBuf new_() noexcept { return PathBuf(); }
    static PathBuf with_capacity(usize capacity, core::panic::CallSite loc = core::panic::CallSite()) {
        return PathBuf(OsString::with_capacity(capacity, loc));
    }
    // from(): a copy of a path (capacity exactly its length), or an OsString or String taken over.
    static PathBuf from(Path p, core::panic::CallSite loc = core::panic::CallSite()) {
        return PathBuf(OsString::from(p.as_os_str(), loc));
    }
    static PathBuf from(OsString&& s) { return PathBuf(static_cast<OsString&&>(s)); }
    static PathBuf from(::lumo::alloc::string::String&& s) {
        return PathBuf(OsString::from(static_cast<::lumo::alloc::string::String&&>(s)));
    }

    Path as_path() const LUMO_LIFETIMEBOUND { return Path(inner_.as_os_str()); }
    operator Path() const LUMO_LIFETIMEBOUND { return as_path(); }
    OsStr as_os_str() const LUMO_LIFETIMEBOUND { return inner_.as_os_str(); }
    core::slice::Slice<u8> as_bytes() const LUMO_LIFETIMEBOUND { return inner_.as_bytes(); }
    const OsString& as_os_string() const LUMO_LIFETIMEBOUND { return inner_; }
    OsString& as_mut_os_string() LUMO_LIFETIMEBOUND { return inner_; }
    OsString into_os_string() && { return static_cast<OsString&&>(inner_); }
    // into_string(): the path as a String when it is UTF-8, else this PathBuf back.
    core::result::Result<::lumo::alloc::string::String, PathBuf> into_string() && {
        auto r = static_cast<OsString&&>(inner_).into_string();
        if (r.is_ok()) return core::result::Ok(static_cast<::lumo::alloc::string::String&&>(r.value_unchecked()));
        return core::result::Err(PathBuf(static_cast<OsString&&>(r.error_unchecked())));
    }
    // into_boxed_path(): the bytes in a block of exactly their length.
    inline BoxPath into_boxed_path(core::panic::CallSite loc = core::panic::CallSite()) &&;

    // push(): appends `p` after a separator (added unless the buffer is empty or already ends in
    // "/"; added even for an empty `p`, so pushing "" onto a gives a/). An absolute `p` replaces
    // the whole buffer. A Component pushes its text. `p` may be a view of this buffer.
    void push(Path p, core::panic::CallSite loc = core::panic::CallSite()) { _push(p, loc); }
    void push(const Component& c, core::panic::CallSite loc = core::panic::CallSite()) { _push(c.as_path(), loc); }
    LUMO_API void _push(Path p, core::panic::CallSite loc);
    // pop(): drops the last component (as parent() would) and reports true; false, leaving the
    // buffer, for a root alone or the empty path. /a/b/ pops to /a; a to the empty path.
    LUMO_API bool pop();
    // set_file_name(): pops a Normal last component, then pushes `name` (push() rules, so an
    // absolute name replaces everything).
    void set_file_name(OsStr name, core::panic::CallSite loc = core::panic::CallSite()) { _set_file_name(name, loc); }
    LUMO_API void _set_file_name(OsStr name, core::panic::CallSite loc);
    // set_extension(): replaces the extension (and any trailing separators after the name) with
    // "." and `extension`, or just drops it for an empty one; false, changing nothing, when there
    // is no file stem. An extension holding "/" panics with "extension cannot contain path
    // separators: {extension:?}" at the caller.
    bool set_extension(OsStr extension, core::panic::CallSite loc = core::panic::CallSite()) {
        return _set_extension(extension, loc);
    }
    LUMO_API bool _set_extension(OsStr extension, core::panic::CallSite loc);
    // add_extension(): appends "." and `extension` right after the file name (a.tar/ gives
    // a.tar.gz); an empty extension changes nothing; false when there is no file name. The same
    // panic as set_extension().
    bool add_extension(OsStr extension, core::panic::CallSite loc = core::panic::CallSite()) {
        return _add_extension(extension, loc);
    }
    LUMO_API bool _add_extension(OsStr extension, core::panic::CallSite loc);
    // push_trailing_sep(): appends "/" to a non-empty path that does not end in one.
    // pop_trailing_sep(): removes every trailing "/" unless the path is only a root.
    // set_trailing_sep(): one or the other.
    LUMO_API void push_trailing_sep(core::panic::CallSite loc = core::panic::CallSite());
    LUMO_API void pop_trailing_sep();
    void set_trailing_sep(bool trailing, core::panic::CallSite loc = core::panic::CallSite()) {
        if (trailing) push_trailing_sep(loc);
        else pop_trailing_sep();
    }

    usize capacity() const { return inner_.capacity(); }
    void clear() { inner_.clear(); }
    void reserve(usize additional, core::panic::CallSite loc = core::panic::CallSite()) { inner_.reserve(additional, loc); }
    void reserve_exact(usize additional, core::panic::CallSite loc = core::panic::CallSite()) {
        inner_.reserve_exact(additional, loc);
    }
    void shrink_to_fit(core::panic::CallSite loc = core::panic::CallSite()) { inner_.shrink_to_fit(loc); }
    void shrink_to(usize min_capacity, core::panic::CallSite loc = core::panic::CallSite()) {
        inner_.shrink_to(min_capacity, loc);
    }

    // The queries of Path, on this buffer.
    core::option::Option<Str> to_str() const LUMO_LIFETIMEBOUND { return as_path().to_str(); }
    ::lumo::alloc::borrow::Cow<Str> to_string_lossy() const LUMO_LIFETIMEBOUND { return as_path().to_string_lossy(); }
    inline Display display() const LUMO_LIFETIMEBOUND;
    bool is_absolute() const { return as_path().is_absolute(); }
    bool is_relative() const { return as_path().is_relative(); }
    bool has_root() const { return as_path().has_root(); }
    Components components() const LUMO_LIFETIMEBOUND { return as_path().components(); }
    Iter iter() const LUMO_LIFETIMEBOUND { return as_path().iter(); }
    core::option::Option<Path> parent() const LUMO_LIFETIMEBOUND { return as_path().parent(); }
    core::option::Option<OsStr> file_name() const LUMO_LIFETIMEBOUND { return as_path().file_name(); }
    core::option::Option<OsStr> file_stem() const LUMO_LIFETIMEBOUND { return as_path().file_stem(); }
    core::option::Option<OsStr> file_prefix() const LUMO_LIFETIMEBOUND { return as_path().file_prefix(); }
    core::option::Option<OsStr> extension() const LUMO_LIFETIMEBOUND { return as_path().extension(); }
    bool starts_with(Path base) const { return as_path().starts_with(base); }
    bool ends_with(Path child) const { return as_path().ends_with(child); }
    core::result::Result<Path, StripPrefixError> strip_prefix(Path base) const LUMO_LIFETIMEBOUND {
        return as_path().strip_prefix(base);
    }
    inline PathBuf join(Path p, core::panic::CallSite loc = core::panic::CallSite()) const;
    inline PathBuf with_file_name(OsStr name, core::panic::CallSite loc = core::panic::CallSite()) const;
    inline PathBuf with_extension(OsStr extension, core::panic::CallSite loc = core::panic::CallSite()) const;
    core::result::Result<PathBuf, NormalizeError> normalize_lexically(core::panic::CallSite loc = core::panic::CallSite()) const {
        return as_path().normalize_lexically(loc);
    }
    bool has_trailing_sep() const { return as_path().has_trailing_sep(); }
    bool is_file() const { return as_path().is_file(); }
    bool is_dir() const { return as_path().is_dir(); }
    bool is_symlink() const { return as_path().is_symlink(); }

    friend bool operator==(const PathBuf& a, const PathBuf& b) { return a.as_path() == b.as_path(); }
    friend bool operator==(const PathBuf& a, Path b) { return a.as_path() == b; }
    friend ::std::weak_ordering operator<=>(const PathBuf& a, const PathBuf& b) { return a.as_path() <=> b.as_path(); }
    friend ::std::weak_ordering operator<=>(const PathBuf& a, Path b) { return a.as_path() <=> b; }

private:
    explicit PathBuf(OsString&& s) noexcept : inner_(static_cast<OsString&&>(s)) {}
    // aliases(): `s` lies in this buffer's block, so changing the buffer could move or overwrite it.
    bool aliases(OsStr s) const;

    OsString inner_;
};

// BoxPath: a path in a block of exactly its length (PathBuf::into_boxed_path()).
class LUMO_OWNER BoxPath {
public:
    BoxPath() noexcept = default;
    explicit BoxPath(ffi::BoxOsStr&& b) : inner_(static_cast<ffi::BoxOsStr&&>(b)) {}
    Path as_path() const LUMO_LIFETIMEBOUND { return Path(inner_.as_os_str()); }
    operator Path() const LUMO_LIFETIMEBOUND { return as_path(); }
    // into_path_buf(): the path as a PathBuf of the same block.
    PathBuf into_path_buf() && { return PathBuf::from(static_cast<ffi::BoxOsStr&&>(inner_).into_os_string()); }

private:
    ffi::BoxOsStr inner_;
};

// Display: the display adapter of a path (Path::display()).
class LUMO_VIEW Display {
public:
    explicit Display(Path p) : p_(p) {}
    Path path() const { return p_; }

private:
    Path p_;
};

inline Path Component::as_path() const { return Path(as_os_str()); }
inline Components::Components(Path p)
    : ptr_(p.as_bytes().data()),
      len_(p.as_bytes().len()),
      has_physical_root_(p.is_absolute()),
      front_(State::StartDir),
      back_(State::Body) {}
inline Path Iter::as_path() const { return inner_.as_path(); }
inline PathBuf Path::to_path_buf(core::panic::CallSite loc) const { return PathBuf::from(*this, loc); }
inline Display Path::display() const { return Display(*this); }
inline PathBuf Path::join(Path p, core::panic::CallSite loc) const { return _join(p, loc); }
inline PathBuf Path::with_file_name(OsStr name, core::panic::CallSite loc) const { return _with_file_name(name, loc); }
inline PathBuf Path::with_extension(OsStr extension, core::panic::CallSite loc) const {
    return _with_extension(extension, loc);
}
inline BoxPath PathBuf::into_boxed_path(core::panic::CallSite loc) && {
    return BoxPath(static_cast<OsString&&>(inner_).into_boxed_os_str(loc));
}
inline Display PathBuf::display() const { return Display(as_path()); }
inline PathBuf PathBuf::join(Path p, core::panic::CallSite loc) const { return as_path()._join(p, loc); }
inline PathBuf PathBuf::with_file_name(OsStr name, core::panic::CallSite loc) const {
    return as_path()._with_file_name(name, loc);
}
inline PathBuf PathBuf::with_extension(OsStr extension, core::panic::CallSite loc) const {
    return as_path()._with_extension(extension, loc);
}

}  // namespace lumo::std::path

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
template <>
struct TriviallyRelocatable<::lumo::std::path::PathBuf> : ::std::true_type {};
template <>
struct TriviallyRelocatable<::lumo::std::path::BoxPath> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::inline LUMO_ABI::core::fmt {
// Debug of a path: that of its OsStr (quoted, escaped, invalid bytes as \xNN). A path has no
// Display of its own: display() gives the adapter, whose Display is the OsStr's (lossy).
template <>
struct Debug<::lumo::std::path::Path> {
    static Result fmt(const ::lumo::std::path::Path& p, Formatter& f) {
        return Debug<::lumo::std::ffi::OsStr>::fmt(p.as_os_str(), f);
    }
};
template <>
struct Debug<::lumo::std::path::PathBuf> {
    static Result fmt(const ::lumo::std::path::PathBuf& p, Formatter& f) {
        return Debug<::lumo::std::ffi::OsStr>::fmt(p.as_os_str(), f);
    }
};
template <>
struct Debug<::lumo::std::path::BoxPath> {
    static Result fmt(const ::lumo::std::path::BoxPath& p, Formatter& f) {
        return Debug<::lumo::std::ffi::OsStr>::fmt(p.as_path().as_os_str(), f);
    }
};
template <>
struct Display<::lumo::std::path::Display> {
    static Result fmt(const ::lumo::std::path::Display& d, Formatter& f) {
        return Display<::lumo::std::ffi::OsStr>::fmt(d.path().as_os_str(), f);
    }
};
// RootDir, CurDir, ParentDir, Normal("name"), Prefix(PrefixComponent { raw: .., parsed: .. }).
template <>
struct Debug<::lumo::std::path::Component> {
    LUMO_API static Result fmt(const ::lumo::std::path::Component& c, Formatter& f);
};
// PrefixComponent { raw: "..", parsed: Disk(67) }; the Prefix kinds as tuples: Verbatim("x"),
// VerbatimUNC("a", "b"), VerbatimDisk(67), DeviceNS("x"), UNC("a", "b"), Disk(67).
template <>
struct Debug<::lumo::std::path::PrefixComponent> {
    LUMO_API static Result fmt(const ::lumo::std::path::PrefixComponent& p, Formatter& f);
};
template <>
struct Debug<::lumo::std::path::Prefix> {
    LUMO_API static Result fmt(const ::lumo::std::path::Prefix& p, Formatter& f);
};
// Components([RootDir, Normal("a")]): the components not yet taken, as a list.
template <>
struct Debug<::lumo::std::path::Components> {
    LUMO_API static Result fmt(const ::lumo::std::path::Components& c, Formatter& f);
};
// Iter(["/", "a"]): the texts not yet taken, as a list.
template <>
struct Debug<::lumo::std::path::Iter> {
    LUMO_API static Result fmt(const ::lumo::std::path::Iter& c, Formatter& f);
};
// "prefix not found" (padded); Debug StripPrefixError(()).
template <>
struct Display<::lumo::std::path::StripPrefixError> {
    LUMO_API static Result fmt(const ::lumo::std::path::StripPrefixError& e, Formatter& f);
};
template <>
struct Debug<::lumo::std::path::StripPrefixError> {
    LUMO_API static Result fmt(const ::lumo::std::path::StripPrefixError& e, Formatter& f);
};
// "parent reference `..` points outside of base directory"; Debug NormalizeError.
template <>
struct Display<::lumo::std::path::NormalizeError> {
    LUMO_API static Result fmt(const ::lumo::std::path::NormalizeError& e, Formatter& f);
};
template <>
struct Debug<::lumo::std::path::NormalizeError> {
    LUMO_API static Result fmt(const ::lumo::std::path::NormalizeError& e, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")

// Reading the cgroup files: every failure (a missing or unreadable file, a malformed line or
// number) only means that no quota applies, so nothing here reports an error.
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/num/int.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/fd/unix.hpp>
#include <lumo/std/sys/helpers/small_c_string.hpp>
#include <lumo/std/sys/thread/unix/cgroups.hpp>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace lumo::inline LUMO_ABI::std::sys::thread::unix::cgroups {

namespace {

using ::lumo::alloc::vec::Vec;
using ::lumo::std::path::Path;
using ::lumo::std::path::PathBuf;
using core::option::None;
using core::option::Option;
using core::option::Some;
using core::slice::Slice;

// Bytes: a run of bytes split without position bookkeeping.
struct Bytes {
    const u8* p = nullptr;
    usize n = 0;
    Slice<u8> slice() const { return Slice<u8>(p, n); }
    bool equals(Str s) const {
        if (s.len() != n) return false;
        for (usize i = 0; i < n; ++i)
            if (p[i] != s.as_bytes().data()[i]) return false;
        return true;
    }
};

// Splitter: the pieces of a byte run between separators; with a limit, the last piece keeps the
// rest (as splitn does).
class Splitter {
public:
    Splitter(Bytes b, u8 sep) : rest_(b), sep_(sep) {}
    Option<Bytes> next() {
        if (done_) return None;
        for (usize i = 0; i < rest_.n; ++i) {
            if (rest_.p[i] == sep_) {
                Bytes piece{rest_.p, i};
                rest_ = Bytes{rest_.p + i + 1, rest_.n - i - 1};
                return Some(piece);
            }
        }
        done_ = true;
        return Some(rest_);
    }
    // remainder(): everything not yet returned, as one piece.
    Option<Bytes> remainder() {
        if (done_) return None;
        done_ = true;
        return Some(rest_);
    }

private:
    Bytes rest_;
    u8 sep_;
    bool done_ = false;
};

Bytes bytes_of(Slice<u8> s) { return Bytes{s.data(), s.len()}; }

// Below: the root of the tree and the absolute paths inside it.
class Below {
public:
    explicit Below(Path root) : root_(root) {}

    // full(): the root's bytes followed by the absolute path's (a plain concatenation: joining
    // would let the absolute path replace the root).
    Vec<u8> full(Path p) const {
        Vec<u8> v;
        v.extend_from_slice(root_.as_bytes());
        v.extend_from_slice(p.as_bytes());
        return v;
    }

    bool exists(Path p) const {
        Vec<u8> f = full(p);
        auto r = ::lumo::std::sys::helpers::small_c_string::run_with_cstr(f.as_slice(), [](core::ffi::CStr c) -> bool {
            struct stat st;
            return ::stat(c.as_ptr(), &st) == 0;
        });
        return r.is_ok() && r.value_unchecked();
    }

    // read(): the whole file, or false.
    bool read(Path p, Vec<u8>& out) const {
        Vec<u8> f = full(p);
        auto fd = ::lumo::std::sys::helpers::small_c_string::run_with_cstr(f.as_slice(), [](core::ffi::CStr c) -> int {
            int r;
            do r = ::open(c.as_ptr(), O_RDONLY | O_CLOEXEC);
            while (r < 0 && errno == EINTR);
            return r;
        });
        if (fd.is_err() || fd.value_unchecked() < 0) return false;
        ::lumo::std::sys::fd::unix::FileDesc file = ::lumo::std::sys::fd::unix::FileDesc::from_raw_fd(fd.value_unchecked());
        out.clear();
        out.reserve(128);
        return file.read_to_end(out).is_ok();
    }

    // read_text(): the whole file when it is UTF-8.
    bool read_text(Path p, Vec<u8>& out, Str& text) const {
        if (!read(p, out)) return false;
        auto s = core::str::from_utf8(out.as_slice());
        if (s.is_err()) return false;
        text = s.value_unchecked();
        return true;
    }

private:
    Path root_;
};

Option<usize> parse_usize(Str s) {
    auto r = core::num::from_str<usize>(s);
    if (r.is_err()) return None;
    return Some(r.value_unchecked());
}

Str str_of(Bytes b) { return Str::from_utf8_unchecked(b.slice()); }

usize min(usize a, usize b) { return a < b ? a : b; }

// quota_v2(): cpu.max ("limit period", limit "max" for none) from the group up to the mount.
usize quota_v2(const Below& below, Path group) {
    usize quota = NO_LIMIT;
    PathBuf path = Path("/sys/fs/cgroup").join(group);
    path.push(Path("cgroup.controllers"));
    if (!below.exists(path)) return quota;
    path.pop();
    Vec<u8> buf;
    while (path.starts_with(Path("/sys/fs/cgroup"))) {
        path.push(Path("cpu.max"));
        Str text;
        if (below.read_text(path, buf, text)) {
            Splitter lines(bytes_of(text.as_bytes()), u8('\n'));
            Bytes first = lines.next().unwrap_unchecked();
            Splitter fields(first, u8(' '));
            Option<Bytes> limit = fields.next();
            Option<Bytes> period = fields.next();
            if (limit.is_some() && period.is_some()) {
                Option<usize> l = parse_usize(str_of(*limit));
                Option<usize> pd = parse_usize(str_of(*period));
                if (l.is_some() && pd.is_some() && *pd > 0) quota = min(quota, *l / *pd);
            }
        }
        path.pop();
        path.pop();
    }
    return quota;
}

// read_number(): a whole file, trimmed, as an unsigned decimal.
Option<usize> read_number(const Below& below, const PathBuf& dir, Str name) {
    PathBuf file = dir.join(Path(name));
    Vec<u8> buf;
    Str text;
    if (!below.read_text(file, buf, text)) return None;
    return parse_usize(text.trim());
}

// MountFound: the cpu controller's mount point and the group path below its root.
struct MountFound {
    PathBuf mount;
    PathBuf group;
};

// find_mountpoint(): the v1 cgroup mount with the cpu controller whose root holds the group,
// from /proc/self/mountinfo.
Option<MountFound> find_mountpoint(const Below& below, Path group) {
    Vec<u8> buf;
    if (!below.read(Path("/proc/self/mountinfo"), buf)) return None;
    Splitter lines(bytes_of(buf.as_slice()), u8('\n'));
    for (Option<Bytes> l = lines.next(); l.is_some(); l = lines.next()) {
        // The text ends with a newline: the empty piece after it is the end of the file.
        if (l->n == 0 && l->p + l->n == buf.as_slice().data() + buf.len()) break;
        auto s = core::str::from_utf8(l->slice());
        if (s.is_err()) return None;
        Str line = s.value_unchecked().trim();
        // Fields 0 to 4 from the front, the rest split from the back.
        Bytes f[5];
        Splitter items(bytes_of(line.as_bytes()), u8(' '));
        bool short_line = false;
        for (usize i = 0; i < 5; ++i) {
            Option<Bytes> b = items.next();
            if (b.is_none()) {
                short_line = true;
                break;
            }
            f[i] = *b;
        }
        if (short_line) continue;
        Option<Bytes> rest = items.remainder();
        if (rest.is_none()) continue;
        // From the end of the rest: the super-block options, the source, the filesystem type.
        Bytes back = *rest;
        Bytes tail[3];
        usize got = 0;
        usize end = back.n;
        for (usize i = back.n; i-- > 0 && got < 3;) {
            if (back.p[i] == u8(' ')) {
                tail[got++] = Bytes{back.p + i + 1, end - i - 1};
                end = i;
            }
        }
        if (got < 3 && end > 0) tail[got++] = Bytes{back.p, end};
        if (got < 3) continue;
        Bytes opts = tail[0];
        Bytes fstype = tail[2];
        if (!fstype.equals(Str("cgroup"))) continue;
        bool cpu = false;
        Splitter o(opts, u8(','));
        for (Option<Bytes> x = o.next(); x.is_some(); x = o.next())
            if (x->equals(Str("cpu"))) cpu = true;
        if (!cpu) continue;
        Bytes root = f[3];
        if (root.n == 0 || root.p[0] != u8('/')) return None;
        Path root_rel = Path::from_bytes(Slice<u8>(root.p + 1, root.n - 1));
        auto below_root = group.strip_prefix(root_rel);
        if (below_root.is_err()) continue;
        return Some(MountFound{PathBuf::from(Path::from_bytes(f[4].slice())),
                               PathBuf::from(below_root.value_unchecked())});
    }
    return None;
}

// quota_v1(): cpu.cfs_quota_us / cpu.cfs_period_us from the group up to the cpu mount.
usize quota_v1(const Below& below, Path group) {
    usize quota = NO_LIMIT;
    Option<MountFound> chosen = None;
    for (Str m : {Str("/sys/fs/cgroup/cpu"), Str("/sys/fs/cgroup/cpu,cpuacct")}) {
        PathBuf p = Path(m).join(group);
        if (below.exists(p)) {
            chosen = Some(MountFound{PathBuf::from(Path(m)), static_cast<PathBuf&&>(p)});
            break;
        }
    }
    if (chosen.is_none()) {
        Option<MountFound> found = find_mountpoint(below, group);
        if (found.is_some()) {
            PathBuf p = found->mount.join(found->group);
            if (below.exists(p)) chosen = Some(MountFound{static_cast<PathBuf&&>(found->mount), static_cast<PathBuf&&>(p)});
        }
    }
    if (chosen.is_none()) return quota;
    // MountFound reused: the mount and the full directory to start the walk from.
    PathBuf& mount = chosen->mount;
    PathBuf& path = chosen->group;
    while (path.starts_with(mount)) {
        Option<usize> q = read_number(below, path, Str("cpu.cfs_quota_us"));
        Option<usize> p = read_number(below, path, Str("cpu.cfs_period_us"));
        if (q.is_some() && p.is_some() && *p > 0) quota = min(quota, *q / *p);
        if (!path.pop()) break;
    }
    return quota;
}

}  // namespace

usize quota_under(Path root) {
    Below below(root);
    Vec<u8> buf;
    if (!below.read(Path("/proc/self/cgroup"), buf)) return NO_LIMIT;
    // The chosen line: version and path bytes (without the leading '/').
    Option<Bytes> group = None;
    u32 version = 0;
    Splitter lines(bytes_of(buf.as_slice()), u8('\n'));
    for (Option<Bytes> l = lines.next(); l.is_some(); l = lines.next()) {
        Splitter fields(*l, u8(':'));
        (void)fields.next();
        Option<Bytes> controllers = fields.next();
        if (controllers.is_none()) continue;
        u32 v;
        if (controllers->n == 0) {
            v = 2;
        } else {
            auto s = core::str::from_utf8(controllers->slice());
            if (s.is_err()) continue;
            bool cpu = false;
            Splitter names(*controllers, u8(','));
            for (Option<Bytes> x = names.next(); x.is_some(); x = names.next())
                if (x->equals(Str("cpu"))) cpu = true;
            if (!cpu) continue;
            v = 1;
        }
        // A v1 line names its controllers, so it wins over any v2 line.
        if (group.is_some() && v == 2) continue;
        Option<Bytes> path = fields.remainder();
        if (path.is_none()) {
            group = None;
            continue;
        }
        Bytes g = *path;
        if (g.n > 0) g = Bytes{g.p + 1, g.n - 1};
        group = Some(g);
        version = v;
    }
    if (group.is_none()) return NO_LIMIT;
    Path g = Path::from_bytes(group->slice());
    return version == 1 ? quota_v1(below, g) : quota_v2(below, g);
}

usize quota() { return quota_under(Path()); }

}  // namespace lumo::std::sys::thread::unix::cgroups

// Paths on arbitrary bytes. Components must agree with a reference split written here from the
// rules alone (separators "/", empty and "." pieces skipped except a leading "." of a relative
// path, a root for a leading "/"), from the front, from the back, and from both ends in an
// order the input picks, with as_path() always holding exactly what is left. parent(),
// file_name(), pop(), push() and join() must stay consistent with each other and with the
// components; comparison must be the lexicographic order of the components; the extension
// operations must agree with each other; Display must be valid UTF-8.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/validation.hpp>
#include <lumo/std/path/path.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using lumo::u8;
using lumo::core::slice::Slice;
using lumo::std::ffi::OsStr;
using lumo::std::path::Component;
using lumo::std::path::Components;
using lumo::std::path::Path;
using lumo::std::path::PathBuf;

// A component as the reference sees it: kind and text.
struct Ref {
    // order() compares kinds with <, so the order of the enumerators is part of what is checked.
    Component::Kind kind;
    std::string text;
    bool operator==(const Ref&) const = default;
};
using Refs = std::vector<Ref>;

// Splits without using the library, so that both can be compared. "/a//./b/" gives the root, "a"
// and "b"; "./a" gives "." and "a"; an empty string gives nothing.
Refs reference(const std::string& s) {
    Refs out;
    size_t i = 0;
    if (!s.empty() && s[0] == '/') {
        out.push_back({Component::Kind::RootDir, "/"});
    } else if (s == "." || s.rfind("./", 0) == 0) {
        out.push_back({Component::Kind::CurDir, "."});
        // Skips the "." just recorded; the loop then starts at the separator or at the end and
        // finds an empty piece, which it drops.
        i = 1;
    }
    // i may equal s.size(), where substr still works and gives an empty piece. The step to j + 1
    // then passes the end and stops the loop.
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string piece = s.substr(i, j - i);
        if (piece == "..") out.push_back({Component::Kind::ParentDir, ".."});
        else if (!piece.empty() && piece != ".") out.push_back({Component::Kind::Normal, piece});
        i = j + 1;
    }
    return out;
}

// std::string serves here as a plain byte container, so comparisons work on bytes that are not
// UTF-8.
std::string text(OsStr s) { return std::string(reinterpret_cast<const char*>(s.as_bytes().data()), s.len()); }
std::string text(Path p) { return text(p.as_os_str()); }
Path path(const std::string& s) { return Path::from_bytes(Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size())); }
Ref ref(const Component& c) { return {c.kind(), text(c.as_os_str())}; }

Refs front(Path p) {
    Refs out;
    for (Component c : p.components()) out.push_back(ref(c));
    return out;
}

// The input is printed in hex because it may hold unprintable bytes. check_pair() passes both
// paths joined by "|", so the count then includes that extra byte.
[[noreturn]] void fail(const std::string& input, const char* what) {
    std::fprintf(stderr, "path_fuzz: %s on path of %zu bytes:", what, input.size());
    for (unsigned char c : input) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Returns -1, 0 or 1. The first differing component decides, by kind and then by text; if there is
// none, the shorter list comes first, so "a" sorts before "a/b". std::string compares bytes as
// unsigned, which puts 0xFF after the ASCII letters.
int order(const Refs& a, const Refs& b) {
    for (size_t i = 0;; ++i) {
        if (i == a.size() || i == b.size()) return a.size() == b.size() ? 0 : i == a.size() ? -1 : 1;
        if (a[i].kind != b[i].kind) return a[i].kind < b[i].kind ? -1 : 1;
        if (a[i].text != b[i].text) return a[i].text < b[i].text ? -1 : 1;
    }
}

class Sink final : public lumo::core::fmt::Write {
public:
    std::string out;
    lumo::core::fmt::Result write_str(lumo::Str s) override {
        out.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
};

void check_components(const std::string& s, const std::vector<bool>& picks) {
    const Refs want = reference(s);
    const Path p = path(s);
    if (front(p) != want) fail(s, "front components differ from the reference");
    Refs back;
    Components it = p.components();
    while (auto c = it.next_back()) back.insert(back.begin(), ref(*c));
    if (back != want) fail(s, "back components differ from the reference");
    // Both ends in the order the input picks; what is left always parses to the middle.
    Components both = p.components();
    // want[lo, hi) is what neither end has yielded yet. For "/a/b", one step from the back and one
    // from the front leave lo = 1 and hi = 2, which is just "a".
    size_t lo = 0, hi = want.size();
    for (size_t step = 0;; ++step) {
        Path rest = both.as_path();
        Refs left(want.begin() + static_cast<long>(lo), want.begin() + static_cast<long>(hi));
        // The remainder is parsed afresh, so it must not start with a skipped piece: after "a" is
        // taken from "a/./b", a remainder of "./b" would show a "." component that was never
        // there.
        if (reference(text(rest)) != left) fail(s, "as_path() does not hold what is left");
        // Once the picks run out, the remaining steps all come from the front.
        bool from_back = step < picks.size() && picks[step];
        auto c = from_back ? both.next_back() : both.next();
        if (c.is_none()) {
            if (lo != hi) fail(s, "an end stopped early");
            // Both ends are asked again, since exhaustion seen from one end must hold for the
            // other and must last.
            if (both.next().is_some() || both.next_back().is_some()) fail(s, "a finished iterator yields again");
            break;
        }
        // Must come before the comparison below, which would index outside the unread range if
        // nothing were left.
        if (lo == hi) fail(s, "the ends crossed");
        if (ref(*c) != (from_back ? want[hi - 1] : want[lo])) fail(s, "mixed iteration differs");
        if (from_back) --hi;
        else ++lo;
    }
}

void check_queries(const std::string& s) {
    const Path p = path(s);
    const Refs comps = reference(s);
    auto name = p.file_name();
    auto parent = p.parent();
    const bool last_normal = !comps.empty() && comps.back().kind == Component::Kind::Normal;
    // Only an empty path and a bare root lack a parent. "a" has one with no components, and "a/.."
    // has "a".
    const bool has_parent = !comps.empty() && comps.back().kind != Component::Kind::RootDir;
    if (name.is_some() != last_normal) fail(s, "file_name() disagrees with the last component");
    if (name.is_some() && text(*name) != comps.back().text) fail(s, "file_name() is not the last component");
    if (parent.is_some() != has_parent) fail(s, "parent() disagrees with the last component");
    if (parent.is_some()) {
        Refs up = front(*parent);
        Refs want(comps.begin(), comps.end() - 1);
        if (up != want) fail(s, "parent() is not the path without its last component");
        // This is equality by components, not bytes: for "a//b" the join may write a single
        // separator and still match.
        if (name.is_some() && !(parent->join(Path(*name)) == p)) fail(s, "parent().join(file_name()) is not the path");
        if (!p.starts_with(*parent)) fail(s, "a path does not start with its parent");
    }
    PathBuf popped = PathBuf::from(p);
    if (popped.pop() != parent.is_some()) fail(s, "pop() disagrees with parent()");
    // Here the bytes must match, separators included. Where there is no parent, pop() must leave
    // the path as it was.
    if (text(popped.as_path()) != text(parent.is_some() ? *parent : p)) fail(s, "pop() does not leave parent()");
    // Stem and extension put back together give the file name.
    if (name.is_some()) {
        auto stem = p.file_stem();
        auto ext = p.extension();
        if (stem.is_none()) fail(s, "a file name without a stem");
        // An extension that is present but empty still adds its dot, so "a" with an empty
        // extension stands for "a." and not for "a".
        std::string joined = text(*stem) + (ext.is_some() ? "." + text(*ext) : "");
        if (joined != text(*name)) fail(s, "stem and extension do not make the file name");
        auto prefix = p.file_prefix();
        if (prefix.is_none() || text(*name).rfind(text(*prefix), 0) != 0) fail(s, "file_prefix() is not a prefix");
    } else if (p.file_stem().is_some() || p.extension().is_some() || p.file_prefix().is_some()) {
        fail(s, "a stem or extension without a file name");
    }
    // The extension operations agree.
    PathBuf set = PathBuf::from(p);
    // Runs on a copy, as p is still needed for the comparisons that follow.
    const bool changed = set.set_extension("ext");
    if (changed != p.file_stem().is_some()) fail(s, "set_extension() disagrees with file_stem()");
    if (text(p.with_extension("ext").as_path()) != text(set.as_path())) fail(s, "with_extension() differs from set_extension()");
    if (changed && !(text(*set.extension()) == "ext" && set.file_stem().is_some())) fail(s, "set_extension() lost the extension");
    PathBuf added = PathBuf::from(p);
    if (added.add_extension("gz") != name.is_some()) fail(s, "add_extension() disagrees with file_name()");
    // The new extension goes after the old one: "a.txt" must become "a.txt.gz".
    if (name.is_some() && text(*added.file_name()) != text(*name) + ".gz") fail(s, "add_extension() gave the wrong name");
    // Display is always valid UTF-8.
    Sink shown;
    if (lumo::core::fmt::write<"{}">(shown, p.display()).is_err()) fail(s, "Display failed");
    // The path may hold bytes that are not UTF-8, so copying them straight to the output would
    // fail here.
    if (lumo::core::str::from_utf8(Slice<u8>(reinterpret_cast<const u8*>(shown.out.data()), shown.out.size())).is_err())
        fail(s, "Display wrote invalid UTF-8");
    // Normalization agrees with the reference on component lists.
    auto norm = p.normalize_lexically();
    Refs stack;
    bool ok = true;
    size_t floor = 0;
    // A ".." removes the last kept component, but floor protects a leading root or ".". "/a/../b"
    // leaves the root and "b", while "/.." finds the stack at floor 1 and counts as a failure, as
    // does "a/../.." at floor 0.
    for (size_t i = 0; i < comps.size() && ok; ++i) {
        const Ref& c = comps[i];
        if (i == 0 && (c.kind == Component::Kind::RootDir || c.kind == Component::Kind::CurDir)) {
            stack.push_back(c);
            floor = 1;
        } else if (c.kind == Component::Kind::ParentDir) {
            if (stack.size() == floor) ok = false;
            else stack.pop_back();
        } else {
            stack.push_back(c);
        }
    }
    if (norm.is_ok() != ok) fail(s, "normalize_lexically() fails differently");
    // The components are compared only on success, since a failed result has no path to read.
    if (ok && front(norm.value_unchecked().as_path()) != stack) fail(s, "normalize_lexically() differs");
}

void check_pair(const std::string& a, const std::string& b) {
    const Path p = path(a), q = path(b);
    const Refs ra = reference(a), rb = reference(b);
    PathBuf joined = p.join(q);
    PathBuf pushed = PathBuf::from(p);
    pushed.push(q);
    if (text(joined.as_path()) != text(pushed.as_path())) fail(a + "|" + b, "join() differs from push()");
    Refs want;
    // An absolute second path replaces the first one entirely.
    if (q.is_absolute()) {
        want = rb;
    } else {
        want = ra;
        // A leading "." in b is dropped once something stands before it: "a" and "./b" give "a",
        // "b". With an empty a it still leads the result and is kept.
        for (size_t i = 0; i < rb.size(); ++i)
            if (!(i == 0 && rb[i].kind == Component::Kind::CurDir && !a.empty())) want.push_back(rb[i]);
    }
    if (front(joined.as_path()) != want) fail(a + "|" + b, "join() components differ");
    if (q.is_relative()) {
        if (!joined.starts_with(p)) fail(a + "|" + b, "a join does not start with its base");
        auto rest = joined.strip_prefix(p);
        if (rest.is_err()) fail(a + "|" + b, "strip_prefix() of a join failed");
    }
    // A pushed path ends the join, unless its leading "." disappeared inside it.
    auto first = q.components().next();
    // With "a" and "./b" the join has no "." component left to match, so that case is left out, as
    // is a q without components.
    if (first.is_some() && first->kind() != Component::Kind::CurDir && !joined.ends_with(q))
        fail(a + "|" + b, "a join does not end with what was pushed");
    // Order and equality are those of the component lists.
    const int want_order = order(ra, rb);
    const auto got = p <=> q;
    // Reduces the ordering to -1, 0 or 1, the values order() returns.
    const int got_order = got < 0 ? -1 : got > 0 ? 1 : 0;
    if (got_order != want_order) fail(a + "|" + b, "compare_components() differs from the component order");
    if ((p == q) != (want_order == 0)) fail(a + "|" + b, "equality differs from the components");
    // The size test must come first, or the iterator arithmetic would run past the list. A path
    // without components is a prefix of every path.
    if (p.starts_with(q) != (rb.size() <= ra.size() && Refs(ra.begin(), ra.begin() + static_cast<long>(rb.size())) == rb))
        fail(a + "|" + b, "starts_with() differs");
    // The same from the back: "/a/b" ends with "b" but not with "/b", whose root would have to
    // match "a".
    if (p.ends_with(q) != (rb.size() <= ra.size() && Refs(ra.end() - static_cast<long>(rb.size()), ra.end()) == rb))
        fail(a + "|" + b, "ends_with() differs");
}

// Random bytes rarely make paths worth parsing; the input is also read with a small alphabet.
std::string dense(const uint8_t* p, size_t n) {
    // Indexed by the low three bits of a byte, so bytes 4, 0, 2, 3 read as "a/..". Repeated
    // entries make dots and separators frequent, and 0xFF keeps invalid UTF-8 in play.
    static const char ALPHABET[] = {'/', '/', '.', '.', 'a', 'b', '\xFF', '.'};
    std::string out;
    for (size_t i = 0; i < n; ++i) out += ALPHABET[p[i] & 7];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<bool> picks;
    // Bit 3 is one that dense() does not use, so the iteration order varies independently of the
    // small-alphabet text.
    for (size_t i = 0; i < size; ++i) picks.push_back((data[i] >> 3) & 1);
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string small = dense(data, size);
    for (const std::string& s : {raw, small}) {
        check_components(s, picks);
        check_queries(s);
        // The cut ignores separators, so "a/b" splits into "a" and "/b", which tests an absolute
        // second path; the swapped call tests the reverse order.
        const size_t half = s.size() / 2;
        check_pair(s.substr(0, half), s.substr(half));
        check_pair(s.substr(half), s.substr(0, half));
    }
    return 0;
}

// Search-path lists on arbitrary bytes. The pieces must be the input cut at every ":" (empty
// pieces kept), the same from the back as from the front and from both ends in an order the
// input picks; joining them again must give the input back, and joining any list that holds a
// ":" in a piece must fail.
#include <lumo/std/env/dirs.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

using lumo::u8;
using lumo::core::slice::Slice;
using lumo::std::ffi::os_str::OsStr;
using lumo::std::path::PathBuf;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "split_paths_fuzz: %s\n", what);
        std::abort();
    }
}

OsStr os(const std::string& s) { return OsStr::from_bytes(Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size())); }
std::string text(const PathBuf& p) { return std::string(reinterpret_cast<const char*>(p.as_bytes().data()), p.as_bytes().len()); }

std::vector<std::string> reference(const std::string& s) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == ':') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

void check(const std::string& s, const std::vector<bool>& picks) {
    const std::vector<std::string> expected = reference(s);

    std::vector<std::string> front;
    std::vector<PathBuf> pieces;
    for (PathBuf p : lumo::std::env::split_paths(os(s))) {
        front.push_back(text(p));
        pieces.push_back(static_cast<PathBuf&&>(p));
    }
    require(front == expected, "pieces from the front");

    // Both ends, in the order the input picks; the two halves must meet exactly.
    std::deque<std::string> head, tail;
    auto it = lumo::std::env::split_paths(os(s));
    for (size_t i = 0;; ++i) {
        const bool from_back = i < picks.size() && picks[i];
        auto p = from_back ? it.next_back() : it.next();
        if (p.is_none()) break;
        if (from_back) tail.push_front(text(p.unwrap_unchecked()));
        else head.push_back(text(p.unwrap_unchecked()));
    }
    require(it.next().is_none() && it.next_back().is_none(), "an exhausted list stays exhausted");
    std::vector<std::string> both(head.begin(), head.end());
    both.insert(both.end(), tail.begin(), tail.end());
    require(both == expected, "pieces from both ends");

    auto joined = lumo::std::env::join_paths(pieces);
    require(joined.is_ok(), "pieces of a split join again");
    const auto b = joined.value_unchecked().as_bytes();
    require(std::string(reinterpret_cast<const char*>(b.data()), b.len()) == s, "join gives the input back");

    if (s.find(':') != std::string::npos) {
        const std::vector<OsStr> whole = {OsStr("x"), os(s)};
        require(lumo::std::env::join_paths(whole).is_err(), "a piece holding ':' is refused");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<bool> picks;
    std::string dense;
    for (size_t i = 0; i < size; ++i) {
        picks.push_back((data[i] >> 7) & 1);
        dense += (data[i] & 3) == 0 ? ':' : static_cast<char>('a' + (data[i] & 3));
    }
    check(std::string(reinterpret_cast<const char*>(data), size), picks);
    check(dense, picks);
    return 0;
}

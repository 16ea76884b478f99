// Directories and whole files against the kernel: listings sharing one stream (and its read
// errors and close failure), recursive creation with racing creators, tree removal that never
// follows a link and survives racing removers, copying through each fallback, links, whole-file
// reads and writes, and the directory handle.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/fs/dir.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u32;
using lumo::u64;
using lumo::u8;
using lumo::usize;
using lumo::core::io::ErrorKind;
using lumo::core::slice::Slice;
namespace fs = lumo::std::fs;
namespace io = lumo::core::io;

namespace {

// Owns a uniquely named directory for one test and deletes it with everything inside, including
// what a failed test left behind.
class TempDir {
public:
    // A base other than /tmp lets a test place files on another file system.
    explicit TempDir(const char* base = "/tmp") {
        std::string tmpl = std::string(base) + "/lumo-dir-XXXXXX";
        // mkdtemp fills in the X's inside tmpl, so the path is taken only afterwards. A failure
        // aborts, since no test could run without the directory.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    // Uses rm, not the library's own remove_dir_all(), so the cleanup does not depend on code
    // these tests check. The single quotes work because the bases passed in contain none.
    ~TempDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
    }
    std::string join(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A view of s: a temporary from join() lives until the end of the full expression, which covers
// the call it is passed to.
lumo::std::path::Path P(const std::string& s) { return lumo::std::path::Path(lumo::Str(s.data(), s.size())); }
Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }
std::string str(lumo::std::path::Path p) {
    auto b = p.as_os_str().as_bytes();
    return std::string(reinterpret_cast<const char*>(b.data()), b.len());
}
std::string str(const lumo::alloc::vec::Vec<u8>& v) { return std::string(reinterpret_cast<const char*>(v.as_slice().data()), v.len()); }

// The mode passes through the umask, so tests that need exact permissions call chmod afterwards. A
// failing ASSERT leaves only this function; the calling test goes on.
void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Reads through the C++ library, which makes it an independent check on what the tested code
// wrote. A missing file gives an empty string, the same as an empty one.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat() looks at the name itself, so a dangling link counts as present.
bool present(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Errors without a system code, such as the one for a NUL in a path, give -1.
int os_code(const io::Error& e) { return e.os_code().unwrap_or(-1); }

// The descriptor the next open will get (the lowest free one).
int next_fd() {
    // dup() returns the lowest free number and the close frees it again. The answer holds only
    // while nothing else opens a descriptor, so call this right before the open it predicts.
    int fd = ::dup(0);
    ::close(fd);
    return fd;
}

// Drains the listing: afterwards rd is at its end.
std::set<std::string> names(fs::ReadDir& rd) {
    std::set<std::string> out;
    while (auto e = rd.next()) {
        EXPECT_TRUE(e->is_ok());
        if (e->is_ok()) out.insert(str(lumo::std::path::Path(e->value_unchecked().file_name_ref())));
    }
    return out;
}

}  // namespace

TEST(ReadDir, ListsEveryNameOnceWithoutDotEntries) {
    TempDir t;
    std::set<std::string> want;
    for (int i = 0; i < 300; ++i) {
        std::string n = "f" + std::to_string(i);
        put(t.join(n), "");
        want.insert(n);
    }
    ASSERT_EQ(::mkdir(t.join(".hidden").c_str(), 0755), 0);
    want.insert(".hidden");
    fs::ReadDir rd = fs::read_dir(P(t.path())).unwrap();
    // Equality of the sets also shows that "." and ".." are left out while a real name starting
    // with a dot is kept.
    EXPECT_EQ(names(rd), want);
    // The end is lasting: asking again after the last entry gives None each time.
    EXPECT_TRUE(rd.next().is_none());
    EXPECT_TRUE(rd.next().is_none());

    auto missing = fs::read_dir(P(t.join("nope")));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(os_code(missing.error_unchecked()), ENOENT);
    // The explicit length keeps the NUL in the path. A C path would end there and name "a", so the
    // call has to refuse it.
    auto nul = fs::read_dir(lumo::std::path::Path(lumo::Str("a\0b", 3)));
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(nul.error_unchecked()), "file name contained an unexpected NUL byte");
}

TEST(ReadDir, EntriesKeepTheStreamAndKnowTheirTypes) {
    TempDir t;
    put(t.join("file"), "12345");
    ASSERT_EQ(::mkdir(t.join("dir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("dir", t.join("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(t.join("fifo").c_str(), 0644), 0);
    std::vector<fs::DirEntry> entries;
    // Taken right before read_dir(), so it is the number the directory stream gets.
    int stream_fd = next_fd();
    {
        fs::ReadDir rd = fs::read_dir(P(t.path())).unwrap();
        while (auto e = rd.next()) entries.push_back(static_cast<io::Result<fs::DirEntry>&&>(*e).unwrap());
    }
    // The listing is gone, its entries are not: the stream stays open for their metadata.
    EXPECT_NE(::fcntl(stream_fd, F_GETFD), -1);
    // The four made above: file, directory, link and fifo.
    ASSERT_EQ(entries.size(), 4u);
    for (const fs::DirEntry& e : entries) {
        std::string name = str(lumo::std::path::Path(e.file_name_ref()));
        EXPECT_EQ(str(e.path().as_path()), t.join(name));
        fs::FileType ft = e.file_type().unwrap();
        fs::Metadata md = e.metadata().unwrap();
        // The type an entry reports and the type its metadata reports have to agree for each kind
        // of file.
        EXPECT_EQ(md.file_type(), ft) << name;
        struct stat st;
        // lstat() is the reference because an entry describes the name in the directory, which for
        // a link is the link itself.
        ASSERT_EQ(::lstat(t.join(name).c_str(), &st), 0);
        EXPECT_EQ(e.ino(), st.st_ino);
        if (name == "file") EXPECT_TRUE(ft.is_file() && md.len() == 5);
        if (name == "dir") EXPECT_TRUE(ft.is_dir());
        if (name == "link") EXPECT_TRUE(ft.is_symlink());  // the link, not the directory it names
        if (name == "fifo") EXPECT_TRUE(ft.is_fifo());
    }
    // Destroying the last entry gives up the last hold on the stream, and only that closes the
    // descriptor.
    entries.clear();
    EXPECT_EQ(::fcntl(stream_fd, F_GETFD), -1);
}

TEST(ReadDir, AReadErrorIsYieldedOnceThenTheListingEnds) {
    TempDir t;
    put(t.join("plain"), "x");
    // Needed to find the stream's descriptor, which the listing does not tell.
    int stream_fd = next_fd();
    fs::ReadDir rd = fs::read_dir(P(t.path())).unwrap();
    // The stream's descriptor now names a regular file: the next read fails with ENOTDIR.
    int file = ::open(t.join("plain").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    // dup2() closes the directory under that number and puts the regular file in its place in one
    // step, so the number stays valid and the listing's own close at the end of the test still
    // works.
    ASSERT_EQ(::dup2(file, stream_fd), stream_fd);
    ::close(file);
    auto first = rd.next();
    ASSERT_TRUE(first.is_some());
    ASSERT_TRUE(first->is_err());
    EXPECT_EQ(os_code(first->error_unchecked()), ENOTDIR);
    // An error ends the listing: the failed read is not tried again, so a loop until None stops.
    EXPECT_TRUE(rd.next().is_none());
    EXPECT_TRUE(rd.next().is_none());
}

TEST(ReadDir, AFailingCloseDirPanics) {
    TempDir t;
    auto msg = lumo_test::panic_message([&] {
        // The listing is destroyed at the end of this lambda. Its closedir() then works on a
        // number already closed and gets EBADF, code 9, and the destructor turns that into a
        // panic.
        int stream_fd = next_fd();
        fs::ReadDir rd = fs::read_dir(P(t.path())).unwrap();
        ::close(stream_fd);  // someone closed a descriptor they did not own
    });
    ASSERT_TRUE(msg.has_value());
    // rfind() with start position 0 tests for a prefix, so the system's wording after the kind is
    // left open.
    EXPECT_EQ(msg->rfind("unexpected error during closedir: Os { code: 9, kind: Uncategorized", 0), 0u) << *msg;
}

TEST(DirBuilder, CreatesOneLevelOrEveryMissingLevel) {
    TempDir t;
    put(t.join("file"), "");
    // The cases run in order inside one directory and build on each other: the second "one" fails
    // because the first made it, and "a/b/c/d" fails until a recursive case creates its parents.
    // The kind counts only where an error is expected.
    struct Case {
        std::string path;
        bool recursive;
        int error;  // 0: success
        ErrorKind kind;
    } cases[] = {
        {"one", false, 0, ErrorKind::Other},
        {"one", false, EEXIST, ErrorKind::AlreadyExists},
        {"a/b/c/d", false, ENOENT, ErrorKind::NotFound},
        {"a/b/c/d", true, 0, ErrorKind::Other},
        {"a/b/c/d", true, 0, ErrorKind::Other},  // existing: fine
        {"a/b/", true, 0, ErrorKind::Other},
        {"file", true, EEXIST, ErrorKind::AlreadyExists},
        {"file/sub", true, ENOTDIR, ErrorKind::NotADirectory},
        {"x/./y/../y/z", true, 0, ErrorKind::Other},
    };
    for (const Case& c : cases) {
        auto r = fs::DirBuilder().recursive(c.recursive).create(P(t.join(c.path)));
        if (c.error == 0) {
            // The message is evaluated only when the check fails, so error_unchecked() is reached
            // only with an error present.
            EXPECT_TRUE(r.is_ok()) << c.path << ": " << lumo_test::fmt<"{:?}">(r.error_unchecked());
            struct stat st;
            // stat() confirms that the path is a directory on disk, also for cases that found it
            // already there.
            EXPECT_TRUE(::stat(t.join(c.path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << c.path;
        } else {
            ASSERT_TRUE(r.is_err()) << c.path;
            EXPECT_EQ(os_code(r.error_unchecked()), c.error) << c.path;
            EXPECT_EQ(r.error_unchecked().kind(), c.kind) << c.path;
        }
    }
    // An empty path and the root have no level to create, and the recursive form accepts both.
    EXPECT_TRUE(fs::DirBuilder().recursive(true).create(P("")).is_ok());
    EXPECT_TRUE(fs::DirBuilder().recursive(true).create(P("/")).is_ok());
    EXPECT_TRUE(fs::create_dir_all(P(t.path())).is_ok());
}

TEST(DirBuilder, ModeAppliesToEveryLevelAndRelativePathsWork) {
    TempDir t;
    // A fixed umask makes the result independent of the environment: 0710 has neither of the write
    // bits that 022 removes, so it arrives unchanged. The umask belongs to the process, so the old
    // one is put back at once.
    mode_t old = ::umask(022);
    EXPECT_TRUE(fs::DirBuilder().recursive(true).mode(0710).create(P(t.join("m/n"))).is_ok());
    ::umask(old);
    for (const char* d : {"m", "m/n"}) {
        struct stat st;
        ASSERT_EQ(::stat(t.join(d).c_str(), &st), 0);
        // The parent gets the requested mode as well, not a default for intermediate levels.
        EXPECT_EQ(st.st_mode & 07777, 0710u) << d;
    }
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The working directory belongs to the whole process, so it is changed back before the result
    // is looked at.
    ASSERT_EQ(::chdir(t.path().c_str()), 0);
    auto r = fs::create_dir_all(P("rel/a/b"));
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_TRUE(r.is_ok());
    EXPECT_TRUE(present(t.join("rel/a/b")));
}

TEST(DirBuilder, ConcurrentCreatorsOfOverlappingTreesAllSucceed) {
    for (int round = 0; round < 10; ++round) {
        TempDir t;
        std::vector<std::thread> threads;
        // One element per thread: each writes only its own, so no lock is needed, and the vector
        // is read after the joins.
        std::vector<int> failures(8, 0);
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                // Eight threads share a/b/c/d and spread over three branches; e0, for example,
                // gets threads 0, 3 and 6. So several creators find a level missing and then lose
                // the race to make it, which must not count as an error.
                std::string p = t.join("a/b/c/d/e" + std::to_string(i % 3) + "/f/g");
                if (fs::create_dir_all(P(p)).is_err()) failures[i] = 1;
            });
        }
        for (auto& th : threads) th.join();
        for (int i = 0; i < 8; ++i) EXPECT_EQ(failures[i], 0) << "creator " << i << " in round " << round;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(present(t.join("a/b/c/d/e" + std::to_string(i) + "/f/g")));
    }
}

TEST(RemoveDirAll, RemovesATreeButNeverWhatALinkNames) {
    TempDir t;
    // Outside the tree: a directory with a file, and a file; links to both from inside.
    ASSERT_EQ(::mkdir(t.join("keep").c_str(), 0755), 0);
    put(t.join("keep/precious"), "data");
    put(t.join("keep-file"), "also");
    ASSERT_EQ(::mkdir(t.join("tree").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(t.join("tree/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(t.join("tree/sub/deeper").c_str(), 0755), 0);
    put(t.join("tree/sub/deeper/f"), "x");
    put(t.join("tree/top"), "x");
    // Absolute targets outside the tree: following this link during the walk would delete
    // keep/precious.
    ASSERT_EQ(::symlink(t.join("keep").c_str(), t.join("tree/sub/to-dir").c_str()), 0);
    ASSERT_EQ(::symlink(t.join("keep-file").c_str(), t.join("tree/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", t.join("tree/dangling").c_str()), 0);
    ASSERT_EQ(::mkdir(t.join("tree/empty").c_str(), 0755), 0);

    // Must cope with nested, empty and mixed directories and with a link whose target does not
    // exist, which is removed like the others.
    ASSERT_TRUE(fs::remove_dir_all(P(t.join("tree"))).is_ok());
    EXPECT_FALSE(present(t.join("tree")));
    EXPECT_EQ(slurp(t.join("keep/precious")), "data");
    EXPECT_EQ(slurp(t.join("keep-file")), "also");

    // A link at the top is removed itself.
    ASSERT_EQ(::symlink(t.join("keep").c_str(), t.join("top-link").c_str()), 0);
    ASSERT_TRUE(fs::remove_dir_all(P(t.join("top-link"))).is_ok());
    // Checked with lstat(): the link itself is gone, and the next line shows that its target kept
    // its content.
    EXPECT_FALSE(present(t.join("top-link")));
    EXPECT_EQ(slurp(t.join("keep/precious")), "data");

    // A regular file at the top: ENOTDIR, nothing removed. A missing path: NotFound.
    auto file = fs::remove_dir_all(P(t.join("keep-file")));
    ASSERT_TRUE(file.is_err());
    EXPECT_EQ(os_code(file.error_unchecked()), ENOTDIR);
    // The error must come before anything is removed, so the file is still there.
    EXPECT_TRUE(present(t.join("keep-file")));
    auto missing = fs::remove_dir_all(P(t.join("missing")));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(missing.error_unchecked().kind(), ErrorKind::NotFound);
}

TEST(RemoveDirAll, ADirectorySwappedForALinkIsNotFollowed) {
    // A directory below the tree replaced by a link while the walk runs: the link is unlinked,
    // the directory it names survives. Repeated, since the swap races the walk.
    TempDir t;
    ASSERT_EQ(::mkdir(t.join("keep").c_str(), 0755), 0);
    put(t.join("keep/precious"), "data");
    for (int round = 0; round < 12; ++round) {
        std::string tree = t.join("tree");
        ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
        // Enough directories to keep the walk busy while the swapper runs.
        for (int i = 0; i < 50; ++i) {
            std::string d = tree + "/d" + std::to_string(i);
            ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
            put(d + "/f", "");
        }
        std::thread swapper([&] {
            for (int i = 49; i >= 0; --i) {
                std::string d = tree + "/d" + std::to_string(i);
                // Outside the tree and named after round and index, so no rename meets a directory
                // left over from an earlier round. These leftovers go with the TempDir.
                std::string moved = t.join("moved" + std::to_string(round) + "-" + std::to_string(i));
                // The rename fails when the walk has already removed the directory, and then no
                // link is planted. The result of symlink() is dropped on purpose, because the tree
                // may vanish in between.
                if (::rename(d.c_str(), moved.c_str()) == 0) (void)!::symlink(t.join("keep").c_str(), d.c_str());
            }
        });
        auto r = fs::remove_dir_all(P(tree));
        // Joined before the result is examined, so nothing changes the tree during the cleanup
        // below or in the next round.
        swapper.join();
        // A link planted where a directory was being emptied, or after its parent was listed,
        // makes that directory's removal fail (ENOTDIR, ENOTEMPTY); it is never followed.
        if (r.is_err()) {
            int code = os_code(r.error_unchecked());
            EXPECT_TRUE(code == ENOTEMPTY || code == ENOTDIR) << lumo_test::fmt<"{:?}">(r.error_unchecked());
            // The next round's mkdir() needs the name free, so what a failed removal left is
            // cleared here; rm does not follow the planted links either.
            std::string cmd = "rm -rf '" + tree + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        // Checked in each round, whether or not the removal succeeded: the directory the links
        // name must never lose its file.
        ASSERT_EQ(slurp(t.join("keep/precious")), "data") << "round " << round;
    }
}

TEST(RemoveDirAll, ConcurrentRemoversOfOneTreeAllSucceedOrFindItGone) {
    for (int round = 0; round < 10; ++round) {
        TempDir t;
        std::string tree = t.join("tree");
        ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
        for (int i = 0; i < 20; ++i) {
            std::string d = tree + "/d" + std::to_string(i);
            ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
            for (int j = 0; j < 20; ++j) put(d + "/f" + std::to_string(j), "");
        }
        std::vector<std::thread> threads;
        // An empty string means success. Each thread writes only its own element, read after the
        // joins.
        std::vector<std::string> failures(6);
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&, i] {
                // Six removers compete for the same entries, so each meets names that another has
                // just removed and has to carry on.
                auto r = fs::remove_dir_all(P(tree));
                // The tree may be gone before this remover opens it at all.
                if (r.is_err() && r.error_unchecked().kind() != ErrorKind::NotFound)
                    failures[i] = lumo_test::fmt<"{:?}">(r.error_unchecked());
            });
        }
        for (auto& th : threads) th.join();
        for (int i = 0; i < 6; ++i) EXPECT_EQ(failures[i], "") << "remover " << i;
        // Whoever did the work, the tree must be gone when all of them have finished.
        EXPECT_FALSE(present(tree));
    }
}

TEST(Copy, CopiesContentAndPermissions) {
    TempDir t;
    std::string big(300000, 'q');
    // The pattern repeats every 23 bytes, which no power-of-two block size is a multiple of, so a
    // block that is lost, doubled or misplaced changes the content.
    for (usize i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    put(t.join("src"), big, 0640);
    // Sets the exact mode, which the umask may have reduced when the file was created.
    ASSERT_EQ(::chmod(t.join("src").c_str(), 0640), 0);
    auto n = fs::copy(P(t.join("src")), P(t.join("new")));
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value_unchecked(), big.size());
    EXPECT_EQ(slurp(t.join("new")), big);

    // Onto an existing, longer file with other permissions: truncated, permissions taken over.
    put(t.join("old"), std::string(400000, 'z'), 0600);
    // 0604 differs from the source's 0640 in the group and the other bits, so permissions that
    // were not taken over would show.
    ASSERT_EQ(::chmod(t.join("old").c_str(), 0604), 0);
    ASSERT_TRUE(fs::copy(P(t.join("src")), P(t.join("old"))).is_ok());
    // The old file was 100000 bytes longer; without truncation a tail of z's would remain.
    EXPECT_EQ(slurp(t.join("old")), big);
    struct stat st;
    ASSERT_EQ(::stat(t.join("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a link to a regular file: the file's content. Empty files: 0 bytes.
    ASSERT_EQ(::symlink("src", t.join("link").c_str()), 0);
    EXPECT_EQ(fs::copy(P(t.join("link")), P(t.join("via-link"))).unwrap(), big.size());
    EXPECT_EQ(slurp(t.join("via-link")), big);
    put(t.join("empty"), "");
    EXPECT_EQ(fs::copy(P(t.join("empty")), P(t.join("empty2"))).unwrap(), 0u);

    // Not a regular file.
    ASSERT_EQ(::mkdir(t.join("dir").c_str(), 0755), 0);
    auto dir = fs::copy(P(t.join("dir")), P(t.join("to")));
    // A directory is refused with an error of the library's own, and no destination is left
    // behind.
    ASSERT_TRUE(dir.is_err());
    EXPECT_EQ(dir.error_unchecked().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(lumo_test::fmt<"{}">(dir.error_unchecked()), "the source path is neither a regular file nor a symlink to a regular file");
    EXPECT_FALSE(present(t.join("to")));
    auto missing = fs::copy(P(t.join("missing")), P(t.join("to")));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(missing.error_unchecked().kind(), ErrorKind::NotFound);
}

TEST(Copy, FallsBackForProcFilesOtherFileSystemsAndDevices) {
    TempDir t;
    // /proc files report size 0 (or a size they do not have): the read loop gets the content.
    for (const char* proc : {"/proc/self/cmdline", "/proc/version", "/proc/self/auxv"}) {
        // Read through the C++ library first, since the size that stat() reports cannot serve as
        // the expected count.
        std::string want = slurp(proc);
        // The same destination serves all three files, so each copy also has to replace the
        // previous content.
        auto n = fs::copy(P(proc), P(t.join("proc")));
        ASSERT_TRUE(n.is_ok()) << proc;
        EXPECT_EQ(n.value_unchecked(), want.size()) << proc;
        EXPECT_EQ(slurp(t.join("proc")), want) << proc;
        // Guards the comparisons above: slurp() returns an empty string for an unreadable file,
        // which a copy of nothing would match.
        EXPECT_FALSE(want.empty()) << proc;
    }
    // Across file systems.
    struct stat shm;
    // Without a /dev/shm directory this part is left out and the rest of the test still runs.
    if (::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode)) {
        TempDir other("/dev/shm");
        std::string text(100000, 'k');
        put(other.join("src"), text);
        EXPECT_EQ(fs::copy(P(other.join("src")), P(t.join("from-shm"))).unwrap(), text.size());
        EXPECT_EQ(slurp(t.join("from-shm")), text);
        // The way back, so each of the two file systems is the source once and the destination
        // once.
        EXPECT_EQ(fs::copy(P(t.join("from-shm")), P(other.join("back"))).unwrap(), text.size());
        EXPECT_EQ(slurp(other.join("back")), text);
    }
    // Into a character device: no copy_file_range, sendfile does it; the permissions stay.
    put(t.join("small"), "hello");
    struct stat before, after;
    ASSERT_EQ(::stat("/dev/null", &before), 0);
    // The count is the 5 bytes of "hello", although the device keeps none of them.
    EXPECT_EQ(fs::copy(P(t.join("small")), P("/dev/null")).unwrap(), 5u);
    ASSERT_EQ(::stat("/dev/null", &after), 0);
    // The device must not take over the source's permissions, as an ordinary destination does.
    EXPECT_EQ(before.st_mode, after.st_mode);
}

TEST(Links, RenameSymlinkHardLinkAndReadLink) {
    TempDir t;
    put(t.join("a"), "A");
    ASSERT_TRUE(fs::rename(P(t.join("a")), P(t.join("b"))).is_ok());
    EXPECT_FALSE(present(t.join("a")));
    EXPECT_EQ(slurp(t.join("b")), "A");
    // The rename above moved the name away, so "a" is now missing.
    EXPECT_EQ(fs::rename(P(t.join("a")), P(t.join("c"))).error_unchecked().kind(), ErrorKind::NotFound);

    // The target is stored as text and read back as given. The relative "b" is resolved from the
    // link's own directory.
    ASSERT_TRUE(fs::symlink(P("b"), P(t.join("sym"))).is_ok());
    EXPECT_EQ(str(fs::read_link(P(t.join("sym"))).unwrap().as_path()), "b");
    // A hard link of a symbolic link is another link, not the file it names.
    ASSERT_TRUE(fs::hard_link(P(t.join("sym")), P(t.join("sym2"))).is_ok());
    struct stat st;
    ASSERT_EQ(::lstat(t.join("sym2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_TRUE(fs::hard_link(P(t.join("b")), P(t.join("hard"))).is_ok());
    ASSERT_EQ(::stat(t.join("b").c_str(), &st), 0);
    // Two names, b and hard, share the file. sym2 does not count here because it is a second name
    // for the link, not for b.
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(fs::hard_link(P(t.join("b")), P(t.join("hard"))).error_unchecked().kind(), ErrorKind::AlreadyExists);

    // Targets around the first buffer's size are read whole.
    for (usize len : {1u, 255u, 256u, 257u, 300u, 512u, 1000u, 4000u}) {
        std::string target(len, 'x');
        // A slash at every tenth position keeps each component to at most 9 characters. The target
        // does not have to exist, since only the link's text is read.
        for (usize i = 0; i < len; i += 10) target[i] = '/';
        std::string link = t.join("long" + std::to_string(len));
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        auto r = fs::read_link(P(link));
        ASSERT_TRUE(r.is_ok()) << len;
        EXPECT_EQ(str(r.value_unchecked().as_path()), target) << len;
    }
    // A regular file has no target to read, which readlink() reports as EINVAL.
    EXPECT_EQ(os_code(fs::read_link(P(t.join("b"))).error_unchecked()), EINVAL);
}

TEST(Paths, CanonicalizeAndExists) {
    TempDir t;
    ASSERT_EQ(::mkdir(t.join("d").c_str(), 0755), 0);
    put(t.join("d/f"), "");
    ASSERT_EQ(::symlink("d", t.join("l").c_str()), 0);
    char real[PATH_MAX];
    // realpath() supplies the expected path, because the temporary directory may itself lie below
    // a link.
    ASSERT_NE(::realpath(t.join("d/f").c_str(), real), nullptr);
    // l resolves to d, ".." leads back to the temporary directory, and then d, "." and f give d/f.
    EXPECT_EQ(str(fs::canonicalize(P(t.join("l/../d/./f"))).unwrap().as_path()), real);
    EXPECT_EQ(fs::canonicalize(P(t.join("nope"))).error_unchecked().kind(), ErrorKind::NotFound);

    // exists() follows links, so l counts because d does.
    EXPECT_TRUE(fs::exists(P(t.join("l"))).unwrap());
    EXPECT_FALSE(fs::exists(P(t.join("nope"))).unwrap());
    ASSERT_EQ(::symlink("nowhere", t.join("dangling").c_str()), 0);
    // The link is there but its target is not, so the answer is false, where present() would say
    // true.
    EXPECT_FALSE(fs::exists(P(t.join("dangling"))).unwrap());
    // Below a regular file: not "absent" but ENOTDIR.
    auto below = fs::exists(P(t.join("d/f/x")));
    ASSERT_TRUE(below.is_err());
    // ENOTDIR is passed on as an error, since only a missing name counts as a plain "no".
    EXPECT_EQ(os_code(below.error_unchecked()), ENOTDIR);
}

TEST(WholeFile, ReadWriteAndReadToString) {
    TempDir t;
    std::string text = "line one\nline two\n";
    // Fixes the umask for the mode check at the end: 0666 without the bits of 022 is 0644.
    mode_t old = ::umask(022);
    auto written = fs::write(P(t.join("w")), bytes(text));
    ::umask(old);
    ASSERT_TRUE(written.is_ok());
    EXPECT_EQ(slurp(t.join("w")), text);
    ASSERT_TRUE(fs::write(P(t.join("w")), lumo::Str("short")).is_ok());  // truncated first
    EXPECT_EQ(slurp(t.join("w")), "short");
    auto v = fs::read(P(t.join("w"))).unwrap();
    EXPECT_EQ(str(v), "short");
    EXPECT_EQ(fs::read_to_string(P(t.join("w"))).unwrap().as_str(), lumo::Str("short"));

    std::string large(1000003, 0);
    // The multiples of 7 run through all byte values and soon break UTF-8: i = 19 gives 133 (85 in
    // hex), a continuation byte right after an ASCII one. read_to_string() below relies on that.
    for (usize i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(fs::write(P(t.join("large")), bytes(large)).is_ok());
    auto whole = fs::read(P(t.join("large"))).unwrap();
    EXPECT_EQ(str(whole), large);
    // The size allocated up front (then at most the end probe's room), not grown by doubling.
    EXPECT_LE(whole.capacity(), large.size() + 32);
    auto bad = fs::read_to_string(P(t.join("large")));
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(bad.error_unchecked().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(lumo_test::fmt<"{}">(bad.error_unchecked()), "stream did not contain valid UTF-8");

    // Size 0 but content: read to the end anyway.
    EXPECT_EQ(str(fs::read(P("/proc/self/cmdline")).unwrap()), slurp("/proc/self/cmdline"));
    EXPECT_TRUE(fs::read(P(t.join("empty-missing"))).is_err());
    // Linux opens a directory for reading without complaint and refuses the read itself with
    // EISDIR.
    EXPECT_EQ(os_code(fs::read(P(t.path())).error_unchecked()), EISDIR);
    struct stat st;
    ASSERT_EQ(::stat(t.join("w").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // 0o666 before the umask
}

TEST(WholeFile, ASizeThatCannotBeAllocatedFailsBeforeReading) {
    TempDir t;
    // A sparse file of 8 TiB: the up-front allocation fails, and that is the error.
    int fd = ::open(t.join("huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The shift is done in off_t, since 1 << 43 does not fit an int. Only the length is set; no
    // blocks are written.
    int r = ::ftruncate(fd, off_t{1} << 43);
    ::close(fd);
    // A file system with a smaller size limit cannot make the file, so the test is skipped there,
    // not failed.
    if (r != 0) GTEST_SKIP() << "this file system refuses an 8 TiB sparse file";
    auto v = fs::read(P(t.join("huge")));
    ASSERT_TRUE(v.is_err());
    // The failed allocation has to come back as an error value; it must neither abort the process
    // nor lead to a read into a smaller buffer.
    EXPECT_EQ(v.error_unchecked().kind(), ErrorKind::OutOfMemory);
    // The string variant has to reserve its buffer with the same care, so it is checked
    // separately.
    auto s = fs::read_to_string(P(t.join("huge")));
    ASSERT_TRUE(s.is_err());
    EXPECT_EQ(s.error_unchecked().kind(), ErrorKind::OutOfMemory);
}

TEST(Removal, RemoveFileAndRemoveDir) {
    TempDir t;
    put(t.join("f"), "");
    ASSERT_EQ(::mkdir(t.join("d").c_str(), 0755), 0);
    put(t.join("d/x"), "");
    // On Linux, unlink() on a directory gives EISDIR. The wrong kind of removal must fail and
    // leave the entry, as the successful calls below confirm.
    EXPECT_EQ(os_code(fs::remove_file(P(t.join("d"))).error_unchecked()), EISDIR);
    EXPECT_EQ(os_code(fs::remove_dir(P(t.join("d"))).error_unchecked()), ENOTEMPTY);
    EXPECT_EQ(os_code(fs::remove_dir(P(t.join("f"))).error_unchecked()), ENOTDIR);
    EXPECT_TRUE(fs::remove_file(P(t.join("f"))).is_ok());
    // The file inside goes first; the directory can be removed only once it is empty.
    EXPECT_TRUE(fs::remove_file(P(t.join("d/x"))).is_ok());
    EXPECT_TRUE(fs::remove_dir(P(t.join("d"))).is_ok());
    EXPECT_FALSE(present(t.join("d")));
    EXPECT_EQ(fs::remove_file(P(t.join("f"))).error_unchecked().kind(), ErrorKind::NotFound);
}

TEST(Dir, OperationsAreRelativeToTheHandle) {
    TempDir t;
    ASSERT_EQ(::mkdir(t.join("work").c_str(), 0755), 0);
    // The handle stands for the directory itself, not for the name it was opened by.
    fs::Dir d = fs::Dir::open(P(t.join("work"))).unwrap();
    EXPECT_TRUE(d.metadata().unwrap().is_dir());
    // Renaming the directory does not redirect the handle.
    ASSERT_EQ(::rename(t.join("work").c_str(), t.join("moved").c_str()), 0);
    // A lookup by the old path would fail here, because "work" no longer exists. The new directory
    // appears under "moved".
    ASSERT_TRUE(d.create_dir(P("sub")).is_ok());
    EXPECT_TRUE(present(t.join("moved/sub")));
    {
        // The options create the file, which is looked up below the handle. The braces close it
        // before its content is read back.
        fs::File f = d.open_file_with(P("sub/file"), fs::OpenOptions().write(true).create(true)).unwrap();
        ASSERT_TRUE(f.write_all(bytes("via dir")).is_ok());
    }
    EXPECT_EQ(slurp(t.join("moved/sub/file")), "via dir");
    fs::Dir sub = d.open_dir(P("sub")).unwrap();
    fs::Dir clone = sub.try_clone().unwrap();
    // The clone has its own descriptor for the same directory, so either handle can be closed
    // without harming the other.
    EXPECT_NE(clone.as_raw_fd(), sub.as_raw_fd());
    // The two names belong to different handles: "file" is looked up in sub, "renamed" in d.
    ASSERT_TRUE(sub.rename(P("file"), d, P("renamed")).is_ok());
    EXPECT_EQ(slurp(t.join("moved/renamed")), "via dir");
    EXPECT_EQ(os_code(d.open_dir(P("renamed")).error_unchecked()), ENOTDIR);
    // Removing a file as a directory fails and leaves it in place, so remove_file() on the next
    // line succeeds.
    EXPECT_EQ(os_code(d.remove_dir(P("renamed")).error_unchecked()), ENOTDIR);
    EXPECT_TRUE(d.remove_file(P("renamed")).is_ok());
    EXPECT_TRUE(clone.open_file(P("missing")).is_err());
    // sub is empty again since its file was moved out. The open handles sub and clone do not stand
    // in the way of the removal.
    EXPECT_TRUE(d.remove_dir(P("sub")).is_ok());
    EXPECT_FALSE(present(t.join("moved/sub")));

    // Not a directory; a handle for traversal only still names things below it.
    put(t.join("plain"), "p");
    EXPECT_EQ(os_code(fs::Dir::open(P(t.join("plain"))).error_unchecked()), ENOTDIR);
    fs::Dir trav = fs::Dir::open_for_traversal(P(t.path())).unwrap();
    // The opened file is an ordinary readable one, whatever the directory handle itself is limited
    // to.
    fs::File p = trav.open_file(P("plain")).unwrap();
    lumo::alloc::string::String s;
    ASSERT_TRUE(p.read_to_string(s).is_ok());
    EXPECT_EQ(s.as_str(), lumo::Str("p"));
    // The name is taken by the regular file, so the call fails with EEXIST, an answer that comes
    // from the directory behind the handle.
    EXPECT_EQ(os_code(trav.create_dir(P("plain")).error_unchecked()), EEXIST);
}

TEST(Debug, ListingsEntriesBuildersAndHandles) {
    TempDir t;
    put(t.join("only"), "");
    fs::ReadDir rd = fs::read_dir(P(t.path())).unwrap();
    // A listing shows just the quoted path it was opened with; the entry below shows that path
    // joined with its name.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(rd), "\"" + t.path() + "\"");
    fs::DirEntry e = static_cast<io::Result<fs::DirEntry>&&>(*rd.next()).unwrap();
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e), "DirEntry(\"" + t.join("only") + "\")");
    // The mode is shown in octal, padded to six digits, so 0700 becomes 0o000700. The recursive
    // setting does not appear.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(fs::DirBuilder()), "DirBuilder { mode: 0o000777 }");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(fs::DirBuilder().mode(0700).recursive(true)), "DirBuilder { mode: 0o000700 }");
    fs::Dir d = fs::Dir::open(P(t.path())).unwrap();
    char real[PATH_MAX];
    // The handle shows the resolved path, which can differ from the one it was opened with if a
    // link lies on the way.
    ASSERT_NE(::realpath(t.path().c_str(), real), nullptr);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(d),
              "Dir { fd: " + std::to_string(d.as_raw_fd()) + ", path: \"" + real + "\", read: true, write: false }");
}

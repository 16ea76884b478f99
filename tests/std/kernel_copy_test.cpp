// Kernel-assisted copying against real files: same file system, across file systems (/dev/shm
// is tmpfs), from /proc, into pipes, and the outcomes that send the caller to the next method.
// tests/programs/old_kernel shows the probe on a kernel without copy_file_range.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/sys/io/kernel_copy.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u64;
using lumo::u8;
namespace kc = lumo::std::sys::io::kernel_copy;
namespace fs = lumo::std::fs;
using lumo::core::sync::atomic::Ordering;

namespace {

// A fresh directory for one test, deleted with its contents in the destructor. When it cannot be
// made, the path stays empty, which ok() reports and the destructor respects. Tests declare it
// before their descriptors, so those close first.
class TempDir {
public:
    explicit TempDir(const char* base = "/tmp") {
        std::string tmpl = std::string(base) + "/lumo-copy-XXXXXX";
        // mkdtemp() writes the chosen name over the six X characters in place, so it needs the
        // writable buffer of tmpl, which afterwards holds the real path.
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
    }
    bool ok() const { return !path_.empty(); }
    std::string join(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Repeatable text of lowercase letters. Each step moves 7 letters on and every 251 bytes add one
// more, so index 0 is 'a', index 1 is 'h' and index 251 is 'q', where the plain cycle would give
// 'p'. A block that lands 4096 bytes off differs at each position, by 10 or 11 letters of the
// cycle.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// The assertions leave just this helper when they fail, and the calling test runs on with a
// missing or partial file. One write() has to take the whole text; an empty text gives an empty
// file.
void write_file(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Reads from the current position to the end. A read error ends the loop just as the end of the
// file does, so it shows up as missing text in the caller's comparison.
std::string read_fd(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
}

std::string read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string s = read_fd(fd);
    ::close(fd);
    return s;
}

struct Fds {
    int in = -1, out = -1;
    Fds(const std::string& src, const std::string& dst) {
        in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
        // O_TRUNC empties a target left from an earlier round, so a loop can reuse one name and
        // still compare sizes.
        out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    ~Fds() {
        ::close(in);
        ::close(out);
    }
};

// The method order of a whole-file copy from a regular file: copy_file_range into a regular
// file of a non-empty source, then sendfile, then a plain loop; counts of UseNextMethod add up.
struct Chain {
    // One entry per kernel method tried, each followed by a space, then "loop" without one. A
    // chain that ends in sendfile therefore keeps its trailing space in the expected texts.
    std::string methods;
    u64 total = 0;
    bool failed = false;
};
// No offsets are passed along: each method goes on from where the descriptors' own positions
// stand, so a partial copy followed by UseNextMethod is continued, not repeated. The caller keeps
// both descriptors.
Chain copy_chain(int in, int out) {
    Chain c;
    struct stat st;
    ::fstat(in, &st);
    u64 size = static_cast<u64>(st.st_size);
    struct stat dst;
    ::fstat(out, &dst);
    // A size of 0 does not prove the source empty, since /proc files report it too; such a source
    // goes to the read loop, which finds out by reading.
    if (S_ISREG(dst.st_mode) && size != 0) {
        kc::CopyOutcome r = kc::copy_regular_files(in, out, ~u64{0});
        c.methods += lumo_test::fmt<"{:?} ">(r);
        c.total += r.count();
        if (!r.is_use_next_method()) {
            c.failed = r.is_failed();
            return c;
        }
    }
    if (size != 0 && !S_ISFIFO(dst.st_mode) && !S_ISSOCK(dst.st_mode)) {
        kc::CopyOutcome r = kc::sendfile_splice(kc::SpliceMode::Sendfile, in, out, ~u64{0});
        c.methods += lumo_test::fmt<"sendfile {:?} ">(r);
        c.total += r.count();
        if (!r.is_use_next_method()) {
            c.failed = r.is_failed();
            return c;
        }
    }
    c.methods += "loop";
    char buf[8192];
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) {
        if (::write(out, buf, static_cast<size_t>(n)) != n) c.failed = true;
        c.total += static_cast<u64>(n);
    }
    return c;
}

}  // namespace

TEST(CopyRegularFiles, CopiesWithinOneFileSystem) {
    TempDir dir;
    std::string text = pattern(300000);
    write_file(dir.join("src"), text);
    Fds f(dir.join("src"), dir.join("dst"));
    kc::CopyOutcome r = kc::copy_regular_files(f.in, f.out, ~u64{0});
    EXPECT_TRUE(r.is_done()) << lumo_test::fmt<"{:?}">(r);
    EXPECT_EQ(r.count(), text.size());
    // The successful call above settles the process-wide probe state, so no earlier test has to
    // have run.
    EXPECT_EQ(kc::COPY_FILE_RANGE_STATE.load(Ordering::Relaxed), kc::COPY_FILE_RANGE_AVAILABLE);
    EXPECT_EQ(read_file(dir.join("dst")), text);
}

TEST(CopyRegularFiles, StopsAtTheLimitAndDoesNothingForZero) {
    TempDir dir;
    std::string text = pattern(5000);
    write_file(dir.join("src"), text);
    Fds f(dir.join("src"), dir.join("dst"));
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::copy_regular_files(f.in, f.out, 0)), "Done(0)");
    EXPECT_EQ(::lseek(f.in, 0, SEEK_CUR), 0);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::copy_regular_files(f.in, f.out, 1234)), "Done(1234)");
    EXPECT_EQ(::lseek(f.in, 0, SEEK_CUR), 1234);
    // The third call starts at 1234 in both files, so it has 5000 - 1234 = 3766 bytes left.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::copy_regular_files(f.in, f.out, ~u64{0})), "Done(3766)");
    EXPECT_EQ(read_file(dir.join("dst")), text);
}

TEST(CopyRegularFiles, WrongKindsOfDescriptorsUseTheNextMethod) {
    TempDir dir;
    write_file(dir.join("src"), "abc");
    int in = ::open(dir.join("src").c_str(), O_RDONLY | O_CLOEXEC);
    int ro = ::open(dir.join("src").c_str(), O_RDONLY | O_CLOEXEC);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::copy_regular_files(in, ro, 3)), "UseNextMethod(0)");    // EBADF
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::copy_regular_files(in, p[1], 3)), "UseNextMethod(0)");  // EINVAL
    // The refused calls must leave the input position alone, or the next method would skip bytes.
    EXPECT_EQ(::lseek(in, 0, SEEK_CUR), 0);
    // sendfile into a read-only descriptor is a real failure.
    kc::CopyOutcome r = kc::sendfile_splice(kc::SpliceMode::Sendfile, in, ro, 3);
    ASSERT_TRUE(r.is_failed());
    EXPECT_EQ(r.error().unwrap_unchecked().os_code().unwrap(), EBADF);
    EXPECT_EQ(r.count(), 0u);
    // sendfile from a pipe and splice between two files: EINVAL, next method.
    int wr = ::open(dir.join("dst").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::sendfile_splice(kc::SpliceMode::Sendfile, p[0], wr, 3)), "UseNextMethod(0)");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::sendfile_splice(kc::SpliceMode::Splice, in, wr, 3)), "UseNextMethod(0)");
    ::close(wr);
    // EINVAL speaks about these descriptors and not about the kernel, so both methods stay enabled
    // for later calls.
    EXPECT_TRUE(kc::SENDFILE_USABLE.load(Ordering::Relaxed));
    EXPECT_TRUE(kc::SPLICE_USABLE.load(Ordering::Relaxed));
    ::close(p[0]);
    ::close(p[1]);
    ::close(in);
    ::close(ro);
}

TEST(CopyChain, AcrossFileSystemsFallsBackToSendfile) {
    TempDir here;
    TempDir shm("/dev/shm");
    if (!shm.ok()) GTEST_SKIP() << "no /dev/shm";
    std::string text = pattern(200000);
    write_file(here.join("src"), text);
    {
        Fds f(here.join("src"), shm.join("dst"));
        Chain c = copy_chain(f.in, f.out);
        EXPECT_FALSE(c.failed);
        // copy_file_range declines with nothing copied, sendfile then moves all 200000 bytes, and
        // the loop is not reached.
        EXPECT_EQ(c.methods, "UseNextMethod(0) sendfile Done(200000) ");
        EXPECT_EQ(c.total, text.size());
    }
    EXPECT_EQ(read_file(shm.join("dst")), text);
    // And back.
    {
        Fds f(shm.join("dst"), here.join("back"));
        Chain c = copy_chain(f.in, f.out);
        EXPECT_EQ(c.methods, "UseNextMethod(0) sendfile Done(200000) ");
    }
    EXPECT_EQ(read_file(here.join("back")), text);
}

TEST(CopyChain, ProcFilesStillCopyTheirContent) {
    TempDir dir;
    // /proc files report no size (the whole-file copy goes straight to the loop); asked
    // directly, copy_file_range hands over without copying anything.
    const char* sources[] = {"/proc/self/mountinfo", "/proc/self/maps", "/proc/version"};
    for (const char* src : sources) {
        SCOPED_TRACE(src);
        Fds f(src, dir.join("dst"));
        ASSERT_GE(f.in, 0);
        EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::copy_regular_files(f.in, f.out, 4096)), "UseNextMethod(0)");
        EXPECT_EQ(::lseek(f.out, 0, SEEK_CUR), 0);
        // The direct call took nothing, so the chain starts at the beginning of the same
        // descriptors.
        Chain c = copy_chain(f.in, f.out);
        EXPECT_FALSE(c.failed);
        EXPECT_EQ(c.methods, "loop");
        std::string got = read_file(dir.join("dst"));
        EXPECT_GT(got.size(), 0u);
        // The content may change from one read to the next, so the count is checked against the
        // written file and not against a second read of the source.
        EXPECT_EQ(c.total, got.size());
    }
    // A sysfs file reports a size (4096) but holds less: the chain still copies what is there.
    struct stat st;
    if (::stat("/sys/kernel/mm/transparent_hugepage/enabled", &st) == 0 && st.st_size > 0) {
        std::string want = read_file("/sys/kernel/mm/transparent_hugepage/enabled");
        Fds f("/sys/kernel/mm/transparent_hugepage/enabled", dir.join("sys"));
        Chain c = copy_chain(f.in, f.out);
        EXPECT_FALSE(c.failed) << c.methods;
        EXPECT_EQ(read_file(dir.join("sys")), want) << c.methods;
    }
}

TEST(SendfileSplice, IntoAndOutOfPipes) {
    TempDir dir;
    std::string text = pattern(50000);
    write_file(dir.join("src"), text);
    int in = ::open(dir.join("src").c_str(), O_RDONLY | O_CLOEXEC);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    // The same thread fills the pipe and empties it later. A capacity of 65536 holds 20000 + 30000
    // = 50000 bytes; a pipe too small for them would block the second call for good.
    ASSERT_EQ(::fcntl(p[1], F_SETPIPE_SZ, 1 << 16), 1 << 16);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::sendfile_splice(kc::SpliceMode::Sendfile, in, p[1], 20000)), "Done(20000)");
    // Continues at offset 20000, where sendfile left the input.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::sendfile_splice(kc::SpliceMode::Splice, in, p[1], 30000)), "Done(30000)");
    ::close(p[1]);
    // With the write end closed, the unlimited splice below meets the end of the pipe instead of
    // waiting for more.
    int out = ::open(dir.join("dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // From the pipe until it ends: the call that moves nothing ends the copy.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::sendfile_splice(kc::SpliceMode::Splice, p[0], out, ~u64{0})), "Done(50000)");
    EXPECT_EQ(read_file(dir.join("dst")), text);
    ::close(p[0]);
    ::close(in);
    ::close(out);
}

TEST(CopyRegularFiles, KernelWithoutCopyFileRangeProbesOnce) {
    TempDir dir;
    write_file(dir.join("src"), pattern(10000));
    write_file(dir.join("empty"), "");
    std::string prog = std::string(LUMO_TEST_PROGRAMS_DIR) + "/old_kernel";
    // Each run is a new process, so the remembered probe state starts afresh. 127 is the exit code
    // when the program cannot be started.
    auto run = [&](const std::string& src) {
        std::string dst = dir.join("dst");
        return lumo_test::run_child([&] {
            ::execl(prog.c_str(), prog.c_str(), "copy", src.c_str(), dst.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        });
    };
    auto r = run(dir.join("src"));
    ASSERT_TRUE(r.exited());
    // The program reports with 77 that it cannot run here, and its output becomes the skip
    // message.
    if (r.exit_code() == 77) GTEST_SKIP() << r.out;
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    // The call count runs on across the rounds: it is still 2 after round 1, so the second round
    // asked the kernel nothing about copy_file_range.
    EXPECT_EQ(r.out,
              "round 0: UseNextMethod(0), state 1, copy_file_range calls 2\n"
              "round 0: sendfile Done(10000)\n"
              "round 1: UseNextMethod(0), state 1, copy_file_range calls 2\n"
              "round 1: sendfile Done(10000)\n");
    // An empty source makes no kernel-copy call at all.
    auto e = run(dir.join("empty"));
    ASSERT_EQ(e.exit_code(), 0) << e.err;
    EXPECT_EQ(e.out,
              "round 0: Done(0), state 0, copy_file_range calls 0\n"
              "round 0: sendfile Done(0)\n"
              "round 1: Done(0), state 0, copy_file_range calls 0\n"
              "round 1: sendfile Done(0)\n");
}

TEST(CopyProperties, FilesAndCachedMetadata) {
    TempDir dir;
    write_file(dir.join("f"), "12345");
    fs::File f = fs::File::open(lumo::Str(dir.join("f").c_str())).unwrap();
    kc::CopyParams p = kc::properties(f);
    ASSERT_TRUE(p.meta.is_some());
    EXPECT_EQ(p.meta.unwrap_unchecked().len(), 5u);
    EXPECT_EQ(p.fd.unwrap(), f.as_raw_fd());
    // Cached: whatever metadata it was given, without asking the kernel again.
    fs::Metadata stale = fs::metadata(lumo::Str(dir.join("f").c_str())).unwrap();
    // Truncates and refills the same file, so the open f sees 10 bytes while the metadata taken
    // earlier still says 5.
    write_file(dir.join("f"), "1234567890");
    lumo::std::sys::fs::unix::cfm::CachedFileMetadata cached(f, static_cast<fs::Metadata&&>(stale));
    EXPECT_EQ(cached.properties().meta.unwrap_unchecked().len(), 5u);
    EXPECT_EQ(kc::properties(f).meta.unwrap_unchecked().len(), 10u);
    u8 buf[4];
    EXPECT_EQ(cached.read(lumo::core::slice::SliceMut<u8>(buf, 4)).unwrap(), 4u);
    // A descriptor that is not open: no metadata, and no error either.
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    // The number was open a moment ago and is closed now, so asking the kernel about it fails;
    // that turns into none.
    EXPECT_TRUE(kc::fd_to_meta(lumo::std::os::fd::BorrowedFd::borrow_raw(fd)).is_none());
}

TEST(CopyOutcome, DebugForms) {
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::CopyOutcome::done(5)), "Done(5)");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::CopyOutcome::use_next_method(7)), "UseNextMethod(7)");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kc::CopyOutcome::failed(lumo::core::io::Error(lumo::core::io::ErrorKind::Other), 3)),
              "Failed(Kind(Other), 3)");
}

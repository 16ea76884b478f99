// Descriptors and pipes, checked against the kernel: ownership, close-on-exec, the system calls
// each operation makes (tests/programs/fd_calls interposes them), and errors coming back
// without retries.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/io/pipe.hpp>
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/sys/fd/unix.hpp>

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::alloc::vec::Vec;
using lumo::core::io::BorrowedBuf;
using lumo::core::io::ErrorKind;
using lumo::core::io::IoSlice;
using lumo::core::io::IoSliceMut;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
using lumo::std::io::PipeReader;
using lumo::std::io::PipeWriter;
using lumo::std::os::fd::BorrowedFd;
using lumo::std::os::fd::OwnedFd;
using lumo::std::sys::fd::unix::FileDesc;
namespace sio = lumo::std::io;
namespace option = lumo::core::option;

namespace {

// The view stops at the literal's terminating NUL, which strlen() leaves out, and owns nothing: s
// has to outlive it.
Slice<u8> bytes(const char* s) { return Slice<u8>(reinterpret_cast<const u8*>(s), std::strlen(s)); }
std::string text_of(const Vec<u8>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.len()); }

// Only a failure with EBADF means the number names no descriptor; errno is looked at only after
// fcntl has returned -1, since a successful call leaves it stale.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }
// Needs an open descriptor: a failed fcntl returns -1, in which the FD_CLOEXEC bit is set as well.
bool is_cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// The calls tests/programs/fd_calls saw the library make, one per line.
std::string calls_of(const std::string& scenario) {
    std::string path = LUMO_TEST_PROGRAMS_DIR "/fd_calls";
    // The exec replaces the child's image, so the captured output and the exit status are those of
    // fd_calls itself.
    lumo_test::ChildResult r = lumo_test::run_child([&] {
        execl(path.c_str(), path.c_str(), scenario.c_str(), static_cast<char*>(nullptr));
        // Reached only when the exec failed. The nonzero code makes the check below report it, and
        // _exit skips the atexit handlers the child inherited.
        _exit(127);
    });
    // A failure comes back as text, not as an assertion, so the caller's comparison fails and
    // prints the status and the child's error output.
    if (!r.exited() || r.exit_code() != 0) return "fd_calls failed: status " + std::to_string(r.status) + " " + r.err;
    return r.out;
}

// A temporary file, removed at the end of the test.
struct TempFile {
    // Not closed by this type: the test hands the number to a FileDesc, which then owns it.
    int fd;
    std::string path;
    TempFile() {
        // mkostemp replaces the X's in place, so the template is a writable array and the path is
        // copied only after the call.
        char name[] = "/tmp/lumo-fd-test-XXXXXX";
        fd = mkostemp(name, O_CLOEXEC);
        path = name;
    }
    // Removes just the name. A descriptor still open on the file stays usable after this.
    ~TempFile() { unlink(path.c_str()); }
};

}  // namespace

// Each scenario runs in a process of its own and its whole output is compared, so an additional,
// missing or reordered call fails the case.
TEST(FdCalls, EachOperationMakesExactlyItsSystemCalls) {
    struct Case {
        const char* scenario;
        const char* calls;
    };
    // In the expected text, the 1 after F_SETFD is FD_CLOEXEC and the 3 after F_DUPFD_CLOEXEC is
    // the lowest number the kernel may hand out.
    const Case cases[] = {
        // Already close-on-exec: only the query.
        {"cloexec-set", "fcntl F_GETFD\n"},
        {"cloexec-unset", "fcntl F_GETFD\nfcntl F_SETFD 1\n"},
        // Duplicates are close-on-exec from birth and never take 0, 1 or 2.
        {"dup", "fcntl F_DUPFD_CLOEXEC 3\n"},
        // 2000 slices: the kernel sees the first 1024.
        {"readv", "readv 1024 -> 1024\n"},
        {"writev", "writev 1024 -> 1024\n"},
        {"pipe", "pipe2 O_CLOEXEC\n"},
        {"nonblocking", "ioctl FIONBIO 1\nioctl FIONBIO 0\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(calls_of(c.scenario), c.calls) << c.scenario;
}

TEST(OwnedFd, ClosesItsDescriptorOnceAndOnlyWhileItOwnsIt) {
    static_assert(sizeof(OwnedFd) == 4 && sizeof(BorrowedFd) == 4 && sizeof(FileDesc) == 4);
    static_assert(sizeof(option::Option<OwnedFd>) == 4, "an optional descriptor is one word, -1 for None");
    int a = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int b = open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        // Takes over a. The enclosing braces end the owner's life early, so the effect of its
        // destructor can be checked below.
        OwnedFd fd = OwnedFd::from_raw_fd(a);
        EXPECT_EQ(fd.as_raw_fd(), a);
        EXPECT_EQ(fd.as_fd().as_raw_fd(), a);
        // The moved-from fd must own nothing from here on; otherwise a would be closed twice, by
        // both destructors.
        OwnedFd moved(static_cast<OwnedFd&&>(fd));
        EXPECT_TRUE(is_open(a));
        // Move assignment has two duties here: close a, which moved held so far, and take over b.
        moved = OwnedFd::from_raw_fd(b);
        EXPECT_FALSE(is_open(a)) << "assignment closes the descriptor it replaces";
        EXPECT_TRUE(is_open(b));
    }
    EXPECT_FALSE(is_open(b));

    int c = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The temporary OwnedFd dies at the end of this statement. into_raw_fd() has taken the number
    // out by then, so the destructor leaves c open and the test closes it itself.
    int raw = OwnedFd::from_raw_fd(c).into_raw_fd();
    EXPECT_EQ(raw, c);
    EXPECT_TRUE(is_open(c)) << "a number given up is not closed";
    close(c);

    option::Option<OwnedFd> none;
    int word;
    // Reads the stored bytes of the empty option; the size assertion at the top guarantees that
    // they fill exactly one int. The value -1 can stand for None because no OwnedFd may hold it.
    std::memcpy(&word, &none, sizeof word);
    EXPECT_EQ(word, -1);
    option::Option<OwnedFd> some = OwnedFd::from_raw_fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(some.is_some());
}

// Each way of building a descriptor type from a raw number has to panic on -1, the value the
// optional form reserves for None.
TEST(OwnedFd, MinusOneIsRefusedEverywhereADescriptorIsTakenOver) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"OwnedFd", [] { (void)OwnedFd::from_raw_fd(-1); }},
        {"BorrowedFd", [] { (void)BorrowedFd::borrow_raw(-1); }},
        {"FileDesc", [] { (void)FileDesc::from_raw_fd(-1); }},
        {"PipeReader", [] { (void)PipeReader::from_raw_fd(-1); }},
        {"PipeWriter", [] { (void)PipeWriter::from_raw_fd(-1); }},
    };
    for (const auto& [name, fn] : cases) EXPECT_EQ(lumo_test::panic_message(fn), "fd != -1") << name;
    // The panic reports the caller.
    auto loc = lumo_test::panic_location([] { (void)OwnedFd::from_raw_fd(-1); });
    ASSERT_TRUE(loc.has_value());
    // The reported place has to be the lambda in this test, not a line inside a library header.
    EXPECT_NE(loc->find("fd_test.cpp"), std::string::npos) << *loc;
}

// Each wrapper adds its own layer to the output around the same number, from OwnedFd out to
// PipeReader.
TEST(OwnedFd, DebugForms) {
    int n = open("/dev/null", O_RDONLY | O_CLOEXEC);
    FileDesc d = FileDesc::from_raw_fd(n);
    std::string num = std::to_string(n);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(d.as_inner()), "OwnedFd { fd: " + num + " }");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(d.as_fd()), "BorrowedFd { fd: " + num + " }");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(d), "FileDesc(OwnedFd { fd: " + num + " })");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(d), "FileDesc(\n    OwnedFd {\n        fd: " + num + ",\n    },\n)");
    // Takes the descriptor over from d, so d must not be used afterwards; the reader closes it at
    // the end of the test.
    PipeReader r(static_cast<FileDesc&&>(d));
    EXPECT_EQ(lumo_test::fmt<"{:?}">(r), "PipeReader(FileDesc(OwnedFd { fd: " + num + " }))");
}

TEST(Duplicate, ACopyOfDescriptorZeroIsAtLeastThreeAndCloseOnExec) {
    // Borrowing does not take ownership, so the test process keeps its descriptor 0.
    auto copy = BorrowedFd::borrow_raw(0).try_clone_to_owned();
    ASSERT_TRUE(copy.is_ok());
    OwnedFd fd = std::move(copy).unwrap();
    EXPECT_GE(fd.as_raw_fd(), 3);
    EXPECT_TRUE(is_cloexec(fd.as_raw_fd()));

    int plain = open("/dev/null", O_RDONLY);  // not close-on-exec
    FileDesc d = FileDesc::from_raw_fd(plain);
    // The copy has the flag although its source lacks it, so the flag comes from the duplication.
    FileDesc dup = d.duplicate().unwrap();
    EXPECT_NE(dup.as_raw_fd(), plain);
    EXPECT_TRUE(is_cloexec(dup.as_raw_fd()));
    // Close-on-exec belongs to the single descriptor, not to the open file both share, so the
    // source stays unmarked until set_cloexec() below.
    EXPECT_FALSE(is_cloexec(plain));
    ASSERT_TRUE(d.set_cloexec().is_ok());
    EXPECT_TRUE(is_cloexec(plain));

    auto bad = BorrowedFd::borrow_raw(999).try_clone_to_owned();
    // The case relies on 999 not being open in the test process; duplicating it then fails with
    // EBADF.
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(std::move(bad).unwrap_err().os_code(), option::Some(EBADF));
}

TEST(Pipe, BothEndsAreCloseOnExecAndCarryTheBytes) {
    auto made = sio::pipe();
    ASSERT_TRUE(made.is_ok());
    auto [reader, writer] = std::move(made).unwrap();
    EXPECT_TRUE(is_cloexec(reader.as_raw_fd()));
    EXPECT_TRUE(is_cloexec(writer.as_raw_fd()));
    EXPECT_GE(reader.as_raw_fd(), 0);

    // Writes "1 and 2\n", 8 bytes. With the 6 of the vectored write and the 1 of the last write,
    // the pipe holds 15.
    ASSERT_TRUE(lumo::core::io::write<"{} and {}\n">(writer, 1, 2).is_ok());
    IoSlice parts[] = {IoSlice(bytes("vec")), IoSlice(bytes("tor"))};
    EXPECT_TRUE(writer.is_write_vectored());
    EXPECT_EQ(writer.write_vectored(Slice<IoSlice>(parts)).unwrap(), 6u);
    // Writing through a const reference shows that a shared writer is enough; the reader is used
    // the same way below.
    const PipeWriter& shared_writer = writer;
    EXPECT_EQ(shared_writer.write(bytes("!")).unwrap(), 1u);

    auto clone = reader.try_clone();
    ASSERT_TRUE(clone.is_ok());
    PipeReader second = std::move(clone).unwrap();
    EXPECT_GE(second.as_raw_fd(), 3);
    EXPECT_TRUE(is_cloexec(second.as_raw_fd()));

    u8 first[3];
    const PipeReader& shared = reader;
    // Takes the first 3 of the 15 bytes, so 12 are left for the clone, which reads from the same
    // pipe.
    EXPECT_EQ(shared.read(SliceMut<u8>(first, 3)).unwrap(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 3), "1 a");
    { PipeWriter gone(static_cast<PipeWriter&&>(writer)); }
    Vec<u8> rest;
    // read_to_end() returns only at end of file, and a pipe reports that once its last write end
    // is closed. That is why the writer was moved into a scope that ends first; with it alive this
    // call would block.
    EXPECT_EQ(second.read_to_end(rest).unwrap(), 12u);
    EXPECT_EQ(text_of(rest), "nd 2\nvector!");
}

TEST(FileDesc, ReadVectoredPassesAtMost1024Slices) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FileDesc r = FileDesc::from_raw_fd(fds[0]);
    FileDesc w = FileDesc::from_raw_fd(fds[1]);
    std::vector<u8> data(2000, 'r');
    // The 2000 bytes fit into an empty pipe (64 KiB by default on Linux), so the write finishes
    // although nobody is reading yet.
    ASSERT_TRUE(w.write(Slice<u8>(data.data(), data.size())).is_ok());
    std::vector<u8> into(2000, 0);
    std::vector<IoSliceMut> slices;
    // One slice per byte makes the byte count equal the slice count: a result of 1024 means 1024
    // slices were used.
    for (u8& b : into) slices.emplace_back(SliceMut<u8>(&b, 1));
    EXPECT_EQ(r.read_vectored(Slice<IoSliceMut>(slices.data(), slices.size())).unwrap(), 1024u);
    EXPECT_EQ(into[1023], 'r');
    // The first byte past the limit keeps its initial 0, so the remaining 976 slices were left
    // alone.
    EXPECT_EQ(into[1024], 0);
}

TEST(FileDesc, PositionedAndBufferReadsAndWrites) {
    TempFile tmp;
    ASSERT_GE(tmp.fd, 0);
    FileDesc f = FileDesc::from_raw_fd(tmp.fd);
    EXPECT_EQ(f.write(bytes("0123456789")).unwrap(), 10u);
    // Positioned writes leave the file position at 10, where the plain write ended. The content
    // goes from 0123456789 to 0123AB6789 here and to 0123AB6xyz with the vectored write at 7.
    EXPECT_EQ(f.write_at(bytes("AB"), 4).unwrap(), 2u);
    IoSlice parts[] = {IoSlice(bytes("x")), IoSlice(bytes("yz"))};
    EXPECT_EQ(f.write_vectored_at(Slice<IoSlice>(parts), 7).unwrap(), 3u);

    u8 buf[10];
    EXPECT_EQ(f.read_at(SliceMut<u8>(buf, 10), 0).unwrap(), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "0123AB6xyz");
    u8 a[2], b[3];
    IoSliceMut into[] = {IoSliceMut(SliceMut<u8>(a, 2)), IoSliceMut(SliceMut<u8>(b, 3))};
    // Five bytes from offset 3 are "3AB6x": the first slice takes "3A", the second "B6x".
    EXPECT_EQ(f.read_vectored_at(Slice<IoSliceMut>(into), 3).unwrap(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 2) + std::string(reinterpret_cast<char*>(b), 3), "3AB6x");

    u8 storage[16];
    BorrowedBuf bb = BorrowedBuf::uninit(storage, sizeof storage);
    // Only 4 of the 10 bytes lie at or after offset 6, so the 16-byte buffer is filled in part.
    ASSERT_TRUE(f.read_buf_at(bb.unfilled(), 6).is_ok());
    EXPECT_EQ(bb.len(), 4u);
    EXPECT_FALSE(bb.is_init()) << "the kernel writes into bytes nobody zeroed";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 4), "6xyz");

    // Reads at the file's position: what the plain write left there is the end.
    EXPECT_EQ(f.read(SliceMut<u8>(buf, 10)).unwrap(), 0u);
    ASSERT_EQ(lseek(tmp.fd, 0, SEEK_SET), 0);
    // The window of 4 bytes limits this read to "0123" and leaves the position at 4, so
    // read_to_end() below returns the other 6.
    BorrowedBuf seq = BorrowedBuf::uninit(storage, 4);
    ASSERT_TRUE(f.read_buf(seq.unfilled()).is_ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), seq.len()), "0123");
    Vec<u8> rest;
    EXPECT_EQ(f.read_to_end(rest).unwrap(), 6u);
    EXPECT_EQ(text_of(rest), "AB6xyz");

    // An offset past the signed range is the kernel's EINVAL, not a wrapped position.
    auto far = f.read_at(SliceMut<u8>(buf, 1), static_cast<lumo::u64>(1) << 63);
    ASSERT_TRUE(far.is_err());
    EXPECT_EQ(std::move(far).unwrap_err().kind(), ErrorKind::InvalidInput);
}

TEST(FileDesc, NonBlockingReadsOfAnEmptyPipeWouldBlock) {
    auto [reader, writer] = sio::pipe().unwrap();
    const FileDesc& fd = reader.as_inner();
    ASSERT_TRUE(fd.set_nonblocking(true).is_ok());
    EXPECT_NE(fcntl(fd.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
    u8 buf[4];
    // The writer has to stay alive here: an empty pipe without a writer reads as end of file, 0
    // bytes, not as an error.
    auto r = fd.read(SliceMut<u8>(buf, 4));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(std::move(r).unwrap_err().kind(), ErrorKind::WouldBlock);
    ASSERT_TRUE(fd.set_nonblocking(false).is_ok());
    EXPECT_EQ(fcntl(fd.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(FileDesc, ErrorsComeFromErrno) {
    FileDesc closed = FileDesc::from_raw_fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    int n = closed.as_raw_fd();
    // Closed behind the owner's back: the FileDesc still holds the number, so its next system call
    // gets EBADF.
    close(n);
    u8 buf[1];
    auto r = closed.read(SliceMut<u8>(buf, 1));
    ASSERT_TRUE(r.is_err());
    lumo::core::io::Error e = std::move(r).unwrap_err();
    EXPECT_EQ(e.os_code(), option::Some(EBADF));
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "Bad file descriptor (os error 9)");
    EXPECT_TRUE(closed.set_cloexec().is_err());
    (void)static_cast<FileDesc&&>(closed).into_raw_fd();  // already closed
}

TEST(FileDesc, AReadInterruptedByASignalReturnsInterrupted) {
    lumo_test::ChildResult r = lumo_test::run_child([] {
        struct sigaction sa = {};
        // The handler does nothing but has to exist: an ignored signal would not interrupt the
        // read, and SIGUSR1's default action would end the process.
        sa.sa_handler = [](int) {};
        sa.sa_flags = 0;  // no SA_RESTART: the read returns EINTR
        sigaction(SIGUSR1, &sa, nullptr);
        auto [reader, writer] = sio::pipe().unwrap();
        // pthread_kill() has to hit the thread that blocks in the read, not the one that sends.
        pthread_t self = pthread_self();
        std::atomic<bool> done{false};
        // Signals keep coming until the read has returned, whenever it started blocking.
        std::thread poke([&] {
            while (!done.load()) {
                pthread_kill(self, SIGUSR1);
                usleep(2000);
            }
        });
        u8 buf[4];
        auto res = reader.read(SliceMut<u8>(buf, 4));
        // Set before the join, or the sender's loop would never end.
        done = true;
        poke.join();
        bool interrupted = res.is_err() && res.error_unchecked().kind() == ErrorKind::Interrupted &&
                           res.error_unchecked().is_interrupted();
        // The verdict travels in the exit code, since an assertion failing in the child would not
        // count in the parent.
        _exit(interrupted ? 0 : 1);
    });
    ASSERT_TRUE(r.exited()) << r.status;
    EXPECT_EQ(r.exit_code(), 0);
}

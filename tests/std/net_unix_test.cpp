// Unix domain sockets in temporary directories and the abstract namespace: addresses and
// their limits, streams, listeners and datagrams, credentials, and descriptors passed with
// SCM_RIGHTS, with the ancillary buffer's sizing rules.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/os/unix/net/ancillary.hpp>
#include <lumo/std/os/unix/net/datagram.hpp>
#include <lumo/std/os/unix/net/stream.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::i32;
using lumo::u32;
using lumo::u8;
using lumo::usize;
using lumo::core::io::ErrorKind;
using lumo::core::io::IoSlice;
using lumo::core::io::IoSliceMut;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
using lumo::std::os::unix::net::PeerCred;
using lumo::std::os::unix::net::SocketAddr;
using lumo::std::os::unix::net::SocketAncillary;
using lumo::std::os::unix::net::SocketCred;
using lumo::std::os::unix::net::UnixDatagram;
using lumo::std::os::unix::net::UnixListener;
using lumo::std::os::unix::net::UnixStream;
using lumo::std::path::Path;
namespace uaddr = lumo::std::os::unix::net::addr;
namespace anc = lumo::std::os::unix::net::ancillary;
namespace option = lumo::core::option;

namespace {

// S is a template argument, so each format string gets its own instantiation. The result of write
// is dropped, and callers compare the text gathered in the sink.
template <lumo::core::fmt::FixedString S, class... A>
std::string fmt(const A&... a) {
    lumo_test::StringSink s;
    (void)lumo::core::fmt::write<S>(s, a...);
    return s.text;
}

// Unwraps a result that the test can't go on without. ADD_FAILURE records the failure and lets
// execution continue, and there is no T to return from an error, so the process is aborted right
// after it. This ends the whole test run, not just the current test.
template <class T>
T ok(lumo::core::io::Result<T>&& r, const char* what = "") {
    if (r.is_err()) {
        ADD_FAILURE() << what << ": " << fmt<"{}">(r.error_unchecked());
        std::abort();
    }
    return static_cast<lumo::core::io::Result<T>&&>(r).value_unchecked();
}
// Overload for calls with no value. It lets a bare ok(...) statement check a setter or a shutdown
// with the same abort on failure.
void ok(lumo::core::io::Result<void>&& r, const char* what = "") {
    if (r.is_err()) {
        ADD_FAILURE() << what << ": " << fmt<"{}">(r.error_unchecked());
        std::abort();
    }
}
// The mirror image of ok: an unexpected success aborts, since there would be no error to hand back
// for the kind and message checks.
template <class T>
lumo::core::io::Error err(lumo::core::io::Result<T>&& r) {
    if (r.is_ok()) {
        ADD_FAILURE() << "expected an error";
        std::abort();
    }
    return static_cast<lumo::core::io::Result<T>&&>(r).error_unchecked();
}

// The returned slice borrows the string's storage. A temporary argument lives until the end of the
// full expression, which is long enough for a call that uses the bytes there; a slice kept longer
// needs a named string.
Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }
Path path_of(const std::string& s) { return Path::from_bytes(bytes(s)); }

// A fresh directory under /tmp, removed with what is in it.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char t[] = "/tmp/lumo-unix-XXXXXX";
        dir_ = mkdtemp(t);
    }
    // Closing a bound socket leaves its file behind, so the removal is recursive. Tests declare
    // the TempDir before their sockets; destruction runs in reverse order, so the sockets are
    // closed before the directory goes.
    ~TempDir() {
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)system(cmd.c_str());
    }
    const std::string& path() const { return dir_; }
    // A path in the directory exactly `n` bytes long.
    std::string path_of_length(usize n) const {
        // The directory name has 21 bytes and the slash makes 22, so n = 107 appends 85 fill
        // characters. n must be at least 22, because the unsigned subtraction would wrap below
        // that.
        std::string p = dir_ + "/";
        p.append(n - p.size(), 's');
        return p;
    }

private:
    std::string dir_;
};

// FD_CLOEXEC belongs to the descriptor and not to the open file behind it. Two descriptors for the
// same pipe end can therefore give different answers, which the descriptor passing test relies on.
bool is_cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Abstract names are not files in the temporary directory but are shared with other processes on
// the machine. The process id keeps parallel runs apart, and `what` separates the tests within one
// run.
std::string abstract_name(const char* what) { return std::string("lumo-test-") + what + "-" + std::to_string(getpid()); }

}  // namespace

// Checks the address type without opening a socket. On Linux sun_path has 108 bytes, so a pathname
// with its closing null can have at most 107.
TEST(UnixSocketAddr, PathLimitsAndForms) {
    const std::string p107(107, 'a'), p108(108, 'a');
    uaddr::SockaddrUnLen a = ok(uaddr::sockaddr_un(bytes(p107)));
    // The two family bytes, the path and its closing null: 110, which is the whole structure.
    EXPECT_EQ(a.len, 2u + 107 + 1);
    EXPECT_EQ(a.addr.sun_family, AF_UNIX);
    EXPECT_EQ(a.addr.sun_path[106], 'a');
    EXPECT_EQ(a.addr.sun_path[107], 0);
    // An empty path gives just the two family bytes with no null counted, the form of an unnamed
    // address.
    EXPECT_EQ(ok(uaddr::sockaddr_un(Slice<u8>())).len, 2u);

    // 108 bytes would fill sun_path and leave no room for the null. The last entry passes its
    // length, 8, because a string built from the bare literal would stop at the embedded null
    // after 6 bytes and be a valid path.
    const struct {
        std::string path;
        const char* message;
    } bad[] = {
        {p108, "path must be shorter than SUN_LEN"},
        {std::string(200, 'b'), "path must be shorter than SUN_LEN"},
        {std::string("/tmp/a\0b", 8), "paths must not contain interior null bytes"},
    };
    for (const auto& c : bad) {
        lumo::core::io::Error e = err(uaddr::sockaddr_un(bytes(c.path)));
        EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
        EXPECT_EQ(fmt<"{}">(e), c.message);
    }

    // From the kernel: 0 means unnamed, another family is refused, long lengths are cut.
    uaddr::SockaddrUn raw{};
    // The family in raw is still zero here, so a length of 0 has to be accepted before the family
    // is looked at.
    SocketAddr unnamed = ok(SocketAddr::from_parts(raw, 0));
    EXPECT_TRUE(unnamed.is_unnamed());
    EXPECT_EQ(fmt<"{:?}">(unnamed), "(unnamed)");
    raw.sun_family = AF_INET;
    EXPECT_EQ(fmt<"{}">(err(SocketAddr::from_parts(raw, 16))), "file descriptor did not correspond to a Unix socket");
    raw.sun_family = AF_UNIX;
    std::memcpy(raw.sun_path, "/x", 2);
    // The claimed 500 is cut to the 110 bytes the structure really has, so later reads stay inside
    // it. The rest of sun_path is zero, and the printed path ends at the first of those zeros.
    SocketAddr cut = ok(SocketAddr::from_parts(raw, 500));
    EXPECT_EQ(cut.len(), 110u);
    EXPECT_EQ(fmt<"{:?}">(cut), "\"/x\" (pathname)");

    // In an abstract name a null is an ordinary byte, so all 4 bytes count and the debug form
    // escapes it. The null that marks the address as abstract is not part of the reported name.
    SocketAddr abs = ok(SocketAddr::from_abstract_name(bytes(std::string("a\0b\n", 4))));
    EXPECT_TRUE(abs.as_pathname().is_none());
    ASSERT_TRUE(abs.as_abstract_name().is_some());
    EXPECT_EQ(abs.as_abstract_name().unwrap_unchecked().len(), 4u);
    EXPECT_EQ(fmt<"{:?}">(abs), "\"a\\0b\\n\" (abstract)");
    // The marker null in front takes one byte of sun_path, so 107 name bytes fill it exactly and
    // 108 are refused.
    EXPECT_TRUE(ok(SocketAddr::from_abstract_name(bytes(std::string(107, 'n')))).is_abstract());
    EXPECT_EQ(err(SocketAddr::from_abstract_name(bytes(std::string(108, 'n')))).kind(), ErrorKind::InvalidInput);
}

// Takes the length limit through real bind and connect calls. The address read back must report
// 107 bytes, without the closing null.
TEST(UnixListener, BindsA107BytePathButNot108) {
    TempDir dir;
    std::string p107 = dir.path_of_length(107);
    UnixListener l = ok(UnixListener::bind(path_of(p107)));
    SocketAddr local = ok(l.local_addr());
    ASSERT_TRUE(local.as_pathname().is_some());
    EXPECT_EQ(local.as_pathname().unwrap_unchecked().as_bytes().len(), 107u);
    UnixStream c = ok(UnixStream::connect(path_of(p107)));
    EXPECT_EQ(fmt<"{}">(err(UnixListener::bind(path_of(dir.path_of_length(108))))), "path must be shorter than SUN_LEN");
}

TEST(UnixStream, ConnectAcceptAddressesAndDebugForms) {
    TempDir dir;
    std::string p = dir.path() + "/sock";
    UnixListener l = ok(UnixListener::bind(path_of(p)));
    // The connection waits in the listener's backlog, so connect returns before accept is called
    // and one thread can play both sides.
    UnixStream c = ok(UnixStream::connect(path_of(p)));
    lumo::std::os::unix::net::UnixAccepted a = ok(l.accept());
    // The client never bound: its address is unnamed, as seen by accept and by the server.
    EXPECT_TRUE(a.addr.is_unnamed());
    EXPECT_EQ(fmt<"{:?}">(a.addr), "(unnamed)");
    EXPECT_TRUE(ok(a.stream.peer_addr()).is_unnamed());
    EXPECT_EQ(fmt<"{:?}">(ok(c.peer_addr())), "\"" + p + "\" (pathname)");

    EXPECT_EQ(fmt<"{:?}">(c), "UnixStream { fd: " + std::to_string(c.as_raw_fd()) + ", local: (unnamed), peer: \"" + p +
                                  "\" (pathname) }");
    EXPECT_EQ(fmt<"{:?}">(l), "UnixListener { fd: " + std::to_string(l.as_raw_fd()) + ", local: \"" + p + "\" (pathname) }");

    ASSERT_TRUE(c.write(bytes("over")).is_ok());
    std::vector<u8> buf(8);
    // The buffer has room for 8 bytes, but a stream read returns what is there, so 4 is the full
    // answer and the tail of buf stays unused.
    EXPECT_EQ(ok(a.stream.read(SliceMut<u8>(buf.data(), buf.size()))), 4u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "over");

    // Binding an existing path fails; connecting to a missing one too.
    EXPECT_EQ(err(UnixListener::bind(path_of(p))).kind(), ErrorKind::AddrInUse);
    EXPECT_EQ(err(UnixStream::connect(path_of(dir.path() + "/none"))).kind(), ErrorKind::NotFound);
}

TEST(UnixStream, AbstractNames) {
    std::string name = abstract_name("stream");
    SocketAddr addr = ok(SocketAddr::from_abstract_name(bytes(name)));
    UnixListener l = ok(UnixListener::bind_addr(addr));
    SocketAddr local = ok(l.local_addr());
    EXPECT_TRUE(local.as_pathname().is_none());
    ASSERT_TRUE(local.as_abstract_name().is_some());
    Slice<u8> got = local.as_abstract_name().unwrap_unchecked();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.len()), name);
    EXPECT_EQ(fmt<"{:?}">(local), "\"" + name + "\" (abstract)");
    // The length is part of an abstract address, since a trailing null would be one more name
    // byte. Equality with the address the kernel returned shows that bind passed the exact length.
    EXPECT_TRUE(local == addr);

    UnixStream c = ok(UnixStream::connect_addr(addr));
    EXPECT_TRUE(ok(c.peer_addr()) == addr);
    EXPECT_TRUE(ok(l.accept()).addr.is_unnamed());
}

TEST(UnixStream, PairsCredentialsAndOptions) {
    lumo::std::os::unix::net::UnixStreamPair p = ok(UnixStream::pair());
    EXPECT_TRUE(is_cloexec(p.first.as_raw_fd()));
    EXPECT_TRUE(is_cloexec(p.second.as_raw_fd()));
    PeerCred cred = ok(p.first.peer_cred());
    // Both ends of the pair were made by this process, so the peer's credentials are its own.
    EXPECT_EQ(cred, (PeerCred{option::Some(static_cast<i32>(getpid())), getuid(), getgid()}));

    ok(p.first.set_passcred(true));
    EXPECT_TRUE(ok(p.first.passcred()));
    // SO_MARK needs CAP_NET_ADMIN.
    auto mark = p.first.set_mark(7);
    // Success is accepted too, because the outcome depends on the privileges the tests run with.
    // Any other error kind is a failure.
    if (mark.is_err()) {
        EXPECT_EQ(mark.error_unchecked().kind(), ErrorKind::PermissionDenied);
    }

    // Nothing has been sent, so without a timeout the next read would block for good. The expired
    // timeout is reported as WouldBlock.
    ok(p.second.set_read_timeout(lumo::core::time::Duration::from_millis(20)));
    std::vector<u8> buf(4);
    EXPECT_EQ(err(p.second.read(SliceMut<u8>(buf.data(), buf.size()))).kind(), ErrorKind::WouldBlock);
    UnixStream clone = ok(p.first.try_clone());
    // A duplicate is expected to stay clear of descriptors 0 to 2, the standard streams.
    EXPECT_GE(clone.as_raw_fd(), 3);
    // Shutdown acts on the socket that the clone shares with p.first, so the other end sees the
    // end of the stream although both descriptors remain open.
    ok(clone.shutdown(lumo::std::net::Shutdown::Write));
    // With the timeout gone, the 0 from the next read can come from the shutdown and not from an
    // expired wait.
    ok(p.second.set_read_timeout(option::None));
    EXPECT_EQ(ok(p.second.read(SliceMut<u8>(buf.data(), buf.size()))), 0u);
}

// Each message takes a 16-byte header plus 4 bytes per descriptor, rounded up to 8. Three
// descriptors hold 28 bytes of content but need 32, so a capacity of 31 is refused even though the
// content alone would fit.
TEST(SocketAncillary, SizingCases) {
    const int fds[3] = {0, 1, 2};
    const struct {
        usize capacity;
        usize count;
        bool fits;
    } cases[] = {
        {24, 2, true},   // 16 + 8: exactly
        {23, 2, false},  // one byte short
        {32, 3, true},   // 16 + 12 rounded up to 16
        {31, 3, false},
        {16, 0, true},  // a message with no descriptors is a bare header
    };
    for (const auto& c : cases) {
        // The fill pattern makes stray writes visible: a refused add must leave both the length
        // and every byte of the buffer as they were.
        std::vector<u8> space(c.capacity, 0xAA);
        SocketAncillary a(SliceMut<u8>(space.data(), space.size()));
        EXPECT_EQ(a.add_fds(Slice<i32>(fds, c.count)), c.fits) << c.capacity << " " << c.count;
        if (c.fits) {
            EXPECT_EQ(a.len(), c.capacity);
            auto m = a.messages().next();
            ASSERT_TRUE(m.is_some());
            ASSERT_TRUE(m.unwrap_unchecked().is_ok());
            anc::ScmRights rights = m.unwrap_unchecked().value_unchecked().scm_rights();
            for (usize i = 0; i < c.count; ++i) EXPECT_EQ(rights.next(), option::Some(fds[i]));
            // The count must come from the header's length and not from the padded size. With
            // three descriptors that is (28 - 16) / 4 = 3, and the 4 padding bytes must not show
            // up as a fourth.
            EXPECT_TRUE(rights.next().is_none());
        } else {
            EXPECT_EQ(a.len(), 0u);
            EXPECT_EQ(space, std::vector<u8>(c.capacity, 0xAA)) << "buffer changed";
        }
    }
    // A second message follows the first at its 8-aligned end.
    std::vector<u8> space(64);
    SocketAncillary a(SliceMut<u8>(space.data(), space.size()));
    ASSERT_TRUE(a.add_fds(Slice<i32>(fds, 1)));
    const SocketCred me{static_cast<i32>(getpid()), getuid(), getgid()};
    ASSERT_TRUE(a.add_creds(Slice<SocketCred>(&me, 1)));
    // One descriptor takes 16 + 4 rounded up to 24, and one 12-byte credential takes 16 + 12
    // rounded up to 32. That leaves 8 of the 64 bytes.
    EXPECT_EQ(a.len(), 24u + 32u);
    EXPECT_FALSE(a.add_fds(Slice<i32>(fds, 2)));  // 24 more do not fit in 64
    auto msgs = a.messages();
    EXPECT_TRUE(msgs.next().unwrap_unchecked().value_unchecked().is_scm_rights());
    auto creds = msgs.next().unwrap_unchecked().value_unchecked();
    ASSERT_TRUE(creds.is_scm_credentials());
    EXPECT_EQ(creds.scm_credentials().next(), option::Some(PeerCred{option::Some(me.pid), me.uid, me.gid}));
    // The refused third message must leave no trace, so the walk ends after two.
    EXPECT_TRUE(msgs.next().is_none());
}

TEST(SocketAncillary, UnrecognizedMessagesAndBrokenHeaders) {
    // A message of another level, then SCM_RIGHTS: an error for the first, and the walk goes on.
    alignas(8) u8 space[64] = {};
    cmsghdr* h = reinterpret_cast<cmsghdr*>(space);
    // The headers are written by hand because add_fds and add_creds can't produce a foreign level.
    // The length field says 20 while the next header starts at 24, so the walk has to round up to
    // find it.
    h->cmsg_len = CMSG_LEN(4);
    h->cmsg_level = IPPROTO_IP;
    h->cmsg_type = 8;
    cmsghdr* h2 = reinterpret_cast<cmsghdr*>(space + CMSG_SPACE(4));
    h2->cmsg_len = CMSG_LEN(4);
    h2->cmsg_level = SOL_SOCKET;
    h2->cmsg_type = SCM_RIGHTS;
    const int fd = 9;
    std::memcpy(CMSG_DATA(h2), &fd, 4);
    SocketAncillary a(SliceMut<u8>(space, sizeof space));
    // The bytes were written behind the object's back, so it has to be told that 48 of the 64 are
    // in use.
    a.set_len_unchecked(2 * CMSG_SPACE(4));
    auto m = a.messages();
    auto first = m.next();
    ASSERT_TRUE(first.is_some() && first.unwrap_unchecked().is_err());
    EXPECT_EQ(first.unwrap_unchecked().error_unchecked(), (anc::UnrecognizedMessage{IPPROTO_IP, 8}));
    auto second = m.next();
    ASSERT_TRUE(second.is_some() && second.unwrap_unchecked().is_ok());
    EXPECT_EQ(second.unwrap_unchecked().value_unchecked().scm_rights().next(), option::Some(9));
    EXPECT_TRUE(m.next().is_none());

    // A header that claims more than the used part, or less than a header, yields nothing.
    for (u32 len : {200u, 8u}) {
        // The first header is reused with a valid level and type, so the length alone can be the
        // reason for rejection: 200 goes past the 24 used bytes, and 8 is less than the 16-byte
        // header.
        h->cmsg_len = len;
        h->cmsg_level = SOL_SOCKET;
        h->cmsg_type = SCM_RIGHTS;
        a.set_len_unchecked(CMSG_SPACE(4));
        EXPECT_TRUE(a.messages().next().is_none()) << len;
    }
    a.set_len_unchecked(15);  // shorter than one header
    EXPECT_TRUE(a.messages().next().is_none());
}

// Sends the read end of a pipe over a socket pair and proves the received descriptor works by
// reading from it, then repeats the transfer with too little room for control data.
TEST(UnixStream, PassesDescriptorsCloseOnExec) {
    lumo::std::os::unix::net::UnixStreamPair p = ok(UnixStream::pair());
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);  // without O_CLOEXEC: the received copy must still be
    ASSERT_FALSE(is_cloexec(pipefd[0]));

    u8 out_space[64];
    SocketAncillary out(SliceMut<u8>(out_space, sizeof out_space));
    ASSERT_TRUE(out.add_fds(Slice<i32>(&pipefd[0], 1)));
    // A stream socket needs at least one byte of ordinary data to carry ancillary data, hence the
    // short payload. The returned counts cover this payload and not the control bytes.
    const std::string payload = "fd";
    IoSlice sl(bytes(payload));
    EXPECT_EQ(ok(p.first.send_vectored_with_ancillary(Slice<IoSlice>(&sl, 1), out)), 2u);
    // The message in flight holds its own reference to the pipe end, so the original can be closed
    // before the receive.
    close(pipefd[0]);

    alignas(8) u8 in_space[64];
    SocketAncillary in(SliceMut<u8>(in_space, sizeof in_space));
    u8 buf[8];
    IoSliceMut ib(SliceMut<u8>(buf, sizeof buf));
    EXPECT_EQ(ok(p.second.recv_vectored_with_ancillary(Slice<IoSliceMut>(&ib, 1), in)), 2u);
    EXPECT_FALSE(in.truncated());
    auto m = in.messages().next();
    ASSERT_TRUE(m.is_some() && m.unwrap_unchecked().is_ok());
    auto got = m.unwrap_unchecked().value_unchecked().scm_rights().next();
    ASSERT_TRUE(got.is_some());
    int fd = got.unwrap_unchecked();
    // Descriptor flags don't travel with the message, so the receiving call has to request
    // close-on-exec itself.
    EXPECT_TRUE(is_cloexec(fd));
    ASSERT_EQ(write(pipefd[1], "x", 1), 1);
    char c = 0;
    EXPECT_EQ(read(fd, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    close(fd);
    close(pipefd[1]);

    // Three descriptors into room for one: the kernel cuts the control data and says so.
    int three[3] = {0, 1, 2};
    // The buffer still holds the first message, which names the descriptor closed above. Both
    // messages would fit (24 + 32 = 56 bytes), and the kernel would refuse to send the stale one.
    out.clear();
    ASSERT_TRUE(out.add_fds(Slice<i32>(three, 3)));
    ok(p.first.send_vectored_with_ancillary(Slice<IoSlice>(&sl, 1), out));
    alignas(8) u8 small[CMSG_SPACE(sizeof(int))];
    SocketAncillary tiny(SliceMut<u8>(small, sizeof small));
    ok(p.second.recv_vectored_with_ancillary(Slice<IoSliceMut>(&ib, 1), tiny));
    EXPECT_TRUE(tiny.truncated());
    auto cut = tiny.messages().next();
    if (cut.is_some() && cut.unwrap_unchecked().is_ok()) {
        auto r = cut.unwrap_unchecked().value_unchecked().scm_rights();
        // Descriptors that did get through are open in this process and have to be closed here.
        // The loop takes as many as arrived instead of counting on a fixed number.
        for (auto f = r.next(); f.is_some(); f = r.next()) close(f.unwrap_unchecked());
    }
}

TEST(UnixDatagram, SendReceiveAddressesAndCredentials) {
    TempDir dir;
    std::string pa = dir.path() + "/a", pb = dir.path() + "/b";
    UnixDatagram a = ok(UnixDatagram::bind(path_of(pa)));
    UnixDatagram b = ok(UnixDatagram::bind(path_of(pb)));
    EXPECT_EQ(ok(a.send_to(bytes("one"), path_of(pb))), 3u);
    std::vector<u8> buf(16);
    SliceMut<u8> bs(buf.data(), buf.size());
    // Peeking leaves the datagram queued, so the recv_from below gets the same 3 bytes.
    lumo::std::os::unix::net::UnixRecvFrom peeked = ok(b.peek_from(bs));
    EXPECT_EQ(peeked.n, 3u);
    lumo::std::os::unix::net::UnixRecvFrom got = ok(b.recv_from(bs));
    EXPECT_EQ(got.n, 3u);
    EXPECT_EQ(fmt<"{:?}">(got.addr), "\"" + pa + "\" (pathname)");

    // An unbound sender is unnamed.
    UnixDatagram u = ok(UnixDatagram::unbound());
    ok(u.send_to(bytes("two"), path_of(pb)));
    EXPECT_TRUE(ok(b.recv_from(bs)).addr.is_unnamed());

    // Connected: send() and recv(); the debug form shows both ends.
    ok(u.connect(path_of(pa)));
    ok(u.send(bytes("three")));
    EXPECT_EQ(ok(a.recv(bs)), 5u);
    EXPECT_EQ(fmt<"{:?}">(u), "UnixDatagram { fd: " + std::to_string(u.as_raw_fd()) + ", local: (unnamed), peer: \"" + pa +
                                  "\" (pathname) }");

    // With SO_PASSCRED the receiver gets the sender's credentials; a short buffer cuts the
    // datagram and says so.
    ok(b.set_passcred(true));
    // The explicit path takes precedence over the connection to the other socket, for this one
    // datagram.
    ok(u.send_to(bytes("credentials"), path_of(pb)));
    alignas(8) u8 space[64];
    SocketAncillary in(SliceMut<u8>(space, sizeof space));
    u8 small[4];
    IoSliceMut ib(SliceMut<u8>(small, sizeof small));
    lumo::std::os::unix::net::RecvWithAncillaryFrom r = ok(b.recv_vectored_with_ancillary_from(Slice<IoSliceMut>(&ib, 1), in));
    EXPECT_EQ(r.n, 4u);
    // This flag is about the data: 11 bytes were sent and 4 fit, and the other 7 are lost with the
    // datagram. The control buffer has room to spare, so the credentials still arrive whole.
    EXPECT_TRUE(r.truncated);
    EXPECT_TRUE(r.addr.is_unnamed());
    auto m = in.messages().next();
    ASSERT_TRUE(m.is_some() && m.unwrap_unchecked().is_ok());
    ASSERT_TRUE(m.unwrap_unchecked().value_unchecked().is_scm_credentials());
    EXPECT_EQ(m.unwrap_unchecked().value_unchecked().scm_credentials().next(),
              option::Some(PeerCred{option::Some(static_cast<i32>(getpid())), getuid(), getgid()}));

    // Sending to a path that is too long fails before the call.
    u8 none_space[16];
    SocketAncillary empty(SliceMut<u8>(none_space, sizeof none_space));
    IoSlice sl(bytes("x"));
    EXPECT_EQ(fmt<"{}">(err(u.send_vectored_with_ancillary_to(Slice<IoSlice>(&sl, 1), empty, path_of(std::string(120, 'p'))))),
              "path must be shorter than SUN_LEN");
}

TEST(UnixDatagram, PairsAndAbstractNames) {
    lumo::std::os::unix::net::UnixDatagramPair p = ok(UnixDatagram::pair());
    ok(p.first.send(bytes("ab")));
    ok(p.first.send(bytes("cde")));
    std::vector<u8> buf(16);
    SliceMut<u8> bs(buf.data(), buf.size());
    // The buffer could hold all 5 bytes, yet each receive returns a single datagram.
    EXPECT_EQ(ok(p.second.recv(bs)), 2u);  // boundaries kept
    EXPECT_EQ(ok(p.second.peek(bs)), 3u);
    EXPECT_EQ(ok(p.second.recv(bs)), 3u);

    SocketAddr name = ok(SocketAddr::from_abstract_name(bytes(abstract_name("dgram"))));
    UnixDatagram server = ok(UnixDatagram::bind_addr(name));
    UnixDatagram client = ok(UnixDatagram::unbound());
    // The client needs no name of its own to send, just the server's address.
    ok(client.send_to_addr(bytes("hi"), name));
    EXPECT_EQ(ok(server.recv(bs)), 2u);
    EXPECT_TRUE(ok(server.local_addr()) == name);
}

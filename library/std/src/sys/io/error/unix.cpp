// Linux error codes: messages through the C library, kinds from a table.
#include <lumo/core/bstr/bstr.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <std/src/sys/io/error/unix.hpp>

#include <errno.h>
#include <stddef.h>

// The XSI form of strerror_r (the C library's strerror_r in GNU mode is the other one).
extern "C" int __xpg_strerror_r(int errnum, char* buf, size_t buflen);

namespace lumo::inline LUMO_ABI::std::sys::io::error::unix {

using core::io::ErrorKind;

namespace {

// Kinds of errno 1 to 122 (index code - 1); what is not listed is Uncategorized.
struct KindTable {
    // Each kind is narrowed to one byte by a cast that checks nothing, and decode_error_kind()
    // casts it back, so every ErrorKind value put here must fit in a u8.
    u8 kinds[122];
    // The array must be zero-initialized first because a constexpr constructor of this form may
    // not leave a member unset. The loop then gives every slot the default kind, so the set()
    // calls must come after it or they would be overwritten.
    constexpr KindTable() : kinds() {
        for (u8& k : kinds) k = static_cast<u8>(ErrorKind::Uncategorized);
        set(EPERM, ErrorKind::PermissionDenied);
        set(EACCES, ErrorKind::PermissionDenied);
        set(ENOENT, ErrorKind::NotFound);
        set(EINTR, ErrorKind::Interrupted);
        set(EIO, ErrorKind::InputOutputError);
        set(E2BIG, ErrorKind::ArgumentListTooLong);
        set(EAGAIN, ErrorKind::WouldBlock);
        set(ENOMEM, ErrorKind::OutOfMemory);
        set(EBUSY, ErrorKind::ResourceBusy);
        set(EEXIST, ErrorKind::AlreadyExists);
        set(EXDEV, ErrorKind::CrossesDevices);
        set(ENOTDIR, ErrorKind::NotADirectory);
        set(EISDIR, ErrorKind::IsADirectory);
        set(EINVAL, ErrorKind::InvalidInput);
        set(ENFILE, ErrorKind::TooManyOpenFiles);
        set(EMFILE, ErrorKind::TooManyOpenFiles);
        set(ETXTBSY, ErrorKind::ExecutableFileBusy);
        set(EFBIG, ErrorKind::FileTooLarge);
        set(ENOSPC, ErrorKind::StorageFull);
        set(ESPIPE, ErrorKind::NotSeekable);
        set(EROFS, ErrorKind::ReadOnlyFilesystem);
        set(EMLINK, ErrorKind::TooManyLinks);
        set(EPIPE, ErrorKind::BrokenPipe);
        set(EDEADLK, ErrorKind::Deadlock);
        set(ENAMETOOLONG, ErrorKind::InvalidFilename);
        set(ENOSYS, ErrorKind::Unsupported);
        set(EOPNOTSUPP, ErrorKind::Unsupported);
        set(ENOTEMPTY, ErrorKind::DirectoryNotEmpty);
        set(ELOOP, ErrorKind::FilesystemLoop);
        set(EADDRINUSE, ErrorKind::AddrInUse);
        set(EADDRNOTAVAIL, ErrorKind::AddrNotAvailable);
        set(ENETDOWN, ErrorKind::NetworkDown);
        set(ENETUNREACH, ErrorKind::NetworkUnreachable);
        set(ECONNABORTED, ErrorKind::ConnectionAborted);
        set(ECONNRESET, ErrorKind::ConnectionReset);
        set(ENOTCONN, ErrorKind::NotConnected);
        set(ETIMEDOUT, ErrorKind::TimedOut);
        set(ECONNREFUSED, ErrorKind::ConnectionRefused);
        set(EHOSTUNREACH, ErrorKind::HostUnreachable);
        set(EINPROGRESS, ErrorKind::InProgress);
        set(ESTALE, ErrorKind::StaleNetworkFileHandle);
        set(EDQUOT, ErrorKind::QuotaExceeded);
    }
    // Code 1 (EPERM) goes to index 0 and code 122 (EDQUOT) to index 121. KINDS is built at compile
    // time, so a code outside 1 to 122 here stops the build instead of writing out of bounds.
    constexpr void set(int code, ErrorKind k) { kinds[code - 1] = static_cast<u8>(k); }
};
constexpr KindTable KINDS;
// EWOULDBLOCK needs no entry of its own while it equals EAGAIN. EDQUOT being 122 ties the highest
// code listed to the size of the array.
static_assert(EWOULDBLOCK == EAGAIN && EDQUOT == 122, "the table follows the Linux x86-64 numbering");

}  // namespace

// The message is built in a local buffer and only borrowed by the ByteStr, so it has to be written
// to the formatter before this function returns.
core::fmt::Result format_error(i32 code, core::fmt::Formatter& f) {
    char buf[128] = {};
    // Only a negative result panics. After a positive one the text in buf is still written.
    if (__xpg_strerror_r(code, buf, sizeof buf) < 0) core::panicking::panic("strerror_r failure", LUMO_HERE);
    // The scan is bounded by the buffer, so a message that filled all 128 bytes without a
    // terminator would still end at 128.
    usize n = 0;
    while (n < sizeof buf && buf[n] != 0) ++n;
    core::bstr::ByteStr text(core::slice::Slice<u8>(reinterpret_cast<const u8*>(buf), n));
    return core::fmt::Display<core::bstr::ByteStr>::fmt(text, f);
}

ErrorKind decode_error_kind(i32 code) {
    // The range check comes before the subtraction and the lookup, so 0, negative codes and 123
    // upwards never index the table. Code 11 (EAGAIN) reads slot 10 and gives WouldBlock.
    if (code < 1 || code > 122) return ErrorKind::Uncategorized;
    return static_cast<ErrorKind>(KINDS.kinds[code - 1]);
}

bool is_interrupted(i32 code) { return code == EINTR; }

// The initializers are positional and must keep the order of the OsFunctions members. install()
// compares the address of this object, so there must be one definition only.
const core::io::OsFunctions OS_FUNCTIONS{&format_error, &decode_error_kind, &is_interrupted};

}  // namespace lumo::std::sys::io::error::unix

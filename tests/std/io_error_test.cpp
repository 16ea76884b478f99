// Errors made from Linux error codes: every code's kind, and the C library's messages.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/io/error.hpp>

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <map>
#include <string>

#include "support/sink.hpp"

using lumo::i32;
using lumo::core::io::Error;
using lumo::core::io::ErrorKind;
namespace sio = lumo::std::io;
namespace option = lumo::core::option;

namespace {

// The codes that have a kind of their own (Linux x86-64 numbering); every other code is
// Uncategorized.
const std::map<int, ErrorKind> KINDS = {
    {EPERM, ErrorKind::PermissionDenied},     {EACCES, ErrorKind::PermissionDenied},
    {ENOENT, ErrorKind::NotFound},            {EINTR, ErrorKind::Interrupted},
    {EIO, ErrorKind::InputOutputError},       {E2BIG, ErrorKind::ArgumentListTooLong},
    {EAGAIN, ErrorKind::WouldBlock},          {ENOMEM, ErrorKind::OutOfMemory},
    {EBUSY, ErrorKind::ResourceBusy},         {EEXIST, ErrorKind::AlreadyExists},
    {EXDEV, ErrorKind::CrossesDevices},       {ENOTDIR, ErrorKind::NotADirectory},
    {EISDIR, ErrorKind::IsADirectory},        {EINVAL, ErrorKind::InvalidInput},
    {ENFILE, ErrorKind::TooManyOpenFiles},    {EMFILE, ErrorKind::TooManyOpenFiles},
    {ETXTBSY, ErrorKind::ExecutableFileBusy}, {EFBIG, ErrorKind::FileTooLarge},
    {ENOSPC, ErrorKind::StorageFull},         {ESPIPE, ErrorKind::NotSeekable},
    {EROFS, ErrorKind::ReadOnlyFilesystem},   {EMLINK, ErrorKind::TooManyLinks},
    {EPIPE, ErrorKind::BrokenPipe},           {EDEADLK, ErrorKind::Deadlock},
    {ENAMETOOLONG, ErrorKind::InvalidFilename}, {ENOSYS, ErrorKind::Unsupported},
    {EOPNOTSUPP, ErrorKind::Unsupported},     {ENOTEMPTY, ErrorKind::DirectoryNotEmpty},
    {ELOOP, ErrorKind::FilesystemLoop},       {EADDRINUSE, ErrorKind::AddrInUse},
    {EADDRNOTAVAIL, ErrorKind::AddrNotAvailable}, {ENETDOWN, ErrorKind::NetworkDown},
    {ENETUNREACH, ErrorKind::NetworkUnreachable}, {ECONNABORTED, ErrorKind::ConnectionAborted},
    {ECONNRESET, ErrorKind::ConnectionReset}, {ENOTCONN, ErrorKind::NotConnected},
    {ETIMEDOUT, ErrorKind::TimedOut},         {ECONNREFUSED, ErrorKind::ConnectionRefused},
    {EHOSTUNREACH, ErrorKind::HostUnreachable}, {EINPROGRESS, ErrorKind::InProgress},
    {ESTALE, ErrorKind::StaleNetworkFileHandle}, {EDQUOT, ErrorKind::QuotaExceeded},
};

}  // namespace

TEST(OsError, EveryCodeFromZeroTo123DecodesAsTheTableSays) {
    // The table relies on this numbering. EWOULDBLOCK needs no entry of its own because it equals
    // EAGAIN; a second entry with the same key would be dropped by the map.
    static_assert(EDQUOT == 122 && EOPNOTSUPP == 95 && ENOSYS == 38 && EWOULDBLOCK == EAGAIN);
    // The range goes one past each end of the table: 0 lies below EPERM (1) and 123 lies above
    // EDQUOT (122), the highest code listed.
    for (int code = 0; code <= 123; ++code) {
        auto it = KINDS.find(code);
        // A code missing from KINDS is expected as Uncategorized, so gaps inside the range are
        // checked as well as the listed codes.
        ErrorKind want = it == KINDS.end() ? ErrorKind::Uncategorized : it->second;
        Error e = sio::from_os_code(code);
        EXPECT_EQ(e.kind(), want) << "errno " << code;
        // The original number must stay readable even when the kind is Uncategorized, since many
        // codes share that kind.
        EXPECT_EQ(e.os_code(), option::Some(code));
        // Ties is_interrupted to EINTR alone; no other code in the range may set it.
        EXPECT_EQ(e.is_interrupted(), code == EINTR) << "errno " << code;
    }
}

TEST(OsError, EdgeCodesOfTheTable) {
    struct Case {
        i32 code;
        ErrorKind kind;
    };
    // The codes are plain numbers, so this check does not lean on the errno macros that KINDS is
    // built from. The smallest i32 is written as -2147483647 - 1 because 2147483648 does not fit
    // an int before the minus is applied. Both extremes must give a kind without being used as an
    // index out of range.
    const Case cases[] = {{0, ErrorKind::Uncategorized},  {-1, ErrorKind::Uncategorized},
                          {123, ErrorKind::Uncategorized}, {-2147483647 - 1, ErrorKind::Uncategorized},
                          {2147483647, ErrorKind::Uncategorized}, {11, ErrorKind::WouldBlock},
                          {95, ErrorKind::Unsupported},   {38, ErrorKind::Unsupported},
                          {36, ErrorKind::InvalidFilename}, {23, ErrorKind::TooManyOpenFiles},
                          {24, ErrorKind::TooManyOpenFiles}, {110, ErrorKind::TimedOut},
                          {122, ErrorKind::QuotaExceeded}};
    for (const Case& c : cases) EXPECT_EQ(sio::from_os_code(c.code).kind(), c.kind) << c.code;
}

TEST(OsError, DisplayIsTheCLibrarysMessageAndTheCode) {
    // Runs from negative codes past the end of the assigned ones, so the C library's wording for
    // unknown numbers is compared too.
    for (int code = -3; code <= 140; ++code) {
        // strerror may reuse its buffer on a later call, so its text is copied into a std::string
        // before the error is formatted.
        std::string want = std::string(strerror(code)) + " (os error " + std::to_string(code) + ")";
        EXPECT_EQ(lumo_test::fmt<"{}">(sio::from_os_code(code)), want);
    }
    // Spelled out instead of built with strerror, which pins the whole text for a code far outside
    // the table.
    EXPECT_EQ(lumo_test::fmt<"{}">(sio::from_os_code(100000)), "Unknown error 100000 (os error 100000)");
}

TEST(OsError, DebugIsAStructureWithTheMessageInPlainQuotes) {
    Error e = sio::from_os_code(ENOENT);
    // The kind appears as a bare name and the message as a quoted string. The wording is the C
    // library's in the "C" locale, which a program has until it calls setlocale.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e), "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
    // The alternate form puts each field on its own line, indented by four spaces and ended by a
    // comma, the last one included.
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(e),
              "Os {\n    code: 2,\n    kind: NotFound,\n    message: \"No such file or directory\",\n}");
}

TEST(OsError, FromErrnoReadsTheCallingThreadsErrno) {
    // Set directly before from_errno, because a library call in between could change errno.
    errno = EISDIR;
    Error e = sio::from_errno();
    EXPECT_EQ(e.os_code(), option::Some(EISDIR));
    EXPECT_EQ(e.kind(), ErrorKind::IsADirectory);
    // EISDIR is 21, so the number in the text comes from the same code that chose the message.
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "Is a directory (os error 21)");
}

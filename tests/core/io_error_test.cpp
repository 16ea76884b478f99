// io::Error without the OS layer: the one-word representation, the kinds' tables, the static
// messages, the printed forms and the hook table.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/io/error.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/sink.hpp"

using lumo::i32;
using lumo::Str;
using lumo::usize;
using lumo::core::io::Error;
using lumo::core::io::ErrorKind;
using lumo::core::io::OsFunctions;
namespace io = lumo::core::io;
namespace fmt = lumo::core::fmt;
namespace result = lumo::core::result;
namespace option = lumo::core::option;

namespace {

// One row per kind: name is what Debug prints and description what Display prints. The row's
// position matters too, since the first test compares it with the kind's number, so a new kind has
// to be inserted at its own place.
struct KindCase {
    ErrorKind kind;
    const char* name;
    const char* description;
};

// Every member in order of its number, with both of its texts.
const KindCase KINDS[] = {
    {ErrorKind::NotFound, "NotFound", "entity not found"},
    {ErrorKind::PermissionDenied, "PermissionDenied", "permission denied"},
    {ErrorKind::ConnectionRefused, "ConnectionRefused", "connection refused"},
    {ErrorKind::ConnectionReset, "ConnectionReset", "connection reset"},
    {ErrorKind::HostUnreachable, "HostUnreachable", "host unreachable"},
    {ErrorKind::NetworkUnreachable, "NetworkUnreachable", "network unreachable"},
    {ErrorKind::ConnectionAborted, "ConnectionAborted", "connection aborted"},
    {ErrorKind::NotConnected, "NotConnected", "not connected"},
    {ErrorKind::AddrInUse, "AddrInUse", "address in use"},
    {ErrorKind::AddrNotAvailable, "AddrNotAvailable", "address not available"},
    {ErrorKind::NetworkDown, "NetworkDown", "network down"},
    {ErrorKind::BrokenPipe, "BrokenPipe", "broken pipe"},
    {ErrorKind::AlreadyExists, "AlreadyExists", "entity already exists"},
    {ErrorKind::WouldBlock, "WouldBlock", "operation would block"},
    {ErrorKind::NotADirectory, "NotADirectory", "not a directory"},
    {ErrorKind::IsADirectory, "IsADirectory", "is a directory"},
    {ErrorKind::DirectoryNotEmpty, "DirectoryNotEmpty", "directory not empty"},
    {ErrorKind::ReadOnlyFilesystem, "ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {ErrorKind::FilesystemLoop, "FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
    {ErrorKind::StaleNetworkFileHandle, "StaleNetworkFileHandle", "stale network file handle"},
    {ErrorKind::InvalidInput, "InvalidInput", "invalid input parameter"},
    {ErrorKind::InvalidData, "InvalidData", "invalid data"},
    {ErrorKind::TimedOut, "TimedOut", "timed out"},
    {ErrorKind::WriteZero, "WriteZero", "write zero"},
    {ErrorKind::StorageFull, "StorageFull", "no storage space"},
    {ErrorKind::NotSeekable, "NotSeekable", "seek on unseekable file"},
    {ErrorKind::QuotaExceeded, "QuotaExceeded", "quota exceeded"},
    {ErrorKind::FileTooLarge, "FileTooLarge", "file too large"},
    {ErrorKind::ResourceBusy, "ResourceBusy", "resource busy"},
    {ErrorKind::ExecutableFileBusy, "ExecutableFileBusy", "executable file busy"},
    {ErrorKind::Deadlock, "Deadlock", "deadlock"},
    {ErrorKind::CrossesDevices, "CrossesDevices", "cross-device link or rename"},
    {ErrorKind::TooManyLinks, "TooManyLinks", "too many links"},
    {ErrorKind::InvalidFilename, "InvalidFilename", "invalid filename"},
    {ErrorKind::ArgumentListTooLong, "ArgumentListTooLong", "argument list too long"},
    {ErrorKind::Interrupted, "Interrupted", "operation interrupted"},
    {ErrorKind::Unsupported, "Unsupported", "unsupported"},
    {ErrorKind::UnexpectedEof, "UnexpectedEof", "unexpected end of file"},
    {ErrorKind::OutOfMemory, "OutOfMemory", "out of memory"},
    {ErrorKind::InProgress, "InProgress", "in progress"},
    {ErrorKind::TooManyOpenFiles, "TooManyOpenFiles", "too many open files"},
    {ErrorKind::InputOutputError, "InputOutputError", "input/output error"},
    {ErrorKind::Other, "Other", "other error"},
    {ErrorKind::Uncategorized, "Uncategorized", "uncategorized error"},
};

// A hook table that the tests put in force and take out again.
class TableInForce {
public:
    // The old table is read in the initialiser list, before the body installs the new one. The
    // other order would save the test's own table and restore nothing. The table is kept by
    // address, so t must outlive this object.
    explicit TableInForce(const OsFunctions* t) : old_(io::get_os_functions()) { io::set_functions(t); }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT, so
    // the table cannot leak into later tests. Nested objects undo each other in reverse order.
    ~TableInForce() { io::set_functions(old_); }

private:
    const OsFunctions* old_;
};

// Writes to the sink beneath f, so the options held by f do not apply to the message. Code 7 gives
// "message 7", which lets a test see that the code reached the hook.
lumo::core::fmt::Result test_format(i32 code, fmt::Formatter& f) {
    return fmt::write<"message {}">(f.sink(), code);
}
// Code 7 is the one with a kind of its own, so a TimedOut in a result shows that this hook was
// asked.
ErrorKind test_decode(i32 code) { return code == 7 ? ErrorKind::TimedOut : ErrorKind::Other; }
// Code 9 decodes to Other, not Interrupted. An error with code 9 can therefore report an
// interruption just through this hook, not by way of its kind.
bool test_interrupted(i32 code) { return code == 9; }
const OsFunctions TEST_TABLE{&test_format, &test_decode, &test_interrupted};

}  // namespace

TEST(IoErrorKind, EveryMemberHasItsNumberDescriptionAndName) {
    static_assert(sizeof(ErrorKind) == 1);
    // Stops the test if a kind was added without a row here, before the loop compares rows with
    // numbers.
    ASSERT_EQ(std::size(KINDS), io::error::ERROR_KIND_COUNT);
    for (usize i = 0; i < std::size(KINDS); ++i) {
        const KindCase& c = KINDS[i];
        // Position and number must agree for every row, which also rules out gaps and duplicates
        // in the numbering.
        EXPECT_EQ(static_cast<usize>(c.kind), i) << c.name;
        EXPECT_EQ(lumo_test::fmt<"{}">(c.kind), c.description) << c.name;
        EXPECT_EQ(lumo_test::fmt<"{:?}">(c.kind), c.name);
        // Both are written verbatim: width, fill and precision do not apply.
        EXPECT_EQ(lumo_test::fmt<"{:>60.3}">(c.kind), c.description) << c.name;
        // A kind's name is shorter than 60 characters, so any padding would show up here as stars.
        EXPECT_EQ(lumo_test::fmt<"{:*^60?}">(c.kind), c.name);
        // The Kind variant displays as the description too, also verbatim.
        EXPECT_EQ(lumo_test::fmt<"{:>60}">(Error(c.kind)), c.description) << c.name;
        EXPECT_EQ(Error(c.kind).kind(), c.kind);
    }
}

TEST(IoErrorKind, AByteOutsideTheMembersReadsAsUncategorized) {
    // 200 lies far beyond the 44 members. A lookup that used it directly as an index would read
    // past its table, so such values have to fall back to the text of the last member.
    auto forged = static_cast<ErrorKind>(200);
    EXPECT_EQ(io::as_str(forged), Str("uncategorized error"));
    EXPECT_EQ(io::error::kind_name(forged), Str("Uncategorized"));
}

TEST(IoError, IsOneTaggedWord) {
    static_assert(sizeof(Error) == 8);
    // The size holds because success needs no flag of its own: it uses a word that no error has,
    // as the test of the succeeded result below shows.
    static_assert(sizeof(io::Result<void>) == 8, "nothing-or-error is the error's word alone");
    static_assert(sizeof(option::Option<Error>) == 8);
    // Moving must not throw and copying is ruled out, so one object at a time answers for whatever
    // the word refers to.
    static_assert(!std::is_copy_constructible_v<Error> && std::is_nothrow_move_constructible_v<Error>);

    // The upper 32 bits hold the kind's number and the low two bits a tag, 3 for a kind. NotFound
    // has number 0, so the tag is what keeps its word from being zero.
    EXPECT_EQ(Error(ErrorKind::NotFound).repr(), (usize{0} << 32) | 3);
    EXPECT_EQ(Error(ErrorKind::Uncategorized).repr(), (usize{43} << 32) | 3);
    // Tag 2 marks an OS code, so code 2 and the kind with number 2 give different words.
    EXPECT_EQ(Error::from_raw_os_code(2).repr(), (usize{2} << 32) | 2);
    // A negative code keeps its 32 bits in the upper half.
    EXPECT_EQ(Error::from_raw_os_code(-1).repr(), (usize{0xFFFFFFFF} << 32) | 2);
    // Reading the code back turns the upper half into a signed 32-bit value again, so 0xFFFFFFFF
    // returns as -1.
    EXPECT_EQ(Error::from_raw_os_code(-1).os_code(), option::Some(-1));

    const io::SimpleMessage& rec = io::const_error::FAILED_TO_FILL_WHOLE_BUFFER;
    Error e(rec);
    // A static message is stored as the address of its record, with no copy of kind or text. The
    // record therefore has to live as long as any error made from it.
    EXPECT_EQ(e.repr(), reinterpret_cast<usize>(&rec));
    // The two low bits must be free for the tag, so the record has to be aligned to at least four
    // bytes. Tag 0 then means that the word can be used as a pointer directly.
    EXPECT_EQ(e.repr() & 3, 0u);
    EXPECT_TRUE(e.is_simple_message());
    EXPECT_EQ(e.os_code(), option::None);
}

TEST(IoError, ANothingOrErrorResultThatSucceededIsTheWordZero) {
    io::Result<void> ok = result::Ok();
    usize word;
    // memcpy shows the raw word without going through the accessors. The copy fits exactly, since
    // the result is as large as one word.
    std::memcpy(&word, &ok, sizeof word);
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(ok.is_ok());

    io::Result<void> failed = result::Err(Error(ErrorKind::BrokenPipe));
    std::memcpy(&word, &failed, sizeof word);
    // BrokenPipe is number 11, and its word is the same as that of a bare Error: the result adds
    // nothing to it.
    EXPECT_EQ(word, (usize{11} << 32) | 3);
    EXPECT_TRUE(failed.is_err());
    EXPECT_EQ(failed.unwrap_err().kind(), ErrorKind::BrokenPipe);

    // An empty option uses the same trick as the succeeded result and takes no more room than the
    // error itself.
    option::Option<Error> none;
    EXPECT_TRUE(none.is_none());
    option::Option<Error> some = Error(ErrorKind::Other);
    EXPECT_TRUE(some.is_some());
    EXPECT_EQ(some->kind(), ErrorKind::Other);
}

TEST(IoError, MovingLeavesAnErrorThatOwnsNothing) {
    Error a(ErrorKind::TimedOut);
    // The cast to an rvalue reference does what std::move does, without needing its header.
    Error b(static_cast<Error&&>(a));
    EXPECT_EQ(b.kind(), ErrorKind::TimedOut);
    // The source is left as the word 0, which stands for no error, so its destructor has nothing
    // to release.
    EXPECT_EQ(a.repr(), 0u);
    Error c(io::const_error::INVALID_UTF8);
    // Assignment replaces a static message by a kind, so the target takes over tag and value
    // together.
    c = static_cast<Error&&>(b);
    EXPECT_EQ(c.kind(), ErrorKind::TimedOut);
    // Moving an error onto itself must keep it. An assignment that clears its source without
    // checking for this case would leave c as the word 0.
    c = static_cast<Error&&>(c);
    EXPECT_EQ(c.kind(), ErrorKind::TimedOut);
}

TEST(IoError, StaticMessagesKeepTheirKindAndText) {
    struct Case {
        // Held by reference because an Error made from the record keeps its address. The library's
        // own object is tested this way, not a copy in the table.
        const io::SimpleMessage& record;
        ErrorKind kind;
        const char* text;
    };
    const Case cases[] = {
        {io::const_error::FAILED_TO_FILL_WHOLE_BUFFER, ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
        {io::const_error::FAILED_TO_WRITE_WHOLE_BUFFER, ErrorKind::WriteZero, "failed to write whole buffer"},
        {io::const_error::FAILED_TO_WRITE_BUFFERED_DATA, ErrorKind::WriteZero, "failed to write the buffered data"},
        {io::const_error::INVALID_UTF8, ErrorKind::InvalidData, "stream did not contain valid UTF-8"},
        {io::const_error::FAILED_TO_ALLOCATE_READ_BUFFER, ErrorKind::OutOfMemory, "failed to allocate read buffer"},
        {io::const_error::FILE_NAME_NUL, ErrorKind::InvalidInput, "file name contained an unexpected NUL byte"},
        {io::const_error::DATA_NUL, ErrorKind::InvalidInput, "data provided contains a nul byte"},
        {io::const_error::COMMAND_NUL, ErrorKind::InvalidInput, "nul byte found in provided data"},
        {io::const_error::INVALID_TIMESTAMP, ErrorKind::InvalidData, "invalid timestamp"},
        {io::const_error::CREATION_TIME_UNSUPPORTED_FS, ErrorKind::Unsupported,
         "creation time is not available for the filesystem"},
        {io::const_error::CREATION_TIME_UNSUPPORTED_PLATFORM, ErrorKind::Unsupported,
         "creation time is not available on this platform currently"},
        {io::const_error::NOT_A_REGULAR_FILE, ErrorKind::InvalidInput,
         "the source path is neither a regular file nor a symlink to a regular file"},
        {io::const_error::NO_PIDFD, ErrorKind::Uncategorized, "no pidfd was created."},
        {io::const_error::NO_PROC_SELF_EXE, ErrorKind::Uncategorized, "no /proc/self/exe available. Is /proc mounted?"},
        {io::const_error::UNKNOWN_PARALLELISM, ErrorKind::NotFound,
         "the number of hardware threads is not known for the target platform"},
        {io::const_error::INVALID_STACK_SIZE, ErrorKind::InvalidInput, "invalid stack size"},
        {io::const_error::ZERO_TIMEOUT, ErrorKind::InvalidInput, "cannot set a 0 duration timeout"},
        {io::const_error::CONNECT_TIMED_OUT, ErrorKind::TimedOut, "connection timed out"},
        {io::const_error::NO_ERROR_AFTER_POLLHUP, ErrorKind::Uncategorized, "no error set after POLLHUP"},
        {io::const_error::INVALID_ARGUMENT, ErrorKind::InvalidInput, "invalid argument"},
        {io::const_error::INVALID_SOCKET_ADDRESS, ErrorKind::InvalidInput, "invalid socket address"},
        {io::const_error::INVALID_PORT, ErrorKind::InvalidInput, "invalid port value"},
        {io::const_error::NOT_A_UNIX_SOCKET, ErrorKind::InvalidInput,
         "file descriptor did not correspond to a Unix socket"},
        {io::const_error::SUN_PATH_TOO_LONG, ErrorKind::InvalidInput, "path must be shorter than SUN_LEN"},
        {io::const_error::SUN_PATH_NUL, ErrorKind::InvalidInput, "paths must not contain interior null bytes"},
    };
    for (const Case& c : cases) {
        // Both kind and text must come from the record alone, as no hook table is installed here.
        Error e(c.record);
        EXPECT_EQ(e.kind(), c.kind) << c.text;
        EXPECT_EQ(lumo_test::fmt<"{}">(e), c.text);
        // None of the records has the kind Interrupted, so a retry loop would not take any of
        // these messages for an interrupted call.
        EXPECT_FALSE(e.is_interrupted());
        EXPECT_TRUE(e.source().is_none());
    }
}

TEST(IoError, DisplayPadsAStaticMessageButNotAKind) {
    Error msg(io::const_error::INVALID_PORT);  // "invalid port value", 18 characters
    // 30 - 18 leaves twelve spaces, on the right by default and on the left with > below.
    EXPECT_EQ(lumo_test::fmt<"{:30}">(msg), "invalid port value            ");
    EXPECT_EQ(lumo_test::fmt<"{:>30}">(msg), "            invalid port value");
    // Precision cuts the message after seven characters, as it does for any text.
    EXPECT_EQ(lumo_test::fmt<"{:.7}">(msg), "invalid");
    Error kind(ErrorKind::TimedOut);
    // A kind writes its description verbatim, so neither this width nor the precision below
    // changes it, although both errors go through the same Display.
    EXPECT_EQ(lumo_test::fmt<"{:30}">(kind), "timed out");
    EXPECT_EQ(lumo_test::fmt<"{:.3}">(kind), "timed out");
}

TEST(IoError, DebugForms) {
    Error kind(ErrorKind::NotFound);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(kind), "Kind(NotFound)");
    // The alternate form puts each field on its own line, indented by four spaces and followed by
    // a comma, the last one included.
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(kind), "Kind(\n    NotFound,\n)");

    Error msg(io::const_error::INVALID_UTF8);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(msg),
              "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(msg),
              "Error {\n    kind: InvalidData,\n    message: \"stream did not contain valid UTF-8\",\n}");

    // Needed from here on, because the debug form of an OS error asks the hooks for kind and
    // message. The forms above are complete without them.
    TableInForce table(&TEST_TABLE);
    Error os = Error::from_raw_os_code(7);
    // The message is printed as a quoted text although the hook writes it piece by piece into a
    // formatter, so it has to be collected before it is quoted.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(os), "Os { code: 7, kind: TimedOut, message: \"message 7\" }");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(os),
              "Os {\n    code: 7,\n    kind: TimedOut,\n    message: \"message 7\",\n}");
    // The result adds its own Err( ) around the error's debug form, so the two nest.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(io::Result<void>(result::Err(Error(ErrorKind::Other)))), "Err(Kind(Other))");
}

TEST(IoError, OsErrorsAskTheHookTableInForce) {
    TableInForce table(&TEST_TABLE);
    Error seven = Error::from_raw_os_code(7);
    EXPECT_EQ(seven.kind(), ErrorKind::TimedOut);
    // The code comes from the error's own word and does not depend on the table.
    EXPECT_EQ(seven.os_code(), option::Some(7));
    EXPECT_FALSE(seven.is_interrupted());
    // Code 9 decodes to Other under this table, so a true result must come from the interruption
    // hook.
    EXPECT_TRUE(Error::from_raw_os_code(9).is_interrupted());
    // The hook supplies the first part of the text, and Display adds the code in parentheses after
    // it.
    EXPECT_EQ(lumo_test::fmt<"{}">(seven), "message 7 (os error 7)");
    // The message is the OS's, not padded: the placeholder's width goes nowhere.
    EXPECT_EQ(lumo_test::fmt<"{:>40}">(seven), "message 7 (os error 7)");
    // An OS error carries a code and nothing else, so there is no inner error to hand out, by
    // either accessor.
    EXPECT_TRUE(seven.source().is_none());
    EXPECT_TRUE(seven.get_ref().is_none());
}

TEST(IoError, TheDefaultTableSaysNothing) {
    // The hooks are first called directly, without putting the table in force, then through an
    // Error below. Both ways must give the same answers.
    EXPECT_EQ(OsFunctions::DEFAULT.decode(2), ErrorKind::Uncategorized);
    EXPECT_FALSE(OsFunctions::DEFAULT.is_interrupted(4));
    TableInForce table(&OsFunctions::DEFAULT);
    Error e = Error::from_raw_os_code(2);
    // The default format hook writes nothing, so the text begins with the space that separates
    // message and code.
    EXPECT_EQ(lumo_test::fmt<"{}">(e), " (os error 2)");
    EXPECT_EQ(e.kind(), ErrorKind::Uncategorized);
    EXPECT_FALSE(Error::from_raw_os_code(4).is_interrupted());
    // The debug form keeps its message field even when the text is empty.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e), "Os { code: 2, kind: Uncategorized, message: \"\" }");
}

TEST(IoError, InterruptedIsAKindForErrorsWithoutACode) {
    // Without a code there is nothing to ask the hooks about, so the kind decides. The test
    // installs no table for that reason.
    EXPECT_TRUE(Error(ErrorKind::Interrupted).is_interrupted());
    EXPECT_FALSE(Error(ErrorKind::WouldBlock).is_interrupted());
}

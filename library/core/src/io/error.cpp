// The error kinds' two text tables, the fixed messages, the hook table and the printed forms of
// io::Error.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/io/error.hpp>

namespace lumo::inline LUMO_ABI::core::io::error {

namespace {

// Description and member name of every kind, by number: pointers and lengths in parallel tables.
#define LUMO_IO_ERROR_KINDS(X)                                                  \
    X(NotFound, "entity not found")                                             \
    X(PermissionDenied, "permission denied")                                    \
    X(ConnectionRefused, "connection refused")                                  \
    X(ConnectionReset, "connection reset")                                      \
    X(HostUnreachable, "host unreachable")                                      \
    X(NetworkUnreachable, "network unreachable")                                \
    X(ConnectionAborted, "connection aborted")                                  \
    X(NotConnected, "not connected")                                            \
    X(AddrInUse, "address in use")                                              \
    X(AddrNotAvailable, "address not available")                                \
    X(NetworkDown, "network down")                                              \
    X(BrokenPipe, "broken pipe")                                                \
    X(AlreadyExists, "entity already exists")                                   \
    X(WouldBlock, "operation would block")                                      \
    X(NotADirectory, "not a directory")                                         \
    X(IsADirectory, "is a directory")                                           \
    X(DirectoryNotEmpty, "directory not empty")                                 \
    X(ReadOnlyFilesystem, "read-only filesystem or storage medium")             \
    X(FilesystemLoop, "filesystem loop or indirection limit (e.g. symlink loop)") \
    X(StaleNetworkFileHandle, "stale network file handle")                      \
    X(InvalidInput, "invalid input parameter")                                  \
    X(InvalidData, "invalid data")                                              \
    X(TimedOut, "timed out")                                                    \
    X(WriteZero, "write zero")                                                  \
    X(StorageFull, "no storage space")                                          \
    X(NotSeekable, "seek on unseekable file")                                   \
    X(QuotaExceeded, "quota exceeded")                                          \
    X(FileTooLarge, "file too large")                                           \
    X(ResourceBusy, "resource busy")                                            \
    X(ExecutableFileBusy, "executable file busy")                               \
    X(Deadlock, "deadlock")                                                     \
    X(CrossesDevices, "cross-device link or rename")                            \
    X(TooManyLinks, "too many links")                                           \
    X(InvalidFilename, "invalid filename")                                      \
    X(ArgumentListTooLong, "argument list too long")                            \
    X(Interrupted, "operation interrupted")                                     \
    X(Unsupported, "unsupported")                                               \
    X(UnexpectedEof, "unexpected end of file")                                  \
    X(OutOfMemory, "out of memory")                                             \
    X(InProgress, "in progress")                                                \
    X(TooManyOpenFiles, "too many open files")                                  \
    X(InputOutputError, "input/output error")                                   \
    X(Other, "other error")                                                     \
    X(Uncategorized, "uncategorized error")

// Each of these macros picks one column of the list, and the trailing comma makes every expansion
// an array element. A new kind therefore needs a single new X line to reach all four tables.
#define LUMO_KIND_DESCRIPTION(name, text) text,
// sizeof counts the terminating NUL, hence the - 1: "timed out" gives 9.
#define LUMO_KIND_DESCRIPTION_LEN(name, text) sizeof(text) - 1,
#define LUMO_KIND_NAME(name, text) #name,
#define LUMO_KIND_NAME_LEN(name, text) sizeof(#name) - 1,

constexpr const char* DESCRIPTIONS[] = {LUMO_IO_ERROR_KINDS(LUMO_KIND_DESCRIPTION)};
// Lengths are held in a u8. Brace initialization rejects a constant that doesn't fit, so a text
// longer than 255 bytes stops the build instead of being cut.
constexpr u8 DESCRIPTION_LENS[] = {LUMO_IO_ERROR_KINDS(LUMO_KIND_DESCRIPTION_LEN)};
constexpr const char* NAMES[] = {LUMO_IO_ERROR_KINDS(LUMO_KIND_NAME)};
constexpr u8 NAME_LENS[] = {LUMO_IO_ERROR_KINDS(LUMO_KIND_NAME_LEN)};
// Catches a kind added to the enumeration but not to the list, or the reverse. The other three
// tables come from the same list and so have the same length.
static_assert(sizeof DESCRIPTIONS / sizeof DESCRIPTIONS[0] == ERROR_KIND_COUNT);

// The tables follow the enumeration's numbering.
constexpr bool numbered_in_order() {
    // Expands the list once more, this time into enumerators, so that each entry's position can be
    // compared with its number. Swapping two X lines would otherwise pair kinds with each other's
    // texts.
    constexpr ErrorKind order[] = {
#define LUMO_KIND_ENUMERATOR(name, text) ErrorKind::name,
        LUMO_IO_ERROR_KINDS(LUMO_KIND_ENUMERATOR)
#undef LUMO_KIND_ENUMERATOR
    };
    for (usize i = 0; i < ERROR_KIND_COUNT; ++i)
        if (static_cast<usize>(order[i]) != i) return false;
    return true;
}
static_assert(numbered_in_order());

#undef LUMO_KIND_DESCRIPTION
#undef LUMO_KIND_DESCRIPTION_LEN
#undef LUMO_KIND_NAME
#undef LUMO_KIND_NAME_LEN

// Table index of a kind. A number outside the enumeration falls back to Uncategorized, which keeps
// the lookups in as_str() and kind_name() within their tables: 200 would give index 43, the last
// entry.
usize index_of(ErrorKind kind) {
    usize i = static_cast<usize>(kind);
    return i < ERROR_KIND_COUNT ? i : static_cast<usize>(ErrorKind::Uncategorized);
}

// The hooks in force until set_functions() installs others. This one succeeds without writing, so
// OS error 5 is then displayed as " (os error 5)" with nothing before the space.
fmt::Result default_format(i32, fmt::Formatter&) { return result::Ok(); }
ErrorKind default_decode(i32) { return ErrorKind::Uncategorized; }
bool default_is_interrupted(i32) { return false; }

// The table in force. Plain accesses: only one value other than DEFAULT is ever stored.
const OsFunctions* OS_FUNCTIONS = &OsFunctions::DEFAULT;

// The OS message of a code, as the format hook of the table in force writes it.
struct OsMessage {
    // Wrapping the code in a type of its own lets "{}" print the message, where a bare i32 would
    // print the number.
    i32 code;
};

}  // namespace

// Builds the text from the stored pointer and length without scanning for the NUL. It refers to a
// string literal, so it stays valid for the whole program.
str::Str as_str(ErrorKind kind) {
    usize i = index_of(kind);
    return str::Str(DESCRIPTIONS[i], DESCRIPTION_LENS[i]);
}

str::Str kind_name(ErrorKind kind) {
    usize i = index_of(kind);
    return str::Str(NAMES[i], NAME_LENS[i]);
}

namespace const_error {
#define LUMO_IO_DEFINE_MESSAGE(name, kind, text) const SimpleMessage name{str::Str(text), ErrorKind::kind};
LUMO_IO_STATIC_MESSAGES(LUMO_IO_DEFINE_MESSAGE)
#undef LUMO_IO_DEFINE_MESSAGE
}  // namespace const_error

const OsFunctions OsFunctions::DEFAULT{&default_format, &default_decode, &default_is_interrupted};

const OsFunctions* get_os_functions() { return OS_FUNCTIONS; }
// Only the pointer is stored, so the table must outlive every later use. It must not be null
// either: the printing code below calls through it without a check.
void set_functions(const OsFunctions* table) { OS_FUNCTIONS = table; }

}  // namespace lumo::inline LUMO_ABI::core::io::error

namespace lumo::inline LUMO_ABI::core::fmt {

using io::error::OsMessage;

template <>
struct Display<OsMessage> {
    // The hook is looked up at printing time, so an error created before set_functions() is still
    // printed by the table installed since.
    static Result fmt(const OsMessage& m, Formatter& f) { return io::get_os_functions()->format(m.code, f); }
};

// The three tests rule out every form but the custom one, which is what makes the unchecked access
// at the end valid. A new form of error needs its own branch before it.
Result Display<io::Error>::fmt(const io::Error& e, Formatter& f) {
    if (e.is_os()) {
        OsMessage m{e.os_code_unchecked()};
        // Writes to the sink underneath, so the options held by f are not passed on to the message
        // or the code.
        return fmt::write<"{} (os error {})">(f.sink(), m, m.code);
    }
    if (e.is_simple()) return f.write_str(io::as_str(e.kind()));
    if (e.is_simple_message()) return f.pad(e.simple_message_unchecked().message);
    const io::Custom& c = e.custom_unchecked();
    return c.vtable->display(c.data, f);
}

Result Debug<io::Error>::fmt(const io::Error& e, Formatter& f) {
    if (e.is_os()) {
        i32 code = e.os_code_unchecked();
        io::ErrorKind kind = e.kind();
        // The quotes are written by hand because the hook can only write into a formatter, not
        // return a string. Its output is not escaped, and if it fails the closing quote is left
        // out.
        auto message = [code](Formatter& g) -> Result {
            LUMO_TRY(g.write_str("\""));
            LUMO_TRY(io::get_os_functions()->format(code, g));
            return g.write_str("\"");
        };
        return f.debug_struct("Os").field("code", code).field("kind", kind).field_with("message", message).finish();
    }
    if (e.is_simple()) {
        io::ErrorKind kind = e.kind();
        return f.debug_tuple_field1_finish("Kind", kind);
    }
    if (e.is_simple_message()) {
        const io::SimpleMessage& m = e.simple_message_unchecked();
        return f.debug_struct_field2_finish("Error", "kind", m.kind, "message", m.message);
    }
    const io::Custom& c = e.custom_unchecked();
    // Pairs the type-erased payload with the debug function from its vtable, so that it can be
    // printed as an ordinary field.
    DebugRef error(c.data, c.vtable->debug);
    return f.debug_struct_field2_finish("Custom", "kind", c.kind, "error", error);
}

}  // namespace lumo::core::fmt

// io::Error: the one error type of everything that touches the operating system, classified by
// ErrorKind. One machine word, made, printed and destroyed without the heap and without knowing
// the operating system:
//
//   tag 00  a static record {message, kind} (the library's fixed messages, no allocation)
//   tag 01  a heap block (Custom) + 1, holding an error object; made only by the alloc layer
//   tag 10  an OS error code in the upper 32 bits (lower 32 bits exactly 2)
//   tag 11  an ErrorKind in the upper 32 bits (lower 32 bits exactly 3)
//
// No error is the word 0, so io::Result<void> is that one word with 0 for success. What an OS
// code means (its message and kind) comes through a table of hooks that the OS layer installs
// (OsFunctions); errors that the std layer makes from system calls install it first.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/detail/either.hpp>
#include <lumo/core/error/error.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::core::io::error {

// ErrorKind: what went wrong, in 44 members numbered 0 to 43 (the number is what every
// representation stores). Display writes the description, Debug the member name.
enum class ErrorKind : u8 {
    NotFound = 0,                 // "entity not found"
    PermissionDenied = 1,         // "permission denied"
    ConnectionRefused = 2,        // "connection refused"
    ConnectionReset = 3,          // "connection reset"
    HostUnreachable = 4,          // "host unreachable"
    NetworkUnreachable = 5,       // "network unreachable"
    ConnectionAborted = 6,        // "connection aborted"
    NotConnected = 7,             // "not connected"
    AddrInUse = 8,                // "address in use"
    AddrNotAvailable = 9,         // "address not available"
    NetworkDown = 10,             // "network down"
    BrokenPipe = 11,              // "broken pipe"
    AlreadyExists = 12,           // "entity already exists"
    WouldBlock = 13,              // "operation would block"
    NotADirectory = 14,           // "not a directory"
    IsADirectory = 15,            // "is a directory"
    DirectoryNotEmpty = 16,       // "directory not empty"
    ReadOnlyFilesystem = 17,      // "read-only filesystem or storage medium"
    FilesystemLoop = 18,          // "filesystem loop or indirection limit (e.g. symlink loop)"
    StaleNetworkFileHandle = 19,  // "stale network file handle"
    InvalidInput = 20,            // "invalid input parameter"
    InvalidData = 21,             // "invalid data"
    TimedOut = 22,                // "timed out"
    WriteZero = 23,               // "write zero"
    StorageFull = 24,             // "no storage space"
    NotSeekable = 25,             // "seek on unseekable file"
    QuotaExceeded = 26,           // "quota exceeded"
    FileTooLarge = 27,            // "file too large"
    ResourceBusy = 28,            // "resource busy"
    ExecutableFileBusy = 29,      // "executable file busy"
    Deadlock = 30,                // "deadlock"
    CrossesDevices = 31,          // "cross-device link or rename"
    TooManyLinks = 32,            // "too many links"
    InvalidFilename = 33,         // "invalid filename"
    ArgumentListTooLong = 34,     // "argument list too long"
    Interrupted = 35,             // "operation interrupted"
    Unsupported = 36,             // "unsupported"
    UnexpectedEof = 37,           // "unexpected end of file"
    OutOfMemory = 38,             // "out of memory"
    InProgress = 39,              // "in progress"
    TooManyOpenFiles = 40,        // "too many open files"
    InputOutputError = 41,        // "input/output error"
    Other = 42,                   // "other error"
    Uncategorized = 43,           // "uncategorized error"
};
inline constexpr usize ERROR_KIND_COUNT = 44;

// as_str(): the description of a kind; kind_name(): its member name. Both from tables indexed by
// the number (a byte outside 0..43 reads as Uncategorized).
LUMO_API str::Str as_str(ErrorKind kind);
LUMO_API str::Str kind_name(ErrorKind kind);

// SimpleMessage: a static record of a fixed message and its kind; its address, aligned to 8, is
// the StaticMessage variant.
struct alignas(8) SimpleMessage {
    str::Str message;
    ErrorKind kind;
};

// The library's fixed messages, one static record each: X(NAME, kind, text).
#define LUMO_IO_STATIC_MESSAGES(X)                                                                           \
    X(FAILED_TO_FILL_WHOLE_BUFFER, UnexpectedEof, "failed to fill whole buffer")                             \
    X(FAILED_TO_WRITE_WHOLE_BUFFER, WriteZero, "failed to write whole buffer")                               \
    X(FAILED_TO_WRITE_BUFFERED_DATA, WriteZero, "failed to write the buffered data")                         \
    X(INVALID_UTF8, InvalidData, "stream did not contain valid UTF-8")                                       \
    X(FAILED_TO_ALLOCATE_READ_BUFFER, OutOfMemory, "failed to allocate read buffer")                         \
    X(FILE_NAME_NUL, InvalidInput, "file name contained an unexpected NUL byte")                             \
    X(DATA_NUL, InvalidInput, "data provided contains a nul byte")                                           \
    X(COMMAND_NUL, InvalidInput, "nul byte found in provided data")                                          \
    X(INVALID_TIMESTAMP, InvalidData, "invalid timestamp")                                                   \
    X(CREATION_TIME_UNSUPPORTED_FS, Unsupported, "creation time is not available for the filesystem")       \
    X(CREATION_TIME_UNSUPPORTED_PLATFORM, Unsupported, "creation time is not available on this platform currently") \
    X(NOT_A_REGULAR_FILE, InvalidInput,                                                                      \
      "the source path is neither a regular file nor a symlink to a regular file")                           \
    X(NO_PIDFD, Uncategorized, "no pidfd was created.")                                                      \
    X(NO_PROC_SELF_EXE, Uncategorized, "no /proc/self/exe available. Is /proc mounted?")                     \
    X(UNKNOWN_PARALLELISM, NotFound, "the number of hardware threads is not known for the target platform")  \
    X(INVALID_STACK_SIZE, InvalidInput, "invalid stack size")                                                \
    X(ZERO_TIMEOUT, InvalidInput, "cannot set a 0 duration timeout")                                         \
    X(CONNECT_TIMED_OUT, TimedOut, "connection timed out")                                                   \
    X(NO_ERROR_AFTER_POLLHUP, Uncategorized, "no error set after POLLHUP")                                   \
    X(INVALID_ARGUMENT, InvalidInput, "invalid argument")                                                    \
    X(INVALID_SOCKET_ADDRESS, InvalidInput, "invalid socket address")                                        \
    X(INVALID_PORT, InvalidInput, "invalid port value")                                                      \
    X(NOT_A_UNIX_SOCKET, InvalidInput, "file descriptor did not correspond to a Unix socket")                \
    X(SUN_PATH_TOO_LONG, InvalidInput, "path must be shorter than SUN_LEN")                                  \
    X(SUN_PATH_NUL, InvalidInput, "paths must not contain interior null bytes")

namespace const_error {
#define LUMO_IO_DECLARE_MESSAGE(name, kind, text) LUMO_API extern const SimpleMessage name;
LUMO_IO_STATIC_MESSAGES(LUMO_IO_DECLARE_MESSAGE)
#undef LUMO_IO_DECLARE_MESSAGE
}  // namespace const_error

// Custom: the heap block of the Custom variant, made only by the alloc layer (which knows the
// allocator). `release_error(data, vtable)` destroys the error object and frees its storage
// (none for size 0); `release_block(block)` releases the object through release_error and then
// frees the block itself. The object must be safe to move to and share with other threads.
struct Custom {
    void* data;
    const core::error::ErrorVTable* vtable;
    void (*release_error)(void* data, const core::error::ErrorVTable* vtable);
    void (*release_block)(Custom* block);
    ErrorKind kind;
};

// CustomOwner: owns a Custom block; destroying it calls the block's own release_block.
class CustomOwner {
public:
    explicit CustomOwner(Custom* block) : block_(block) {}
    CustomOwner(CustomOwner&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
    CustomOwner& operator=(CustomOwner&& o) noexcept {
        Custom* taken = o.block_;
        o.block_ = nullptr;
        reset();
        block_ = taken;
        return *this;
    }
    CustomOwner(const CustomOwner&) = delete;
    CustomOwner& operator=(const CustomOwner&) = delete;
    ~CustomOwner() { reset(); }

    const Custom& operator*() const { return *block_; }
    const Custom* operator->() const { return block_; }
    // into_raw(): gives up the block.
    Custom* into_raw() && {
        Custom* p = block_;
        block_ = nullptr;
        return p;
    }

private:
    void reset() {
        if (block_ != nullptr) block_->release_block(::std::exchange(block_, nullptr));
    }
    Custom* block_;
};

// OsFunctions: what the OS layer says about its error codes. format writes the OS's message for
// a code; decode classifies it; is_interrupted tells whether it means "interrupted by a signal".
struct OsFunctions {
    fmt::Result (*format)(i32 code, fmt::Formatter& f);
    ErrorKind (*decode)(i32 code);
    bool (*is_interrupted)(i32 code);

    // DEFAULT: in force until the OS layer installs its table: writes nothing, Uncategorized,
    // never interrupted.
    LUMO_API static const OsFunctions DEFAULT;
};

// get_os_functions(): the table in force (OS_FUNCTIONS). set_functions(): stores a table pointer.
// A plain load and a plain store of one pointer: the OS layer only ever stores its own table, so
// installs from several threads at once store the same value.
LUMO_API const OsFunctions* get_os_functions();
LUMO_API void set_functions(const OsFunctions* table);

class Error;

}  // namespace lumo::core::io::error

namespace lumo::inline LUMO_ABI::core::detail {
// The word 0 is no error: a Result of nothing or an io::Error is that one word.
template <>
struct Niche<io::error::Error>;
}  // namespace lumo::core::detail

namespace lumo::inline LUMO_ABI::core::io::error {

// Error: one word (see the top of this file); moved, never copied. Destroying one releases its
// Custom block, if it has one; the other variants own nothing.
class Error {
public:
    // From a kind: the Kind variant, no allocation.
    constexpr Error(ErrorKind kind) : repr_((static_cast<u64>(kind) << 32) | TAG_SIMPLE) {}
    // From a static record: the StaticMessage variant (the record must live forever).
    Error(const SimpleMessage& msg) : repr_(reinterpret_cast<usize>(&msg)) {}
    // From a Custom block: the Custom variant, owning it.
    explicit Error(CustomOwner&& owner) : repr_(reinterpret_cast<usize>(static_cast<CustomOwner&&>(owner).into_raw()) + TAG_CUSTOM) {}
    // From another error value through an ADL conversion `io::Error lumo_into_io_error(E&&)`
    // declared next to E (the error of a failed C-string construction, say), so that LUMO_TRY
    // passes such errors on as io::Errors.
    template <class E>
        requires requires(E&& e) {
            { lumo_into_io_error(static_cast<E&&>(e)) } -> ::std::same_as<Error>;
        }
    Error(E&& e) : Error(lumo_into_io_error(static_cast<E&&>(e))) {}

    // from_raw_os_code(): the Os variant as it is, without installing the OS layer's hooks;
    // programs and the OS layer use std::io::from_os_code(), which installs them first. `tag`
    // must be TAG_OS: the OS layer passes the value returned by its install step, so that the
    // step stays tied to the error it precedes.
    static constexpr Error from_raw_os_code(i32 code, usize tag = TAG_OS) {
        return Error(Raw{}, (static_cast<u64>(static_cast<u32>(code)) << 32) | tag);
    }
    Error(Error&& o) noexcept : repr_(o.repr_) { o.repr_ = 0; }
    // Takes the source first: the old value may be what owns it.
    Error& operator=(Error&& o) noexcept {
        usize taken = o.repr_;
        o.repr_ = 0;
        release();
        repr_ = taken;
        return *this;
    }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    constexpr ~Error() {
        if ((repr_ & TAG_MASK) == TAG_CUSTOM) release();
    }

    // kind(): the stored kind; for an OS code, the decode hook of the table in force.
    ErrorKind kind() const {
        switch (repr_ & TAG_MASK) {
            case TAG_SIMPLE_MESSAGE: return simple_message()->kind;
            case TAG_CUSTOM: return custom()->kind;
            case TAG_OS: return get_os_functions()->decode(os_code_unchecked());
            default: return static_cast<ErrorKind>(repr_ >> 32);
        }
    }
    // os_code(): the OS code of an Os error; None otherwise.
    option::Option<i32> os_code() const {
        if ((repr_ & TAG_MASK) == TAG_OS) return os_code_unchecked();
        return option::None;
    }
    // is_interrupted(): an OS code that the table in force calls an interruption, or the kind
    // Interrupted. Every retry loop of the library asks this.
    bool is_interrupted() const {
        switch (repr_ & TAG_MASK) {
            case TAG_SIMPLE_MESSAGE: return simple_message()->kind == ErrorKind::Interrupted;
            case TAG_CUSTOM: return custom()->kind == ErrorKind::Interrupted;
            case TAG_OS: return get_os_functions()->is_interrupted(os_code_unchecked());
            default: return static_cast<ErrorKind>(repr_ >> 32) == ErrorKind::Interrupted;
        }
    }
    // source() and cause(): the wrapped object's own answer for a Custom error; None otherwise.
    option::Option<core::error::ErrorRef> source() const {
        if ((repr_ & TAG_MASK) != TAG_CUSTOM) return option::None;
        return custom_error().source();
    }
    option::Option<core::error::ErrorRef> cause() const {
        if ((repr_ & TAG_MASK) != TAG_CUSTOM) return option::None;
        return custom_error().cause();
    }
    // get_ref(): the error object of a Custom error; None otherwise.
    option::Option<core::error::ErrorRef> get_ref() const LUMO_LIFETIMEBOUND {
        if ((repr_ & TAG_MASK) != TAG_CUSTOM) return option::None;
        return custom_error();
    }

    // Which variant holds the error.
    bool is_simple_message() const { return (repr_ & TAG_MASK) == TAG_SIMPLE_MESSAGE; }
    bool is_custom() const { return (repr_ & TAG_MASK) == TAG_CUSTOM; }
    bool is_os() const { return (repr_ & TAG_MASK) == TAG_OS; }
    bool is_simple() const { return (repr_ & TAG_MASK) == TAG_SIMPLE; }
    // The parts of each variant; the caller has tested which it is.
    const SimpleMessage& simple_message_unchecked() const { return *simple_message(); }
    const Custom& custom_unchecked() const { return *custom(); }
    i32 os_code_unchecked() const { return static_cast<i32>(static_cast<u32>(repr_ >> 32)); }

    // repr(): the word itself.
    constexpr usize repr() const { return repr_; }

    static constexpr usize TAG_MASK = 3;
    static constexpr usize TAG_SIMPLE_MESSAGE = 0;
    static constexpr usize TAG_CUSTOM = 1;
    static constexpr usize TAG_OS = 2;
    static constexpr usize TAG_SIMPLE = 3;

private:
    friend struct core::detail::Niche<Error>;
    struct Raw {};
    constexpr Error(Raw, usize word) : repr_(word) {}
    const SimpleMessage* simple_message() const { return reinterpret_cast<const SimpleMessage*>(repr_); }
    const Custom* custom() const { return reinterpret_cast<const Custom*>(repr_ - TAG_CUSTOM); }
    core::error::ErrorRef custom_error() const { return core::error::ErrorRef(custom()->data, custom()->vtable); }
    constexpr void release() {
        if ((repr_ & TAG_MASK) == TAG_CUSTOM) {
            Custom* block = reinterpret_cast<Custom*>(::std::exchange(repr_, 0) - TAG_CUSTOM);
            block->release_block(block);
        }
    }

    usize repr_;
};

static_assert(sizeof(Error) == sizeof(void*), "io::Error is one machine word");
static_assert(alignof(SimpleMessage) >= 4, "the tag bits of a record's address are zero");

// Result<T>: a value or an io::Error.
template <class T>
using Result = result::Result<T, Error>;

}  // namespace lumo::core::io::error

namespace lumo::inline LUMO_ABI::core::detail {
template <>
struct Niche<io::error::Error> {
    static constexpr bool value = true;
    static constexpr io::error::Error none() { return io::error::Error(io::error::Error::Raw{}, 0); }
    static constexpr bool is_none(const io::error::Error& e) { return e.repr_ == 0; }
};
}  // namespace lumo::core::detail

namespace lumo::inline LUMO_ABI::core::io {
using error::as_str;
using error::Custom;
using error::CustomOwner;
using error::Error;
using error::ErrorKind;
using error::get_os_functions;
using error::OsFunctions;
using error::Result;
using error::set_functions;
using error::SimpleMessage;
namespace const_error = error::const_error;
}  // namespace lumo::core::io

namespace lumo::inline LUMO_ABI::core::fmt {
// ErrorKind: Display the description, Debug the member name; both verbatim (width and precision
// are ignored).
template <>
struct Display<io::ErrorKind> {
    static Result fmt(io::ErrorKind k, Formatter& f) { return f.write_str(io::error::as_str(k)); }
};
template <>
struct Debug<io::ErrorKind> {
    static Result fmt(io::ErrorKind k, Formatter& f) { return f.write_str(io::error::kind_name(k)); }
};
// io::Error Display: Os "{message} (os error {code})"; Kind the description, verbatim; a static
// message padded like a text; Custom the object's own Display with this formatter.
template <>
struct Display<io::Error> {
    LUMO_API static Result fmt(const io::Error& e, Formatter& f);
};
// io::Error Debug: Os { code, kind, message: "..." } (the message unescaped); Kind(NotFound);
// Error { kind, message: "..." } for a static message; Custom { kind, error: ... }.
template <>
struct Debug<io::Error> {
    LUMO_API static Result fmt(const io::Error& e, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")

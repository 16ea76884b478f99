// The standard streams: process-wide handles for descriptors 0, 1 and 2, their locks, the print
// entry points and the per-thread output capture.
//
//   auto out = lumo::std::io::stdout().lock();          // reentrant: printing meanwhile works
//   LUMO_TRY(lumo::core::io::write<"{} of {}\n">(out, done, total));
//
// Standard input reads ahead 8192 bytes behind a mutex; standard output is line-buffered with
// 1024 bytes behind a reentrant lock; standard error is unbuffered. A closed standard descriptor
// (EBADF) is not an error: reading gives end of input and writing swallows the bytes.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/io/buffered/bufreader.hpp>
#include <lumo/alloc/io/buffered/linewriter.hpp>
#include <lumo/alloc/io/read.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/std/io/print.hpp>
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/sync/poison/mutex.hpp>
#include <lumo/std/sync/reentrant_lock.hpp>
#include <lumo/std/thread/local.hpp>

namespace lumo::inline LUMO_ABI::std::io::stdio {

using core::io::IoSlice;
using core::io::IoSliceMut;
using core::io::Result;

// The raw library streams: descriptors 0, 1 and 2 with EBADF turned into success (0 bytes read,
// every byte written; exact reads still fail with "failed to fill whole buffer").
class LUMO_API StdinRaw final : public ::lumo::alloc::io::Read {
public:
    Result<usize> read(core::slice::SliceMut<u8> buf) override;
    Result<usize> read_vectored(core::slice::Slice<IoSliceMut> bufs) override;
    Result<void> read_buf(core::io::BorrowedCursor cursor) override;
    Result<void> read_exact(core::slice::SliceMut<u8> buf) override;
    Result<void> read_buf_exact(core::io::BorrowedCursor cursor) override;
    Result<usize> read_to_end(::lumo::alloc::vec::Vec<u8>& buf) override;
    Result<usize> read_to_string(::lumo::alloc::string::String& buf) override;
};

class LUMO_API StdoutRaw final : public core::io::Write {
public:
    Result<usize> write(core::slice::Slice<u8> buf) override;
    Result<usize> write_vectored(core::slice::Slice<IoSlice> bufs) override;
    bool is_write_vectored() const override { return true; }
    Result<void> flush() override;
    Result<void> write_all(core::slice::Slice<u8> buf) override;
    Result<void> write_all_vectored(core::slice::SliceMut<IoSlice> bufs) override;
    Result<void> write_fmt(core::fmt::Arguments args) override;
};

class LUMO_API StderrRaw final : public core::io::Write {
public:
    Result<usize> write(core::slice::Slice<u8> buf) override;
    Result<usize> write_vectored(core::slice::Slice<IoSlice> bufs) override;
    bool is_write_vectored() const override { return true; }
    Result<void> flush() override;
    Result<void> write_all(core::slice::Slice<u8> buf) override;
    Result<void> write_all_vectored(core::slice::SliceMut<IoSlice> bufs) override;
    Result<void> write_fmt(core::fmt::Arguments args) override;
};

namespace detail {

[[noreturn]] LUMO_API void already_borrowed(const core::panic::Location& loc);

// A value that one operation at a time holds exclusively; a second hold while the first lasts
// panics with "already borrowed" (reentrant locks let the same thread in twice, this catches the
// operation that would alias).
template <class T>
class BorrowCell {
public:
    constexpr BorrowCell() requires ::std::is_default_constructible_v<T> : value_() {}
    constexpr explicit BorrowCell(T value) : value_(static_cast<T&&>(value)) {}
    BorrowCell(BorrowCell&& o) noexcept : value_(static_cast<T&&>(o.value_)) {}
    BorrowCell(const BorrowCell&) = delete;
    BorrowCell& operator=(const BorrowCell&) = delete;

    class [[nodiscard]] Borrow {
    public:
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow() { cell_->borrowed_ = false; }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        friend class BorrowCell;
        explicit Borrow(const BorrowCell* cell) : cell_(cell) {}
        const BorrowCell* cell_;
    };

    bool borrowed() const { return borrowed_; }
    Borrow borrow_mut() const {
        if (borrowed_) [[unlikely]]
            already_borrowed(LUMO_HERE);
        borrowed_ = true;
        return Borrow(this);
    }

private:
    mutable T value_;
    mutable bool borrowed_ = false;
};

using StdinInner = std::sync::poison::Mutex<::lumo::alloc::io::buffered::BufReader<StdinRaw>>;
using StdoutCell = BorrowCell<::lumo::alloc::io::buffered::LineWriter<StdoutRaw>>;
using StdoutInner = std::sync::reentrant_lock::ReentrantLock<StdoutCell>;
using StderrCell = BorrowCell<StderrRaw>;
using StderrInner = std::sync::reentrant_lock::ReentrantLock<StderrCell>;

}  // namespace detail

// StdinLock: standard input held by this thread; the buffered-reader operations.
class LUMO_API StdinLock final : public ::lumo::alloc::io::BufRead {
public:
    StdinLock(StdinLock&&) noexcept = default;

    Result<core::slice::Slice<u8>> fill_buf() override;
    void consume(usize n) override;
    Result<usize> read(core::slice::SliceMut<u8> buf) override;
    Result<usize> read_vectored(core::slice::Slice<IoSliceMut> bufs) override;
    Result<void> read_buf(core::io::BorrowedCursor cursor) override;
    Result<void> read_exact(core::slice::SliceMut<u8> buf) override;
    Result<void> read_buf_exact(core::io::BorrowedCursor cursor) override;
    Result<usize> read_to_end(::lumo::alloc::vec::Vec<u8>& buf) override;
    Result<usize> read_to_string(::lumo::alloc::string::String& buf) override;
    Result<usize> read_until(u8 delim, ::lumo::alloc::vec::Vec<u8>& buf) override;
    Result<usize> read_line(::lumo::alloc::string::String& buf) override;
    // take_fd(): the descriptor that was standard input (at least 3, close-on-exec); descriptor 0
    // now reads from the null device. Bytes already buffered stay readable.
    Result<os::fd::OwnedFd> take_fd();

private:
    friend class Stdin;
    explicit StdinLock(std::sync::poison::MutexGuard<::lumo::alloc::io::buffered::BufReader<StdinRaw>> guard)
        : guard_(static_cast<decltype(guard)&&>(guard)) {}
    std::sync::poison::MutexGuard<::lumo::alloc::io::buffered::BufReader<StdinRaw>> guard_;
};

// StdinLines: the lines of standard input, each without its "\n" or "\r\n", holding the lock
// until it is destroyed. next() is None at the end of input; a read error or a line that is not
// UTF-8 comes back as an error, and the iteration may go on after it.
class LUMO_API StdinLines {
public:
    StdinLines(StdinLines&&) noexcept = default;
    core::option::Option<Result<::lumo::alloc::string::String>> next();

private:
    friend class Stdin;
    explicit StdinLines(StdinLock lock) : lock_(static_cast<StdinLock&&>(lock)) {}
    StdinLock lock_;
};

// Stdin: the process-wide standard input; every operation locks for its duration.
class LUMO_API Stdin final : public ::lumo::alloc::io::Read {
public:
    // lock(): waits for the mutex; a poisoned one is used anyway.
    StdinLock lock() const;
    // read_line(): appends up to and including the next newline (nothing at the end of input).
    Result<usize> read_line(::lumo::alloc::string::String& buf) const;
    // lines(): locks, and iterates over the lines.
    StdinLines lines() const;

    Result<usize> read(core::slice::SliceMut<u8> buf) override;
    Result<usize> read_vectored(core::slice::Slice<IoSliceMut> bufs) override;
    Result<void> read_buf(core::io::BorrowedCursor cursor) override;
    Result<void> read_exact(core::slice::SliceMut<u8> buf) override;
    Result<void> read_buf_exact(core::io::BorrowedCursor cursor) override;
    Result<usize> read_to_end(::lumo::alloc::vec::Vec<u8>& buf) override;
    Result<usize> read_to_string(::lumo::alloc::string::String& buf) override;
    Result<os::fd::OwnedFd> take_fd() const;

private:
    friend Stdin stdin();
    explicit Stdin(const detail::StdinInner* inner) : inner_(inner) {}
    const detail::StdinInner* inner_;
};

// StdoutLock: standard output held by this thread. The line writer is taken only for the length
// of one write, so formatting code that prints again on this thread works.
class LUMO_API StdoutLock final : public core::io::Write {
public:
    StdoutLock(StdoutLock&&) noexcept = default;

    Result<usize> write(core::slice::Slice<u8> buf) override;
    Result<usize> write_vectored(core::slice::Slice<IoSlice> bufs) override;
    bool is_write_vectored() const override { return true; }
    Result<void> flush() override;
    Result<void> write_all(core::slice::Slice<u8> buf) override;
    Result<void> write_all_vectored(core::slice::SliceMut<IoSlice> bufs) override;
    Result<void> write_fmt(core::fmt::Arguments args) override;
    // take_fd(): flushes what is buffered, then returns the descriptor that was standard output
    // (at least 3, close-on-exec) and leaves descriptor 1 on the null device.
    Result<os::fd::OwnedFd> take_fd();

private:
    friend class Stdout;
    using Guard = std::sync::reentrant_lock::ReentrantLockGuard<detail::StdoutCell>;
    explicit StdoutLock(Guard guard) : guard_(static_cast<Guard&&>(guard)) {}
    Guard guard_;
};

// Stdout: the process-wide standard output; every operation locks for its duration.
class LUMO_API Stdout final : public core::io::Write {
public:
    // lock(): reentrant; the owning thread may lock again.
    StdoutLock lock(const core::panic::Location& loc = core::panic::Location::caller()) const;

    Result<usize> write(core::slice::Slice<u8> buf) override;
    Result<usize> write_vectored(core::slice::Slice<IoSlice> bufs) override;
    bool is_write_vectored() const override { return true; }
    Result<void> flush() override;
    Result<void> write_all(core::slice::Slice<u8> buf) override;
    Result<void> write_all_vectored(core::slice::SliceMut<IoSlice> bufs) override;
    Result<void> write_fmt(core::fmt::Arguments args) override;
    Result<os::fd::OwnedFd> take_fd() const;

private:
    friend Stdout stdout();
    explicit Stdout(const detail::StdoutInner* inner) : inner_(inner) {}
    const detail::StdoutInner* inner_;
};

// StderrLock: standard error held by this thread; writes reach descriptor 2 at once.
class LUMO_API StderrLock final : public core::io::Write {
public:
    StderrLock(StderrLock&&) noexcept = default;

    Result<usize> write(core::slice::Slice<u8> buf) override;
    Result<usize> write_vectored(core::slice::Slice<IoSlice> bufs) override;
    bool is_write_vectored() const override { return true; }
    Result<void> flush() override;
    Result<void> write_all(core::slice::Slice<u8> buf) override;
    Result<void> write_all_vectored(core::slice::SliceMut<IoSlice> bufs) override;
    Result<void> write_fmt(core::fmt::Arguments args) override;
    Result<os::fd::OwnedFd> take_fd();

private:
    friend class Stderr;
    using Guard = std::sync::reentrant_lock::ReentrantLockGuard<detail::StderrCell>;
    explicit StderrLock(Guard guard) : guard_(static_cast<Guard&&>(guard)) {}
    Guard guard_;
};

// Stderr: the process-wide standard error, unbuffered; flush() only takes the lock.
class LUMO_API Stderr final : public core::io::Write {
public:
    StderrLock lock(const core::panic::Location& loc = core::panic::Location::caller()) const;

    Result<usize> write(core::slice::Slice<u8> buf) override;
    Result<usize> write_vectored(core::slice::Slice<IoSlice> bufs) override;
    bool is_write_vectored() const override { return true; }
    Result<void> flush() override;
    Result<void> write_all(core::slice::Slice<u8> buf) override;
    Result<void> write_all_vectored(core::slice::SliceMut<IoSlice> bufs) override;
    Result<void> write_fmt(core::fmt::Arguments args) override;
    Result<os::fd::OwnedFd> take_fd() const;

private:
    friend Stderr stderr();
    explicit Stderr(const detail::StderrInner* inner) : inner_(inner) {}
    const detail::StderrInner* inner_;
};

// stdin(), stdout(): the handles, making the process-wide object on first use. stderr() needs
// no set-up.
LUMO_API Stdin stdin();
LUMO_API Stdout stdout();
LUMO_API Stderr stderr();

// attempt_print_to_stderr(): as _eprint(), with every error ignored.
LUMO_API void attempt_print_to_stderr(core::fmt::Arguments args);

// OutputCapture: a sink that collects what a thread prints (test harnesses use it).
using OutputCapture = ::lumo::alloc::sync::Arc<std::sync::poison::Mutex<::lumo::alloc::vec::Vec<u8>>>;

// set_output_capture(): makes `sink` this thread's capture and returns the previous one; after
// the thread's thread-locals were destroyed it panics with "cannot access a Thread Local
// Storage value during or after destruction".
LUMO_API core::option::Option<OutputCapture> set_output_capture(
    core::option::Option<OutputCapture> sink, const core::panic::Location& loc = core::panic::Location::caller());
// try_set_output_capture(): the same, with AccessError in place of the panic. The panic report
// calls it with None to take the capture and puts it back afterwards.
LUMO_API core::result::Result<core::option::Option<OutputCapture>, std::thread::local::AccessError> try_set_output_capture(
    core::option::Option<OutputCapture> sink);

// The standard descriptor replace_stdio_fd() replaces.
enum class StdioTarget : int { Stdin = 0, Stdout = 1, Stderr = 2 };

// replace_stdio_fd(): puts `fd` in place of standard descriptor `target` with dup2, then closes
// `fd` (unless it already is `target`). Buffered standard output is not flushed first.
LUMO_API Result<void> replace_stdio_fd(StdioTarget target, os::fd::OwnedFd fd);

// cleanup(): at process exit, flushes standard output and replaces its writer by an unbuffered
// one, so later output reaches descriptor 1 at once. Never waits for the lock.
LUMO_API void cleanup();

}  // namespace lumo::std::io::stdio

namespace lumo::inline LUMO_ABI::std::io {
using stdio::attempt_print_to_stderr;
using stdio::cleanup;
using stdio::OutputCapture;
using stdio::replace_stdio_fd;
using stdio::set_output_capture;
using stdio::Stderr;
using stdio::stderr;
using stdio::StderrLock;
using stdio::Stdin;
using stdio::stdin;
using stdio::StdinLines;
using stdio::StdinLock;
using stdio::Stdout;
using stdio::stdout;
using stdio::StdoutLock;
using stdio::StdioTarget;
using stdio::try_set_output_capture;
}  // namespace lumo::std::io

// "Stdout { .. }" and the like.
namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Debug<std::io::stdio::Stdin> {
    LUMO_API static Result fmt(const std::io::stdio::Stdin&, Formatter& f);
};
template <>
struct Debug<std::io::stdio::StdinLock> {
    LUMO_API static Result fmt(const std::io::stdio::StdinLock&, Formatter& f);
};
template <>
struct Debug<std::io::stdio::Stdout> {
    LUMO_API static Result fmt(const std::io::stdio::Stdout&, Formatter& f);
};
template <>
struct Debug<std::io::stdio::StdoutLock> {
    LUMO_API static Result fmt(const std::io::stdio::StdoutLock&, Formatter& f);
};
template <>
struct Debug<std::io::stdio::Stderr> {
    LUMO_API static Result fmt(const std::io::stdio::Stderr&, Formatter& f);
};
template <>
struct Debug<std::io::stdio::StderrLock> {
    LUMO_API static Result fmt(const std::io::stdio::StderrLock&, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")

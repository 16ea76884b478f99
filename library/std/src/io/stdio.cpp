// The standard streams, the print entry points and the output capture.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/slice/memchr.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/io/stdio.hpp>
#include <lumo/std/sync/once.hpp>
#include <lumo/std/sys/thread_local_/eager.hpp>
#include <std/src/sys/stdio/unix.hpp>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>

namespace lumo::inline LUMO_ABI::std::io::stdio {

using core::result::Err;
using core::result::Ok;
using os::fd::OwnedFd;

namespace {

// The process-wide objects are never destroyed: destructors and other threads may still print
// while the process exits.
template <class T>
union Forever {
    // Makes value the active member. Being constexpr, it lets STDERR be constant-initialised, so
    // the stream is usable before dynamic initialisers run.
    constexpr Forever() : value() {}
    // A union whose member has a non-trivial destructor needs one written out. The empty body
    // leaves value alive at exit.
    ~Forever() {}
    T value;
};

constexpr usize STDIN_BUF_SIZE = 8192;
constexpr usize STDOUT_BUF_SIZE = 1024;

// A value made on first use and never destroyed. (Constant-initialised, unlike OnceLock under
// GCC 12, so a static constructor elsewhere may print before this file's initialisers run.)
template <class T>
class Global {
public:
    // Starts with the dummy member active, so no T is constructed until get_or_init() is called.
    constexpr Global() : empty_() {}
    ~Global() {}
    template <class F>
    const T& get_or_init(F&& f) {
        // Only the first caller's f runs; callers that arrive meanwhile wait for it, and later
        // ones find the value made and their f ignored. stdout_inner() relies on this to learn
        // whether its own call made the object.
        once_.call_once([this, &f] { ::new (static_cast<void*>(&value_)) T(f()); }, LUMO_HERE);
        return value_;
    }

private:
    sync::once::Once once_;
    union {
        char empty_;
        T value_;
    };
};

constinit Global<detail::StdinInner> STDIN;
constinit Global<detail::StdoutInner> STDOUT;
constinit Forever<detail::StderrInner> STDERR;

bool is_ebadf(const core::io::Error& e) { return e.os_code() == core::option::Some(EBADF); }

// The closed-descriptor rule: EBADF becomes `ok`.
template <class T>
Result<T> handle_ebadf(Result<T> r, T ok) {
    // The replacement depends on the caller: 0 for a read, which looks like end of file, and the
    // full length for a write, which looks as if it had all been taken.
    if (r.is_err() && is_ebadf(r.error_unchecked())) return Ok(ok);
    return r;
}
Result<void> handle_ebadf(Result<void> r) {
    if (r.is_err() && is_ebadf(r.error_unchecked())) return Ok();
    return r;
}

// The byte count a vectored write reports when the descriptor is closed. Buffers of 3, 0 and 5
// bytes give 8.
usize total_len(core::slice::Slice<IoSlice> bufs) {
    usize n = 0;
    for (usize i = 0; i < bufs.len(); ++i) n += bufs.data()[i].len();
    return n;
}

// Takes the guard out of the error when an earlier holder panicked, so one failed thread does not
// make the stream or the capture unusable for the others.
template <class G>
G ignore_poison(sync::poison::LockResult<G>&& r) {
    if (r.is_ok()) return static_cast<sync::poison::LockResult<G>&&>(r).value_unchecked();
    return static_cast<sync::poison::LockResult<G>&&>(r).error_unchecked().into_inner();
}

// --- output capture ---

core::sync::atomic::AtomicBool CAPTURE_IN_USE{false};
// Each thread has its own slot, so capturing in one thread leaves the output of the others alone.
thread_local constinit sys::thread_local_::native::eager::Storage<core::option::Option<OutputCapture>> THREAD_CAPTURE;

// The slot, made on the thread's first use; null once the thread's thread-locals are destroyed.
core::option::Option<OutputCapture>* capture_slot() {
    return THREAD_CAPTURE.get_or_init([] { return core::option::Option<OutputCapture>(); });
}

class VecSink final : public core::io::Write {
public:
    // Keeps a pointer to the caller's vector, which must outlive the sink. Writes append and
    // report complete success.
    explicit VecSink(::lumo::alloc::vec::Vec<u8>& v) : v_(&v) {}
    Result<usize> write(core::slice::Slice<u8> buf) override {
        v_->extend_from_slice(buf);
        return Ok(buf.len());
    }
    Result<void> write_all(core::slice::Slice<u8> buf) override {
        v_->extend_from_slice(buf);
        return Ok();
    }

private:
    ::lumo::alloc::vec::Vec<u8>* v_;
};

// Writes into this thread's capture sink when it has one. The sink is out of its slot while the
// text is formatted, so printing from inside the formatting goes to the stream.
bool print_to_buffer_if_capture_used(core::fmt::Arguments args) {
    // Relaxed order is enough: the flag just says whether looking is worthwhile, and the slot
    // belongs to this thread, which sees its own store. Programs that never capture pay for one
    // load.
    if (!CAPTURE_IN_USE.load(core::sync::atomic::Ordering::Relaxed)) [[likely]]
        return false;
    core::option::Option<OutputCapture>* slot = capture_slot();
    if (slot == nullptr) return false;
    core::option::Option<OutputCapture> sink = slot->take();
    if (sink.is_none()) return false;
    {
        // The guard lives in its own block so that the lock is released before the sink moves back
        // into its slot.
        auto guard = ignore_poison((*sink)->lock());
        VecSink out(*guard);
        (void)out.write_fmt(args);
    }
    // The slot is looked up again because formatting ran arbitrary code in between. If it is gone
    // by now, the sink is released when this function returns.
    slot = capture_slot();
    if (slot != nullptr) *slot = static_cast<core::option::Option<OutputCapture>&&>(sink);
    return true;
}

// --- descriptor replacement ---

// Moves standard descriptor `target` to a new number (at least 3) and puts the null device in
// its place; `before` runs between the two (standard output flushes there).
template <class F>
Result<OwnedFd> take_std_fd(int target, F&& before) {
    // Opened for reading and writing, so the same call serves standard input and the two outputs.
    // The mode has no effect without O_CREAT.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC, 0666);
    if (null < 0) return Err(io::from_errno());
    OwnedFd null_fd = OwnedFd::from_raw_fd(null, LUMO_HERE);
    // The lower bound of 3 keeps the copy out of the standard numbers even when one of them is
    // currently closed.
    int dup = ::fcntl(target, F_DUPFD_CLOEXEC, 3);
    if (dup < 0) return Err(io::from_errno());
    OwnedFd old = OwnedFd::from_raw_fd(dup, LUMO_HERE);
    // Runs while target still refers to the old file, so pending output ends up there. On an error
    // the function returns before the swap, and target keeps its file.
    Result<void> flushed = before();
    if (flushed.is_err()) return Err(static_cast<Result<void>&&>(flushed).error_unchecked());
    // dup2 closes the old target and puts the null device there in one step, so the number is not
    // free in between. The new target does not carry the close-on-exec flag, so child programs
    // inherit it.
    if (::dup2(null, target) < 0) return Err(io::from_errno());
    return Ok(static_cast<OwnedFd&&>(old));
}

Result<void> nothing_before() { return Ok(); }

void cleanup_at_exit() { cleanup(); }

// Both arguments matter only to the call that creates the object. stdout() passes the normal size
// and a null filled, while cleanup() passes size 0 and a flag that stays false if the object
// already existed.
const detail::StdoutInner& stdout_inner(usize capacity, bool* filled) {
    return STDOUT.get_or_init([capacity, filled] {
        if (filled != nullptr) *filled = true;
        // A program that does not enter through the runtime still gets its last partial line
        // out when it returns from main or calls exit(); cleanup() is safe to run again.
        else (void)::atexit(&cleanup_at_exit);
        return detail::StdoutInner(detail::StdoutCell(::lumo::alloc::io::buffered::LineWriter<StdoutRaw>(capacity, StdoutRaw())));
    });
}

// The formatting sink of StdoutLock::write_fmt: the line writer is taken for one piece at a
// time. A piece without a newline that fits behind a buffered partial line is copied in
// directly, which is what the line writer itself would do, without the calls in between.
class StdoutPieces final : public core::fmt::Write {
public:
    // Borrows the cell, which must outlive the sink; StdoutLock::write_fmt() keeps its guard for
    // that long.
    explicit StdoutPieces(const detail::StdoutCell& cell) : cell_(&cell) {}

    core::fmt::Result write_str(Str s) override {
        core::slice::Slice<u8> b = s.as_bytes();
        // The borrow ends with this call, so a value that prints to standard output while being
        // formatted does not find the writer taken.
        auto w = cell_->borrow_mut();
        ::lumo::alloc::io::buffered::bufwriter::Core& core = w->buf_writer().core();
        core::slice::Slice<u8> held = core.buffer();
        // A buffer that ends in a newline holds a finished line still waiting to go out, so it has
        // to take the slow path. With "id: " held and enough room, "12" is copied in, while "12\n"
        // goes through write_all(). The scan for a newline comes last, as it costs the most.
        if (b.len() < core.spare_capacity() && (held.len() == 0 || held.data()[held.len() - 1] != '\n') &&
            core::slice::memchr::memchr('\n', b).is_none()) [[likely]] {
            core.copy_in(b);
            return Ok();
        }
        Result<void> r = w->write_all(b);
        if (r.is_ok()) return Ok();
        // core::fmt::Error has no room for a cause, so the stream's error is kept aside until
        // take_error() collects it.
        error_ = static_cast<Result<void>&&>(r).err();
        return Err(core::fmt::Error{});
    }

    core::option::Option<core::io::Error> take_error() { return error_.take(); }

private:
    const detail::StdoutCell* cell_;
    core::option::Option<core::io::Error> error_;
};

void print_to(core::io::Write& stream, Str label, core::fmt::Arguments args) {
    // A captured message is complete at this point and must not reach the stream as well.
    if (print_to_buffer_if_capture_used(args)) return;
    // A closed descriptor does not lead to the panic below, because the raw writers have already
    // turned EBADF into success.
    Result<void> r = stream.write_fmt(args);
    if (r.is_err())
        core::panicking::panic_fmt(core::fmt::format_args<"failed printing to {}: {}">(label, r.error_unchecked()),
                                   LUMO_HERE);
}

}  // namespace

void detail::already_borrowed(const core::panic::Location& loc) { core::panicking::panic("already borrowed", loc); }

// --- raw library streams ---

Result<usize> StdinRaw::read(core::slice::SliceMut<u8> buf) { return handle_ebadf(sys::stdio::unix::Stdin().read(buf), usize(0)); }
// A closed standard input reads as empty: zero bytes, the same answer as at end of file.
Result<usize> StdinRaw::read_vectored(core::slice::Slice<IoSliceMut> bufs) {
    return handle_ebadf(sys::stdio::unix::Stdin().read_vectored(bufs), usize(0));
}
Result<void> StdinRaw::read_buf(core::io::BorrowedCursor cursor) { return handle_ebadf(sys::stdio::unix::Stdin().read_buf(cursor)); }
Result<void> StdinRaw::read_exact(core::slice::SliceMut<u8> buf) {
    Result<void> r = sys::stdio::unix::Stdin().read_exact(buf);
    // Success would claim that the buffer had been filled. A closed input therefore gives the
    // error for input that ends too early, in keeping with its being treated as empty.
    if (r.is_err() && is_ebadf(r.error_unchecked())) return Err(core::io::Error(core::io::const_error::FAILED_TO_FILL_WHOLE_BUFFER));
    return r;
}
Result<void> StdinRaw::read_buf_exact(core::io::BorrowedCursor cursor) {
    Result<void> r = sys::stdio::unix::Stdin().read_buf_exact(cursor);
    if (r.is_err() && is_ebadf(r.error_unchecked())) return Err(core::io::Error(core::io::const_error::FAILED_TO_FILL_WHOLE_BUFFER));
    return r;
}
Result<usize> StdinRaw::read_to_end(::lumo::alloc::vec::Vec<u8>& buf) {
    sys::stdio::unix::Stdin in;
    return handle_ebadf(::lumo::alloc::io::default_read_to_end(in, buf, core::option::None), usize(0));
}
Result<usize> StdinRaw::read_to_string(::lumo::alloc::string::String& buf) {
    sys::stdio::unix::Stdin in;
    return handle_ebadf(::lumo::alloc::io::default_read_to_string(in, buf, core::option::None), usize(0));
}

// Defines the same members for both raw output types, so the closed-descriptor rule cannot drift
// apart between them. A plain write to a closed descriptor reports its full length, which lets
// loops that wait for all bytes to be taken come to an end. flush() has nothing to do, since no
// bytes are held at this level.
#define LUMO_RAW_WRITER(Raw, Os)                                                                                    \
    Result<usize> Raw::write(core::slice::Slice<u8> buf) { return handle_ebadf(Os().write(buf), buf.len()); }      \
    Result<usize> Raw::write_vectored(core::slice::Slice<IoSlice> bufs) {                                           \
        return handle_ebadf(Os().write_vectored(bufs), total_len(bufs));                                            \
    }                                                                                                               \
    Result<void> Raw::flush() { return Ok(); }                                                                      \
    Result<void> Raw::write_all(core::slice::Slice<u8> buf) { return handle_ebadf(Os().write_all(buf)); }           \
    Result<void> Raw::write_all_vectored(core::slice::SliceMut<IoSlice> bufs) {                                     \
        return handle_ebadf(Os().write_all_vectored(bufs));                                                         \
    }                                                                                                               \
    Result<void> Raw::write_fmt(core::fmt::Arguments args) { return handle_ebadf(Os().write_fmt(args)); }
LUMO_RAW_WRITER(StdoutRaw, sys::stdio::unix::Stdout)
LUMO_RAW_WRITER(StderrRaw, sys::stdio::unix::Stderr)
#undef LUMO_RAW_WRITER

// --- standard input ---

Stdin stdin() {
    // Handles point to one process-wide reader, so bytes that one handle has buffered are
    // available to the next. The buffer is allocated on the first call.
    return Stdin(&STDIN.get_or_init(
        [] { return detail::StdinInner(::lumo::alloc::io::buffered::BufReader<StdinRaw>(STDIN_BUF_SIZE, StdinRaw())); }));
}

// The single-call methods below take the lock for one operation and release it at the end of the
// statement. Another thread may read between two of them; a caller that needs consecutive input
// should hold the returned lock.
StdinLock Stdin::lock() const { return StdinLock(ignore_poison(inner_->lock())); }
Result<usize> Stdin::read_line(::lumo::alloc::string::String& buf) const { return lock().read_line(buf); }
Result<usize> Stdin::read(core::slice::SliceMut<u8> buf) { return lock().read(buf); }
Result<usize> Stdin::read_vectored(core::slice::Slice<IoSliceMut> bufs) { return lock().read_vectored(bufs); }
Result<void> Stdin::read_buf(core::io::BorrowedCursor cursor) { return lock().read_buf(cursor); }
Result<void> Stdin::read_exact(core::slice::SliceMut<u8> buf) { return lock().read_exact(buf); }
Result<void> Stdin::read_buf_exact(core::io::BorrowedCursor cursor) { return lock().read_buf_exact(cursor); }
Result<usize> Stdin::read_to_end(::lumo::alloc::vec::Vec<u8>& buf) { return lock().read_to_end(buf); }
Result<usize> Stdin::read_to_string(::lumo::alloc::string::String& buf) { return lock().read_to_string(buf); }
Result<OwnedFd> Stdin::take_fd() const { return lock().take_fd(); }
// The lock moves into the iterator and is held until the iterator is destroyed, so other threads
// wait for standard input until then.
StdinLines Stdin::lines() const { return StdinLines(lock()); }

core::option::Option<Result<::lumo::alloc::string::String>> StdinLines::next() {
    ::lumo::alloc::string::String line;
    Result<usize> r = lock_.read_line(line);
    // A read error becomes an item of the sequence, so the caller can tell it from the end of
    // input.
    if (r.is_err()) return core::option::Some(Result<::lumo::alloc::string::String>(Err(static_cast<Result<usize>&&>(r).error_unchecked())));
    // Zero bytes mean end of input. An empty line still has its newline, so it counts as 1 and
    // comes out as an empty string.
    if (r.value_unchecked() == 0) return core::option::None;
    core::slice::Slice<u8> b = line.as_bytes();
    usize n = b.len();
    if (n > 0 && b.data()[n - 1] == '\n') {
        --n;
        // A carriage return is dropped only together with a newline: "ab\r\n" becomes "ab", while
        // a last line "ab\r" without a newline keeps it.
        if (n > 0 && b.data()[n - 1] == '\r') --n;
        line.truncate(n, LUMO_HERE);
    }
    return core::option::Some(Result<::lumo::alloc::string::String>(Ok(static_cast<::lumo::alloc::string::String&&>(line))));
}

// Shows buffered bytes without using them up; they are returned again until consume() moves past
// them.
Result<core::slice::Slice<u8>> StdinLock::fill_buf() { return guard_->fill_buf(); }
void StdinLock::consume(usize n) { guard_->consume(n); }
Result<usize> StdinLock::read(core::slice::SliceMut<u8> buf) { return guard_->read(buf); }
Result<usize> StdinLock::read_vectored(core::slice::Slice<IoSliceMut> bufs) { return guard_->read_vectored(bufs); }
Result<void> StdinLock::read_buf(core::io::BorrowedCursor cursor) { return guard_->read_buf(cursor); }
Result<void> StdinLock::read_exact(core::slice::SliceMut<u8> buf) { return guard_->read_exact(buf); }
Result<void> StdinLock::read_buf_exact(core::io::BorrowedCursor cursor) { return guard_->read_buf_exact(cursor); }
Result<usize> StdinLock::read_to_end(::lumo::alloc::vec::Vec<u8>& buf) { return guard_->read_to_end(buf); }
Result<usize> StdinLock::read_to_string(::lumo::alloc::string::String& buf) { return guard_->read_to_string(buf); }
Result<usize> StdinLock::read_until(u8 delim, ::lumo::alloc::vec::Vec<u8>& buf) { return guard_->read_until(delim, buf); }
Result<usize> StdinLock::read_line(::lumo::alloc::string::String& buf) { return guard_->read_line(buf); }
// Bytes already read into the shared buffer stay there and are still delivered to later reads; the
// swap affects what is fetched afterwards.
Result<OwnedFd> StdinLock::take_fd() { return take_std_fd(0, nothing_before); }

// --- standard output ---

Stdout stdout() { return Stdout(&stdout_inner(STDOUT_BUF_SIZE, nullptr)); }

// Locking passes the caller's location on. The one-call methods below give their own and hold the
// lock for a single operation, so a message split over several write() calls can be mixed with
// another thread's output.
StdoutLock Stdout::lock(const core::panic::Location& loc) const { return StdoutLock(inner_->lock(loc)); }
Result<usize> Stdout::write(core::slice::Slice<u8> buf) { return lock(LUMO_HERE).write(buf); }
Result<usize> Stdout::write_vectored(core::slice::Slice<IoSlice> bufs) { return lock(LUMO_HERE).write_vectored(bufs); }
Result<void> Stdout::flush() { return lock(LUMO_HERE).flush(); }
Result<void> Stdout::write_all(core::slice::Slice<u8> buf) { return lock(LUMO_HERE).write_all(buf); }
Result<void> Stdout::write_all_vectored(core::slice::SliceMut<IoSlice> bufs) { return lock(LUMO_HERE).write_all_vectored(bufs); }
Result<void> Stdout::write_fmt(core::fmt::Arguments args) { return lock(LUMO_HERE).write_fmt(args); }
Result<OwnedFd> Stdout::take_fd() const { return lock(LUMO_HERE).take_fd(); }

// The guard gives shared access to a cell, and borrow_mut() makes it exclusive for this one call.
// The borrow ends with the statement, which leaves the writer free for the next operation under
// the same lock.
Result<usize> StdoutLock::write(core::slice::Slice<u8> buf) { return guard_->borrow_mut()->write(buf); }
Result<usize> StdoutLock::write_vectored(core::slice::Slice<IoSlice> bufs) { return guard_->borrow_mut()->write_vectored(bufs); }
Result<void> StdoutLock::flush() { return guard_->borrow_mut()->flush(); }
Result<void> StdoutLock::write_all(core::slice::Slice<u8> buf) { return guard_->borrow_mut()->write_all(buf); }
Result<void> StdoutLock::write_all_vectored(core::slice::SliceMut<IoSlice> bufs) {
    return guard_->borrow_mut()->write_all_vectored(bufs);
}
// The writer is taken once per written piece, not for the whole formatting.
Result<void> StdoutLock::write_fmt(core::fmt::Arguments args) {
    StdoutPieces out(*guard_);
    if (core::fmt::write(out, args).is_ok()) return Ok();
    // An error kept by the sink means the stream failed, and it is returned. Without one, a
    // formatting function failed on its own, which is treated as a programming error and panics.
    core::option::Option<core::io::Error> e = out.take_error();
    if (e.is_some()) return Err(static_cast<core::option::Option<core::io::Error>&&>(e).unwrap_unchecked());
    core::panicking::panic("a formatting trait implementation returned an error when the underlying stream did not", LUMO_HERE);
}
Result<OwnedFd> StdoutLock::take_fd() {
    // The buffered text is flushed before descriptor 1 changes, so it goes to the old destination
    // and not to the null device. If the flush fails, the descriptor stays as it was.
    return take_std_fd(1, [this]() -> Result<void> {
        auto w = guard_->borrow_mut();
        return w->buf_writer().core().flush_buf(w->buf_writer().get_mut());
    });
}

// --- standard error ---

Stderr stderr() { return Stderr(&STDERR.value); }

StderrLock Stderr::lock(const core::panic::Location& loc) const { return StderrLock(inner_->lock(loc)); }
Result<usize> Stderr::write(core::slice::Slice<u8> buf) { return lock(LUMO_HERE).write(buf); }
Result<usize> Stderr::write_vectored(core::slice::Slice<IoSlice> bufs) { return lock(LUMO_HERE).write_vectored(bufs); }
Result<void> Stderr::flush() { return lock(LUMO_HERE).flush(); }
Result<void> Stderr::write_all(core::slice::Slice<u8> buf) { return lock(LUMO_HERE).write_all(buf); }
Result<void> Stderr::write_all_vectored(core::slice::SliceMut<IoSlice> bufs) { return lock(LUMO_HERE).write_all_vectored(bufs); }
Result<void> Stderr::write_fmt(core::fmt::Arguments args) { return lock(LUMO_HERE).write_fmt(args); }
Result<OwnedFd> Stderr::take_fd() const { return lock(LUMO_HERE).take_fd(); }

Result<usize> StderrLock::write(core::slice::Slice<u8> buf) { return guard_->borrow_mut()->write(buf); }
Result<usize> StderrLock::write_vectored(core::slice::Slice<IoSlice> bufs) { return guard_->borrow_mut()->write_vectored(bufs); }
Result<void> StderrLock::flush() { return guard_->borrow_mut()->flush(); }
Result<void> StderrLock::write_all(core::slice::Slice<u8> buf) { return guard_->borrow_mut()->write_all(buf); }
Result<void> StderrLock::write_all_vectored(core::slice::SliceMut<IoSlice> bufs) {
    return guard_->borrow_mut()->write_all_vectored(bufs);
}
// The formatting comes back through this object's own write methods, so the cell is borrowed per
// piece while the lock stays held for the whole message.
Result<void> StderrLock::write_fmt(core::fmt::Arguments args) { return core::io::default_write_fmt(*this, args); }
Result<OwnedFd> StderrLock::take_fd() { return take_std_fd(2, nothing_before); }

// --- print entry points ---

void _print(core::fmt::Arguments args) {
    Stdout out = stdout();
    print_to(out, Str("stdout"), args);
}
void _eprint(core::fmt::Arguments args) {
    Stderr err = stderr();
    print_to(err, Str("stderr"), args);
}
// Differs from _eprint() in that a failed write is dropped instead of causing a panic.
void attempt_print_to_stderr(core::fmt::Arguments args) {
    if (print_to_buffer_if_capture_used(args)) return;
    (void)stderr().write_fmt(args);
}

core::option::Option<OutputCapture> set_output_capture(core::option::Option<OutputCapture> sink, const core::panic::Location& loc) {
    // Shares the work with the fallible form and turns its one error, a slot already destroyed at
    // thread exit, into a panic at the caller's location.
    auto r = try_set_output_capture(static_cast<core::option::Option<OutputCapture>&&>(sink));
    if (r.is_err()) thread::local::panic_access_error(loc);
    return static_cast<decltype(r)&&>(r).value_unchecked();
}

core::result::Result<core::option::Option<OutputCapture>, thread::local::AccessError> try_set_output_capture(
    core::option::Option<OutputCapture> sink) {
    // Clearing a capture when none was ever set needs no slot, so the thread-local is not created
    // for it.
    if (sink.is_none() && !CAPTURE_IN_USE.load(core::sync::atomic::Ordering::Relaxed))
        return Ok(core::option::Option<OutputCapture>());
    // Nothing here sets the flag back to false: after the first capture, printing in all threads
    // looks at its slot.
    CAPTURE_IN_USE.store(true, core::sync::atomic::Ordering::Relaxed);
    core::option::Option<OutputCapture>* slot = capture_slot();
    if (slot == nullptr) return Err(thread::local::AccessError{});  // `sink` is released here
    // The previous sink goes back to the caller, who can install it again later to restore the
    // earlier state.
    core::option::Option<OutputCapture> previous = slot->take();
    *slot = static_cast<core::option::Option<OutputCapture>&&>(sink);
    return Ok(static_cast<core::option::Option<OutputCapture>&&>(previous));
}

Result<void> replace_stdio_fd(StdioTarget target, OwnedFd fd) {
    // The enumerator's value is used directly as the descriptor number, so the two must stay
    // equal.
    int to = static_cast<int>(target);
    // Replacing a stream by itself keeps it open.
    if (fd.as_raw_fd() == to) {
        (void)static_cast<OwnedFd&&>(fd).into_raw_fd();
        // Ownership was given up first; otherwise the destructor of fd would close the very stream
        // that is to stay open.
        return Ok();
    }
    // The file is now open under both numbers. The original one is closed when fd is destroyed,
    // and the standard one stays.
    if (::dup2(fd.as_raw_fd(), to) < 0) return Err(io::from_errno());
    return Ok();
}

void cleanup() {
    bool filled = false;
    // If standard output was never used, this creates it with no buffer. There is then nothing to
    // flush, and later prints are not held back in memory.
    const detail::StdoutInner& out = stdout_inner(0, &filled);
    if (filled) return;
    // Tries without waiting: a thread that holds the lock at exit may never release it, and
    // waiting would hang the process. Its buffered text is then left alone.
    auto guard = out.try_lock();
    if (guard.is_none()) return;
    const detail::StdoutCell& cell = **guard;
    // Exit can be called from inside a write on this same thread. The writer is then in the middle
    // of an operation and must not be destroyed under it.
    if (cell.borrowed()) return;
    // The borrow covers both the destruction and the rebuilding in place, so no other use can see
    // the moment without a writer. The replacement has capacity 0, so what is printed later is not
    // left in a buffer, and a second cleanup finds nothing pending.
    auto w = cell.borrow_mut();
    // Destroying the old writer flushes it (unless a write into it never returned).
    w->~LineWriter();
    ::new (static_cast<void*>(&*w)) ::lumo::alloc::io::buffered::LineWriter<StdoutRaw>(0, StdoutRaw());
}

}  // namespace lumo::std::io::stdio

namespace lumo::inline LUMO_ABI::core::fmt {
// The debug forms here print a name and two dots, as in Stdin { .. }. They take no lock and touch
// no buffer, so formatting a handle cannot block or disturb the stream.
Result Debug<std::io::stdio::Stdin>::fmt(const std::io::stdio::Stdin&, Formatter& f) {
    return f.debug_struct("Stdin").finish_non_exhaustive();
}
Result Debug<std::io::stdio::StdinLock>::fmt(const std::io::stdio::StdinLock&, Formatter& f) {
    return f.debug_struct("StdinLock").finish_non_exhaustive();
}
Result Debug<std::io::stdio::Stdout>::fmt(const std::io::stdio::Stdout&, Formatter& f) {
    return f.debug_struct("Stdout").finish_non_exhaustive();
}
Result Debug<std::io::stdio::StdoutLock>::fmt(const std::io::stdio::StdoutLock&, Formatter& f) {
    return f.debug_struct("StdoutLock").finish_non_exhaustive();
}
Result Debug<std::io::stdio::Stderr>::fmt(const std::io::stdio::Stderr&, Formatter& f) {
    return f.debug_struct("Stderr").finish_non_exhaustive();
}
Result Debug<std::io::stdio::StderrLock>::fmt(const std::io::stdio::StderrLock&, Formatter& f) {
    return f.debug_struct("StderrLock").finish_non_exhaustive();
}
}  // namespace lumo::core::fmt

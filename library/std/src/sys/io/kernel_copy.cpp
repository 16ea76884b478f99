// Kernel-assisted copying: copy_file_range with its availability probe, sendfile and splice.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/io/kernel_copy.hpp>

#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <unistd.h>

// The C library's copy_file_range entry, used when the C library has one.
extern "C" ssize_t copy_file_range(int in, off64_t* in_off, int out, off64_t* out_off, size_t len, unsigned flags)
    __attribute__((weak));

namespace lumo::inline LUMO_ABI::std::sys::io::kernel_copy {

using core::sync::atomic::Ordering;

// Process-wide knowledge about the system call, shared by all threads. Relaxed order is enough
// because the value guards no other data: two threads that both see the unknown state merely find
// out the same thing twice.
core::sync::atomic::Atomic<u8> COPY_FILE_RANGE_STATE;
// Starts optimistic and is switched off by the first EPERM or ENOSYS from sendfile. Nothing here
// switches it on again, so later calls skip straight to the next method.
core::sync::atomic::Atomic<bool> SENDFILE_USABLE(true);
// Kept apart from the sendfile flag because a system or a filter may refuse one call and allow the
// other.
core::sync::atomic::Atomic<bool> SPLICE_USABLE(true);

namespace {

// The null offsets make the kernel use and advance the descriptors' own positions, so another
// method can carry on exactly where this one stopped. A weak symbol that no library defines has a
// null address, and then the raw system call is made. Both ways report failure as -1 with errno
// set.
ssize_t do_copy_file_range(int in, int out, usize len) {
    if (::copy_file_range != nullptr) return ::copy_file_range(in, nullptr, out, nullptr, len, 0);
    return static_cast<ssize_t>(::syscall(SYS_copy_file_range, in, nullptr, out, nullptr, len, 0u));
}

// Works in u64 so that the limit is applied before the length is narrowed to usize.
u64 min_(u64 a, u64 b) { return a < b ? a : b; }

// Bytes were already moved by a method the kernel now calls unusable: that cannot happen.
void assert_nothing_written(u64 written) {
    // The assertion takes its operands by address, so the zero needs a variable.
    const u64 zero = 0;
    if (written != zero) [[unlikely]]
        core::panicking::assert_failed_inner(core::panicking::AssertKind::Eq, &written, &core::fmt::debug_erased<u64>, &zero,
                                             &core::fmt::debug_erased<u64>, nullptr, LUMO_HERE);
}

}  // namespace

// Copies until max_len bytes have moved or the source ends. The count in the outcome is the number
// of bytes already moved, also when the outcome is a failure or a change of method, and the
// descriptors' positions have advanced by as much.
CopyOutcome copy_regular_files(RawFd reader, RawFd writer, u64 max_len) {
    // Tested before the length, so once the call is known to be missing even a copy of zero bytes
    // is passed on to the next method.
    if (COPY_FILE_RANGE_STATE.load(Ordering::Relaxed) == COPY_FILE_RANGE_UNAVAILABLE) return CopyOutcome::use_next_method(0);
    if (max_len == 0) return CopyOutcome::done(0);
    u64 written = 0;
    bool first = true;
    while (written < max_len) {
        // With max_len 10 and 4 bytes written, at most 6 are asked for, so written can never pass
        // max_len.
        u64 chunk = min_(max_len - written, COPY_FILE_RANGE_CHUNK);
        ssize_t r = do_copy_file_range(reader, writer, static_cast<usize>(chunk));
        if (r >= 0) {
            if (first) {
                // A call that succeeds, even with 0 bytes, proves that the system call exists, so
                // the state is settled before the zero result is looked at.
                if (COPY_FILE_RANGE_STATE.load(Ordering::Relaxed) == COPY_FILE_RANGE_UNKNOWN)
                    COPY_FILE_RANGE_STATE.store(COPY_FILE_RANGE_AVAILABLE, Ordering::Relaxed);
                // Some files report a size and yet copy nothing this way (procfs, sysfs).
                if (r == 0) return CopyOutcome::use_next_method(0);
                first = false;
            }
            // After some bytes have moved, zero means the end of the source and the copy is
            // complete, though shorter than max_len.
            if (r == 0) break;
            written += static_cast<u64>(r);
            continue;
        }
        // Saved at once, because the probe below makes another system call that overwrites errno.
        int e = errno;
        switch (e) {
            case EPERM:
            case ENOSYS:
            case EOPNOTSUPP:
                // Falling back is for refusals at the start. Once bytes have moved, the same code
                // is a real error and is reported with the count.
                if (written > 0) return CopyOutcome::failed(std::io::from_os_code(e), written);
                if (COPY_FILE_RANGE_STATE.load(Ordering::Relaxed) == COPY_FILE_RANGE_UNKNOWN) {
                    // Invalid descriptors: a kernel with the call answers EBADF, so the refusal
                    // above was about these files; anything else means no call (or a filter).
                    ssize_t probe = do_copy_file_range(-1, -1, 1);
                    if (probe >= 0) core::panicking::panic(Str("unexpected copy_file_range probe success"), LUMO_HERE);
                    // This errno is the probe's, while e still holds the error of the copy.
                    COPY_FILE_RANGE_STATE.store(errno == EBADF ? COPY_FILE_RANGE_AVAILABLE : COPY_FILE_RANGE_UNAVAILABLE,
                                                Ordering::Relaxed);
                }
                return CopyOutcome::use_next_method(0);
            // The kernel knew the call but rejected this pair of descriptors, so the state becomes
            // available and only this copy changes method.
            case EBADF:
            case EXDEV:
            case EINVAL:
                if (written > 0) return CopyOutcome::failed(std::io::from_os_code(e), written);
                if (COPY_FILE_RANGE_STATE.load(Ordering::Relaxed) == COPY_FILE_RANGE_UNKNOWN)
                    COPY_FILE_RANGE_STATE.store(COPY_FILE_RANGE_AVAILABLE, Ordering::Relaxed);
                return CopyOutcome::use_next_method(0);
            // Unlike the refusals above, this may come after progress, so the count goes along for
            // the next method to continue from.
            case EOVERFLOW: return CopyOutcome::use_next_method(written);
            // EINTR lands here too: it is not retried but returned with the bytes moved so far.
            default: return CopyOutcome::failed(std::io::from_os_code(e), written);
        }
    }
    return CopyOutcome::done(written);
}

CopyOutcome sendfile_splice(SpliceMode mode, RawFd reader, RawFd writer, u64 max_len) {
    // Bound by reference so that the one loop below reads and clears the flag of the method in
    // use.
    core::sync::atomic::Atomic<bool>& usable = mode == SpliceMode::Sendfile ? SENDFILE_USABLE : SPLICE_USABLE;
    if (!usable.load(Ordering::Relaxed)) return CopyOutcome::use_next_method(0);
    u64 written = 0;
    while (written < max_len) {
        usize chunk = static_cast<usize>(min_(max_len - written, SENDFILE_SPLICE_CHUNK));
        // The two calls take their descriptors in opposite order: sendfile has the output first,
        // splice the input.
        ssize_t r = mode == SpliceMode::Sendfile ? ::sendfile64(writer, reader, nullptr, chunk)
                                                 : ::splice(reader, nullptr, writer, nullptr, chunk, 0);
        if (r == 0) break;
        if (r > 0) {
            written += static_cast<u64>(r);
            continue;
        }
        int e = errno;
        switch (e) {
            case EPERM:
            case ENOSYS:
                // Stored before the assertion, so the method stays switched off even if the
                // assertion panics.
                usable.store(false, Ordering::Relaxed);
                assert_nothing_written(written);
                return CopyOutcome::use_next_method(0);
            // EINVAL speaks of these descriptors only, such as a splice with no pipe at either
            // end, so the flag stays on for other copies.
            case EINVAL:
                assert_nothing_written(written);
                return CopyOutcome::use_next_method(0);
            case EOVERFLOW:
                // Only sendfile hands an overflow on with its count; for splice it is an ordinary
                // failure.
                if (mode == SpliceMode::Sendfile) return CopyOutcome::use_next_method(written);
                return CopyOutcome::failed(std::io::from_os_code(e), written);
            default: return CopyOutcome::failed(std::io::from_os_code(e), written);
        }
    }
    return CopyOutcome::done(written);
}

// A failing fstat gives None and its error is dropped. The value is moved out unchecked, which is
// valid only after the is_err() test.
DescriptorMeta fd_to_meta(os::fd::BorrowedFd fd) {
    auto attr = sys::fs::unix::fstat(fd);
    if (attr.is_err()) return core::option::None;
    return std::fs::Metadata(static_cast<sys::fs::unix::FileAttr&&>(attr.value_unchecked()));
}

}  // namespace lumo::std::sys::io::kernel_copy

namespace lumo::inline LUMO_ABI::core::fmt {
Result Debug<::lumo::std::sys::io::kernel_copy::CopyOutcome>::fmt(const ::lumo::std::sys::io::kernel_copy::CopyOutcome& o,
                                                                   Formatter& f) {
    u64 n = o.count();
    switch (o.kind()) {
        case ::lumo::std::sys::io::kernel_copy::CopyOutcome::Kind::Done: return f.debug_tuple_field1_finish("Done", n);
        case ::lumo::std::sys::io::kernel_copy::CopyOutcome::Kind::UseNextMethod:
            return f.debug_tuple_field1_finish("UseNextMethod", n);
        // Reached only for a failed outcome, the one kind that carries an error. A new kind would
        // need its own case, or the unchecked unwrap would read an error that is not there.
        default: return f.debug_tuple_field2_finish("Failed", o.error().unwrap_unchecked(), n);
    }
}
}  // namespace lumo::core::fmt

// getrandom with its three process-wide conclusions about the kernel, and the device way for
// kernels without the call.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sync/once_lock.hpp>
#include <lumo/std/sys/fd/unix.hpp>
#include <lumo/std/sys/random/linux.hpp>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// The C library's entry, used when the loaded one has it.
extern "C" [[gnu::weak]] ssize_t getrandom(void* buf, size_t len, unsigned int flags);

#pragma push_macro("linux")
#undef linux

namespace lumo::inline LUMO_ABI::std::sys::random::linux {

namespace {

using core::sync::atomic::Atomic;
using core::sync::atomic::Ordering;
using fd::unix::FileDesc;

constexpr unsigned int GRND_NONBLOCK = 1;
constexpr unsigned int GRND_INSECURE = 4;

// Conclusions about the kernel; racing threads all store the same one.
constinit Atomic<bool> GETRANDOM_USABLE(true);
constinit Atomic<bool> INSECURE_FLAG_USABLE(true);
constinit Atomic<bool> DEVICE_SEEDED(false);

using Device = core::result::Result<FileDesc, io::Error>;

// "/dev/urandom", opened on first use and kept for the life of the process: never destroyed,
// so a thread that reads it while the process exits finds it open.
union DeviceCell {
    constexpr DeviceCell() : cell() {}
    ~DeviceCell() {}
    ::lumo::std::sync::OnceLock<Device> cell;
};
DeviceCell DEVICE;

ssize_t getrandom_call(u8* buf, usize len, unsigned int flags) {
    if (::getrandom != nullptr) return ::getrandom(buf, len, flags);
    return static_cast<ssize_t>(::syscall(SYS_getrandom, buf, len, flags));
}

core::result::Result<FileDesc, io::Error> open_read_only(const char* path) {
    for (;;) {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return core::result::Ok(FileDesc::from_raw_fd(fd));
        io::Error e = io::from_errno();
        if (!e.is_interrupted()) return core::result::Err(static_cast<io::Error&&>(e));
    }
}

// getrandom_loop(): true when B is full; false when the call is not usable (the caller falls
// back to the devices). Panics on every other failure.
bool getrandom_loop(core::slice::SliceMut<u8> bytes, bool insecure) {
    unsigned int flags = 0;
    if (insecure) flags = INSECURE_FLAG_USABLE.load(Ordering::Relaxed) ? GRND_INSECURE : GRND_NONBLOCK;
    usize done = 0;
    while (done < bytes.len()) {
        ssize_t r = getrandom_call(bytes.data() + done, bytes.len() - done, flags);
        if (r >= 0) {
            done += static_cast<usize>(r);
            continue;
        }
        int err = errno;
        if (err == EPERM || err == ENOSYS) {
            GETRANDOM_USABLE.store(false, Ordering::Relaxed);
            return false;
        }
        if (err == EINTR) continue;
        if (err == EINVAL && flags == GRND_INSECURE) {
            INSECURE_FLAG_USABLE.store(false, Ordering::Relaxed);
            flags = GRND_NONBLOCK;
            continue;
        }
        // Not seeded yet: the device is read without waiting for the seeding.
        if (err == EAGAIN && flags == GRND_NONBLOCK) return false;
        core::panicking::panic_fmt(
            core::fmt::format_args<"failed to generate random data: errno={}, flags={}">(err, flags), LUMO_HERE);
    }
    return true;
}

// wait_for_seeding(): blocks until "/dev/random" is readable once, which says the pool is seeded.
void wait_for_seeding() {
    Device random = open_read_only("/dev/random");
    if (random.is_err()) {
        core::panicking::panic_fmt(core::fmt::format_args<"failed to open /dev/random: {:?}">(random.error_unchecked()),
                                   LUMO_HERE);
    }
    const FileDesc& fd = random.value_unchecked();
    struct pollfd p = {fd.as_raw_fd(), POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, -1);
        if (r == 1) {
            short revents = p.revents;
            short expected = POLLIN;
            if (revents != expected) {
                core::panicking::assert_failed_inner(core::panicking::AssertKind::Eq, &revents,
                                                     &core::fmt::debug_erased<short>, &expected,
                                                     &core::fmt::debug_erased<short>, nullptr, LUMO_HERE);
            }
            DEVICE_SEEDED.store(true, Ordering::Relaxed);
            return;
        }
        if (r < 0 && errno == EINTR) continue;
        core::panicking::panic_fmt(core::fmt::format_args<"poll({:?}) failed">(core::str::Str("/dev/random")),
                                   LUMO_HERE);
    }
}

core::result::Result<void, io::Error> read_all(const FileDesc& fd, core::slice::SliceMut<u8> bytes) {
    usize done = 0;
    while (done < bytes.len()) {
        auto r = fd.read(core::slice::SliceMut<u8>(bytes.data() + done, bytes.len() - done));
        if (r.is_err()) {
            if (r.error_unchecked().is_interrupted()) continue;
            return core::result::Err(static_cast<decltype(r)&&>(r).error_unchecked());
        }
        usize n = r.value_unchecked();
        if (n == 0) return core::result::Err(io::Error(io::const_error::FAILED_TO_FILL_WHOLE_BUFFER));
        done += n;
    }
    return core::result::Ok();
}

void device_fill(core::slice::SliceMut<u8> bytes, bool insecure) {
    if (!insecure && !DEVICE_SEEDED.load(Ordering::Relaxed)) wait_for_seeding();
    const Device& device = DEVICE.cell.get_or_init([] { return open_read_only("/dev/urandom"); }, LUMO_HERE);
    if (device.is_err()) {
        core::panicking::panic_fmt(
            core::fmt::format_args<"failed to generate random data: {:?}">(device.error_unchecked()), LUMO_HERE);
    }
    core::result::Result<void, io::Error> r = read_all(device.value_unchecked(), bytes);
    if (r.is_err()) {
        core::panicking::panic_fmt(core::fmt::format_args<"failed to generate random data: {:?}">(r.error_unchecked()),
                                   LUMO_HERE);
    }
}

}  // namespace

void getrandom(core::slice::SliceMut<u8> bytes, bool insecure) {
    if (GETRANDOM_USABLE.load(Ordering::Relaxed)) {
        if (bytes.len() == 0) return;
        if (getrandom_loop(bytes, insecure)) return;
    }
    device_fill(bytes, insecure);
}

HashKeys hashmap_random_keys() {
    u8 b[16];
    getrandom(core::slice::SliceMut<u8>(b, 16), true);
    HashKeys k{0, 0};
    for (int i = 0; i < 8; ++i) {
        k.k0 |= static_cast<u64>(b[i]) << (8 * i);
        k.k1 |= static_cast<u64>(b[8 + i]) << (8 * i);
    }
    return k;
}

}  // namespace lumo::std::sys::random::linux

#pragma pop_macro("linux")

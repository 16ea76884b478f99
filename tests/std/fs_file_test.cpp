// Files checked against the kernel: open-flag rules and their messages, descriptor operations,
// statx metadata and times, advisory locks, and the debug forms (the mode string above all).
// tests/programs/old_kernel runs the metadata path on a "kernel" whose statx a seccomp filter
// refuses.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/fs/file.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::i32;
using lumo::u32;
using lumo::u64;
using lumo::u8;
using lumo::usize;
using lumo::core::io::ErrorKind;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
namespace fs = lumo::std::fs;
namespace fsu = lumo::std::sys::fs::unix;
namespace io = lumo::core::io;

namespace {

// A fresh directory under /tmp, removed with everything in it afterwards.
class TempDir {
public:
    // mkdtemp fills in the six X's in place, so the template has to be a writable array and not a
    // pointer to a literal. Its result points into that local array; path_ keeps a copy.
    TempDir() {
        char tmpl[] = "/tmp/lumo-fs-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    // Locals die in reverse order, so a File declared after the TempDir is closed before its
    // directory is removed. A failed rm aborts the whole run, because a destructor has no result
    // to report through.
    ~TempDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
    }
    std::string join(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// O_TRUNC lets a test call this again on the same path to replace the contents. The ASSERT macros
// need a void function and return from this helper alone: the test is marked failed, but its body
// goes on unless it checks.
void write_file(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

lumo::Str str(const std::string& s) { return lumo::Str(s.data(), s.size()); }
// The length comes from strlen, so the terminator is not counted and text with a zero byte inside
// would be cut there.
Slice<u8> bytes(const char* s) { return Slice<u8>(reinterpret_cast<const u8*>(s), std::strlen(s)); }

// Formats through `{}`, the form meant for users; the tests that want the debug form spell out
// `{:?}` themselves.
std::string error_text(const io::Error& e) { return lumo_test::fmt<"{}">(e); }

// The options of one case, as `r w a t c n` letters.
fsu::OpenOptions options(const char* letters) {
    fsu::OpenOptions o;
    for (const char* p = letters; *p; ++p) {
        // Options start at their defaults and a letter can only switch one on. An unknown letter
        // is skipped without a failure, so a typo in a case table quietly tests a smaller set.
        switch (*p) {
            case 'r': o.read(true); break;
            case 'w': o.write(true); break;
            case 'a': o.append(true); break;
            case 't': o.truncate(true); break;
            case 'c': o.create(true); break;
            case 'n': o.create_new(true); break;
        }
    }
    return o;
}

}  // namespace

// The cases also fix which rule wins. `c` alone gets the creation message, not the one about
// missing access. Append implies writing, so `a` and `wa` give the same flags. `n` overrides
// truncation: `wtcn` has O_EXCL but no O_TRUNC, and `atn` is accepted although `at` is refused.
TEST(OpenOptions, FlagsFromEachCombination) {
    struct Case {
        const char* letters;
        int flags;  // -1: an InvalidInput error with `message`
        const char* message;
    };
    const Case cases[] = {
        {"", -1, "must specify at least one of read, write, or append access"},
        {"c", -1, "creating or truncating a file requires write or append access"},
        {"rt", -1, "creating or truncating a file requires write or append access"},
        {"rn", -1, "creating or truncating a file requires write or append access"},
        {"at", -1, "append and truncate cannot both be enabled"},
        {"wat", -1, "append and truncate cannot both be enabled"},
        {"r", O_RDONLY, nullptr},
        {"w", O_WRONLY, nullptr},
        {"rw", O_RDWR, nullptr},
        {"a", O_WRONLY | O_APPEND, nullptr},
        {"wa", O_WRONLY | O_APPEND, nullptr},
        {"ra", O_RDWR | O_APPEND, nullptr},
        {"wc", O_WRONLY | O_CREAT, nullptr},
        {"wtc", O_WRONLY | O_CREAT | O_TRUNC, nullptr},
        {"wtcn", O_WRONLY | O_CREAT | O_EXCL, nullptr},
        {"atn", O_WRONLY | O_APPEND | O_CREAT | O_EXCL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        auto r = options(c.letters).flags();
        if (c.flags == -1) {
            // The accessors below do not check the state, so it is asserted first. A failure here
            // ends the whole test, and the cases after this one do not run.
            ASSERT_TRUE(r.is_err());
            EXPECT_EQ(r.error_unchecked().kind(), ErrorKind::InvalidInput);
            EXPECT_TRUE(r.error_unchecked().is_custom());
            EXPECT_EQ(error_text(r.error_unchecked()), c.message);
        } else {
            ASSERT_TRUE(r.is_ok());
            // Close-on-exec is expected with every accepted combination, so the table leaves it
            // out and it is added here.
            EXPECT_EQ(r.value_unchecked(), c.flags | O_CLOEXEC);
        }
    }
}

TEST(OpenOptions, CustomFlagsKeepTheAccessModeAndCloseOnExec) {
    fsu::OpenOptions o = options("r");
    // On Linux O_RDONLY is 0 and O_RDWR is 2, so simply OR-ing the custom flags in would turn this
    // into a read-write open. The access bits must be dropped from them while O_NOFOLLOW passes
    // through.
    o.custom_flags(O_RDWR | O_NOFOLLOW);
    EXPECT_EQ(o.flags().unwrap(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

    TempDir dir;
    write_file(dir.join("f"), "x");
    fs::File f = fs::OpenOptions().read(true).custom_flags(O_RDWR).open(str(dir.join("f"))).unwrap();
    // The same rule, now as the kernel sees it. F_GETFL reports the access mode of the open file;
    // close-on-exec belongs to the descriptor and needs the separate F_GETFD.
    int fl = ::fcntl(f.as_raw_fd(), F_GETFL);
    EXPECT_EQ(fl & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(::fcntl(f.as_raw_fd(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(f.write(bytes("y")).is_err());
}

TEST(OpenOptions, ErrorsBeforeAnySystemCall) {
    // The path does not exist: the options are refused before the kernel could say so.
    auto r = fs::OpenOptions().create(true).open("/nonexistent/dir/file");
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(error_text(r.error_unchecked()), "creating or truncating a file requires write or append access");
    // The explicit length of 3 keeps the zero byte inside the name. As a C string it would end
    // after `a`, and a different file would be looked up.
    auto nul = fs::File::open(lumo::Str("a\0b", 3));
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(error_text(nul.error_unchecked()), "file name contained an unexpected NUL byte");
    EXPECT_EQ(nul.error_unchecked().kind(), ErrorKind::InvalidInput);
    // The counterpart to the cases above: valid options and a valid name do reach the kernel, and
    // its ENOENT comes back as NotFound.
    auto missing = fs::File::open("/nonexistent/file");
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(missing.error_unchecked().kind(), ErrorKind::NotFound);
}

TEST(OpenOptions, CreateNewRefusesAnExistingFile) {
    TempDir dir;
    std::string p = dir.join("new");
    fs::File a = fs::File::create_new(str(p)).unwrap();
    auto b = fs::File::create_new(str(p));
    ASSERT_TRUE(b.is_err());
    EXPECT_EQ(b.error_unchecked().kind(), ErrorKind::AlreadyExists);
    // With append and truncate, create_new still means O_EXCL.
    auto c = fs::OpenOptions().append(true).truncate(true).create_new(true).open(str(p));
    ASSERT_TRUE(c.is_err());
    // AlreadyExists comes from the open itself. InvalidInput here would mean that the rule against
    // append with truncate had fired in spite of create_new.
    EXPECT_EQ(c.error_unchecked().kind(), ErrorKind::AlreadyExists);
}

TEST(File, ReadWriteSeekAndPositionalCalls) {
    TempDir dir;
    std::string p = dir.join("rw");
    fs::File f = fs::OpenOptions().read(true).write(true).create(true).open(str(p)).unwrap();
    ASSERT_TRUE(f.write_all(bytes("hello world")).is_ok());
    EXPECT_EQ(f.stream_position().unwrap(), 11u);
    EXPECT_EQ(f.seek(lumo::std::io::SeekFrom::start(6)).unwrap(), 6u);
    u8 buf[16];
    // The buffer has room for 16 bytes but only 5 remain after offset 6, so a short count is the
    // right answer and not an error.
    EXPECT_EQ(f.read(SliceMut<u8>(buf, 16)).unwrap(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "world");
    // The read left the offset at 11. Five back from the end is 11 - 5 = 6, and six back from
    // there is 0. The next step would go below zero; it must fail and leave the offset at 0, which
    // the stream_position check after the positional calls relies on.
    EXPECT_EQ(f.seek(lumo::std::io::SeekFrom::end(-5)).unwrap(), 6u);
    EXPECT_EQ(f.seek(lumo::std::io::SeekFrom::current(-6)).unwrap(), 0u);
    EXPECT_EQ(f.seek(lumo::std::io::SeekFrom::current(-1)).error_unchecked().kind(), ErrorKind::InvalidInput);
    // Positional calls leave the offset alone.
    EXPECT_EQ(f.write_at(bytes("W"), 6).unwrap(), 1u);
    // Bytes 5 to 7 are the space, the `W` just written over `w` at 6, and the `o` after it.
    EXPECT_EQ(f.read_at(SliceMut<u8>(buf, 3), 5).unwrap(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), " Wo");
    EXPECT_EQ(f.stream_position().unwrap(), 0u);
    EXPECT_TRUE(f.sync_all().is_ok());
    EXPECT_TRUE(f.sync_data().is_ok());
    fs::File g = f.try_clone().unwrap();
    // The duplicate must not land on 0, 1 or 2, where it would pass for a standard stream.
    EXPECT_GE(g.as_raw_fd(), 3);
    EXPECT_EQ(g.seek(lumo::std::io::SeekFrom::start(2)).unwrap(), 2u);
    EXPECT_EQ(f.stream_position().unwrap(), 2u);  // one open file, one offset
}

TEST(File, StreamLenOfAnEmptyFileKeepsTheOffset) {
    TempDir dir;
    std::string p = dir.join("empty");
    fs::File f = fs::OpenOptions().read(true).write(true).create(true).open(str(p)).unwrap();
    // Seeking past the end is allowed and does not grow the file. This puts the offset at 10 with
    // a length of 0, so a stream_len that moves the offset to find the end has to put it back.
    EXPECT_EQ(f.seek(lumo::std::io::SeekFrom::start(10)).unwrap(), 10u);
    EXPECT_EQ(f.stream_len().unwrap(), 0u);
    EXPECT_EQ(f.stream_position().unwrap(), 10u);
    ASSERT_TRUE(f.write_all(bytes("abc")).is_ok());
    // The write began at offset 10, so the length is 10 + 3 = 13, with a hole of ten zero bytes in
    // front of the text.
    EXPECT_EQ(f.stream_len().unwrap(), 13u);
    // A /proc file reports size 0; its length is where the end is.
    fs::File proc = fs::File::open("/proc/self/stat").unwrap();
    EXPECT_EQ(proc.metadata().unwrap().len(), 0u);
}

TEST(File, SetLenTruncatesExtendsAndRefusesHugeSizes) {
    TempDir dir;
    fs::File f = fs::OpenOptions().read(true).write(true).create(true).open(str(dir.join("len"))).unwrap();
    ASSERT_TRUE(f.write_all(bytes("0123456789")).is_ok());
    ASSERT_TRUE(f.set_len(4).is_ok());
    EXPECT_EQ(f.metadata().unwrap().len(), 4u);
    ASSERT_TRUE(f.set_len(4096).is_ok());
    EXPECT_EQ(f.metadata().unwrap().len(), 4096u);
    // 2^63 is one more than the largest signed 64-bit file offset. The kernel's EINVAL would also
    // give InvalidInput, so is_custom is what shows that the size was refused before the call. The
    // last length check confirms that the file still has 4096 bytes.
    auto huge = f.set_len(u64{1} << 63);
    ASSERT_TRUE(huge.is_err());
    EXPECT_EQ(huge.error_unchecked().kind(), ErrorKind::InvalidInput);
    EXPECT_TRUE(huge.error_unchecked().is_custom());
    EXPECT_EQ(f.metadata().unwrap().len(), 4096u);
}

TEST(File, ReadToEndReservesWhatIsLeftOnce) {
    TempDir dir;
    std::string p = dir.join("big");
    std::string text(100000, 'q');
    write_file(p, text);
    fs::File f = fs::File::open(str(p)).unwrap();
    EXPECT_EQ(f.seek(lumo::std::io::SeekFrom::start(1000)).unwrap(), 1000u);
    lumo::alloc::vec::Vec<u8> v;
    // 100000 - 1000 = 99000 bytes are left to read. Growth through powers of two would end at a
    // capacity of 131072, above the limit of 107192 checked below.
    EXPECT_EQ(f.read_to_end(v).unwrap(), 99000u);
    EXPECT_EQ(v.len(), 99000u);
    EXPECT_LT(v.capacity(), 99000u + 8192u);  // the hint, not doubling growth
    // Text: invalid UTF-8 leaves the string as it was.
    write_file(p, std::string("ok\xff"));
    fs::File g = fs::File::open(str(p)).unwrap();
    lumo::alloc::string::String s = lumo::alloc::string::String::from("keep");
    auto r = g.read_to_string(s);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(error_text(r.error_unchecked()), "stream did not contain valid UTF-8");
    EXPECT_EQ(std::string(s.as_str().data(), s.len()), "keep");
}

TEST(Metadata, StatxFillsTheRecordAndDecidesAvailability) {
    TempDir dir;
    std::string p = dir.join("m");
    write_file(p, "12345");
    fs::Metadata m = fs::metadata(str(p)).unwrap();
    // This load has to follow a metadata call, since that is what settles the value. It is shared
    // by the whole process, so an earlier test may already have settled it.
    EXPECT_EQ(fsu::STATX_AVAILABILITY.load(lumo::core::sync::atomic::Ordering::Relaxed), fsu::STATX_PRESENT);
    // stat64 from the C library is the independent reference for the fields compared below.
    struct stat64 st;
    ASSERT_EQ(::stat64(p.c_str(), &st), 0);
    EXPECT_TRUE(m.as_inner().statx_extra.is_some());
    EXPECT_EQ(m.len(), 5u);
    EXPECT_TRUE(m.is_file());
    EXPECT_EQ(m.dev(), st.st_dev);
    EXPECT_EQ(m.ino(), st.st_ino);
    EXPECT_EQ(m.mode(), st.st_mode);
    EXPECT_EQ(m.nlink(), st.st_nlink);
    EXPECT_EQ(m.mtime(), st.st_mtim.tv_sec);
    EXPECT_EQ(m.mtime_nsec(), st.st_mtim.tv_nsec);
    EXPECT_EQ(m.blocks(), static_cast<u64>(st.st_blocks));
    // A device's numbers compose as the C library composes them.
    fs::Metadata null = fs::metadata("/dev/null").unwrap();
    ASSERT_EQ(::stat64("/dev/null", &st), 0);
    // statx delivers the major and minor numbers separately, so they have to be packed into one.
    // On Linux /dev/null is 1:3, which the C library packs as 0x103.
    EXPECT_EQ(null.rdev(), st.st_rdev);
    EXPECT_TRUE(null.file_type().is_char_device());
    // The birth time, when the file system keeps one, is not after the modification.
    auto created = m.created();
    if (created.is_ok()) {
        EXPECT_LE(created.value_unchecked(), m.modified().unwrap());
    } else {
        EXPECT_EQ(error_text(created.error_unchecked()), "creation time is not available for the filesystem");
    }
}

TEST(Metadata, SymlinkMetadataDescribesTheLink) {
    TempDir dir;
    write_file(dir.join("target"), "abc");
    // The link text is relative and is resolved from the link's own directory, so it reaches the
    // target wherever the temporary directory lies.
    ASSERT_EQ(::symlink("target", dir.join("link").c_str()), 0);
    EXPECT_TRUE(fs::metadata(str(dir.join("link"))).unwrap().is_file());
    fs::Metadata l = fs::symlink_metadata(str(dir.join("link"))).unwrap();
    EXPECT_TRUE(l.is_symlink());
    EXPECT_TRUE(l.file_type().is_symlink());
    EXPECT_EQ(l.len(), 6u);  // "target"
    EXPECT_EQ(fs::metadata(str(dir.join("none"))).error_unchecked().kind(), ErrorKind::NotFound);
}

TEST(Metadata, TimesOutOfRangeAndMissingBirthTime) {
    fsu::FileAttr a;
    // Nanoseconds run from 0 to 999999999. The two times sit on either side of that limit: the
    // modification time is the first value refused, the access time the last one accepted.
    a.mtime = fsu::RawTime{5, 1000000000};
    a.atime = fsu::RawTime{5, 999999999};
    EXPECT_EQ(error_text(a.modified().error_unchecked()), "invalid timestamp");
    EXPECT_EQ(a.modified().error_unchecked().kind(), ErrorKind::InvalidData);
    EXPECT_TRUE(a.accessed().is_ok());
    // A record without statx_extra blames the platform; one that has it but lacks the birth time
    // blames the file system.
    EXPECT_EQ(error_text(a.created().error_unchecked()), "creation time is not available on this platform currently");
    // This mask and the later 0xfff differ in bit 0x800 alone. Without it the birth time is
    // refused although the field holds one; with it the time is used, and then checked for range
    // like the others.
    a.statx_extra = fsu::StatxExtra{0x7ff, fsu::RawTime{1, 0}};
    EXPECT_EQ(error_text(a.created().error_unchecked()), "creation time is not available for the filesystem");
    a.statx_extra = fsu::StatxExtra{0xfff, fsu::RawTime{1, 1000000000}};
    EXPECT_EQ(error_text(a.created().error_unchecked()), "invalid timestamp");
    a.statx_extra = fsu::StatxExtra{0xfff, fsu::RawTime{7, 8}};
    EXPECT_EQ(a.created().unwrap().as_timespec().tv_sec(), 7);
    // Debug leaves out what cannot be given.
    a.mode = 0100600;
    a.size = 3;
    fs::Metadata m(a);
    // The modification time is still the invalid one, so the expected text has no `modified`
    // entry. `created` shows the last statx_extra, 7 and 8.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(m),
              "Metadata { file_type: FileType { is_file: true, is_dir: false, is_symlink: false, .. }, "
              "permissions: Permissions(FilePermissions { mode: 0o100600 (-rw-------) }), len: 3, "
              "accessed: SystemTime { tv_sec: 5, tv_nsec: 999999999 }, "
              "created: SystemTime { tv_sec: 7, tv_nsec: 8 }, .. }");
}

TEST(FileTimes, SettingOneTimeLeavesTheOther) {
    TempDir dir;
    std::string p = dir.join("t");
    write_file(p, "t");
    using lumo::std::sys::pal::unix::time::Timespec;
    auto at = [](lumo::i64 s, lumo::u32 ns) { return lumo::std::time::SystemTime::from_timespec(Timespec::new_unchecked(s, ns)); };
    fs::File f = fs::OpenOptions().write(true).open(str(p)).unwrap();
    ASSERT_TRUE(f.set_times(fs::FileTimes().set_accessed(at(1000, 5)).set_modified(at(2000, 6))).is_ok());
    // Only the modification time is given. The access time must stay at 1000 s and 5 ns, not
    // become zero or the current time.
    ASSERT_TRUE(f.set_modified(at(3000, 7)).is_ok());
    fs::Metadata m = f.metadata().unwrap();
    EXPECT_EQ(m.atime(), 1000);
    EXPECT_EQ(m.atime_nsec(), 5);
    EXPECT_EQ(m.modified().unwrap(), at(3000, 7));
    // By path; and on a link itself without touching the target.
    ASSERT_TRUE(fs::set_times(str(p), fs::FileTimes().set_accessed(at(4000, 0))).is_ok());
    m = fs::metadata(str(p)).unwrap();
    EXPECT_EQ(m.accessed().unwrap(), at(4000, 0));
    EXPECT_EQ(m.modified().unwrap(), at(3000, 7));
    ASSERT_EQ(::symlink("t", dir.join("l").c_str()), 0);
    ASSERT_TRUE(fs::set_times_nofollow(str(dir.join("l")), fs::FileTimes().set_modified(at(5000, 0))).is_ok());
    // The link now has 5000 while its target keeps 3000, so the call acted on the link itself.
    EXPECT_EQ(fs::symlink_metadata(str(dir.join("l"))).unwrap().mtime(), 5000);
    EXPECT_EQ(fs::metadata(str(p)).unwrap().mtime(), 3000);
}

TEST(Permissions, SetByDescriptorPathAndNotThroughLinks) {
    TempDir dir;
    std::string p = dir.join("p");
    write_file(p, "p");
    fs::File f = fs::File::open(str(p)).unwrap();
    // Changing a mode depends on owning the file, not on how it was opened, so a read-only
    // descriptor is enough.
    ASSERT_TRUE(f.set_permissions(fs::Permissions::from_mode(0600)).is_ok());
    // mode() also carries the file type bits; 07777 keeps the permission, set-id and sticky bits.
    EXPECT_EQ(fs::metadata(str(p)).unwrap().permissions().mode() & 07777, 0600u);
    fs::Permissions perm = fs::metadata(str(p)).unwrap().permissions();
    // This changes the local value and not the file, which follows with set_permissions. 0600
    // loses its write bit and becomes 0400.
    perm.set_readonly(true);
    EXPECT_TRUE(perm.readonly());
    ASSERT_TRUE(fs::set_permissions(str(p), perm).is_ok());
    EXPECT_EQ(fs::metadata(str(p)).unwrap().permissions().mode() & 07777, 0400u);
    ASSERT_TRUE(fs::set_permissions_nofollow(str(p), fs::Permissions::from_mode(0640)).is_ok());
    EXPECT_EQ(fs::metadata(str(p)).unwrap().permissions().mode() & 07777, 0640u);
    // Linux cannot change a link's own mode: the first (Unsupported) error, target untouched.
    ASSERT_EQ(::symlink("p", dir.join("l").c_str()), 0);
    auto r = fs::set_permissions_nofollow(str(dir.join("l")), fs::Permissions::from_mode(0600));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error_unchecked().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(fs::metadata(str(p)).unwrap().permissions().mode() & 07777, 0640u);
}

TEST(Path, FifoAndOwnership) {
    TempDir dir;
    std::string p = dir.join("fifo");
    ASSERT_TRUE(lumo::std::os::unix::fs::mkfifo(str(p), fs::Permissions::from_mode(0600)).is_ok());
    // Metadata is taken by path because opening a FIFO for reading would block until a writer
    // appears.
    fs::Metadata m = fs::metadata(str(p)).unwrap();
    EXPECT_TRUE(m.file_type().is_fifo());
    EXPECT_EQ(lumo_test::fmt<"{:?}">(m.permissions()), "Permissions(FilePermissions { mode: 0o010600 (prw-------) })");
    // Unchanged ids succeed for the owner.
    namespace ufs = lumo::std::os::unix::fs;
    // None leaves that id as it is. The lchown below passes the current ids explicitly, which an
    // owner without privileges may also do.
    EXPECT_TRUE(ufs::chown(str(p), lumo::core::option::None, lumo::core::option::None).is_ok());
    EXPECT_TRUE(ufs::lchown(str(p), m.uid(), m.gid()).is_ok());
    EXPECT_EQ(ufs::mkfifo(str(p), fs::Permissions::from_mode(0600)).error_unchecked().kind(), ErrorKind::AlreadyExists);
}

TEST(File, LocksAndTheirErrors) {
    TempDir dir;
    std::string p = dir.join("lock");
    write_file(p, "l");
    fs::File a = fs::File::open(str(p)).unwrap();
    fs::File b = fs::File::open(str(p)).unwrap();  // its own open file: flock sees two owners
    ASSERT_TRUE(a.lock().is_ok());
    auto r = b.try_lock();
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error_unchecked().is_would_block());
    EXPECT_EQ(lumo_test::fmt<"{}">(r.error_unchecked()), "lock acquisition failed because the operation would block");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(r.error_unchecked()), "\"WouldBlock\"");
    // An exclusive lock keeps out shared ones too. After the switch below, two shared locks are
    // held side by side.
    EXPECT_TRUE(b.try_lock_shared().is_err());
    ASSERT_TRUE(a.unlock().is_ok());
    ASSERT_TRUE(a.lock_shared().is_ok());
    EXPECT_TRUE(b.try_lock_shared().is_ok());
    EXPECT_TRUE(b.unlock().is_ok());
    ASSERT_TRUE(a.unlock().is_ok());
    // An exclusive lock needs every other holder gone, so this works only after `a` has given up
    // its shared lock.
    EXPECT_TRUE(b.try_lock().is_ok());
    // Any other failure is an Error that prints as the error inside.
    fsu::TryLockError e = fsu::TryLockError::error(io::Error(ErrorKind::Other));
    // The `{}` form is one fixed sentence that does not name the cause; the inner error shows in
    // the `{:?}` form.
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "lock acquisition failed due to I/O error");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e), "Kind(Other)");
}

TEST(Debug, ModeStrings) {
    struct Case {
        u32 mode;
        const char* text;
    };
    // Set-id bits take the place of the execute letter: lower case if execute is set, upper case
    // if not. In 0104644 the owner has rw without x, hence `rwS`; in 0102710 the group has x,
    // hence `--s`. The sticky bit does the same to the last letter, but for directories alone. The
    // number is padded to six octal digits.
    const Case cases[] = {
        {0100644, "0o100644 (-rw-r--r--)"},
        {0041777, "0o041777 (drwxrwxrwt)"},
        {0041776, "0o041776 (drwxrwxrwT)"},
        {0100001, "0o100001 (---------x)"},
        {0101000, "0o101000 (----------)"},  // sticky on a file prints nothing special
        {0104755, "0o104755 (-rwsr-xr-x)"},
        {0104644, "0o104644 (-rwSr--r--)"},
        {0102710, "0o102710 (-rwx--s---)"},
        {0102700, "0o102700 (-rwx--S---)"},
        {0120777, "0o120777 (lrwxrwxrwx)"},
        {0060660, "0o060660 (brw-rw----)"},
        {0020666, "0o020666 (crw-rw-rw-)"},
        {0010600, "0o010600 (prw-------)"},
        {0140755, "0o140755"},  // a socket: the number alone
        {0000644, "0o000644"},  // no type at all
        {0644, "0o000644"},
    };
    for (const Case& c : cases) {
        fsu::Mode m{c.mode};
        EXPECT_EQ(lumo_test::fmt<"{:?}">(m), c.text) << std::oct << c.mode;
    }
    EXPECT_EQ(lumo_test::fmt<"{:?}">(fs::FileType(fsu::FileType(0040755))),
              "FileType { is_file: false, is_dir: true, is_symlink: false, .. }");
    // The inner type keeps only the type bits, so 0040755 prints as 0o040000 with no permissions
    // set.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(fsu::FileType(0040755)), "FileType { mode: 0o040000 (d---------) }");
    // The custom flags print in decimal, and 131072 is O_NOFOLLOW on x86-64. The mode prints in
    // octal; 0o000666 is the default, since nothing sets it here.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(fs::OpenOptions().read(true).custom_flags(O_NOFOLLOW)),
              "OpenOptions { read: true, write: false, append: false, truncate: false, create: false, "
              "create_new: false, custom_flags: 131072, mode: 0o000666 }");
}

TEST(Debug, FileShowsPathAndAccess) {
    TempDir dir;
    std::string p = dir.join("dbg");
    write_file(p, "d");
    struct Case {
        const char* letters;
        const char* access;
    };
    const Case cases[] = {{"r", "read: true, write: false"}, {"w", "read: false, write: true"}, {"rw", "read: true, write: true"}};
    for (const Case& c : cases) {
        fs::File f = fs::File(fsu::File::open(str(p), options(c.letters)).unwrap());
        // The descriptor number depends on what else is open, so the expected text is built from
        // the real one.
        std::string want = "File { fd: " + std::to_string(f.as_raw_fd()) + ", path: \"" + p + "\", " + c.access + " }";
        EXPECT_EQ(lumo_test::fmt<"{:?}">(f), want);
    }
    // O_PATH descriptors have access mode bits the kernel calls neither.
    int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
    // No path is passed in here, so the one in the debug text has to be found from the descriptor.
    // The access part of the text is left unchecked.
    fs::File f = fs::File::from_raw_fd(fd);
    std::string text = lumo_test::fmt<"{:?}">(f);
    EXPECT_NE(text.find("path: \"" + p + "\""), std::string::npos) << text;
}

TEST(Statx, ProbeOnAKernelWithoutStatx) {
    // tests/programs/old_kernel refuses statx with ENOSYS through seccomp, then reports what the
    // metadata path decided.
    std::string prog = std::string(LUMO_TEST_PROGRAMS_DIR) + "/old_kernel";
    // The check needs its own process: a seccomp filter cannot be removed once installed, and the
    // decision about statx is kept process-wide. execl returns only if it fails; _exit then ends
    // the child with 127 without running the parent's exit handlers or flushing its copied
    // buffers.
    auto r = lumo_test::run_child([&] {
        ::execl(prog.c_str(), prog.c_str(), "statx", static_cast<char*>(nullptr));
        ::_exit(127);
    });
    ASSERT_TRUE(r.exited()) << r.err;
    // 77 is the program's way to say that it could not install the filter. It has to be tested
    // before the check for 0, or such a machine would report a failure instead of a skip.
    if (r.exit_code() == 77) GTEST_SKIP() << "seccomp is not available here: " << r.out;
    ASSERT_EQ(r.exit_code(), 0) << r.out << r.err;
    // The `created` line is the message that a record without statx_extra gives, so the fallback
    // metadata carries none, while the length is still right.
    EXPECT_EQ(r.out,
              "availability 2\n"
              "len 5\n"
              "created: creation time is not available on this platform currently\n"
              "symlink len 1\n"
              "statx calls 2\n");
}

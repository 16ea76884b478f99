// The environment, arguments and directories: the snapshots against what the kernel and the C
// library hold, the cutting of environment entries, the lock every library access takes, the
// working directory past its first buffer, and the HOME and TMPDIR fallbacks. Arguments and
// odd environments are handed to tests/programs/env_probe with execve().
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/env/args.hpp>
#include <lumo/std/env/dirs.hpp>
#include <lumo/std/env/vars.hpp>
#include <lumo/std/panic/backtrace_style.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/env/unix.hpp>
#include <lumo/std/sys/path/unix.hpp>

#include <gtest/gtest.h>

#include <errno.h>
#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"

namespace env = lumo::std::env;
namespace sysenv = lumo::std::sys::env::unix;
using lumo::std::ffi::os_str::OsStr;
using lumo::std::ffi::os_str::OsString;
using lumo::std::path::PathBuf;

namespace {

// Copies the formatted text into a std::string before the local s, which owns it, goes away. The
// copy goes by length, so a zero byte in the output would not cut it short.
template <class T>
std::string debug(const T& v) {
    auto s = lumo::alloc::fmt::format<"{:?}">(v);
    return std::string(reinterpret_cast<const char*>(s.as_str().data()), s.as_str().len());
}
template <class T>
std::string display(const T& v) {
    auto s = lumo::alloc::fmt::format<"{}">(v);
    return std::string(reinterpret_cast<const char*>(s.as_str().data()), s.as_str().len());
}
// Copies by length and checks no encoding, so zero bytes and bytes that are not UTF-8 reach the
// comparisons as they are.
std::string bytes(lumo::core::slice::Slice<lumo::u8> b) { return std::string(reinterpret_cast<const char*>(b.data()), b.len()); }
// The length comes from the std::string and not from a terminator, which is what lets tests pass
// names with a zero byte inside. The slice points into s, so keep s alive while the result is in
// use.
OsStr os(const std::string& s) {
    return OsStr::from_bytes(lumo::core::slice::Slice<lumo::u8>(reinterpret_cast<const lumo::u8*>(s.data()), s.size()));
}

// Runs env_probe with exactly these arguments (after the program path) and environment.
lumo_test::ChildResult probe(std::vector<std::string> args, std::vector<std::string> environment) {
    std::string program = LUMO_TEST_PROGRAMS_DIR "/env_probe";
    // args is taken by value, so putting the program path in front as argv[0] leaves the caller's
    // list alone.
    args.insert(args.begin(), program);
    return lumo_test::run_child([&] {
        // Both arrays hold pointers into the strings of args and environment, which must stay
        // unchanged until execve() has read them. Each array ends with the null pointer that
        // execve() requires.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve() fails, since on success it does not return. _exit() ends the
        // child without running exit handlers or flushing stdio buffers.
        _exit(127);
    });
}

// Reads the kernel's own record of the command line, where each argument ends in a zero byte. The
// bytes "a\0\0b\0" give "a", "" and "b", so empty arguments are kept; bytes after the last zero
// would be dropped.
std::vector<std::string> proc_cmdline() {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == '\0') {
            out.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Walks the pieces front to back and copies each one out, so that whole lists can be compared with
// ==.
std::vector<std::string> split_all(const std::string& list) {
    std::vector<std::string> out;
    for (PathBuf p : env::split_paths(os(list))) out.push_back(bytes(p.as_bytes()));
    return out;
}

}  // namespace

// ---- arguments

TEST(EnvArgs, SnapshotIsWhatTheKernelStartedTheProcessWith) {
    // Nothing in this test program stores the arguments: the load-time capture did. GoogleTest
    // takes its own flags out of the vector (shifting the rest down), so they are not expected.
    std::vector<std::string> expected;
    // rfind() with position 0 can only match at the start, so this drops arguments that begin with
    // --gtest_ and keeps those that merely contain it.
    for (const std::string& a : proc_cmdline())
        if (a.rfind("--gtest_", 0) != 0) expected.push_back(a);
    // The program name at least must be here. Without this check, an unreadable /proc file would
    // give an empty expectation.
    ASSERT_FALSE(expected.empty());
    env::ArgsOs a = env::args_os();
    EXPECT_EQ(a.len(), expected.size());
    std::vector<std::string> seen;
    for (OsString s : a) seen.push_back(bytes(s.as_bytes()));
    EXPECT_EQ(seen, expected);

    // The text form yields the same list only because these arguments are valid UTF-8; one that is
    // not makes the iterator panic, as a later test shows.
    std::vector<std::string> text;
    for (lumo::alloc::string::String s : env::args()) text.push_back(bytes(s.as_bytes()));
    EXPECT_EQ(text, expected);
}

// The list is consumed from both ends: p from the front and c from the back leave a and b, then b
// from the back and a from the front leave nothing. After that, both ends must keep to none and
// not hand out an item twice.
TEST(EnvArgs, BothEndsMeetInTheMiddle) {
    lumo::alloc::vec::Vec<OsString> v;
    for (const char* s : {"p", "a", "b", "c"}) v.push(OsString::from(OsStr(s)));
    // The cast is a move. Building the iterator straight from a vector makes the test independent
    // of how the process was started.
    env::ArgsOs a(static_cast<lumo::alloc::vec::Vec<OsString>&&>(v));
    EXPECT_EQ(bytes(a.next().unwrap().as_bytes()), "p");
    EXPECT_EQ(bytes(a.next_back().unwrap().as_bytes()), "c");
    EXPECT_EQ(a.len(), 2u);
    // The debug form lists only what has not been taken yet.
    EXPECT_EQ(debug(a), R"(ArgsOs { inner: ["a", "b"] })");
    EXPECT_EQ(bytes(a.next_back().unwrap().as_bytes()), "b");
    EXPECT_EQ(bytes(a.next().unwrap().as_bytes()), "a");
    EXPECT_TRUE(a.next().is_none());
    EXPECT_TRUE(a.next_back().is_none());
    EXPECT_EQ(a.len(), 0u);
    // Args wraps an ArgsOs but prints the list directly under its own name, without a nested
    // ArgsOs.
    EXPECT_EQ(debug(env::Args(static_cast<env::ArgsOs&&>(a))), "Args { inner: [] }");
}

TEST(EnvArgs, DebugFormsOfAProgramsArguments) {
    // 0xFF and 0xFE never occur in UTF-8, so the debug form has to escape each as \xFF and \xFE,
    // while the space in "two words" stays as it is inside the quotes.
    auto r = probe({"args_os", "two words", "\xff\xfe"}, {});
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.out, std::string("ArgsOs { inner: [\"") + LUMO_TEST_PROGRAMS_DIR +
                         "/env_probe\", \"args_os\", \"two words\", \"\\xFF\\xFE\"] }\n");
}

TEST(EnvArgs, AnArgumentThatIsNotUtf8PanicsWhenItIsTaken) {
    // The conversion to text happens item by item: what comes before the bad argument is printed,
    // and "never" is not reached. A signal and a nonzero exit status both count as a panic.
    auto r = probe({"args", "fine", "bad\xff", "never"}, {});
    EXPECT_TRUE(r.signaled() || r.exit_code() != 0);
    // The arguments before it came out as text.
    EXPECT_EQ(r.out, std::string(LUMO_TEST_PROGRAMS_DIR) + "/env_probe\nargs\nfine\n");
    EXPECT_NE(r.err.find("called `Result::unwrap()` on an `Err` value: \"bad\\xFF\""), std::string::npos) << r.err;
}

// ---- variables

TEST(EnvVars, EntriesAreCutAtTheFirstEqualsSignAfterTheFirstByte) {
    // The search for the equals sign skips the first byte, so "=A=B" becomes the name "=A" with
    // value "B", and "=" alone has no cut and is dropped. "X", "AB" and the empty entry have none
    // either. "K=" keeps an empty value, and "N=v=w" is cut at its first sign only.
    auto r = probe({"vars_os"}, {"=A=B", "X", "=", "K=", "N=v=w", "", "AB"});
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.out, R"(VarsOs { inner: [("=A", "B"), ("K", ""), ("N", "v=w")] })" "\n");
}

TEST(EnvVars, VarKeepsTheBytesOfAValueThatIsNotUnicode) {
    const struct {
        const char* name;
        const char* out;
    } cases[] = {
        {"BAD", "err environment variable was not valid unicode: \"\\xFFok\"\n"},
        {"GOOD", "ok caf\xc3\xa9\n"},
        {"EMPTY", "ok \n"},
        {"MISSING", "err environment variable not found\n"},
    };
    for (const auto& c : cases) {
        // Each name is looked up in a fresh process with the same three entries. EMPTY is present
        // with no bytes in its value, which must stay distinct from MISSING.
        auto r = probe({"var", c.name}, {"BAD=\xffok", "GOOD=caf\xc3\xa9", "EMPTY="});
        EXPECT_EQ(r.out, c.out) << c.name << ": " << r.err;
    }
}

TEST(EnvVars, VarsPanicsWhenItReachesAValueThatIsNotUnicode) {
    // GOOD is printed before the iterator reaches BAD, so the check is made per entry and not when
    // the listing is created. LATER never appears.
    auto r = probe({"vars"}, {"GOOD=1", "BAD=\xff", "LATER=2"});
    EXPECT_TRUE(r.signaled() || r.exit_code() != 0);
    EXPECT_EQ(r.out, "GOOD=1\n");
    EXPECT_NE(r.err.find("called `Result::unwrap()` on an `Err` value: \"\\xFF\""), std::string::npos) << r.err;
    // The name is checked first.
    auto n = probe({"vars"}, {"\xfe=\xff"});
    // Name and value are both invalid here, and the message quotes \xFE, the name's byte.
    EXPECT_NE(n.err.find("`Err` value: \"\\xFE\""), std::string::npos) << n.err;
}

TEST(EnvVars, GetenvWithRunsTheOperationOnlyOnAPresentValue) {
    setenv("LUMO_WITH", "abc", 1);
    int calls = 0;
    auto count = [&](lumo::core::slice::Slice<lumo::u8> v) {
        ++calls;
        return bytes(v);
    };
    EXPECT_EQ(sysenv::getenv_with(OsStr("LUMO_WITH"), count).unwrap(), "abc");
    EXPECT_TRUE(sysenv::getenv_with(OsStr("LUMO_WITHOUT"), count).is_none());
    // The ten bytes are the nine of LUMO_WITH plus a zero. A lookup that stopped at the zero would
    // find the variable set above and run the operation a second time.
    EXPECT_TRUE(sysenv::getenv_with(os(std::string("LUMO_WITH\0", 10)), count).is_none());
    // One call for three lookups: neither the absent name nor the one with a zero byte may reach
    // the operation.
    EXPECT_EQ(calls, 1);
}

TEST(EnvVars, SetReadAndRemoveThroughTheCLibrary) {
    env::set_var(OsStr("LUMO_ENV_TEST"), OsStr("one"));
    // Reading back with the C library's own getenv() shows that the change lands in the real
    // environment and not in a private copy.
    EXPECT_STREQ(getenv("LUMO_ENV_TEST"), "one");
    env::set_var(OsStr("LUMO_ENV_TEST"), OsStr("two"));  // always overwrites
    EXPECT_EQ(bytes(env::var(OsStr("LUMO_ENV_TEST")).unwrap().as_bytes()), "two");
    EXPECT_EQ(bytes(env::var_os(OsStr("LUMO_ENV_TEST")).unwrap().as_bytes()), "two");
    env::remove_var(OsStr("LUMO_ENV_TEST"));
    EXPECT_EQ(getenv("LUMO_ENV_TEST"), nullptr);
    EXPECT_TRUE(env::var_os(OsStr("LUMO_ENV_TEST")).is_none());
    auto missing = env::var(OsStr("LUMO_ENV_TEST"));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(debug(missing.error_unchecked()), "NotPresent");
    // Removing what is not there is no error.
    EXPECT_TRUE(sysenv::unsetenv(OsStr("LUMO_ENV_TEST")).is_ok());
}

TEST(EnvVars, ANulByteFailsBeforeTheEnvironmentIsTouched) {
    setenv("LUMO", "kept", 1);
    // As a C string nul_name would read as "LUMO", the variable set just above, and nul_value as
    // "v". The explicit lengths 6 and 3 keep the bytes after the zero.
    const std::string nul_name("LUMO\0X", 6), nul_value("v\0w", 3);
    auto e = sysenv::setenv(os(nul_name), OsStr("x"));
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(display(e.error_unchecked()), "file name contained an unexpected NUL byte");
    EXPECT_EQ(e.error_unchecked().kind(), lumo::core::io::ErrorKind::InvalidInput);
    EXPECT_TRUE(sysenv::setenv(OsStr("LUMO_V"), os(nul_value)).is_err());
    // The failed call must not have stored the part of the value before the zero.
    EXPECT_EQ(getenv("LUMO_V"), nullptr);
    EXPECT_TRUE(sysenv::unsetenv(os(nul_name)).is_err());
    // Neither the rejected set nor the rejected remove may act on the shortened name LUMO.
    EXPECT_STREQ(getenv("LUMO"), "kept");
    // A lookup of such a name finds nothing, not the prefix before the zero.
    EXPECT_TRUE(sysenv::getenv(os(nul_name)).is_none());
    // Long names take the heap path of the conversion, with the same answers.
    const std::string long_name = std::string(500, 'L');
    EXPECT_TRUE(sysenv::setenv(os(long_name), OsStr("long")).is_ok());
    EXPECT_EQ(bytes(sysenv::getenv(os(long_name)).unwrap().as_bytes()), "long");
    // These 501 bytes are the existing 500-byte name plus a zero, so a shortened lookup would
    // wrongly succeed.
    EXPECT_TRUE(sysenv::getenv(os(long_name + std::string(1, '\0'))).is_none());
}

TEST(EnvVars, TheCLibrarysRefusalIsTheError) {
    // Unlike names with a zero byte, these two convert to C strings without trouble. It is
    // setenv() itself that refuses an empty name or one holding an equals sign, with EINVAL, so
    // the error has to carry an OS code.
    for (const char* name : {"", "A=B"}) {
        auto e = sysenv::setenv(OsStr(name), OsStr("x"));
        ASSERT_TRUE(e.is_err()) << name;
        ASSERT_TRUE(e.error_unchecked().is_os()) << name;
        EXPECT_EQ(e.error_unchecked().os_code_unchecked(), EINVAL) << name;
        EXPECT_TRUE(sysenv::unsetenv(OsStr(name)).is_err()) << name;
    }
    // set_var() and remove_var() return no error to the caller but panic, with the name and value
    // in quoted debug form. That is why an empty name still shows as a pair of quotes.
    auto msg = lumo_test::panic_message([] { env::set_var(OsStr("A=B"), OsStr("x")); });
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(*msg, "failed to set environment variable `\"A=B\"` to `\"x\"`: Invalid argument (os error 22)");
    auto rm = lumo_test::panic_message([] { env::remove_var(OsStr("")); });
    ASSERT_TRUE(rm.has_value());
    EXPECT_EQ(*rm, "failed to remove environment variable `\"\"`: Invalid argument (os error 22)");
}

TEST(EnvVars, ASnapshotIsNotChangedByLaterChanges) {
    setenv("LUMO_SNAP", "before", 1);
    env::VarsOs snap = env::vars_os();
    // The length is noted before the two changes below: one overwrites a value the snapshot holds,
    // the other adds a name it must not show.
    const size_t n = snap.len();
    setenv("LUMO_SNAP", "after", 1);
    setenv("LUMO_SNAP_NEW", "x", 1);
    EXPECT_EQ(snap.len(), n);
    std::string seen;
    size_t count = 0;
    for (auto&& [k, v] : snap) {
        ++count;
        if (bytes(k.as_bytes()) == "LUMO_SNAP") seen = bytes(v.as_bytes());
        EXPECT_NE(bytes(k.as_bytes()), "LUMO_SNAP_NEW");
    }
    EXPECT_EQ(count, n);
    EXPECT_EQ(seen, "before");
    // Text pairs from the back meet the front.
    env::Vars t = env::vars();
    // One pair is taken from each end, so the remaining length plus two must equal that of a fresh
    // listing. The two LUMO_SNAP variables set above guarantee that there are two pairs to take.
    auto last = t.next_back();
    auto first = t.next();
    ASSERT_TRUE(first.is_some() && last.is_some());
    EXPECT_EQ(t.len() + 2, env::vars().len());
}

TEST(EnvVars, ANullEnvironIsAnEmptySnapshot) {
    char** saved = environ;
    // environ may legally be null; glibc's clearenv() leaves it that way. It is put back before
    // the first expectation, so only the snapshot itself runs without an environment.
    environ = nullptr;
    env::VarsOs v = env::vars_os();
    environ = saved;
    EXPECT_EQ(v.len(), 0u);
    EXPECT_EQ(debug(v), "VarsOs { inner: [] }");
}

// ---- the environment lock

TEST(EnvLock, LookupsWaitForAWriterAndSoDoesTheBacktraceStyle) {
    setenv("LUMO_LOCKED", "v", 1);
    std::atomic<int> done{0};
    // The threads are declared outside the block below because they can be joined only after the
    // guard is gone. Joining them while the write lock is held would wait forever.
    std::thread reader, style;
    {
        sysenv::EnvWriteGuard w = sysenv::env_write_lock();
        reader = std::thread([&] {
            EXPECT_TRUE(sysenv::getenv(OsStr("LUMO_LOCKED")).is_some());
            done.fetch_add(1);
        });
        style = std::thread([&] {
            (void)lumo::std::panic::get_backtrace_style();
            done.fetch_add(1);
        });
        // Gives both threads time to reach the lock. On a slow machine a thread may not have
        // started yet, which can hide a missing lock but cannot make the next check fail wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(done.load(), 0) << "a lookup ran while the environment was being written";
    }
    reader.join();
    style.join();
    // Once the guard is released both calls must finish, which shows that they were waiting and
    // not stuck.
    EXPECT_EQ(done.load(), 2);
}

TEST(EnvLock, ListingsNeverSeeTheArrayThatAWriterReplaces) {
    // Adding variables makes the C library move `environ` to a larger block and free the old
    // one; a listing that walked it unlocked would read freed memory (which ASan reports).
    std::atomic<bool> stop{false};
    // Two writers add 300 distinct names each, while two readers list and look up until told to
    // stop.
    std::vector<std::thread> writers, readers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([w] {
            for (int i = 0; i < 300; ++i) {
                const std::string name = "LUMO_STRESS_" + std::to_string(w) + "_" + std::to_string(i);
                ASSERT_TRUE(sysenv::setenv(os(name), OsStr("v")).is_ok());
                // Removes the names numbered 0, 3, 6 and so on up to 297, so each writer leaves
                // 200 of its 300 behind and the array both grows and closes gaps under the
                // readers.
                if (i % 3 == 0) ASSERT_TRUE(sysenv::unsetenv(os(name)).is_ok());
            }
        });
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                env::VarsOs v = env::vars_os();
                // Entries whose name would be empty are dropped when they are cut, so an empty key
                // here would mean a damaged listing.
                for (auto&& [k, val] : v) EXPECT_FALSE(k.is_empty());
                (void)sysenv::getenv(OsStr("LUMO_STRESS_0_0"));
            }
        });
    for (auto& t : writers) t.join();
    // The order matters: the writers are joined first so that the readers keep running until all
    // changes are made, and stop is set before joining the readers, whose loops would otherwise
    // never end.
    stop.store(true);
    for (auto& t : readers) t.join();
    // 299 is not divisible by 3 and so stays, while 297 is and was removed.
    EXPECT_TRUE(sysenv::getenv(OsStr("LUMO_STRESS_1_299")).is_some());
    EXPECT_TRUE(sysenv::getenv(OsStr("LUMO_STRESS_1_297")).is_none());
}

// ---- directories

TEST(EnvDirs, CurrentDirGrowsPastItsFirstBuffer) {
    namespace fs = std::filesystem;
    // canonical() resolves symbolic links, since the kernel reports the working directory with
    // links resolved and the comparison below is byte for byte. The process id keeps runs at the
    // same time apart.
    const fs::path base = fs::canonical(fs::temp_directory_path()) / ("lumo_env_" + std::to_string(getpid()));
    fs::path deep = base;
    // Ten components of 100 letters, 'a' to 'j', add 1010 bytes with their slashes. Splitting the
    // length up is needed because Linux file systems commonly limit one name to 255 bytes.
    for (int i = 0; i < 10; ++i) deep /= std::string(100, static_cast<char>('a' + i));
    fs::create_directories(deep);
    ASSERT_GT(deep.native().size(), 1000u);
    ASSERT_TRUE(env::set_current_dir(os(deep.native())).is_ok());
    auto cwd = env::current_dir();
    ASSERT_TRUE(cwd.is_ok());
    EXPECT_EQ(bytes(cwd.value_unchecked().as_bytes()), deep.native());
    // absolute() starts relative paths there too.
    auto abs = lumo::std::path::absolute(lumo::std::path::Path("x/y"));
    ASSERT_TRUE(abs.is_ok());
    // x/y was never created, so absolute() must build the path without requiring that it exists.
    EXPECT_EQ(bytes(abs.value_unchecked().as_bytes()), deep.native() + "/x/y");
    // Leaves the tree before it is deleted, so the process is not left in a directory that no
    // longer exists.
    ASSERT_EQ(chdir("/"), 0);
    fs::remove_all(base);
}

TEST(EnvDirs, CurrentDirReportsARemovedDirectory) {
    namespace fs = std::filesystem;
    const fs::path gone = fs::temp_directory_path() / ("lumo_env_gone_" + std::to_string(getpid()));
    fs::create_directory(gone);
    // Linux allows an empty directory to be removed while a process is in it. Asking for the
    // working directory then fails with ENOENT, and that code has to come through unchanged.
    ASSERT_EQ(chdir(gone.c_str()), 0);
    fs::remove(gone);
    auto cwd = env::current_dir();
    ASSERT_TRUE(cwd.is_err());
    ASSERT_TRUE(cwd.error_unchecked().is_os());
    EXPECT_EQ(cwd.error_unchecked().os_code_unchecked(), ENOENT);
}

TEST(EnvDirs, SetCurrentDirFailures) {
    auto missing = env::set_current_dir(lumo::std::path::Path("/nonexistent/lumo"));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(missing.error_unchecked().kind(), lumo::core::io::ErrorKind::NotFound);
    // The six bytes are "/tmp", a zero and "x". If the path were cut at the zero the call would
    // succeed and move the process to /tmp.
    auto nul = env::set_current_dir(lumo::std::path::Path(os(std::string("/tmp\0x", 6))));
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(display(nul.error_unchecked()), "file name contained an unexpected NUL byte");
}

TEST(EnvDirs, CurrentExeIsTheRunningProgram) {
    auto exe = env::current_exe();
    ASSERT_TRUE(exe.is_ok());
    // The expectation is read from the kernel's link for the running process, not from argv[0],
    // which a caller can set to anything.
    EXPECT_EQ(bytes(exe.value_unchecked().as_bytes()), std::filesystem::read_symlink("/proc/self/exe").native());
}

TEST(EnvDirs, CurrentExeWithoutProcSaysSo) {
    // Runs in a child because the new namespaces and the mount would otherwise stay with the test
    // process. Exit status 77 means the setup was not permitted, 1 that the check failed, and 0
    // that the message was written.
    auto r = lumo_test::run_child([] {
        // An empty file system over /proc, in a mount namespace of this child alone.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
        // Makes every mount private first, so that covering /proc below does not spread to other
        // mount namespaces.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        if (mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) _exit(77);
        auto exe = env::current_exe();
        if (exe.is_ok()) _exit(1);
        const std::string msg = display(exe.error_unchecked());
        // The message goes to standard output for the parent to compare; a short or failed write
        // counts as a failure.
        _exit(write(1, msg.data(), msg.size()) == static_cast<ssize_t>(msg.size()) ? 0 : 1);
    });
    if (r.exit_code() == 77) GTEST_SKIP() << "no user and mount namespaces here";
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.out, "no /proc/self/exe available. Is /proc mounted?");
}

TEST(EnvDirs, HomeFallsBackToThePasswordDatabase) {
    std::string from_db;
    // The directory is copied at once because getpwuid() returns static storage that a later
    // lookup may overwrite. from_db stays empty if the user has no entry.
    if (struct passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) from_db = pw->pw_dir;
    // An empty HOME is treated like an unset one: both fall back to the database, and only a value
    // with bytes in it wins.
    const struct {
        const char* home;  // nullptr: unset
        std::string expected;
    } cases[] = {{"/somewhere/else", "/somewhere/else"}, {"", from_db}, {nullptr, from_db}};
    for (const auto& c : cases) {
        if (c.home != nullptr) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        auto h = env::home_dir();
        // With no usable directory in the database, the fallback cases must yield none and not an
        // empty path.
        if (c.expected.empty()) {
            EXPECT_TRUE(h.is_none());
        } else {
            ASSERT_TRUE(h.is_some()) << (c.home ? c.home : "<unset>");
            EXPECT_EQ(bytes(h.unwrap_unchecked().as_bytes()), c.expected) << (c.home ? c.home : "<unset>");
        }
    }
}

TEST(EnvDirs, TempDirIsTmpdirWhateverItHolds) {
    // Only an unset TMPDIR gives /tmp. Unlike HOME, an empty value is returned as an empty path,
    // and a relative one comes back without being made absolute.
    const struct {
        const char* tmpdir;
        const char* expected;
    } cases[] = {{nullptr, "/tmp"}, {"", ""}, {"/var/scratch", "/var/scratch"}, {"rel", "rel"}};
    for (const auto& c : cases) {
        if (c.tmpdir != nullptr) setenv("TMPDIR", c.tmpdir, 1);
        else unsetenv("TMPDIR");
        EXPECT_EQ(bytes(env::temp_dir().as_bytes()), c.expected) << (c.tmpdir ? c.tmpdir : "<unset>");
    }
}

// ---- search paths

TEST(EnvPaths, SplitKeepsEveryPieceEmptyOnesIncluded) {
    using V = std::vector<std::string>;
    // A list with n separators gives n + 1 pieces, so ":" gives two empty ones and "" gives a
    // single empty one, not none.
    const struct {
        const char* list;
        V pieces;
    } cases[] = {
        {"", {""}},           {":", {"", ""}},        {"a::b", {"a", "", "b"}}, {"a:", {"a", ""}},
        {":a", {"", "a"}},    {"/usr/bin:/bin", {"/usr/bin", "/bin"}},          {"one", {"one"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_all(c.list), c.pieces) << c.list;
        V back;
        env::SplitPaths s = env::split_paths(OsStr(c.list));
        // Pieces come last to first here, and inserting each at the front restores the list order,
        // so both directions are held to the same expectation.
        for (auto p = s.next_back(); p.is_some(); p = s.next_back()) back.insert(back.begin(), bytes(p.unwrap_unchecked().as_bytes()));
        EXPECT_EQ(back, c.pieces) << c.list;
    }
    env::SplitPaths s = env::split_paths(OsStr("a:b:c:d"));
    // Mixed use of both ends: a, then d and c from the back, then b from the front. The last piece
    // must come out once, after which both ends report none.
    EXPECT_EQ(bytes(s.next().unwrap().as_bytes()), "a");
    EXPECT_EQ(bytes(s.next_back().unwrap().as_bytes()), "d");
    EXPECT_EQ(bytes(s.next_back().unwrap().as_bytes()), "c");
    EXPECT_EQ(bytes(s.next().unwrap().as_bytes()), "b");
    EXPECT_TRUE(s.next().is_none());
    EXPECT_TRUE(s.next_back().is_none());
    EXPECT_EQ(debug(s), "SplitPaths { .. }");
}

TEST(EnvPaths, JoinRejectsAPieceHoldingTheSeparator) {
    const std::vector<const char*> ok = {"/usr/bin", "", "rel"};
    auto j = env::join_paths(ok);
    ASSERT_TRUE(j.is_ok());
    // The empty piece in the middle shows as two adjacent separators, which is what lets the split
    // on the next line restore all three pieces.
    EXPECT_EQ(bytes(j.value_unchecked().as_bytes()), "/usr/bin::rel");
    EXPECT_EQ(split_all(bytes(j.value_unchecked().as_bytes())), (std::vector<std::string>{"/usr/bin", "", "rel"}));
    // Joining nothing gives an empty string, yet splitting an empty string gives one empty piece,
    // so this case does not survive a round trip.
    EXPECT_EQ(bytes(env::join_paths(std::vector<PathBuf>{}).unwrap().as_bytes()), "");

    std::vector<PathBuf> bad;
    bad.push_back(PathBuf::from(lumo::std::path::Path("a")));
    // There is no way to escape the separator: "b:c" joined as it stands would be split into b and
    // c, so the whole join fails instead.
    bad.push_back(PathBuf::from(lumo::std::path::Path("b:c")));
    auto e = env::join_paths(bad);
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(display(e.error_unchecked()), "path segment contains separator `:`");
    EXPECT_EQ(display(e.error_unchecked().inner()), "path segment contains separator `:`");
    EXPECT_EQ(debug(e.error_unchecked()), "JoinPathsError { inner: JoinPathsError }");
}

// Running programs: both ways of spawning, failures reported before exec, streams, waiting,
// signals and the printed forms of commands.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/process/command.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/child.hpp"

// Starts real programs through Command and checks what the caller gets back: statuses, captured
// output, errors and printed forms. Many tests repeat the same steps for several ways of spawning,
// with sh() building a shell command and force() pushing it onto the fork way, so that the ways
// are held to the same results. Tests that change signal handling, replace the process or expect a
// panic do so in a child of their own. The tests share this process's environment and its set of
// children, so variables set here are unset again and several tests end by checking that no child
// is left.
extern char** environ;

using lumo::i32;
using lumo::u32;
using lumo::u8;
using lumo::core::io::ErrorKind;
using lumo::std::process::Child;
using lumo::std::process::Command;
using lumo::std::process::ExitStatus;
using lumo::std::process::Output;
using lumo::std::process::Stdio;
using lumo::core::result::Ok;

namespace {

// Formats with the plain form and copies the result by its length into a std::string, which the
// test macros can compare and print on failure.
template <class T>
std::string display(const T& v) {
    auto s = lumo::alloc::fmt::format<"{}">(v);
    return std::string(s.as_str().data(), s.len());
}
template <class T>
std::string debug(const T& v) {
    auto s = lumo::alloc::fmt::format<"{:?}">(v);
    return std::string(s.as_str().data(), s.len());
}
template <class T>
std::string debug_alt(const T& v) {
    auto s = lumo::alloc::fmt::format<"{:#?}">(v);
    return std::string(s.as_str().data(), s.len());
}
// Builds the string from pointer and length, so captured zero bytes are kept and do not end the
// text early.
std::string text(const lumo::alloc::vec::Vec<u8>& v) {
    return std::string(reinterpret_cast<const char*>(v.as_slice().data()), v.len());
}

// The ways a command can be made to spawn: posix_spawnp, or fork + exec forced by a no-op
// pre_exec or by setting the uid we already have.
enum class Way { PosixSpawn, ForkPreExec, ForkUid };
const Way ALL_WAYS[] = {Way::PosixSpawn, Way::ForkPreExec, Way::ForkUid};
const char* way_name(Way w) { return w == Way::PosixSpawn ? "posix_spawn" : w == Way::ForkPreExec ? "pre_exec" : "uid"; }
// PosixSpawn leaves the command as it is, so that way depends on the test not adding a pre_exec or
// uid of its own.
void force(Command& c, Way w) {
    if (w == Way::ForkPreExec) c.pre_exec([]() -> lumo::core::io::Result<void> { return Ok(); });
    if (w == Way::ForkUid) c.uid(static_cast<u32>(getuid()));
}
// The whole script is one argument after -c, so its spaces and quotes reach the shell untouched
// and only the shell interprets them.
Command sh(const char* script, Way w = Way::PosixSpawn) {
    Command c("/bin/sh");
    c.arg("-c").arg(script);
    force(c, w);
    return c;
}

// No child of this process is left unreaped.
bool no_children_left() {
    int st;
    // waitpid returns 0 while a child still runs and a pid when it has just collected a dead one,
    // so both cases give false. Only -1 with ECHILD means that there are no children at all.
    return waitpid(-1, &st, WNOHANG) == -1 && errno == ECHILD;
}

TEST(ProcessSpawn, BothWaysRunRealPrograms) {
    for (Way w : ALL_WAYS) {
        auto st = sh("exit 3", w).status();
        ASSERT_TRUE(st.is_ok()) << way_name(w);
        // The exit code is optional because a process ended by a signal has none; here it must be
        // present and equal to 3.
        EXPECT_EQ(st.value_unchecked().code(), lumo::core::option::Option<i32>(3)) << way_name(w);
        Command echo("echo");
        echo.arg("hello").arg("world");
        force(echo, w);
        auto out = echo.output();
        ASSERT_TRUE(out.is_ok()) << way_name(w);
        EXPECT_EQ(text(out.value_unchecked().stdout), "hello world\n") << way_name(w);
        EXPECT_TRUE(out.value_unchecked().status.success());
    }
    EXPECT_TRUE(no_children_left());
}

TEST(ProcessSpawn, AMissingProgramFailsWithNotFoundAndIsReaped) {
    for (Way w : ALL_WAYS) {
        // A name with a slash is tried as a path, while a bare name is searched for along PATH.
        // Both must end in ENOENT.
        for (const char* prog : {"/nonexistent/lumo-no-such-program", "lumo-no-such-program-anywhere"}) {
            Command c(prog);
            force(c, w);
            auto r = c.spawn();
            ASSERT_TRUE(r.is_err()) << way_name(w) << " " << prog;
            EXPECT_EQ(r.error_unchecked().kind(), ErrorKind::NotFound) << way_name(w);
            EXPECT_EQ(r.error_unchecked().os_code(), lumo::core::option::Option<i32>(ENOENT));
            // A failed spawn gives the caller no Child to wait on, so spawn itself must have
            // collected any process it started.
            EXPECT_TRUE(no_children_left()) << way_name(w);
        }
    }
}

TEST(ProcessSpawn, AFailingPreExecStepIsSpawnsError) {
    Command c("/bin/true");
    // /bin/true takes no part in this failure: EACCES is returned by the closure inside the child
    // and has to travel back to the parent as the result of spawn.
    c.pre_exec([]() -> lumo::core::io::Result<void> { return lumo::core::result::Err(lumo::std::io::from_os_code(EACCES)); });
    auto r = c.spawn();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error_unchecked().os_code(), lumo::core::option::Option<i32>(EACCES));
    EXPECT_TRUE(no_children_left());
    // The closures run in order, each one in the child.
    Command order("/bin/sh");
    // The variables are expanded by the shell after exec, so the output also shows that setenv in
    // a closure reaches the new program's environment.
    order.arg("-c").arg("printf \"$LUMO_A$LUMO_B\"");
    order.pre_exec([]() -> lumo::core::io::Result<void> {
        setenv("LUMO_A", "first", 1);
        return Ok();
    });
    order.pre_exec([]() -> lumo::core::io::Result<void> {
        // LUMO_A exists here only if the first closure has already run in this same child;
        // otherwise the output would end in "-missing".
        setenv("LUMO_B", getenv("LUMO_A") ? "-second" : "-missing", 1);
        return Ok();
    });
    EXPECT_EQ(text(order.output().unwrap().stdout), "first-second");
    // The closures ran in the forked child, whose memory is its own, so this process's environment
    // is unchanged.
    EXPECT_EQ(getenv("LUMO_A"), nullptr);
}

TEST(ProcessSpawn, NulBytesFailBeforeAnythingRuns) {
    const char with_nul[] = "a\0b";
    // The length 3 is given explicitly, since reading the array as a C string would stop at the
    // zero byte and leave just "a".
    lumo::std::ffi::os_str::OsStr nul = lumo::std::ffi::os_str::OsStr::from_bytes(
        lumo::core::slice::Slice<u8>(reinterpret_cast<const u8*>(with_nul), 3));
    Command in_arg("/bin/true");
    in_arg.arg(nul);
    Command in_program(nul);
    Command in_env_key("/bin/true");
    in_env_key.env(nul, "v");
    Command in_env_value("/bin/true");
    in_env_value.env("K", nul);
    Command in_cwd("/bin/true");
    in_cwd.current_dir(nul);
    // One command for each place a string can enter: argument, program, variable name, variable
    // value and directory. Both spawn and exec are tried on it. The exec call runs in the test
    // process itself, which a successful exec would replace, so it must fail and return.
    for (Command* c : {&in_arg, &in_program, &in_env_key, &in_env_value, &in_cwd}) {
        auto r = c->spawn();
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error_unchecked().kind(), ErrorKind::InvalidInput);
        EXPECT_EQ(display(r.error_unchecked()), "nul byte found in provided data");
        EXPECT_EQ(display(c->exec()), "nul byte found in provided data");
    }
    // The argument that could not be stored is shown as a fixed marker, while the program name is
    // kept.
    EXPECT_EQ(debug(in_arg), "\"/bin/true\" \"<string-with-nul>\"");
    EXPECT_TRUE(no_children_left());
}

// report_socket(): in a child of the fork way, the descriptor of its report socket.
int report_socket() {
    // The search starts above the three standard descriptors. getsockopt fails on closed numbers
    // and on files that are not sockets, so the first SOCK_SEQPACKET socket is returned, or -1 if
    // there is none below 1024.
    for (int fd = 3; fd < 1024; ++fd) {
        int type = 0;
        socklen_t len = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_SEQPACKET) return fd;
    }
    return -1;
}

TEST(ProcessSpawn, AMalformedReportPanics) {
    struct Case {
        const char* bytes;
        size_t len;
        const char* want;
    };
    // The first report has the full 8 bytes but ends in the letters N, O, P, E, which are 78, 79,
    // 80 and 69 in the expected list. The second stops after 3 bytes and so fails on its length.
    const Case cases[] = {
        {"\0\0\0\x02NOPE", 8, "Validation on the CLOEXEC pipe failed: [0, 0, 0, 2, 78, 79, 80, 69]"},
        {"abc", 3, "short read on the CLOEXEC pipe"},
    };
    for (const Case& c : cases) {
        auto msg = lumo_test::panic_message([&c] {
            Command cmd("/bin/true");
            cmd.pre_exec([&c]() -> lumo::core::io::Result<void> {
                (void)!write(report_socket(), c.bytes, c.len);
                // Leaving here keeps the child from reaching exec or writing a report of its own,
                // so the bytes above are what the parent reads.
                _exit(0);
            });
            (void)cmd.spawn();
        });
        ASSERT_TRUE(msg.has_value()) << c.want;
        // Only a part of the message is searched for, so text around it does not matter.
        EXPECT_NE(msg->find(c.want), std::string::npos) << *msg;
    }
}

TEST(ProcessChild, SessionsAndProcessGroupSignals) {
    for (Way w : ALL_WAYS) {
        // Field 6 of /proc/PID/stat is the session: a new session is led by the shell itself.
        Command c = sh("test \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$", w);
        // The shell compares its session number with its own pid. They are equal only for a
        // session leader, so without setsid the test command would exit with 1.
        c.setsid(true);
        EXPECT_TRUE(c.status().unwrap().success()) << way_name(w);
    }
    Command group = sh("sleep 30 & wait");
    // Group 0 makes the shell the leader of a new group, which its background sleep joins. Without
    // it the shell would stay in the test runner's group.
    group.process_group(0);
    Child child = group.spawn().unwrap();
    EXPECT_TRUE(child.kill_process_group().is_ok());
    EXPECT_EQ(display(child.wait().unwrap()), "signal: 9 (SIGKILL)");
    // The shell has been waited for by now, and a further group kill must still answer Ok.
    EXPECT_TRUE(child.kill_process_group().is_ok());
}

TEST(ProcessSpawn, ChangedPathPicksTheProgram) {
    char dir[] = "/tmp/lumo-path-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why dir is a writable array and holds
    // the real directory name from here on.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string prog = std::string(dir) + "/lumo-probe-prog";
    {
        // The inner scope closes the stream before the script is run. That flushes the text to the
        // file and leaves no descriptor open for writing, which could make exec fail with ETXTBSY.
        std::ofstream f(prog);
        f << "#!/bin/sh\necho from-new-path\n";
    }
    chmod(prog.c_str(), 0755);
    Command c("lumo-probe-prog");
    // PATH becomes this one directory, so the program is found only if the lookup uses the child's
    // PATH. The script still works, as it names /bin/sh in full and echo is built into the shell.
    c.env("PATH", lumo::Str(dir));
    auto out = c.output();
    ASSERT_TRUE(out.is_ok());
    EXPECT_EQ(text(out.value_unchecked().stdout), "from-new-path\n");
    // Without the change the program is not found.
    EXPECT_EQ(Command("lumo-probe-prog").output().error_unchecked().kind(), ErrorKind::NotFound);
    // The file has to go first, because rmdir removes only an empty directory.
    unlink(prog.c_str());
    rmdir(dir);
}

TEST(ProcessSpawn, EnvironmentChangesReachTheChild) {
    setenv("LUMO_PROC_INHERITED", "yes", 1);
    setenv("LUMO_PROC_REMOVED", "no", 1);
    for (Way w : ALL_WAYS) {
        // The form ${NAME-unset} gives "unset" only when the variable does not exist. A removal
        // that merely left an empty value would print nothing between the bars and fail.
        Command c = sh("printf '%s|%s|%s' \"$LUMO_PROC_INHERITED\" \"${LUMO_PROC_REMOVED-unset}\" \"$LUMO_PROC_SET\"", w);
        c.env("LUMO_PROC_SET", "set").env_remove("LUMO_PROC_REMOVED");
        EXPECT_EQ(text(c.output().unwrap().stdout), "yes|unset|set") << way_name(w);
        Command cleared = sh("printf '%s|%s' \"${LUMO_PROC_INHERITED-unset}\" \"$ONLY\"", w);
        // The inherited variable must be gone while the one added after the clearing stays, which
        // gives "unset|this".
        cleared.env_clear().env("ONLY", "this");
        EXPECT_EQ(text(cleared.output().unwrap().stdout), "unset|this") << way_name(w);
    }
    // The variables were set in the test process itself and would otherwise be seen by later
    // tests.
    unsetenv("LUMO_PROC_INHERITED");
    unsetenv("LUMO_PROC_REMOVED");
}

TEST(ProcessSpawn, CurrentDirAndProcessGroup) {
    for (Way w : ALL_WAYS) {
        Command c = sh("pwd; ps -o pgid= -p $$ 2>/dev/null || cat /proc/self/stat >/dev/null", w);
        c.current_dir("/tmp");
        // Only the first 5 characters, "/tmp" and its newline, are compared; what ps prints after
        // them differs from run to run.
        EXPECT_EQ(text(c.output().unwrap().stdout).substr(0, 5), "/tmp\n") << way_name(w);
        Command g = sh("cut -d' ' -f5 /proc/$$/stat", w);
        g.process_group(0);
        Output o = g.output().unwrap();
        // Field 5 of the stat line is the shell's process group. It must differ from ours, and
        // stoi stops at the newline that cut leaves at the end.
        EXPECT_NE(std::stoi(text(o.stdout)), getpgrp()) << way_name(w);
    }
}

TEST(ProcessSpawn, ChildStartsWithSigpipeAtItsDefault) {
    for (Way w : ALL_WAYS) {
        auto r = lumo_test::run_child([w] {
            // An ignored signal stays ignored across exec, so the new program would inherit this
            // setting unless spawning resets it.
            signal(SIGPIPE, SIG_IGN);
            Output o = sh("grep SigIgn /proc/self/status", w).output().unwrap();
            std::string line = text(o.stdout);
            // The line is the label SigIgn, a colon, a tab and a hexadecimal mask. stoul skips the
            // tab and reads the digits in base 16.
            unsigned long mask = std::stoul(line.substr(line.find(':') + 1), nullptr, 16);
            // Signal n is bit n - 1 of the mask. SIGPIPE is 13, so bit 12, or 0x1000, is tested,
            // and exit code 1 means that it is still ignored.
            _exit((mask & (1ul << (SIGPIPE - 1))) != 0 ? 1 : 0);
        });
        EXPECT_TRUE(r.exited() && r.exit_code() == 0) << way_name(w) << r.err;
    }
}

TEST(ProcessOutput, OneMebibyteOnEachStreamCompletes) {
    for (Way w : {Way::PosixSpawn, Way::ForkUid}) {
        // Each stream carries far more than a pipe normally holds. If the parent read stdout to
        // its end before touching stderr, the shell would block on stderr while stdout stayed
        // open, and neither side could go on.
        Output o = sh("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; printf x; printf y >&2", w)
                       .output()
                       .unwrap();
        EXPECT_TRUE(o.status.success());
        ASSERT_EQ(o.stdout.len(), 1048577u);
        ASSERT_EQ(o.stderr.len(), 1048577u);
        // The zeros fill indexes 0 to 1048575, so the closing letter sits at 1048576 and shows
        // that the tail arrived, in order, on the right stream.
        EXPECT_EQ(o.stdout.as_slice()[1048576], u8('x'));
        EXPECT_EQ(o.stderr.as_slice()[1048576], u8('y'));
    }
}

TEST(ProcessOutput, OnePipedStreamAndSetStreams) {
    Command c = sh("echo out; echo err >&2");
    // output() must respect a stream that was set beforehand: the error text goes to the null
    // device and the captured stderr is empty.
    c.stderr(Stdio::null());
    Output o = c.output().unwrap();
    EXPECT_EQ(text(o.stdout), "out\n");
    EXPECT_EQ(o.stderr.len(), 0u);
    // An unset stdin is the null device for output(): cat ends at once.
    EXPECT_EQ(text(Command("cat").output().unwrap().stdout), "");
}

TEST(ProcessOutput, DescriptorStreams) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Command c = sh("echo via-fd");
    // The OwnedFd takes over fds[1], so the test must not close that number itself.
    c.stdout(Stdio::from(lumo::std::os::fd::OwnedFd::from_raw_fd(fds[1])));
    EXPECT_TRUE(c.status().unwrap().success());
    c = Command("true");  // the command owned the write end; dropping it closes it
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf);
    // read returns -1 on failure, which would turn into a huge length here, so a negative count is
    // replaced by 0.
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "via-fd\n");
    close(fds[0]);
    // A borrowed descriptor 1 or 2 is first moved above 2: stderr pointed at our stdout
    // pipe still reaches it.
    ASSERT_EQ(pipe(fds), 0);
    auto r = lumo_test::run_child([&] {
        dup2(fds[1], 1);
        close(fds[1]);
        Command e = sh("echo to-stderr >&2");
        e.stderr(Stdio::from_static(lumo::std::os::fd::BorrowedFd::borrow_raw(1)));
        // This makes the order matter: if descriptor 1 were replaced by the null device before
        // stderr was copied from it, the message would be lost.
        e.stdout(Stdio::null());
        _exit(e.status().unwrap().success() ? 0 : 1);
    });
    // The parent's copy of the write end has to be closed before reading. If the child had written
    // nothing, read would otherwise wait forever for an end of file.
    close(fds[1]);
    n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    EXPECT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "to-stderr\n");
}

TEST(ProcessChild, StatusesAndSignalsPrintAsTheTableSays) {
    for (Way w : {Way::PosixSpawn, Way::ForkUid}) {
        EXPECT_EQ(display(sh("exit 3", w).status().unwrap()), "exit status: 3");
        // $$ is the shell's own pid, so the process being waited for is the one that dies, and its
        // status holds the signal itself.
        EXPECT_EQ(display(sh("kill -9 $$", w).status().unwrap()), "signal: 9 (SIGKILL)");
        EXPECT_EQ(display(sh("kill -TERM $$", w).status().unwrap()), "signal: 15 (SIGTERM)");
        ExitStatus st = sh("exit 3", w).status().unwrap();
        EXPECT_EQ(display(st.exit_ok().error_unchecked()), "process exited unsuccessfully: exit status: 3");
    }
}

TEST(ProcessChild, TryWaitAndKillAfterReaping) {
    // The same sequence runs with and without a process descriptor, and the results must not
    // depend on it.
    for (bool pidfd : {false, true}) {
        Command c("sleep");
        // Thirty seconds is far longer than the steps below need, so try_wait finds the process
        // still running.
        c.arg("30").create_pidfd(pidfd);
        Child child = c.spawn().unwrap();
        EXPECT_GT(child.id(), 0u);
        auto early = child.try_wait();
        ASSERT_TRUE(early.is_ok());
        EXPECT_TRUE(early.value_unchecked().is_none());
        EXPECT_TRUE(child.kill().is_ok());
        ExitStatus st = child.wait().unwrap();
        EXPECT_EQ(display(st), "signal: 9 (SIGKILL)") << pidfd;
        // Reaped: signals are no longer sent and waits answer from the stored status.
        EXPECT_TRUE(child.kill().is_ok());
        EXPECT_TRUE(child.send_signal(SIGTERM).is_ok());
        // The outer unwrap takes off the Result and the inner one the Option, which is filled now
        // that the child has ended.
        EXPECT_EQ(child.try_wait().unwrap().unwrap(), st);
        EXPECT_EQ(child.wait().unwrap(), st);
    }
}

TEST(ProcessChild, TryWaitSeesTheEndOnce) {
    Child child = Command("true").spawn().unwrap();
    lumo::core::option::Option<ExitStatus> st;
    // At most 2000 rounds with a pause of 1 ms each, so a child that never ends fails the test
    // after a few seconds and does not hang it.
    for (int i = 0; i < 2000 && st.is_none(); ++i) {
        st = child.try_wait().unwrap();
        if (st.is_none()) usleep(1000);
    }
    ASSERT_TRUE(st.is_some());
    EXPECT_TRUE(st.unwrap().success());
    EXPECT_TRUE(no_children_left());
    // The process was collected by try_wait and the kernel no longer knows it as a child, so wait
    // has to repeat the stored status.
    EXPECT_EQ(child.wait().unwrap(), st.unwrap());
}

TEST(ProcessChild, WaitClosesStdinFirst) {
    Command c("cat");
    c.stdin(Stdio::piped()).stdout(Stdio::null());
    Child child = c.spawn().unwrap();
    ASSERT_TRUE(child.stdin.is_some());
    EXPECT_TRUE(child.stdin.unwrap_unchecked().write_all(lumo::core::slice::Slice<u8>(reinterpret_cast<const u8*>("abc"), 3)).is_ok());
    // cat ends only when its input does. If wait kept the write end open, the parent would wait
    // for cat and cat for the parent.
    EXPECT_TRUE(child.wait().unwrap().success());
    EXPECT_TRUE(child.stdin.is_none());
}

TEST(ProcessChild, PidfdWhenAsked) {
    Command c = sh("exit 5");
    c.create_pidfd(true);
    Child child = c.spawn().unwrap();
    auto fd = child.pidfd();
    if (fd.is_err()) {
        GTEST_SKIP() << "no process descriptors on this kernel";
    }
    // The pid asked of the descriptor must match the Child's id; the cast is needed because one is
    // signed and the other unsigned.
    EXPECT_EQ(fd.value_unchecked()->pid().unwrap(), static_cast<i32>(child.id()));
    EXPECT_EQ(child.wait().unwrap().code(), lumo::core::option::Option<i32>(5));
    // Without the request the child has none.
    Child plain = Command("true").spawn().unwrap();
    EXPECT_EQ(display(plain.pidfd().error_unchecked()), "no pidfd was created.");
    // into_pidfd consumes the Child. When there is no descriptor it hands the Child back as the
    // error value, so the process can still be waited for.
    auto back = static_cast<Child&&>(plain).into_pidfd();
    ASSERT_TRUE(back.is_err());
    EXPECT_TRUE(back.error_unchecked().wait().unwrap().success());
    // Forced through the fork way the descriptor comes over the report socket.
    Command forked = sh("exit 6", Way::ForkUid);
    forked.create_pidfd(true);
    Child fc = forked.spawn().unwrap();
    ASSERT_TRUE(fc.pidfd().is_ok());
    auto pidfd = static_cast<Child&&>(fc).into_pidfd();
    ASSERT_TRUE(pidfd.is_ok());
    // The Child was given up in the conversion, and the descriptor alone is enough to collect exit
    // code 6.
    EXPECT_EQ(pidfd.value_unchecked().wait().unwrap().code(), lumo::core::option::Option<i32>(6));
}

TEST(ProcessChild, PidfdWaitidConvertsStopsAndContinues) {
    Command c("sleep");
    c.arg("30").create_pidfd(true);
    Child child = c.spawn().unwrap();
    auto fd = child.pidfd();
    if (fd.is_err()) GTEST_SKIP() << "no process descriptors on this kernel";
    const lumo::std::process::PidFd& pidfd = *fd.value_unchecked();
    ASSERT_EQ(kill(static_cast<pid_t>(child.id()), SIGSTOP), 0);
    // The stop is waited for before SIGCONT is sent, so that each change of state is observed on
    // its own. SIGSTOP is number 19 in the expected text.
    EXPECT_EQ(display(pidfd.waitid(WSTOPPED).unwrap().unwrap()), "stopped (not terminated) by signal: 19 (SIGSTOP)");
    ASSERT_EQ(kill(static_cast<pid_t>(child.id()), SIGCONT), 0);
    EXPECT_EQ(display(pidfd.waitid(WCONTINUED).unwrap().unwrap()), "continued (WIFCONTINUED)");
    // Stopping and continuing do not end a process, so there is still no exit status to return.
    EXPECT_TRUE(pidfd.try_wait().unwrap().is_none());
    EXPECT_TRUE(pidfd.kill().is_ok());
    EXPECT_EQ(display(child.wait().unwrap()), "signal: 9 (SIGKILL)");
}

TEST(ProcessChild, DebugForms) {
    // Only stdout is piped, so it is the one stream for which the Child holds a handle.
    Child child = Command("true").stdout(Stdio::piped()).spawn().unwrap();
    EXPECT_EQ(debug(child), "Child { stdin: None, stdout: Some(ChildStdout { .. }), stderr: None, .. }");
    (void)child.wait();
}

TEST(ProcessCommand, ShellLikeDebugLine) {
    struct Case {
        const char* name;
        Command cmd;
        const char* want;
    };
    Case cases[] = {
        {"plain", Command("ls"), "\"ls\""},
        {"args", Command("ls").arg("-l").arg("a b"), "\"ls\" \"-l\" \"a b\""},
        {"cwd", Command("ls"), "cd \"/tmp\" && \"ls\""},
        {"removals", Command("ls"), "env -u A -u B C=\"1\" \"ls\""},
        {"clear", Command("ls"), "env -i C=\"1\" \"ls\""},
        {"arg0", Command("/bin/ls"), "[\"/bin/ls\"] \"list\" \"x\""},
    };
    // The remaining settings are applied by row number, so a row inserted above these must shift
    // the indexes here.
    cases[2].cmd.current_dir("/tmp");
    // B is removed before A, yet the line prints A first: removals come out sorted by name and
    // ahead of the variables that are set.
    cases[3].cmd.env_remove("B").env("C", "1").env_remove("A");
    // A removal after env_clear leaves no entry.
    cases[4].cmd.env_clear().env("C", "1").env_remove("D");
    // When the name passed to the program differs from its path, the path is printed in brackets
    // and followed by the passed name.
    cases[5].cmd.arg0("list").arg("x");
    for (const Case& c : cases) EXPECT_EQ(debug(c.cmd), c.want) << c.name;
}

TEST(ProcessCommand, StructureDebugAndQueries) {
    Command c("prog");
    c.arg("a").env("K", "v").current_dir("/d").stdout(Stdio::piped()).process_group(0);
    // Streams that were not set, here stdin and stderr, are left out of the form, whereas
    // create_pidfd appears even when it is false.
    EXPECT_EQ(debug_alt(c),
              "Command {\n"
              "    program: \"prog\",\n"
              "    args: [\n"
              "        \"prog\",\n"
              "        \"a\",\n"
              "    ],\n"
              "    env: CommandEnv {\n"
              "        clear: false,\n"
              "        vars: {\n"
              "            \"K\": Some(\n"
              "                \"v\",\n"
              "            ),\n"
              "        },\n"
              "    },\n"
              "    cwd: \"/d\",\n"
              "    stdout: MakePipe,\n"
              "    pgroup: 0,\n"
              "    create_pidfd: false,\n"
              "}");
    EXPECT_EQ(c.get_program(), "prog");
    auto args = c.get_args();
    // get_args leaves out the program name, which the debug form above lists as the first of two
    // entries.
    ASSERT_EQ(args.len(), 1u);
    EXPECT_EQ(args.as_slice()[0], "a");
    EXPECT_EQ(c.get_current_dir().unwrap(), "/d");
    EXPECT_EQ(c.get_envs().len(), 1u);
    EXPECT_EQ(debug(Stdio::inherit()), "Inherit");
    EXPECT_EQ(debug(Stdio::null()), "Null");
    EXPECT_EQ(debug(Stdio::from_static(lumo::std::os::fd::BorrowedFd::borrow_raw(1))), "StaticFd(1)");
}

TEST(ProcessCommand, ResolvedEnvironment) {
    setenv("LUMO_PROC_R1", "one", 1);
    setenv("LUMO_PROC_R2", "two", 1);
    Command c("x");
    c.env_remove("LUMO_PROC_R1").env("LUMO_PROC_R3", "three");
    auto env = c.get_resolved_envs();
    EXPECT_TRUE(env.get(lumo::std::ffi::os_str::OsStr("LUMO_PROC_R1")).is_none());
    // The unwrap removes the lookup's own layer; the value found is itself optional and so prints
    // as Some.
    EXPECT_EQ(debug(env.get(lumo::std::ffi::os_str::OsStr("LUMO_PROC_R2")).unwrap()), "Some(\"two\")");
    EXPECT_EQ(debug(env.get(lumo::std::ffi::os_str::OsStr("LUMO_PROC_R3")).unwrap()), "Some(\"three\")");
    Command cleared("x");
    cleared.env_clear().env("ONLY", "1");
    EXPECT_EQ(cleared.get_resolved_envs().len(), 1u);
    unsetenv("LUMO_PROC_R1");
    unsetenv("LUMO_PROC_R2");
}

TEST(ProcessCommand, ResolvedEnvironmentParsesOddEntries) {
    // A leading '=' belongs to the name; an entry without '=' after it is skipped.
    char e1[] = "=A=B", e2[] = "X", e3[] = "=", e4[] = "K=", e5[] = "PLAIN=v=w";
    char* custom[] = {e1, e2, e3, e4, e5, nullptr};
    char** saved = environ;
    // custom lives only in this function, so the real environment is put back as soon as the
    // entries have been read.
    environ = custom;
    auto env = Command("x").env("ADDED", "1").get_resolved_envs();
    environ = saved;
    std::string keys;
    for (auto [k, v] : env.iter()) keys += debug(k) + "=" + debug(v) + ";";
    // "X" and "=" give no entry, "K=" gives an empty value, and "PLAIN=v=w" is split at its first
    // equals sign. The result is sorted by bytes, with '=' (0x3d) before 'A' (0x41), so "=A" leads
    // and ADDED falls in among the others.
    EXPECT_EQ(keys, "\"=A\"=Some(\"B\");\"ADDED\"=Some(\"1\");\"K\"=Some(\"\");\"PLAIN\"=Some(\"v=w\");");
}

TEST(ProcessCommand, ExecReplacesTheProcess) {
    auto r = lumo_test::run_child([] {
        Command c = sh("echo replaced; exit 7");
        (void)c.exec();
        // Reached only if exec returned, which it does on failure; 99 cannot be mistaken for the
        // script's 7.
        _exit(99);
    });
    EXPECT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 7);
    EXPECT_EQ(r.out, "replaced\n");
    auto missing = lumo_test::run_child([] {
        auto e = Command("/nonexistent/lumo-exec").exec();
        _exit(e.kind() == ErrorKind::NotFound ? 0 : 1);
    });
    EXPECT_TRUE(missing.exited() && missing.exit_code() == 0);
}

}  // namespace

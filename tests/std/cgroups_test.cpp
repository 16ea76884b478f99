// The CPU quota from cgroup files, on fixture trees (v1, v2, mountinfo, malformed files), and
// available_parallelism() under a narrowed affinity mask.
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/thread/unix/cgroups.hpp>
#include <lumo/std/thread/available_parallelism.hpp>

#include <gtest/gtest.h>

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using lumo::usize;
using lumo::std::sys::thread::unix::cgroups::NO_LIMIT;
using lumo::std::sys::thread::unix::cgroups::quota_under;

// Tree: a temporary directory that stands for "/", removed afterwards.
class Tree {
public:
    // mkdtemp() replaces the X's in place and returns a pointer into the same buffer, so `tmpl`
    // has to be a writable array, and the path is copied into root_ before that array goes out of
    // scope.
    Tree() {
        char tmpl[] = "/tmp/lumo-cgroups-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        EXPECT_NE(d, nullptr);
        root_ = d;
    }
    ~Tree() {
        // With the error_code overload a failed removal is reported in `ec` and otherwise ignored;
        // the throwing form could let a filesystem error escape from a destructor and end the test
        // program.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // file(): writes `content` at the absolute path `path` below the root, making directories.
    void file(const std::string& path, const std::string& content) {
        // Cuts off the file name: "/proc/self/cgroup" gives "/proc/self". For a file directly
        // below the root the result is empty and dir() makes nothing.
        dir(path.substr(0, path.rfind('/')));
        // `path` starts with '/', so plain concatenation gives a valid path. The stream is a
        // temporary, closed at the end of this statement, so the content is written out before
        // quota() reads it.
        std::ofstream(root_ + path, std::ios::binary) << content;
    }
    // Makes each level of `path` in turn. For "/a/b", i = 1 finds the slash at 2 and makes "a"; i
    // = 3 finds no further slash, takes j = 4 and makes "a/b"; i = 5 ends the loop. mkdir() fails
    // harmlessly on a level that exists already, which is usual because the files of one case
    // share parents.
    void dir(const std::string& path) {
        std::string cur = root_;
        // Starts behind the leading slash, since the loop adds its own separator before each
        // component.
        size_t i = 1;
        while (i <= path.size()) {
            size_t j = path.find('/', i);
            if (j == std::string::npos) j = path.size();
            cur += "/" + path.substr(i, j - i);
            ::mkdir(cur.c_str(), 0755);
            i = j + 1;
        }
    }
    // Hands the temporary directory to the code under test in place of "/", so the paths it looks
    // up under /proc and /sys land in the fixture and not on the real system.
    usize quota() const { return quota_under(lumo::std::path::Path(lumo::Str(root_.c_str()))); }

private:
    // Absolute and without a trailing slash, as both file() and dir() append parts that begin with
    // one.
    std::string root_;
};

// One fixture tree and the quota it must give, in whole CPUs, or NO_LIMIT where the files set no
// usable limit.
struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path below the root, content
    usize expected;
};

// A v2 group "g" with cgroup.controllers and the given cpu.max.
std::vector<std::pair<std::string, std::string>> v2(const std::string& cpu_max) {
    // The v2 form of a cgroup line: hierarchy 0, an empty controllers field, then the group's
    // path, which leads to /sys/fs/cgroup/g.
    return {{"/proc/self/cgroup", "0::/g\n"},
            {"/sys/fs/cgroup/g/cgroup.controllers", "cpu memory\n"},
            {"/sys/fs/cgroup/g/cpu.max", cpu_max}};
}

// A v1 group "g" below `mount` with the given quota and period files.
std::vector<std::pair<std::string, std::string>> v1(const std::string& mount, const std::string& q, const std::string& p) {
    // The memory line comes first and names another group, /x, so a reader that took the first
    // line without checking for the cpu controller would look in the wrong directory and find no
    // quota.
    return {{"/proc/self/cgroup", "4:memory:/x\n3:cpu,cpuacct:/g\n"},
            {mount + "/g/cpu.cfs_quota_us", q},
            {mount + "/g/cpu.cfs_period_us", p}};
}

TEST(Cgroups, QuotaFromFixtureTrees) {
    // In a mountinfo line the fourth field is the root within the mounted filesystem and the fifth
    // the mount point. Behind the lone "-" come the filesystem type, the source and the super
    // options, where the v1 controllers appear. Here the root is "/", so group /g is found at
    // /mnt/cg/g.
    const std::string mountinfo_line =
        "35 25 0:30 / /mnt/cg rw,nosuid,nodev,noexec,relatime shared:12 - cgroup cgroup rw,cpu,cpuacct\n";
    // The expected number is the quota divided by the period, rounded down, and the smallest along
    // the path from the group up to its mount. For /a/b with 500000, 200000 and 900000 over a
    // period of 100000 the levels give 5, 2 and 9, so the answer is 2. In the malformed cases the
    // limit is left out rather than read as 0, which would mean less than one CPU.
    const Case cases[] = {
        {"v2 one and a half periods rounds down", v2("150000 100000\n"), 1},
        {"v2 four periods", v2("400000 100000\n"), 4},
        {"v2 limit max is no quota", v2("max 100000\n"), NO_LIMIT},
        {"v2 half a period gives 0 here (raised to 1 by the caller)", v2("50000 100000\n"), 0},
        {"v2 only the first line counts", v2("300000 100000\n100000 100000\n"), 3},
        {"v2 a period of 0 sets nothing", v2("300000 0\n"), NO_LIMIT},
        {"v2 one field sets nothing", v2("300000\n"), NO_LIMIT},
        {"v2 garbage sets nothing", v2("lots of cpu\n"), NO_LIMIT},
        {"v2 negative sets nothing", v2("-1 100000\n"), NO_LIMIT},
        {"v2 not UTF-8 sets nothing", v2("\xff\xfe 100000\n"), NO_LIMIT},
        {"v2 without cgroup.controllers",
         {{"/proc/self/cgroup", "0::/g\n"}, {"/sys/fs/cgroup/g/cpu.max", "100000 100000\n"}},
         NO_LIMIT},
        {"v2 an ancestor's limit applies, the smallest wins",
         {{"/proc/self/cgroup", "0::/a/b\n"},
          {"/sys/fs/cgroup/a/b/cgroup.controllers", ""},
          {"/sys/fs/cgroup/a/b/cpu.max", "500000 100000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "200000 100000\n"},
          {"/sys/fs/cgroup/cpu.max", "900000 100000\n"}},
         2},
        {"v2 a child's limit below its parent's",
         {{"/proc/self/cgroup", "0::/a/b\n"},
          {"/sys/fs/cgroup/a/b/cgroup.controllers", ""},
          {"/sys/fs/cgroup/a/b/cpu.max", "100000 100000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
         1},
        {"v1 in /sys/fs/cgroup/cpu", v1("/sys/fs/cgroup/cpu", "300000\n", "100000\n"), 3},
        {"v1 in /sys/fs/cgroup/cpu,cpuacct, whitespace trimmed",
         v1("/sys/fs/cgroup/cpu,cpuacct", "  200000 \n", "\t100000\n"), 2},
        {"v1 quota -1 is no quota", v1("/sys/fs/cgroup/cpu", "-1\n", "100000\n"), NO_LIMIT},
        {"v1 period 0 sets nothing", v1("/sys/fs/cgroup/cpu", "100000\n", "0\n"), NO_LIMIT},
        {"v1 garbage period sets nothing", v1("/sys/fs/cgroup/cpu", "100000\n", "often\n"), NO_LIMIT},
        {"v1 parent's quota applies",
         {{"/proc/self/cgroup", "3:cpu:/a/b\n"},
          {"/sys/fs/cgroup/cpu/a/b/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu/a/b/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "250000\n"},
          {"/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1 line wins over an earlier v2 line",
         {{"/proc/self/cgroup", "0::/h\n2:cpu:/g\n"},
          {"/sys/fs/cgroup/h/cgroup.controllers", ""},
          {"/sys/fs/cgroup/h/cpu.max", "500000 100000\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "300000\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1 line wins over a later v2 line",
         {{"/proc/self/cgroup", "2:cpu:/g\n0::/h\n"},
          {"/sys/fs/cgroup/h/cgroup.controllers", ""},
          {"/sys/fs/cgroup/h/cpu.max", "500000 100000\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "300000\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1 controller named cpuacct only is not cpu",
         {{"/proc/self/cgroup", "2:cpuacct:/g\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "300000\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
         NO_LIMIT},
        {"v1 mount found through mountinfo",
         {{"/proc/self/cgroup", "2:cpu,cpuacct:/g\n"},
          {"/proc/self/mountinfo", "22 1 0:20 / /proc rw - proc proc rw\n" + mountinfo_line},
          {"/mnt/cg/g/cpu.cfs_quota_us", "600000\n"},
          {"/mnt/cg/g/cpu.cfs_period_us", "100000\n"}},
         6},
        {"v1 mountinfo root strips the group path; other bind mounts skipped",
         {{"/proc/self/cgroup", "2:cpu:/outer/g\n"},
          {"/proc/self/mountinfo",
           "36 25 0:30 /elsewhere /mnt/other rw - cgroup cgroup rw,cpu\n"
           "37 25 0:30 /outer /mnt/cg rw shared:1 - cgroup cgroup rw,cpuacct,cpu\n"},
          {"/mnt/other/g/cpu.cfs_quota_us", "100000\n"},
          {"/mnt/other/g/cpu.cfs_period_us", "100000\n"},
          {"/mnt/cg/g/cpu.cfs_quota_us", "500000\n"},
          {"/mnt/cg/g/cpu.cfs_period_us", "100000\n"}},
         5},
        {"v1 mountinfo: not a cgroup filesystem, or no cpu option",
         {{"/proc/self/cgroup", "2:cpu:/g\n"},
          {"/proc/self/mountinfo",
           "36 25 0:30 / /mnt/a rw - tmpfs cgroup rw,cpu\n"
           "37 25 0:30 / /mnt/b rw - cgroup cgroup rw,cpuacct\n"},
          {"/mnt/a/g/cpu.cfs_quota_us", "100000\n"},
          {"/mnt/a/g/cpu.cfs_period_us", "100000\n"},
          {"/mnt/b/g/cpu.cfs_quota_us", "100000\n"},
          {"/mnt/b/g/cpu.cfs_period_us", "100000\n"}},
         NO_LIMIT},
        {"v1 mountinfo with a line that is not UTF-8 ends the search",
         {{"/proc/self/cgroup", "2:cpu:/g\n"},
          {"/proc/self/mountinfo", "1 1 0:1 / / rw - ext4 \xff rw\n" + mountinfo_line},
          {"/mnt/cg/g/cpu.cfs_quota_us", "100000\n"},
          {"/mnt/cg/g/cpu.cfs_period_us", "100000\n"}},
         NO_LIMIT},
        {"v1 with no mount at all", {{"/proc/self/cgroup", "2:cpu:/g\n"}}, NO_LIMIT},
        {"no /proc/self/cgroup", {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, NO_LIMIT},
        {"empty /proc/self/cgroup", {{"/proc/self/cgroup", ""}}, NO_LIMIT},
        {"lines without a controllers field", {{"/proc/self/cgroup", "garbage\n\n"}}, NO_LIMIT},
        {"a matching line without a path discards the earlier choice",
         {{"/proc/self/cgroup", "2:cpu:/g\n3:cpu\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
         NO_LIMIT},
        {"controllers that are not UTF-8 are skipped",
         {{"/proc/self/cgroup", "2:cpu,\xff:/g\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
         NO_LIMIT},
        {"a path with colons keeps them",
         {{"/proc/self/cgroup", "0::/a:b\n"},
          {"/sys/fs/cgroup/a:b/cgroup.controllers", ""},
          {"/sys/fs/cgroup/a:b/cpu.max", "700000 100000\n"}},
         7},
    };
    // Each case builds its own tree, so files of an earlier case cannot satisfy a lookup that
    // should find nothing. The tree is removed at the end of each round.
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, which would otherwise show just two numbers.
        SCOPED_TRACE(c.name);
        Tree t;
        for (const auto& [path, content] : c.files) t.file(path, content);
        EXPECT_EQ(t.quota(), c.expected);
    }
}

TEST(Cgroups, RealSystemDoesNotFail) {
    // Whatever this machine's cgroups say, the answer is a count or no limit, and the count
    // from available_parallelism() is at least 1 and at most the affinity mask allows.
    auto r = lumo::std::thread::functions::available_parallelism();
    // Has to be an ASSERT: value_unchecked() below is used without another test of the result.
    ASSERT_TRUE(r.is_ok());
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's mask. The call fills in `set`, so a failure must stop
    // the test before the CPUs are counted.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // The lower bound holds even where the quota is under one CPU and divides to 0, as with 50000
    // over 100000 in the table above.
    EXPECT_GE(r.value_unchecked(), 1u);
    EXPECT_LE(r.value_unchecked(), static_cast<usize>(CPU_COUNT(&set)));
}

// Runs the probe as a separate program under taskset, so the narrowed mask applies to that process
// and the test's own affinity stays as it was. CPUs 0, 1 and 2 make the expected three.
TEST(AvailableParallelism, TasksetOfThreeCpusGivesThree) {
    // With fewer CPUs online the mask could not hold three of them, and the count would be lower
    // for a reason that has nothing to do with the code under test.
    if (sysconf(_SC_NPROCESSORS_ONLN) < 3) GTEST_SKIP() << "fewer than 3 CPUs online";
    // Reads the quota of the cgroup this test runs in. The probe inherits that cgroup, and a quota
    // of 2, say, would lower its answer below the three CPUs of the mask.
    usize q = lumo::std::sys::thread::unix::cgroups::quota();
    if (q < 3) GTEST_SKIP() << "this cgroup's quota is below 3 CPUs";
    std::string cmd = "taskset -c 0-2 " LUMO_TEST_PROGRAMS_DIR "/parallelism_probe";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // fgets() keeps the newline it reads, which is why the comparison below is with "3\n".
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    // pclose() waits for the command and returns its wait status; 0 means it ran to the end and
    // reported success, so a probe that prints 3 and then crashes still fails.
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_STREQ(line, "3\n");
}

}  // namespace

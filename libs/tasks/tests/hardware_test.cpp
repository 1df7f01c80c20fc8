/*
 * Checks how the CPU worker count is derived, from text parsing up to the running machine. The
 * parser cases use literal cgroup and mountinfo texts, the limit cases build a small cgroup tree
 * in a temporary directory, and the last two compare the detected thread count with the real
 * affinity mask. An empty optional stands for "no limit known" in the parsers and the limit
 * lookup.
 */
#include "quillon_tasks/hardware.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using quillon_tasks::CgroupMount;
using quillon_tasks::CgroupVersion;

TEST(HardwareTest, CpuWorkersAreOneFewerThanThreadsButAtLeastTwo) {
    struct Case {
        std::optional<unsigned> threads;
        std::size_t workers;
    };
    // The count is threads minus one with a floor of two: 8 gives 7, 4 gives 3, while 3, 2, 1 and
    // an unknown count all give 2.
    for (const Case c :
         {Case{std::nullopt, 2}, Case{1, 2}, Case{2, 2}, Case{3, 2}, Case{4, 3}, Case{8, 7}, Case{64, 63}}) {
        EXPECT_EQ(quillon_tasks::cpu_worker_count(c.threads), c.workers) << c.threads.value_or(0);
    }
}

TEST(HardwareTest, QuotaTexts) {
    struct Case {
        std::string text;
        std::optional<unsigned> cpus;
    };
    // Quota divided by period, rounded down but at least one: 150000/100000 is 1.5 and gives 1,
    // 50000/100000 is 0.5 and is raised to 1. "max", a zero quota, a missing period and text that
    // is no number all mean no limit.
    const Case cpu_max[] = {
        {"max 100000\n", std::nullopt}, {"200000 100000\n", 2u},    {"150000 100000", 1u}, {"50000 100000", 1u},
        {"800000 100000", 8u},          {"0 100000", std::nullopt}, {"", std::nullopt},    {"abc 100000", std::nullopt},
        {"200000", std::nullopt},
    };
    for (const Case& c : cpu_max) EXPECT_EQ(quillon_tasks::parse_cpu_max(c.text), c.cpus) << c.text;

    EXPECT_EQ(quillon_tasks::parse_cfs_quota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(quillon_tasks::parse_cfs_quota("300000\n", "100000\n"), 3u);
    // A quarter of a CPU still counts as one.
    EXPECT_EQ(quillon_tasks::parse_cfs_quota("25000", "100000"), 1u);
    EXPECT_EQ(quillon_tasks::parse_cfs_quota("x", "100000"), std::nullopt);
}

// A machine with both layouts mounted, the cpu controller on the v1 side.
constexpr const char* HYBRID_CGROUP =
    "9:name=systemd:/\n4:memory:/process_api/ee24\n2:cpuacct:/\n1:cpu,cpuacct:/docker/abc\n0::/user.slice\n";
// The cpuacct-only mount comes before the cpu,cpuacct one, so a search for the cpu controller has
// to compare whole names in the comma list, not prefixes. In mountinfo a space within a path is
// written as the octal escape \040.
constexpr const char* HYBRID_MOUNTINFO =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 31 0:30 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
    "32 31 0:29 /docker /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:5 - cgroup cgroup rw,cpu,cpuacct\n"
    "41 31 0:38 / /sys/fs/cgroup/uni\\040fied rw,relatime - cgroup2 cgroup2 rw\n";

TEST(HardwareTest, FindsGroupPathsAndMounts) {
    using quillon_tasks::find_cgroup_mount;
    using quillon_tasks::parse_cgroup_path;
    EXPECT_EQ(parse_cgroup_path(HYBRID_CGROUP, CgroupVersion::V2), "/user.slice");
    EXPECT_EQ(parse_cgroup_path(HYBRID_CGROUP, CgroupVersion::V1), "/docker/abc");
    // Only the first two colons separate fields; a later one belongs to the path.
    EXPECT_EQ(parse_cgroup_path("0::/a:b\n", CgroupVersion::V2), "/a:b");
    EXPECT_EQ(parse_cgroup_path("0::/\n", CgroupVersion::V1), std::nullopt);
    EXPECT_EQ(find_cgroup_mount(HYBRID_MOUNTINFO, CgroupVersion::V2), (CgroupMount{"/sys/fs/cgroup/uni fied", "/"}));
    EXPECT_EQ(find_cgroup_mount(HYBRID_MOUNTINFO, CgroupVersion::V1),
              (CgroupMount{"/sys/fs/cgroup/cpu,cpuacct", "/docker"}));
    EXPECT_EQ(find_cgroup_mount("1 2 0:1 / / rw - ext4 /dev/sda rw\n", CgroupVersion::V2), std::nullopt);
}

// Gives each test its own directory that plays the cgroup mount. Files are written relative to it,
// and the whole tree is removed afterwards.
class CgroupTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillon-cgroup-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and pattern holds the real path only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mount = pattern;
    }
    void TearDown() override { fs::remove_all(mount); }
    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((mount / relative).parent_path());
        std::ofstream(mount / relative) << text;
    }
    fs::path mount;
};

TEST_F(CgroupTreeTest, TightestLimitOfTheGroupAndItsAncestorsCounts) {
    write("cpu.max", "max 100000\n");
    write("a/cpu.max", "300000 100000\n");
    write("a/b/cpu.max", "max 100000\n");
    write("a/b/c/cpu.max", "500000 100000\n");
    const CgroupMount at{mount, "/"};
    // The group itself and the root say "max", so the 3 CPUs of /a decide.
    EXPECT_EQ(quillon_tasks::cgroup_cpu_limit(at, "/a/b", CgroupVersion::V2), 3u);
    // The group's own 5 CPUs are cut to the 3 of its ancestor /a.
    EXPECT_EQ(quillon_tasks::cgroup_cpu_limit(at, "/a/b/c", CgroupVersion::V2), 3u);
    write("cpu.max", "200000 100000\n");
    EXPECT_EQ(quillon_tasks::cgroup_cpu_limit(at, "/a/b/c", CgroupVersion::V2), 2u);
    // No directory exists for /other, yet the limit of the root above it still applies.
    EXPECT_EQ(quillon_tasks::cgroup_cpu_limit(at, "/other", CgroupVersion::V2), 2u);
    EXPECT_EQ(quillon_tasks::cgroup_cpu_limit(at, "/", CgroupVersion::V2), 2u);
}

TEST_F(CgroupTreeTest, VersionOneGroupBelowAMountRoot) {
    // The mount shows the group /docker as its top, so /docker/abc lives in abc/.
    write("abc/cpu.cfs_quota_us", "400000\n");
    write("abc/cpu.cfs_period_us", "100000\n");
    write("cpu.cfs_quota_us", "-1\n");
    write("cpu.cfs_period_us", "100000\n");
    const CgroupMount at{mount, "/docker"};
    EXPECT_EQ(quillon_tasks::cgroup_cpu_limit(at, "/docker/abc", CgroupVersion::V1), 4u);
    // The group lies outside the subtree this mount shows, so the mount gives no limit for it.
    EXPECT_EQ(quillon_tasks::cgroup_cpu_limit(at, "/elsewhere", CgroupVersion::V1), std::nullopt);
    // A group whose name merely begins with the mount root's name is not below it.
    EXPECT_EQ(quillon_tasks::cgroup_cpu_limit(at, "/dockerabc", CgroupVersion::V1), std::nullopt);
    // The tree holds only the cfs files and no cpu.max, so reading it as version 2 finds nothing.
    EXPECT_EQ(quillon_tasks::cgroup_cpu_limit(at, "/docker/abc", CgroupVersion::V2), std::nullopt);
}

TEST(HardwareTest, AvailableThreadsNeverExceedTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    const auto threads = quillon_tasks::available_hardware_threads();
    ASSERT_TRUE(threads.has_value());
    EXPECT_GE(*threads, 1u);
    EXPECT_LE(*threads, static_cast<unsigned>(CPU_COUNT(&set)));
}

TEST(HardwareTest, NarrowedAffinityNarrowsTheCount) {
    const auto unrestricted = quillon_tasks::available_hardware_threads();
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    // With fewer than three CPUs, a mask of two would not be narrower than the original.
    if (CPU_COUNT(&set) < 3) GTEST_SKIP() << "needs three CPUs";
    // Two CPUs of the mask, set on a thread of its own (affinity is per thread).
    cpu_set_t two;
    CPU_ZERO(&two);
    // Searches the mask for set bits, because the allowed CPUs need not start at 0 or be adjacent.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    std::optional<unsigned> narrowed;
    // Pid 0 means the calling thread, so the test thread keeps its full mask. A failed ASSERT
    // leaves only the lambda; narrowed then stays empty and the comparison below fails as well.
    std::thread([&] {
        ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
        narrowed = quillon_tasks::available_hardware_threads();
    }).join();
    // The unrestricted count can itself be below two even with a wider mask, hence the minimum.
    EXPECT_EQ(narrowed, std::min(2u, unrestricted.value()));
}

}  // namespace

#pragma once
// How many hardware threads this process may really use: the CPUs of its affinity mask,
// capped by the CPU quota of its control group (cgroup v2 "cpu.max", or the cgroup v1
// cpu controller's "cpu.cfs_quota_us" and "cpu.cfs_period_us"), the tightest limit of
// the group and its ancestors counting.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_tasks {

/// The two layouts of control groups.
enum class CgroupVersion : std::uint8_t { V1, V2 };

/// Where a control-group hierarchy is mounted, and which group its mount shows as "/".
struct CgroupMount {
    std::filesystem::path mount_point;
    std::string root;

    friend bool operator==(const CgroupMount&, const CgroupMount&) = default;
};

/// The CPU limit of a cgroup v2 "cpu.max" text ("<quota> <period>" or "max <period>"):
/// whole CPUs, at least 1; empty when unlimited or unreadable.
std::optional<unsigned> parse_cpu_max(std::string_view text);

/// The CPU limit of cgroup v1 quota and period texts (a quota of -1 is unlimited).
std::optional<unsigned> parse_cfs_quota(std::string_view quota, std::string_view period);

/// This process's group in the hierarchy of `version` from the text of /proc/self/cgroup:
/// the "0::" line for v2, the line whose controllers include "cpu" for v1.
std::optional<std::string> parse_cgroup_path(std::string_view proc_self_cgroup, CgroupVersion version);

/// The mount of the hierarchy of `version` from the text of /proc/self/mountinfo: the
/// "cgroup2" file system for v2, the "cgroup" file system with the cpu controller for v1.
std::optional<CgroupMount> find_cgroup_mount(std::string_view mountinfo, CgroupVersion version);

/// The tightest CPU limit of the group `cgroup_path` and its ancestors below `mount`.
std::optional<unsigned> cgroup_cpu_limit(const CgroupMount& mount, std::string_view cgroup_path, CgroupVersion version);

/// The hardware threads available to this process (affinity mask capped by the cgroup
/// CPU quota), or empty when it cannot be determined.
std::optional<unsigned> available_hardware_threads();

/// available_hardware_threads() as its first call in this process found it: for callers
/// that ask on every save, since the lookup reads several files (some 70 us).
std::optional<unsigned> cached_hardware_threads();

/// Workers of the cpu class for `hardware_threads` P: P - 1 but at least 2; 2 when P is
/// unknown.
std::size_t cpu_worker_count(std::optional<unsigned> hardware_threads);

}  // namespace quillon_tasks

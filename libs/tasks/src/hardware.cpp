/*
 * Works out how many CPUs the process may use, and from that how many cpu workers to run. The
 * count starts from the scheduler's affinity mask, or from the standard library's figure when the
 * mask gives nothing, and cgroup quotas can then only lower it. For each cgroup version, the
 * process's group path and the mount that shows its hierarchy are parsed from /proc/self, and
 * together they give the directories whose quota files are read. An empty optional means "no limit
 * known" throughout, so a missing or malformed source leaves the count as it was.
 */
#include "quillon_tasks/hardware.hpp"

#include <sched.h>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace quillon_tasks {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Accepts a number only if it fills the whole trimmed text. `from_chars` stops at the first
// foreign character without an error, so the check on `end` is what rejects "100us"; overflow and
// empty text come back as errors.
template <typename Int>
std::optional<Int> parse_int(std::string_view text) {
    text = trim(text);
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// 250000 over 100000 gives 2, while 50000 over 100000 gives 0 and is raised to 1. A quota of -1,
// which cgroup v1 uses for "unlimited", yields no limit, and a zero period never reaches the
// division.
std::optional<unsigned> whole_cpus(std::int64_t quota, std::int64_t period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    // Rounded down: a fractional CPU of quota would only throttle an extra worker.
    return static_cast<unsigned>(std::clamp<std::int64_t>(quota / period, 1, UINT32_MAX));
}

// Keeps empty parts, so the result has at least one element, even for empty text. The parts are
// views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// Compares whole entries: "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool has_token(std::string_view list, std::string_view token) {
    const auto parts = split(list, ',');
    return std::find(parts.begin(), parts.end(), token) != parts.end();
}

/// Undoes the octal escapes (\040 for a blank and so on) of a mountinfo field.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
                out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                // Skips the three digits; the loop's own increment steps past the backslash.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::optional<std::string> read_text(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The limit a single group sets, from its own files.
std::optional<unsigned> group_limit(const fs::path& dir, CgroupVersion version) {
    if (version == CgroupVersion::V2) {
        const auto text = read_text(dir / "cpu.max");
        return text ? parse_cpu_max(*text) : std::nullopt;
    }
    const auto quota = read_text(dir / "cpu.cfs_quota_us");
    const auto period = read_text(dir / "cpu.cfs_period_us");
    return quota && period ? parse_cfs_quota(*quota, *period) : std::nullopt;
}

// An empty side sets no limit, so the other one decides.
std::optional<unsigned> min_limit(std::optional<unsigned> a, std::optional<unsigned> b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

}  // namespace

// "200000 100000" gives 2; "max 100000" gives no limit.
std::optional<unsigned> parse_cpu_max(std::string_view text) {
    const auto fields = split(trim(text), ' ');
    if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
    const auto quota = parse_int<std::int64_t>(fields[0]);
    const auto period = parse_int<std::int64_t>(fields[1]);
    if (!quota || !period) return std::nullopt;
    return whole_cpus(*quota, *period);
}

std::optional<unsigned> parse_cfs_quota(std::string_view quota, std::string_view period) {
    const auto q = parse_int<std::int64_t>(quota);
    const auto p = parse_int<std::int64_t>(period);
    if (!q || !p) return std::nullopt;
    return whole_cpus(*q, *p);
}

std::optional<std::string> parse_cgroup_path(std::string_view proc_self_cgroup, CgroupVersion version) {
    for (std::string_view line : split(proc_self_cgroup, '\n')) {
        // "hierarchy-id:controller-list:path"; the path may itself contain colons.
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // The v2 entry has the form "0::/path", with no controllers; a v1 hierarchy is known by
        // its controller list, since its id varies.
        const bool wanted =
            version == CgroupVersion::V2 ? id == "0" && controllers.empty() : has_token(controllers, "cpu");
        if (wanted) return std::string(path);
    }
    return std::nullopt;
}

std::optional<CgroupMount> find_cgroup_mount(std::string_view mountinfo, CgroupVersion version) {
    for (std::string_view line : split(mountinfo, '\n')) {
        // "id parent major:minor root mount-point options [optional...] - fstype source super-options"
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        // The number of optional fields varies, so the line is cut at the dash and each half is
        // indexed from its own start.
        const auto before = split(line.substr(0, dash), ' ');
        const auto after = split(line.substr(dash + 3), ' ');
        if (before.size() < 5 || after.size() < 3) continue;
        const bool wanted =
            version == CgroupVersion::V2 ? after[0] == "cgroup2" : after[0] == "cgroup" && has_token(after[2], "cpu");
        if (wanted) return CgroupMount{unescape_mount_field(before[4]), unescape_mount_field(before[3])};
    }
    return std::nullopt;
}

std::optional<unsigned> cgroup_cpu_limit(const CgroupMount& mount, std::string_view cgroup_path,
                                         CgroupVersion version) {
    // The mount shows the group `mount.root` as its top; a path outside it is not visible.
    std::string_view relative = cgroup_path;
    if (mount.root != "/") {
        // Compared by whole components: a mount of /docker does not show /dockerx.
        if (!relative.starts_with(mount.root)) return std::nullopt;
        relative.remove_prefix(mount.root.size());
        // With root /docker, the path /docker/abc leaves "/abc" and passes, while /dockerx leaves
        // "x" and is rejected.
        if (!relative.empty() && !relative.starts_with('/') && !mount.root.ends_with('/')) return std::nullopt;
    }
    while (relative.starts_with('/')) relative.remove_prefix(1);
    std::optional<unsigned> limit;
    // `relative` must have lost its leading slashes by now: joining an absolute path would replace
    // the mount point.
    fs::path dir = mount.mount_point / relative;
    // A quota on a parent group also binds its children, so the walk reads each level up to the
    // mount's top and keeps the smallest: for "a/b" it reads a/b, a and the mount point.
    while (true) {
        limit = min_limit(limit, group_limit(dir, version));
        // Tested after the read, so that the top directory is included.
        if (relative.empty()) break;
        const std::size_t slash = relative.rfind('/');
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
        dir = mount.mount_point / relative;
    }
    return limit;
}

std::optional<unsigned> available_hardware_threads() {
    std::optional<unsigned> threads;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
        threads = static_cast<unsigned>(CPU_COUNT(&set));
    } else if (const unsigned reported = std::thread::hardware_concurrency(); reported > 0) {
        threads = reported;
    }
    if (!threads) return std::nullopt;

    const auto cgroups = read_text("/proc/self/cgroup");
    const auto mountinfo = read_text("/proc/self/mountinfo");
    if (cgroups && mountinfo) {
        // A hybrid system can mount both versions at once, so both are checked and the tighter
        // limit wins.
        for (const CgroupVersion version : {CgroupVersion::V2, CgroupVersion::V1}) {
            const auto path = parse_cgroup_path(*cgroups, version);
            const auto mount = find_cgroup_mount(*mountinfo, version);
            if (path && mount) threads = min_limit(threads, cgroup_cpu_limit(*mount, *path, version));
        }
    }
    return threads;
}

// Measured once, on the first call; later changes to affinity or quotas go unnoticed until the
// process restarts.
std::optional<unsigned> cached_hardware_threads() {
    static const std::optional<unsigned> threads = available_hardware_threads();
    return threads;
}

std::size_t cpu_worker_count(std::optional<unsigned> hardware_threads) {
    if (!hardware_threads) return 2;
    // 8 threads give 7 workers, and 3 or fewer give 2. Raising to 3 before subtracting also keeps
    // a count of 0 from wrapping around.
    return std::max<std::size_t>(*hardware_threads, 3) - 1;
}

}  // namespace quillon_tasks

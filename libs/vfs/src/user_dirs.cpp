/*
 * Works out where an application keeps its data and settings from HOME and the XDG variables. The
 * environment is captured in a UserEnvironment first, so the choice itself depends only on its
 * arguments.
 */
#include "quillon_vfs/user_dirs.hpp"

#include <cstdlib>

namespace quillon_vfs {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied, because a later change to the environment may invalidate the pointer from getenv.
    return std::string(value);
}

/// A variable counts as set only when it exists and is not empty.
const std::string* set_value(const std::optional<std::string>& value) {
    return value && !value->empty() ? &*value : nullptr;
}

std::optional<fs::path> base_dir(const std::optional<std::string>& xdg, const std::optional<std::string>& home,
                                 const fs::path& below_home) {
    // The XDG value is used as it stands; below_home is added only to HOME. HOME "/home/u" alone
    // gives "/home/u/.local/share" for data.
    if (const std::string* dir = set_value(xdg)) return fs::path(*dir);
    if (const std::string* dir = set_value(home)) return fs::path(*dir) / below_home;
    return std::nullopt;
}

}  // namespace

UserEnvironment UserEnvironment::from_process() {
    return UserEnvironment{environment_value("HOME"), environment_value("XDG_DATA_HOME"),
                           environment_value("XDG_CONFIG_HOME")};
}

std::optional<UserDirs> user_dirs(std::string_view app, const UserEnvironment& env) {
    const auto data_home = base_dir(env.xdg_data_home, env.home, fs::path(".local") / "share");
    const auto config_home = base_dir(env.xdg_config_home, env.home, ".config");
    // Both are needed: with only XDG_DATA_HOME set, the settings directory is unknown and nothing
    // is returned.
    if (!data_home || !config_home) return std::nullopt;
    return UserDirs{*config_home / app, *data_home / app};
}

std::optional<UserDirs> user_dirs(std::string_view app) { return user_dirs(app, UserEnvironment::from_process()); }

}  // namespace quillon_vfs

#pragma once
// Per-user directories of an application, found from the environment the XDG way:
// data under XDG_DATA_HOME (else HOME/.local/share), configuration under
// XDG_CONFIG_HOME (else HOME/.config). A variable counts only when set and non-empty.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_vfs {

/// The environment variables that locate the user directories; empty when unset.
struct UserEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> xdg_config_home;

    /// The values of HOME, XDG_DATA_HOME and XDG_CONFIG_HOME in this process.
    static UserEnvironment from_process();
};

/// The configuration and data directories of one application.
struct UserDirs {
    std::filesystem::path config_dir;
    std::filesystem::path data_dir;

    friend bool operator==(const UserDirs&, const UserDirs&) = default;
};

/// The user directories of `app` under `env`, or empty when either cannot be formed
/// (a missing configuration location withholds the data directory too). Values are used
/// as raw paths, relative ones included.
std::optional<UserDirs> user_dirs(std::string_view app, const UserEnvironment& env);

/// The user directories of `app` under this process's environment.
std::optional<UserDirs> user_dirs(std::string_view app);

}  // namespace quillon_vfs

/*
 * Checks where the configuration and data directories of an application are placed for given
 * environment values. user_dirs is handed a UserEnvironment, so the table needs no change to the
 * process environment; only the last test reads the real variables.
 */
#include "quillon_vfs/user_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using quillon_vfs::user_dirs;
using quillon_vfs::UserDirs;
using quillon_vfs::UserEnvironment;

TEST(UserDirsTest, EachCombinationOfTheVariables) {
    const std::optional<std::string> unset;
    struct Case {
        UserEnvironment env;
        std::optional<UserDirs> dirs;
    };
    // Each location is found by itself: its own variable wins, otherwise it falls back to a folder
    // below home. With "/h", "/d" and no third value the result mixes both, "/h/.config/game" and
    // "/d/game". If either cannot be found, the whole result is empty.
    const Case cases[] = {
        {{"/h", "/d", "/c"}, UserDirs{"/c/game", "/d/game"}},
        {{unset, "/d", "/c"}, UserDirs{"/c/game", "/d/game"}},
        {{"/h", unset, unset}, UserDirs{"/h/.config/game", "/h/.local/share/game"}},
        {{"/h", "/d", unset}, UserDirs{"/h/.config/game", "/d/game"}},
        {{"/h", unset, "/c"}, UserDirs{"/c/game", "/h/.local/share/game"}},
        // Empty values count as unset.
        {{"/h", "", ""}, UserDirs{"/h/.config/game", "/h/.local/share/game"}},
        {{"", unset, unset}, std::nullopt},
        {{unset, unset, unset}, std::nullopt},
        // A missing configuration location withholds the data directory too, and back.
        {{unset, "/d", unset}, std::nullopt},
        {{unset, unset, "/c"}, std::nullopt},
        {{"", "/d", ""}, std::nullopt},
        // Values are raw paths, relative ones included.
        {{"rel/home", unset, unset}, UserDirs{"rel/home/.config/game", "rel/home/.local/share/game"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(user_dirs("game", c.env), c.dirs)
            << c.env.home.value_or("<unset>") << " " << c.env.xdg_data_home.value_or("<unset>") << " "
            << c.env.xdg_config_home.value_or("<unset>");
    }
}

TEST(UserDirsTest, ProcessEnvironmentIsReadAsIs) {
    const UserEnvironment env = UserEnvironment::from_process();
    const auto expect = [](const std::optional<std::string>& value, const char* name) {
        const char* raw = std::getenv(name);
        // Unlike in user_dirs, an empty variable stays an empty string here; only a missing one
        // becomes nullopt.
        EXPECT_EQ(value, raw ? std::optional<std::string>(raw) : std::nullopt) << name;
    };
    expect(env.home, "HOME");
    expect(env.xdg_data_home, "XDG_DATA_HOME");
    expect(env.xdg_config_home, "XDG_CONFIG_HOME");
    // The call without an environment must agree with the one given the process values.
    EXPECT_EQ(user_dirs("quillon_demo"), user_dirs("quillon_demo", env));
}

}  // namespace

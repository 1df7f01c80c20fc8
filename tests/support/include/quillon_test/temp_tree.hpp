#pragma once
// A fresh temporary directory per test, removed with everything in it afterwards, with
// helpers to lay out small file trees.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace quillon_test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        // A test may have taken the owner's rights away; give them back so that removal works.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The directory's absolute path.
    const std::filesystem::path& path() const { return path_; }
    /// A path below the directory.
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    /// Writes `content` to `relative`, creating its directories.
    void write(std::string_view relative, std::string_view content) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << content;
    }

    /// Creates the directory `relative` with its ancestors.
    void make_dir(std::string_view relative) const { std::filesystem::create_directories(path_ / relative); }

    /// Creates a symbolic link at `relative` that points to `target`.
    void symlink(const std::filesystem::path& target, std::string_view relative) const {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::filesystem::create_symlink(target, path_ / relative);
    }

private:
    std::filesystem::path path_;
};

/// The content of a real file, or "<missing>".
inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quillon_test

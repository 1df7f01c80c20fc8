#pragma once
// A fresh temporary directory per test, removed with everything in it afterwards, with
// helpers to lay out small file trees.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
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

    /// Makes `relative` a file of `size` bytes that holds `head` and then zeros, none of
    /// them written: a file of gigabytes costs no disk space.
    void sparse(std::string_view relative, std::uint64_t size, std::string_view head = {}) const {
        write(relative, head);
        std::error_code code;
        std::filesystem::resize_file(path_ / relative, size, code);
        if (code) ADD_FAILURE() << "cannot make " << relative << " " << size << " bytes long: " << code.message();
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

/// What the tree at `root` holds, to check that an operation left it alone: every entry's
/// path relative to `root`, mapped to "dir", "link -> <target>" or, for a file, its size,
/// modification time and (up to 64 KiB) content. The subtree at `except` is left out.
inline std::map<std::string, std::string> snapshot_tree(const std::filesystem::path& root,
                                                        const std::filesystem::path& except = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (!except.empty() && path == except) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string relative = path.lexically_relative(root).string();
        if (it->is_symlink()) {
            entries[relative] = "link -> " + fs::read_symlink(path).string();
        } else if (it->is_directory()) {
            entries[relative] = "dir";
        } else {
            const std::uintmax_t size = it->file_size();
            std::string description = "file " + std::to_string(size) + " bytes, modified " +
                                      std::to_string(it->last_write_time().time_since_epoch().count());
            if (size <= 64 * 1024) description += ": " + read_file(path);
            entries[relative] = description;
        }
    }
    return entries;
}

}  // namespace quillon_test

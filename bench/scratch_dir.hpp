#pragma once
// A fresh temporary directory for one benchmark, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quillon_bench {

class ScratchDir {
public:
    /// Makes a new directory "<temp>/quillon-<label>-XXXXXX".
    explicit ScratchDir(std::string_view label) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("quillon-" + std::string(label) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    /// Writes `size` bytes to `relative`, creating its directories.
    void write(const std::string& relative, std::size_t size) const {
        std::filesystem::create_directories((path / relative).parent_path());
        std::ofstream(path / relative) << std::string(size, 'x');
    }

    /// Writes `text` to `relative`, creating its directories.
    void write_text(const std::string& relative, std::string_view text) const {
        std::filesystem::create_directories((path / relative).parent_path());
        std::ofstream(path / relative) << text;
    }

    std::filesystem::path path;
};

}  // namespace quillon_bench

#pragma once
// An asset source over files held in memory, for tests that read through the virtual file
// system: a missing file is "not found", and every read is counted by path.

#include <quillon_vfs/source.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_test {

class MemorySource final : public quillon_vfs::AssetSource {
public:
    /// Adds or replaces the file at `path`.
    MemorySource& add(std::string path, quillon::Bytes bytes) {
        files_[std::move(path)] = std::move(bytes);
        return *this;
    }
    MemorySource& add_text(std::string path, std::string_view text) {
        return add(std::move(path), quillon::Bytes(text.begin(), text.end()));
    }

    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        ++reads[std::string(path)];
        const auto found = files_.find(std::string(path));
        if (found == files_.end()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "file not found"));
        }
        return found->second;
    }
    /// The size of a file, not counted as a read.
    quillon::Expected<std::uint64_t, quillon_vfs::VfsError> file_size(std::string_view path) const override {
        const auto found = files_.find(std::string(path));
        if (found == files_.end()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "file not found"));
        }
        return static_cast<std::uint64_t>(found->second.size());
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view prefix) const override {
        std::vector<std::string> out;
        const std::string dir = prefix.empty() ? std::string() : std::string(prefix) + "/";
        for (const auto& [path, bytes] : files_) {
            if (path.starts_with(dir)) out.push_back(path);
        }
        return out;
    }

    /// How often each path was read.
    mutable std::map<std::string, int> reads;

private:
    std::map<std::string, quillon::Bytes> files_;
};

}  // namespace quillon_test

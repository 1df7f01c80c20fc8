#pragma once
// `MemorySource`: files held in memory under virtual paths, read and listed like a
// directory tree (for tests, benchmarks and generated content).

#include "quillon_vfs/source.hpp"

#include <quillon_base/expected.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_vfs {

class MemorySource final : public AssetSource {
public:
    /// Puts `content` at `path` (replacing a file there); the path is taken as given.
    void write(std::string path, std::string_view content);

    /// The file at `path`: an invalid path fails as the path rule says, a missing file
    /// with kind not found and the message "file not found".
    quillon::Expected<Bytes, VfsError> read(std::string_view path) const override;
    /// Every file below the directory `prefix` ("" is the root), in byte order; a
    /// directory that holds no file fails with kind not found and "folder not found".
    quillon::Expected<std::vector<std::string>, VfsError> list(std::string_view prefix) const override;

private:
    std::map<std::string, std::string, std::less<>> files_;
};

}  // namespace quillon_vfs

/*
 * Compares each path changed by a patch operation with the earlier changes to the same target,
 * then logs it. The index by target holds positions in the shared touch list, and these stay valid
 * because the list is only appended to here.
 */
#include "patch_provenance.hpp"

#include "patch_path.hpp"

#include <algorithm>

namespace quillon_defs::patch {
namespace {

// True when one path is a prefix of the other, segment by segment (equal paths included).
bool overlap(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    // components/A and components/A/x agree on their first two segments, so they overlap.
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
}

}  // namespace

void record_patch_touches(PatchTouches& touches, std::vector<PatchConflict>& conflicts, const std::string& target,
                          const database::SourceLocation& location,
                          std::span<const std::vector<std::string>> changed_paths) {
    std::vector<std::size_t>& earlier = touches.by_target_[target];
    for (const std::vector<std::string>& path : changed_paths) {
        for (const std::size_t index : earlier) {
            const PatchTouch& touch = touches.touches_[index];
            if (touch.location.mod != location.mod && overlap(touch.path, path)) {
                conflicts.push_back(PatchConflict{target, pointer_path(path), touch.location, location});
            }
        }
        // Logging waits for the end of the loop, since it grows both vectors the loop reads.
        earlier.push_back(touches.touches_.size());
        touches.touches_.push_back(PatchTouch{target, path, location});
    }
}

}  // namespace quillon_defs::patch

#pragma once
// Patch provenance: every change a patch operation makes is logged as a `PatchTouch`.
// When a patch of one mod changes a place of a definition that a patch of another mod
// changed before (one path equal to the other or lying inside it), the later one overrides
// the earlier one and a `PatchConflict` records both positions. Patches of one mod never
// conflict with each other; siblings (components/A/x and components/A/y) do not overlap.

#include "quillon_defs/database_records.hpp"

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace quillon_defs::patch {

using database::PatchConflict;
using database::PatchTouch;

/// The touches of one database build, in the order logged, with an index by target so
/// that a new path is compared only with the touches of its own definition.
class PatchTouches {
public:
    /// Every touch, in the order logged.
    const std::vector<PatchTouch>& touches() const { return touches_; }

    friend void record_patch_touches(PatchTouches& touches, std::vector<PatchConflict>& conflicts,
                                     const std::string& target, const database::SourceLocation& location,
                                     std::span<const std::vector<std::string>> changed_paths);

private:
    std::vector<PatchTouch> touches_;
    std::map<std::string, std::vector<std::size_t>, std::less<>> by_target_;
};

/// Logs the changed paths of one patch operation on `target` at `location` (the operation
/// location), in order. Each path is first compared with every earlier touch of the same
/// target from another mod, in the order logged; an overlap appends a `PatchConflict`
/// {target, the path in pointer form, the earlier touch's location, `location`}.
void record_patch_touches(PatchTouches& touches, std::vector<PatchConflict>& conflicts, const std::string& target,
                          const database::SourceLocation& location,
                          std::span<const std::vector<std::string>> changed_paths);

}  // namespace quillon_defs::patch

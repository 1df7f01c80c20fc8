/*
 * Collects points into sub-paths, with `open_` telling whether the last one still accepts points.
 */
#include "quillon_tess/path.hpp"

namespace quillon_tess {

void Path::begin(Point point) {
    if (open_) end(false);
    sub_paths_.push_back(SubPath{{point}, false});
    open_ = true;
}

void Path::line_to(Point point) {
    if (!open_) {
        begin(point);
        return;
    }
    sub_paths_.back().points.push_back(point);
}

void Path::end(bool close) {
    // Without an open sub-path this does nothing, so a repeated call cannot change the `closed`
    // flag already set.
    if (!open_) return;
    sub_paths_.back().closed = close;
    open_ = false;
}

}  // namespace quillon_tess

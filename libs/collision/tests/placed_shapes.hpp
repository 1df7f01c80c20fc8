#pragma once
// Shapes of the narrowphase and manifold tests, placed in the world.

#include "quillon_collision/components.hpp"
#include "quillon_collision/world_shape.hpp"

#include <quillon_core/transform.hpp>

namespace quillon_collision::test {

/// `shape` translated to (x, y), unrotated.
inline shape::WorldShape at(const shape::ColliderShape& shape, float x, float y) {
    return shape::build_world_shape(Collider{.shape = shape},
                                    quillon_core::transform::GlobalTransform2d{1, 0, 0, 1, x, y})
        .value();
}

}  // namespace quillon_collision::test

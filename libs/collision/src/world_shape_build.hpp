#pragma once
// What the collision world needs of the world shapes: a shape rebuilt in place, so that an
// entry's shape is written once per update instead of built aside and copied in.

#include "quillon_collision/world_shape.hpp"

namespace quillon_collision::shape::detail {

/// Writes the world shape of `collider` under `transform` into `shape`, which must hold a
/// shape whose slots past its `count` are zero (a default or any built one), and returns
/// true: `shape` is then what `build_world_shape` returns. Returns false where
/// `build_world_shape` returns nothing; `shape` then still has zero slots past its count,
/// and nothing else of it is meant.
bool rebuild_world_shape(const Collider& collider, const quillon_core::transform::GlobalTransform2d& transform,
                         WorldShape& shape);

}  // namespace quillon_collision::shape::detail

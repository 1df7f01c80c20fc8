/*
 * Builds 2D matrices that map x to a·x + c·y + tx and y to b·x + d·y + ty; local_matrix scales,
 * then rotates, then translates.
 */
#include "quillon_core/transform.hpp"
#include "quillon_base/math.hpp"

#include <cmath>

namespace quillon_core::transform {

GlobalTransform2d local_matrix(const Transform2d& transform) {
    const auto [sin_r, cos_r] = quillon::math::sin_cos(transform.rotation);
    return GlobalTransform2d{
        .a = transform.scale.x * cos_r,
        .b = transform.scale.x * sin_r,
        .c = -sin_r * transform.scale.y,
        .d = transform.scale.y * cos_r,
        .tx = transform.translation.x,
        .ty = transform.translation.y,
    };
}

// Applies l first and p second: if p scales by 2 and moves x by 5, an l that moves x by 3 gives
// 2·3 + 5 = 11.
GlobalTransform2d compose(const GlobalTransform2d& p, const GlobalTransform2d& l) {
    return GlobalTransform2d{
        .a = p.a * l.a + p.c * l.b,
        .b = p.b * l.a + p.d * l.b,
        .c = p.a * l.c + p.c * l.d,
        .d = p.b * l.c + p.d * l.d,
        .tx = (p.a * l.tx + p.c * l.ty) + p.tx,
        .ty = (p.b * l.tx + p.d * l.ty) + p.ty,
    };
}

}  // namespace quillon_core::transform

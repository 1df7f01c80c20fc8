#include "quillon_physics/joint_solver.hpp"

#include "relative_velocity.hpp"

#include <quillon_collision/vec_math.hpp>

#include <cmath>

namespace quillon_physics::step {

namespace {
using namespace quillon_collision::vec;
using detail::relative_velocity;
}  // namespace

void joint_stage(quillon_ecs::World& world, Scratch& s, std::size_t n, float dt) {
    const std::span<SolverBody> bodies(s.bodies);
    s.joint_query->for_each(world, [&](Entity entity, const Joint& joint) {
        const std::size_t a = find_body_index(bodies, n, entity);
        const std::size_t b = find_body_index(bodies, n, joint.other);
        if (a == b) return;
        const SolverBody& first = bodies[a];
        const SolverBody& second = bodies[b];
        const Vec2 arm_a = rotate(joint.anchor_a, first.cos, first.sin);
        const Vec2 arm_b = rotate(joint.anchor_b, second.cos, second.sin);
        const Vec2 point_a = add(first.position, arm_a);
        const Vec2 point_b = add(second.position, arm_b);
        if (const auto* spring = std::get_if<Spring>(&joint.kind)) {
            const Vec2 d = sub(point_b, point_a);
            const float len = length(d);
            const float inverse = 1.0f / len;
            if (!(std::isfinite(inverse) && inverse > 0.0f)) return;
            const Vec2 normal{d.x / len, d.y / len};
            const Vec2 vrel = relative_velocity(bodies, a, b, arm_a, arm_b);
            const float f = spring->stiffness * (len - spring->rest) + spring->damping * dot(vrel, normal);
            const Vec2 impulse{normal.x * f * -dt, normal.y * f * -dt};
            apply_contact_impulse(bodies, a, b, arm_a, arm_b, impulse);
            return;
        }
        JointConstraint constraint;
        constraint.body_a = static_cast<std::uint32_t>(a);
        constraint.body_b = static_cast<std::uint32_t>(b);
        constraint.anchor_a = point_a;
        constraint.anchor_b = point_b;
        constraint.arm_a = arm_a;
        constraint.arm_b = arm_b;
        if (std::holds_alternative<Fixed>(joint.kind)) {
            constraint.lock_angle = 1;
            if (joint.rest_angle) {
                constraint.rest_angle = *joint.rest_angle;
            } else {
                constraint.rest_angle = second.angle - first.angle;
                s.new_rest_angles.emplace_back(entity, constraint.rest_angle);
            }
        }
        s.joint_constraints.push_back(constraint);
    });
}

void solve_joint(std::span<SolverBody> bodies, const JointConstraint& joint, float beta, float dt) {
    const SolverBody& first = bodies[joint.body_a];
    const SolverBody& second = bodies[joint.body_b];
    const Vec2 gap = sub(joint.anchor_b, joint.anchor_a);
    for (const Vec2 axis : {Vec2{1.0f, 0.0f}, Vec2{0.0f, 1.0f}}) {
        const float ca = cross(joint.arm_a, axis);
        const float cb = cross(joint.arm_b, axis);
        const float k = first.inverse_mass + second.inverse_mass + first.inverse_inertia * (ca * ca) +
                        second.inverse_inertia * (cb * cb);
        if (k <= 0.0f) continue;
        const Vec2 vrel = relative_velocity(bodies, joint.body_a, joint.body_b, joint.arm_a, joint.arm_b);
        const float lambda = (dot(gap, axis) * (-beta / dt) - dot(vrel, axis)) / k;
        apply_contact_impulse(bodies, joint.body_a, joint.body_b, joint.arm_a, joint.arm_b, scale(axis, lambda));
    }
    if (joint.lock_angle != 1) return;
    SolverBody& a = bodies[joint.body_a];
    SolverBody& b = bodies[joint.body_b];
    const float kw = a.inverse_inertia + b.inverse_inertia;
    if (!(kw > 0.0f)) return;
    const float lambda =
        ((b.angle - a.angle - joint.rest_angle) * (-beta / dt) - (b.angular_velocity - a.angular_velocity)) / kw;
    a.angular_velocity -= a.inverse_inertia * lambda;
    b.angular_velocity += b.inverse_inertia * lambda;
}

}  // namespace quillon_physics::step

/*
 * Turns the world's joints into impulses on the solver's bodies. joint_stage applies springs at
 * once and builds a constraint for each other joint between two distinct bodies, seeded from the
 * last step's matching constraint when warm starting. warm_start_joints then puts those seeds into
 * the velocities, and solve_joint, called repeatedly, corrects the velocities and adds each
 * correction to the same totals. The seeds have to be applied before the iterations, or the totals
 * would count impulses the bodies never received.
 */
#include "joint_solver.hpp"

#include "relative_velocity.hpp"

#include <quillon_collision/vec_math.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillon_physics::step {

namespace {
using namespace quillon_collision::vec;
using detail::relative_velocity;

// The position of the last step's constraint of the same joint (same entity, other body and
// kind), if any: first at the position it has now, since the query yields joints in the
// same order while nothing changes, else by a binary search over the entity order.
std::optional<std::size_t> previous_joint(Scratch& s, std::size_t position, const JointKey& key) {
    const std::vector<JointKey>& keys = s.previous_joint_keys;
    const auto same = [&](std::size_t i) {
        return keys[i].joint == key.joint && keys[i].other == key.other && keys[i].lock_angle == key.lock_angle;
    };
    if (position < keys.size() && same(position)) return position;
    std::vector<std::uint32_t>& order = s.previous_joint_order;
    // Built on the first miss of a step and reused by later ones. Only the sizes are compared, so
    // the order has to be cleared whenever the keys change, as joint_stage does at its start.
    if (order.size() != keys.size()) {
        order.resize(keys.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t x, std::uint32_t y) { return keys[x].joint < keys[y].joint; });
    }
    const auto it = std::lower_bound(order.begin(), order.end(), key.joint,
                                     [&](std::uint32_t i, Entity e) { return keys[i].joint < e; });
    // lower_bound may stop at a later entity, or at the same one with a new partner or kind;
    // `same` rejects these and the joint starts from zero.
    if (it != order.end() && same(*it)) return *it;
    return std::nullopt;
}

}  // namespace

void joint_stage(quillon_ecs::World& world, Scratch& s, std::size_t n, float dt, bool warm) {
    const std::span<SolverBody> bodies(s.bodies);
    s.previous_joint_order.clear();
    s.joint_query->for_each(world, [&](Entity entity, const Joint& joint) {
        const std::size_t a = body_index(s, n, entity);
        const std::size_t b = body_index(s, n, joint.other);
        // Covers a joint of a body to itself and one whose two ends both map to the world entry:
        // neither has a relative motion to solve.
        if (a == b) return;
        orient(bodies[a]);
        orient(bodies[b]);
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
            // Rejects a length that is zero, not a number, infinite, or so small that its inverse
            // overflows, since no usable direction exists then.
            if (!(std::isfinite(inverse) && inverse > 0.0f)) return;
            const Vec2 normal{d.x / len, d.y / len};
            const Vec2 vrel = relative_velocity(bodies, a, b, arm_a, arm_b);
            // The velocity includes what earlier springs in query order have applied. With
            // stiffness 10, rest 1, length 3 and no relative speed, f is 20; at dt 0.1 the impulse
            // is −2 along the normal, pulling the second body toward the first.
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
                // The query hands out the joint as const, so the captured angle is listed here
                // instead of being written to the component. The error below is then zero in this
                // step.
                s.new_rest_angles.emplace_back(entity, constraint.rest_angle);
            }
            constraint.angle_error = second.angle - first.angle - constraint.rest_angle;
        }
        // The effective masses of the x and y axes and of the angle, the same in every
        // iteration.
        const auto axis_k = [&](Vec2 axis) {
            const float ca = cross(arm_a, axis);
            const float cb = cross(arm_b, axis);
            return first.inverse_mass + second.inverse_mass + first.inverse_inertia * (ca * ca) +
                   second.inverse_inertia * (cb * cb);
        };
        // For example, inverse mass 1, inverse inertia 2 and arm (3, 4) against an immovable body
        // give 1 + 2·16 = 33 for x and 1 + 2·9 = 19 for y.
        constraint.axis_k = {axis_k({1.0f, 0.0f}), axis_k({0.0f, 1.0f})};
        constraint.angular_k = first.inverse_inertia + second.inverse_inertia;
        const JointKey key{entity, joint.other, constraint.lock_angle};
        if (warm) {
            // The size is the index this constraint is about to get. Springs and skipped joints
            // add none, so it counts constraints, not joints.
            if (const auto found = previous_joint(s, s.joint_constraints.size(), key)) {
                constraint.impulse = s.previous_joints[*found].impulse;
                constraint.angular_impulse = s.previous_joints[*found].angular_impulse;
            }
        }
        // Constraint and key are pushed together, since a key's index is used to look up the
        // impulses of its constraint in the next step.
        s.joint_constraints.push_back(constraint);
        s.joint_keys.push_back(key);
    });
}

void warm_start_joints(std::span<BodyMotion> bodies, std::span<const JointConstraint> joints) {
    for (const JointConstraint& joint : joints) {
        apply_contact_impulse(bodies, joint.body_a, joint.body_b, joint.arm_a, joint.arm_b, joint.impulse);
        if (joint.lock_angle != 1 || joint.body_a == joint.body_b) continue;
        BodyMotion& a = bodies[joint.body_a];
        BodyMotion& b = bodies[joint.body_b];
        a.angular_velocity -= a.inverse_inertia * joint.angular_impulse;
        b.angular_velocity += b.inverse_inertia * joint.angular_impulse;
    }
}

// The gap and the angle error stay as joint_stage measured them; only velocities change between
// iterations. The impulses are not clamped, so a joint pushes as well as pulls. dt must not be
// zero.
void solve_joint(std::span<BodyMotion> bodies, JointConstraint& joint, float beta, float dt) {
    const Vec2 gap = sub(joint.anchor_b, joint.anchor_a);
    for (const Vec2 axis : {Vec2{1.0f, 0.0f}, Vec2{0.0f, 1.0f}}) {
        const float k = axis.x == 1.0f ? joint.axis_k.x : joint.axis_k.y;
        if (k <= 0.0f) continue;
        // Read anew for each axis, because the x impulse can turn the bodies and so change the y
        // speed at the anchors.
        const Vec2 vrel = relative_velocity(bodies, joint.body_a, joint.body_b, joint.arm_a, joint.arm_b);
        // With gap 0.5, beta/dt 10, speed 1 and k 2, lambda is (−5 − 1)/2 = −3, which brings the
        // speed to 1 − 6 = −5, the rate that closes the gap.
        const float lambda = (dot(gap, axis) * (-beta / dt) - dot(vrel, axis)) / k;
        apply_contact_impulse(bodies, joint.body_a, joint.body_b, joint.arm_a, joint.arm_b, scale(axis, lambda));
        if (axis.x == 1.0f) {
            joint.impulse.x += lambda;
        } else {
            joint.impulse.y += lambda;
        }
    }
    if (joint.lock_angle != 1) return;
    BodyMotion& a = bodies[joint.body_a];
    BodyMotion& b = bodies[joint.body_b];
    const float kw = joint.angular_k;
    // Two bodies that cannot turn have no angular mass to divide by, so the angle is left alone.
    if (!(kw > 0.0f)) return;
    const float lambda = (joint.angle_error * (-beta / dt) - (b.angular_velocity - a.angular_velocity)) / kw;
    a.angular_velocity -= a.inverse_inertia * lambda;
    b.angular_velocity += b.inverse_inertia * lambda;
    joint.angular_impulse += lambda;
}

}  // namespace quillon_physics::step

#pragma once
// Joints in the physics step (stage 6 and the joint half of stage 8). Springs act once
// per step with one unscaled impulse: f = k·(len − rest) + c·(vrel·n) along the line
// between the anchors, applied as n·f·(−dt). Fixed and Revolute joints become
// constraints that every iteration solves after the contacts: one impulse per world axis
// that drives the anchor gap to zero (β/dt of it per step), and for Fixed joints one
// angular impulse that drives the relative angle to the rest angle. A Fixed joint
// without a rest angle takes the relative angle of its first step. The impulses a Fixed or
// Revolute joint takes add up over the iterations; the next step starts the same joint
// from them (warm starting).

#include "solver.hpp"

namespace quillon_physics::step {

/// Stage 6: every joint in query order (the bodies sorted, n of them, the world entry
/// at n); Spring impulses are applied, constraints, their keys and captured rest angles
/// appended. With `warm` a constraint takes over the accumulated impulses of the last
/// step's constraint of the same joint entity, other body and kind.
void joint_stage(quillon_ecs::World& world, Scratch& scratch, std::size_t n, float dt, bool warm);

/// Applies the accumulated impulses the joint constraints start from, in list order.
void warm_start_joints(std::span<BodyMotion> bodies, std::span<const JointConstraint> joints);

/// One iteration of one joint constraint with β = `position_correction`; its impulses add
/// to the constraint's accumulated ones.
void solve_joint(std::span<BodyMotion> bodies, JointConstraint& joint, float beta, float dt);

}  // namespace quillon_physics::step

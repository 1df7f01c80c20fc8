#pragma once
// Contacts in the physics step (stage 7 and the contact half of stage 8). Each point of
// each non-sensor contact of the collision world becomes a constraint with its effective
// masses, its friction μ = √(μa·μb), its restitution max(ea, eb) (acting only above the
// approach speed threshold, on the speed the bodies arrived with before this step's
// gravity and forces, so that a bounce never gains what the step added after the bodies
// met) and a position bias of max(depth − slop, 0)·β/dt from the
// point's own depth. The collision world's touching pairs (shapes against each other
// that do not yet overlap) become constraints too, that let their points close their gap
// in one step and no more, so that bodies placed on each other rest from the first step;
// a touching point that approaches faster than the threshold and closes its gap within
// the step bounces as an overlapping one does.
//
// A point the same pair touched with the same features in the last step starts from the
// normal and friction impulses it ended that step with (warm starting), and from (1 − β)
// of its pseudo-impulse, since each step leaves that part of the penetration to correct;
// a new point starts from zero. Every velocity iteration applies at each point a clamped
// accumulated normal impulse (never pulling) and a friction impulse bounded by μ times
// the normal impulse: a lone point its normal impulse, then friction from the tangent
// speed it had before (a bouncing one friction first, so its bounce speed ends exact); the two points of a manifold their friction first and the normal
// last in the first half of the iterations, the other way round in the second half
// (`contact_pass`). The position passes apply clamped pseudo-impulses that drive the
// pseudo-velocities toward the position bias: those move the bodies out of penetration in
// the write-back and are then dropped, so correcting a penetration leaves no speed behind.
// The two points of a manifold are solved as one block (both normal impulses at once,
// exactly), unless they nearly coincide.
// A non-body collider is the static world entry.

#include "solver.hpp"

#include <quillon_collision/world.hpp>

#include <cstdint>

namespace quillon_physics::step {

/// Stage 7: the constraints of `collision` (null: none) and their keys, of its contacts
/// and touching pairs merged in pair order. With `warm` the impulses of `scratch`'s previous
/// contacts are taken over by the points that match them; without it every point starts
/// from zero. The manifolds' rows are built in slices on `tasks`' pool when it has one;
/// the rows are the same however many workers build them.
void contact_stage(const quillon_collision::world::CollisionWorld* collision, Scratch& scratch, std::size_t n,
                   const PhysicsSettings& settings, float dt, bool warm, const StageTasks& tasks = {});

/// The order the warm start and the passes take `contacts` in (`ContactOrder`), over
/// `bodies` bodies, into `order.units`; every body meets the rows that move it in list
/// order, so the results are those of the list order to the bit.
void order_contacts(std::span<const ContactConstraint> contacts, std::size_t bodies, ContactOrder& order);

/// Applies the accumulated impulses and pseudo-impulses the constraints start from, unit by
/// unit in the order of `units` (the first rows of the lone points and blocks).
void warm_start_contacts(std::span<BodyMotion> bodies, std::span<const ContactConstraint> contacts,
                         std::span<const std::uint32_t> units);

/// Which of the two impulses of a two-point manifold's points a velocity iteration solves
/// last.
enum class ContactPass : std::uint8_t {
    /// Friction (within μ times the normal impulse so far), then the normal impulse from
    /// the velocities friction left: each iteration ends with the points not approaching,
    /// and the normal impulses of a tall stack converge over the iterations.
    NormalLast,
    /// The normal impulse, then friction within μ times it: the step's later iterations,
    /// so that the velocities they write leave no slip at the points (an error left along
    /// the normal is taken up by the position passes, without speed; one left along the
    /// tangent slides on, and the bodies of a large pile drift sideways into each other).
    FrictionLast,
};

/// The pass of velocity iteration `iteration` of `iterations`: `NormalLast` for the first
/// half (rounded down), `FrictionLast` for the rest, so the last one always is.
constexpr ContactPass contact_pass(std::uint32_t iteration, std::uint32_t iterations) {
    return iteration < iterations / 2 ? ContactPass::NormalLast : ContactPass::FrictionLast;
}

/// One iteration over the contact constraints, unit by unit in the order of `units` (the
/// first rows of the lone points and blocks): a lone point its normal impulse, then
/// friction from the tangent speed it had before (one that bounces its friction first,
/// then the normal impulse); a two-point block in `order` (its normal impulses together,
/// its friction point by point). A friction bound that is negative or not a number (a
/// negative friction coefficient) applies no friction impulse.
void solve_contacts(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                    std::span<const std::uint32_t> units, ContactPass order);

/// The passes' schedule for this step's `order` (`ContactLanes`): each wave's
/// blocks and lone points in groups of four, their rows' fields and `bodies`' inverse masses
/// gathered into the groups, the rest unit by unit. The groups' impulses and
/// pseudo-impulses stay in them until `ungroup_contacts`.
void group_contacts(std::span<BodyMotion> bodies, std::span<const ContactConstraint> contacts,
                    const ContactOrder& order, ContactLanes& lanes);

/// `warm_start_contacts` over the schedule of `lanes` (grouped before the warm start: the
/// groups take the impulses from the rows), to the same bits.
void warm_start_contacts(std::span<BodyMotion> bodies, std::span<const ContactConstraint> contacts,
                         const ContactLanes& lanes);

/// `solve_contacts` over the schedule of `lanes`: each group's four units side by side,
/// each to the bits of the unit alone, and the other units one by one. The results are
/// those of `solve_contacts` over the order's units.
void solve_contacts(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts, ContactLanes& lanes,
                    ContactPass order);

/// `solve_contact_positions` over the schedule of `lanes`, to the same bits (the largest
/// left-over it returns may differ from that of the order's units only in the sign of a
/// zero).
float solve_contact_positions(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts, ContactLanes& lanes,
                              float position_correction);

/// Writes the groups' accumulated normal, friction and pseudo-impulses back to their rows.
void ungroup_contacts(std::span<ContactConstraint> contacts, const ContactLanes& lanes);

/// One iteration of the pseudo-impulses of the contact constraints, unit by unit in the
/// order of `units`, with β = `position_correction`. Returns the most that a point is left of its penetration past
/// the slop, over dt, once the pseudo-velocities as the pass leaves them have moved it
/// (its (depth − slop)/dt less its normal pseudo-speed; 0 when none is left any).
float solve_contact_positions(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                              std::span<const std::uint32_t> units, float position_correction);

}  // namespace quillon_physics::step

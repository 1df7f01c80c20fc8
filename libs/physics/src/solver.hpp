#pragma once
// The solver's working types: the bodies and constraints of one step, and `Scratch`, the
// resource that keeps them and the prepared queries between steps (its last constraints
// are what warm starting and the "physics:warm_start" save read).

#include "quillon_base/math.hpp"
#include "quillon_physics/step.hpp"

#include <quillon_collision/world.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_tasks/slices.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_physics::step {

using quillon_ecs::Entity;

/// One body of the current step (or the static world entry).
struct SolverBody {
    /// The body's entity; the sort key.
    Entity entity{};
    /// The `Transform2d` translation.
    Vec2 position{};
    /// The world orientation (from `GlobalTransform2d`'s x axis, else the rotation), once
    /// `oriented`: only joints read it, so a body without a usable world transform takes
    /// the sine and cosine of its rotation when a joint needs them (`orient`).
    float cos = 1.0f;
    float sin = 0.0f;
    bool oriented = true;
    Vec2 velocity{};
    /// The `Transform2d` rotation at the start of the step.
    float angle = 0.0f;
    float angular_velocity = 0.0f;
    /// Zero for Kinematic and Static bodies and the world entry.
    float inverse_mass = 0.0f;
    float inverse_inertia = 0.0f;
    float friction = 0.5f;
    float restitution = 0.0f;
    /// False for Static bodies and the world entry.
    bool movable = false;
    /// The velocity the body moved with over the last step, with this step's
    /// `AppliedImpulse` but before its gravity, force and damping: the speed with which it
    /// arrived where it is, which restitution sends back.
    Vec2 arrival_velocity{};
    float arrival_angular_velocity = 0.0f;
    /// Where the body came in the gather (the query's order): its entry of
    /// `Scratch::outputs`.
    std::uint32_t gathered = 0;
};

/// Gives `body` its orientation from its rotation when it has none yet.
inline void orient(SolverBody& body) {
    if (body.oriented) return;
    body.cos = quillon::math::cos(body.angle);
    body.sin = quillon::math::sin(body.angle);
    body.oriented = true;
}

/// Where the write-back puts a body's motion: its `Transform2d` and its `Velocity` (none:
/// one is inserted), fetched by the gather, valid until the write-back's first insertion.
struct BodyOutput {
    quillon_ecs::Mut<quillon_core::transform::Transform2d> transform;
    std::optional<quillon_ecs::Mut<Velocity>> velocity;
};

/// The part of a body that the solver's passes read and write, packed into one aligned
/// 32-byte block per body (two to a cache line): its velocity, the pseudo-velocity that
/// moves it out of penetration in this step only (never written to `Velocity`), and its
/// inverse masses. Filled from `SolverBody` once the constraints are built; the write-back
/// reads it.
struct alignas(32) BodyMotion {
    Vec2 velocity{};
    float angular_velocity = 0.0f;
    float inverse_mass = 0.0f;
    Vec2 pseudo_velocity{};
    float pseudo_angular_velocity = 0.0f;
    float inverse_inertia = 0.0f;
};

/// One contact point of the current step, laid out for the passes that stream through
/// the list: the first 64 bytes hold all a velocity pass reads and writes at a lone point,
/// the rest what the position passes and the two-point blocks read besides. The arms and
/// the tangent (−n.y, n.x) are not kept: the stage turns the arms into the crosses below,
/// and the passes form the tangent from the normal.
struct ContactConstraint {
    std::uint32_t body_a = 0;
    std::uint32_t body_b = 0;
    /// From body a toward body b.
    Vec2 normal{};
    /// cross(arm, normal) and cross(arm, tangent) of each side, which turn an impulse along
    /// the direction into a torque.
    float normal_arm_a = 0.0f;
    float normal_arm_b = 0.0f;
    float tangent_arm_a = 0.0f;
    float tangent_arm_b = 0.0f;
    float normal_mass = 0.0f;
    float tangent_mass = 0.0f;
    /// Target normal relative velocity: the restitution part, −e·vn above the threshold,
    /// with vn from the velocities the bodies arrived with (`SolverBody::arrival_velocity`;
    /// for a touching point, when it meets within the step), else a touching point's gap
    /// closing speed, depth/dt (depth ≤ 0), or 0.
    float bias = 0.0f;
    /// The pair's friction coefficient μ.
    float friction = 0.0f;
    /// At a point that bounces, the tangent relative speed (along `tangent`) the bodies
    /// arrived with; 0 elsewhere. Friction there never pushes along this slip.
    float arrival_slip = 0.0f;
    /// Accumulated over the iterations, starting from what the same point took in the
    /// last step.
    float normal_impulse = 0.0f;
    float tangent_impulse = 0.0f;
    /// Set on the first point of a two-point manifold whose normal impulses are solved
    /// together with the next entry's (when the pair's 2×2 matrix K, kn of each point on
    /// its diagonal, is well conditioned): `coupling` is K's off-diagonal term and
    /// `inverse_*` the entries of K⁻¹. The next entry is always there.
    bool block = false;
    /// Bit 0 set when body a takes no impulse (no inverse mass nor inertia: a Static or
    /// Kinematic body or the world entry), bit 1 the same for body b. The passes leave such
    /// a side's motion unwritten, so that the next point on it does not wait for this one.
    std::uint8_t fixed_sides = 0;
    /// Target normal relative pseudo-velocity: max(depth − slop, 0)·β/dt at this point,
    /// less the restitution part at a point that bounces (never below 0).
    float position_bias = 0.0f;
    /// The pseudo-impulse accumulated over the iterations of this step.
    float position_impulse = 0.0f;
    /// kn, the inverse of `normal_mass` as computed.
    float normal_k = 0.0f;
    float coupling = 0.0f;
    float inverse_11 = 0.0f;
    float inverse_12 = 0.0f;
    float inverse_22 = 0.0f;
};

/// One pair's manifold as the contact stage lists it: its bodies and the first of its
/// rows in `Scratch::contacts` (one per point).
struct ManifoldRows {
    quillon_collision::world::PairKey key{};
    const quillon_collision::manifold::ContactManifold* manifold = nullptr;
    std::uint32_t body_a = 0;
    std::uint32_t body_b = 0;
    std::uint32_t first_row = 0;
};

/// The task pool that the step's per-contact and per-body stages share their work with
/// (that of the world's `CollisionTasks`, when it has one), and the fewest items a slice
/// is given.
struct StageTasks {
    const quillon_tasks::TaskPool* pool = nullptr;
    std::size_t min_slice = 256;
    std::size_t slices(std::size_t items) const { return quillon_tasks::slice_count(pool, items, min_slice); }
};

/// The order in which the warm start and the passes take the contact rows, unit by unit
/// (a unit is a lone point or a two-point block, named by its first row).
///
/// Each row reads and writes only its two bodies' motions, and a side that takes no impulse
/// is never written, so any order in which every body meets the rows that move it in list
/// order gives every body the same operations in the same order: the results of the list
/// order, to the bit. Taken in list order, a row mostly shares a body with the row before
/// it (a body's pairs follow each other in pair order) and waits for its result. Here the
/// list is cut into runs of `run_units` units, and each run is put in waves: a unit goes in
/// the wave after the last one of the run that moved one of its bodies, and the waves
/// follow each other, each in list order. The units of one wave share no moved body, so
/// the processor works on one while the one before it is still being computed, and the
/// passes solve four of them at a time in lanes (`ContactLanes`). Longer runs make fuller
/// waves (a pyramid's rows chain from box to box, and runs of 128 units left it two or
/// three units a wave); a run of 1,024 holds at most some 370 KB of rows and groups.
struct ContactOrder {
    /// The units of a run; 1 keeps the list order.
    std::size_t run_units = 1024;
    /// The first row of each unit, in solving order.
    std::vector<std::uint32_t> units;
    /// Working buffers: the units of the current run in list order and their waves, each
    /// body's last run and wave, and where each wave starts.
    std::vector<std::uint32_t> listed;
    std::vector<std::uint32_t> unit_waves;
    struct BodyWave {
        std::uint32_t run = 0;
        std::uint32_t wave = 0;
    };
    std::vector<BodyWave> body_waves;
    std::vector<std::uint32_t> wave_starts;
    /// Where each wave ends in `units`, in solving order.
    std::vector<std::uint32_t> wave_ends;
};

/// Four floats, one a lane, as `ContactLanes` keeps them.
struct alignas(16) FourFloats {
    float lane[4];
};

/// Four units of one wave (four blocks or four lone points) as the velocity and position
/// passes solve them side by side, one unit a lane: their rows' fields one register each,
/// gathered once a step, and their sides' inverse masses. The units of a wave share no moved body, so each
/// lane does what the unit alone does, operation for operation, to the same bits.
struct ContactGroup {
    /// A point's fields, from `POINT` for the first point (a lone point's) and from
    /// `POINT + POINT_FIELDS` for a block's second point: its row's, from the normal on,
    /// in the row's order, so that four rows' fields come four at a time. Of the second
    /// point only its arms, masses, biases, impulses, slip and `NORMAL_K` are read (the
    /// normal and friction are the first point's, and the block's K⁻¹ is on the first row).
    enum PointField : std::uint8_t {
        NORMAL_X,
        NORMAL_Y,
        NORMAL_ARM_A,
        NORMAL_ARM_B,
        TANGENT_ARM_A,
        TANGENT_ARM_B,
        NORMAL_MASS,
        TANGENT_MASS,
        BIAS,
        FRICTION,
        ARRIVAL_SLIP,
        NORMAL_IMPULSE,
        TANGENT_IMPULSE,
        /// The row's `block` and `fixed_sides` bytes, unread.
        FLAGS,
        POSITION_BIAS,
        POSITION_IMPULSE,
        NORMAL_K,
        COUPLING,
        INVERSE_11,
        INVERSE_12,
        POINT_FIELDS,
    };
    /// The sides' −ma⁻¹, mb⁻¹, −Ia⁻¹ and Ib⁻¹, the block's last entry of K⁻¹, then the
    /// points.
    enum Field : std::uint8_t {
        SCALE_A,
        SCALE_B,
        TURN_A,
        TURN_B,
        INVERSE_22,
        POINT,
        FIELDS = POINT + 2 * static_cast<int>(POINT_FIELDS),
    };
    /// Where field `f` of point `point` (0 or 1) is.
    static constexpr std::size_t point_field(std::size_t point, PointField f) {
        return POINT + point * POINT_FIELDS + f;
    }
    FourFloats fields[FIELDS];
    /// Each lane's first row.
    std::uint32_t rows[4];
    /// Each lane's two bodies' motions, and where their velocities are written: the motion
    /// itself, or `ContactLanes::sink` for a side that takes no impulse.
    BodyMotion* load_a[4];
    BodyMotion* load_b[4];
    BodyMotion* store_a[4];
    BodyMotion* store_b[4];
    bool block = false;
};

/// The velocity and position passes' schedule over the rows of one step: each wave's groups
/// of four blocks and of four lone points (`ContactGroup`), then its other units one by one.
struct ContactLanes {
    /// A group, as `GROUP` plus its index in `groups`, or a unit's first row.
    static constexpr std::uint32_t GROUP = 1u << 31;
    std::vector<std::uint32_t> schedule;
    std::vector<ContactGroup> groups;
    /// Working buffers: one wave's blocks and lone points.
    std::vector<std::uint32_t> wave_blocks;
    std::vector<std::uint32_t> wave_points;
    /// Takes the velocities of the sides that take no impulse, which are never read.
    BodyMotion sink{};
    /// Whether the lanes may take the AVX encoding where the processor has AVX2 (else
    /// SSE): the same operations and bits either way.
    bool avx2 = true;
};

/// What names a contact point from one step to the next: its pair and its feature id
/// (`quillon_collision::manifold::clipped_feature`).
struct ContactKey {
    Entity first{};
    Entity second{};
    std::uint32_t feature = 0;
};

/// One Fixed or Revolute joint of the current step.
struct JointConstraint {
    /// 1 for Fixed, 0 for Revolute.
    std::uint32_t lock_angle = 0;
    float rest_angle = 0.0f;
    std::uint32_t body_a = 0;
    std::uint32_t body_b = 0;
    /// World anchor points at the start of the step.
    Vec2 anchor_a{};
    Vec2 anchor_b{};
    /// Of a Fixed joint: the angle of body b less that of body a and the rest angle, at
    /// the start of the step (what the angular impulse drives to zero).
    float angle_error = 0.0f;
    /// The effective-mass denominators k of the x and y axes and kw of the angle (computed
    /// once; an axis with k ≤ 0 takes no impulse).
    Vec2 axis_k{};
    float angular_k = 0.0f;
    /// The local anchors rotated by the bodies' orientations.
    Vec2 arm_a{};
    Vec2 arm_b{};
    /// Accumulated over the iterations (x and y axes, then the angle), starting from what
    /// the same joint took in the last step.
    Vec2 impulse{};
    float angular_impulse = 0.0f;
};

/// What names a joint constraint from one step to the next.
struct JointKey {
    Entity joint{};
    Entity other{};
    std::uint32_t lock_angle = 0;
};

/// Every entity with `RigidBody` and `Transform2d`, with its optional components (the
/// transform and velocity for the write-back to write).
using BodyQuery = quillon_ecs::QueryState<
    Entity, const RigidBody, quillon_ecs::Mut<quillon_core::transform::Transform2d>,
    quillon_ecs::Opt<const quillon_core::transform::GlobalTransform2d>, quillon_ecs::Opt<quillon_ecs::Mut<Velocity>>,
    quillon_ecs::Opt<const Mass>, quillon_ecs::Opt<const PhysicsMaterial>, quillon_ecs::Opt<const Damping>,
    quillon_ecs::Opt<const GravityScale>, quillon_ecs::Opt<const AppliedForce>, quillon_ecs::Opt<const AppliedImpulse>,
    quillon_ecs::Opt<const quillon_collision::Collider>>;
/// Every entity with `Joint`.
using JointQuery = quillon_ecs::QueryState<Entity, const Joint>;

/// The step's reusable buffers and prepared queries: a resource the step creates and
/// keeps. Nothing else touches it.
struct Scratch {
    static constexpr std::string_view type_path = "quillon_physics::step::Scratch";
    std::optional<BodyQuery> body_query;
    std::optional<JointQuery> joint_query;
    std::vector<ContactConstraint> contacts;
    /// The key of each entry of `contacts`.
    std::vector<ContactKey> contact_keys;
    std::vector<JointConstraint> joint_constraints;
    /// The key of each entry of `joint_constraints`.
    std::vector<JointKey> joint_keys;
    /// The manifolds the contact stage builds rows from, in pair order.
    std::vector<ManifoldRows> manifolds;
    /// The last step's constraints and keys: where warm starting finds its impulses.
    std::vector<ContactConstraint> previous_contacts;
    std::vector<ContactKey> previous_contact_keys;
    std::vector<JointConstraint> previous_joints;
    std::vector<JointKey> previous_joint_keys;
    /// `previous_joint_keys` positions in entity order, built when a joint is not found
    /// at its own position.
    std::vector<std::uint32_t> previous_joint_order;
    /// (joint entity, angle) pairs captured this step.
    std::vector<std::pair<Entity, float>> new_rest_angles;
    /// The bodies in entity order, then the static world entry.
    std::vector<SolverBody> bodies;
    /// The same bodies' `BodyMotion`s, which the passes work on.
    std::vector<BodyMotion> motions;
    /// The order the warm start and the passes take `contacts` in.
    ContactOrder contact_order;
    /// The passes' groups of units solved side by side.
    ContactLanes contact_lanes;
    /// Each gathered body's `BodyOutput`, in gather order.
    std::vector<BodyOutput> outputs;
    /// Entities whose `AppliedImpulse` was applied this step.
    std::vector<Entity> consumed_impulses;
    /// By entity slot (`Entity::index`), where the body sits in `bodies` this step; stale
    /// for entities that are no body now (`body_index` checks the entity).
    std::vector<std::uint32_t> body_slots;
};

/// The static world entry: at the origin, unrotated, immovable; friction 0.5.
constexpr SolverBody world_entry() { return SolverBody{}; }

/// Puts `scratch.bodies` (the gathered bodies, no world entry yet) in entity order; a list
/// already in order is left as it is.
void sort_bodies(Scratch& scratch);

/// The index of `entity` among the first `n` (sorted) bodies, or `n` (the static world
/// entry) when it is not among them.
std::size_t find_body_index(std::span<const SolverBody> bodies, std::size_t n, Entity entity);

/// `find_body_index` through `scratch.body_slots`, without a search.
inline std::size_t body_index(const Scratch& scratch, std::size_t n, Entity entity) {
    const std::uint32_t slot = entity.index();
    if (slot < scratch.body_slots.size()) {
        const std::uint32_t position = scratch.body_slots[slot];
        if (position < n && scratch.bodies[position].entity == entity) return position;
    }
    return n;
}

/// The most passes of pseudo-impulses after the `iterations` velocity passes: as many (they
/// stop early, `POSITION_TOLERANCE`). Half as many, always, left a deep pile's corrections
/// unsolved: pushed along their normals, without friction, its bodies crept sideways and
/// the pile sank for as long as it was watched.
constexpr std::uint32_t position_passes(std::uint32_t iterations) { return iterations; }

/// The position passes end at one after which no point is left more than this many slops
/// (`penetration_slop`) of its penetration past the slop, once the step's pseudo-velocities
/// have moved it. The benchmark's pyramid of 1,035 takes 1.3 passes a step so and its piles
/// 3 to 5.5, against nearly 8 going on until a pass changed nothing; deep piles creep and
/// sink no more than with every pass.
constexpr float POSITION_TOLERANCE = 1.0f;

namespace detail {
template <typename Body>
inline void apply_impulse(std::span<Body> bodies, std::size_t a, std::size_t b, Vec2 ra, Vec2 rb, Vec2 impulse) {
    if (a == b) return;
    Body& first = bodies[a];
    Body& second = bodies[b];
    first.velocity.x -= impulse.x * first.inverse_mass;
    first.velocity.y -= impulse.y * first.inverse_mass;
    first.angular_velocity -= (ra.x * impulse.y - ra.y * impulse.x) * first.inverse_inertia;
    second.velocity.x += impulse.x * second.inverse_mass;
    second.velocity.y += impulse.y * second.inverse_mass;
    second.angular_velocity += (rb.x * impulse.y - rb.y * impulse.x) * second.inverse_inertia;
}
}  // namespace detail

/// Applies −P to entry a and +P to entry b at the arms `ra` and `rb`; nothing when a == b.
inline void apply_contact_impulse(std::span<SolverBody> bodies, std::size_t a, std::size_t b, Vec2 ra, Vec2 rb,
                                  Vec2 impulse) {
    detail::apply_impulse(bodies, a, b, ra, rb, impulse);
}

/// The same on the bodies' motions, in the passes.
inline void apply_contact_impulse(std::span<BodyMotion> motions, std::size_t a, std::size_t b, Vec2 ra, Vec2 rb,
                                  Vec2 impulse) {
    detail::apply_impulse(motions, a, b, ra, rb, impulse);
}

}  // namespace quillon_physics::step

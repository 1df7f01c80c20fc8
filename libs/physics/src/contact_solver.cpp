#include "contact_solver.hpp"

#include "relative_velocity.hpp"

#include <quillon_collision/vec_math.hpp>
#include <quillon_tasks/slices.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace quillon_physics::step {

// What a velocity pass reads at a lone point fills the row's first cache line's worth.
static_assert(offsetof(ContactConstraint, position_bias) == 64);
static_assert(sizeof(ContactConstraint) == 92);

namespace {

using namespace quillon_collision::vec;

// A carried impulse below this size (2⁻⁶⁴, about 5.4·10⁻²⁰) starts the next step from zero,
// and a pseudo-impulse changed by less is left as it was. At rest the pseudo-impulses decay
// by (1 − β) every step with nothing to replenish them, and what one point passes on to the
// next shrinks from body to body through a pile: both would go on into subnormal numbers,
// whose arithmetic takes many times longer on some processors. No impulse this small moves
// a body by anything a float position can hold.
constexpr float IMPULSE_FLOOR = 0x1p-64f;
using detail::relative_velocity;
using quillon_collision::world::PairKey;

bool before(const ContactKey& key, const PairKey& pair) {
    return key.first < pair.first || (key.first == pair.first && key.second < pair.second);
}

bool same_pair(const ContactKey& key, const PairKey& pair) {
    return key.first == pair.first && key.second == pair.second;
}

float carried(float impulse) { return std::fabs(impulse) < IMPULSE_FLOOR ? 0.0f : impulse; }

// std::fmax without the library call GCC makes for it: the larger of the two, or the one
// that is a number (of two zeros, `a`: the restitution it gives counts only when it is not
// zero).
float larger(float a, float b) { return a < b || a != a ? b : a; }

// Beyond this ratio of K's diagonal to its determinant the two points act almost as one
// (they nearly coincide) and are solved one after the other instead.
constexpr float MAX_BLOCK_CONDITION = 1000.0f;

// Marks a two-point manifold's first constraint for the block solver when its K is well
// conditioned, with K's coupling term and inverse.
void couple(const SolverBody& a, const SolverBody& b, ContactConstraint& c1, const ContactConstraint& c2) {
    const float k12 = a.inverse_mass + b.inverse_mass + a.inverse_inertia * (c1.normal_arm_a * c2.normal_arm_a) +
                      b.inverse_inertia * (c1.normal_arm_b * c2.normal_arm_b);
    const float k11 = c1.normal_k;
    const float k22 = c2.normal_k;
    const float determinant = k11 * k22 - k12 * k12;
    if (!(k11 * k11 < MAX_BLOCK_CONDITION * determinant)) return;
    const float inverse = 1.0f / determinant;
    c1.block = true;
    c1.coupling = k12;
    c1.inverse_11 = k22 * inverse;
    c1.inverse_12 = -k12 * inverse;
    c1.inverse_22 = k11 * inverse;
}

// What the contact stage reads while it turns manifolds into constraints.
struct ContactStage {
    Scratch& s;
    std::size_t n;
    const PhysicsSettings& settings;
    float dt;
    bool warm;
    /// β / dt: the speed that corrects the fraction β of a penetration in one step.
    float correction;
    // Each step corrects that fraction of a point's penetration, so the pseudo-impulse the
    // next step needs is what is left: the last one times (1 − β).
    float position_carry;
    // The previous keys are in pair order too: one cursor walks them beside the contacts.
    std::span<const ContactKey> previous_keys;
    std::span<const ContactConstraint> previous;
    std::size_t cursor = 0;
};

// What the points of one manifold share: its bodies, normal and materials.
struct ManifoldBodies {
    std::size_t a;
    std::size_t b;
    const SolverBody& first;
    const SolverBody& second;
    Vec2 normal;
    float friction;
    float restitution;
};

// A Static or Kinematic body, or the world entry: no impulse changes its velocities.
bool takes_no_impulse(const SolverBody& body) { return body.inverse_mass == 0.0f && body.inverse_inertia == 0.0f; }

// Fills every field of `c` with the directions, effective masses and biases of one point,
// from its arms, and zero impulses: a row is as long as a cache line and a half, and
// zeroing it first took a string store per row.
void point_constraint(const ContactStage& stage, const ManifoldBodies& m, ContactConstraint& c, Vec2 point,
                      float depth) {
    const SolverBody& first = m.first;
    const SolverBody& second = m.second;
    const Vec2 normal = m.normal;
    const Vec2 tangent{-normal.y, normal.x};
    const Vec2 arm_a = sub(point, first.position);
    const Vec2 arm_b = sub(point, second.position);
    c.body_a = static_cast<std::uint32_t>(m.a);
    c.body_b = static_cast<std::uint32_t>(m.b);
    c.normal = normal;
    const float cna = cross(arm_a, normal);
    const float cnb = cross(arm_b, normal);
    c.normal_arm_a = cna;
    c.normal_arm_b = cnb;
    c.tangent_arm_a = cross(arm_a, tangent);
    c.tangent_arm_b = cross(arm_b, tangent);
    const float kn = first.inverse_mass + second.inverse_mass + first.inverse_inertia * (cna * cna) +
                     second.inverse_inertia * (cnb * cnb);
    const float dna = dot(arm_a, normal);
    const float dnb = dot(arm_b, normal);
    const float kt = first.inverse_mass + second.inverse_mass + first.inverse_inertia * (dna * dna) +
                     second.inverse_inertia * (dnb * dnb);
    c.normal_mass = kn > 0.0f ? 1.0f / kn : 0.0f;
    c.tangent_mass = kt > 0.0f ? 1.0f / kt : 0.0f;
    c.normal_k = kn;
    c.arrival_slip = 0.0f;
    c.normal_impulse = 0.0f;
    c.tangent_impulse = 0.0f;
    c.position_impulse = 0.0f;
    c.block = false;
    c.fixed_sides =
        static_cast<std::uint8_t>((takes_no_impulse(first) ? 1u : 0u) | (takes_no_impulse(second) ? 2u : 0u));
    c.coupling = 0.0f;
    c.inverse_11 = 0.0f;
    c.inverse_12 = 0.0f;
    c.inverse_22 = 0.0f;
    // A point of shapes that touch without overlapping may close its gap in this step, no
    // more; an overlapping point takes no bias. Either bounces back at e times the speed it
    // arrived with when that is above the threshold, a touching point when it closes its
    // gap within the step. (Without restitution nothing bounces.) The speed gained in this
    // step, after the bodies met, is not sent back: at e = 1 the bounce retraces the fall
    // step for step and keeps its height.
    const float dt = stage.dt;
    const bool touching_point = !(depth > 0.0f);
    c.bias = touching_point ? depth / dt : 0.0f;
    c.position_bias = std::max(depth - stage.settings.penetration_slop, 0.0f) * stage.correction;
    const float restitution = m.restitution;
    if (restitution != 0.0f) {
        const float vn = dot(detail::relative_velocity(first.velocity, first.angular_velocity, second.velocity,
                                                       second.angular_velocity, arm_a, arm_b),
                             normal);
        const Vec2 arrived = detail::arrival_relative_velocity(first, second, arm_a, arm_b);
        const float arrival = dot(arrived, normal);
        const bool meets = !touching_point || vn * dt < depth;
        if (meets && stage.settings.restitution_threshold < -arrival) {
            c.bias = -restitution * arrival;
            c.arrival_slip = dot(arrived, tangent);
            // The bounce carries the point out of the overlap by itself; pushing it out as
            // well would lift the body by that much every bounce.
            c.position_bias = std::max(c.position_bias - c.bias, 0.0f);
        }
    }
    c.friction = m.friction;
}

// Starts `c` from the impulses of the last step's point of the same pair and feature, when
// there is one (the stage's cursor stands at the pair's first previous key).
void warm_start(const ContactStage& stage, ContactConstraint& c, const PairKey& key, std::uint32_t feature) {
    for (std::size_t j = stage.cursor; j < stage.previous_keys.size() && same_pair(stage.previous_keys[j], key); ++j) {
        if (stage.previous_keys[j].feature != feature) continue;
        c.normal_impulse = carried(stage.previous[j].normal_impulse);
        c.tangent_impulse = carried(stage.previous[j].tangent_impulse);
        c.position_impulse = carried(stage.previous[j].position_impulse * stage.position_carry);
        return;
    }
}

// The constraints of one pair's manifold at its rows, in point order, with their keys; a
// two-point manifold is marked for the block solver when it can be. The stage's cursor
// moves on to the pair's first previous key.
void build_manifold(ContactStage& stage, const ManifoldRows& rows) {
    Scratch& s = stage.s;
    const PairKey& key = rows.key;
    const quillon_collision::manifold::ContactManifold& manifold = *rows.manifold;
    while (stage.cursor < stage.previous_keys.size() && before(stage.previous_keys[stage.cursor], key)) ++stage.cursor;
    const SolverBody& first = s.bodies[rows.body_a];
    const SolverBody& second = s.bodies[rows.body_b];
    const ManifoldBodies bodies{.a = rows.body_a,
                                .b = rows.body_b,
                                .first = first,
                                .second = second,
                                .normal = manifold.normal,
                                .friction = std::sqrt(first.friction * second.friction),
                                .restitution = larger(first.restitution, second.restitution)};
    ContactConstraint* const row = s.contacts.data() + rows.first_row;
    ContactKey* const row_key = s.contact_keys.data() + rows.first_row;
    for (std::size_t i = 0; i < manifold.count; ++i) {
        ContactConstraint& c = row[i];
        point_constraint(stage, bodies, c, manifold.points[i], manifold.point_depths[i]);
        const std::uint32_t feature = manifold.features[i];
        if (stage.warm) warm_start(stage, c, key, feature);
        row_key[i] = ContactKey{key.first, key.second, feature};
    }
    if (manifold.count == 2) couple(first, second, row[0], row[1]);
}

// Lists one pair's manifold with its bodies and first row, unless it has no point or
// neither side is a body.
void list_manifold(Scratch& s, std::size_t n, std::size_t& rows, const PairKey& key,
                   const quillon_collision::manifold::ContactManifold& manifold) {
    if (manifold.count == 0) return;
    const std::size_t a = body_index(s, n, key.first);
    const std::size_t b = body_index(s, n, key.second);
    if (a == n && b == n) return;
    s.manifolds.push_back(ManifoldRows{.key = key,
                                       .manifold = &manifold,
                                       .body_a = static_cast<std::uint32_t>(a),
                                       .body_b = static_cast<std::uint32_t>(b),
                                       .first_row = static_cast<std::uint32_t>(rows)});
    rows += manifold.count;
}

}  // namespace

void contact_stage(const quillon_collision::world::CollisionWorld* collision, Scratch& s, std::size_t n,
                   const PhysicsSettings& settings, float dt, bool warm, const StageTasks& tasks) {
    s.manifolds.clear();
    if (collision == nullptr) {
        s.contacts.clear();
        s.contact_keys.clear();
        return;
    }
    // The contacts and the touching pairs, merged in pair order (a pair is in one or the other).
    const auto touching_keys = collision->touching.keys();
    const auto touching = collision->touching.values();
    std::size_t next_touching = 0;
    std::size_t rows = 0;
    for (const auto& [key, contact] : collision->contacts) {
        for (; next_touching < touching_keys.size() && touching_keys[next_touching] < key; ++next_touching) {
            list_manifold(s, n, rows, touching_keys[next_touching], touching[next_touching]);
        }
        if (!contact.sensor) list_manifold(s, n, rows, key, contact.manifold);
    }
    for (; next_touching < touching_keys.size(); ++next_touching) {
        list_manifold(s, n, rows, touching_keys[next_touching], touching[next_touching]);
    }
    // Every row is written in full below: only rows beyond those of the step before last,
    // which the lists still hold, are made here.
    s.contacts.resize(rows);
    s.contact_keys.resize(rows);
    const ContactStage stage{.s = s,
                             .n = n,
                             .settings = settings,
                             .dt = dt,
                             .warm = warm,
                             .correction = settings.position_correction / dt,
                             .position_carry = std::clamp(1.0f - settings.position_correction, 0.0f, 1.0f),
                             .previous_keys = s.previous_contact_keys,
                             .previous = s.previous_contacts};
    // Each manifold writes its own rows; a slice's cursor starts at its first pair's first
    // previous key, where one cursor walking all of them would stand (both lists are in
    // pair order).
    const std::span<const ManifoldRows> manifolds(s.manifolds);
    quillon_tasks::run_slices(tasks.pool, "physics contacts", tasks.slices(manifolds.size()), manifolds.size(),
                              [&](std::size_t, std::size_t begin, std::size_t end) {
                                  ContactStage slice = stage;
                                  if (begin < end) {
                                      const PairKey& first = manifolds[begin].key;
                                      slice.cursor = static_cast<std::size_t>(
                                          std::partition_point(stage.previous_keys.begin(), stage.previous_keys.end(),
                                                               [&](const ContactKey& k) { return before(k, first); }) -
                                          stage.previous_keys.begin());
                                  }
                                  for (std::size_t i = begin; i < end; ++i) build_manifold(slice, manifolds[i]);
                              });
}

namespace {

// Four floats in one register (the vector extension of GCC and clang: SSE on x86, plain
// code where a processor has no such registers). Each lane's operation rounds as the
// scalar one it stands for, so working in lanes gives the numbers of the scalar code.
using Lanes = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes load_lanes(const void* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof(v));
    return v;
}

// A body's motion is two blocks of four floats: the velocity, the angular velocity and the
// inverse mass, then the pseudo-velocities and the inverse inertia. A pass loads and
// stores whole blocks.
static_assert(offsetof(BodyMotion, angular_velocity) == 8 && offsetof(BodyMotion, inverse_mass) == 12);
static_assert(offsetof(BodyMotion, pseudo_velocity) == 16 && offsetof(BodyMotion, pseudo_angular_velocity) == 24 &&
              offsetof(BodyMotion, inverse_inertia) == 28);

// The velocities a contact acts on: the bodies' real ones (the first block), or the
// pseudo-velocities that only move them out of penetration (the second); `block` is where
// the block starts, in floats.
struct Real {
    static constexpr std::size_t block = 0;
};
struct Pseudo {
    static constexpr std::size_t block = 4;
};

// The two sides of a constraint while it is solved: their velocities (real or pseudo) and
// the inverse masses that turn an impulse into a change of them, copied out of the bodies
// in lanes, so that they stay in registers over the constraint's impulses and each impulse
// moves both bodies in one operation a kind. −P on a is +P times its negated inverse mass
// (x − y·m is x + y·(−m) to the bit). The two sides are never the same entry (the stage
// skips contacts of two non-bodies), so the copies give the same numbers as working on the
// bodies.
struct Motion {
    /// (va.x, va.y, vb.x, vb.y).
    Lanes linear;
    /// (ωa, ωb, ωa, ωb).
    Lanes angular;
    /// (−ma⁻¹, −ma⁻¹, mb⁻¹, mb⁻¹).
    Lanes linear_scale;
    /// (−Ia⁻¹, Ib⁻¹, −Ia⁻¹, Ib⁻¹).
    Lanes angular_scale;
    /// The blocks the velocities came from, for the store.
    Lanes block_a;
    Lanes block_b;
};

// A `Motion` from the two bodies' blocks as loaded: a0 and b0 the real halves, a1 and b1
// the pseudo halves.
template <typename Kind>
[[gnu::always_inline]] inline Motion motion_of(Lanes a0, Lanes a1, Lanes b0, Lanes b1) {
    const Lanes ka = Kind::block == 0 ? a0 : a1;
    const Lanes kb = Kind::block == 0 ? b0 : b1;
    const Lanes against_a{-1.0f, -1.0f, 1.0f, 1.0f};
    const Lanes against_a_turn{-1.0f, 1.0f, -1.0f, 1.0f};
    return {__builtin_shufflevector(ka, kb, 0, 1, 4, 5),
            __builtin_shufflevector(ka, kb, 2, 6, 2, 6),
            __builtin_shufflevector(a0, b0, 3, 3, 7, 7) * against_a,
            __builtin_shufflevector(a1, b1, 3, 7, 3, 7) * against_a_turn,
            ka,
            kb};
}

template <typename Kind>
[[gnu::always_inline]] inline Motion load_motion(const BodyMotion& a, const BodyMotion& b) {
    return motion_of<Kind>(load_lanes(&a.velocity), load_lanes(&a.pseudo_velocity), load_lanes(&b.velocity),
                           load_lanes(&b.pseudo_velocity));
}

// Writes the velocities back as whole blocks (their fourth float, an inverse mass, as it
// was), but for a side that takes no impulse (`ContactConstraint::fixed_sides`): an impulse
// times its zero inverse masses changes none of its velocities, and writing them anyway
// would make every point on the ground wait for the one before it.
template <typename Kind>
[[gnu::always_inline]] inline void store_motion(BodyMotion& a, BodyMotion& b, const Motion& m, std::uint8_t fixed) {
    const Lanes turn_a = __builtin_shufflevector(m.angular, m.block_a, 0, 7, 0, 7);
    const Lanes turn_b = __builtin_shufflevector(m.angular, m.block_b, 1, 7, 1, 7);
    const Lanes ka = __builtin_shufflevector(m.linear, turn_a, 0, 1, 4, 5);
    const Lanes kb = __builtin_shufflevector(m.linear, turn_b, 2, 3, 4, 5);
    float* const to_a = Kind::block == 0 ? &a.velocity.x : &a.pseudo_velocity.x;
    float* const to_b = Kind::block == 0 ? &b.velocity.x : &b.pseudo_velocity.x;
    if ((fixed & 1u) == 0) std::memcpy(to_a, &ka, sizeof(ka));
    if ((fixed & 2u) == 0) std::memcpy(to_b, &kb, sizeof(kb));
}

// A direction at a point in lanes: d twice, (d.x, d.y, d.x, d.y), and the arms' crosses
// with it twice, (cross(ra, d), cross(rb, d), cross(ra, d), cross(rb, d)).
struct Direction {
    Lanes d;
    Lanes arms;
};

// The normal, its arms and the tangent's arms follow each other in a row, so each
// direction comes from one load of four floats.
static_assert(offsetof(ContactConstraint, normal_arm_a) == offsetof(ContactConstraint, normal) + 8);
static_assert(offsetof(ContactConstraint, tangent_arm_a) == offsetof(ContactConstraint, normal_arm_a) + 8);

// The point's normal.
[[gnu::always_inline]] inline Direction normal_of(const ContactConstraint& c) {
    const Lanes row = load_lanes(&c.normal);
    return {__builtin_shufflevector(row, row, 0, 1, 0, 1), __builtin_shufflevector(row, row, 2, 3, 2, 3)};
}

// Its tangent (−n.y, n.x), formed from the normal.
[[gnu::always_inline]] inline Direction tangent_of(const ContactConstraint& c) {
    const Lanes normal = load_lanes(&c.normal);
    const Lanes arms = load_lanes(&c.normal_arm_a);
    return {__builtin_shufflevector(normal, normal, 1, 0, 1, 0) * Lanes{-1.0f, 1.0f, -1.0f, 1.0f},
            __builtin_shufflevector(arms, arms, 2, 3, 2, 3)};
}

// Speeds along a direction d at a point with arms ra, rb whose crosses with d are
// cross(ra, d) = arm_a and cross(rb, d) = arm_b: (vb − va)·d + ωb·arm_b − ωa·arm_a, the
// relative velocity (vb + ωb × rb) − (va + ωa × ra) along d.
[[gnu::always_inline]] inline float speed_along(const Motion& m, const Direction& d) {
    const Lanes relative = __builtin_shufflevector(m.linear, m.linear, 2, 3, 2, 3) - m.linear;
    const Lanes along = relative * d.d;
    const Lanes turn = m.angular * d.arms;
    return (along[0] + along[1]) + (turn[1] - turn[0]);
}

// −d·λ on a and +d·λ on b, the torques λ·arm_a and λ·arm_b (what `apply_contact_impulse`
// does with the impulse d·λ).
[[gnu::always_inline]] inline void push(Motion& m, const Direction& d, float lambda) {
    m.linear += (d.d * lambda) * m.linear_scale;
    m.angular += (d.arms * lambda) * m.angular_scale;
}

// The same for the two points of a block along their shared normal, at once.
[[gnu::always_inline]] inline void push_two(Motion& m, const ContactConstraint& c1, const ContactConstraint& c2,
                                            float lambda1, float lambda2) {
    const Direction n1 = normal_of(c1);
    const float total = lambda1 + lambda2;
    m.linear += (n1.d * total) * m.linear_scale;
    const Lanes torque = n1.arms * lambda1 + normal_of(c2).arms * lambda2;
    m.angular += torque * m.angular_scale;
}

[[gnu::always_inline]] inline float normal_speed(const Motion& m, const ContactConstraint& c) {
    return speed_along(m, normal_of(c));
}

// Friction from the tangent speed `vt`, within μ times the normal impulse. A negative
// friction coefficient makes the bound negative or not a number: no friction impulse
// rather than one clamped into a meaningless range.
//
// At a point that bounces, friction stops the slip or turns it back to at most the slip
// the point arrived with, and never pushes along that slip. At a corner the bounce turns
// the body, and the turn can swing the corner's slip past zero; holding the corner then
// took a push along the arrival slip, whose speed the bounce, keeping its normal speed,
// made up out of nothing: the impact added energy. With the push bounded so, friction does
// no work over the impact (its impulse against the mean of the arrival and final slips).
[[gnu::always_inline]] inline void solve_friction(Motion& m, ContactConstraint& c, float vt) {
    const float bound = c.friction * c.normal_impulse;
    if (!(bound >= 0.0f)) return;
    float tangent_impulse = c.tangent_impulse - vt * c.tangent_mass;
    if (tangent_impulse * c.arrival_slip > 0.0f) {
        // The impulse that sends the slip back as the arrival slip reversed, else none.
        const float reversed = tangent_impulse - c.arrival_slip * c.tangent_mass;
        tangent_impulse = reversed * c.arrival_slip > 0.0f ? reversed : 0.0f;
    }
    if (tangent_impulse < -bound) tangent_impulse = -bound;
    if (tangent_impulse > bound) tangent_impulse = bound;
    const float delta = tangent_impulse - c.tangent_impulse;
    c.tangent_impulse = tangent_impulse;
    push(m, tangent_of(c), delta);
}

[[gnu::always_inline]] inline float tangent_speed(const Motion& m, const ContactConstraint& c) {
    return speed_along(m, tangent_of(c));
}

// One point's normal impulse (never pulling), from the velocities as they are.
[[gnu::always_inline]] inline void solve_normal(Motion& m, ContactConstraint& c) {
    const float vn = normal_speed(m, c);
    const float normal_impulse = std::max(c.normal_impulse + (c.bias - vn) * c.normal_mass, 0.0f);
    const float delta = normal_impulse - c.normal_impulse;
    c.normal_impulse = normal_impulse;
    push(m, normal_of(c), delta);
}

// One point: its normal impulse, then friction from the tangent speed the point had before
// it (a lone point has no face along which the order would matter). A point that bounces
// (the only kind with a positive bias) takes its friction first and its normal impulse
// last, so every iteration ends with the bounce's normal speed exact: at a corner each
// impulse turns the body and moves the other speed, and with the normal first the last
// iteration's friction left the bounce short (a box of restitution 1 landing on a corner
// came back to 98% of its height with eight iterations).
[[gnu::always_inline]] inline void solve_point(Motion& m, ContactConstraint& c) {
    if (c.bias > 0.0f) {
        solve_friction(m, c, tangent_speed(m, c));
        solve_normal(m, c);
        return;
    }
    const float vt = tangent_speed(m, c);
    solve_normal(m, c);
    solve_friction(m, c, vt);
}

// What a point is left of its penetration past the slop, over dt, once the pseudo-speed
// `pvn` has moved it: `position_bias` is β times the whole, (depth − slop)/dt.
[[gnu::always_inline]] inline float left_over(const ContactConstraint& c, float pvn, float inverse_correction) {
    return c.position_bias * inverse_correction - pvn;
}

// One point's pseudo-impulse (never pulling); true when it changed. `deepest` takes the
// largest of what the points are left of their penetration past the slop (`left_over`).
[[gnu::always_inline]] inline bool solve_point_position(Motion& m, ContactConstraint& c, float inverse_correction,
                                                        float& deepest) {
    const float pvn = normal_speed(m, c);
    const float position_impulse = std::max(c.position_impulse + (c.position_bias - pvn) * c.normal_mass, 0.0f);
    const float delta_p = position_impulse - c.position_impulse;
    // Resting points mostly need no pseudo-impulse at all.
    if (std::fabs(delta_p) < IMPULSE_FLOOR) {
        deepest = std::max(deepest, left_over(c, pvn, inverse_correction));
        return false;
    }
    c.position_impulse = position_impulse;
    push(m, normal_of(c), delta_p);
    deepest = std::max(deepest, left_over(c, normal_speed(m, c), inverse_correction));
    return true;
}

// The two accumulated impulses x ≥ 0 of a two-point block that leave the speeds
// w = K·x + b0 ≥ 0 with x·w = 0, where b0 is the speeds the block would have without
// any impulse; the first of: both points pushing, the first only, the second only,
// neither. Nothing found (rounding) keeps the accumulated ones.
[[gnu::always_inline]] inline Vec2 solve_block(const ContactConstraint& c1, const ContactConstraint& c2,
                                               Vec2 accumulated, Vec2 speeds, Vec2 targets) {
    const float k12 = c1.coupling;
    const Vec2 b0{(speeds.x - targets.x) - (c1.normal_k * accumulated.x + k12 * accumulated.y),
                  (speeds.y - targets.y) - (k12 * accumulated.x + c2.normal_k * accumulated.y)};
    const Vec2 both{-(c1.inverse_11 * b0.x + c1.inverse_12 * b0.y), -(c1.inverse_12 * b0.x + c1.inverse_22 * b0.y)};
    if (both.x >= 0.0f && both.y >= 0.0f) return both;
    const float first = -b0.x * c1.normal_mass;
    if (first >= 0.0f && k12 * first + b0.y >= 0.0f) return {first, 0.0f};
    const float second = -b0.y * c2.normal_mass;
    if (second >= 0.0f && k12 * second + b0.x >= 0.0f) return {0.0f, second};
    if (b0.x >= 0.0f && b0.y >= 0.0f) return {0.0f, 0.0f};
    return accumulated;
}

// The normal impulses of a block, together.
[[gnu::always_inline]] inline void solve_pair_normals(Motion& m, ContactConstraint& c1, ContactConstraint& c2) {
    const Vec2 accumulated{c1.normal_impulse, c2.normal_impulse};
    const Vec2 speeds{normal_speed(m, c1), normal_speed(m, c2)};
    const Vec2 impulse = solve_block(c1, c2, accumulated, speeds, {c1.bias, c2.bias});
    c1.normal_impulse = impulse.x;
    c2.normal_impulse = impulse.y;
    push_two(m, c1, c2, impulse.x - accumulated.x, impulse.y - accumulated.y);
}

// Two points of one manifold: their normal impulses together and their friction point by
// point (each point seeing both normal impulses), in the pass's order.
template <ContactPass order>
[[gnu::always_inline]] inline void solve_pair(Motion& m, ContactConstraint& c1, ContactConstraint& c2) {
    if constexpr (order == ContactPass::NormalLast) {
        solve_friction(m, c1, tangent_speed(m, c1));
        solve_friction(m, c2, tangent_speed(m, c2));
        solve_pair_normals(m, c1, c2);
    } else {
        solve_pair_normals(m, c1, c2);
        solve_friction(m, c1, tangent_speed(m, c1));
        solve_friction(m, c2, tangent_speed(m, c2));
    }
}

// The pseudo-impulses of a block, together, as `solve_point_position` does one point's.
[[gnu::always_inline]] inline bool solve_pair_position(Motion& m, ContactConstraint& c1, ContactConstraint& c2,
                                                       float inverse_correction, float& deepest) {
    const Vec2 placed{c1.position_impulse, c2.position_impulse};
    const Vec2 pseudo{normal_speed(m, c1), normal_speed(m, c2)};
    const Vec2 position = solve_block(c1, c2, placed, pseudo, {c1.position_bias, c2.position_bias});
    const float delta_1 = position.x - placed.x;
    const float delta_2 = position.y - placed.y;
    // Resting points mostly need no pseudo-impulse at all.
    if (std::fabs(delta_1) < IMPULSE_FLOOR && std::fabs(delta_2) < IMPULSE_FLOOR) {
        deepest = std::max(
            {deepest, left_over(c1, pseudo.x, inverse_correction), left_over(c2, pseudo.y, inverse_correction)});
        return false;
    }
    c1.position_impulse = position.x;
    c2.position_impulse = position.y;
    push_two(m, c1, c2, delta_1, delta_2);
    deepest = std::max({deepest, left_over(c1, normal_speed(m, c1), inverse_correction),
                        left_over(c2, normal_speed(m, c2), inverse_correction)});
    return true;
}

// One pass over the constraints on the `Kind` velocities, unit by unit in the order of
// `units` (each a block's first row or a lone point's): `pair` for the two points of a
// block, `point` for every other one, each on the two sides' velocities copied out and
// written back after it when it says they changed.
template <typename Kind, typename Pair, typename Point>
[[gnu::always_inline]] inline void each_constraint(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                                                   std::span<const std::uint32_t> units, Pair pair, Point point) {
    for (const std::uint32_t i : units) {
        ContactConstraint& c = contacts[i];
        BodyMotion& a = bodies[c.body_a];
        BodyMotion& b = bodies[c.body_b];
        Motion m = load_motion<Kind>(a, b);
        bool changed = false;
        if (c.block) {
            changed = pair(m, c, contacts[i + 1]);
        } else {
            changed = point(m, c);
        }
        if (!changed) continue;
        store_motion<Kind>(a, b, m, c.fixed_sides);
    }
}

// What each pass does at a block and at any other point, as function objects that are
// always inlined into the pass (as lambdas, the compiler may leave a point's solve out of
// line, a call for every point of every pass).
template <ContactPass order>
struct VelocityPair {
    [[gnu::always_inline]] bool operator()(Motion& m, ContactConstraint& c1, ContactConstraint& c2) const {
        solve_pair<order>(m, c1, c2);
        return true;
    }
};
struct VelocityPoint {
    [[gnu::always_inline]] bool operator()(Motion& m, ContactConstraint& c) const {
        solve_point(m, c);
        return true;
    }
};
struct PositionPair {
    float inverse_correction;
    float& deepest;
    [[gnu::always_inline]] bool operator()(Motion& m, ContactConstraint& c1, ContactConstraint& c2) const {
        return solve_pair_position(m, c1, c2, inverse_correction, deepest);
    }
};
struct PositionPoint {
    float inverse_correction;
    float& deepest;
    [[gnu::always_inline]] bool operator()(Motion& m, ContactConstraint& c) const {
        return solve_point_position(m, c, inverse_correction, deepest);
    }
};

template <ContactPass order>
void solve_contacts_in(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                       std::span<const std::uint32_t> units) {
    each_constraint<Real>(bodies, contacts, units, VelocityPair<order>{}, VelocityPoint{});
}

}  // namespace

namespace {

// One row's warm start.
[[gnu::always_inline]] inline void warm_start_row(std::span<BodyMotion> bodies, const ContactConstraint& c) {
    BodyMotion& a = bodies[c.body_a];
    BodyMotion& b = bodies[c.body_b];
    // Both halves of each body from one load each: the real impulses leave the inverse
    // masses the pseudo-impulse reads as they were.
    const Lanes a0 = load_lanes(&a.velocity);
    const Lanes a1 = load_lanes(&a.pseudo_velocity);
    const Lanes b0 = load_lanes(&b.velocity);
    const Lanes b1 = load_lanes(&b.pseudo_velocity);
    Motion real = motion_of<Real>(a0, a1, b0, b1);
    Motion pseudo = motion_of<Pseudo>(a0, a1, b0, b1);
    const Direction normal = normal_of(c);
    push(real, normal, c.normal_impulse);
    push(real, tangent_of(c), c.tangent_impulse);
    push(pseudo, normal, c.position_impulse);
    store_motion<Real>(a, b, real, c.fixed_sides);
    store_motion<Pseudo>(a, b, pseudo, c.fixed_sides);
}

}  // namespace

void warm_start_contacts(std::span<BodyMotion> bodies, std::span<const ContactConstraint> contacts,
                         std::span<const std::uint32_t> units) {
    for (const std::uint32_t i : units) {
        warm_start_row(bodies, contacts[i]);
        if (contacts[i].block) warm_start_row(bodies, contacts[i + 1]);
    }
}

float solve_contact_positions(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                              std::span<const std::uint32_t> units, float position_correction) {
    const float inverse_correction = position_correction > 0.0f ? 1.0f / position_correction : 0.0f;
    float deepest = 0.0f;
    each_constraint<Pseudo>(bodies, contacts, units, PositionPair{inverse_correction, deepest},
                            PositionPoint{inverse_correction, deepest});
    return deepest;
}

void solve_contacts(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                    std::span<const std::uint32_t> units, ContactPass order) {
    if (order == ContactPass::NormalLast) {
        solve_contacts_in<ContactPass::NormalLast>(bodies, contacts, units);
    } else {
        solve_contacts_in<ContactPass::FrictionLast>(bodies, contacts, units);
    }
}

void order_contacts(std::span<const ContactConstraint> contacts, std::size_t bodies, ContactOrder& order) {
    // At most one unit a row.
    order.units.resize(contacts.size());
    std::size_t units = 0;
    if (order.run_units <= 1) {
        for (std::size_t row = 0; row < contacts.size(); row += contacts[row].block ? 2 : 1) {
            order.units[units++] = static_cast<std::uint32_t>(row);
        }
        order.units.resize(units);
        return;
    }
    const std::size_t run_units = std::min(order.run_units, contacts.size());
    order.listed.resize(run_units);
    order.unit_waves.resize(run_units);
    order.body_waves.assign(bodies, ContactOrder::BodyWave{});
    std::uint32_t run = 0;
    std::size_t row = 0;
    while (row < contacts.size()) {
        // One run: each unit's wave, after the last wave of this run that moved one of its
        // bodies (a side that takes no impulse is never moved).
        ++run;
        std::size_t count = 0;
        std::uint32_t waves = 0;
        for (; row < contacts.size() && count < run_units; ++row) {
            const ContactConstraint& c = contacts[row];
            const auto after = [&](std::uint32_t body, unsigned side) {
                const ContactOrder::BodyWave& last = order.body_waves[body];
                return (c.fixed_sides & side) == 0 && last.run == run ? last.wave : 0u;
            };
            const std::uint32_t wave = std::max(after(c.body_a, 1u), after(c.body_b, 2u)) + 1;
            if ((c.fixed_sides & 1u) == 0) order.body_waves[c.body_a] = {run, wave};
            if ((c.fixed_sides & 2u) == 0) order.body_waves[c.body_b] = {run, wave};
            waves = std::max(waves, wave);
            order.listed[count] = static_cast<std::uint32_t>(row);
            order.unit_waves[count] = wave;
            ++count;
            if (c.block) ++row;
        }
        // The run's units by wave, each wave in list order: as listed when they make one
        // wave or one wave each.
        const std::span<std::uint32_t> placed(order.units.data() + units, count);
        units += count;
        if (waves == 1 || waves == count) {
            std::copy_n(order.listed.begin(), count, placed.begin());
            continue;
        }
        order.wave_starts.assign(static_cast<std::size_t>(waves) + 1, 0);
        for (std::size_t u = 0; u < count; ++u) ++order.wave_starts[order.unit_waves[u]];
        std::uint32_t start = 0;
        for (std::uint32_t& wave_start : order.wave_starts) {
            const std::uint32_t in_wave = wave_start;
            wave_start = start;
            start += in_wave;
        }
        for (std::size_t u = 0; u < count; ++u) placed[order.wave_starts[order.unit_waves[u]]++] = order.listed[u];
    }
    order.units.resize(units);
}

}  // namespace quillon_physics::step

#include "contact_solver.hpp"

#include "relative_velocity.hpp"

#include <quillon_collision/vec_math.hpp>
#include <quillon_tasks/slices.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

// One unit (a block's first row or a lone point's) on the `Kind` velocities: `pair` for
// the two points of a block, `point` for every other one, on the two sides' velocities
// copied out and written back after it when it says they changed.
template <typename Kind, typename Pair, typename Point>
[[gnu::always_inline]] inline void solve_unit(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                                              std::uint32_t i, Pair pair, Point point) {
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
    if (!changed) return;
    store_motion<Kind>(a, b, m, c.fixed_sides);
}

// One pass over the constraints on the `Kind` velocities, unit by unit in the order of
// `units`.
template <typename Kind, typename Pair, typename Point>
[[gnu::always_inline]] inline void each_constraint(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                                                   std::span<const std::uint32_t> units, Pair pair, Point point) {
    for (const std::uint32_t i : units) solve_unit<Kind>(bodies, contacts, i, pair, point);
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

// ---- Four units side by side (`ContactGroup`) ----
//
// A lane of each register holds one unit's value, and every lane goes through the
// operations the unit alone goes through (`solve_point`, `solve_pair`), in the same order
// and association, so each rounds as it does there. Where the unit alone takes a branch,
// the lanes compute both ways and keep each lane's own (a select, never an added zero:
// −0 + 0 is +0); a step none of the lanes takes is skipped.

// A lane mask, all ones or all zeros a lane, as float comparisons give it.
using Mask = std::int32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes select(Mask mask, Lanes when, Lanes otherwise) {
    return (Lanes)(((Mask)when & mask) | ((Mask)otherwise & ~mask));
}

[[gnu::always_inline]] inline bool any(Mask mask) {
#if defined(__SSE__)
    return _mm_movemask_ps((__m128)mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

[[gnu::always_inline]] inline bool all(Mask mask) {
#if defined(__SSE__)
    return _mm_movemask_ps((__m128)mask) == 0xf;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

[[gnu::always_inline]] inline Lanes splat(float value) { return Lanes{value, value, value, value}; }

[[gnu::always_inline]] inline Lanes field(const ContactGroup& g, std::size_t f) { return load_lanes(&g.fields[f]); }

[[gnu::always_inline]] inline void set_field(ContactGroup& g, std::size_t f, Lanes value) {
    std::memcpy(&g.fields[f], &value, sizeof(value));
}

// The four-by-four transpose: four bodies' blocks in, one quantity a register out, and
// back.
[[gnu::always_inline]] inline void transpose(Lanes& r0, Lanes& r1, Lanes& r2, Lanes& r3) {
    const Lanes t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    const Lanes t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const Lanes t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    const Lanes t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    r1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    r2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// The four units' sides: the velocities of side a and b a lane, each block's fourth float
// (an inverse mass or inertia), which the store writes back as it was, and the scales of
// `Motion` (−ma⁻¹, mb⁻¹, −Ia⁻¹, Ib⁻¹).
struct LaneMotion {
    Lanes vax, vay, wa, ma;
    Lanes vbx, vby, wb, mb;
    Lanes scale_a, scale_b, turn_a, turn_b;
};

// The `Kind` velocities of the four units' sides.
template <typename Kind>
[[gnu::always_inline]] inline const float* kind_of(const BodyMotion* body) {
    return &body->velocity.x + Kind::block;
}

template <typename Kind>
[[gnu::always_inline]] inline float* kind_of(BodyMotion* body) {
    return &body->velocity.x + Kind::block;
}

template <typename Kind>
[[gnu::always_inline]] inline LaneMotion load_group(const ContactGroup& g) {
    LaneMotion m;
    m.vax = load_lanes(kind_of<Kind>(g.load_a[0]));
    m.vay = load_lanes(kind_of<Kind>(g.load_a[1]));
    m.wa = load_lanes(kind_of<Kind>(g.load_a[2]));
    m.ma = load_lanes(kind_of<Kind>(g.load_a[3]));
    transpose(m.vax, m.vay, m.wa, m.ma);
    m.vbx = load_lanes(kind_of<Kind>(g.load_b[0]));
    m.vby = load_lanes(kind_of<Kind>(g.load_b[1]));
    m.wb = load_lanes(kind_of<Kind>(g.load_b[2]));
    m.mb = load_lanes(kind_of<Kind>(g.load_b[3]));
    transpose(m.vbx, m.vby, m.wb, m.mb);
    m.scale_a = field(g, ContactGroup::SCALE_A);
    m.scale_b = field(g, ContactGroup::SCALE_B);
    m.turn_a = field(g, ContactGroup::TURN_A);
    m.turn_b = field(g, ContactGroup::TURN_B);
    return m;
}

// Writes every side's velocity block back whole; a side that takes no impulse goes to the
// sink (`ContactGroup::store_a`), as `store_motion` leaves it unwritten.
template <typename Kind>
[[gnu::always_inline]] inline void store_group(const ContactGroup& g, LaneMotion m) {
    transpose(m.vax, m.vay, m.wa, m.ma);
    std::memcpy(kind_of<Kind>(g.store_a[0]), &m.vax, sizeof(Lanes));
    std::memcpy(kind_of<Kind>(g.store_a[1]), &m.vay, sizeof(Lanes));
    std::memcpy(kind_of<Kind>(g.store_a[2]), &m.wa, sizeof(Lanes));
    std::memcpy(kind_of<Kind>(g.store_a[3]), &m.ma, sizeof(Lanes));
    transpose(m.vbx, m.vby, m.wb, m.mb);
    std::memcpy(kind_of<Kind>(g.store_b[0]), &m.vbx, sizeof(Lanes));
    std::memcpy(kind_of<Kind>(g.store_b[1]), &m.vby, sizeof(Lanes));
    std::memcpy(kind_of<Kind>(g.store_b[2]), &m.wb, sizeof(Lanes));
    std::memcpy(kind_of<Kind>(g.store_b[3]), &m.mb, sizeof(Lanes));
}

// A direction a lane with its arms' crosses (`Direction`).
struct LaneDirection {
    Lanes x, y, arm_a, arm_b;
};

[[gnu::always_inline]] inline LaneDirection lane_normal(const ContactGroup& g, std::size_t point) {
    return {field(g, ContactGroup::point_field(0, ContactGroup::NORMAL_X)),
            field(g, ContactGroup::point_field(0, ContactGroup::NORMAL_Y)),
            field(g, ContactGroup::point_field(point, ContactGroup::NORMAL_ARM_A)),
            field(g, ContactGroup::point_field(point, ContactGroup::NORMAL_ARM_B))};
}

// (−n.y, n.x), the negation as `tangent_of` makes it.
[[gnu::always_inline]] inline LaneDirection lane_tangent(const ContactGroup& g, std::size_t point) {
    return {field(g, ContactGroup::point_field(0, ContactGroup::NORMAL_Y)) * splat(-1.0f),
            field(g, ContactGroup::point_field(0, ContactGroup::NORMAL_X)) * splat(1.0f),
            field(g, ContactGroup::point_field(point, ContactGroup::TANGENT_ARM_A)),
            field(g, ContactGroup::point_field(point, ContactGroup::TANGENT_ARM_B))};
}

// `speed_along` a lane.
[[gnu::always_inline]] inline Lanes lane_speed(const LaneMotion& m, const LaneDirection& d) {
    return ((m.vbx - m.vax) * d.x + (m.vby - m.vay) * d.y) + (m.wb * d.arm_b - m.wa * d.arm_a);
}

// The velocities a push leaves.
struct LaneVelocities {
    Lanes vax, vay, vbx, vby, wa, wb;
};

// Takes `next` as the sides' velocities in every lane, or (`every` false) in the lanes of
// `only`, the others keeping theirs.
template <bool every>
[[gnu::always_inline]] inline void keep(LaneMotion& m, const LaneVelocities& next, Mask only) {
    if constexpr (every) {
        m.vax = next.vax;
        m.vay = next.vay;
        m.vbx = next.vbx;
        m.vby = next.vby;
        m.wa = next.wa;
        m.wb = next.wb;
    } else {
        m.vax = select(only, next.vax, m.vax);
        m.vay = select(only, next.vay, m.vay);
        m.vbx = select(only, next.vbx, m.vbx);
        m.vby = select(only, next.vby, m.vby);
        m.wa = select(only, next.wa, m.wa);
        m.wb = select(only, next.wb, m.wb);
    }
}

// `push` a lane, in the lanes of `only` (the others keep their velocities).
template <bool every>
[[gnu::always_inline]] inline void lane_push(LaneMotion& m, const LaneDirection& d, Lanes lambda, Mask only) {
    const Lanes x = d.x * lambda;
    const Lanes y = d.y * lambda;
    const Lanes vax = m.vax + x * m.scale_a;
    const Lanes vay = m.vay + y * m.scale_a;
    const Lanes vbx = m.vbx + x * m.scale_b;
    const Lanes vby = m.vby + y * m.scale_b;
    const Lanes wa = m.wa + (d.arm_a * lambda) * m.turn_a;
    const Lanes wb = m.wb + (d.arm_b * lambda) * m.turn_b;
    keep<every>(m, {vax, vay, vbx, vby, wa, wb}, only);
}

// `solve_friction` a lane, in the lanes of `only`.
[[gnu::always_inline]] inline void lane_friction(LaneMotion& m, ContactGroup& g, std::size_t point, Lanes vt,
                                                 Mask only) {
    const std::size_t accumulated_field = ContactGroup::point_field(point, ContactGroup::TANGENT_IMPULSE);
    const Lanes bound = field(g, ContactGroup::point_field(point, ContactGroup::FRICTION)) *
                        field(g, ContactGroup::point_field(point, ContactGroup::NORMAL_IMPULSE));
    const Mask active = (bound >= splat(0.0f)) & only;
    if (!any(active)) return;
    const Lanes tangent_mass = field(g, ContactGroup::point_field(point, ContactGroup::TANGENT_MASS));
    const Lanes slip = field(g, ContactGroup::point_field(point, ContactGroup::ARRIVAL_SLIP));
    const Lanes accumulated = field(g, accumulated_field);
    const Lanes zero = splat(0.0f);
    Lanes impulse = accumulated - vt * tangent_mass;
    const Lanes reversed = impulse - slip * tangent_mass;
    impulse = select(impulse * slip > zero, select(reversed * slip > zero, reversed, zero), impulse);
    const Lanes below = -bound;
    impulse = select(impulse < below, below, impulse);
    impulse = select(impulse > bound, bound, impulse);
    const Lanes delta = impulse - accumulated;
    set_field(g, accumulated_field, select(active, impulse, accumulated));
    if (all(active)) {
        lane_push<true>(m, lane_tangent(g, point), delta, active);
    } else {
        lane_push<false>(m, lane_tangent(g, point), delta, active);
    }
}

// A lone point's accumulated normal impulse after one more solve, a lane: `accumulated`
// plus (its `bias` field − `speed`) times its normal mass, at least 0, as `std::max` takes
// it. The velocity passes give the bias and the speed, the position passes the position
// bias and the pseudo-speed.
[[gnu::always_inline]] inline Lanes lane_accumulated_normal(const ContactGroup& g, Lanes accumulated,
                                                            ContactGroup::PointField bias, Lanes speed) {
    const Lanes sum = accumulated + (field(g, ContactGroup::point_field(0, bias)) - speed) *
                                        field(g, ContactGroup::point_field(0, ContactGroup::NORMAL_MASS));
    return select(sum < splat(0.0f), splat(0.0f), sum);
}

// `solve_normal` a lane.
[[gnu::always_inline]] inline void lane_normal_impulse(LaneMotion& m, ContactGroup& g) {
    const std::size_t accumulated_field = ContactGroup::point_field(0, ContactGroup::NORMAL_IMPULSE);
    const LaneDirection normal = lane_normal(g, 0);
    const Lanes vn = lane_speed(m, normal);
    const Lanes accumulated = field(g, accumulated_field);
    const Lanes impulse = lane_accumulated_normal(g, accumulated, ContactGroup::BIAS, vn);
    set_field(g, accumulated_field, impulse);
    lane_push<true>(m, normal, impulse - accumulated, Mask{});
}

// `solve_point` a lane: every lane's normal impulse comes between the friction of the lanes
// that bounce (from the tangent speed before either) and that of the others (from the same
// speed).
[[gnu::always_inline]] inline void lane_point(LaneMotion& m, ContactGroup& g) {
    const Lanes vt = lane_speed(m, lane_tangent(g, 0));
    const Mask bounces = field(g, ContactGroup::point_field(0, ContactGroup::BIAS)) > splat(0.0f);
    if (any(bounces)) lane_friction(m, g, 0, vt, bounces);
    lane_normal_impulse(m, g);
    lane_friction(m, g, 0, vt, ~bounces);
}

// `solve_block` a lane (its cases as selects, the first that holds taking the lane), on
// the accumulated impulses and the speeds of the two points toward their targets.
[[gnu::always_inline]] inline void lane_block(const ContactGroup& g, Lanes accumulated_1, Lanes accumulated_2,
                                              Lanes speed_1, Lanes speed_2, Lanes target_1, Lanes target_2, Lanes& x,
                                              Lanes& y) {
    const Lanes k12 = field(g, ContactGroup::point_field(0, ContactGroup::COUPLING));
    const Lanes b0x =
        (speed_1 - target_1) -
        (field(g, ContactGroup::point_field(0, ContactGroup::NORMAL_K)) * accumulated_1 + k12 * accumulated_2);
    const Lanes b0y =
        (speed_2 - target_2) -
        (k12 * accumulated_1 + field(g, ContactGroup::point_field(1, ContactGroup::NORMAL_K)) * accumulated_2);
    const Lanes i12 = field(g, ContactGroup::point_field(0, ContactGroup::INVERSE_12));
    const Lanes both_x = -(field(g, ContactGroup::point_field(0, ContactGroup::INVERSE_11)) * b0x + i12 * b0y);
    const Lanes both_y = -(i12 * b0x + field(g, ContactGroup::INVERSE_22) * b0y);
    const Lanes zero = splat(0.0f);
    const Lanes first = -b0x * field(g, ContactGroup::point_field(0, ContactGroup::NORMAL_MASS));
    const Lanes second = -b0y * field(g, ContactGroup::point_field(1, ContactGroup::NORMAL_MASS));
    const Mask take_both = (both_x >= zero) & (both_y >= zero);
    const Mask take_first = (first >= zero) & (k12 * first + b0y >= zero);
    const Mask take_second = (second >= zero) & (k12 * second + b0x >= zero);
    const Mask take_none = (b0x >= zero) & (b0y >= zero);
    x = select(take_none, zero, accumulated_1);
    y = select(take_none, zero, accumulated_2);
    x = select(take_second, zero, x);
    y = select(take_second, second, y);
    x = select(take_first, first, x);
    y = select(take_first, zero, y);
    x = select(take_both, both_x, x);
    y = select(take_both, both_y, y);
}

// `push_two` a lane, in the lanes of `only`.
template <bool every>
[[gnu::always_inline]] inline void lane_push_two(LaneMotion& m, const LaneDirection& n1, const LaneDirection& n2,
                                                 Lanes lambda_1, Lanes lambda_2, Mask only) {
    const Lanes total = lambda_1 + lambda_2;
    const Lanes lx = n1.x * total;
    const Lanes ly = n1.y * total;
    const Lanes vax = m.vax + lx * m.scale_a;
    const Lanes vay = m.vay + ly * m.scale_a;
    const Lanes vbx = m.vbx + lx * m.scale_b;
    const Lanes vby = m.vby + ly * m.scale_b;
    const Lanes wa = m.wa + (n1.arm_a * lambda_1 + n2.arm_a * lambda_2) * m.turn_a;
    const Lanes wb = m.wb + (n1.arm_b * lambda_1 + n2.arm_b * lambda_2) * m.turn_b;
    keep<every>(m, {vax, vay, vbx, vby, wa, wb}, only);
}

// `solve_pair_normals` a lane.
[[gnu::always_inline]] inline void lane_pair_normals(LaneMotion& m, ContactGroup& g) {
    const std::size_t first_field = ContactGroup::point_field(0, ContactGroup::NORMAL_IMPULSE);
    const std::size_t second_field = ContactGroup::point_field(1, ContactGroup::NORMAL_IMPULSE);
    const Lanes accumulated_1 = field(g, first_field);
    const Lanes accumulated_2 = field(g, second_field);
    const LaneDirection n1 = lane_normal(g, 0);
    const LaneDirection n2 = lane_normal(g, 1);
    Lanes x;
    Lanes y;
    lane_block(g, accumulated_1, accumulated_2, lane_speed(m, n1), lane_speed(m, n2),
               field(g, ContactGroup::point_field(0, ContactGroup::BIAS)),
               field(g, ContactGroup::point_field(1, ContactGroup::BIAS)), x, y);
    set_field(g, first_field, x);
    set_field(g, second_field, y);
    lane_push_two<true>(m, n1, n2, x - accumulated_1, y - accumulated_2, Mask{});
}

// `solve_pair` a lane.
template <ContactPass order>
[[gnu::always_inline]] inline void lane_pair(LaneMotion& m, ContactGroup& g) {
    const Mask every{-1, -1, -1, -1};
    if constexpr (order == ContactPass::FrictionLast) lane_pair_normals(m, g);
    lane_friction(m, g, 0, lane_speed(m, lane_tangent(g, 0)), every);
    lane_friction(m, g, 1, lane_speed(m, lane_tangent(g, 1)), every);
    if constexpr (order == ContactPass::NormalLast) lane_pair_normals(m, g);
}

template <ContactPass order>
[[gnu::always_inline]] inline void solve_group(ContactGroup& g) {
    LaneMotion m = load_group<Real>(g);
    if (g.block) {
        lane_pair<order>(m, g);
    } else {
        lane_point(m, g);
    }
    store_group<Real>(g, m);
}

// What `left_over` keeps of each lane: the larger of the two, as `std::max` takes it.
[[gnu::always_inline]] inline Lanes lane_deepest(Lanes deepest, const ContactGroup& g, std::size_t point,
                                                 Lanes pseudo_speed, Lanes inverse_correction) {
    const Lanes left =
        field(g, ContactGroup::point_field(point, ContactGroup::POSITION_BIAS)) * inverse_correction - pseudo_speed;
    return select(deepest < left, left, deepest);
}

// |x| < `IMPULSE_FLOOR` a lane, as `std::fabs` clears the sign.
[[gnu::always_inline]] inline Mask below_floor(Lanes x) {
    const Mask magnitude = Mask{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    return (Lanes)((Mask)x & magnitude) < splat(IMPULSE_FLOOR);
}

// `solve_point_position` a lane; the lanes that change no pseudo-impulse keep their
// pseudo-velocities, and `deepest` takes each lane's `left_over`. Whether any lane changed.
[[gnu::always_inline]] inline bool lane_point_position(LaneMotion& m, ContactGroup& g, Lanes inverse_correction,
                                                       Lanes& deepest) {
    const std::size_t placed_field = ContactGroup::point_field(0, ContactGroup::POSITION_IMPULSE);
    const LaneDirection normal = lane_normal(g, 0);
    const Lanes pseudo = lane_speed(m, normal);
    const Lanes placed = field(g, placed_field);
    const Lanes position = lane_accumulated_normal(g, placed, ContactGroup::POSITION_BIAS, pseudo);
    const Lanes delta = position - placed;
    const Mask changed = ~below_floor(delta);
    if (!any(changed)) {
        deepest = lane_deepest(deepest, g, 0, pseudo, inverse_correction);
        return false;
    }
    set_field(g, placed_field, select(changed, position, placed));
    if (all(changed)) {
        lane_push<true>(m, normal, delta, changed);
    } else {
        lane_push<false>(m, normal, delta, changed);
    }
    // A lane left as it was gives the same speed again.
    deepest = lane_deepest(deepest, g, 0, lane_speed(m, normal), inverse_correction);
    return true;
}

// `solve_pair_position` a lane, the same way.
[[gnu::always_inline]] inline bool lane_pair_position(LaneMotion& m, ContactGroup& g, Lanes inverse_correction,
                                                      Lanes& deepest) {
    const std::size_t first_field = ContactGroup::point_field(0, ContactGroup::POSITION_IMPULSE);
    const std::size_t second_field = ContactGroup::point_field(1, ContactGroup::POSITION_IMPULSE);
    const Lanes placed_1 = field(g, first_field);
    const Lanes placed_2 = field(g, second_field);
    const LaneDirection n1 = lane_normal(g, 0);
    const LaneDirection n2 = lane_normal(g, 1);
    const Lanes pseudo_1 = lane_speed(m, n1);
    const Lanes pseudo_2 = lane_speed(m, n2);
    Lanes x;
    Lanes y;
    lane_block(g, placed_1, placed_2, pseudo_1, pseudo_2,
               field(g, ContactGroup::point_field(0, ContactGroup::POSITION_BIAS)),
               field(g, ContactGroup::point_field(1, ContactGroup::POSITION_BIAS)), x, y);
    const Lanes delta_1 = x - placed_1;
    const Lanes delta_2 = y - placed_2;
    const Mask changed = ~(below_floor(delta_1) & below_floor(delta_2));
    if (!any(changed)) {
        deepest = lane_deepest(deepest, g, 0, pseudo_1, inverse_correction);
        deepest = lane_deepest(deepest, g, 1, pseudo_2, inverse_correction);
        return false;
    }
    set_field(g, first_field, select(changed, x, placed_1));
    set_field(g, second_field, select(changed, y, placed_2));
    if (all(changed)) {
        lane_push_two<true>(m, n1, n2, delta_1, delta_2, changed);
    } else {
        lane_push_two<false>(m, n1, n2, delta_1, delta_2, changed);
    }
    deepest = lane_deepest(deepest, g, 0, lane_speed(m, n1), inverse_correction);
    deepest = lane_deepest(deepest, g, 1, lane_speed(m, n2), inverse_correction);
    return true;
}

// One position pass over the schedule; the most any point is left (`solve_contact_positions`).
// Of the largest values the lanes and the units find, the comparison that ends the passes
// sees the same whichever comes first (none is a NaN: `std::max` keeps the one before).
[[gnu::always_inline]] inline float solve_scheduled_positions(std::span<BodyMotion> bodies,
                                                              std::span<ContactConstraint> contacts,
                                                              ContactLanes& lanes, float inverse_correction) {
    float deepest = 0.0f;
    Lanes lanes_deepest = splat(0.0f);
    const Lanes correction = splat(inverse_correction);
    for (const std::uint32_t entry : lanes.schedule) {
        if ((entry & ContactLanes::GROUP) != 0) {
            ContactGroup& g = lanes.groups[entry & ~ContactLanes::GROUP];
            LaneMotion m = load_group<Pseudo>(g);
            const bool changed = g.block ? lane_pair_position(m, g, correction, lanes_deepest)
                                         : lane_point_position(m, g, correction, lanes_deepest);
            if (changed) store_group<Pseudo>(g, m);
        } else {
            solve_unit<Pseudo>(bodies, contacts, entry, PositionPair{inverse_correction, deepest},
                               PositionPoint{inverse_correction, deepest});
        }
    }
    for (std::size_t lane = 0; lane < 4; ++lane) deepest = std::max(deepest, lanes_deepest[lane]);
    return deepest;
}

float solve_scheduled_positions_baseline(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                                         ContactLanes& lanes, float inverse_correction) {
    return solve_scheduled_positions(bodies, contacts, lanes, inverse_correction);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] float solve_scheduled_positions_avx2(std::span<BodyMotion> bodies,
                                                             std::span<ContactConstraint> contacts, ContactLanes& lanes,
                                                             float inverse_correction) {
    return solve_scheduled_positions(bodies, contacts, lanes, inverse_correction);
}
#endif

// `warm_start_row` a lane, for each point of the group's units: the real velocities take
// the normal and friction impulses, the pseudo-velocities the pseudo-impulse. (A block's
// second row, alone, reloads what the first stored: the same values these registers keep.)
[[gnu::always_inline]] inline void lane_warm_start(const ContactGroup& g) {
    LaneMotion real = load_group<Real>(g);
    LaneMotion pseudo = load_group<Pseudo>(g);
    for (std::size_t point = 0; point < (g.block ? 2u : 1u); ++point) {
        const LaneDirection normal = lane_normal(g, point);
        lane_push<true>(real, normal, field(g, ContactGroup::point_field(point, ContactGroup::NORMAL_IMPULSE)), Mask{});
        lane_push<true>(real, lane_tangent(g, point),
                        field(g, ContactGroup::point_field(point, ContactGroup::TANGENT_IMPULSE)), Mask{});
        lane_push<true>(pseudo, normal, field(g, ContactGroup::point_field(point, ContactGroup::POSITION_IMPULSE)),
                        Mask{});
    }
    store_group<Real>(g, real);
    store_group<Pseudo>(g, pseudo);
}

template <ContactPass order>
[[gnu::always_inline]] inline void solve_scheduled(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                                                   ContactLanes& lanes) {
    for (const std::uint32_t entry : lanes.schedule) {
        if ((entry & ContactLanes::GROUP) != 0) {
            solve_group<order>(lanes.groups[entry & ~ContactLanes::GROUP]);
        } else {
            solve_unit<Real>(bodies, contacts, entry, VelocityPair<order>{}, VelocityPoint{});
        }
    }
}

template <ContactPass order>
void solve_scheduled_baseline(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                              ContactLanes& lanes) {
    solve_scheduled<order>(bodies, contacts, lanes);
}

#if defined(__x86_64__)
// The same operations in the AVX encoding (three operands, one-instruction selects): the
// same roundings, no fused multiply-add (the build's -ffp-contract=off, and no "fma"
// target).
template <ContactPass order>
[[gnu::target("avx2")]] void solve_scheduled_avx2(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts,
                                                  ContactLanes& lanes) {
    solve_scheduled<order>(bodies, contacts, lanes);
}
#endif

#if defined(__x86_64__)
// Whether the lanes take the AVX encoding: where the processor has AVX2 and `lanes` allows it.
bool takes_avx2(const ContactLanes& lanes) {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available && lanes.avx2;
}
#endif

template <ContactPass order>
void solve_scheduled_here(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts, ContactLanes& lanes) {
#if defined(__x86_64__)
    if (takes_avx2(lanes)) {
        solve_scheduled_avx2<order>(bodies, contacts, lanes);
        return;
    }
#endif
    solve_scheduled_baseline<order>(bodies, contacts, lanes);
}

// A row from its normal on, four floats at a time, in the order of `ContactGroup::PointField`.
static_assert(offsetof(ContactConstraint, normal) == 8 && offsetof(ContactConstraint, tangent_arm_a) == 24 &&
              offsetof(ContactConstraint, bias) == 40 && offsetof(ContactConstraint, arrival_slip) == 48 &&
              offsetof(ContactConstraint, tangent_impulse) == 56 && offsetof(ContactConstraint, position_bias) == 64 &&
              offsetof(ContactConstraint, normal_k) == 72 && offsetof(ContactConstraint, inverse_12) == 84 &&
              offsetof(ContactConstraint, inverse_22) == 88);
constexpr std::size_t FROM_NORMAL = offsetof(ContactConstraint, normal);
constexpr std::size_t ROW_CHUNKS = ContactGroup::POINT_FIELDS / 4;
static_assert(ContactGroup::POINT_FIELDS == 4 * ROW_CHUNKS);

// A group of four units from their rows (`rows`, each a unit's first) and bodies.
void fill_group(ContactGroup& g, std::span<BodyMotion> bodies, std::span<const ContactConstraint> contacts,
                const std::uint32_t* rows, bool block, BodyMotion& sink) {
    g.block = block;
    for (std::size_t point = 0; point < (block ? 2u : 1u); ++point) {
        const auto* r0 = reinterpret_cast<const unsigned char*>(&contacts[rows[0] + point]) + FROM_NORMAL;
        const auto* r1 = reinterpret_cast<const unsigned char*>(&contacts[rows[1] + point]) + FROM_NORMAL;
        const auto* r2 = reinterpret_cast<const unsigned char*>(&contacts[rows[2] + point]) + FROM_NORMAL;
        const auto* r3 = reinterpret_cast<const unsigned char*>(&contacts[rows[3] + point]) + FROM_NORMAL;
        for (std::size_t chunk = 0; chunk < ROW_CHUNKS; ++chunk) {
            const std::size_t at = chunk * sizeof(Lanes);
            Lanes f0 = load_lanes(r0 + at);
            Lanes f1 = load_lanes(r1 + at);
            Lanes f2 = load_lanes(r2 + at);
            Lanes f3 = load_lanes(r3 + at);
            transpose(f0, f1, f2, f3);
            const std::size_t first = ContactGroup::point_field(point, ContactGroup::NORMAL_X) + 4 * chunk;
            set_field(g, first, f0);
            set_field(g, first + 1, f1);
            set_field(g, first + 2, f2);
            set_field(g, first + 3, f3);
        }
    }
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const ContactConstraint& c = contacts[rows[lane]];
        BodyMotion& a = bodies[c.body_a];
        BodyMotion& b = bodies[c.body_b];
        g.rows[lane] = rows[lane];
        g.load_a[lane] = &a;
        g.load_b[lane] = &b;
        g.store_a[lane] = (c.fixed_sides & 1u) != 0 ? &sink : &a;
        g.store_b[lane] = (c.fixed_sides & 2u) != 0 ? &sink : &b;
        // As `motion_of` forms them.
        g.fields[ContactGroup::SCALE_A].lane[lane] = a.inverse_mass * -1.0f;
        g.fields[ContactGroup::SCALE_B].lane[lane] = b.inverse_mass * 1.0f;
        g.fields[ContactGroup::TURN_A].lane[lane] = a.inverse_inertia * -1.0f;
        g.fields[ContactGroup::TURN_B].lane[lane] = b.inverse_inertia * 1.0f;
        g.fields[ContactGroup::INVERSE_22].lane[lane] = c.inverse_22;
    }
}

// One wave's units of one kind: in groups of four, the rest one by one.
void schedule_units(ContactLanes& lanes, std::span<BodyMotion> bodies, std::span<const ContactConstraint> contacts,
                    std::span<const std::uint32_t> units, bool block) {
    std::size_t u = 0;
    for (; u + 4 <= units.size(); u += 4) {
        lanes.schedule.push_back(ContactLanes::GROUP | static_cast<std::uint32_t>(lanes.groups.size()));
        fill_group(lanes.groups.emplace_back(), bodies, contacts, units.data() + u, block, lanes.sink);
    }
    for (; u < units.size(); ++u) lanes.schedule.push_back(units[u]);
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

namespace {

[[gnu::always_inline]] inline void warm_start_scheduled(std::span<BodyMotion> bodies,
                                                        std::span<const ContactConstraint> contacts,
                                                        const ContactLanes& lanes) {
    for (const std::uint32_t entry : lanes.schedule) {
        if ((entry & ContactLanes::GROUP) != 0) {
            lane_warm_start(lanes.groups[entry & ~ContactLanes::GROUP]);
            continue;
        }
        warm_start_row(bodies, contacts[entry]);
        if (contacts[entry].block) warm_start_row(bodies, contacts[entry + 1]);
    }
}

void warm_start_scheduled_baseline(std::span<BodyMotion> bodies, std::span<const ContactConstraint> contacts,
                                   const ContactLanes& lanes) {
    warm_start_scheduled(bodies, contacts, lanes);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void warm_start_scheduled_avx2(std::span<BodyMotion> bodies,
                                                       std::span<const ContactConstraint> contacts,
                                                       const ContactLanes& lanes) {
    warm_start_scheduled(bodies, contacts, lanes);
}
#endif

}  // namespace

void warm_start_contacts(std::span<BodyMotion> bodies, std::span<const ContactConstraint> contacts,
                         const ContactLanes& lanes) {
#if defined(__x86_64__)
    if (takes_avx2(lanes)) {
        warm_start_scheduled_avx2(bodies, contacts, lanes);
        return;
    }
#endif
    warm_start_scheduled_baseline(bodies, contacts, lanes);
}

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

void group_contacts(std::span<BodyMotion> bodies, std::span<const ContactConstraint> contacts,
                    const ContactOrder& order, ContactLanes& lanes) {
    lanes.schedule.clear();
    lanes.groups.clear();
    std::uint32_t begin = 0;
    for (const std::uint32_t end : order.wave_ends) {
        const std::span<const std::uint32_t> wave(order.units.data() + begin, end - begin);
        begin = end;
        if (wave.size() < 4) {
            lanes.schedule.insert(lanes.schedule.end(), wave.begin(), wave.end());
            continue;
        }
        lanes.wave_blocks.clear();
        lanes.wave_points.clear();
        for (const std::uint32_t unit : wave)
            (contacts[unit].block ? lanes.wave_blocks : lanes.wave_points).push_back(unit);
        schedule_units(lanes, bodies, contacts, lanes.wave_blocks, true);
        schedule_units(lanes, bodies, contacts, lanes.wave_points, false);
    }
}

void solve_contacts(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts, ContactLanes& lanes,
                    ContactPass order) {
    if (order == ContactPass::NormalLast) {
        solve_scheduled_here<ContactPass::NormalLast>(bodies, contacts, lanes);
    } else {
        solve_scheduled_here<ContactPass::FrictionLast>(bodies, contacts, lanes);
    }
}

float solve_contact_positions(std::span<BodyMotion> bodies, std::span<ContactConstraint> contacts, ContactLanes& lanes,
                              float position_correction) {
    const float inverse_correction = position_correction > 0.0f ? 1.0f / position_correction : 0.0f;
#if defined(__x86_64__)
    if (takes_avx2(lanes)) return solve_scheduled_positions_avx2(bodies, contacts, lanes, inverse_correction);
#endif
    return solve_scheduled_positions_baseline(bodies, contacts, lanes, inverse_correction);
}

void ungroup_contacts(std::span<ContactConstraint> contacts, const ContactLanes& lanes) {
    for (const ContactGroup& g : lanes.groups) {
        const std::size_t points = g.block ? 2 : 1;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            for (std::size_t p = 0; p < points; ++p) {
                ContactConstraint& c = contacts[g.rows[lane] + p];
                c.normal_impulse = g.fields[ContactGroup::point_field(p, ContactGroup::NORMAL_IMPULSE)].lane[lane];
                c.tangent_impulse = g.fields[ContactGroup::point_field(p, ContactGroup::TANGENT_IMPULSE)].lane[lane];
                c.position_impulse = g.fields[ContactGroup::point_field(p, ContactGroup::POSITION_IMPULSE)].lane[lane];
            }
        }
    }
}

void order_contacts(std::span<const ContactConstraint> contacts, std::size_t bodies, ContactOrder& order) {
    // At most one unit a row.
    order.units.resize(contacts.size());
    order.wave_ends.clear();
    std::size_t units = 0;
    if (order.run_units <= 1) {
        for (std::size_t row = 0; row < contacts.size(); row += contacts[row].block ? 2 : 1) {
            order.units[units++] = static_cast<std::uint32_t>(row);
            order.wave_ends.push_back(static_cast<std::uint32_t>(units));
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
        const auto first = static_cast<std::uint32_t>(units);
        units += count;
        if (waves == 1 || waves == count) {
            std::copy_n(order.listed.begin(), count, placed.begin());
            if (waves == 1) {
                order.wave_ends.push_back(static_cast<std::uint32_t>(units));
            } else {
                for (std::uint32_t u = 1; u <= count; ++u) order.wave_ends.push_back(first + u);
            }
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
        // Each wave's start has moved on to its end; every wave up to the last holds a unit.
        for (std::uint32_t wave = 1; wave <= waves; ++wave) order.wave_ends.push_back(first + order.wave_starts[wave]);
    }
    order.units.resize(units);
}

}  // namespace quillon_physics::step

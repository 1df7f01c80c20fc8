#include "quillon_physics/contact_solver.hpp"

#include "relative_velocity.hpp"

#include <quillon_collision/vec_math.hpp>

#include <algorithm>
#include <cmath>

namespace quillon_physics::step {

namespace {

using namespace quillon_collision::vec;
using detail::relative_velocity;
using quillon_collision::world::PairKey;

bool before(const ContactKey& key, const PairKey& pair) {
    return key.first < pair.first || (key.first == pair.first && key.second < pair.second);
}

bool same_pair(const ContactKey& key, const PairKey& pair) {
    return key.first == pair.first && key.second == pair.second;
}

// Beyond this ratio of K's diagonal to its determinant the two points act almost as one
// (they nearly coincide) and are solved one after the other instead.
constexpr float MAX_BLOCK_CONDITION = 1000.0f;

// Marks a two-point manifold's first constraint for the block solver when its K is well
// conditioned, with K's coupling term and inverse.
void couple(const SolverBody& a, const SolverBody& b, ContactConstraint& c1, const ContactConstraint& c2) {
    const Vec2 n = c1.normal;
    const float k12 = a.inverse_mass + b.inverse_mass + a.inverse_inertia * (cross(c1.arm_a, n) * cross(c2.arm_a, n)) +
                      b.inverse_inertia * (cross(c1.arm_b, n) * cross(c2.arm_b, n));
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

}  // namespace

void contact_stage(const quillon_collision::world::CollisionWorld* collision, Scratch& s, std::size_t n,
                   const PhysicsSettings& settings, float dt, bool warm) {
    if (collision == nullptr) return;
    const std::span<const SolverBody> bodies(s.bodies);
    const float correction = settings.position_correction / dt;
    // Each step corrects that fraction of a point's penetration, so the pseudo-impulse the
    // next step needs is what is left: the last one times (1 − β).
    const float position_carry = std::clamp(1.0f - settings.position_correction, 0.0f, 1.0f);
    // The previous keys are in pair order too: one cursor walks them beside the contacts.
    const std::span<const ContactKey> previous_keys(s.previous_contact_keys);
    const std::span<const ContactConstraint> previous(s.previous_contacts);
    std::size_t cursor = 0;
    for (const auto& [key, contact] : collision->contacts) {
        if (contact.sensor) continue;
        const std::size_t a = find_body_index(bodies, n, key.first);
        const std::size_t b = find_body_index(bodies, n, key.second);
        if (a == n && b == n) continue;
        const quillon_collision::manifold::ContactManifold& manifold = contact.manifold;
        if (manifold.count == 0) continue;
        const SolverBody& first = bodies[a];
        const SolverBody& second = bodies[b];
        const float friction = std::sqrt(first.friction * second.friction);
        const float restitution = std::fmax(first.restitution, second.restitution);
        const Vec2 normal = manifold.normal;
        while (cursor < previous_keys.size() && before(previous_keys[cursor], key)) ++cursor;
        for (std::size_t i = 0; i < manifold.count; ++i) {
            const Vec2 point = manifold.points[i];
            ContactConstraint c;
            c.body_a = static_cast<std::uint32_t>(a);
            c.body_b = static_cast<std::uint32_t>(b);
            c.arm_a = sub(point, first.position);
            c.arm_b = sub(point, second.position);
            c.normal = normal;
            c.tangent = {-normal.y, normal.x};
            const float cna = cross(c.arm_a, normal);
            const float cnb = cross(c.arm_b, normal);
            const float kn = first.inverse_mass + second.inverse_mass + first.inverse_inertia * (cna * cna) +
                             second.inverse_inertia * (cnb * cnb);
            const float dna = dot(c.arm_a, normal);
            const float dnb = dot(c.arm_b, normal);
            const float kt = first.inverse_mass + second.inverse_mass + first.inverse_inertia * (dna * dna) +
                             second.inverse_inertia * (dnb * dnb);
            c.normal_mass = kn > 0.0f ? 1.0f / kn : 0.0f;
            c.tangent_mass = kt > 0.0f ? 1.0f / kt : 0.0f;
            const float vn = dot(relative_velocity(bodies, a, b, c.arm_a, c.arm_b), normal);
            c.bias = settings.restitution_threshold < -vn ? -restitution * vn : 0.0f;
            c.position_bias = std::max(manifold.point_depths[i] - settings.penetration_slop, 0.0f) * correction;
            c.friction = friction;
            const std::uint32_t feature = manifold.features[i];
            if (warm) {
                for (std::size_t j = cursor; j < previous_keys.size() && same_pair(previous_keys[j], key); ++j) {
                    if (previous_keys[j].feature != feature) continue;
                    c.normal_impulse = previous[j].normal_impulse;
                    c.tangent_impulse = previous[j].tangent_impulse;
                    c.position_impulse = previous[j].position_impulse * position_carry;
                    break;
                }
            }
            c.normal_k = kn;
            s.contacts.push_back(c);
            s.contact_keys.push_back(ContactKey{key.first, key.second, feature});
        }
        if (manifold.count == 2) couple(first, second, s.contacts[s.contacts.size() - 2], s.contacts.back());
    }
}

namespace {

// The relative velocity at a contact point, (vb + ωb × rb) − (va + ωa × ra).
inline Vec2 velocity_at(const SolverBody& a, const SolverBody& b, const ContactConstraint& c) {
    return {(b.velocity.x + -b.angular_velocity * c.arm_b.y) - (a.velocity.x + -a.angular_velocity * c.arm_a.y),
            (b.velocity.y + b.angular_velocity * c.arm_b.x) - (a.velocity.y + a.angular_velocity * c.arm_a.x)};
}

// The same for the pseudo-velocities, along the normal.
inline float pseudo_speed_at(const SolverBody& a, const SolverBody& b, const ContactConstraint& c) {
    return ((b.pseudo_velocity.x + -b.pseudo_angular_velocity * c.arm_b.y) -
            (a.pseudo_velocity.x + -a.pseudo_angular_velocity * c.arm_a.y)) *
               c.normal.x +
           ((b.pseudo_velocity.y + b.pseudo_angular_velocity * c.arm_b.x) -
            (a.pseudo_velocity.y + a.pseudo_angular_velocity * c.arm_a.x)) *
               c.normal.y;
}

// −P on a and +P on b at the constraint's arms (what `apply_contact_impulse` does).
inline void push(SolverBody& a, SolverBody& b, const ContactConstraint& c, Vec2 p) {
    a.velocity.x -= p.x * a.inverse_mass;
    a.velocity.y -= p.y * a.inverse_mass;
    a.angular_velocity -= (c.arm_a.x * p.y - c.arm_a.y * p.x) * a.inverse_inertia;
    b.velocity.x += p.x * b.inverse_mass;
    b.velocity.y += p.y * b.inverse_mass;
    b.angular_velocity += (c.arm_b.x * p.y - c.arm_b.y * p.x) * b.inverse_inertia;
}

inline void push_pseudo(SolverBody& a, SolverBody& b, const ContactConstraint& c, Vec2 p) {
    a.pseudo_velocity.x -= p.x * a.inverse_mass;
    a.pseudo_velocity.y -= p.y * a.inverse_mass;
    a.pseudo_angular_velocity -= (c.arm_a.x * p.y - c.arm_a.y * p.x) * a.inverse_inertia;
    b.pseudo_velocity.x += p.x * b.inverse_mass;
    b.pseudo_velocity.y += p.y * b.inverse_mass;
    b.pseudo_angular_velocity += (c.arm_b.x * p.y - c.arm_b.y * p.x) * b.inverse_inertia;
}

// Friction from the relative velocity `vrel` the point had before its normal impulse,
// within μ times the normal impulse. A negative friction coefficient makes the bound
// negative or not a number: no friction impulse rather than one clamped into a
// meaningless range.
inline void solve_friction(SolverBody& a, SolverBody& b, ContactConstraint& c, Vec2 vrel) {
    const float bound = c.friction * c.normal_impulse;
    if (!(bound >= 0.0f)) return;
    const float lambda = -(vrel.x * c.tangent.x + vrel.y * c.tangent.y) * c.tangent_mass;
    float tangent_impulse = c.tangent_impulse + lambda;
    if (tangent_impulse < -bound) tangent_impulse = -bound;
    if (tangent_impulse > bound) tangent_impulse = bound;
    const float delta = tangent_impulse - c.tangent_impulse;
    c.tangent_impulse = tangent_impulse;
    push(a, b, c, Vec2{c.tangent.x * delta, c.tangent.y * delta});
}

// One point: the normal impulse (never pulling), friction, then the pseudo-impulse.
inline void solve_point(SolverBody& a, SolverBody& b, ContactConstraint& c) {
    const Vec2 vrel = velocity_at(a, b, c);
    const float lambda = (c.bias - (vrel.x * c.normal.x + vrel.y * c.normal.y)) * c.normal_mass;
    const float normal_impulse = std::max(c.normal_impulse + lambda, 0.0f);
    const float delta = normal_impulse - c.normal_impulse;
    c.normal_impulse = normal_impulse;
    push(a, b, c, Vec2{c.normal.x * delta, c.normal.y * delta});
    solve_friction(a, b, c, vrel);
    const float lambda_p = (c.position_bias - pseudo_speed_at(a, b, c)) * c.normal_mass;
    const float position_impulse = std::max(c.position_impulse + lambda_p, 0.0f);
    const float delta_p = position_impulse - c.position_impulse;
    c.position_impulse = position_impulse;
    push_pseudo(a, b, c, Vec2{c.normal.x * delta_p, c.normal.y * delta_p});
}

// The two accumulated impulses x ≥ 0 of a two-point block that leave the speeds
// w = K·x + b0 ≥ 0 with x·w = 0, where b0 is the speeds the block would have without
// any impulse; the first of: both points pushing, the first only, the second only,
// neither. Nothing found (rounding) keeps the accumulated ones.
inline Vec2 solve_block(const ContactConstraint& c1, float k22, float c2_normal_mass, Vec2 accumulated, Vec2 speeds,
                        Vec2 targets) {
    const float k11 = c1.normal_k;
    const float k12 = c1.coupling;
    const Vec2 b0{speeds.x - targets.x - (k11 * accumulated.x + k12 * accumulated.y),
                  speeds.y - targets.y - (k12 * accumulated.x + k22 * accumulated.y)};
    const Vec2 both{-(c1.inverse_11 * b0.x + c1.inverse_12 * b0.y), -(c1.inverse_12 * b0.x + c1.inverse_22 * b0.y)};
    if (both.x >= 0.0f && both.y >= 0.0f) return both;
    const float first = -b0.x * c1.normal_mass;
    if (first >= 0.0f && k12 * first + b0.y >= 0.0f) return {first, 0.0f};
    const float second = -b0.y * c2_normal_mass;
    if (second >= 0.0f && k12 * second + b0.x >= 0.0f) return {0.0f, second};
    if (b0.x >= 0.0f && b0.y >= 0.0f) return {0.0f, 0.0f};
    return accumulated;
}

// Two points of one manifold: their normal impulses together, friction point by point,
// then their pseudo-impulses together.
inline void solve_pair(SolverBody& a, SolverBody& b, ContactConstraint& c1, ContactConstraint& c2) {
    const Vec2 n = c1.normal;

    const float k22 = c2.normal_k;
    const Vec2 vrel1 = velocity_at(a, b, c1);
    const Vec2 vrel2 = velocity_at(a, b, c2);
    const Vec2 accumulated{c1.normal_impulse, c2.normal_impulse};
    const Vec2 speeds{vrel1.x * n.x + vrel1.y * n.y, vrel2.x * n.x + vrel2.y * n.y};
    const Vec2 impulse = solve_block(c1, k22, c2.normal_mass, accumulated, speeds, {c1.bias, c2.bias});
    c1.normal_impulse = impulse.x;
    c2.normal_impulse = impulse.y;
    push(a, b, c1, scale(n, impulse.x - accumulated.x));
    push(a, b, c2, scale(n, impulse.y - accumulated.y));
    // Friction from the velocities the block left: two points that share their bodies
    // see each other's normal impulse.
    solve_friction(a, b, c1, velocity_at(a, b, c1));
    solve_friction(a, b, c2, velocity_at(a, b, c2));

    const Vec2 placed{c1.position_impulse, c2.position_impulse};
    const Vec2 pseudo{pseudo_speed_at(a, b, c1), pseudo_speed_at(a, b, c2)};
    const Vec2 position = solve_block(c1, k22, c2.normal_mass, placed, pseudo, {c1.position_bias, c2.position_bias});
    c1.position_impulse = position.x;
    c2.position_impulse = position.y;
    push_pseudo(a, b, c1, scale(n, position.x - placed.x));
    push_pseudo(a, b, c2, scale(n, position.y - placed.y));
}

}  // namespace

void warm_start_contacts(std::span<SolverBody> bodies, std::span<const ContactConstraint> contacts) {
    for (const ContactConstraint& c : contacts) {
        SolverBody& a = bodies[c.body_a];
        SolverBody& b = bodies[c.body_b];
        push(a, b, c,
             Vec2{c.normal.x * c.normal_impulse + c.tangent.x * c.tangent_impulse,
                  c.normal.y * c.normal_impulse + c.tangent.y * c.tangent_impulse});
        push_pseudo(a, b, c, scale(c.normal, c.position_impulse));
    }
}

void solve_contacts(std::span<SolverBody> bodies, std::span<ContactConstraint> contacts) {
    const std::size_t count = contacts.size();
    for (std::size_t i = 0; i < count; ++i) {
        ContactConstraint& c = contacts[i];
        // Both sides are never the same entry: the stage skips contacts of two non-bodies.
        SolverBody& a = bodies[c.body_a];
        SolverBody& b = bodies[c.body_b];
        if (c.block && i + 1 < count) {
            solve_pair(a, b, c, contacts[i + 1]);
            ++i;
        } else {
            solve_point(a, b, c);
        }
    }
}

}  // namespace quillon_physics::step

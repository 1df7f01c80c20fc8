#include "quillon_physics/contact_solver.hpp"

#include "relative_velocity.hpp"

#include <quillon_collision/vec_math.hpp>

#include <algorithm>
#include <cmath>

namespace quillon_physics::step {

namespace {
using namespace quillon_collision::vec;
using detail::relative_velocity;
}  // namespace

void contact_stage(const quillon_collision::world::CollisionWorld* collision, Scratch& s, std::size_t n,
                   const PhysicsSettings& settings, float dt) {
    if (collision == nullptr) return;
    const std::span<const SolverBody> bodies(s.bodies);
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
        const float position =
            std::max(manifold.depth - settings.penetration_slop, 0.0f) * (settings.position_correction / dt);
        const Vec2 normal = manifold.normal;
        for (const Vec2 point : manifold.used()) {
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
            const float bounce = settings.restitution_threshold < -vn ? -restitution * vn : 0.0f;
            c.bias = bounce + position;
            c.friction = friction;
            s.contacts.push_back(c);
        }
    }
}

void solve_contact(std::span<SolverBody> bodies, ContactConstraint& c) {
    const Vec2 vrel = relative_velocity(bodies, c.body_a, c.body_b, c.arm_a, c.arm_b);
    const float lambda = (c.bias - dot(vrel, c.normal)) * c.normal_mass;
    const float normal_impulse = std::max(c.normal_impulse + lambda, 0.0f);
    const float delta = normal_impulse - c.normal_impulse;
    c.normal_impulse = normal_impulse;
    apply_contact_impulse(bodies, c.body_a, c.body_b, c.arm_a, c.arm_b, scale(c.normal, delta));

    const float bound = c.friction * c.normal_impulse;
    // A negative friction coefficient makes the bound negative or not a number: no
    // friction impulse rather than one clamped into a meaningless range.
    if (!(bound >= 0.0f)) return;
    const float lambda_t = -dot(vrel, c.tangent) * c.tangent_mass;
    float tangent_impulse = c.tangent_impulse + lambda_t;
    if (tangent_impulse < -bound) tangent_impulse = -bound;
    if (tangent_impulse > bound) tangent_impulse = bound;
    const float delta_t = tangent_impulse - c.tangent_impulse;
    c.tangent_impulse = tangent_impulse;
    apply_contact_impulse(bodies, c.body_a, c.body_b, c.arm_a, c.arm_b, scale(c.tangent, delta_t));
}

}  // namespace quillon_physics::step

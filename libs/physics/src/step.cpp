/*
 * Advances the world's bodies by one simulation step. `step_physics` works out the time step and
 * settings and lends `Scratch` to `run`, which gathers the bodies with their velocities
 * integrated, sorts them, builds joint and contact constraints on their indices, solves these on
 * packed motions and writes the result back. The order is binding: indices hold only after the
 * sort, motions are copied once the constraints are built, and components are inserted or removed
 * only after the fetched ones have been written. The inertia functions serve bodies whose `Mass`
 * gives no inertia.
 */
#include "quillon_physics/step.hpp"

#include "contact_solver.hpp"
#include "joint_solver.hpp"

#include <quillon_collision/vec_math.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/time.hpp>

#include <algorithm>
#include <cmath>

namespace quillon_physics::step {

namespace {

using namespace quillon_collision::vec;
using quillon_collision::Collider;
using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::Transform2d;
using quillon_ecs::World;

// The floor for both mass and inertia before they are inverted: a mass of 0 gives an inverse of
// about 1,000,000 instead of infinity.
constexpr float MIN_MASS = 0.000001f;

// Adds whole seconds and the nanosecond remainder: 0 s and 15,625,000 ns give 0.015625.
float step_seconds(const quillon_core::time::SimulationTime& time) {
    return static_cast<float>(time.step.secs()) + static_cast<float>(time.step.subsec_nanos()) / 1'000'000'000.0f;
}

// Step 4: one body, its velocity integrated.
void gather(Scratch& s, const PhysicsSettings& settings, float dt, Entity entity, const RigidBody& body,
            const Transform2d& transform, const GlobalTransform2d* global, const Velocity* velocity, const Mass* mass,
            const PhysicsMaterial* material, const Damping* damping, const GravityScale* gravity_scale,
            const AppliedForce* force, const AppliedImpulse* impulse, const Collider* collider) {
    // Filled in place: a body is larger than a cache line.
    const auto gathered = static_cast<std::uint32_t>(s.bodies.size());
    SolverBody& b = s.bodies.emplace_back();
    b.entity = entity;
    // `run` pushes the matching output right after this call, so the count before the append is
    // also the index in `outputs`. The number travels with the body through the sort.
    b.gathered = gathered;
    b.position = transform.translation;
    b.angle = transform.rotation;
    if (material != nullptr) {
        b.friction = material->friction;
        b.restitution = material->restitution;
    }
    const float m = mass != nullptr ? mass->mass : 1.0f;
    // An inertia given in `Mass` wins; otherwise it follows from the collider and the mass, which
    // is 1 without a `Mass`.
    const float inertia = mass != nullptr && mass->inertia ? *mass->inertia : derived_inertia(collider, m);
    const bool dynamic = body.kind == BodyKind::Dynamic;
    // Other kinds keep inverses of zero, so no impulse changes their velocity.
    if (dynamic) {
        b.inverse_mass = 1.0f / std::max(m, MIN_MASS);
        b.inverse_inertia = 1.0f / std::max(inertia, MIN_MASS);
    }
    if (velocity != nullptr) {
        b.velocity = velocity->linear;
        b.angular_velocity = velocity->angular;
    }
    // Copied before gravity and force are added, so that restitution does not send back speed
    // gained only in this step.
    b.arrival_velocity = b.velocity;
    b.arrival_angular_velocity = b.angular_velocity;
    if (dynamic) {
        const float scale = gravity_scale != nullptr ? gravity_scale->value : 1.0f;
        // Gravity is an acceleration and needs no mass, while a force does: a force of 6 on a mass
        // of 2 over 0.5 s adds 6 · (0.5 · 0.5) = 1.5.
        b.velocity.x += settings.gravity.x * scale * dt;
        b.velocity.y += settings.gravity.y * scale * dt;
        if (force != nullptr) {
            b.velocity.x += force->linear.x * (dt * b.inverse_mass);
            b.velocity.y += force->linear.y * (dt * b.inverse_mass);
            b.angular_velocity += force->angular * (dt * b.inverse_inertia);
        }
        if (impulse != nullptr) {
            // The lever runs from the body's translation to the point of application; without a
            // point it is zero and only the angular part turns the body. An impulse (0, 2) applied
            // 3 to the right gives 3 · 2 = 6 before the inverse inertia.
            const Vec2 lever = impulse->at ? sub(*impulse->at, transform.translation) : Vec2{};
            b.velocity.x += impulse->linear.x * b.inverse_mass;
            b.velocity.y += impulse->linear.y * b.inverse_mass;
            const float spin = (cross(lever, impulse->linear) + impulse->angular) * b.inverse_inertia;
            b.angular_velocity += spin;
            b.arrival_velocity.x += impulse->linear.x * b.inverse_mass;
            b.arrival_velocity.y += impulse->linear.y * b.inverse_mass;
            b.arrival_angular_velocity += spin;
            // Recorded only where it was applied, so an `AppliedImpulse` on a body that is not
            // dynamic stays on its entity.
            s.consumed_impulses.push_back(entity);
        }
        // Without damping the divisor is exactly 1.
        if (damping != nullptr) {
            // Dividing slows the body without turning it round, however large a positive damping
            // is: with 4 and a dt of 0.5 the divisor is 3, where a factor of 1 − 4 · 0.5 would
            // reverse the velocity. It comes last, so it also slows what this step added.
            b.velocity.x /= 1.0f + damping->linear * dt;
            b.velocity.y /= 1.0f + damping->linear * dt;
            b.angular_velocity /= 1.0f + damping->angular * dt;
        }
    }
    // The world transform's x axis when it has one; the local rotation otherwise, whose
    // sine and cosine are taken when a joint needs them (`orient`).
    b.oriented = false;
    if (global != nullptr) {
        const float len = std::sqrt(global->a * global->a + global->b * global->b);
        const float inverse = 1.0f / len;
        // Dividing by the length removes scale: an axis (0, 2) gives cosine 0 and sine 1. A zero,
        // infinite or NaN length fails this test, and the body falls back on its rotation.
        if (std::isfinite(inverse) && inverse > 0.0f) {
            b.cos = global->a / len;
            b.sin = global->b / len;
            b.oriented = true;
        }
    }
    // Kinematic bodies count as movable: they have no inverse mass but still travel at their
    // velocity.
    b.movable = body.kind != BodyKind::Static;
}

// Records where each of the n sorted bodies sits, for `body_index`.
void index_bodies(Scratch& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t slot = s.bodies[i].entity.index();
        // New slots hold 0, which may name the wrong body; the entity check in `body_index`
        // rejects that.
        if (slot >= s.body_slots.size()) s.body_slots.resize(static_cast<std::size_t>(slot) + 1, 0);
        s.body_slots[slot] = static_cast<std::uint32_t>(i);
    }
}

// Step 9 for body i: its final velocity and its move, written to the components the
// gather fetched (a body without `Velocity` gets it inserted afterwards).
void write_back(Scratch& s, std::size_t i, float dt) {
    // Runs in parallel slices, which works because each call writes only its own body and the one
    // output that `gathered` names.
    SolverBody& b = s.bodies[i];
    if (!b.movable) return;
    const BodyMotion& m = s.motions[i];
    // Kept in the body as well, because the later insertion of a missing `Velocity` reads it from
    // there.
    b.velocity = m.velocity;
    b.angular_velocity = m.angular_velocity;
    BodyOutput& output = s.outputs[b.gathered];
    Transform2d& transform = output.transform.write();
    // The pseudo-velocity moves the body out of penetration and is then dropped.
    transform.translation.x += (m.velocity.x + m.pseudo_velocity.x) * dt;
    transform.translation.y += (m.velocity.y + m.pseudo_velocity.y) * dt;
    transform.rotation += (m.angular_velocity + m.pseudo_angular_velocity) * dt;
    // Only the real velocity is stored: with velocity 2, pseudo-velocity 1 and a dt of 0.5 the
    // body moves 1.5 but keeps 2.
    if (output.velocity) output.velocity->set(Velocity{m.velocity, m.angular_velocity});
}

void run(World& world, Scratch& s, const PhysicsSettings& settings, float dt) {
    // The last step's constraints become the previous ones that warm starting reads (the
    // contact stage sizes the lists it writes).
    std::swap(s.contacts, s.previous_contacts);
    // Keys are swapped along with their constraints, since the two lists are matched by position.
    std::swap(s.contact_keys, s.previous_contact_keys);
    std::swap(s.joint_constraints, s.previous_joints);
    std::swap(s.joint_keys, s.previous_joint_keys);
    s.joint_constraints.clear();
    s.joint_keys.clear();
    s.new_rest_angles.clear();
    s.bodies.clear();
    s.consumed_impulses.clear();
    if (!s.body_query) s.body_query.emplace();
    if (!s.joint_query) s.joint_query.emplace();

    s.outputs.clear();
    bool velocities_missing = false;
    s.body_query->for_each(
        world,
        [&](Entity entity, const RigidBody& body, quillon_ecs::Mut<Transform2d> transform,
            const GlobalTransform2d* global, std::optional<quillon_ecs::Mut<Velocity>> velocity, const Mass* mass,
            const PhysicsMaterial* material, const Damping* damping, const GravityScale* gravity_scale,
            const AppliedForce* force, const AppliedImpulse* impulse, const Collider* collider) {
            gather(s, settings, dt, entity, body, *transform, global, velocity ? &velocity->get() : nullptr, mass,
                   material, damping, gravity_scale, force, impulse, collider);
            s.outputs.push_back(BodyOutput{.transform = transform, .velocity = velocity});
            // Static bodies are never written back, so they need no `Velocity`.
            if (!velocity && body.kind != BodyKind::Static) velocities_missing = true;
        });
    // Taken before the world entry is appended, so n is that entry's index. A lookup that finds no
    // body returns n and thereby lands on the static world.
    const std::size_t n = s.bodies.size();
    // Must come before the world entry is added, which has a default entity and has to stay last.
    sort_bodies(s);
    s.bodies.push_back(world_entry());
    index_bodies(s, n);
    // Taken after the last append, since growth could move the bodies and leave the span dangling.
    const std::span<SolverBody> bodies(s.bodies);

    // Without iterations nothing is solved, so nothing is warm started either.
    const bool solving = settings.iterations > 0;
    joint_stage(world, s, n, dt, solving);
    // The collision's task pool, when it has one, builds the contact rows and writes the
    // bodies back in slices.
    StageTasks tasks;
    if (const auto* collision_tasks = world.get_resource<quillon_collision::world::CollisionTasks>()) {
        tasks = StageTasks{.pool = &collision_tasks->pool, .min_slice = collision_tasks->min_slice_pairs};
    }
    contact_stage(world.get_resource<quillon_collision::world::CollisionWorld>(), s, n, settings, dt, solving, tasks);
    // The passes work on the bodies' packed motions.
    s.motions.resize(bodies.size());
    // Covers the world entry too, as constraints may refer to index n. Each motion is replaced
    // whole, which resets last step's pseudo-velocities to zero.
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const SolverBody& b = bodies[i];
        s.motions[i] = BodyMotion{.velocity = b.velocity,
                                  .angular_velocity = b.angular_velocity,
                                  .inverse_mass = b.inverse_mass,
                                  .inverse_inertia = b.inverse_inertia};
    }
    const std::span<BodyMotion> motions(s.motions);
    // Independent rows one after the other, to the bits of the list order; without
    // iterations no pass takes them.
    if (solving) {
        order_contacts(s.contacts, motions.size(), s.contact_order);
    } else {
        // Units left from an earlier step would name rows that may no longer exist.
        s.contact_order.units.clear();
    }
    // The warm start and the passes take a wave's units four at a time where they can.
    if (solving) {
        group_contacts(motions, s.contacts, s.contact_order, s.contact_lanes);
        warm_start_contacts(motions, s.contacts, s.contact_lanes);
        warm_start_joints(motions, s.joint_constraints);
    }
    // Joints follow the contacts in each iteration and see the velocities these have just changed.
    for (std::uint32_t iteration = 0; iteration < settings.iterations; ++iteration) {
        solve_contacts(motions, s.contacts, s.contact_lanes, contact_pass(iteration, settings.iterations));
        for (JointConstraint& joint : s.joint_constraints) {
            solve_joint(motions, joint, settings.position_correction, dt);
        }
    }
    // A pass after which no point is left more than `POSITION_TOLERANCE` slops of its
    // penetration past the slop ends them.
    const float tolerance = POSITION_TOLERANCE * settings.penetration_slop / dt;
    for (std::uint32_t pass = 0; pass < position_passes(settings.iterations); ++pass) {
        // The negated comparison also ends the loop when the result is NaN. With a slop of 0.01
        // and a dt of 0.02 the tolerance is a speed of 0.5.
        if (!(solve_contact_positions(motions, s.contacts, s.contact_lanes, settings.position_correction) >
              tolerance)) {
            break;
        }
    }
    // The lanes work on copies of the rows' fields; the rows need the final impulses back for the
    // next warm start and for saving.
    if (solving) ungroup_contacts(s.contacts, s.contact_lanes);

    quillon_tasks::run_slices(tasks.pool, "physics write-back", tasks.slices(n), n,
                              [&](std::size_t, std::size_t begin, std::size_t end) {
                                  for (std::size_t i = begin; i < end; ++i) write_back(s, i, dt);
                              });
    // Inserting moves rows, so it waits until every fetched component is written.
    if (velocities_missing) {
        for (std::size_t i = 0; i < n; ++i) {
            const SolverBody& b = bodies[i];
            // Asks only whether a velocity was fetched and does not touch the component, as
            // earlier insertions may have moved it.
            if (b.movable && !s.outputs[b.gathered].velocity) {
                world.insert(b.entity, Velocity{b.velocity, b.angular_velocity});
            }
        }
    }
    for (const Entity entity : s.consumed_impulses) {
        if (world.contains(entity)) world.remove<AppliedImpulse>(entity);
    }
    for (const auto& [entity, angle] : s.new_rest_angles) {
        if (!world.contains(entity)) continue;
        if (Joint* joint = world.get_mut<Joint>(entity)) joint->rest_angle = angle;
    }
}

}  // namespace

void sort_bodies(Scratch& s) {
    const auto by_entity = [](const SolverBody& a, const SolverBody& b) { return a.entity < b.entity; };
    // The check is one linear walk and spares the sort when the query already delivers entity
    // order.
    if (!std::is_sorted(s.bodies.begin(), s.bodies.end(), by_entity)) {
        std::sort(s.bodies.begin(), s.bodies.end(), by_entity);
    }
}

// A binary search, so the first n bodies must be sorted. Among entities 3, 5, 8 a search for 5
// gives 1, and one for 6 stops at 8, differs and gives 3.
std::size_t find_body_index(std::span<const SolverBody> bodies, std::size_t n, Entity entity) {
    const auto end = bodies.begin() + static_cast<std::ptrdiff_t>(n);
    const auto it =
        std::lower_bound(bodies.begin(), end, entity, [](const SolverBody& body, Entity e) { return body.entity < e; });
    if (it != end && it->entity == entity) return static_cast<std::size_t>(it - bodies.begin());
    return n;
}

// Sums over the triangles that each edge forms with the origin, so the inertia is about the origin
// and not the centroid. The unit square with a corner there gives 8 / (6 · 2), two thirds of the
// mass.
float polygon_inertia(std::span<const Vec2> points, float mass) {
    float numerator = 0.0f;
    float denominator = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 a = points[i];
        const Vec2 b = points[(i + 1) % points.size()];
        const float c = cross(a, b);
        numerator += c * (dot(a, a) + dot(a, b) + dot(b, b));
        denominator += c;
    }
    // Points in clockwise order, without area or missing altogether give no positive sum, and the
    // mass itself stands in.
    if (denominator > 0.0f) return mass * numerator / (6.0f * denominator);
    return mass;
}

float shape_inertia(const quillon_collision::shape::ColliderShape& shape, float mass) {
    namespace shape_ns = quillon_collision::shape;
    if (const auto* circle = std::get_if<shape_ns::Circle>(&shape)) {
        return 0.5f * mass * (circle->radius * circle->radius);
    }
    if (const auto* rect = std::get_if<shape_ns::Rect>(&shape)) {
        const Vec2 h = rect->half_extents;
        return mass * (h.x * h.x + h.y * h.y) / 3.0f;
    }
    if (const auto* capsule = std::get_if<shape_ns::Capsule>(&shape)) {
        // The capsule is taken as its bounding box: radius 1 and half height 2 give mass · (9 + 1)
        // / 3.
        const float reach = capsule->half_height + capsule->radius;
        return mass * (reach * reach + capsule->radius * capsule->radius) / 3.0f;
    }
    // Whatever is left must be a polygon, as `std::get` throws otherwise; a new shape needs its
    // own branch above.
    return polygon_inertia(std::get<shape_ns::ConvexPolygon>(shape).vertices(), mass);
}

float derived_inertia(const Collider* collider, float mass) {
    if (collider == nullptr) return mass;
    const Vec2 o = collider->offset;
    // The parallel axis theorem moves the inertia to the body's origin: an offset of (3, 4) and a
    // mass of 2 add 50.
    return shape_inertia(collider->shape, mass) + mass * (o.x * o.x + o.y * o.y);
}

void step_physics(World& world) {
    const auto* time = world.get_resource<quillon_core::time::SimulationTime>();
    if (time == nullptr) return;
    const float dt = step_seconds(*time);
    // Written so that NaN is refused as well; `run` divides by dt and relies on it being positive.
    if (!(dt > 0.0f)) return;
    const PhysicsSettings* stored = world.get_resource<PhysicsSettings>();
    const PhysicsSettings settings = stored != nullptr ? *stored : PhysicsSettings{};
    if (!world.contains_resource<Scratch>()) world.insert_resource(Scratch{});
    world.resource_scope<Scratch>([&](World& w, Scratch& scratch) { run(w, scratch, settings, dt); });
}

}  // namespace quillon_physics::step

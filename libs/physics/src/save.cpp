/*
 * Registers the physics components with the save registry and gives the solver's warm-start state
 * a codec of its own. The encoder walks the current contact and joint lists of `Scratch` and
 * writes each kept entry's key and impulses, contacts first. The decoder reads the same fields in
 * the same order into local lists, and replaces those in `Scratch` only once the payload has
 * passed. The next step swaps them into its previous lists, so a change to the field order on one
 * side must be made on the other.
 */
#include "quillon_physics/save.hpp"

#include "solver.hpp"

#include <quillon_collision/manifold.hpp>
#include <quillon_save/ids.hpp>

#include <algorithm>

#include <utility>
#include <vector>

namespace quillon_physics::save {

namespace {

using namespace quillon_save::codecs;
using quillon_save::ByteView;
using quillon_save::LoadContext;
using quillon_save::PayloadReader;
using quillon_save::PayloadWriter;
using step::ContactConstraint;
using step::ContactKey;
using step::JointConstraint;
using step::JointKey;
using step::Scratch;

EncodeResult encode_warm_start(const World& world) {
    const Scratch* s = world.get_resource<Scratch>();
    // Without a `Scratch` the result holds an empty optional, which differs from a payload with
    // two zero counts.
    if (s == nullptr) return std::optional<quillon_save::Bytes>();
    // Entry i of the keys and entry i of the constraints belong together, so one list of indices
    // serves both. It is built first because the count is written ahead of the entries.
    std::vector<std::size_t> contacts;
    for (std::size_t i = 0; i < s->contact_keys.size(); ++i) {
        if (is_saved(world, s->contact_keys[i].first) && is_saved(world, s->contact_keys[i].second))
            contacts.push_back(i);
    }
    std::vector<std::size_t> joints;
    for (std::size_t i = 0; i < s->joint_keys.size(); ++i) {
        if (is_saved(world, s->joint_keys[i].joint) && is_saved(world, s->joint_keys[i].other)) joints.push_back(i);
    }
    // An estimate, since varints vary in length: 18 bytes an entry are 12 for three floats and 6
    // for the key. Three contacts and one joint give 2 + 54 + 18 = 74.
    PayloadWriter writer(2 + contacts.size() * 18 + joints.size() * 18);
    writer.write_len(contacts.size());
    for (const std::size_t i : contacts) {
        const ContactKey& key = s->contact_keys[i];
        const ContactConstraint& c = s->contacts[i];
        quillon_save::write_entity_ref(writer, key.first);
        quillon_save::write_entity_ref(writer, key.second);
        writer.write_varint(key.feature);
        writer.write_f32(c.normal_impulse);
        writer.write_f32(c.tangent_impulse);
        writer.write_f32(c.position_impulse);
    }
    writer.write_len(joints.size());
    for (const std::size_t i : joints) {
        const JointKey& key = s->joint_keys[i];
        const JointConstraint& j = s->joint_constraints[i];
        quillon_save::write_entity_ref(writer, key.joint);
        quillon_save::write_entity_ref(writer, key.other);
        writer.write_varint(key.lock_angle);
        writer.write_f32(j.impulse.x);
        writer.write_f32(j.impulse.y);
        writer.write_f32(j.angular_impulse);
    }
    return written_payload(writer);
}

DecodeResult decode_warm_start(World& world, ByteView payload, const LoadContext&) {
    PayloadReader reader(payload);
    std::vector<ContactKey> contact_keys;
    std::vector<ContactConstraint> contacts;
    std::vector<JointKey> joint_keys;
    std::vector<JointConstraint> joints;
    const std::uint64_t contact_count = reader.read_len();
    if (reader.ok()) {
        quillon_save::read_elements(reader, contact_count, [&] {
            ContactKey key;
            key.first = quillon_save::read_entity_ref(reader);
            key.second = quillon_save::read_entity_ref(reader);
            key.feature = reader.read_u32();
            ContactConstraint c;
            c.normal_impulse = reader.read_f32();
            c.tangent_impulse = reader.read_f32();
            c.position_impulse = reader.read_f32();
            // An entry cut short is dropped whole, which keeps the keys and constraints equal in
            // length.
            if (!reader.ok()) return;
            contact_keys.push_back(key);
            contacts.push_back(c);
        });
    }
    const std::uint64_t joint_count = reader.ok() ? reader.read_len() : 0;
    if (reader.ok()) {
        quillon_save::read_elements(reader, joint_count, [&] {
            JointKey key;
            key.joint = quillon_save::read_entity_ref(reader);
            key.other = quillon_save::read_entity_ref(reader);
            key.lock_angle = reader.read_u32();
            JointConstraint j;
            j.impulse.x = reader.read_f32();
            j.impulse.y = reader.read_f32();
            j.angular_impulse = reader.read_f32();
            if (!reader.ok()) return;
            joint_keys.push_back(key);
            joints.push_back(j);
        });
    }
    // Returning here leaves the world as it was, because everything read so far is in local lists.
    if (auto done = whole_payload_result(reader); !done) return done;
    // Warm starting walks the points in pair order, the smaller entity first: the loaded
    // entities may compare the other way round, which swaps the sides of the feature.
    std::vector<std::size_t> order(contact_keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        ContactKey& key = contact_keys[i];
        // The impulses keep their signs: with the sides exchanged the normal and tangent reverse
        // too, so the same numbers push each body the same way.
        if (key.second < key.first) {
            std::swap(key.first, key.second);
            key.feature = quillon_collision::manifold::swapped_feature(key.feature);
        }
    }
    // Sorting indices lets keys and constraints be reordered alike. Points of one pair compare
    // equal and keep their saved order: pairs (5,9), (2,7), (5,9) give the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const ContactKey& x = contact_keys[a];
        const ContactKey& y = contact_keys[b];
        return x.first < y.first || (x.first == y.first && x.second < y.second);
    });
    if (!world.contains_resource<Scratch>()) world.insert_resource(Scratch{});
    // The step that follows takes these for the last step's constraints.
    Scratch& s = world.resource_mut<Scratch>();
    s.contact_keys.clear();
    s.contacts.clear();
    for (const std::size_t i : order) {
        s.contact_keys.push_back(contact_keys[i]);
        s.contacts.push_back(contacts[i]);
    }
    // Joints are not sorted: their keys start with the joint's own entity, and no sides are
    // exchanged.
    s.joint_keys = std::move(joint_keys);
    s.joint_constraints = std::move(joints);
    return {};
}

}  // namespace

void register_physics_saves(quillon_save::codecs::SaveRegistry& registry) {
    using quillon_save::codecs::register_typed_component;
    register_typed_component<RigidBody>(registry, "physics:body", 1, {});
    register_typed_component<Velocity>(registry, "physics:velocity", 1, {});
    register_typed_component<Mass>(registry, "physics:mass", 1, {});
    register_typed_component<PhysicsMaterial>(registry, "physics:material", 1, {});
    register_typed_component<Damping>(registry, "physics:damping", 1, {});
    register_typed_component<GravityScale>(registry, "physics:gravity_scale", 1, {});
    register_typed_component<AppliedForce>(registry, "physics:force", 1, {});
    register_typed_component<AppliedImpulse>(registry, "physics:impulse", 1, {});
    register_typed_component<Joint>(registry, "physics:joint", 1, {});
    // `Scratch` needs a handwritten pair of functions because only its keys and impulses are kept,
    // not its queries and working buffers.
    quillon_save::codecs::register_resource_codec(registry, "physics:warm_start", 1, {}, encode_warm_start,
                                                  decode_warm_start);
}

}  // namespace quillon_physics::save

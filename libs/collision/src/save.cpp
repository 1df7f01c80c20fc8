/*
 * Turns colliders and the collision world's contacts into save payloads and back. The payloads
 * carry values without field names, so each decoder reads in the order its encoder writes. A
 * failed read stays in the reader, and the world is changed only once the reader has been checked
 * for failures. Loaded contacts replace the current ones and make the next update test every pair.
 */
#include "quillon_collision/save.hpp"

#include "quillon_collision/world.hpp"

#include <quillon_save/entity_refs.hpp>
#include <quillon_save/ids.hpp>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace quillon_collision::save {

namespace {

using namespace quillon_save::codecs;
using quillon_save::Bytes;
using quillon_save::ByteView;
using quillon_save::LoadContext;
using quillon_save::PayloadReader;
using quillon_save::PayloadWriter;
using world::CollisionWorld;
using world::Contact;
using world::PairKey;

EncodeResult encode_collider(const World& world, Entity entity) {
    const Collider* collider = world.get<Collider>(entity);
    if (collider == nullptr) return std::optional<Bytes>();
    PayloadWriter writer(32);
    // The index is the shape's position in the variant, and read_shape switches on the same
    // numbers: 0 circle, 1 rectangle, 2 capsule, 3 polygon. Reordering the variant would make
    // stored payloads decode as other shapes.
    writer.write_varint(collider->shape.index());
    if (const auto* circle = std::get_if<shape::Circle>(&collider->shape)) {
        writer.write_f32(circle->radius);
    } else if (const auto* rect = std::get_if<shape::Rect>(&collider->shape)) {
        writer.write_f32(rect->half_extents.x);
        writer.write_f32(rect->half_extents.y);
    } else if (const auto* capsule = std::get_if<shape::Capsule>(&collider->shape)) {
        writer.write_f32(capsule->half_height);
        writer.write_f32(capsule->radius);
    } else {
        const auto vertices = std::get<shape::ConvexPolygon>(collider->shape).vertices();
        // A triangle is written as the length 3 and six floats, which read_shape takes back as a
        // list of float pairs.
        writer.write_len(vertices.size());
        for (const Vec2& v : vertices) {
            writer.write_f32(v.x);
            writer.write_f32(v.y);
        }
    }
    writer.write_f32(collider->offset.x);
    writer.write_f32(collider->offset.y);
    writer.write_f32(collider->rotation);
    return std::optional<Bytes>(writer.take());
}

// The shape of a collider payload; nothing after a failure, which the reader holds.
std::optional<shape::ColliderShape> read_shape(PayloadReader& reader) {
    const std::uint32_t variant = reader.read_variant_index(4);
    if (!reader.ok()) return std::nullopt;
    switch (variant) {
        case 0: return shape::Circle{reader.read_f32()};
        case 1: {
            const float x = reader.read_f32();
            return shape::Rect{{x, reader.read_f32()}};
        }
        case 2: {
            const float half_height = reader.read_f32();
            return shape::Capsule{half_height, reader.read_f32()};
        }
        default: {
            std::vector<std::array<float, 2>> pairs;
            quillon_save::read_value(reader, pairs);
            if (!reader.ok()) return std::nullopt;
            std::vector<Vec2> points;
            points.reserve(pairs.size());
            for (const auto& [x, y] : pairs) points.push_back({x, y});
            // Stored vertices pass the same checks as new ones; a refusal is put into the reader,
            // where decode_collider looks for failures.
            auto polygon = shape::ConvexPolygon::create(points);
            if (!polygon) {
                reader.fail_custom();
                return std::nullopt;
            }
            return shape::ColliderShape(*polygon);
        }
    }
}

DecodeResult decode_collider(World& world, Entity entity, ByteView payload, const LoadContext&) {
    PayloadReader reader(payload);
    std::optional<shape::ColliderShape> decoded = read_shape(reader);
    // read_shape returns nothing only with a failed reader, so testing ok() first is what allows
    // the dereference. A circle of radius 0 is refused here; polygons were already checked by
    // create.
    if (reader.ok() && !shape::validate(*decoded)) reader.fail_custom();
    Collider collider;
    if (reader.ok()) collider.shape = *decoded;
    collider.offset.x = reader.read_f32();
    collider.offset.y = reader.read_f32();
    collider.rotation = reader.read_f32();
    // Returning before the insert leaves the entity with whatever collider it had.
    if (auto done = whole_payload_result(reader); !done) return done;
    world.insert(entity, std::move(collider));
    return {};
}

EncodeResult encode_contacts(const World& world) {
    const CollisionWorld* cw = world.get_resource<CollisionWorld>();
    if (cw == nullptr) return std::optional<Bytes>();
    std::vector<std::pair<PairKey, const Contact*>> kept;
    for (const auto& [key, contact] : cw->contacts) {
        // Both sides must be saved, since a record refers to both entities. The contacts are
        // gathered first because their number is written ahead of the records.
        if (is_saved(world, key.first) && is_saved(world, key.second)) kept.emplace_back(key, &contact);
    }
    PayloadWriter writer(1 + kept.size() * 16);
    writer.write_len(kept.size());
    for (const auto& [key, contact] : kept) {
        quillon_save::write_entity_ref(writer, key.first);
        quillon_save::write_entity_ref(writer, key.second);
        writer.write_f32(contact->normal.x);
        writer.write_f32(contact->normal.y);
        writer.write_f32(contact->depth);
        writer.write_bool(contact->sensor);
    }
    return written_payload(writer);
}

DecodeResult decode_contacts(World& world, ByteView payload, const LoadContext&) {
    PayloadReader reader(payload);
    std::vector<ContactRecord> records;
    const std::uint64_t count = reader.read_len();
    if (reader.ok()) {
        records.reserve(reader.reservation_for(count, sizeof(ContactRecord)));
        quillon_save::read_elements(reader, count, [&] {
            ContactRecord record;
            record.first = quillon_save::read_entity_ref(reader);
            record.second = quillon_save::read_entity_ref(reader);
            record.normal.x = reader.read_f32();
            record.normal.y = reader.read_f32();
            record.depth = reader.read_f32();
            record.sensor = reader.read_bool();
            if (reader.ok()) records.push_back(record);
        });
    }
    // Bytes after the last record are not examined.
    if (!reader.ok()) return quillon::unexpected(reader.error()->text());

    if (!world.contains_resource<CollisionWorld>()) world.insert_resource(CollisionWorld::create());
    CollisionWorld& cw = world.resource_mut<CollisionWorld>();
    std::vector<std::pair<PairKey, Contact>> entries;
    entries.reserve(records.size());
    for (const ContactRecord& record : records) {
        // Contact keys hold the smaller entity first, as CollisionWorld::contact looks them up.
        // The normal points from first to second, so swapping the sides negates it: a record (7,
        // 3) with normal (0, 1) becomes key (3, 7) with normal (0, -1).
        const bool swap = record.second < record.first;
        const PairKey key = swap ? PairKey{record.second, record.first} : PairKey{record.first, record.second};
        const Vec2 normal = swap ? Vec2{-record.normal.x, -record.normal.y} : record.normal;
        // Of the manifold the payload holds only normal and depth; the other members keep their
        // defaults until an update measures the pair again.
        manifold::ContactManifold manifold;
        manifold.normal = normal;
        manifold.depth = record.depth;
        entries.emplace_back(key, Contact{normal, record.depth, manifold, record.sensor, cw.step});
    }
    // Of records with the same pair, the last one in the payload wins.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PairKey> keys;
    std::vector<Contact> values;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Equal keys are neighbours after the sort, and only the last of a run is kept: of
        // positions 4, 5 and 6 with one key, 6 stays. swap_sorted thus gets ascending keys without
        // repeats.
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
        keys.push_back(entries[i].first);
        values.push_back(entries[i].second);
    }
    cw.contacts.swap_sorted(keys, values);
    // The next update then counts every entry as changed: a loaded contact found again is
    // refreshed without a start event, and one not found ends. Touching pairs, which are not
    // saved, are found anew.
    cw.test_every_pair = true;
    return {};
}

}  // namespace

void register_collision_saves(quillon_save::codecs::SaveRegistry& registry) {
    using namespace quillon_save::codecs;
    register_component_codec<Collider>(registry, "collision:collider", 1, {}, encode_collider, decode_collider);
    register_typed_component<CollisionLayers>(registry, "collision:layers", 1, {});
    register_typed_component<Sensor>(registry, "collision:sensor", 1, {});
    register_resource_codec(registry, "collision:contacts", 1, {}, encode_contacts, decode_contacts);
}

}  // namespace quillon_collision::save

#pragma once
// The save codec registry. The save system knows the game's types only through named
// codecs: each says how to turn a component or a resource into payload bytes, how to put
// payload bytes back into the world, which payload version it writes and how older
// payloads are upgraded. `SaveRegistry` is the table of all codecs; the writer walks it in
// registration order, the loader finds codecs in it by save name.
//
// Plugins do not fill the registry directly while the application is built: each appends
// a registration function to the `SaveCodecs` resource, and the functions run against the
// registry when the engine's save service is created or before a save or load.
//
//     void register_health_codecs(SaveRegistry& registry) {
//         register_typed_component<Health>(registry, "game:health", 1, {});
//     }
//     save_codecs_mut(world).push(register_health_codecs);
//
// Save names are compared byte for byte and are unique across components and resources;
// registering one twice stops the program with "save name '{}' registered twice".

#include "quillon_base/expected.hpp"
#include "quillon_base/panic.hpp"
#include "quillon_save/ids.hpp"
#include "quillon_save/load_context.hpp"
#include "quillon_save/migration.hpp"
#include "quillon_save/payload_codec.hpp"
#include "quillon_save/serde.hpp"

#include "quillon_ecs/component_batch.hpp"
#include "quillon_ecs/component_column.hpp"
#include "quillon_ecs/component_view.hpp"
#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/query.hpp"
#include "quillon_ecs/world.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_save::codecs {

using quillon_ecs::Entity;
using quillon_ecs::World;

/// What an encoder answers: nothing (no record), a payload, or a failure message.
using EncodeResult = quillon::Expected<std::optional<Bytes>, std::string>;
/// What a decoder or hook answers: success or a failure message.
using DecodeResult = quillon::Expected<void, std::string>;

/// Encodes one entity's component: nothing when the entity has none to save.
using ComponentEncode = std::function<EncodeResult(const World& world, Entity entity)>;

/// The payloads of one component codec for a list of entities, back to back.
struct EncodedPayloads {
    /// Marks an entity without a record in `ends`.
    static constexpr std::size_t NO_RECORD = SIZE_MAX;
    /// Every payload, one after another, in a buffer that is not cleared as it grows: the
    /// writer reads them where they are (`bytes.view()`).
    PayloadWriter bytes{PayloadWriter::Storage::Scratch, 0};
    /// Per entity, in list order: where its payload ends in `bytes`, or NO_RECORD.
    std::vector<std::size_t> ends;
    /// The first failure: the entity's position in the list and the message. Entities
    /// after it are not encoded.
    std::optional<std::pair<std::size_t, std::string>> failure;
};
/// Encodes the component of each of `entities`, in order, into `out`; stops at the first
/// failure. One call per codec and save, so typed codecs run a typed loop.
using ComponentEncodeAll =
    std::function<void(const World& world, std::span<const Entity> entities, EncodedPayloads& out)>;
/// Applies one payload to a loaded entity.
using ComponentDecode =
    std::function<DecodeResult(World& world, Entity entity, ByteView payload, const LoadContext& context)>;
/// Decodes one payload into `batch` instead of inserting it, so that the loader inserts
/// all of an entity's components with one move.
using ComponentStage = std::function<DecodeResult(World& world, ByteView payload, const LoadContext& context,
                                                  quillon_ecs::ComponentBatch& batch)>;
/// A payload a column decoder could not apply: its position in the list and the message.
struct ColumnFailure {
    std::size_t index = 0;
    std::string message;
};
/// The payloads handed to a column decoder: `size()` views, each `stride` bytes after the
/// one before it, so that they can be views held in an array or the payload views of
/// records held in an array of records.
class PayloadList {
public:
    PayloadList() = default;
    PayloadList(std::span<const ByteView> views) : PayloadList(views.data(), sizeof(ByteView), views.size()) {}
    PayloadList(const ByteView* first, std::size_t stride, std::size_t count)
        : first_(reinterpret_cast<const std::byte*>(first)), stride_(stride), count_(count) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    ByteView operator[](std::size_t index) const {
        return *reinterpret_cast<const ByteView*>(first_ + index * stride_);
    }

private:
    const std::byte* first_ = nullptr;
    std::size_t stride_ = sizeof(ByteView);
    std::size_t count_ = 0;
};

/// Reads each payload, in order, into a value appended to `column`, as `stage` would read
/// it; a payload that fails adds no value, its failure goes to `failures`.
using ComponentDecodeColumn =
    std::function<void(PayloadList payloads, const LoadContext& context, quillon_ecs::ComponentColumn& column,
                       std::vector<ColumnFailure>& failures)>;
/// Reads each payload, in order, into a value constructed in the uninitialised room at
/// `values` (one value per payload, of the codec's component type), as `stage` would read
/// it, and returns true; or returns false, having left nothing constructed there, when a
/// payload does not decode.
using ComponentDecodeInPlace = bool (*)(PayloadList payloads, void* values);
/// What the loader needs to decode the records of many entities at once, for codecs
/// whose decode inserts one component and does nothing else.
struct ColumnDecoder {
    /// An empty column of the codec's component type.
    quillon_ecs::ComponentColumn (*make_column)() = nullptr;
    ComponentDecodeColumn decode;
    /// `decode` straight into the world's storage; set for codecs without a post-decode
    /// hook (a failed attempt is read again by `decode`, so nothing may run twice).
    ComponentDecodeInPlace decode_in_place = nullptr;
};
/// The entities that hold the codec's component and no `SaveId`.
using AssignIds = std::function<std::vector<Entity>(const World& world)>;
/// Encodes a resource: nothing when there is nothing to save.
using ResourceEncode = std::function<EncodeResult(const World& world)>;
/// Applies one payload to the world's resources.
using ResourceDecode = std::function<DecodeResult(World& world, ByteView payload, const LoadContext& context)>;

/// A codec of one component type.
struct ComponentCodec {
    /// The save name, unique in the registry.
    std::string name;
    /// The payload version this build writes.
    std::uint32_t version = 1;
    /// Upgrade steps by the version they upgrade from.
    Migrations migrations;
    ComponentEncode encode;
    ComponentDecode decode;
    AssignIds assign_ids;
    /// `encode` for a whole list of entities; when empty, `encode_each` runs `encode` on
    /// each.
    ComponentEncodeAll encode_all = {};
    /// `decode` as a value for the entity's batch, for codecs whose decode inserts one
    /// component and does nothing else; when empty, the loader runs `decode`.
    ComponentStage stage = {};
    /// `stage` for the records of many entities in one call (typed codecs); when empty,
    /// the loader stages record by record.
    ColumnDecoder columns = {};
    /// The component type the codec saves (its entities are those that hold one).
    quillon_ecs::TypeId component_type = {};
};

/// Runs `codec.encode_all`, or `codec.encode` on each entity when it has none.
void encode_each(const ComponentCodec& codec, const World& world, std::span<const Entity> entities,
                 EncodedPayloads& out);

/// A codec of one resource.
struct ResourceCodec {
    std::string name;
    std::uint32_t version = 1;
    Migrations migrations;
    ResourceEncode encode;
    ResourceDecode decode;
};

/// A component type that saves do not carry because every load makes it again from what
/// they do carry (a world transform from the saved transforms and parents).
struct RecomputedComponent {
    quillon_ecs::TypeId type;
    /// The type's path, as checks name it.
    std::string type_path;
    /// What makes it again after a load.
    std::string remade_by;
};

/// A component that marks entities rebuilt from saved state: such an entity is never given
/// a save id by the writer and so never written; whatever built it builds it again after a
/// load (the colliders of a tile map's solid tiles).
struct DerivedEntities {
    quillon_ecs::TypeId marker;
    std::string type_path;
    /// Whether an entity holds the marker.
    bool (*holds)(const World& world, Entity entity) = nullptr;
};

/// The table of all codecs and the game's save schema version.
struct SaveRegistry {
    /// Component codecs in registration order.
    std::vector<ComponentCodec> components;
    /// Resource codecs in registration order.
    std::vector<ResourceCodec> resources;
    /// Component types that a load makes again instead of reading them.
    std::vector<RecomputedComponent> recomputed;
    /// Markers of entities that are rebuilt, never saved.
    std::vector<DerivedEntities> derived;
    /// The game's save schema version, written into every save header; a save with a
    /// higher one is refused.
    std::uint32_t schema = 1;

    /// The component codec named `name` (first in registration order), or null.
    const ComponentCodec* find_component(std::string_view name) const;
    /// The resource codec named `name`, or null.
    const ResourceCodec* find_resource(std::string_view name) const;
    /// The first component codec of `type`, or null.
    const ComponentCodec* find_component_of(quillon_ecs::TypeId type) const;
    /// The recomputed component of `type`, or null.
    const RecomputedComponent* find_recomputed(quillon_ecs::TypeId type) const;
    /// Whether `entity` holds a marker of `derived`: such an entity is never saved.
    bool is_derived(const World& world, Entity entity) const;
};

/// A function that registers codecs on the registry being filled.
using RegistrationFn = void (*)(SaveRegistry& registry);

/// The queue of registration functions that plugins append to while they build.
class SaveCodecs {
public:
    static constexpr std::string_view type_path = "quillon_save::codecs::SaveCodecs";

    SaveCodecs() = default;
    SaveCodecs(SaveCodecs&&) noexcept = default;
    SaveCodecs& operator=(SaveCodecs&&) noexcept = default;
    SaveCodecs(const SaveCodecs&) = delete;
    SaveCodecs& operator=(const SaveCodecs&) = delete;

    /// Appends a registration function.
    void push(RegistrationFn function) { pending_.push_back(function); }
    /// The functions queued so far, in order.
    const std::vector<RegistrationFn>& pending() const { return pending_; }
    /// Takes every queued function out, leaving the queue empty.
    std::vector<RegistrationFn> take() { return std::exchange(pending_, {}); }

private:
    std::vector<RegistrationFn> pending_;
};

/// The world's `SaveCodecs` for change, inserted empty first when the world has none.
SaveCodecs& save_codecs_mut(World& world);

/// Runs each function, in order, on `registry`.
void run_registrations(const std::vector<RegistrationFn>& functions, SaveRegistry& registry);

/// Checks that no component or resource codec uses `name` yet; a match stops the program
/// with "save name '{}' registered twice".
void register_save_name(const SaveRegistry& registry, std::string_view name);

/// The entities that hold T and no `SaveId`, in the world's query order.
template <typename T>
std::vector<Entity> entities_without_save_id(const World& world) {
    std::vector<Entity> entities;
    if (!world.find_component_id<T>()) return entities;
    quillon_ecs::QueryState<Entity, quillon_ecs::With<T>, quillon_ecs::Without<SaveId>> query;
    query.for_each(world, [&](Entity entity) { entities.push_back(entity); });
    return entities;
}

/// The entity's T encoded with `encode_payload`; nothing when the entity does not exist
/// or has no T.
template <Serializable T>
EncodeResult encode_typed_component(const World& world, Entity entity) {
    const T* value = world.get<T>(entity);
    if (value == nullptr) return std::optional<Bytes>();
    auto payload = encode_payload(*value);
    if (!payload) return quillon::unexpected(std::move(payload).error());
    return std::optional<Bytes>(std::move(*payload));
}

/// Every listed entity's T encoded with `write_value`, back to back (see EncodedPayloads).
template <Serializable T>
void encode_typed_components(const World& world, std::span<const Entity> entities, EncodedPayloads& out) {
    out.ends.reserve(out.ends.size() + entities.size());
    // About the value's own size per entity, so that the buffer rarely moves.
    out.bytes.reserve(out.bytes.size() + entities.size() * std::min<std::size_t>(sizeof(T), 32));
    const quillon_ecs::ComponentView<const T> values(world);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const T* value = values.get(entities[i]);
        if (value == nullptr) {
            out.ends.push_back(EncodedPayloads::NO_RECORD);
            continue;
        }
        if constexpr (float_record_size<T>() != 0) {
            write_float_record(out.bytes, *value);
            out.ends.push_back(out.bytes.size());
            continue;
        }
        write_value(out.bytes, *value);
        if (out.bytes.failed()) {
            out.failure.emplace(i, std::string(WRITER_CUSTOM_TEXT));
            return;
        }
        out.ends.push_back(out.bytes.size());
    }
}

/// A hook that checks or completes a decoded value before it is inserted.
template <typename T>
using PostDecode = std::function<DecodeResult(T& value, const LoadContext& context)>;

/// Reads one T that must take the whole payload and runs the hook when there is one.
template <Serializable T>
quillon::Expected<T, std::string> decode_checked_component(ByteView payload, const LoadContext& context,
                                                           const PostDecode<T>& post_decode) {
    auto value = decode_payload<T>(payload);
    if (!value) return quillon::unexpected(std::move(value).error());
    if (post_decode) {
        auto checked = post_decode(*value, context);
        if (!checked) return quillon::unexpected(std::move(checked).error());
    }
    return value;
}

/// Reads one T that must take the whole payload, runs the hook when there is one, then
/// inserts the value into the entity (replacing a T it has). Nothing changes in the world
/// before the insert, so a failing decoder leaves the world as it was.
template <Serializable T>
DecodeResult decode_typed_component(World& world, Entity entity, ByteView payload, const LoadContext& context,
                                    const PostDecode<T>& post_decode) {
    auto value = decode_checked_component<T>(payload, context, post_decode);
    if (!value) return quillon::unexpected(std::move(value).error());
    if (!world.contains(entity)) quillon::panic("decode_typed_component: entity {} does not exist", entity);
    world.insert(entity, std::move(*value));
    return {};
}

/// The failure of a reader that read one value meant to take its whole input: the
/// reader's text, or "{} trailing bytes"; nothing when it succeeded.
std::optional<std::string> whole_payload_failure(const PayloadReader& reader);

/// `whole_payload_failure` as a decoder's answer: success when the reader read its whole
/// input without a failure.
DecodeResult whole_payload_result(const PayloadReader& reader);

/// What an encoder of a payload written by hand answers: the writer's bytes, or the
/// writer's generic failure text (`WRITER_CUSTOM_TEXT`) when a part refused to be written.
EncodeResult written_payload(PayloadWriter& writer);

/// Whether `entity` is alive and carries a `SaveId`: a save holds only such entities, so a
/// saved reference between entities may name only them.
bool is_saved(const World& world, Entity entity);

/// Reads one T that must take the whole payload into `value` (default-constructed) and
/// runs the hook when there is one.
template <Serializable T>
DecodeResult read_checked_component(ByteView payload, const LoadContext& context, const PostDecode<T>& post_decode,
                                    T& value) {
    PayloadReader reader(payload);
    read_value(reader, value);
    if (!reader.ok() || reader.remaining() != 0) [[unlikely]]
        return quillon::unexpected(*whole_payload_failure(reader));
    if (post_decode) return post_decode(value, context);
    return {};
}

/// decode_typed_component's value read straight into `batch` instead of inserted; a
/// failure leaves the batch as it was.
template <Serializable T>
DecodeResult stage_typed_component(World& world, ByteView payload, const LoadContext& context,
                                   quillon_ecs::ComponentBatch& batch, const PostDecode<T>& post_decode) {
    DecodeResult result = read_checked_component(payload, context, post_decode, batch.emplace<T>(world));
    if (!result) batch.pop_back();
    return result;
}

/// stage_typed_component of each payload in order, the values appended to `column` (of
/// T); a payload that fails adds nothing and its failure goes to `failures`.
template <Serializable T>
void decode_typed_column(PayloadList payloads, const LoadContext& context, const PostDecode<T>& post_decode,
                         quillon_ecs::ComponentColumn& column, std::vector<ColumnFailure>& failures) {
    column.reserve(column.size() + payloads.size());
    const bool hooked = static_cast<bool>(post_decode);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        T& value = column.emplace_back<T>();
        PayloadReader reader(payloads[i]);
        read_value(reader, value);
        if (reader.ok() && reader.remaining() == 0) [[likely]] {
            if (!hooked) continue;
            DecodeResult checked = post_decode(value, context);
            if (checked) continue;
            failures.push_back(ColumnFailure{i, std::move(checked).error()});
        } else {
            failures.push_back(ColumnFailure{i, *whole_payload_failure(reader)});
        }
        column.pop_back();
    }
}

/// decode_typed_column without a hook, into the room at `values` (see
/// `ComponentDecodeInPlace`).
template <Serializable T>
bool decode_typed_in_place(PayloadList payloads, void* values) {
    T* const first = static_cast<T*>(values);
    // Destroys the values made so far unless all of them were (also when a read throws).
    struct Made {
        T* first;
        std::size_t count = 0;
        bool all = false;
        ~Made() {
            if (!all) std::destroy_n(first, count);
        }
    } made{first};
    if constexpr (float_record_size<T>() != 0) {
        // A record of floats only is its bytes: no reader needed.
        for (; made.count < payloads.size(); ++made.count) {
            if (!read_float_record(payloads[made.count], *::new (first + made.count) T())) {
                ++made.count;  // the failed value too
                return false;
            }
        }
        made.all = true;
        return true;
    }
    for (; made.count < payloads.size(); ++made.count) {
        T& value = *::new (first + made.count) T();
        PayloadReader reader(payloads[made.count]);
        read_value(reader, value);
        if (!reader.ok() || reader.remaining() != 0) [[unlikely]] {
            ++made.count;  // the failed value too
            return false;
        }
    }
    made.all = true;
    return true;
}

/// Appends a codec for component T with its own encoder and decoder.
template <typename T>
void register_component_codec(SaveRegistry& registry, std::string_view name, std::uint32_t version,
                              MigrationList migrations, ComponentEncode encode, ComponentDecode decode) {
    register_save_name(registry, name);
    registry.components.push_back(ComponentCodec{std::string(name), version, build_migrations(std::move(migrations)),
                                                 std::move(encode), std::move(decode), &entities_without_save_id<T>});
    registry.components.back().component_type = quillon_ecs::type_id<T>();
}

/// Appends a codec for component T in its serialised form (serde.hpp), with an optional
/// post-decode hook.
template <Serializable T>
void register_typed_component(SaveRegistry& registry, std::string_view name, std::uint32_t version,
                              MigrationList migrations, PostDecode<T> post_decode = {}) {
    register_component_codec<T>(
        registry, name, version, std::move(migrations), &encode_typed_component<T>,
        [hook = post_decode](World& world, Entity entity, ByteView payload, const LoadContext& context) {
            return decode_typed_component<T>(world, entity, payload, context, hook);
        });
    ComponentCodec& codec = registry.components.back();
    codec.encode_all = &encode_typed_components<T>;
    codec.stage = [hook = post_decode](World& world, ByteView payload, const LoadContext& context,
                                       quillon_ecs::ComponentBatch& batch) {
        return stage_typed_component<T>(world, payload, context, batch, hook);
    };
    codec.columns.make_column = &quillon_ecs::ComponentColumn::of<T>;
    if (!post_decode) codec.columns.decode_in_place = &decode_typed_in_place<T>;
    codec.columns.decode = [hook = std::move(post_decode)](PayloadList payloads, const LoadContext& context,
                                                           quillon_ecs::ComponentColumn& column,
                                                           std::vector<ColumnFailure>& failures) {
        decode_typed_column<T>(payloads, context, hook, column, failures);
    };
}

/// Declares that saves do not carry T because every load makes it again by `remade_by`
/// (a text for checks and readers). A type declared twice, or one with a codec, is a
/// broken invariant.
template <typename T>
void register_recomputed_component(SaveRegistry& registry, std::string_view remade_by) {
    const quillon_ecs::TypeId type = quillon_ecs::type_id<T>();
    if (registry.find_recomputed(type) != nullptr || registry.find_component_of(type) != nullptr)
        quillon::panic("register_recomputed_component: {} is already covered", quillon_ecs::type_path<T>());
    registry.recomputed.push_back(RecomputedComponent{type, quillon_ecs::type_path<T>(), std::string(remade_by)});
}

/// Declares that entities holding the component `Marker` are rebuilt from saved state and
/// never saved: the writer gives them no save id (one they got otherwise stays, but
/// nothing in the engine gives them one).
template <typename Marker>
void register_derived_entities(SaveRegistry& registry) {
    registry.derived.push_back(
        DerivedEntities{quillon_ecs::type_id<Marker>(), quillon_ecs::type_path<Marker>(),
                        [](const World& world, Entity entity) { return world.get<Marker>(entity) != nullptr; }});
}

/// Appends a resource codec.
void register_resource_codec(SaveRegistry& registry, std::string_view name, std::uint32_t version,
                             MigrationList migrations, ResourceEncode encode, ResourceDecode decode);

}  // namespace quillon_save::codecs

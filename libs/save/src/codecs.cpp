/*
 * Looks up codecs in a `SaveRegistry`, adds resource codecs to it, and turns payload readers and
 * writers into decode and encode results. Lookups scan the lists front to back and return null
 * when nothing matches. Component and resource names share one namespace, checked before a
 * resource codec is appended. `encode_each` runs one component codec over many entities into a
 * single byte buffer with one end offset per entity.
 */
#include "quillon_save/codecs.hpp"

#include "quillon_base/panic.hpp"

#include <algorithm>

namespace quillon_save::codecs {

// Gives nullopt when the payload was read whole. A read error takes precedence, because the count
// of bytes left means little once reading has failed.
std::optional<std::string> whole_payload_failure(const PayloadReader& reader) {
    if (!reader.ok()) return reader.error()->text();
    return trailing_bytes_error(reader.remaining());
}

DecodeResult whole_payload_result(const PayloadReader& reader) {
    if (auto failure = whole_payload_failure(reader)) return quillon::unexpected(std::move(*failure));
    return {};
}

// The optional returned here is always engaged, even for zero bytes; `encode_each` takes an empty
// one to mean that the entity has no record.
EncodeResult written_payload(PayloadWriter& writer) {
    if (writer.failed()) return quillon::unexpected(std::string(WRITER_CUSTOM_TEXT));
    return std::optional<Bytes>(writer.take());
}

bool is_saved(const World& world, Entity entity) { return world.contains(entity) && world.has<SaveId>(entity); }

const ComponentCodec* SaveRegistry::find_component(std::string_view name) const {
    const auto found = std::find_if(components.begin(), components.end(),
                                    [name](const ComponentCodec& codec) { return codec.name == name; });
    return found == components.end() ? nullptr : &*found;
}

const ResourceCodec* SaveRegistry::find_resource(std::string_view name) const {
    const auto found = std::find_if(resources.begin(), resources.end(),
                                    [name](const ResourceCodec& codec) { return codec.name == name; });
    return found == resources.end() ? nullptr : &*found;
}

// If two codecs share a type, the one earlier in the list wins.
const ComponentCodec* SaveRegistry::find_component_of(quillon_ecs::TypeId type) const {
    const auto found = std::find_if(components.begin(), components.end(),
                                    [type](const ComponentCodec& codec) { return codec.component_type == type; });
    return found == components.end() ? nullptr : &*found;
}

const RecomputedComponent* SaveRegistry::find_recomputed(quillon_ecs::TypeId type) const {
    const auto found = std::find_if(recomputed.begin(), recomputed.end(),
                                    [type](const RecomputedComponent& entry) { return entry.type == type; });
    return found == recomputed.end() ? nullptr : &*found;
}

bool SaveRegistry::is_derived(const World& world, Entity entity) const {
    return std::any_of(derived.begin(), derived.end(),
                       [&](const DerivedEntities& entry) { return entry.holds(world, entity); });
}

void encode_each(const ComponentCodec& codec, const World& world, std::span<const Entity> entities,
                 EncodedPayloads& out) {
    if (codec.encode_all) {
        codec.encode_all(world, entities, out);
        return;
    }
    out.ends.reserve(out.ends.size() + entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) {
        EncodeResult payload = codec.encode(world, entities[i]);
        if (!payload) {
            // `i` is the position in `entities`. Payloads encoded before the failure stay in
            // `out`.
            out.failure.emplace(i, std::move(payload).error());
            return;
        }
        if (!payload->has_value()) {
            // Keeps `ends` at one entry per entity, so positions still match.
            out.ends.push_back(EncodedPayloads::NO_RECORD);
            continue;
        }
        out.bytes.write_raw(**payload);
        // Ends are cumulative: starting from an empty `out`, payloads of 3 bytes, none and 5 bytes
        // give 3, `NO_RECORD`, 8.
        out.ends.push_back(out.bytes.size());
    }
}

SaveCodecs& save_codecs_mut(World& world) {
    world.init_resource<SaveCodecs>();
    return world.resource_mut<SaveCodecs>();
}

void run_registrations(const std::vector<RegistrationFn>& functions, SaveRegistry& registry) {
    for (RegistrationFn function : functions) function(registry);
}

// Only checks the name and panics on a duplicate; the caller adds the entry itself.
void register_save_name(const SaveRegistry& registry, std::string_view name) {
    if (registry.find_component(name) != nullptr || registry.find_resource(name) != nullptr) {
        quillon::panic("save name '{}' registered twice", name);
    }
}

void register_resource_codec(SaveRegistry& registry, std::string_view name, std::uint32_t version,
                             MigrationList migrations, ResourceEncode encode, ResourceDecode decode) {
    // Must come before the `push_back`, or the check would find the new entry and panic.
    register_save_name(registry, name);
    registry.resources.push_back(ResourceCodec{std::string(name), version, build_migrations(std::move(migrations)),
                                               std::move(encode), std::move(decode)});
}

}  // namespace quillon_save::codecs

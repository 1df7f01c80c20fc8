/*
 * Saves and loads the AudioListener marker, for which being present on an entity is the whole
 * state. An entity with the marker is written as an empty payload, and loading an empty payload
 * puts the marker back.
 */
#include "quillon_audio/save.hpp"

#include "quillon_audio/system/listener.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_save/payload_codec.hpp>

namespace quillon_audio::save {

using system::AudioListener;

quillon_save::codecs::EncodeResult encode_audio_listener(const quillon_ecs::World& world, quillon_ecs::Entity entity) {
    // No value means there is nothing to save for this entity, which differs from the empty
    // payload below that records the marker.
    if (!world.contains(entity) || !world.has<AudioListener>(entity)) return std::optional<quillon::Bytes>();
    return std::optional<quillon::Bytes>(quillon::Bytes{});
}

quillon_save::codecs::DecodeResult decode_audio_listener(quillon_ecs::World& world, quillon_ecs::Entity entity,
                                                         quillon_save::ByteView payload,
                                                         const quillon_save::LoadContext&) {
    // The payload is checked before the world is touched, so a refused one changes nothing.
    if (auto trailing = quillon_save::trailing_bytes_error(payload.size()))
        return quillon::unexpected(std::move(*trailing));
    // Bad payload data is returned as an error, but an entity that does not exist is a mistake of
    // the caller, so it panics.
    if (!world.contains(entity)) quillon::panic("decode_audio_listener: entity {} does not exist", entity);
    world.insert(entity, AudioListener{});
    return {};
}

void register_audio_listener_save(quillon_save::codecs::SaveRegistry& registry) {
    quillon_save::codecs::register_component_codec<AudioListener>(registry, LISTENER_CODEC, 1, {},
                                                                  encode_audio_listener, decode_audio_listener);
}

}  // namespace quillon_audio::save

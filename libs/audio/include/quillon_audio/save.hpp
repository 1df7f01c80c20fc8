#pragma once
// The audio subsystem's save codec "audio:listener" (version 1, no migrations): which
// entity is the listener. The payload is empty; loading puts the `AudioListener` marker
// back. The audio resource itself (volumes, library, voices) is not saved here.

#include <quillon_save/codecs.hpp>

#include <string_view>

namespace quillon_audio::save {

/// The codec's save name.
inline constexpr std::string_view LISTENER_CODEC = "audio:listener";

/// Registers "audio:listener"; a name registered twice stops the program with "save name
/// '{}' registered twice".
void register_audio_listener_save(quillon_save::codecs::SaveRegistry& registry);

/// The encoder: an empty payload for a live entity with `AudioListener`, nothing otherwise.
quillon_save::codecs::EncodeResult encode_audio_listener(const quillon_ecs::World& world, quillon_ecs::Entity entity);

/// The decoder: "{} trailing bytes" for any byte, else inserts `AudioListener`.
quillon_save::codecs::DecodeResult decode_audio_listener(quillon_ecs::World& world, quillon_ecs::Entity entity,
                                                         quillon_save::ByteView payload,
                                                         const quillon_save::LoadContext& context);

}  // namespace quillon_audio::save

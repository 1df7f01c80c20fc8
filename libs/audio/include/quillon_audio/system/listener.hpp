#pragma once
// `AudioListener`: the marker of the entity from whose world position positional sounds
// are heard. It counts only on an entity with a `GlobalTransform2d`; the engine's audio
// driver moves the mixer's listener to that entity every step. Written in a definition as
// `()` or the bare name `AudioListener`.

#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <string_view>

namespace quillon_audio::system {

struct AudioListener {
    static constexpr std::string_view type_path = "quillon_audio::system::AudioListener";
    friend bool operator==(const AudioListener&, const AudioListener&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<AudioListener>) {
    return quillon_ron::unit_struct<AudioListener>("AudioListener");
}

/// `build_audio_listener`: the factory registered as "AudioListener". The text must be a
/// unit value followed by nothing but whitespace and comments.
quillon_defs::registry::FactoryResult build_audio_listener(const quillon_defs::database::ComponentEntry& entry,
                                                           const quillon_defs::RefContext& context);

}  // namespace quillon_audio::system

template <>
struct quillon_defs::registry::DefFactory<quillon_audio::system::AudioListener> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context) {
        return quillon_audio::system::build_audio_listener(entry, context);
    }
};

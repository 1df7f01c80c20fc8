#pragma once
// `AudioPlugin`, the thirteenth engine plugin: joins the audio subsystem to the world. It
// registers the audio definition types and the listener marker, queues the listener's save
// codec and schedules the audio driver (quillon/drive/audio.hpp). It does not create the
// `AudioSystem`: content installation does, from the loaded definitions; until then the
// driver does nothing.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class AudioPlugin final : public quillon_core::plugin::TypedPlugin<AudioPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::AudioPlugin";

    /// Adds `drive_audio` to `FixedUpdate` in the set `PostPhysics`, ambiguous with every
    /// other system; registers "AudioBusDef", "SoundDef" and "AudioListener" into
    /// `DefComponents`, in that order (the first refusal ends the build with the registry's
    /// message, as a `RegistryError`); then queues "audio:listener" on `SaveCodecs`.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins

#pragma once
// `SavePlugin`, the sixteenth engine plugin: it turns the save codecs that the plugins
// before it queued on `SaveCodecs` into the live registry of the save service `Saves`,
// together with the engine's own codecs. Coming late in the list, it finds every earlier
// plugin's codecs already queued.

#include <quillon_core/plugin.hpp>
#include <quillon_save/codecs.hpp>

#include <string_view>

namespace quillon::plugins {

/// Registers the codec "engine:from_def", version 1, for `quillon::content::FromDef`: the
/// definition key as a byte-length varint and its UTF-8 bytes. A payload with bytes
/// after the key fails with "{n} trailing bytes". Every `FromDef` entity without a
/// `SaveId` gets one before a save.
void register_from_def_codec(quillon_save::codecs::SaveRegistry& registry);

class SavePlugin final : public quillon_core::plugin::TypedPlugin<SavePlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::SavePlugin";

    /// Queues `register_core_codecs` and then `register_from_def_codec` on `SaveCodecs`
    /// (created when absent). When the world already has `Saves`, applies the queue to its
    /// registry; otherwise inserts the `Saves` that `Saves::from_world` makes, which
    /// applies it. Adds no systems and cannot fail.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins

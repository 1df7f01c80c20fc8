#pragma once
// The content the engine keeps in the world for the game's definitions. `Defs` shares the
// loaded definition database with whoever reads it (tween playback, loads of saved
// worlds). `FromDef` marks the root entity of every definition spawned into the world:
// saves keep it (codec "engine:from_def"), and loads and reloads find
// definition-spawned entities by it.

#include <memory>
#include <string>
#include <string_view>
#include <tuple>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon::content {

/// The loaded definition database, one read-only copy shared by its readers; a reload
/// replaces the handle as a whole.
struct Defs {
    static constexpr std::string_view type_path = "quillon::content::Defs";

    std::shared_ptr<const quillon_defs::database::DefDatabase> database;
};

/// The key ("mod:name") of the definition the entity was spawned from; set on the root
/// entity of a spawn only, never on its children.
struct FromDef {
    static constexpr std::string_view type_path = "quillon::content::FromDef";

    std::string key;

    /// Saved as the key alone: a byte-length varint and the UTF-8 bytes.
    static constexpr auto save_fields() { return std::tuple{&FromDef::key}; }

    friend bool operator==(const FromDef&, const FromDef&) = default;
};

}  // namespace quillon::content

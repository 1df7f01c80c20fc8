#pragma once
// The demo's definition component types and their registration: `DisplayName` (a
// localization key to show for an entity) and `register_demo_def_components`, which adds
// the demo's 21 types to a component registry, on top of the engine's, before the
// definitions load and again on every reload of definitions.
//
//     auto registry = /* the engine plugins' registry */;
//     if (auto added = quillon_demo::register_demo_def_components(registry); !added) fail(added.error());

#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <string>
#include <string_view>

namespace quillon_demo {

/// The name an entity shows: not the text but its localization key ("mod:name").
struct DisplayName {
    static constexpr std::string_view type_path = "quillon_demo::DisplayName";
    /// Passes the key rule of localization keys; stored exactly as written.
    std::string key;
    friend bool operator==(const DisplayName&, const DisplayName&) = default;
};

/// The reader of `key`: a string, refused at once with the key rule's field error
/// ("key: expected a localization key in 'mod:name' form") when it is no key.
void read_display_name_key(quillon_ron::Reader& reader, std::string& out);

constexpr auto ron_schema(quillon_ron::Tag<DisplayName>) {
    using namespace quillon_ron;
    return record<DisplayName>("DisplayName", field_with<&DisplayName::key, &read_display_name_key>("key"));
}

/// The registration names of the demo's types, in registration order.
inline constexpr std::array<std::string_view, 21> DEMO_COMPONENT_NAMES = {
    "DisplayName", "Scene3d",        "TimeSettingsDef", "NeedDef",        "ThoughtDef",   "TraitDef",
    "GeneDef",     "ContentDemoDef", "CollisionScene",  "CollisionMover", "PhysicsScene", "TilesScene",
    "PathScene",   "ParticlesScene", "CameraScene",     "CameraPlayer",   "SpritesScene", "Rover",
    "TweensScene", "TweensCoin",     "PrototypeLink",
};

/// Registers the demo's 21 types in `DEMO_COMPONENT_NAMES` order. The first refused type
/// ends it with the registry's message ("component name '{}' is empty or already
/// registered", "component type '{}' is already registered"); entries added before stay.
quillon::Expected<void, quillon_defs::registry::RegistryError> register_demo_def_components(
    quillon_defs::registry::ComponentRegistry& registry);

}  // namespace quillon_demo

/// Reads the record; the key is checked as it is read.
template <>
struct quillon_defs::registry::DefFactory<quillon_demo::DisplayName> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

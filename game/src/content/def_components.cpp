/*
 * Registers the demo's component types with the def registry under their public names.
 * register_demo_def_components walks a table of typed steps in parallel with DEMO_COMPONENT_NAMES,
 * so position alone ties a type to its name. The display name's key reader and factory are here as
 * well.
 */
#include "quillon_demo/def_components.hpp"

#include "quillon_demo/content_defs.hpp"
#include "quillon_demo/markers.hpp"
#include "quillon_demo/time_settings.hpp"

#include <quillon_defs/def_file.hpp>

namespace quillon_demo {

using quillon_defs::registry::ComponentRegistry;
using quillon_defs::registry::register_def_type;
using quillon_defs::registry::RegistryError;

// Leaves out unchanged on failure and reports through the reader, so callers must check the reader
// and not the string.
void read_display_name_key(quillon_ron::Reader& reader, std::string& out) {
    const std::string_view text = reader.read_str();
    if (!reader.ok()) return;
    auto key = quillon_defs::def_file::parse_loc_key(text);
    if (!key) {
        // Parse errors are put on the reader as a failure of the value just read.
        reader.fail_value(key.error().to_string());
        return;
    }
    out = std::move(*key);
}

namespace {

// One registration step: T under `name`, its failure as the registry's error.
template <typename T>
quillon::Expected<void, RegistryError> add(ComponentRegistry& registry, std::string_view name) {
    if (auto added = register_def_type<T>(registry, name); !added) {
        return quillon::unexpected(RegistryError(std::move(added).error()));
    }
    return {};
}

}  // namespace

quillon::Expected<void, RegistryError> register_demo_def_components(ComponentRegistry& registry) {
    using Step = quillon::Expected<void, RegistryError> (*)(ComponentRegistry&, std::string_view);
    // The order must match DEMO_COMPONENT_NAMES entry for entry. A new type needs a step here and
    // a name at the same index there.
    static constexpr Step STEPS[] = {
        &add<DisplayName>,
        &add<mesh3d::Scene3d>,
        &add<TimeSettingsDef>,
        &add<content::NeedDef>,
        &add<content::ThoughtDef>,
        &add<content::TraitDef>,
        &add<content::GeneDef>,
        &add<content::ContentDemoDef>,
        &add<collision::CollisionScene>,
        &add<collision::CollisionMover>,
        &add<physics::PhysicsScene>,
        &add<tilemap::TilesScene>,
        &add<pathfind::PathScene>,
        &add<particles::ParticlesScene>,
        &add<camera::CameraScene>,
        &add<camera::CameraPlayer>,
        &add<sprites::SpritesScene>,
        &add<sprites::Rover>,
        &add<tweens::TweensScene>,
        &add<tweens::TweensCoin>,
        &add<PrototypeLink>,
    };
    // Catches a missing entry on either side at compile time. It compares lengths, not order, so
    // two swapped entries would still compile.
    static_assert(std::size(STEPS) == DEMO_COMPONENT_NAMES.size());
    for (std::size_t i = 0; i < DEMO_COMPONENT_NAMES.size(); ++i) {
        // Stops at the first failure; the types of earlier steps have been registered by then.
        if (auto added = STEPS[i](registry, DEMO_COMPONENT_NAMES[i]); !added) return added;
    }
    return {};
}

}  // namespace quillon_demo

namespace quillon_defs::registry {

// A display name refers to no other def, so the context is unused and reading the text is the
// whole build.
FactoryResult DefFactory<quillon_demo::DisplayName>::build(const ComponentEntry& entry, const RefContext&) {
    auto name = read_component_text<quillon_demo::DisplayName>(entry);
    if (!name) return quillon::unexpected(std::move(name).error());
    return BuiltComponent(std::move(*name));
}

}  // namespace quillon_defs::registry

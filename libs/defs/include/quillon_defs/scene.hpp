#pragma once
// The scene definition component "SceneDef": a scene's entities, the screen and music that
// go with it, its input contexts and whether it pauses the scenes below it. Written as
//
//     SceneDef(
//         entities: ["demo:player", "demo:camera"],
//         screen: Some("demo:hud"),
//         music: None,
//         music_fade: 0.5,
//         input_contexts: [SceneInputContext(name: "gameplay"), (name: "menu", modal: true)],
//         pauses_below: false,
//     )
//
// every field optional, the struct names optional, unknown fields refused. The engine only
// stores the values on the spawned entity; the game decides what entering a scene does.

#include "quillon_defs/registry.hpp"

#include <quillon_ron/schema.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_defs::scene {

/// One input context of a scene, in the form the input state's context stack takes.
struct SceneInputContext {
    /// The name of an input context.
    std::string name;
    /// Whether the context hides the contexts below it.
    bool modal = false;
    friend bool operator==(const SceneInputContext&, const SceneInputContext&) = default;
};

/// The component.
struct SceneDef {
    static constexpr std::string_view type_path = "quillon_defs::scene::SceneDef";

    /// The scene's entities, one text each.
    std::vector<std::string> entities;
    /// The screen that goes with the scene.
    std::optional<std::string> screen;
    /// The music that goes with the scene.
    std::optional<std::string> music;
    /// The fade time of the music, as written.
    float music_fade = 0.0f;
    /// The scene's input contexts, in order.
    std::vector<SceneInputContext> input_contexts;
    /// Whether the scene pauses the scenes below it.
    bool pauses_below = false;

    friend bool operator==(const SceneDef&, const SceneDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<SceneInputContext>) {
    using namespace quillon_ron;
    return record<SceneInputContext>("SceneInputContext", field<&SceneInputContext::name>("name"),
                                     field<&SceneInputContext::modal>("modal", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<SceneDef>) {
    using namespace quillon_ron;
    return record<SceneDef>("SceneDef", field<&SceneDef::entities>("entities", with_default),
                            field<&SceneDef::screen>("screen", with_default),
                            field<&SceneDef::music>("music", with_default),
                            field<&SceneDef::music_fade>("music_fade", with_default),
                            field<&SceneDef::input_contexts>("input_contexts", with_default),
                            field<&SceneDef::pauses_below>("pauses_below", with_default));
}

}  // namespace quillon_defs::scene

/// The factory of "SceneDef": reads the text (a reading error is placed at the offending
/// field through the entry's recorded positions) and boxes the value.
template <>
struct quillon_defs::registry::DefFactory<quillon_defs::scene::SceneDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

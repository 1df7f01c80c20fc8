#pragma once
// The city scene: the synthetic city on the render scene's vector map, with lake and park
// markers and street names drawn over it.
//
// The first entry builds the map (styles, the tree stamp shape in stamp mode, the
// generator, the map configuration, the marker layer) and puts it into the render scene;
// leaving the city parks the map in the scene settings (`scenes::exit_scene`), and a later
// entry moves it back with its chunk cache. `install_city_scene` registers the entry in the
// scene hooks. Each presented frame the demo's render system flies the benchmark
// camera (`benchmark_camera`), points the map at the controls' view (`apply_map_view`),
// raises the city's peaks (`CityState::raise_peaks`), draws the overlays
// (`build_city_overlays`) and prints `city_stats_line` in benchmark reports.

#include "quillon_demo/actions.hpp"
#include "quillon_demo/options.hpp"
#include "quillon_demo/scene_entry.hpp"

#include <quillon_ecs/fwd.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/assets.hpp>
#include <quillon_render/error.hpp>
#include <quillon_render/vector.hpp>
#include <quillon_render/vector/map.hpp>
#include <quillon_render/vector/markers.hpp>

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon_demo::city {

/// Log target of the city's records.
inline constexpr std::string_view LOG_TARGET = "quillon_demo::city";

/// Metres of the city per world unit of the demo's 2D view.
inline constexpr double METRES_PER_WORLD_UNIT = 5.0;

/// Texture names of the marker icons (index = label kind); a mod may provide either.
inline constexpr std::string_view PARK_ICON_TEXTURE = "__city_icon_park";
inline constexpr std::string_view LAKE_ICON_TEXTURE = "__city_icon_water";
/// Side of each marker icon in pixels.
inline constexpr std::uint32_t ICON_PIXELS = 12;

/// The sprite layer of the map's icons (their halos and texts take the next two): below the
/// characters (10) and their name labels (50) that walk over the map.
inline constexpr std::int32_t MAP_ANNOTATION_LAYER = 5;

/// The translations of the generated names, each shared by the frames that show it, for the
/// localization revision they were made under (a locale switch or reload clears them).
struct CityNames {
    std::uint64_t revision = 0;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> texts;
};

/// The city's state for the rest of the run once it has been entered with a map (resource).
struct CityState {
    static constexpr std::string_view type_path = "quillon_demo::city::CityState";
    /// The marker layer; absent in benchmark runs.
    std::optional<quillon_render::vector::markers::MapAnnotations> markers;
    /// The translated names the markers and streets show.
    CityNames names;
    /// Largest chunk load time of a frame so far, in milliseconds.
    double max_load_ms = 0.0;
    /// Largest upload of a frame so far, in bytes.
    std::uint64_t max_upload_bytes = 0;
    /// Most vector vertices drawn in one frame.
    std::uint64_t peak_vertices = 0;
    /// Most chunks drawn in one frame.
    std::uint32_t peak_drawn_chunks = 0;
    /// The run is a benchmark.
    bool benchmark = false;

    /// Raises the four maxima to this frame's statistics (a NaN load time is ignored).
    void raise_peaks(const quillon_render::vector::map::VectorMapStats& stats);
};

/// What the city reads and changes of the scene settings at entry.
struct CityEntry {
    /// The map parked by the last exit; moved into the render scene when present.
    std::optional<quillon_render::vector::map::VectorMap>& city_map;
    /// `--zoom`, applied once and then cleared.
    std::optional<float>& zoom;
    /// `--benchmark`: no markers, no labels, flat buildings.
    bool benchmark = false;
    /// `--props`.
    PropsMode props = PropsMode::NotGiven;
    /// The marker labels' font family (the game UI's default family); unused in benchmark runs.
    std::string font_family;
};

/// The city part of the scene entry over `entry`. Needs the render scene and the controls
/// (their zoom bounds already set for the city). A failure to build the map is logged at
/// error level as "city map: {}" and the scene runs without a map; the next entry tries again.
void enter_city(quillon_ecs::World& world, CityEntry entry);

/// The city part of the scene entry over the scene settings (`scenes::Scenes`), with the
/// game UI's default font family (`ui_font_family`) for the marker labels.
void enter_city(quillon_ecs::World& world);

/// Registers the city's entry in the scene hooks.
void install_city_scene(scenes::SceneHooks& hooks);

/// The family of the first font definition, which the game UI takes as its default font
/// family; empty without loaded definitions or font definitions.
std::string ui_font_family(const quillon_ecs::World& world);

/// The city's 8 styles (ground, built-up area, park, water, building, street, avenue,
/// tree), flat buildings.
std::vector<quillon_render::vector::VectorStyle> synthetic_styles();

/// Gives style 4 (buildings) its raised walls.
void add_building_volume(std::vector<quillon_render::vector::VectorStyle>& styles);

/// The tree silhouette as the one stamp shape of stamp mode.
quillon::Expected<quillon_render::vector::StampShapeSet, quillon_render::RenderError> tree_stamp_shapes();

/// The map configuration of the city: levels at 0.75, 3 and 12 metres per pixel.
quillon_render::vector::map::VectorMapConfig city_map_config();

/// The marker icons, park then lake: each the registered texture of its name, else a
/// solid 12 × 12 square registered under that name.
quillon::Expected<std::vector<std::optional<quillon_render::vector::markers::MarkerIcon>>, quillon_render::RenderError>
register_city_icons(quillon_render::assets::RenderAssets& assets);

/// The name as the player reads it: a generated name (`synthetic::parse_generated_name`)
/// formatted by its form's message with the number as `$number`, without isolation marks
/// (a missing message shows as "[core:city-avenue]"); any other text unchanged.
std::string translated_city_name(quillon_localization::Localization& localization, std::string_view name);

/// Draws the markers and street names of the visible chunks for a `width` × `height`
/// viewport into the render scene's sprites, their names translated (`translated_city_name`,
/// kept in `names`) when the world has `Localization`. False when the world has no text
/// system; icon and label failures are logged as warnings and the frame goes on.
bool build_city_overlays(quillon_ecs::World& world, quillon_render::vector::markers::MapAnnotations& markers,
                         CityNames& names, float width, float height);

/// The benchmark flight for presented frame `frame`: a logarithmic zoom sweep from 0.12 to
/// 40 and back every 300 frames, and a circle of 3000 m radius every 600 frames.
void benchmark_camera(controls::Controls& controls, std::uint64_t frame);

/// Points `map` at the controls' view: centre (5 × x, −5 × y) metres, 5 / zoom metres per pixel.
void apply_map_view(quillon_render::vector::map::VectorMap& map, const controls::Controls& controls);

/// The benchmark report's city line: "city: not generated" without a city state, else the
/// frame's map statistics (zero without a map) and the city's peaks.
std::string city_stats_line(const CityState* city, const quillon_render::vector::map::VectorMapStats* stats);

}  // namespace quillon_demo::city

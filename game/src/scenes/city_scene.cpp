/*
 * Builds a generated city as a vector map, or takes one prepared beforehand, and supplies its
 * labels, camera view and statistics. On entry, styles, optional tree stamps and the city source
 * are combined into a map that moves into the render scene, while CityState holds the markers,
 * translated names and peaks. Overlays are then made from the points and lines the map projects,
 * with their names passed through the translation cache. A failed build is logged and leaves the
 * render scene's map as it was.
 */
#include "quillon_demo/city_scene.hpp"

#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/synthetic_city.hpp"

#include <quillon/content.hpp>
#include <quillon_defs/database.hpp>

#include <quillon_base/log.hpp>
#include <quillon_base/math.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

namespace quillon_demo::city {

namespace {

namespace vec = quillon_render::vector;
using vec::Rgba;
using vec::VectorStyle;
using vec::map::VectorMap;

/// A style whose main colour fills polygons and strokes lines alike.
VectorStyle plain_style(Rgba color, float min_px, std::int16_t layer) {
    VectorStyle style;
    style.fill_color = color;
    style.stroke_color = color;
    style.min_px = min_px;
    style.layer = layer;
    return style;
}

VectorStyle cased_style(Rgba color, Rgba casing, float casing_width, float min_px, std::int16_t layer) {
    VectorStyle style = plain_style(color, min_px, layer);
    // The casing goes to layer 10 whatever layer the line itself uses, so lines on layers 11 and
    // 12 share one casing layer apart from their bodies.
    style.casing = vec::Casing{.color = casing, .width = casing_width, .layer = 10};
    return style;
}

/// Everything the first entry builds; any failure leaves the scene without a map.
struct BuiltCity {
    VectorMap map;
    std::optional<vec::markers::MapAnnotations> markers;
};

quillon::Expected<BuiltCity, quillon_render::RenderError> build_city(quillon_render::RenderScene& scene,
                                                                     const CityEntry& entry) {
    std::vector<VectorStyle> styles = synthetic_styles();
    // The benchmark flag has to agree in three places: it drops the building volume here, sets the
    // last argument of the source and leaves out the markers.
    if (!entry.benchmark) add_building_volume(styles);
    auto created = vec::VectorStyleSet::create(std::move(styles));
    // The styles are constants of this program, so a rejection is a programming error and stops
    // here; failures of shapes, map and icons go back to the caller.
    if (!created) quillon::panic("valid synthetic styles");
    vec::VectorStyleSet style_set = std::move(created).value();

    if (entry.props == PropsMode::Stamps) {
        auto shapes = tree_stamp_shapes();
        if (!shapes) return quillon::unexpected(std::move(shapes).error());
        style_set.stamp_shapes = std::move(shapes).value();
    }

    auto source = std::make_shared<const synthetic::SyntheticCity>(10000.0, 7, 5, 20, entry.props, !entry.benchmark);
    auto map = VectorMap::create(std::move(source), std::move(style_set), city_map_config());
    if (!map) return quillon::unexpected(std::move(map).error());

    std::optional<vec::markers::MapAnnotations> markers;
    if (!entry.benchmark) {
        auto icons = register_city_icons(scene.assets);
        if (!icons) return quillon::unexpected(std::move(icons).error());
        markers.emplace();
        markers->icons = std::move(icons).value();
        markers->font_family = entry.font_family;
        markers->font_size = 13.0f;
        markers->halo_color = {0.0f, 0.0f, 0.0f, 0.8f};
        markers->halo = 1.0f;
        markers->layer = MAP_ANNOTATION_LAYER;
    }
    return BuiltCity{std::move(map).value(), std::move(markers)};
}

/// The zoom option applies once, within the controls' bounds.
void apply_zoom_option(quillon_ecs::World& world, std::optional<float>& zoom) {
    if (!zoom) return;
    const float value = *zoom;
    zoom.reset();
    auto& controls = world.resource_mut<controls::Controls>();
    controls.zoom = std::clamp(value, controls.min_zoom, controls.max_zoom);
}

std::uint32_t whole_pixels(float value) {
    // The negated test sends NaN to 0 along with zero and negative sizes. The upper limit is
    // needed because converting an out-of-range float to an integer is undefined; the literal
    // rounds to 2^32, and the next smaller float, 4294967040, still fits. A size of 12.9 becomes
    // 12.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

void CityState::raise_peaks(const vec::map::VectorMapStats& stats) {
    // A NaN load time leaves the maximum as it was.
    if (!std::isnan(stats.load_ms)) max_load_ms = std::max(max_load_ms, stats.load_ms);
    max_upload_bytes = std::max(max_upload_bytes, stats.upload_bytes);
    peak_vertices = std::max(peak_vertices, stats.vertices);
    peak_drawn_chunks = std::max(peak_drawn_chunks, stats.drawn_chunks);
}

// The position in this list is the style's index, which add_building_volume relies on through
// STYLE_BUILDING; reordering the entries would extrude a different style. The last argument is the
// layer and is independent of that position.
std::vector<VectorStyle> synthetic_styles() {
    return {
        plain_style({0.93f, 0.91f, 0.87f, 1.0f}, 0.0f, 0),
        plain_style({0.86f, 0.83f, 0.78f, 1.0f}, 0.0f, 1),
        plain_style({0.72f, 0.85f, 0.66f, 1.0f}, 0.0f, 2),
        plain_style({0.62f, 0.78f, 0.90f, 1.0f}, 0.0f, 3),
        plain_style({0.78f, 0.73f, 0.68f, 1.0f}, 0.0f, 20),
        cased_style({1.0f, 1.0f, 1.0f, 1.0f}, {0.74f, 0.72f, 0.68f, 1.0f}, 0.8f, 1.0f, 11),
        cased_style({1.0f, 0.92f, 0.65f, 1.0f}, {0.8f, 0.64f, 0.3f, 1.0f}, 1.2f, 2.0f, 12),
        plain_style({0.36f, 0.6f, 0.38f, 1.0f}, 2.0f, 21),
    };
}

void add_building_volume(std::vector<VectorStyle>& styles) {
    const Rgba wall{0.62f, 0.58f, 0.54f, 1.0f};
    styles.at(synthetic::STYLE_BUILDING).extrusion =
        vec::Extrusion{.mode = vec::EXTRUSION_SHADED, .color_a = wall, .color_b = wall, .layer = 19};
}

quillon::Expected<vec::StampShapeSet, quillon_render::RenderError> tree_stamp_shapes() {
    std::vector<std::array<float, 2>> ring(synthetic::TREE_SILHOUETTE.begin(), synthetic::TREE_SILHOUETTE.end());
    return vec::build_stamp_shapes({std::move(ring)});
}

// The cache budget is 512 MiB, that is 512 × 1048576 bytes.
vec::map::VectorMapConfig city_map_config() {
    return vec::map::VectorMapConfig{
        .zoom_levels = {0.75, 3.0, 12.0},
        .tolerances = {0.02f, 0.1f, 0.5f, 2.0f},
        .margin = 256.0,
        .chunks_per_frame = 8,
        .max_pending_jobs = 16,
        .frame_budget_ms = 6.0,
        .cache_budget_bytes = 536870912,
    };
}

// Can be called repeatedly: a texture already known by name is reused, and just a missing one is
// filled with a solid RGBA colour and registered. The result is ordered park, then lake. An error
// ends the loop, but an icon registered before it stays and is found by the next call.
quillon::Expected<std::vector<std::optional<vec::markers::MarkerIcon>>, quillon_render::RenderError>
register_city_icons(quillon_render::assets::RenderAssets& assets) {
    struct Icon {
        std::string_view texture;
        std::array<std::uint8_t, 4> color;
    };
    const Icon icons[] = {
        {PARK_ICON_TEXTURE, {60, 170, 70, 255}},
        {LAKE_ICON_TEXTURE, {70, 140, 230, 255}},
    };
    std::vector<std::optional<vec::markers::MarkerIcon>> out;
    for (const Icon& icon : icons) {
        std::optional<quillon_render::atlas::TextureHandle> handle = assets.texture_handle(icon.texture);
        if (!handle) {
            quillon::Bytes pixels(std::size_t(ICON_PIXELS) * ICON_PIXELS * 4);
            for (std::size_t i = 0; i < pixels.size(); i += 4)
                std::copy(icon.color.begin(), icon.color.end(), &pixels[i]);
            auto registered = assets.atlas.register_texture(icon.texture, ICON_PIXELS, ICON_PIXELS, std::move(pixels));
            if (!registered) return quillon::unexpected(std::move(registered).error());
            handle = *registered;
        }
        out.push_back(vec::markers::MarkerIcon{
            .texture = *handle,
            .size = {float(ICON_PIXELS), float(ICON_PIXELS)},
            .label_color = std::nullopt,
        });
    }
    return out;
}

void enter_city(quillon_ecs::World& world, CityEntry entry) {
    // A prepared map skips the whole build, so this path inserts no CityState; the zoom option
    // still applies.
    if (entry.city_map) {
        auto& scene = world.resource_mut<quillon_render::RenderScene>();
        scene.vector_map = std::move(entry.city_map);
        entry.city_map.reset();
        apply_zoom_option(world, entry.zoom);
        return;
    }
    // The build borrows the scene for its assets and returns the map instead of storing it, so the
    // scene's map is replaced after success and not before.
    auto built = quillon_render::with_render_scene(
        world, [&](quillon_ecs::World&, quillon_render::RenderScene& scene) { return build_city(scene, entry); });
    if (!built) {
        quillon::log::error(LOG_TARGET, "city map: {}", built.error().to_string());
    } else {
        world.resource_mut<quillon_render::RenderScene>().vector_map = std::move(built->map);
        world.insert_resource(
            CityState{.markers = std::move(built->markers), .names = {}, .benchmark = entry.benchmark});
        quillon::log::info(LOG_TARGET, "City map generated");
    }
    apply_zoom_option(world, entry.zoom);
}

void enter_city(quillon_ecs::World& world) {
    auto& settings = world.resource_mut<scenes::Scenes>();
    const bool benchmark = settings.benchmark;
    enter_city(world, CityEntry{
                          .city_map = settings.city_map,
                          .zoom = settings.zoom,
                          .benchmark = benchmark,
                          .props = settings.props,
                          .font_family = benchmark ? std::string() : ui_font_family(world),
                      });
}

void install_city_scene(scenes::SceneHooks& hooks) {
    hooks.set(scenes::Scene::City,
              {.enter = [](quillon_ecs::World& world) { enter_city(world); }, .spawn = {}, .exit = {}});
}

std::string ui_font_family(const quillon_ecs::World& world) {
    const auto* defs = world.get_resource<quillon::content::Defs>();
    if (defs == nullptr || !defs->database) return {};
    const auto& database = *defs->database;
    // The first definition that resolves to a font wins, in database order. Two checks are needed
    // because resolving can fail or succeed without a value; either way the search goes on. An
    // empty string means no font was found.
    for (const auto& def : database.defs) {
        if (!def.components.contains("FontDef")) continue;
        auto font = quillon_defs::database::resolve_def_component<quillon_render::text::FontDef>(database, def.def_id,
                                                                                                 "FontDef");
        if (font && font->has_value()) return (*font)->family;
    }
    return {};
}

std::string translated_city_name(quillon_localization::Localization& localization, std::string_view name) {
    const auto generated = synthetic::parse_generated_name(name);
    if (!generated) return std::string(name);
    // The number is passed as text, so Fluent inserts it as it stands, without the digit grouping
    // a locale may apply to numbers.
    const quillon_fluent::Arguments arguments{{"number", std::string(generated->number)}};
    std::string text = localization.format(generated->form->message, &arguments).text;
    // Fluent can wrap inserted values in invisible Unicode isolation marks, which should not reach
    // the label text.
    quillon_localization::strip_isolation_marks(text);
    return text;
}

namespace {

// Replaces each text by its translation, made once per name and revision.
void translate_names(quillon_ecs::World& world, CityNames& names, auto& projected) {
    auto* localization = world.get_resource_mut<quillon_localization::Localization>();
    if (localization == nullptr) return;
    // A changed revision makes every cached translation stale, so the cache is emptied before the
    // loop fills it again.
    if (names.revision != localization->revision()) {
        names.texts.clear();
        names.revision = localization->revision();
    }
    for (auto& item : projected) {
        if (!item.text) continue;
        // The key is the untranslated name. A fresh entry holds a null pointer until the next line
        // fills it; later items with the same name share that string without another translation.
        auto [entry, fresh] = names.texts.try_emplace(*item.text);
        if (fresh) entry->second = std::make_shared<const std::string>(translated_city_name(*localization, *item.text));
        item.text = entry->second;
    }
}

}  // namespace

// Returns false just when there is no text system. Failed icons, a missing map or failed labels
// still return true, with a warning for the failures. Markers and street names are placed
// separately, so an error in one does not stop the other.
bool build_city_overlays(quillon_ecs::World& world, vec::markers::MapAnnotations& markers, CityNames& names,
                         float width, float height) {
    auto* text = world.get_resource_mut<quillon_render::text::TextSystem>();
    if (text == nullptr) return false;
    auto& scene = world.resource_mut<quillon_render::RenderScene>();
    auto icons = register_city_icons(scene.assets);
    if (!icons) {
        quillon::log::warn(LOG_TARGET, "marker icons: {}", icons.error().to_string());
        return true;
    }
    markers.icons = std::move(icons).value();
    if (!scene.vector_map) return true;

    const std::uint32_t pixels_x = whole_pixels(width);
    const std::uint32_t pixels_y = whole_pixels(height);
    auto points = vec::markers::project_vector_points(*scene.vector_map, pixels_x, pixels_y);
    auto paths = vec::markers::project_vector_lines(*scene.vector_map, pixels_x, pixels_y);
    translate_names(world, names, points);
    translate_names(world, names, paths);
    const vec::markers::OverlayView view{
        .origin = scene.camera.position,
        .scale = scene.camera.zoom,
        .size = {width, height},
    };
    const vec::markers::AnnotationContext context{*text, scene.assets.atlas, scene.sprites.sprites};
    if (auto placed = vec::markers::place_markers(markers, points, view, context); !placed) {
        quillon::log::warn(LOG_TARGET, "markers: {}", placed.error().to_string());
    }
    if (auto placed = vec::markers::place_path_labels(markers, paths, view, context); !placed) {
        quillon::log::warn(LOG_TARGET, "street names: {}", placed.error().to_string());
    }
    return true;
}

// Zoom swings between exp(-2.1202636), about 0.12, at frame 0 and exp(3.6888795), about 40, at
// frame 150, and is back at frame 300. Blending the logarithms makes the zoom change by ratio:
// frame 75 gives about 2.19, the geometric mean. The position uses half the angle, so it goes from
// (600, 0) through (0, -600) at frame 150 to (-600, 0) at frame 300 and closes its circle after
// 600 frames.
void benchmark_camera(controls::Controls& controls, std::uint64_t frame) {
    const float a = static_cast<float>(frame) / 300.0f * (2.0f * std::numbers::pi_v<float>);
    const float b = 0.5f - 0.5f * quillon::math::cos(a);
    controls.zoom = quillon::math::exp(b * 3.6888795f + (1.0f - b) * -2.1202636f);
    controls.camera = {600.0f * quillon::math::cos(a / 2.0f), -600.0f * quillon::math::sin(a / 2.0f)};
}

// The map's y axis runs opposite to the controls' y, hence the minus sign: camera (100, 50)
// centres the map at 100 and -50 times METRES_PER_WORLD_UNIT. Zoom divides, so zoom 2 halves the
// metres per pixel; it must not be zero.
void apply_map_view(VectorMap& map, const controls::Controls& controls) {
    map.camera.center = {static_cast<double>(controls.camera[0]) * METRES_PER_WORLD_UNIT,
                         static_cast<double>(controls.camera[1]) * -METRES_PER_WORLD_UNIT};
    map.camera.meters_per_pixel = METRES_PER_WORLD_UNIT / static_cast<double>(controls.zoom);
    map.camera.rotation = 0.0;
}

std::string city_stats_line(const CityState* city, const vec::map::VectorMapStats* stats) {
    if (city == nullptr) return "city: not generated";
    // Without stats the per-frame figures print as those of a default VectorMapStats, while the
    // peaks still come from the city. Sizes use binary units, so 1536 stamp bytes print as 1.5.
    const vec::map::VectorMapStats frame = stats ? *stats : vec::map::VectorMapStats{};
    return fmt::format(
        "city: drawn_chunks={}, vector_draw_calls={}, vertices={}, stamps={}, stamp_kb={:.1f}, cached_chunks={}, "
        "cached_mb={:.1f}, loaded_total={}, evicted_total={}, max_load_ms={:.2f}, max_upload_mb={:.2f}, "
        "peak_drawn_chunks={}, peak_vertices={}",
        frame.drawn_chunks, frame.draw_calls, frame.vertices, frame.stamps, double(frame.stamp_bytes) / 1024.0,
        frame.cached_chunks, double(frame.cached_bytes) / 1048576.0, frame.loaded_total, frame.evicted_total,
        city->max_load_ms, double(city->max_upload_bytes) / 1048576.0, city->peak_drawn_chunks, city->peak_vertices);
}

}  // namespace quillon_demo::city

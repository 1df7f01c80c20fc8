#pragma once
// The render scene: what the renderer draws after the frame drivers and the `Render`
// schedule. It carries the render asset set, the frame's sprite, tile-map and shape lists,
// debug lines, the 2D camera, the optional viewport and 3D camera, and the scenes to draw
// into render targets first; and beside it two small resources the renderer publishes and
// reads.
//
// Hand-over: a function that works with the scene and the rest of the world at once takes
// the scene out of the world for its body and puts it back (`with_render_scene`). While it
// is out, the world holds no scene; the body owns it. A scene inserted meanwhile is
// overwritten by the one put back, with a warning. Events are triggered after the put-back.

#include "quillon_render/assets.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/billboard.hpp"
#include "quillon_render/camera3d.hpp"
#include "quillon_render/draw3d.hpp"
#include "quillon_render/label3d.hpp"
#include "quillon_render/label_layout.hpp"
#include "quillon_render/lighting3d.hpp"
#include "quillon_render/lights3d.hpp"
#include "quillon_render/lines.hpp"
#include "quillon_render/settings.hpp"
#include "quillon_render/shape_instances.hpp"
#include "quillon_render/tilemap.hpp"
#include "quillon_render/vector/map.hpp"
#include "quillon_render/viewport.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_ecs/world.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_render {

struct TargetScene;

class RenderScene {
public:
    static constexpr std::string_view type_path = "quillon_render::RenderScene";

    /// An empty scene: default assets, empty lists, camera at (0, 0) with zoom 1, no viewport.
    RenderScene() = default;
    RenderScene(RenderScene&&) noexcept = default;
    RenderScene& operator=(RenderScene&&) noexcept = default;
    RenderScene(const RenderScene&) = delete;
    RenderScene& operator=(const RenderScene&) = delete;

    /// The render asset set (with the atlas every texture handle names).
    assets::RenderAssets assets;
    /// World sprites of the frame.
    batch::SpriteDrawList sprites;
    /// UI drawn over everything.
    batch::SpriteDrawList ui;
    /// UI drawn below the world.
    batch::SpriteDrawList ui_below;
    /// The 2D camera, written each frame by the 2D camera driver.
    batch::Camera2d camera;
    /// The region of the target the scene is drawn into; absent: the whole target.
    std::optional<ViewportRect> viewport;
    /// One entry per visible layer of each tile map, in layer order; kept between frames.
    std::vector<tilemap::TileMapDraw> tile_maps;
    /// The frame's shapes.
    std::vector<shapes::ShapeDraw> shapes;
    /// The frame's debug lines in 2D world space.
    std::vector<lines::DebugLine> debug_lines;
    /// The frame's debug lines in 3D world space.
    std::vector<lines::DebugLine> debug_lines_3d;
    /// The 3D view; its presence turns the 3D path on. The 3D fields below are the frame's
    /// 3D snapshot, refilled by `collect_mesh3d` (extract3d.hpp) in world space, filtered
    /// by the camera's render layers, each list in entity order.
    std::optional<mesh3d::Camera3d> camera3d;
    /// The sun and ambient light (the defaults when no entity has one).
    mesh3d::Lighting3d lighting3d;
    /// The fog; absent: none.
    std::optional<mesh3d::Fog3d> fog3d;
    /// One per visible mesh visual and per drawn part of each visible model visual.
    std::vector<mesh3d::Draw3d> draws3d;
    std::vector<billboard::Billboard3d> billboards3d;
    /// The labels to place; sorted by priority by `layout_labels3d`.
    std::vector<label3d::Label3d> labels3d;
    /// Every local light in the camera's layers (the GPU preparation keeps at most 8).
    std::vector<mesh3d::lights::Light3d> lights3d;
    /// The label layouts kept from frame to frame.
    label3d::LabelCache3d label_cache3d;
    /// The vector map drawn under the scene's sprites; absent: none.
    std::optional<vector::map::VectorMap> vector_map;
    /// Scenes drawn into render targets before this one; the renderer empties the list
    /// every frame, so producers refill it for each frame that draws them.
    std::vector<TargetScene> targets;
};

/// A scene drawn into a render target of the main scene's assets; its own `assets` and
/// `targets` are not used, nor its settings' pixel resolution and border colour.
struct TargetScene {
    RenderScene scene;
    /// A render-target handle of the main scene's atlas.
    atlas::TextureHandle target;
    RenderSettings settings;
};

/// Per-frame render counters, replaced every presented frame.
struct RenderDiagnostics {
    static constexpr std::string_view type_path = "quillon_render::RenderDiagnostics";
    std::array<std::uint32_t, 4> mesh3d_counters{0, 0, 0, 0};
    std::uint64_t frame_count = 0;
    std::uint64_t atlas_upload_bytes = 0;
    std::uint32_t sprites = 0;
    std::uint32_t culled_sprites = 0;
    std::uint32_t shape_instance_count = 0;
    std::uint32_t tile_instance_count = 0;
    std::uint32_t culled_tile_chunks = 0;
    std::uint32_t mesh3d_instance_count = 0;
    std::uint32_t line_instance_count = 0;
    std::uint32_t draw_calls = 0;
    std::uint32_t atlas_pages = 0;
    std::uint32_t atlas_pages_uploaded = 0;
    std::uint32_t target_scenes = 0;
    friend bool operator==(const RenderDiagnostics&, const RenderDiagnostics&) = default;
};

/// A captured frame: `height` rows of `width` RGBA8 pixels, top row first.
struct CaptureImage {
    quillon::Bytes pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The pending frame-capture request and the last captured image.
class FrameCapture {
public:
    static constexpr std::string_view type_path = "quillon_render::FrameCapture";
    FrameCapture() = default;
    FrameCapture(FrameCapture&&) noexcept = default;
    FrameCapture& operator=(FrameCapture&&) noexcept = default;
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    /// The last captured image, until a requester takes it.
    std::optional<CaptureImage> image;
    /// Set by a requester; cleared by the renderer when it stores a new image.
    bool requested = false;
};

/// Runs `body(World&, RenderScene&)` with the scene taken out of the world and returns its
/// result; stops the program with the missing-resource error when the world has no scene.
template <typename F>
decltype(auto) with_render_scene(quillon_ecs::World& world, F&& body) {
    return world.resource_scope<RenderScene>(std::forward<F>(body));
}

/// The same, doing nothing when the world has no scene: false (or an empty optional of the
/// body's result) then.
template <typename F>
auto try_with_render_scene(quillon_ecs::World& world, F&& body) {
    return world.try_resource_scope<RenderScene>(std::forward<F>(body));
}

}  // namespace quillon_render

#pragma once
// The renderer frame: one redraw's drawing, from the surface's next texture to the
// published diagnostics and a served capture request.
//
//   acquire the texture (the window side handles skips, resizes and a lost surface)
//   draw the render scene into it (render_scenes)
//   paint the debug overlay over it (it switches schedule timing with its profiler; without
//   an overlay the timing is switched off)
//   notify the window, present
//   insert the frame's `RenderDiagnostics` (frame_count one above the previous one)
//   serve a capture request: the scene drawn once more offscreen, after the present
//   reconfigure a suboptimal surface
//
// A failure ends the frame unpresented with the error's text; a skipped frame draws and
// presents nothing and is no error.

#include "quillon_render/error.hpp"
#include "quillon_render/renderer.hpp"
#include "quillon_render/settings.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_gpu/gpu.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace quillon_render::gpu {

/// A texture acquired from the surface.
struct AcquiredFrame {
    quillon_gpu::Texture texture;
    /// The surface still works but no longer matches the window.
    bool suboptimal = false;
};

/// What the frame needs of the window and its surface.
class FrameSurface {
public:
    virtual ~FrameSurface() = default;
    /// The next texture, or nothing when the frame is skipped (timeout, occluded; an
    /// outdated surface after resizing it; a lost one after replacing it); a failure (a
    /// lost surface that cannot be replaced, a validation error) ends the frame.
    virtual quillon::Expected<std::optional<AcquiredFrame>, RenderError> acquire() = 0;
    /// The surface configuration's width and height.
    virtual std::pair<std::uint32_t, std::uint32_t> size() const = 0;
    /// The platform's notification that a frame is about to be presented.
    virtual void pre_present() = 0;
    /// Shows the acquired texture.
    virtual void present(const AcquiredFrame& frame) = 0;
    /// Configures the surface again at the window's inner size.
    virtual void resize_to_window() = 0;
};

/// The debug overlay as the frame sees it.
class FrameOverlay {
public:
    virtual ~FrameOverlay() = default;
    /// Runs the overlay's frame for the world and, when it shows, paints it over `texture`;
    /// sets `SystemTimings::enabled` by whether its profiler window is open (writing the
    /// resource only when the value changes). Called after the scene is drawn, before the
    /// present.
    virtual void paint(const quillon_gpu::Texture& texture, quillon_ecs::World& world) = 0;
};

/// Draws one frame of the world's `RenderScene` into `surface` (see the top of this
/// header). `overlay` may be null. Panics naming the type when `RenderScene`,
/// `RenderDiagnostics` or `FrameCapture` is missing.
quillon::Expected<void, RenderError> render_frame(Renderer& renderer, FrameSurface& surface, quillon_ecs::World& world,
                                                  const RenderSettings& settings, FrameOverlay* overlay);

}  // namespace quillon_render::gpu

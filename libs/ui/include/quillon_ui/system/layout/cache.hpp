#pragma once
// Window layouts kept from one frame to the next. A window's layout depends only on its
// definition and theme, its geometry and origin, the viewport and scale, the active
// breakpoints, the model paths it read, the translations, the fonts, the textures and the
// scroll state of its own containers; while none of these has changed, the layout of the
// last frame is the layout of this one and is handed out again instead of being rebuilt.
// A change to a model path the window did not read leaves its layout standing. When only
// model values it read, its geometry or its origin changed, the last layout is built on:
// only the children of panels whose reads changed are built again, only the boxes whose
// inputs changed are computed again, and the result equals a fresh layout.
//
//     auto laid = cache.layout(entry.def, geometry, context, origin, system.definitions_revision);
//     if (!laid) return laid.error();
//     const WindowLayout& window = **laid;       // shared, never changed
//
// The missing bindings and diagnostics a layout reported are reported again whenever it is
// handed out, so a window read from the cache reports exactly what a fresh layout would.
// Failed layouts are not kept. Resolved styles are kept with the layout and outlive
// relayouts for other reasons. Definitions are compared by identity and by the revision the
// caller passes: whoever changes a loaded definition or theme in place raises it.

#include "quillon_ui/system/layout/pass.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_ui::system::layout {

class RetainedLayout;

/// Everything a window's layout was computed from, compared as a whole.
struct LayoutInputs {
    const def::UiWindowDef* window = nullptr;
    const def::StyleMap* styles = nullptr;
    std::uint64_t definitions_revision = 0;
    WindowGeometry geometry{};
    std::array<float, 2> origin{};
    float viewport_width = 0.0f;
    float viewport_height = 0.0f;
    float scale = 0.0f;
    std::vector<std::string> breakpoints{};
    std::uint64_t localizer_identity = 0;
    std::uint64_t localizer_revision = 0;
    std::uint64_t text_generation = 0;
    std::uint64_t atlas_identity = 0;
    std::uint64_t atlas_revision = 0;
    /// The window's scroll offsets, and the row extents of its virtual bodies, by key.
    std::vector<std::pair<std::string, float>> offsets{};
    std::vector<std::pair<std::string, float>> row_extents{};
    friend bool operator==(const LayoutInputs&, const LayoutInputs&) = default;
};

/// The inputs of laying out `window` with `context` now.
LayoutInputs layout_inputs(const def::UiWindowDef& window, const WindowGeometry& geometry, const LayoutContext& context,
                           std::array<float, 2> origin, std::uint64_t definitions_revision);

/// The last layout of each window and what it depended on.
class WindowLayoutCache {
public:
    /// The layout of `window`, kept under the context's window name: the kept one when its
    /// inputs are unchanged, else `layout_pass`, kept on success.
    quillon::Expected<std::shared_ptr<const WindowLayout>, std::string> layout(const def::UiWindowDef& window,
                                                                               const WindowGeometry& geometry,
                                                                               const LayoutContext& context,
                                                                               std::array<float, 2> origin,
                                                                               std::uint64_t definitions_revision);

    /// Forgets the layout of `name`.
    void forget(std::string_view name);
    /// Forgets the layout of every window whose name `keep` refuses.
    template <typename F>
    void retain(F keep) {
        std::erase_if(entries_, [&](const auto& entry) { return !keep(std::string_view(entry.first)); });
    }
    /// Forgets every layout.
    void clear() { entries_.clear(); }
    /// The number of windows kept.
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        LayoutInputs inputs{};
        /// The model paths the layout read, with the revisions of their values then.
        model::ModelReadSet reads{};
        std::shared_ptr<const WindowLayout> layout{};
        /// What the layout reported, reported again on every use.
        std::vector<std::string> missing{};
        std::vector<std::string> diagnostics{};
        /// The styles the window's layouts resolved, shared by its next layouts while its
        /// definition, theme and revision stay: a node laid out again holds the very style
        /// it held before, so what was painted from it can be told unchanged.
        std::shared_ptr<StyleCache> styles{};
        /// The layout built on when only model values, the geometry or the origin change:
        /// what did not change in it is taken over, not built again.
        std::shared_ptr<RetainedLayout> kept{};
    };
    std::map<std::string, Entry, std::less<>> entries_{};
};

}  // namespace quillon_ui::system::layout

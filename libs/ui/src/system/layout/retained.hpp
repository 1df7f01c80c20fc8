#pragma once
// A window's layout kept from one frame to the next, for laying the window out again when
// only model values it read have changed: the engine tree with its computed boxes, the tree
// of built nodes and the records read back from them.
//
// Each child of a panel, and each item of a repeated template, is a unit: its build
// records the model paths it read and what it reported. A unit whose reads are unchanged is taken over whole, engine nodes and all; a
// unit that changed is built again, and of what it builds, a leaf of the same style as its
// old one and a box of the same style and children keep their old engine nodes, so the
// engine computes again only the boxes whose inputs changed (the chain of ancestors of a
// node that changed size, and nothing for a label whose new text measures alike). Records
// of nodes taken over that keep their place and box are not written again.
//
//     RetainedLayout kept;                       // lives with the window's cache entry
//     context.retained = &kept;
//     if (auto laid = layout_pass_kept(window, geometry, context, origin, kept); !laid) ...
//     const WindowLayout& records = *kept.layout();

#include "quillon_ui/def/window.hpp"
#include "quillon_ui/system/layout/context.hpp"

#include <quillon_layout/tree.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::system::layout {

/// What the build of one unit read and reported.
struct UnitRecord {
    /// The key its parent built it under, and its definition.
    std::string path_key;
    const def::NodeDef* definition = nullptr;
    model::ModelReadSet reads;
    std::vector<std::string> missing;
    std::vector<std::string> diagnostics;
};

class RetainedLayout {
public:
    /// The engine tree the window's nodes live in from layout to layout.
    quillon_layout::LayoutTree& tree() { return tree_; }

    /// Starts a build: units are looked up among the last build's.
    void begin();
    /// The unit `definition` under `path_key`: the last build's, taken over when it read
    /// nothing that changed (its reads and reports listed again), else built anew.
    quillon::Expected<std::optional<LayoutTreeNode>, std::string> build_unit(const def::NodeDef& definition,
                                                                             std::string_view path_key,
                                                                             const LayoutContext& context);
    /// The item of a repeated template under `path_key`, known by its template and key:
    /// taken over like a unit, else built from `instance()` with nothing below it kept (the
    /// instance lives only while it builds).
    quillon::Expected<std::optional<LayoutTreeNode>, std::string> build_item(
        const def::NodeDef& template_node, std::string_view path_key, const LayoutContext& context,
        const std::function<def::NodeDef()>& instance);
    /// Ends a build whose root is `root` (none for a hidden root): the last build's engine
    /// nodes that the new one did not keep are removed, and `root` is kept for the next.
    void finish(std::optional<LayoutTreeNode> root);
    /// `layout::insert_node` in the kept tree for a node built again: the box its children
    /// hang in when it is the same box, else a new one they move to.
    quillon::Expected<quillon_layout::NodeId, std::string> insert_node(const quillon_layout::Style& style,
                                                                       std::span<const LayoutTreeNode> children);
    /// The units the last build built again (not taken over).
    std::size_t units_built() const { return units_built_; }
    /// The root kept by `finish`.
    LayoutTreeNode* root() { return root_ ? &*root_ : nullptr; }

    /// The records read back last, changed in place by the next read-back when no one
    /// else holds them.
    std::shared_ptr<WindowLayout>& layout() { return layout_; }

private:
    /// An old node being built again, and the units below it (not below those), found
    /// on first use.
    struct Frame {
        LayoutTreeNode* old = nullptr;
        bool listed = false;
        std::vector<LayoutTreeNode*> units{};
        std::size_t next = 0;
    };

    LayoutTreeNode* find(Frame& frame, std::string_view path_key);
    /// The unit known by `definition` and `path_key`, taken over or made by `build`.
    quillon::Expected<std::optional<LayoutTreeNode>, std::string> unit(
        const def::NodeDef& definition, std::string_view path_key, const LayoutContext& context,
        const std::function<quillon::Expected<std::optional<LayoutTreeNode>, std::string>(const LayoutContext&)>&
            build);
    /// `built`'s engine node becomes `old`'s when both are leaves of the same style.
    void keep_leaf(const LayoutTreeNode* old, LayoutTreeNode& built);

    quillon_layout::LayoutTree tree_{};
    std::optional<LayoutTreeNode> root_{};
    std::vector<Frame> frames_{};
    std::shared_ptr<WindowLayout> layout_{};
    std::vector<quillon_layout::NodeId> ids_{};
    std::size_t units_built_ = 0;
};

/// `layout_pass` with the window's layout kept in `kept`: built where it changed, and its
/// records (`kept.layout()`) read back where they changed. On failure `kept` is to be
/// dropped.
quillon::Expected<void, std::string> layout_pass_kept(const def::UiWindowDef& window, const WindowGeometry& geometry,
                                                      const LayoutContext& context, std::array<float, 2> origin,
                                                      RetainedLayout& kept);

/// Reads `root`'s boxes back into `out` (the window's records, with the window at `x`, `y`):
/// in place when `out` holds the last records of a layout kept in `root`, writing only the
/// records of nodes that are new or moved; else anew.
void refresh_records(LayoutTreeNode& root, const quillon_layout::LayoutTree& tree, float x, float y,
                     std::vector<LayoutNode>& out);

/// Reads a tree that is not kept back into `out` from empty, moving its texts and widgets
/// into the records.
void take_records(LayoutTreeNode&& root, const quillon_layout::LayoutTree& tree, float x, float y,
                  std::vector<LayoutNode>& out);

}  // namespace quillon_ui::system::layout

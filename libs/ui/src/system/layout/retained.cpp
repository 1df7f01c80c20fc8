/*
 * Carries unchanged parts of a window from one build to the next and flattens the built tree into
 * records. A stack of frames pairs each unit being built with its old node, so a lookup searches
 * only the old units directly below that node. A matching unit is moved out of the old tree;
 * another is built with its reads and reports collected for the next time, and `finish` clears
 * away the engine nodes left behind. Once the boxes are computed, `Refresh` walks the tree in
 * order and either overwrites the last records or fills an empty list.
 */
#include "retained.hpp"

#include "quillon_ui/system/layout/pass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_ui::system::layout {

namespace engine = quillon_layout;

namespace {

// Reports `texts` into `target` again, as the build that found them did.
void report_again(TextSet& target, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) record_missing_binding(target, text);
}

// Lists the units below `node`, not below those, in tree order.
void list_units(LayoutTreeNode& node, std::vector<LayoutTreeNode*>& out) {
    // Stops at the first unit on each branch, since those below it are listed by that unit's own
    // frame. The pointers go into the old tree's `children` vectors, which must not be resized
    // while the list is in use; taking a unit over clears only that unit's own children.
    for (LayoutTreeNode& child : node.children) {
        if (child.unit) {
            out.push_back(&child);
        } else {
            list_units(child, out);
        }
    }
}

// Every engine node of `node`'s subtree that is still alive.
void list_engine_nodes(const LayoutTreeNode& node, const engine::LayoutTree& tree, std::vector<engine::NodeId>& out) {
    // Nodes that were taken over left a default id behind, which this test skips. The walk goes on
    // below such a node all the same.
    if (tree.contains(node.engine)) out.push_back(node.engine);
    for (const LayoutTreeNode& child : node.children) list_engine_nodes(child, tree, out);
}

// Whether `node` hangs below `root`.
bool below(const engine::LayoutTree& tree, engine::NodeId node, engine::NodeId root) {
    // Starts at the node itself, so `root` counts as below `root`.
    for (std::optional<engine::NodeId> at = node; at; at = tree.parent(*at)) {
        if (*at == root) return true;
    }
    return false;
}

}  // namespace

void RetainedLayout::begin() {
    frames_.clear();
    units_built_ = 0;
    // The bottom frame stands for the root and points into `root_`, which stays in place until
    // `finish` replaces it. On the first build it is null and each lookup comes back empty.
    frames_.push_back(Frame{.old = root_ ? &*root_ : nullptr});
}

// Gives each old unit out at most once, since taking it over resets the `unit` that the match
// tests.
LayoutTreeNode* RetainedLayout::find(Frame& frame, std::string_view path_key) {
    if (frame.old == nullptr) return nullptr;
    if (!frame.listed) {
        list_units(*frame.old, frame.units);
        frame.listed = true;
    }
    // Children are asked for in the order they were built: the next one first.
    const auto matches = [&](const LayoutTreeNode* node) { return node->unit && node->unit->path_key == path_key; };
    // The cursor makes the usual case one comparison. With old units a, b and c and b no longer
    // asked for, a leaves the cursor at b; c then misses, is found by the full search and moves
    // the cursor past itself. A key that is not found leaves the cursor where it was.
    if (frame.next < frame.units.size() && matches(frame.units[frame.next])) return frame.units[frame.next++];
    const auto found = std::find_if(frame.units.begin(), frame.units.end(), matches);
    if (found == frame.units.end()) return nullptr;
    frame.next = static_cast<std::size_t>(found - frame.units.begin()) + 1;
    return *found;
}

// Only the address of `definition` is stored for the next build, so it must stay at the same place
// for as long as the unit is to be recognised.
quillon::Expected<std::optional<LayoutTreeNode>, std::string> RetainedLayout::build_unit(const def::NodeDef& definition,
                                                                                         std::string_view path_key,
                                                                                         const LayoutContext& context) {
    return unit(definition, path_key, context, [&](const LayoutContext& local) {
        return build_layout_tree(definition, std::string(path_key), local, tree_, {});
    });
}

// The instance is a new object each time, so the address of the template stands for the item
// instead, together with its key.
quillon::Expected<std::optional<LayoutTreeNode>, std::string> RetainedLayout::build_item(
    const def::NodeDef& template_node, std::string_view path_key, const LayoutContext& context,
    const std::function<def::NodeDef()>& instance) {
    return unit(template_node, path_key, context, [&](const LayoutContext& local) {
        // The instance lives only while it builds: nothing below it is kept by itself.
        const def::NodeDef made = instance();
        // A record made below here would keep a pointer into `made`, which is gone after the
        // return. Boxes still go into `tree_`, but those inside the item are new each time it is
        // built.
        return build_layout_tree(made, std::string(path_key), without_retained(local), tree_, {});
    });
}

quillon::Expected<std::optional<LayoutTreeNode>, std::string> RetainedLayout::unit(
    const def::NodeDef& definition, std::string_view path_key, const LayoutContext& context,
    const std::function<quillon::Expected<std::optional<LayoutTreeNode>, std::string>(const LayoutContext&)>& build) {
    LayoutTreeNode* old = find(frames_.back(), path_key);
    // `find` only returns nodes that have a unit, so `old->unit` needs no test. A new definition
    // object under the same key counts as a change even if its content is alike.
    if (old != nullptr && old->unit->definition == &definition && old->unit->reads.unchanged(context.model)) {
        // Units around this one that are being built have their own reads open. Without listing
        // these again, their records would miss what this unit depends on, and a later change here
        // could pass for no change there.
        model::ModelReads::relist(context.model, old->unit->reads);
        report_again(context.missing_bindings, old->unit->missing);
        report_again(context.diagnostics, old->unit->diagnostics);
        // The engine box still hangs in its old parent at this point; `insert_node` settles that
        // when the new parent is built.
        LayoutTreeNode taken = std::move(*old);
        // What is left in the old tree holds no engine node: the taken one lives on.
        old->engine = {};
        old->children.clear();
        // Without its record the node no longer matches, so a second request for the same key
        // builds anew and does not get an emptied node.
        old->unit.reset();
        return std::optional<LayoutTreeNode>(std::move(taken));
    }

    ++units_built_;
    TextSet missing;
    TextSet diagnostics;
    // Reports go to local sets first, so that the record gets exactly what this unit gave; they
    // are passed on below.
    const LayoutContext local = reporting_to(context, missing, diagnostics);
    model::ModelReads reads(context.model);
    // Pushed even when `old` is null, so that units below find nothing rather than searching among
    // this unit's siblings. No reference to a frame is held across the push, which may move them.
    frames_.push_back(Frame{.old = old});
    auto built = build(local);
    frames_.pop_back();
    // Passed on before the early return, so a unit that turns out hidden or fails still reports
    // what it missed.
    for (const std::string& text : missing) record_missing_binding(context.missing_bindings, text);
    for (const std::string& text : diagnostics) record_missing_binding(context.diagnostics, text);
    // A hidden unit has no node to hold a record, so it is evaluated again on each build.
    if (!built || !*built) return built;
    LayoutTreeNode& node = **built;
    // Has to happen before the parent collects its children's ids: with the old leaf back in
    // place, the parent can find its own old box again.
    keep_leaf(old, node);
    node.unit = std::make_shared<UnitRecord>(UnitRecord{
        .path_key = std::string(path_key),
        .definition = &definition,
        .reads = reads.take(),
        .missing = {missing.begin(), missing.end()},
        .diagnostics = {diagnostics.begin(), diagnostics.end()},
    });
    return built;
}

quillon::Expected<engine::NodeId, std::string> RetainedLayout::insert_node(const engine::Style& style,
                                                                           std::span<const LayoutTreeNode> children) {
    // A leaf has no children to recognise an old box by; for units, `keep_leaf` may swap the old
    // one back in afterwards.
    if (children.empty()) return layout::insert_node(tree_, style, children);
    // Children taken over still hang in the box they had: that box is kept when it is the
    // same (its computed layout with it), else they leave it for a new one.
    ids_.clear();
    for (const LayoutTreeNode& child : children) ids_.push_back(child.engine);
    // Asking the first child is enough, as the list must match in full and in order. If A and B
    // hung in a box of the same style, that box is returned; with a new C added the lists differ
    // and a new box is made.
    if (const std::optional<engine::NodeId> parent = tree_.parent(ids_.front())) {
        if (std::ranges::equal(tree_.children(*parent), ids_) && tree_.style(*parent) == style) return *parent;
    }
    // A box may hang in only one parent, so the children leave their old ones first. The box they
    // leave is still named in the old tree, where `finish` finds it and removes it.
    for (const engine::NodeId child : ids_) {
        if (const std::optional<engine::NodeId> parent = tree_.parent(child)) tree_.remove_child(*parent, child);
    }
    return layout::insert_node(tree_, style, children);
}

// Equal style is enough for leaves, because a style is all that a leaf is inserted with. The new
// node is removed while it still has no parent, so no other box is touched, and the old one brings
// its computed layout along.
void RetainedLayout::keep_leaf(const LayoutTreeNode* old, LayoutTreeNode& built) {
    if (old == nullptr || !tree_.contains(old->engine) || old->engine == built.engine) return;
    if (!tree_.children(built.engine).empty() || !tree_.children(old->engine).empty()) return;
    if (!(tree_.style(built.engine) == tree_.style(old->engine))) return;
    tree_.remove(built.engine);
    built.engine = old->engine;
}

void RetainedLayout::finish(std::optional<LayoutTreeNode> root) {
    // The frames point into `root_`, which is replaced below, so they go first.
    frames_.clear();
    // What is left of the last build is gone, but for the engine nodes the new build kept.
    if (root_) {
        std::vector<engine::NodeId> left;
        list_engine_nodes(*root_, tree_, left);
        // With no new root the test is false for each node, so the whole old tree is removed. The
        // list is complete before the first removal, which could otherwise disturb the walk.
        std::erase_if(left, [&](engine::NodeId node) { return root && below(tree_, node, root->engine); });
        for (const engine::NodeId node : left) tree_.remove(node);
    }
    root_ = std::move(root);
}

namespace {

// The own opacity of a laid-out node.
float own_opacity(const LayoutWidget& widget) {
    if (const auto* text = widget.as<LayoutWidget::Text>()) return text->opacity;
    if (const auto* image = widget.as<LayoutWidget::Image>()) return image->opacity;
    if (widget.as<LayoutWidget::Link>()) return 1.0f;
    const ComputedStyle* style = widget.style();
    return style ? style->opacity : 1.0f;
}

// The link nodes of a text node's link areas.
std::vector<LayoutNode> link_nodes(const LayoutWidget::Text& text, const LayoutNode& node) {
    std::vector<LayoutNode> out;
    // Text that is not markup has no link areas and gives no records.
    const auto* markup = std::get_if<MarkupLayout>(&text.content);
    if (markup == nullptr) return out;
    // Room left beside the markup: 200 wide with markup of 120 leaves 80, so alignment 2 shifts by
    // 80, alignment 1 by 40 and any other by nothing. Markup wider than its node is not shifted.
    const float free = std::max(node.width - markup->width, 0.0f);
    const float offset = text.alignment == 2 ? free : text.alignment == 1 ? free * 0.5f : 0.0f;
    for (const MarkupLinkArea& area : markup->links) {
        if (area.boxes.empty()) continue;
        // The record covers all boxes of the area, and the boxes become relative to its corner.
        // Boxes at (50, 0) sized 30 by 16 and at (20, 16) sized 40 by 16 give a corner of (20, 0),
        // a size of 60 by 32 and a first box at x = 30.
        float min_x = std::numeric_limits<float>::infinity();
        float min_y = std::numeric_limits<float>::infinity();
        float max_x = 0.0f;
        float max_y = 0.0f;
        for (const Rect& box : area.boxes) {
            min_x = std::min(min_x, box.x);
            min_y = std::min(min_y, box.y);
            max_x = std::max(max_x, box.x + box.width);
            max_y = std::max(max_y, box.y + box.height);
        }
        LayoutWidget::Link link{.target = area.target, .boxes = {}};
        link.boxes.reserve(area.boxes.size());
        for (const Rect& box : area.boxes) link.boxes.push_back({box.x - min_x, box.y - min_y, box.width, box.height});
        LayoutNode record;
        record.key = fmt::format("{}.link{}", node.key, area.link_index);
        record.widget.data = std::move(link);
        record.x = node.x + offset + min_x;
        record.y = node.y + min_y;
        record.width = max_x - min_x;
        record.height = max_y - min_y;
        record.opacity = node.opacity;
        out.push_back(std::move(record));
    }
    return out;
}

/// Where a node's parent stands: its record's box and opacity, and its unrounded corner.
struct Parent {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float opacity = 1.0f;
    float raw_x = 0.0f;
    float raw_y = 0.0f;
};

/// One read-back: in place (`out` holds the last records, which are overwritten where
/// they changed) or anew (`out` is filled from empty). With `take`, the nodes' texts and
/// widgets move into the records (the tree is not kept).
class Refresh {
public:
    Refresh(const engine::LayoutTree& tree, std::vector<LayoutNode>& out, bool in_place, bool take = false)
        : tree_(tree), out_(out), in_place_(in_place), take_(take) {}

    /// False when the records in place do not stand where the nodes taken over say.
    bool node(LayoutTreeNode& node, const Parent& parent);
    std::size_t size() const { return index_; }

private:
    /// Writes `record` at the current place.
    void put(LayoutNode record);
    void finish_record(std::size_t at, std::size_t end);

    const engine::LayoutTree& tree_;
    std::vector<LayoutNode>& out_;
    bool in_place_;
    bool take_;
    // Where the next record goes. After a full walk it is the number of records the tree gives.
    std::size_t index_ = 0;
};

void Refresh::put(LayoutNode record) {
    if (in_place_) {
        out_[index_] = std::move(record);
    } else {
        out_.push_back(std::move(record));
    }
    ++index_;
}

// Writes the node's record, then its links, then its children, so a subtree fills one unbroken run
// of records. That is what lets an unchanged subtree be skipped by adding its count.
bool Refresh::node(LayoutTreeNode& node, const Parent& parent) {
    const engine::Layout& box = tree_.layout(node.engine);
    const engine::Layout& raw = tree_.unrounded_layout(node.engine);
    LayoutNode geometry;
    geometry.x = parent.x + box.location.x;
    geometry.y = parent.y + box.location.y;
    geometry.width = box.size.width;
    geometry.height = box.size.height;
    // Opacity multiplies down the tree: 0.5 inside 0.5 gives 0.25.
    geometry.opacity = own_opacity(node.widget) * parent.opacity;
    if (const auto* text = node.widget.as<LayoutWidget::Text>()) {
        const float text_height = text->text_height();
        if (!std::isnan(text_height)) geometry.height = std::max(geometry.height, text_height);
    }
    // Two layouts can round alike and still differ below. A corner going from 10.2 to 10.4 stays
    // at 10, but a child 0.2 further in goes from 10.4 to 10.6 and may land elsewhere, so the
    // exact values are compared too.
    const std::array<float, 4> unrounded{parent.raw_x + raw.location.x, parent.raw_y + raw.location.y, raw.size.width,
                                         raw.size.height};
    const bool handle = node.widget.as<LayoutWidget::SplitterHandle>() != nullptr;

    const std::size_t at = index_;
    if (in_place_ && !node.fresh) {
        // If something before this node gained or lost a record, the places no longer agree: a
        // node last written at 5 may be reached at 6. The later records are then all shifted, so
        // the read-back starts over.
        if (node.record != at || at + node.records > out_.size()) return false;
        const LayoutNode& kept = out_[at];
        // A node taken over at its place with its box lays out and paints as before, its
        // descendants with it. A splitter handle also reads its parent's box.
        if (!handle && kept.x == geometry.x && kept.y == geometry.y && kept.width == geometry.width &&
            kept.height == geometry.height && kept.opacity == geometry.opacity && node.unrounded == unrounded) {
            index_ += node.records;
            return true;
        }
    } else if (in_place_ && at >= out_.size()) {
        // A new node has no old record left to overwrite.
        return false;
    }

    if (in_place_ && !node.fresh) {
        // The node was taken over, so its key, texts and widget are already in the record and only
        // its box and opacity can differ.
        LayoutNode& record = out_[at];
        record.x = geometry.x;
        record.y = geometry.y;
        record.width = geometry.width;
        record.height = geometry.height;
        record.opacity = geometry.opacity;
        ++index_;
    } else {
        LayoutNode record = std::move(geometry);
        // Moving is only for a tree that is thrown away. A kept tree must hold on to its widgets,
        // as the records may have to be filled from it again.
        if (take_) {
            record.key = std::move(node.key);
            record.label = std::move(node.label);
            record.tooltip = std::move(node.tooltip);
            record.widget = std::move(node.widget);
        } else {
            record.key = node.key;
            record.label = node.label;
            record.tooltip = node.tooltip;
            record.widget = node.widget;
        }
        put(std::move(record));
    }
    // Read from the record, since the node's own widget may have been moved out. The links are all
    // made before the first `put`, which can reallocate `out_` and leave `text` dangling.
    if (const auto* text = out_[at].widget.as<LayoutWidget::Text>()) {
        std::vector<LayoutNode> made = link_nodes(*text, out_[at]);
        for (LayoutNode& link : made) {
            if (in_place_ && index_ >= out_.size()) return false;
            put(std::move(link));
        }
    }

    const LayoutNode& record = out_[at];
    // Copied by value because the children's records may reallocate `out_` and invalidate
    // `record`.
    const Parent inner{record.x, record.y, record.width, record.height, record.opacity, unrounded[0], unrounded[1]};
    for (LayoutTreeNode& child : node.children) {
        const std::size_t child_at = index_;
        if (!this->node(child, inner)) return false;
        // The handle needs its parent's box along the split's direction, which is known here. A
        // child that returned true has a record at `child_at`, so the index is valid.
        if (auto* split = out_[child_at].widget.as<LayoutWidget::SplitterHandle>()) {
            const bool horizontal = split->direction == def::Direction::Row;
            split->parent_start = horizontal ? inner.x : inner.y;
            split->parent_length = horizontal ? inner.width : inner.height;
        }
    }
    // Only possible now, as it reads the finished records of the descendants.
    finish_record(at, index_);
    node.fresh = false;
    // Kept for the next in-place read-back: a node at 4 with one link and two leaf children
    // without links stores place 4 and count 4.
    node.record = static_cast<std::uint32_t>(at);
    node.records = static_cast<std::uint32_t>(index_ - at);
    node.unrounded = unrounded;
    return true;
}

// The values of a tab bar or scroll record that its descendants' records give.
void Refresh::finish_record(std::size_t index, std::size_t end) {
    const float x = out_[index].x;
    const float y = out_[index].y;
    if (auto* bar = out_[index].widget.as<LayoutWidget::TabBar>()) {
        // Measures from the bar's start to the farthest end of a descendant, leaving the arrows
        // out. A horizontal bar at 10 whose tabs end at 60 and 130 gets 120; one without tabs gets
        // 0.
        const float start = bar->horizontal ? x : y;
        float last = start;
        for (std::size_t i = index + 1; i < end; ++i) {
            if (out_[i].widget.as<LayoutWidget::TabArrow>()) continue;
            last = std::max(last, bar->horizontal ? out_[i].x + out_[i].width : out_[i].y + out_[i].height);
        }
        bar->content_extent = last - start;
        bar->end = end;
    } else if (auto* scroll = out_[index].widget.as<LayoutWidget::Scroll>()) {
        const float padding = scroll->style ? scroll->style->padding : 0.0f;
        if (scroll->virtual_rows) {
            // Taken from the row count and not from the records: 100 rows of 20 with a gap of 4
            // and padding of 8 give 24 * 100 - 4 + 16 = 2412.
            const VirtualRows& rows = *scroll->virtual_rows;
            scroll->content_height =
                (rows.row_extent + rows.gap) * static_cast<float>(rows.count) - rows.gap + 2.0f * padding;
        } else {
            // The top padding is already in the children's positions, so only the bottom one is
            // added: from y = 100 to a last bottom of 340 with padding 8 gives 248.
            float bottom = y;
            for (std::size_t i = index + 1; i < end; ++i) bottom = std::max(bottom, out_[i].y + out_[i].height);
            scroll->content_height = (bottom - y) + padding;
        }
        scroll->end = end;
    }
}

// The number of records the read-back of `node` gives: its nodes and their link nodes.
std::size_t record_count(const LayoutTreeNode& node) {
    // An upper bound used for reserving: a link area without boxes is counted here but gets no
    // record.
    std::size_t count = 1;
    if (const auto* text = node.widget.as<LayoutWidget::Text>()) {
        if (const auto* markup = std::get_if<MarkupLayout>(&text->content)) count += markup->links.size();
    }
    for (const LayoutTreeNode& child : node.children) count += record_count(child);
    return count;
}

}  // namespace

void take_records(LayoutTreeNode&& root, const engine::LayoutTree& tree, float x, float y,
                  std::vector<LayoutNode>& out) {
    out.clear();
    out.reserve(record_count(root));
    Refresh fresh(tree, out, false, true);
    // The result can be ignored, since the walk only returns false when it works in place.
    fresh.node(root, Parent{x, y, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
}

void refresh_records(LayoutTreeNode& root, const engine::LayoutTree& tree, float x, float y,
                     std::vector<LayoutNode>& out) {
    const Parent window{x, y, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    if (!out.empty()) {
        Refresh in_place(tree, out, true);
        // The size test catches records left over at the end: if the last node went away, the
        // others all match but the list is one too long.
        if (in_place.node(root, window) && in_place.size() == out.size()) return;
    }
    // A walk that gave up may have overwritten some records already, so nothing of the list is
    // reused.
    out.clear();
    out.reserve(record_count(root));
    Refresh fresh(tree, out, false);
    fresh.node(root, window);
}

}  // namespace quillon_ui::system::layout

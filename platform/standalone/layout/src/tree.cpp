/*
 * Keeps a tree of layout nodes in numbered slots, where an id pairs a slot index with a
 * generation, so an id kept after its node is removed does not match the slot's next user. Edits
 * check the ids and child lists first, then relink nodes and mark the changed node and its
 * ancestors dirty. compute_layout passes the root to compute_node, stores the root's own box and
 * rounds the subtree when the last rounding no longer fits; layout then reads the result. The
 * slots live in a Store that a destroyed tree hands to a process-wide pool. The pool is guarded by
 * a mutex, while a tree's own methods take no lock.
 */
#include "quillon_layout/tree.hpp"

#include "compute.hpp"
#include "store.hpp"

#include "quillon_base/panic.hpp"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <utility>

namespace quillon_layout {

using namespace detail;

// The text gives the slot index without the generation, so errors about two nodes that used one
// slot in turn can read the same. The return after the switch is reached only by a kind that has
// no case.
std::string LayoutError::message() const {
    switch (kind) {
        case LayoutErrorKind::UnknownNode: return fmt::format("unknown layout node {}", node.index);
        case LayoutErrorKind::AlreadyHasParent: return fmt::format("layout node {} already has a parent", node.index);
        case LayoutErrorKind::WouldCreateCycle:
            return fmt::format("layout node {} cannot be a child of itself or of its descendants", node.index);
        case LayoutErrorKind::DuplicateChild:
            return fmt::format("layout node {} appears twice in one child list", node.index);
        case LayoutErrorKind::TooDeep:
            return fmt::format("layout node {} is nested deeper than {} levels", node.index, MAX_DEPTH);
    }
    return "unknown layout error";
}

namespace {

bool is_percent(Dimension d) { return d.kind == Dimension::Kind::Percent; }

// Derives the record's flags and box from its style, so it has to run after each write to
// record.style. The tree-wide counter moves only when the node's own flag flips: a left margin
// going from 0 to -8 counts one up, from -8 to -3 changes nothing, and back to 0 counts one down.
void refresh_style_flags(Store& store, NodeRecord& record) {
    const Style& s = record.style;
    const bool negative_margin = s.margin.left < 0 || s.margin.right < 0 || s.margin.top < 0 || s.margin.bottom < 0;
    if (negative_margin != record.has_negative_margin) {
        record.has_negative_margin = negative_margin;
        if (negative_margin) {
            ++store.negative_margin_nodes;
        } else {
            --store.negative_margin_nodes;
        }
    }
    record.uses_parent_size = is_percent(s.size.width) || is_percent(s.size.height) || is_percent(s.min_size.width) ||
                              is_percent(s.min_size.height) || is_percent(s.max_size.width) ||
                              is_percent(s.max_size.height) || is_percent(s.flex_basis);
    // The flex basis is left out here, unlike in the percentage test above: a node with only a
    // basis set has no size constraints by this flag.
    record.has_size_constraints = !s.size.width.is_auto() || !s.size.height.is_auto() || !s.min_size.width.is_auto() ||
                                  !s.min_size.height.is_auto() || !s.max_size.width.is_auto() ||
                                  !s.max_size.height.is_auto();
    record.box = resolve_box(s, {});
}

// The bounds test comes first because an id may hold an index this store has not reached. The
// generation catches stale ids: if slot 3 was at generation 7 when its node was removed, it is now
// at 8, and the id {3, 7} fails even when the slot is in use again.
bool is_alive(const Store& store, NodeId id) {
    return id.index < store.nodes.size() && store.nodes[id.index].alive &&
           store.nodes[id.index].generation == id.generation;
}

// Panics on a dead id, for methods that have no way to report one. The methods that change child
// lists return UnknownNode instead, except remove and remove_child. The reference points into the
// node array, so a later allocate may invalidate it.
NodeRecord& checked(Store& store, NodeId id) {
    if (!is_alive(store, id)) quillon::panic("layout node {} is not alive", id.index);
    return store.nodes[id.index];
}

// Walks all the way to the root without stopping at a node that is already dirty. The cost is
// therefore the depth of the node, and no ancestor can be left clean above a change.
void mark_dirty_upwards(Store& store, std::uint32_t index) {
    while (index != NO_INDEX) {
        store.nodes[index].dirty = true;
        index = store.nodes[index].parent;
    }
}

// Takes the most recently freed slot, or grows the arrays by one. A reused slot keeps the
// generation that was raised when its last node died, and its child list keeps its capacity. The
// caller links the node to parent and children afterwards.
std::uint32_t allocate(Store& store, const Style& style) {
    std::uint32_t index;
    if (!store.free_nodes.empty()) {
        index = store.free_nodes.back();
        store.free_nodes.pop_back();
    } else {
        // Nodes, caches and stamps are parallel arrays under one index, so they have to grow
        // together.
        index = static_cast<std::uint32_t>(store.nodes.size());
        store.nodes.emplace_back();
        store.caches.emplace_back();
        // A stamp of 0 means unmarked, since check_children compares with a value of at least 1.
        store.stamps.push_back(0);
    }
    NodeRecord& record = store.nodes[index];
    record.style = style;
    record.children.clear();
    record.parent = NO_INDEX;
    record.measure = NO_INDEX;
    record.alive = true;
    record.dirty = true;
    record.unrounded = {};
    record.rounded = {};
    record.has_negative_margin = false;  // a dead node's flag is no longer counted
    refresh_style_flags(store, record);
    ++store.live;
    return index;
}

/// Checks that `children` may become the child list of `parent` (kNoIndex for a node
/// not created yet): all alive, none twice, none with another parent, none an ancestor.
quillon::Expected<void, LayoutError> check_children(Store& store, std::uint32_t parent,
                                                    std::span<const NodeId> children) {
    // Raising the stamp makes all marks of earlier calls stale at once, so a check costs the
    // length of the list plus the depth of the parent, not the size of the tree.
    if (++store.stamp == 0) {  // wrapped: forget every old mark
        std::fill(store.stamps.begin(), store.stamps.end(), 0);
        store.stamp = 1;
    }
    for (NodeId child : children) {
        if (!is_alive(store, child)) return quillon::unexpected(LayoutError{LayoutErrorKind::UnknownNode, child});
        if (store.stamps[child.index] == store.stamp)
            return quillon::unexpected(LayoutError{LayoutErrorKind::DuplicateChild, child});
        store.stamps[child.index] = store.stamp;
        // A child that already belongs to this parent passes, because set_children may list
        // current children again; add_child has to refuse that case by itself.
        const std::uint32_t current = store.nodes[child.index].parent;
        if (current != NO_INDEX && current != parent)
            return quillon::unexpected(LayoutError{LayoutErrorKind::AlreadyHasParent, child});
    }
    // Follows the parent chain from the future parent, itself included, looking for a node marked
    // as a child above. An ancestor that has a parent of its own was already refused as
    // AlreadyHasParent, so what is found here is the topmost node of the chain. For a node not
    // created yet the loop does not run.
    for (std::uint32_t a = parent; a != NO_INDEX; a = store.nodes[a].parent) {
        if (store.stamps[a] == store.stamp)
            return quillon::unexpected(
                LayoutError{LayoutErrorKind::WouldCreateCycle, NodeId{a, store.nodes[a].generation}});
    }
    return {};
}

// The children stay alive and become roots of their own subtrees; only the links go, in both
// directions.
void detach_children(Store& store, NodeRecord& record) {
    for (NodeId child : record.children) store.nodes[child.index].parent = NO_INDEX;
    record.children.clear();
}

// Expects a list that check_children has accepted and a parent whose old children are detached:
// assign replaces the list without clearing the parent link of those who leave it.
void attach_children(Store& store, std::uint32_t parent, std::span<const NodeId> children) {
    NodeRecord& record = store.nodes[parent];
    record.children.assign(children.begin(), children.end());
    for (NodeId child : children) store.nodes[child.index].parent = parent;
}

/// Rounds every box of the subtree: absolute edges to whole pixels (halves away from
/// zero), sizes from the rounded edges, locations relative to the rounded parent.
void round_subtree(Store& store, std::uint32_t root) {
    struct Frame {
        std::uint32_t node;
        float parent_x;  // the parent's absolute position, unrounded and rounded
        float parent_y;
        float parent_rounded_x;
        float parent_rounded_y;
    };
    // An explicit stack instead of recursion. The order of visits does not matter, because each
    // frame carries all that its node needs from the parent.
    std::vector<Frame> stack{{root, 0, 0, 0, 0}};
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        NodeRecord& record = store.nodes[frame.node];
        const Layout& box = record.unrounded;
        const float x = frame.parent_x + box.location.x;
        const float y = frame.parent_y + box.location.y;
        const float left = std::round(x);
        const float top = std::round(y);
        // Rounding the far edge instead of the width keeps neighbours touching. A box at 10.4 with
        // width 20.4 ends at 30.8, so it spans 10 to 31 and is 21 wide, and a sibling starting at
        // 30.8 begins at 31 too. Rounding the width alone would give 20 and leave a gap.
        const float right = std::round(x + box.size.width);
        const float bottom = std::round(y + box.size.height);
        record.rounded =
            Layout{{left - frame.parent_rounded_x, top - frame.parent_rounded_y}, {right - left, bottom - top}};
        // Children get the unrounded position as well, so rounding errors do not add up from level
        // to level.
        for (NodeId child : record.children) stack.push_back({child.index, x, y, left, top});
    }
}

/// Makes every node dead and every slot free, keeping the memory: slots are handed out
/// again from index 0 up, under new generations.
void clear_nodes(Store& store) {
    store.free_nodes.clear();
    // Runs from the last slot down because allocate takes from the back of the free list, which
    // leaves slot 0 to be handed out first.
    for (std::uint32_t i = static_cast<std::uint32_t>(store.nodes.size()); i-- > 0;) {
        NodeRecord& record = store.nodes[i];
        // Dead slots had their generation raised when their node was removed; raising it here for
        // live ones makes the ids from before the clear fail is_alive.
        if (record.alive) {
            record.alive = false;
            ++record.generation;
        }
        record.children.clear();
        record.parent = NO_INDEX;
        record.measure = NO_INDEX;
        store.free_nodes.push_back(i);
    }
    store.measures.clear();
    store.free_measures.clear();
    store.live = 0;
    store.negative_margin_nodes = 0;
    store.rounded_root = NO_INDEX;
}

/// Arenas of destroyed trees, kept for the next trees: a tree built afresh then fills
/// memory the process already has (no vector growth, no page faults, child lists with
/// their capacity) and builds about as fast as a cleared one. Bounded in arenas and in
/// node slots; never destroyed, so a tree that outlives static destruction can still
/// hand its arena back.
class StorePool {
public:
    // Both limits hold at once. With 20,000 slots pooled, an arena of 16,000 is freed although
    // only one of the four places is taken, since 36,000 exceeds 32,768.
    static constexpr std::size_t MAX_STORES = 4;
    static constexpr std::size_t MAX_NODE_SLOTS = 32'768;

    static StorePool& instance() {
        static StorePool* pool = new StorePool;
        return *pool;
    }

    /// A pooled store, or a new one.
    std::unique_ptr<Store> take() {
        {
            const std::lock_guard lock(mutex_);
            if (!stores_.empty()) {
                std::unique_ptr<Store> store = std::move(stores_.back());
                stores_.pop_back();
                // Mirrors the addition in give. A pooled store is not touched, so its capacity is
                // still the number that was added.
                slots_ -= store->nodes.capacity();
                return store;
            }
        }
        // Reached after the lock's scope has ended, so other threads do not wait for this
        // allocation.
        return std::make_unique<Store>();
    }

    /// Keeps `store` emptied for a next tree, or frees it when the pool is full.
    void give(std::unique_ptr<Store> store) {
        // Emptying happens before the lock, as the store belongs to this call alone. The rounding
        // settings are reset with it, so that a tree which had switched rounding off does not pass
        // that on to the next one.
        clear_nodes(*store);
        store->rounding = true;
        store->rounded_with_rounding = false;
        const std::size_t slots = store->nodes.capacity();
        const std::lock_guard lock(mutex_);
        if (stores_.size() >= MAX_STORES || slots_ + slots > MAX_NODE_SLOTS) return;  // freed after unlocking
        slots_ += slots;
        stores_.push_back(std::move(store));
    }

    void release() {
        // Declared before the lock and so destroyed after it: the arenas are freed once the mutex
        // is open again.
        std::vector<std::unique_ptr<Store>> released;
        const std::lock_guard lock(mutex_);
        released.swap(stores_);
        slots_ = 0;
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Store>> stores_;
    std::size_t slots_ = 0;
};

}  // namespace

LayoutTree::LayoutTree() : store_(StorePool::instance().take()) {}

LayoutTree::~LayoutTree() {
    // A tree that was moved from holds no store and has nothing to give back.
    if (store_) StorePool::instance().give(std::move(store_));
}

void LayoutTree::release_pooled_memory() { StorePool::instance().release(); }
LayoutTree::LayoutTree(LayoutTree&&) noexcept = default;
LayoutTree& LayoutTree::operator=(LayoutTree&&) noexcept = default;

NodeId LayoutTree::new_leaf(const Style& style) {
    const std::uint32_t index = allocate(*store_, style);
    return {index, store_->nodes[index].generation};
}

NodeId LayoutTree::new_leaf_with_measure(const Style& style, MeasureFunction measure) {
    const NodeId id = new_leaf(style);
    set_measure(id, std::move(measure));
    return id;
}

quillon::Expected<NodeId, LayoutError> LayoutTree::new_node(const Style& style, std::span<const NodeId> children) {
    // The check comes before the allocation, so a refused child list leaves no half-made node
    // behind.
    if (auto checked_children = check_children(*store_, NO_INDEX, children); !checked_children)
        return quillon::unexpected(checked_children.error());
    const std::uint32_t index = allocate(*store_, style);
    attach_children(*store_, index, children);
    return NodeId{index, store_->nodes[index].generation};
}

quillon::Expected<NodeId, LayoutError> LayoutTree::new_node(const Style& style,
                                                            std::initializer_list<NodeId> children) {
    return new_node(style, std::span<const NodeId>(children.begin(), children.size()));
}

// Removes this one node, not its subtree: its children stay alive as roots. The former ancestors
// become dirty, and raising the generation makes every copy of the id stale.
void LayoutTree::remove(NodeId node) {
    Store& store = *store_;
    NodeRecord& record = checked(store, node);
    if (record.parent != NO_INDEX) {
        NodeRecord& parent = store.nodes[record.parent];
        std::erase(parent.children, node);
        mark_dirty_upwards(store, record.parent);
    }
    detach_children(store, record);
    // Resetting the entry destroys the callable, and whatever it captured, now instead of when the
    // slot is next used.
    if (record.measure != NO_INDEX) {
        store.measures[record.measure] = nullptr;
        store.free_measures.push_back(record.measure);
        record.measure = NO_INDEX;
    }
    if (record.has_negative_margin) --store.negative_margin_nodes;
    record.alive = false;
    record.parent = NO_INDEX;
    ++record.generation;
    store.free_nodes.push_back(node.index);
    --store.live;
    // The slot may go to another node, which must not pass for the root that was last rounded.
    if (store.rounded_root == node.index) store.rounded_root = NO_INDEX;
}

void LayoutTree::clear() { clear_nodes(*store_); }

void LayoutTree::reserve(std::size_t nodes) {
    Store& store = *store_;
    store.nodes.reserve(nodes);
    store.caches.reserve(nodes);
    store.stamps.reserve(nodes);
}

bool LayoutTree::contains(NodeId node) const { return is_alive(*store_, node); }

std::size_t LayoutTree::size() const { return store_->live; }

// Replaces the whole list. All checks run before the old children are detached, so an error leaves
// the tree as it was.
quillon::Expected<void, LayoutError> LayoutTree::set_children(NodeId parent, std::span<const NodeId> children) {
    Store& store = *store_;
    if (!is_alive(store, parent)) return quillon::unexpected(LayoutError{LayoutErrorKind::UnknownNode, parent});
    if (auto ok = check_children(store, parent.index, children); !ok) return ok;
    detach_children(store, store.nodes[parent.index]);
    attach_children(store, parent.index, children);
    mark_dirty_upwards(store, parent.index);
    return {};
}

quillon::Expected<void, LayoutError> LayoutTree::set_children(NodeId parent, std::initializer_list<NodeId> children) {
    return set_children(parent, std::span<const NodeId>(children.begin(), children.size()));
}

quillon::Expected<void, LayoutError> LayoutTree::add_child(NodeId parent, NodeId child) {
    Store& store = *store_;
    if (!is_alive(store, parent)) return quillon::unexpected(LayoutError{LayoutErrorKind::UnknownNode, parent});
    const NodeId one[] = {child};
    if (auto ok = check_children(store, parent.index, one); !ok) return ok;
    // The check above lets a current child pass, so without this test the child would be listed
    // twice.
    if (store.nodes[child.index].parent == parent.index)
        return quillon::unexpected(LayoutError{LayoutErrorKind::DuplicateChild, child});
    store.nodes[parent.index].children.push_back(child);
    store.nodes[child.index].parent = parent.index;
    mark_dirty_upwards(store, parent.index);
    return {};
}

// Returns false when the child is not in this parent's list, which covers stale ids as well. After
// a successful erase the child needs no check of its own, since remove takes a dying node out of
// its parent's list.
bool LayoutTree::remove_child(NodeId parent, NodeId child) {
    Store& store = *store_;
    NodeRecord& record = checked(store, parent);
    if (std::erase(record.children, child) == 0) return false;
    store.nodes[child.index].parent = NO_INDEX;
    mark_dirty_upwards(store, parent.index);
    return true;
}

std::span<const NodeId> LayoutTree::children(NodeId node) const { return checked(*store_, node).children; }

std::optional<NodeId> LayoutTree::parent(NodeId node) const {
    const std::uint32_t parent = checked(*store_, node).parent;
    if (parent == NO_INDEX) return std::nullopt;
    return NodeId{parent, store_->nodes[parent].generation};
}

const Style& LayoutTree::style(NodeId node) const { return checked(*store_, node).style; }

void LayoutTree::set_style(NodeId node, const Style& style) {
    NodeRecord& record = checked(*store_, node);
    // Setting an equal style leaves the node clean, so callers may set styles on every update
    // without forcing a new layout.
    if (record.style == style) return;
    record.style = style;
    refresh_style_flags(*store_, record);
    mark_dirty_upwards(*store_, node.index);
}

// The functions live in a separate array and the record holds an index into it. An empty function
// gives the entry back, a node that has one overwrites it in place, and otherwise a freed entry is
// used before the array grows. Functions are not compared, so each call makes the node dirty.
void LayoutTree::set_measure(NodeId node, MeasureFunction measure) {
    Store& store = *store_;
    NodeRecord& record = checked(store, node);
    if (!measure) {
        if (record.measure != NO_INDEX) {
            store.measures[record.measure] = nullptr;
            store.free_measures.push_back(record.measure);
            record.measure = NO_INDEX;
        }
    } else if (record.measure != NO_INDEX) {
        store.measures[record.measure] = std::move(measure);
    } else if (!store.free_measures.empty()) {
        record.measure = store.free_measures.back();
        store.free_measures.pop_back();
        store.measures[record.measure] = std::move(measure);
    } else {
        record.measure = static_cast<std::uint32_t>(store.measures.size());
        store.measures.push_back(std::move(measure));
    }
    mark_dirty_upwards(store, node.index);
}

// Meant for changes the tree cannot see, such as new content behind a measure function.
void LayoutTree::mark_dirty(NodeId node) {
    checked(*store_, node);
    mark_dirty_upwards(*store_, node.index);
}

bool LayoutTree::is_dirty(NodeId node) const { return checked(*store_, node).dirty; }

// Takes effect at the next compute_layout; until then layout goes on returning the kind of box the
// last run stored.
void LayoutTree::set_rounding(bool enabled) { store_->rounding = enabled; }

// Panics on a dead root, but returns TooDeep for a tree nested too far. The root may have a
// parent: its subtree is then laid out on its own, placed at 0, 0.
quillon::Expected<void, LayoutError> LayoutTree::compute_layout(NodeId root, Size<AvailableSpace> available) {
    Store& store = *store_;
    NodeRecord& record = checked(store, root);
    // Brings the space into a form the layout can rely on: NaN or infinity becomes max-content, a
    // definite -50 becomes 0, and the other kinds carry the value 0.
    const auto sanitise = [](AvailableSpace space) {
        if (!space.is_definite()) return AvailableSpace{space.kind, 0};
        if (!std::isfinite(space.value)) return AvailableSpace::max_content();
        return AvailableSpace::definite(std::max(space.value, 0.0f));
    };
    available = {sanitise(available.width), sanitise(available.height)};

    // These fields report on a single run, so what an earlier run left in them has to go first.
    store.depth = 0;
    store.too_deep_node = NO_INDEX;
    store.boxes_changed = false;
    LayoutInput in;
    in.parent = {available.width.is_definite() ? available.width.value : NONE,
                 available.height.is_definite() ? available.height.value : NONE};
    in.available = available;
    in.run_mode = RunMode::PerformLayout;
    const Size<float> size = compute_node(store, root.index, in);
    if (store.too_deep_node != NO_INDEX) {
        // Ancestors cached results made without the deep part: make the next call see it.
        mark_dirty_upwards(store, store.too_deep_node);
        const std::uint32_t deep = store.too_deep_node;
        return quillon::unexpected(LayoutError{LayoutErrorKind::TooDeep, NodeId{deep, store.nodes[deep].generation}});
    }
    // compute_node returns only a size, so the root's own box is compared and stored here.
    const Layout root_box{{0, 0}, size};
    if (!(record.unrounded == root_box)) store.boxes_changed = true;
    record.unrounded = root_box;
    // A parent's cached layout no longer matches the boxes this call has changed.
    for (std::uint32_t a = record.parent; a != NO_INDEX; a = store.nodes[a].parent)
        store.caches[a].has_performed = false;

    // Rounding depends on the boxes and on the root that serves as origin. It is skipped only if
    // no box changed, the same root was used last time and that run did round.
    if (store.rounding && (store.boxes_changed || store.rounded_root != root.index || !store.rounded_with_rounding)) {
        round_subtree(store, root.index);
    }
    store.rounded_root = root.index;
    store.rounded_with_rounding = store.rounding;
    return {};
}

const Layout& LayoutTree::layout(NodeId node) const {
    const NodeRecord& record = checked(*store_, node);
    return store_->rounded_with_rounding ? record.rounded : record.unrounded;
}

const Layout& LayoutTree::unrounded_layout(NodeId node) const { return checked(*store_, node).unrounded; }

}  // namespace quillon_layout

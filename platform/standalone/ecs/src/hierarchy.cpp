/*
 * Keeps each child's ChildOf link and its parent's Children list in step. The list upkeep sits in
 * the two hooks that install registers, so the functions that set or remove a parent only insert
 * or remove ChildOf. A link remembers its index in the list, which lets unlinking go straight to
 * the entry and leave a hole there.
 */
#include "quillon_ecs/hierarchy.hpp"

#include "hierarchy_access.hpp"
#include "quillon_ecs/commands.hpp"

#include <algorithm>
#include <unordered_set>

namespace quillon_ecs {

namespace {
constexpr std::uint32_t NO_SLOT = UINT32_MAX;
// Lists are compacted when they hold more holes than children (and a few at least).
constexpr std::size_t MIN_HOLES_BEFORE_COMPACTION = 16;
}  // namespace

bool Children::contains(Entity child) const {
    // Holes in slots_ are placeholder entities, so searching for a placeholder would otherwise
    // match a hole.
    return !child.is_placeholder() && std::find(slots_.begin(), slots_.end(), child) != slots_.end();
}

void HierarchyAccess::install(World& world) {
    ComponentDesc link;
    link.hooks.on_insert = [](World& w, Entity child) { link_child(w, child); };
    link.hooks.on_replace = [](World& w, Entity child) { unlink_child(w, child); };
    world.register_component<ChildOf>(std::move(link));
    world.register_component<Children>();
}

// The child must already have ChildOf. Its slot_ stays NO_SLOT when the parent is dead, which
// tells unlink_child that there is no entry to clear.
void HierarchyAccess::link_child(World& world, Entity child) {
    ChildOf* link = untracked<ChildOf>(world, child);
    link->slot_ = NO_SLOT;
    const Entity parent = link->parent;
    if (!world.contains(parent)) return;  // a link to a dead entity puts the child in no list
    Children* list = world.get_mut<Children>(parent);
    if (!list) {
        world.insert(parent, Children());
        list = world.get_mut<Children>(parent);
        link = untracked<ChildOf>(world, child);  // the child may be the parent itself, which just moved
    }
    link->slot_ = static_cast<std::uint32_t>(list->slots_.size());
    list->slots_.push_back(child);
    ++list->live_;
}

// Clears the entry instead of erasing it, because the siblings' slot_ values are indices into the
// same list and would shift.
void HierarchyAccess::unlink_child(World& world, Entity child) {
    ChildOf* link = untracked<ChildOf>(world, child);
    const Entity parent = link->parent;
    const std::uint32_t slot = link->slot_;
    link->slot_ = NO_SLOT;
    if (slot == NO_SLOT || !world.contains(parent)) return;
    Children* list = world.get_mut<Children>(parent);
    if (!list) return;
    if (slot < list->slots_.size() && list->slots_[slot] == child) {
        list->slots_[slot] = Entity();
    } else {
        // Not where the link says (the list was replaced by hand): find it, if it is there.
        auto found = std::find(list->slots_.begin(), list->slots_.end(), child);
        if (found == list->slots_.end()) return;
        *found = Entity();
    }
    --list->live_;
    while (!list->slots_.empty() && list->slots_.back().is_placeholder()) list->slots_.pop_back();
    // An empty list is taken off the parent. Return at once: list pointed to the component just
    // removed.
    if (list->live_ == 0) {
        world.remove<Children>(parent);
        return;
    }
    const std::size_t holes = list->slots_.size() - list->live_;
    // With 10 children left, 16 holes trigger compaction; with 20 left it takes 21.
    if (holes >= MIN_HOLES_BEFORE_COMPACTION && holes > list->live_) {
        std::vector<Entity> compact;
        compact.reserve(list->live_);
        for (Entity e : list->slots_) {
            if (e.is_placeholder()) continue;
            // Only a link that names this parent gets the new index; an entity in a list edited by
            // hand may belong elsewhere.
            if (ChildOf* other = untracked<ChildOf>(world, e); other && other->parent == parent) {
                other->slot_ = static_cast<std::uint32_t>(compact.size());
            }
            compact.push_back(e);
        }
        list->slots_ = std::move(compact);
    }
}

std::optional<Entity> parent_of(const World& world, Entity child) {
    if (const ChildOf* link = world.get<ChildOf>(child)) return link->parent;
    return std::nullopt;
}

void set_parent(World& world, Entity child, Entity parent) { world.insert(child, ChildOf(parent)); }

bool remove_parent(World& world, Entity child) { return world.remove<ChildOf>(child); }

// Depth first, parents before their children, without root itself. If root has children a and b,
// and a has child c, the result is a, c, b. The seen set stops the walk when links form a loop.
std::vector<Entity> descendants(const World& world, Entity root) {
    std::vector<Entity> out;
    std::vector<Entity> stack;
    std::unordered_set<Entity> seen{root};
    auto push_children = [&](Entity parent) {
        if (const Children* list = world.get<Children>(parent)) {
            std::vector<Entity> kids = list->to_vector();
            // Pushed in reverse, so the first child is popped first.
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
        }
    };
    push_children(root);
    while (!stack.empty()) {
        Entity e = stack.back();
        stack.pop_back();
        if (!world.contains(e) || !seen.insert(e).second) continue;
        out.push_back(e);
        push_children(e);
    }
    return out;
}

EntityCommands& EntityCommands::set_parent(Entity parent) {
    commands_.insert(entity_, ChildOf(parent));
    return *this;
}

}  // namespace quillon_ecs

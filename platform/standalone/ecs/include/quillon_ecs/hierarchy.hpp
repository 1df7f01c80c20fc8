#pragma once
// The parent link and the ordered child lists.
//
// A child carries `ChildOf` (its parent entity). The world keeps, on every parent, a
// `Children` component listing its children in the order their links were inserted,
// automatically: inserting a link appends the child to the parent's list; replacing it
// moves the child from the old parent's list to the end of the new one's; removing it,
// or despawning the child, takes the child out of the list; a parent whose last child
// leaves loses its `Children`. Despawning a parent despawns all its descendants
// (World::despawn). Links to entities that are not alive are kept as written but put
// the child in no list. Cycles are allowed (an entity may even name itself); every
// walk the framework makes is guarded against them.
//
// `Children` cannot be built or changed by hand. Every list operation is amortised O(1).

#include "quillon_ecs/entity.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace quillon_ecs {

class World;
struct HierarchyAccess;

/// The parent link of a child entity.
struct ChildOf {
    static constexpr std::string_view type_path = "quillon_ecs::ChildOf";

    explicit ChildOf(Entity parent_entity) : parent(parent_entity) {}

    /// The parent.
    Entity parent;

    friend bool operator==(const ChildOf& a, const ChildOf& b) { return a.parent == b.parent; }

private:
    friend struct HierarchyAccess;
    std::uint32_t slot_ = UINT32_MAX;  // position in the parent's list, kept by the world
};

/// The ordered children of a parent, kept by the world.
class Children {
public:
    static constexpr std::string_view type_path = "quillon_ecs::Children";

    Children(Children&&) noexcept = default;
    Children& operator=(Children&&) noexcept = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    /// Forward iterator over the children in order.
    class iterator {
    public:
        using value_type = Entity;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;
        iterator() = default;
        Entity operator*() const { return *at_; }
        iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

    private:
        friend class Children;
        iterator(const Entity* at, const Entity* end) : at_(at), end_(end) { skip(); }
        void skip() {
            while (at_ != end_ && at_->is_placeholder()) ++at_;
        }
        const Entity* at_ = nullptr;
        const Entity* end_ = nullptr;
    };

    iterator begin() const { return iterator(slots_.data(), slots_.data() + slots_.size()); }
    iterator end() const { return iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }
    /// Number of children.
    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }
    /// True when `child` is in the list.
    bool contains(Entity child) const;
    /// The children as a list, in order.
    std::vector<Entity> to_vector() const { return std::vector<Entity>(begin(), end()); }

private:
    friend struct HierarchyAccess;
    Children() = default;
    std::vector<Entity> slots_;  // placeholders mark children that left
    std::size_t live_ = 0;
};

/// The parent of `child` when it has a link, else nothing.
std::optional<Entity> parent_of(const World& world, Entity child);

/// Makes `child` a child of `parent` (inserts ChildOf).
void set_parent(World& world, Entity child, Entity parent);

/// Removes `child`'s parent link; false when it had none.
bool remove_parent(World& world, Entity child);

/// `root`'s descendants in depth-first pre-order (children in list order), each once,
/// even through cycles; `root` itself is not included.
std::vector<Entity> descendants(const World& world, Entity root);

}  // namespace quillon_ecs

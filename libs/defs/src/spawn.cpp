// Spawning entities from the definitions of a built database.
#include "quillon_defs/database.hpp"

#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/world.hpp>

#include <fmt/format.h>

namespace quillon_defs::database {
namespace {

using quillon_ecs::Entity;

// For failures that belong to the act of spawning and have no place in a definition file.
Diagnostic at_spawn(std::string message) {
    return Diagnostic(SourceLocation::synthetic(diagnostic::RUNTIME_MOD, diagnostic::SPAWN_FILE), std::move(message));
}

}  // namespace

// The single bounds check for ids; null means out of range.
const DefRecord* DefDatabase::record(DefId id) const {
    return id.index < defs.size() ? &defs[static_cast<std::size_t>(id.index)] : nullptr;
}

std::optional<DefId> DefDatabase::find(std::string_view id) const {
    const auto found = index.ids.find(id);
    if (found == index.ids.end()) return std::nullopt;
    return found->second;
}

quillon::Expected<std::vector<Entity>, Diagnostic> DefDatabase::spawn(DefId id, quillon_ecs::World& world) const {
    std::vector<DefId> ancestors;
    return spawn_recursive(id, world, ancestors);
}

quillon::Expected<Entity, Diagnostic> DefDatabase::spawn_root(DefId id, quillon_ecs::World& world) const {
    auto spawned = spawn(id, world);
    if (!spawned) return quillon::unexpected(std::move(spawned).error());
    // A successful result has at least one entity, and pre-order puts the root first, so front()
    // is the root.
    return spawned->front();
}

quillon::Expected<std::vector<Entity>, Diagnostic> DefDatabase::spawn_recursive(DefId id, quillon_ecs::World& world,
                                                                                std::vector<DefId>& ancestors) const {
    // Depth first with a stack of its own, so that no depth of children can exhaust the
    // call stack. Entities are created in pre-order, which is the order of the result; a
    // child is given ChildOf once its own subtree is done.
    struct Frame {
        DefId id;
        const DefRecord* def;
        Entity entity;
        // Index of the child to open next, which lets a frame resume where it stopped once a
        // child's subtree is done.
        std::size_t next_child;
    };
    std::vector<Frame> frames;
    // Mirrors ancestors as one flag per def, so the cycle test is a single lookup and not a search
    // of the stack. Both must be updated together.
    std::vector<bool> on_stack(defs.size(), false);
    for (const DefId ancestor : ancestors) {
        if (ancestor.index < defs.size()) on_stack[static_cast<std::size_t>(ancestor.index)] = true;
    }
    std::vector<Entity> spawned;
    // On failure the caller's ancestors are as they were.
    const std::size_t outer = ancestors.size();
    const auto fail = [&](Diagnostic diagnostic) {
        // Cuts off only the ids pushed by this call, however deep the walk was when it failed.
        ancestors.resize(outer);
        return quillon::unexpected(std::move(diagnostic));
    };

    const auto open = [&](DefId next) -> quillon::Expected<void, Diagnostic> {
        // Only defs still open on the current path count as a cycle. A def that lists the same
        // child twice spawns it twice, but A with child B with child A fails on the second A. The
        // range test comes first to guard the flag lookup; a bad index goes on to the record check
        // below.
        if (next.index < defs.size() && on_stack[static_cast<std::size_t>(next.index)]) {
            return quillon::unexpected(at_spawn(fmt::format("children cycle reaches {}", defs[next.index].id)));
        }
        const DefRecord* def = record(next);
        if (def == nullptr) return quillon::unexpected(at_spawn(std::string(DEF_ID_OUT_OF_RANGE)));
        if (def->abstract) {
            return quillon::unexpected(
                Diagnostic(def->location, fmt::format("cannot spawn abstract def '{}'", def->id)));
        }
        // Every component is built before the entity exists.
        std::vector<registry::BuiltComponent> built;
        // A component that fails to build returns from here with the world untouched by this def.
        built.reserve(def->components.size());
        for (const auto& [name, entry] : def->components) {
            auto component = registry::lookup_registered_component(registry, name, entry, index);
            if (!component) return quillon::unexpected(std::move(component).error());
            built.push_back(std::move(component).value());
        }
        const Entity entity = world.spawn();
        for (registry::BuiltComponent& component : built) std::move(component).insert(world, entity);
        spawned.push_back(entity);
        ancestors.push_back(next);
        on_stack[static_cast<std::size_t>(next.index)] = true;
        // Growing the vector can move the frames, so references to a frame do not survive a call
        // of open.
        frames.push_back({next, def, entity, 0});
        return {};
    };

    if (auto opened = open(id); !opened) return fail(std::move(opened).error());
    while (true) {
        // Fetched anew on each round, because open may have moved the frames and pop_back changes
        // which one is last.
        Frame& top = frames.back();
        if (top.next_child < top.def->children.size()) {
            // The index moves on before the child is opened, so coming back to this frame
            // continues with the next child. The string belongs to the def record and not to the
            // frame, and stays valid when frames grows.
            const std::string& child = top.def->children[top.next_child++];
            const std::optional<DefId> child_id = find(child);
            if (!child_id) {
                // Points at the children list where its location is known, otherwise at the def
                // itself.
                return fail(Diagnostic(top.def->children_location.value_or(top.def->location),
                                       fmt::format("unknown child def '{}'", child)));
            }
            if (auto opened = open(*child_id); !opened) return fail(std::move(opened).error());
            continue;
        }
        // Copied, because the pop on the next line destroys the frame that top refers to.
        const Frame done = top;
        frames.pop_back();
        ancestors.pop_back();
        // Lifts the mark so that a later sibling may use the same def.
        on_stack[static_cast<std::size_t>(done.id.index)] = false;
        if (frames.empty()) return spawned;
        // After the pop the last frame is the parent. For A with children B and C, where B has
        // child D, entities are created as A, B, D, C and linked as D to B, B to A, C to A.
        quillon_ecs::set_parent(world, done.entity, frames.back().entity);
    }
}

}  // namespace quillon_defs::database

#pragma once
// Commands: world operations queued now and applied later, in queue order.
//
// `world.commands()` gives a handle onto the world's queue. Queued commands are applied
// after the system run that queued them (the schedule's automatic sync point), at the
// end of every schedule run, after a trigger made outside any system, and whenever
// World::flush_commands is called. Commands queued while commands are being applied
// run in the same flush, after the ones already queued.
//
//     Commands commands = world.commands();
//     Entity e = commands.spawn(Position{}, Velocity{}).id();   // identifier usable now
//     commands.entity(other).insert(Hit{}).remove<Shield>();
//     commands.run([](World& w) { ... });                          // any operation
//
// Operations on an entity that no longer exists when the command runs are skipped:
// insert logs a warning, remove does nothing, despawn logs the despawn warning.

#include "quillon_ecs/world.hpp"

#include <quillon_base/log.hpp>

#include <string>
#include <type_traits>
#include <utility>

namespace quillon_ecs {

class EntityCommands;

class Commands {
public:
    explicit Commands(World& world) : world_(&world) {}

    /// Reserves an entity now and queues its spawn.
    EntityCommands spawn();
    /// Reserves an entity and queues its spawn with `components`.
    template <typename... Ts>
    EntityCommands spawn(Ts&&... components);
    /// Commands aimed at an existing entity.
    EntityCommands entity(Entity entity);

    /// Queues inserting components into `entity` (replacing the same types).
    template <typename... Ts>
    void insert(Entity entity, Ts&&... components) {
        push([entity, values = std::make_tuple(std::decay_t<Ts>(std::forward<Ts>(components))...)](World& w) mutable {
            if (!w.contains(entity)) {
                quillon::log::warn("quillon_ecs", "could not insert components into entity {}: it does not exist",
                                   entity);
                return;
            }
            std::apply([&](auto&... v) { w.insert(entity, std::move(v)...); }, values);
        });
    }
    /// Queues removing component T from `entity`.
    template <typename T>
    void remove(Entity entity) {
        push([entity](World& w) { w.remove<T>(entity); });
    }
    /// Queues despawning `entity` with its descendants.
    void despawn(Entity entity) {
        push([entity](World& w) { w.despawn(entity); });
    }
    /// Queues a global trigger of `event`.
    template <typename E>
    void trigger(E event) {
        push([event = std::move(event)](World& w) { w.trigger(event); });
    }
    /// Queues a trigger of `event` aimed at `target`.
    template <typename E>
    void trigger_targets(E event, Entity target) {
        push([event = std::move(event), target](World& w) { w.trigger_targets(event, target); });
    }
    /// Queues inserting resource R (replacing).
    template <typename R>
    void insert_resource(R value) {
        push([value = std::move(value)](World& w) mutable { w.insert_resource(std::move(value)); });
    }
    /// Queues inserting a default R when absent.
    template <typename R>
    void init_resource() {
        push([](World& w) { w.init_resource<R>(); });
    }
    /// Queues removing resource R.
    template <typename R>
    void remove_resource() {
        push([](World& w) { w.remove_resource<R>(); });
    }
    /// Queues sending an event into the buffered queue Events<E>.
    template <typename E>
    void send_event(E event) {
        push([event = std::move(event)](World& w) mutable { w.send_event(std::move(event)); });
    }
    /// Queues an arbitrary operation `op(World&)`.
    template <typename F>
    void run(F&& op) {
        push(std::forward<F>(op));
    }

    /// The world this handle queues onto.
    World& world() { return *world_; }

private:
    template <typename F>
    void push(F&& op) {
        world_->command_queue().push(std::forward<F>(op));
    }
    World* world_;
};

/// Commands aimed at one entity; each call queues one command.
class EntityCommands {
public:
    EntityCommands(Commands commands, Entity entity) : commands_(commands), entity_(entity) {}

    /// The entity (already reserved when it came from Commands::spawn).
    Entity id() const { return entity_; }
    /// Queues inserting components.
    template <typename... Ts>
    EntityCommands& insert(Ts&&... components) {
        commands_.insert(entity_, std::forward<Ts>(components)...);
        return *this;
    }
    /// Queues removing T.
    template <typename T>
    EntityCommands& remove() {
        commands_.remove<T>(entity_);
        return *this;
    }
    /// Queues making this entity a child of `parent` (inserts ChildOf).
    EntityCommands& set_parent(Entity parent);
    /// Queues despawning the entity with its descendants.
    void despawn() { commands_.despawn(entity_); }
    /// Queues a trigger of `event` aimed at this entity.
    template <typename E>
    EntityCommands& trigger(E event) {
        commands_.trigger_targets(std::move(event), entity_);
        return *this;
    }
    /// The underlying commands handle.
    Commands& commands() { return commands_; }

private:
    Commands commands_;
    Entity entity_;
};

inline EntityCommands Commands::spawn() { return spawn<>(); }

template <typename... Ts>
EntityCommands Commands::spawn(Ts&&... components) {
    Entity entity = world_->reserve_entity();
    push([entity, values = std::make_tuple(std::decay_t<Ts>(std::forward<Ts>(components))...)](World& w) mutable {
        std::apply([&](auto&... v) { w.spawn_reserved(entity, std::move(v)...); }, values);
    });
    return EntityCommands(*this, entity);
}

inline EntityCommands Commands::entity(Entity entity) { return EntityCommands(*this, entity); }

}  // namespace quillon_ecs

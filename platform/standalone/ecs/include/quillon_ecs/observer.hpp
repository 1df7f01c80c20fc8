#pragma once
// Observer events: values triggered on the world, delivered at once.
//
// World::trigger(event) runs, synchronously and in registration order, every observer
// registered for the event's type; World::trigger_targets(event, entity) also aims the
// event at one entity: observers registered on that entity run too, interleaved with
// the global ones in registration order. Observers receive the world and may change it,
// trigger further events (delivered at once, nested) and queue commands. An observer
// added while an event is being delivered first sees the next trigger; one removed
// while it is being delivered is not called again. Observers on an entity are dropped
// when the entity is despawned. Nothing is buffered: with no observer a trigger does
// nothing (see event.hpp for buffered queues).

#include "quillon_ecs/entity.hpp"

#include <cstdint>
#include <optional>

namespace quillon_ecs {

/// Identity of a registered observer, unique within its world.
struct ObserverId {
    std::uint64_t value = 0;
    friend constexpr bool operator==(ObserverId, ObserverId) = default;
};

/// What an observer receives besides the world.
template <typename E>
struct Trigger {
    /// The event.
    const E& event;
    /// The entity the event was aimed at; empty for a global trigger.
    std::optional<Entity> target;
    /// The observer being run.
    ObserverId observer;
};

}  // namespace quillon_ecs

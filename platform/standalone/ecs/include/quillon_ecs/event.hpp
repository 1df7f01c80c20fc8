#pragma once
// Buffered event queues, for readers that poll instead of observing.
//
// `Events<E>` is a resource holding a `CursorLog<E>`: writers send, each reader keeps
// its own `Cursor` and reads every event sent after it exactly once, whenever it gets
// round to it (see cursor_log.hpp for how long events are kept). For events that must
// reach their receivers at once, trigger observer events instead (observer.hpp).
//
//     world.send_event(Hit{...});
//     for (const Hit& hit : world.resource_mut<Events<Hit>>().read(my_cursor)) { ... }

#include "quillon_ecs/cursor_log.hpp"
#include "quillon_ecs/type_path.hpp"

#include <span>
#include <string>
#include <utility>

namespace quillon_ecs {

template <typename E>
class Events {
public:
    static std::string type_path() { return "quillon_ecs::Events<" + quillon_ecs::type_path<E>() + ">"; }

    /// Appends one event.
    void send(E event) { log_.push(std::move(event)); }
    /// Events after `cursor`, oldest first; moves the cursor past them. The span stays
    /// valid until the next send.
    std::span<const E> read(Cursor& cursor) { return log_.read(cursor); }
    /// Number of events after `cursor`.
    std::size_t unread(const Cursor& cursor) const { return log_.unread(cursor); }
    /// Number of events held.
    std::size_t size() const { return log_.size(); }
    /// Drops every held event.
    void clear() { log_.clear(); }

private:
    CursorLog<E> log_;
};

}  // namespace quillon_ecs

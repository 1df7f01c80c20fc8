#pragma once
// Forward declarations of the framework's public types.
//
// A header that only names these types (a pointer, a reference, a parameter of a
// declared function) includes this one instead of the full headers; a unit that uses
// them includes the header of each type. Every name below is defined in the header
// given beside it.

#include <cstdint>

namespace quillon_ecs {

// entity.hpp
class Entity;

// type_path.hpp
class TypeId;
template <typename T>
struct TypePath;

// tick.hpp
class Tick;
struct ComponentTicks;
struct SystemTicks;

// component.hpp
using ComponentId = std::uint32_t;
enum class ComponentEvent : std::uint8_t;
enum class ComponentStorage : std::uint8_t;
struct ComponentHooks;
struct ComponentChange;
struct ComponentDesc;
struct ComponentInfo;
class BoxedComponent;
template <typename T>
struct StorageOf;

// world.hpp
using ResourceId = std::uint32_t;
struct ResourceInfo;
class World;

// bulk_load.hpp
class BulkLoader;

// component_batch.hpp, component_column.hpp
class ComponentBatch;
class ComponentColumn;

// component_view.hpp
template <typename Term>
class ComponentView;

// query_terms.hpp, query.hpp
template <typename T>
struct With;
template <typename T>
struct Without;
template <typename T>
struct Added;
template <typename T>
struct Changed;
template <typename... Filters>
struct Or;
template <typename T>
struct Opt;
template <typename T>
struct Ticks;
template <typename T>
class Mut;
template <typename... Terms>
class QueryState;

// commands.hpp, command_queue.hpp
class Commands;
class EntityCommands;
class CommandQueue;

// hierarchy.hpp
struct ChildOf;
class Children;

// observer.hpp
struct ObserverId;
template <typename E>
struct Trigger;

// event.hpp
template <typename E>
class Events;

// cursor_log.hpp
class Cursor;
template <typename T>
class CursorLog;

// schedule.hpp
class SystemSet;
class ScheduleLabel;
class SystemConfigs;
class SetConfigs;
class Schedule;
class Schedules;

}  // namespace quillon_ecs

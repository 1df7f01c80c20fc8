#pragma once
// The `world` module: how scripts read and change the world. Scripts never see entity
// handles (they name entities by `quillon_save::SaveId`) nor component types (they name
// components, and the game decides which ones scripts may touch by handing the host a
// `ScriptBridges` table of adapters). Reads see the world as the call found it; every
// write waits as a `WorldChange` until the call has succeeded.
//
//     world::get(id, "Transform2d")              // the bridge's value, or () without one
//     world::set(id, "Transform2d", #{x: 1.0, y: 2.0, rotation: 0.0, scale: 1.0})
//     world::patch(id, "Transform2d", #{x: 5.0})  // known fields only
//     let rows = world::query(["Transform2d", "DisplayName"]);   // ascending save ids
//     world::apply("Transform2d", "x", rows.ids, rows.column("Transform2d", "x").add(1.0));
//
// Read functions need `world.read` (or `world.write`), write functions `world.write`.
// `make_component_bridge` and `numeric_column` build bridges for ordinary component types.

#include "quillon_script/call_context.hpp"
#include "quillon_script/index.hpp"
#include "quillon_script/values.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_rhai/engine.hpp>
#include <quillon_save/ids.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_script::world_api {

using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_rhai::Value;

/// A component value made from a script value, waiting to be inserted.
class BuiltComponent {
public:
    virtual ~BuiltComponent() = default;
    /// Inserts the value into `entity`, replacing a component of its type; does nothing
    /// when the entity no longer exists.
    virtual void insert(World& world, Entity entity) = 0;
};

/// Writes a whole column to entities positionally (one-shot).
class ColumnWriter {
public:
    virtual ~ColumnWriter() = default;
    virtual void write(World& world, std::span<const Entity> entities) = 0;
};

/// One field of a component that scripts read and write in bulk.
struct NumericColumn {
    /// One value per entity, in the order given.
    std::function<std::vector<double>(const World&, std::span<const Entity>)> get;
    /// A writer of the values, or a message refusing them.
    std::function<quillon::Expected<std::unique_ptr<ColumnWriter>, std::string>(const values::Column&)> set;
};

/// (save id, entity) of every entity with the component and a save id, in any order.
using EntityList = std::vector<std::pair<std::uint64_t, Entity>>;

/// One component exposed to scripts.
struct ComponentBridge {
    /// The component as a script value; nothing when the entity lacks it; or a message.
    std::function<quillon::Expected<std::optional<Value>, std::string>(const World&, Entity)> read;
    std::function<bool(const World&, Entity)> has;
    /// Converts a script value into a component, or refuses it; does not touch the world.
    std::function<quillon::Expected<std::unique_ptr<BuiltComponent>, std::string>(const Value&)> write;
    /// Removes the component; nothing when the entity is not alive.
    std::function<void(World&, Entity)> remove;
    /// The entities that have the component and a save id (shared: it may cache a query).
    std::shared_ptr<const std::function<EntityList(const World&)>> entities;
    /// The fields scripts may read and write in bulk, by name.
    std::map<std::string, NumericColumn, std::less<>> columns;
    /// When false, `set`, `patch`, `remove` and `apply` refuse the component.
    bool writable = false;
};

/// What the game exposes to scripts; shared with every call, never changed once built.
struct ScriptBridges {
    /// Spawns what a key names (a definition, typically), or gives a message; none means
    /// scripts may not spawn.
    std::function<quillon::Expected<void, std::string>(World&, std::string_view key)> spawner;
    /// By component name (exact text).
    std::map<std::string, ComponentBridge, std::less<>> bridges;
};

/// The rows of one query: save ids ascending, their entities, the names asked for.
struct Rows {
    static constexpr std::string_view type_path = "quillon_script::world_api::Rows";
    values::Ids ids;
    std::shared_ptr<const std::vector<Entity>> row_entities = std::make_shared<const std::vector<Entity>>();
    std::shared_ptr<const std::vector<std::string>> component_names =
        std::make_shared<const std::vector<std::string>>();
};

/// Registers `Rows` (named "Rows", with `ids`, `len` and `column`) and the static module
/// `world`.
void register_world_api(quillon_rhai::Engine& engine, std::shared_ptr<SharedCallContext> context);

// ---- bridges of ordinary component types ------------------------------------------------------

/// How a bridge converts component T: `to_value` gives the script value (or a message);
/// `from_value` builds a T from one (or a message).
template <typename T>
struct Conversions {
    std::function<quillon::Expected<Value, std::string>(const T&)> to_value;
    std::function<quillon::Expected<T, std::string>(const Value&)> from_value;
};

/// A built T that inserts itself when its entity is still alive.
template <typename T>
class TypedComponent final : public BuiltComponent {
public:
    explicit TypedComponent(T value) : value_(std::move(value)) {}
    void insert(World& world, Entity entity) override { world.try_insert(entity, std::move(value_)); }

private:
    T value_;
};

/// A bridge for component T (without columns): reads and writes through `conversions`,
/// lists entities with a query cached behind its own lock.
template <typename T>
ComponentBridge make_component_bridge(Conversions<T> conversions, bool writable) {
    ComponentBridge bridge;
    bridge.read = [to_value = conversions.to_value](
                      const World& world, Entity entity) -> quillon::Expected<std::optional<Value>, std::string> {
        const T* component = world.get<T>(entity);
        if (component == nullptr) return std::optional<Value>();
        auto value = to_value(*component);
        if (!value) return quillon::unexpected(std::move(value).error());
        return std::optional<Value>(std::move(*value));
    };
    bridge.has = [](const World& world, Entity entity) { return world.contains(entity) && world.has<T>(entity); };
    bridge.write = [from_value = conversions.from_value](
                       const Value& value) -> quillon::Expected<std::unique_ptr<BuiltComponent>, std::string> {
        auto built = from_value(value);
        if (!built) return quillon::unexpected(std::move(built).error());
        return std::unique_ptr<BuiltComponent>(std::make_unique<TypedComponent<T>>(std::move(*built)));
    };
    bridge.remove = [](World& world, Entity entity) {
        if (world.contains(entity)) world.remove<T>(entity);
    };
    struct Cached {
        std::mutex lock;
        quillon_ecs::QueryState<Entity, const quillon_save::SaveId, quillon_ecs::With<T>> query;
    };
    auto cached = std::make_shared<Cached>();
    bridge.entities = std::make_shared<const std::function<EntityList(const World&)>>([cached](const World& world) {
        EntityList list;
        if (!world.find_component_id<T>() || !world.find_component_id<quillon_save::SaveId>()) return list;
        const std::lock_guard<std::mutex> guard(cached->lock);
        cached->query.for_each(
            world, [&](Entity entity, const quillon_save::SaveId& id) { list.emplace_back(id.value, entity); });
        return list;
    });
    bridge.writable = writable;
    return bridge;
}

/// A numeric column of component T through accessors: `get(const T&)` gives the value as
/// a double (NaN for an entity without T), `set(T&, double)` stores one; values are written
/// positionally to as many entities as there are of both, skipping entities without T.
/// `writable` false refuses every write with "the component is read-only".
template <typename T, typename Get, typename Set>
NumericColumn numeric_column(Get get, Set set, bool writable) {
    NumericColumn column;
    column.get = [get](const World& world, std::span<const Entity> entities) {
        std::vector<double> out;
        out.reserve(entities.size());
        for (const Entity entity : entities) {
            const T* component = world.contains(entity) ? world.get<T>(entity) : nullptr;
            out.push_back(component != nullptr ? static_cast<double>(get(*component))
                                               : std::numeric_limits<double>::quiet_NaN());
        }
        return out;
    };
    class Writer final : public ColumnWriter {
    public:
        Writer(Set set, values::Column values) : set_(std::move(set)), values_(std::move(values)) {}
        void write(World& world, std::span<const Entity> entities) override {
            const std::size_t n = std::min(entities.size(), values_.size());
            for (std::size_t i = 0; i < n; ++i) {
                if (!world.contains(entities[i])) continue;
                if (T* component = world.get_mut<T>(entities[i])) set_(*component, (*values_.values)[i]);
            }
        }

    private:
        Set set_;
        values::Column values_;
    };
    column.set =
        [set, writable](const values::Column& values) -> quillon::Expected<std::unique_ptr<ColumnWriter>, std::string> {
        if (!writable) return quillon::unexpected(std::string("the component is read-only"));
        return std::unique_ptr<ColumnWriter>(std::make_unique<Writer>(set, values));
    };
    return column;
}

/// A numeric column over field `F` of component T (the accessor form above), converting
/// written values with `static_cast`.
template <typename T, typename F>
NumericColumn numeric_column(F T::*field, bool writable) {
    return numeric_column<T>([field](const T& component) { return static_cast<double>(component.*field); },
                             [field](T& component, double value) { component.*field = static_cast<F>(value); },
                             writable);
}

}  // namespace quillon_script::world_api

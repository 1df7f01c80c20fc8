/*
 * Gives scripts the world module and the Rows type that its query returns. A world function goes
 * through open_call, which charges its fixed work, takes the call's lock and turns formula scripts
 * away; component names are then looked up among the call's bridges. Reads go straight to the
 * world through a bridge. Writes are checked and their values converted while the script waits,
 * but the change itself is queued as a closure, and get does not look into that queue. A query
 * stores its entities in Rows, from which column later reads numbers row by row.
 */
#include "quillon_script/world_api.hpp"

#include "conversions.hpp"
#include "quillon_script/error.hpp"

#include <quillon_base/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace quillon_script::world_api {

namespace {

using quillon_rhai::Array;
using quillon_rhai::Map;
using quillon_rhai::NativeCallContext;
using Context = std::shared_ptr<SharedCallContext>;

constexpr std::string_view MODULE = "world";
// The log target for spawns that fail when their queued change runs.
constexpr std::string_view SPAWN_TARGET = "quillon_script::world_api";

// What the functions charge to the call's budget besides the interpreter's own count, set
// from their measured cost so that one charged operation costs about as much as one of the
// interpreter's cheapest function calls (bench_script, BM_ApiFunction): the fixed work of
// each function, and for those that walk entities or rows, their work per element.
constexpr std::uint64_t EXISTS_OPERATIONS = 12;
constexpr std::uint64_t HAS_OPERATIONS = 12;
constexpr std::uint64_t GET_OPERATIONS = 32;
constexpr std::uint64_t SET_OPERATIONS = 48;
constexpr std::uint64_t PATCH_OPERATIONS = 64;
constexpr std::uint64_t REMOVE_OPERATIONS = 24;
constexpr std::uint64_t SPAWN_OPERATIONS = 64;
constexpr std::uint64_t LIST_OPERATIONS = 32;  // count, query, column, apply: before their elements
// count: a quarter of an operation per entity listed; query: one per candidate and name
// tested; column: half of one per row read; apply: two per value written.

std::uint64_t times(std::uint64_t n, std::uint64_t factor) {
    // Stops at the largest value instead of wrapping, so a huge n cannot turn into a small charge.
    // The test divides because the product itself could overflow; with a factor of 2, any n above
    // 9223372036854775807 gives the maximum. The factor must not be 0, and query refuses an empty
    // name list before passing its size here.
    return n > std::numeric_limits<std::uint64_t>::max() / factor ? std::numeric_limits<std::uint64_t>::max()
                                                                  : n * factor;
}

// The call check of a world function, refused to formula scripts, after charging the
// function's fixed work.
CallLock open_call(SharedCallContext& context, NativeCallContext& native, std::uint64_t operations) {
    // The charge comes before the checks, so a call that is then refused has still paid for its
    // fixed work.
    charge_budget(context, native, operations);
    CallLock call = lock_call(context);
    require_not_formula(*call, MODULE);
    // The caller receives the lock and holds it for as long as it keeps this object, normally to
    // the end of its body.
    return call;
}

// Returns a reference into the call's bridge map, so it must not outlive that map. A call with no
// bridges at all gives the same error as an unknown name.
const ComponentBridge& find_bridge(const CallContext& call, std::string_view name) {
    if (call.bridges) {
        auto it = call.bridges->bridges.find(name);
        if (it != call.bridges->bridges.end()) return it->second;
    }
    raise(fmt::format("the component '{}' is not exposed to scripts", name));
}

// The write check: the permission, the bridge, its writable flag.
const ComponentBridge& writable_bridge(const CallContext& call, std::string_view name) {
    // Tested first, so a script without the permission gets that error even when the component
    // name is wrong as well.
    require_permission(call, Permission::WorldWrite);
    const ComponentBridge& bridge = find_bridge(call, name);
    if (!bridge.writable) raise(fmt::format("the component '{}' is read-only", name));
    return bridge;
}

// The reference points into the bridge and is valid only as long as the bridge is. The component
// name is used for the message alone.
const NumericColumn& find_column(const ComponentBridge& bridge, std::string_view component, std::string_view column) {
    auto it = bridge.columns.find(column);
    if (it == bridge.columns.end()) raise(fmt::format("'{}' has no numeric column '{}'", component, column));
    return it->second;
}

// The live entity a script's id names, or nothing.
std::optional<Entity> find_entity(const CallContext& call, std::int64_t id) {
    // Without this test the cast below would turn -1 into 18446744073709551615 and look that up.
    if (id < 0) return std::nullopt;
    const auto* index = call.world->get_resource<index::SaveIdIndex>();
    // A world without the index is treated as one where no id is known.
    if (index == nullptr) return std::nullopt;
    const Entity* entity = index->find(static_cast<std::uint64_t>(id));
    // An index entry is not enough: the entity it names must still be in the world.
    if (entity == nullptr || !call.world->contains(*entity)) return std::nullopt;
    return *entity;
}

// For functions that cannot go on without the entity. "exists" calls find_entity directly, because
// there a missing entity is an answer and not an error.
Entity resolve(const CallContext& call, std::int64_t id) {
    std::optional<Entity> entity = find_entity(call, id);
    if (!entity) raise(fmt::format("entity {} does not exist", id));
    return *entity;
}

// The closure owns the built component and holds the entity by value, so nothing in it refers back
// to the script call. Owning a unique_ptr makes it move-only.
void queue_insert(CallContext& call, std::unique_ptr<BuiltComponent> built, Entity entity) {
    queue_world_change(
        call, WorldChange([built = std::move(built), entity](World& world) mutable { built->insert(world, entity); }));
}

// Converts the script's value into a component without touching the world. A value that does not
// fit raises here, inside the script call, so no change is queued for it.
std::unique_ptr<BuiltComponent> build(const ComponentBridge& bridge, std::string_view component, const Value& value) {
    auto built = bridge.write(value);
    if (!built) raise(fmt::format("{}: {}", component, built.error()));
    return std::move(*built);
}

// ---- the functions ---------------------------------------------------------------------------

Value get(SharedCallContext& context, NativeCallContext& native, std::int64_t id, std::string_view component) {
    CallLock call = open_call(context, native, GET_OPERATIONS);
    require_world_read(*call);
    const Entity entity = resolve(*call, id);
    const ComponentBridge& bridge = find_bridge(*call, component);
    auto value = bridge.read(*call->world, entity);
    if (!value) raise(std::move(value).error());
    // A component the entity lacks comes back as an empty Value, while a failed read has already
    // raised above, so a script can tell the two apart.
    return value->has_value() ? std::move(**value) : Value();
}

// Reads the component as a record, replaces the given fields and queues a whole new component. A
// record of x 1 and y 2 patched with y 5 is written as x 1 and y 5. The starting record is the one
// in the world, without changes that are still queued.
void patch(SharedCallContext& context, NativeCallContext& native, std::int64_t id, std::string_view component,
           const Map& fields) {
    CallLock call = open_call(context, native, PATCH_OPERATIONS);
    const ComponentBridge& bridge = writable_bridge(*call, component);
    const Entity entity = resolve(*call, id);
    auto read = bridge.read(*call->world, entity);
    // A missing component is an error here, unlike in get, because there is no record to merge
    // into.
    if (!read || !read->has_value()) raise(fmt::format("entity {} has no '{}'", id, component));
    Value record = std::move(**read);
    if (!record.is_map()) raise(fmt::format("'{}' is not a record", component));
    Map& merged = record.map_mut();
    // Going through the fields in sorted order fixes which unknown name is reported when there are
    // several.
    for (const Map::Entry* entry : fields.sorted()) {
        // Only fields the record already has can be patched, so a misspelt name raises. The merge
        // works on a local copy, so an error halfway through changes nothing in the world.
        if (!merged.contains(entry->key.view())) {
            raise(fmt::format("'{}' has no field '{}'", component, entry->key.view()));
        }
        merged.set(entry->key, entry->value);
    }
    // The merged record passes through the same conversion as a value given to "set", which is
    // where a patched field of the wrong type is refused.
    queue_insert(*call, build(bridge, component, record), entity);
}

void apply(SharedCallContext& context, NativeCallContext& native, std::string_view component,
           std::string_view column_name, const values::Ids& ids, const values::Column& values) {
    // Checked before the lock and before any charge, so a mismatch is reported ahead of permission
    // or component errors.
    if (ids.size() != values.size()) raise(fmt::format("apply: {} ids but {} values", ids.size(), values.size()));
    CallLock call = open_call(context, native, LIST_OPERATIONS);
    // Comes on top of the fixed charge: 1000 ids cost 2000 operations more.
    charge_budget(context, native, times(ids.size(), 2));
    charge_data(*call, ids.size());
    const ComponentBridge& bridge = writable_bridge(*call, component);
    const NumericColumn& column = find_column(bridge, component, column_name);
    // The column prepares a writer from the values now, so unsuitable values raise in the script
    // and not when the change runs.
    auto writer = column.set(values);
    if (!writer) raise(fmt::format("{}.{}: {}", component, column_name, writer.error()));
    // Lets the line that resolves the ids work the same when the world has no index; the ids are
    // then looked up in an empty map. Being static and const, it is made once and shared.
    static const std::unordered_map<std::uint64_t, Entity> NO_INDEX;
    const auto* index = call->world->get_resource<index::SaveIdIndex>();
    std::vector<Entity> entities = conversions::resolve_save_ids(*ids.ids, index != nullptr ? index->by_id : NO_INDEX);
    // The ids were turned into entities above, during the call. Only the write waits, and the
    // closure owns both the writer and the entity list.
    queue_world_change(*call, WorldChange([writer = std::move(*writer), entities = std::move(entities)](World& world) {
        writer->write(world, entities);
    }));
}

Rows query(SharedCallContext& context, NativeCallContext& native, const Array& components) {
    std::vector<std::string> names = conversions::names_to_strings(components);
    // Refused before the lock, and needed below: names.front() requires at least one name.
    if (names.empty()) raise("query: name at least one component");
    Rows rows;
    {
        // Held only to the end of this block, so the lock is released before the rows are
        // returned.
        CallLock call = open_call(context, native, LIST_OPERATIONS);
        require_world_read(*call);
        const ComponentBridge& first = find_bridge(*call, names.front());
        // The first component supplies the candidates as pairs of id and entity; the others can
        // only remove some. Naming the rarest component first therefore makes the query cheaper.
        EntityList candidates = (*first.entities)(*call->world);
        // Charged before the filtering, from the unfiltered count: 500 candidates and 3 names cost
        // 1500 operations.
        charge_budget(context, native, times(candidates.size(), names.size()));
        for (std::size_t i = 1; i < names.size(); ++i) {
            // The lookup happens even when no candidates are left, so an unknown component name
            // raises whatever the world contains.
            const ComponentBridge& bridge = find_bridge(*call, names[i]);
            std::erase_if(candidates, [&](const auto& row) { return !bridge.has(*call->world, row.second); });
        }
        // Sorting by id gives scripts the same row order however the bridge happens to list its
        // entities.
        std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Counts only the rows that passed the filters, since those are what the script receives.
        charge_data(*call, candidates.size());
        std::vector<std::uint64_t> ids;
        std::vector<Entity> entities;
        ids.reserve(candidates.size());
        entities.reserve(candidates.size());
        // Both vectors are filled in step, so position i in ids and in row_entities is the same
        // entity. Scripts rely on this when they pair the ids with a column read from the same
        // rows.
        for (const auto& [id, entity] : candidates) {
            ids.push_back(id);
            entities.push_back(entity);
        }
        rows.ids.ids = std::make_shared<const std::vector<std::uint64_t>>(std::move(ids));
        rows.row_entities = std::make_shared<const std::vector<Entity>>(std::move(entities));
        // The names must be moved last because the lookups above still use them. They are kept so
        // that column can tell which components were asked for.
        rows.component_names = std::make_shared<const std::vector<std::string>>(std::move(names));
    }
    return rows;
}

values::Column column(SharedCallContext& context, NativeCallContext& native, const Rows& rows,
                      std::string_view component, std::string_view column_name) {
    const std::vector<std::string>& names = *rows.component_names;
    // Only components named in the query are allowed, because the query made sure that each row
    // had them. The check reads the rows alone, so it runs before the lock and the charges.
    if (std::find(names.begin(), names.end(), component) == names.end()) {
        raise(fmt::format("the query did not ask for '{}'", component));
    }
    const std::size_t n = rows.row_entities->size();
    CallLock call = open_call(context, native, LIST_OPERATIONS);
    // Whole-number division: five rows add 2 operations and a single row adds none beyond the
    // fixed charge.
    charge_budget(context, native, n / 2);
    charge_data(*call, n);
    const ComponentBridge& bridge = find_bridge(*call, component);
    const NumericColumn& numeric = find_column(bridge, component, column_name);
    // The numbers are read from the world at this moment, not at the time of the query.
    std::vector<double> got = numeric.get(*call->world, *rows.row_entities);
    // A bridge owes one value per row; hold it to that rather than trust it.
    got.resize(n, std::numeric_limits<double>::quiet_NaN());
    return values::Column{std::make_shared<const std::vector<double>>(std::move(got))};
}

std::shared_ptr<quillon_rhai::Module> world_module(const Context& context) {
    auto functions = std::make_shared<quillon_rhai::Module>(std::string(MODULE));
    functions->set_fn("query", [context](NativeCallContext& native, const Array& components) {
        return query(*context, native, components);
    });
    functions->set_fn("exists", [context](NativeCallContext& native, std::int64_t id) {
        CallLock call = open_call(*context, native, EXISTS_OPERATIONS);
        require_world_read(*call);
        // A negative or unknown id gives false and raises nothing.
        return find_entity(*call, id).has_value();
    });
    functions->set_fn("has", [context](NativeCallContext& native, std::int64_t id, std::string_view component) {
        CallLock call = open_call(*context, native, HAS_OPERATIONS);
        require_world_read(*call);
        // Raises for an entity that does not exist, so false always means a live entity without
        // the component.
        const Entity entity = resolve(*call, id);
        return find_bridge(*call, component).has(*call->world, entity);
    });
    functions->set_fn("get", [context](NativeCallContext& native, std::int64_t id, std::string_view component) {
        return get(*context, native, id, component);
    });
    functions->set_fn(
        "set", [context](NativeCallContext& native, std::int64_t id, std::string_view component, const Value& value) {
            CallLock call = open_call(*context, native, SET_OPERATIONS);
            const ComponentBridge& bridge = writable_bridge(*call, component);
            const Entity entity = resolve(*call, id);
            // The value is built before the queueing call is entered, so a value that is refused
            // leaves the queue as it was.
            queue_insert(*call, build(bridge, component, value), entity);
        });
    functions->set_fn("patch", [context](NativeCallContext& native, std::int64_t id, std::string_view component,
                                         const Map& fields) { patch(*context, native, id, component, fields); });
    functions->set_fn("remove", [context](NativeCallContext& native, std::int64_t id, std::string_view component) {
        CallLock call = open_call(*context, native, REMOVE_OPERATIONS);
        // Called only for its errors; the returned bridge is not kept, and the queued change finds
        // it again by name.
        writable_bridge(*call, component);
        const Entity entity = resolve(*call, id);
        queue_world_change(*call,
                           WorldChange([name = std::string(component), bridges = call->bridges, entity](World& world) {
                               auto it = bridges->bridges.find(name);
                               if (it != bridges->bridges.end()) it->second.remove(world, entity);
                           }));
    });
    functions->set_fn("despawn", [context](NativeCallContext& native, std::int64_t id) {
        CallLock call = open_call(*context, native, REMOVE_OPERATIONS);
        require_permission(*call, Permission::WorldWrite);
        // Resolved during the call, so an unknown id raises in the script; the queued change
        // carries only the entity.
        const Entity entity = resolve(*call, id);
        queue_world_change(*call, WorldChange([entity](World& world) { world.despawn(entity); }));
    });
    functions->set_fn("spawn", [context](NativeCallContext& native, std::string_view key) {
        CallLock call = open_call(*context, native, SPAWN_OPERATIONS);
        require_permission(*call, Permission::WorldWrite);
        // Both the bridges and the spawner inside them are optional, and the change below calls
        // the spawner without testing it again.
        if (!call->bridges || !call->bridges->spawner) raise("the game does not let scripts spawn entities");
        queue_world_change(*call, WorldChange([key = std::string(key), bridges = call->bridges](World& world) {
            auto spawned = bridges->spawner(world, key);
            // The script has moved on by the time this runs, so a failure can only be logged. For
            // the same reason spawn gives the script no id.
            if (!spawned) quillon::log::warn(SPAWN_TARGET, "world::spawn('{}'): {}", key, spawned.error());
        }));
    });
    functions->set_fn("apply", [context](NativeCallContext& native, std::string_view component, std::string_view name,
                                         const values::Ids& ids, const values::Column& values) {
        apply(*context, native, component, name, ids, values);
    });
    functions->set_fn("count", [context](NativeCallContext& native, std::string_view component) {
        CallLock call = open_call(*context, native, LIST_OPERATIONS);
        require_world_read(*call);
        const ComponentBridge& bridge = find_bridge(*call, component);
        // Builds the full entity list just to take its size, which is why the charge that follows
        // depends on the number of entities. It can only come afterwards, as n is unknown until
        // then: 100 entities add 25 operations, fewer than 4 add none.
        const std::size_t n = (*bridge.entities)(*call->world).size();
        charge_budget(*context, native, n / 4);
        return static_cast<std::int64_t>(n);
    });
    return functions;
}

}  // namespace

void register_world_api(quillon_rhai::Engine& engine, std::shared_ptr<SharedCallContext> context) {
    engine.register_type<Rows>("Rows");
    // Copies only the handle; the id vector itself is shared with the rows.
    engine.register_get("ids", [](const Rows& rows) { return rows.ids; });
    engine.register_fn("len", [](const Rows& rows) { return static_cast<std::int64_t>(rows.row_entities->size()); });
    // A method of Rows and not a function of the module, so a script must hold a query's result
    // before it can read a column.
    engine.register_fn("column",
                       [context](NativeCallContext& native, const Rows& rows, std::string_view component,
                                 std::string_view name) { return column(*context, native, rows, component, name); });
    engine.register_static_module(std::string(MODULE), world_module(context));
}

}  // namespace quillon_script::world_api

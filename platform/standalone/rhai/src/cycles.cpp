// The cycle collector. Reference counting frees everything except values that refer to
// themselves, which only cells of captured variables make possible: `obj.handler = || obj.x`
// stores in obj's cell a closure that holds the cell. Collection follows the usual trial
// deletion: among the objects reachable from the listed cells, references that come from
// inside that set are subtracted from each object's count; what is left over is referred to
// from outside (variables, host values, running code) and stays alive, with everything it
// reaches. The rest is garbage, and emptying its cells frees it.

#include "quillon_rhai/value.hpp"

#include <unordered_map>
#include <vector>

namespace quillon_rhai::detail {

namespace {

struct Registry {
    SharedCell* head = nullptr;
    std::size_t alive = 0;
    std::size_t created = 0;
    std::size_t alive_after_collection = 0;
};

// Never freed: cells may die after a thread's other thread-local objects are gone.
thread_local Registry* registry = nullptr;

Registry& cells() {
    if (registry == nullptr) registry = new Registry();
    return *registry;
}

/// Container objects a value refers to directly (strings, ranges and host objects cannot
/// take part in a cycle and are left out).
struct CycleNode {
    Type type;
    Object* object;
};

void add_child(const Value& value, std::vector<CycleNode>& out) {
    switch (value.type()) {
        case Type::Array:
        case Type::Map:
        case Type::FnPtr:
        case Type::Shared: out.push_back(CycleNode{value.type(), value.object_pointer()}); break;
        default: break;
    }
}

void children(const CycleNode& node, std::vector<CycleNode>& out) {
    switch (node.type) {
        case Type::Array:
            for (const Value& item : static_cast<ArrayObject*>(node.object)->data.items()) add_child(item, out);
            break;
        case Type::Map:
            for (const Map::Entry& entry : static_cast<MapObject*>(node.object)->data.entries())
                add_child(entry.value, out);
            break;
        case Type::FnPtr: {
            const FnPtr& fn = static_cast<FnPtrObject*>(node.object)->data;
            for (const Value& v : fn.curry()) add_child(v, out);
            for (const Value& v : fn.captures()) add_child(v, out);
            break;
        }
        case Type::Shared: add_child(static_cast<SharedCell*>(node.object)->value, out); break;
        default: break;
    }
}

}  // namespace

SharedCell::SharedCell() {
    Registry& r = cells();
    next = r.head;
    if (next != nullptr) next->prev = this;
    r.head = this;
    ++r.alive;
    ++r.created;
}

SharedCell::~SharedCell() {
    Registry& r = cells();
    if (prev != nullptr)
        prev->next = next;
    else
        r.head = next;
    if (next != nullptr) next->prev = prev;
    --r.alive;
}

std::size_t cells_created_since_collection() { return cells().created; }
std::size_t cells_alive_after_collection() { return cells().alive_after_collection; }

std::size_t collect_cycles() {
    Registry& r = cells();
    r.created = 0;
    // 1. Everything reachable from the cells, with its reference count.
    struct Info {
        Type type;
        std::int64_t refs;
        bool reachable = false;
    };
    std::unordered_map<Object*, Info> graph;
    std::vector<CycleNode> work;
    for (SharedCell* cell = r.head; cell != nullptr; cell = cell->next) work.push_back(CycleNode{Type::Shared, cell});
    std::vector<CycleNode> found;
    while (!work.empty()) {
        const CycleNode node = work.back();
        work.pop_back();
        if (!graph.emplace(node.object, Info{node.type, static_cast<std::int64_t>(node.object->refs)}).second) continue;
        found.clear();
        children(node, found);
        work.insert(work.end(), found.begin(), found.end());
    }
    // 2. Subtract the references from inside the set.
    for (const auto& [object, info] : graph) {
        found.clear();
        children(CycleNode{info.type, object}, found);
        for (const CycleNode& child : found) --graph.at(child.object).refs;
    }
    // 3. What is still referred to from outside, and what it reaches, is alive.
    for (const auto& [object, info] : graph) {
        if (info.refs > 0) work.push_back(CycleNode{info.type, object});
    }
    while (!work.empty()) {
        const CycleNode node = work.back();
        work.pop_back();
        Info& info = graph.at(node.object);
        if (info.reachable) continue;
        info.reachable = true;
        found.clear();
        children(node, found);
        work.insert(work.end(), found.begin(), found.end());
    }
    // 4. Empty the garbage cells; holding a reference to each keeps them valid meanwhile.
    std::vector<SharedCell*> garbage;
    for (const auto& [object, info] : graph) {
        if (!info.reachable && info.type == Type::Shared) {
            ++object->refs;
            garbage.push_back(static_cast<SharedCell*>(object));
        }
    }
    for (SharedCell* cell : garbage) cell->value.reset();
    for (SharedCell* cell : garbage) {
        if (--cell->refs == 0) destroy(Type::Shared, cell);
    }
    r.alive_after_collection = r.alive;
    return garbage.size();
}

}  // namespace quillon_rhai::detail

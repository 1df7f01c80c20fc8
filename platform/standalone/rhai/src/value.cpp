/*
 * Implements the script engine's values: reference-counted heap objects for strings, arrays, maps,
 * function pointers, ranges, custom data and shared cells, behind a small tagged Value. Value's
 * constructors and factories allocate an object and set the matching tag; readers use the object
 * in place, while the `_mut` accessors copy it first if others hold it too. Containers keep a
 * running DataSize of their contents, so each change to an item must adjust that total as well.
 * When a last reference goes, destroy frees the object by its tag, using a per-thread queue for
 * nested ones.
 */
#include "quillon_rhai/value.hpp"
#include "quillon_base/utf8.hpp"

#include "quillon_rhai/error.hpp"

#include "nodes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace quillon_rhai {

namespace detail {

TypeKey next_custom_type_key() {
    // Keys are handed out from 64 upwards, the first call getting 64 itself. Relaxed ordering is
    // enough because only the uniqueness of the number matters; no other data is published through
    // it.
    static std::atomic<std::uint32_t> next{64};
    return static_cast<TypeKey>(next.fetch_add(1, std::memory_order_relaxed));
}

namespace {

// The tag alone decides which class is deleted, so it must be the one the object was created
// under. The three kinds of range share one class. Types without a heap object fall through to the
// default and do nothing.
void destroy_now(Type type, Object* object) noexcept {
    switch (type) {
        case Type::String: delete static_cast<StringObject*>(object); break;
        case Type::Array: delete static_cast<ArrayObject*>(object); break;
        case Type::Map: delete static_cast<MapObject*>(object); break;
        case Type::FnPtr: delete static_cast<FnPtrObject*>(object); break;
        case Type::Range:
        case Type::RangeInclusive:
        case Type::StepRange: delete static_cast<RangeObject*>(object); break;
        case Type::Custom: delete static_cast<CustomObject*>(object); break;
        case Type::Shared: delete static_cast<SharedCell*>(object); break;
        default: break;
    }
}

// Objects whose last reference went while another object was being destroyed. Destroying
// them later, in a loop, keeps destruction flat however deeply values nest (a chain of a
// million closures each capturing the previous one must not recurse a million times).
struct Pending {
    Type type;
    Object* object;
};
// Never freed: values may still die after a thread's other thread-local objects are gone.
thread_local std::vector<Pending>* pending_destroys = nullptr;
// True while the outermost destroy on this thread is at work; calls made from within it queue
// their object instead of freeing it.
thread_local bool destroying = false;

}  // namespace

// For an array nested three deep, freeing the outer one drops the middle one, whose destroy call
// finds the flag set and only queues it. The loop then frees the middle one, which queues the
// inner one, and so on, so the stack stays equally shallow at any depth.
void destroy(Type type, Object* object) noexcept {
    if (destroying) {
        pending_destroys->push_back(Pending{type, object});
        return;
    }
    // The queue is made before the flag is set, so nested calls can push without testing for null.
    if (pending_destroys == nullptr) pending_destroys = new std::vector<Pending>();
    destroying = true;
    destroy_now(type, object);
    while (!pending_destroys->empty()) {
        // The entry is copied and removed before it is destroyed, because destroying it may push
        // more entries and move the vector's storage.
        const Pending next = pending_destroys->back();
        pending_destroys->pop_back();
        destroy_now(next.type, next.object);
    }
    // Cleared only once the queue has run dry; clearing it sooner would let nested calls recurse
    // again.
    destroying = false;
}

namespace {
// The new object already counts the reference of whoever receives it: the constructors below store
// it without raising `refs`, and the destructor deletes it when the count falls to zero.
StringObject* new_string(std::string text) {
    auto* object = new StringObject();
    object->text = std::move(text);
    return object;
}
}  // namespace

}  // namespace detail

std::string_view builtin_type_name(Type type) {
    switch (type) {
        case Type::Unit: return "()";
        case Type::Boolean: return "bool";
        case Type::Integer: return "i64";
        case Type::Floating: return "f64";
        case Type::Character: return "char";
        case Type::String: return "string";
        case Type::Array: return "array";
        case Type::Map: return "map";
        case Type::FnPtr: return "Fn";
        case Type::Range: return "range";
        case Type::RangeInclusive: return "range=";
        case Type::StepRange: return "StepRange";
        case Type::Custom: return "custom";
        case Type::Shared: return "shared";
    }
    // Reached only for a number outside the enum. With no default case above, compilers can warn
    // when a new type has no name.
    return "?";
}

// ---- ImmutableString --------------------------------------------------------------------

ImmutableString::ImmutableString(std::string_view text) : object_(detail::new_string(std::string(text))) {}
ImmutableString::ImmutableString(std::string text) : object_(detail::new_string(std::move(text))) {}
// Copies share one object and just raise its count. The pointer can be null after a Value has
// taken the object over.
ImmutableString::ImmutableString(const ImmutableString& other) noexcept : object_(other.object_) {
    if (object_ != nullptr) ++object_->refs;
}
ImmutableString::~ImmutableString() {
    // Deleted directly instead of through detail::destroy: a string holds no other values, so
    // freeing it can't set off a chain.
    if (object_ != nullptr && --object_->refs == 0) delete object_;
}

std::size_t ImmutableString::chars() const {
    if (object_ == nullptr) return 0;
    // A negative count means not counted yet. The result is kept in the shared object, so all
    // holders profit from one count; code that edits the text in place has to make the count
    // negative again.
    if (object_->chars < 0) object_->chars = static_cast<std::int64_t>(quillon::utf8_length(object_->text));
    return static_cast<std::size_t>(object_->chars);
}

std::size_t ImmutableString::hash() const {
    // A null handle hashes like empty text, so both find the same map entry.
    if (object_ == nullptr) return std::hash<std::string_view>()({});
    if (!object_->hashed) {
        // This must stay the same hash that Map::find computes for a plain string_view, or a key
        // stored one way would not be found the other way.
        object_->hash = std::hash<std::string_view>()(object_->text);
        object_->hashed = true;
    }
    return object_->hash;
}

// ---- Array ------------------------------------------------------------------------------

Array::Array(std::vector<Value> items) : items_(std::move(items)) { recompute_sizes(); }

void Array::push(Value value) {
    // The size is taken before the move below, which may leave `value` without its contents.
    content_.add(value.data_size());
    items_.push_back(std::move(value));
}

// The index may equal the current size, which appends; anything larger is undefined, since it is
// not checked.
void Array::insert(std::size_t index, Value value) {
    content_.add(value.data_size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

void Array::set(std::size_t index, Value value) {
    // The old item has to be measured while it is still in its slot. The index must be in range.
    content_.remove(items_[index].data_size());
    content_.add(value.data_size());
    items_[index] = std::move(value);
}

Value Array::remove(std::size_t index) {
    Value out = std::move(items_[index]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    // Measured on the value moved out, since its slot no longer exists.
    content_.remove(out.data_size());
    // An empty array goes back to exact zero instead of relying on what the separate removals
    // leave.
    if (items_.empty()) content_ = {};
    return out;
}

Value Array::pop() {
    // The array must not be empty; back() on an empty vector is undefined.
    Value out = std::move(items_.back());
    items_.pop_back();
    content_.remove(out.data_size());
    if (items_.empty()) content_ = {};
    return out;
}

void Array::clear() {
    items_.clear();
    content_ = {};
}

void Array::truncate(std::size_t n) {
    // Truncating never lengthens: a size at or above the current one changes nothing.
    if (n >= items_.size()) return;
    items_.resize(n);
    // The total is rebuilt from the items that are kept instead of subtracting each one dropped.
    recompute_sizes();
}

DataSize Array::data_size() const {
    // content_ covers only what the items hold; the array's own slots and its own level are added
    // here, on a copy. Three integers thus count as 3 array elements, and [[1, 2], 3] as 4: two in
    // the inner array and two in the outer.
    DataSize size = content_;
    size.arrays += items_.size();
    size.depth += 1;
    return size;
}

void Array::recompute_sizes() {
    content_ = {};
    for (const Value& item : items_) content_.add(item.data_size());
}

// ---- Map --------------------------------------------------------------------------------

namespace {
// Marks a free slot in index_. It is the largest 32-bit number, so no entry may ever have that
// position.
constexpr std::uint32_t EMPTY_SLOT = ~std::uint32_t{0};
}

// Gives the position in entries_, or something at or beyond its size if the key is missing, which
// is what callers test for. `hash` must be the hash of this same key.
std::size_t Map::find_index(std::string_view key, std::size_t hash) const {
    return probe(hash, [&](const Entry& entry) { return entry.key.view() == key; });
}

const Value* Map::find(std::string_view key) const {
    const std::size_t at = find_index(key, std::hash<std::string_view>()(key));
    // The pointer goes into entries_, so adding or removing a key can make it invalid.
    return at < entries_.size() ? &entries_[at].value : nullptr;
}

std::size_t Map::find_index(const ImmutableString& key) const {
    // Names the parser shared are the same string: equal without comparing text.
    return probe(key.hash(), [&](const Entry& entry) { return entry.key == key; });
}

const Value* Map::find(const ImmutableString& key) const {
    const std::size_t at = find_index(key);
    return at < entries_.size() ? &entries_[at].value : nullptr;
}

const Value* Map::find_hinted(const ImmutableString& key, std::uint32_t& hint) const {
    const std::size_t at = find_index(key);
    if (at >= entries_.size()) return nullptr;
    // The entry's position is reported only on a hit; a miss leaves `hint` untouched.
    hint = static_cast<std::uint32_t>(at);
    return &entries_[at].value;
}

// Refills the hash index from entries_, which itself stays as it is. The capacity must be a power
// of two, for the mask to work, and larger than the number of entries, so that a probe reaches a
// free slot. With capacity 8, a hash of 15 wants slot 7; if that is taken, the search wraps to
// slot 0.
void Map::rebuild_index(std::size_t capacity) {
    index_.assign(capacity, EMPTY_SLOT);
    const std::size_t mask = capacity - 1;
    for (std::size_t n = 0; n < entries_.size(); ++n) {
        // The hash stored in each entry saves hashing the key text again.
        std::size_t i = entries_[n].hash & mask;
        while (index_[i] != EMPTY_SLOT) i = (i + 1) & mask;
        index_[i] = static_cast<std::uint32_t>(n);
    }
}

Value* Map::slot_for_update(const ImmutableString& key, bool insert) {
    const std::size_t hash = key.hash();
    const std::size_t at = find_index(key);
    if (at < entries_.size()) return &entries_[at].value;
    if (!insert) return nullptr;
    // The entry is appended before the index is touched, so a rebuild picks it up together with
    // the others.
    entries_.push_back(Entry{key, Value(), hash});
    // Keeps the index at most half full, so probes stay short and end at a free slot. The first
    // entry creates 8 slots; 4 entries fit there, and the fifth, with 10 > 8, doubles it to 16.
    if (entries_.size() * 2 > index_.size()) {
        rebuild_index(std::max<std::size_t>(8, index_.size() * 2));
    } else {
        const std::size_t mask = index_.size() - 1;
        std::size_t i = hash & mask;
        while (index_[i] != EMPTY_SLOT) i = (i + 1) & mask;
        index_[i] = static_cast<std::uint32_t>(entries_.size() - 1);
    }
    // Valid only until entries_ changes again, since a later insertion may move its storage.
    return &entries_.back().value;
}

// Closes an in-place change by exchanging the old size for the new one. `before` must have been
// measured before the value was changed, or the total drifts.
void Map::finish_update(const DataSize& before, const Value& after) {
    content_.remove(before);
    content_.add(after.data_size());
}

void Map::set(ImmutableString key, Value value) {
    update(key, true, [&](Value& slot) { slot = std::move(value); });
}

// Takes the entry out and fills its place in entries_ with the last one, so nothing else has to
// move, but the entries don't keep their insertion order. A missing key gives nullopt.
std::optional<Value> Map::remove(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>()(key);
    const std::size_t at = find_index(key, hash);
    if (at >= entries_.size()) return std::nullopt;
    const std::size_t mask = index_.size() - 1;
    // Find the index slot that holds `at`, empty it and shift the probe run back.
    std::size_t hole = hash & mask;
    while (index_[hole] != at) hole = (hole + 1) & mask;
    index_[hole] = EMPTY_SLOT;
    // Say two keys both want slot 2 and sit in 2 and 3, and the first is removed. The second moves
    // from 3 back to 2; left where it was, a search for it would stop at the free slot 2 and miss
    // it.
    for (std::size_t j = (hole + 1) & mask; index_[j] != EMPTY_SLOT; j = (j + 1) & mask) {
        const std::size_t ideal = entries_[index_[j]].hash & mask;
        // Move the entry at j into the hole unless its ideal slot lies cyclically in (hole, j].
        const bool stays = hole <= j ? (ideal > hole && ideal <= j) : (ideal > hole || ideal <= j);
        // The second form of the test handles a run that wraps past the end: with the hole at 7
        // and j at 0, an entry wanting slot 0 stays, and one wanting slot 7 moves.
        if (!stays) {
            index_[hole] = index_[j];
            index_[j] = EMPTY_SLOT;
            hole = j;
        }
    }
    // The value is taken out first because the last entry may be moved over it next.
    Value out = std::move(entries_[at].value);
    const std::size_t last = entries_.size() - 1;
    // The last entry is about to change position, so the index slot holding its old number is
    // looked up, starting from its own hash, and pointed to `at` before the move.
    if (at != last) {
        std::size_t slot = entries_[last].hash & mask;
        while (index_[slot] != last) slot = (slot + 1) & mask;
        index_[slot] = static_cast<std::uint32_t>(at);
        entries_[at] = std::move(entries_[last]);
    }
    entries_.pop_back();
    content_.remove(out.data_size());
    if (entries_.empty()) content_ = {};
    return out;
}

void Map::clear() {
    entries_.clear();
    // With no slots left, the next insertion finds 1 * 2 > 0 and builds a fresh index of 8.
    index_.clear();
    content_ = {};
}

// Gives a stable order for a map whose storage order shifts on removal. Keys compare byte by byte,
// so "Z" comes before "a". The pointers refer to entries_ and hold only while the map is
// unchanged.
std::vector<const Map::Entry*> Map::sorted() const {
    std::vector<const Entry*> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) out.push_back(&entry);
    std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->key.view() < b->key.view(); });
    return out;
}

DataSize Map::data_size() const {
    // As with arrays, the map's own entries and level are added to a copy when asked for, not kept
    // in content_.
    DataSize size = content_;
    size.maps += entries_.size();
    size.depth += 1;
    return size;
}

// ---- FnPtr ------------------------------------------------------------------------------

void FnPtr::add_curry(Value value) {
    content_.add(value.data_size());
    curry_.push_back(std::move(value));
    // A direct call needs an empty curry list, so the first curried value rules it out.
    direct_arity_ = NO_DIRECT_ARITY;
}

DataSize FnPtr::data_size() const {
    DataSize size = content_;
    size.arrays += curry_.size();
    size.depth += 1;
    return size;
}
// Anonymous functions are told apart by their name prefix alone.
bool FnPtr::is_anonymous() const { return name_.view().starts_with("anon$"); }
void FnPtr::set_captures(std::vector<Value> captures) {
    captures_ = std::move(captures);
    // Captures and function may be set in either order, so both setters work the arity out again.
    update_direct_arity();
}
void FnPtr::set_function(std::shared_ptr<const detail::ScriptFunction> function) {
    function_ = std::move(function);
    update_direct_arity();
}
// update_direct_arity copies compiled_arity as it is, so "not compiled" must be the same number as
// "no direct arity".
static_assert(FnPtr::NO_DIRECT_ARITY == detail::ScriptFunction::NOT_COMPILED);
// A direct call is possible only with a function set, nothing curried, and exactly as many
// captures as the function declares. With 2 declared and 1 set so far, the result is still
// NO_DIRECT_ARITY.
void FnPtr::update_direct_arity() {
    const detail::ScriptFunction* fn = function_.get();
    const bool direct = fn != nullptr && curry_.empty() && captures_.size() == fn->num_captures;
    direct_arity_ = direct ? fn->compiled_arity : NO_DIRECT_ARITY;
}

// ---- Value ------------------------------------------------------------------------------

Value::Value(std::string_view text) : type_(Type::String) { payload_.object = detail::new_string(std::string(text)); }
Value::Value(std::string text) : type_(Type::String) { payload_.object = detail::new_string(std::move(text)); }
Value::Value(ImmutableString text) : type_(Type::String) {
    // Takes over the reference `text` holds, so the count stays the same; clearing its pointer
    // keeps its destructor from giving that reference back.
    payload_.object = text.object_;
    text.object_ = nullptr;
    // A null handle becomes a new empty string, so that a string Value has an object behind it and
    // readers need no null test.
    if (payload_.object == nullptr) payload_.object = detail::new_string({});
}
Value::Value(Array array) : type_(Type::Array) {
    auto* object = new detail::ArrayObject();
    object->data = std::move(array);
    payload_.object = object;
}
Value::Value(Map map) : type_(Type::Map) {
    auto* object = new detail::MapObject();
    object->data = std::move(map);
    payload_.object = object;
}
Value::Value(FnPtr fn) : type_(Type::FnPtr) { payload_.object = new detail::FnPtrObject(std::move(fn)); }

// Stores the bounds as given; inclusive and exclusive ranges differ only in the tag, so readers
// must look at the type to know whether `end` belongs to the range.
Value Value::range(std::int64_t start, std::int64_t end, bool inclusive) {
    auto* object = new detail::RangeObject();
    object->start = start;
    object->end = end;
    Value out;
    out.type_ = inclusive ? Type::RangeInclusive : Type::Range;
    out.payload_.object = object;
    return out;
}

Value Value::step_range(std::int64_t start, std::int64_t end, std::int64_t step) {
    auto* object = new detail::RangeObject();
    object->start = start;
    object->end = end;
    object->step = step;
    Value out;
    out.type_ = Type::StepRange;
    out.payload_.object = object;
    return out;
}

// The pointer has lost its static type, so `key` is the only record of what it refers to and must
// match it.
Value Value::custom_raw(TypeKey key, std::shared_ptr<void> pointer) {
    auto* object = new detail::CustomObject();
    object->key = key;
    object->pointer = std::move(pointer);
    Value out;
    out.type_ = Type::Custom;
    out.payload_.object = object;
    return out;
}

// Moves the value into a cell of its own. Values that refer to the same cell see each other's
// changes, unlike arrays and maps, which are copied on write.
Value Value::make_shared(Value inner) {
    auto* cell = new detail::SharedCell();
    cell->value = std::move(inner);
    Value out;
    out.type_ = Type::Shared;
    out.payload_.object = cell;
    return out;
}

ImmutableString Value::as_immutable_string() const {
    auto* object = this->object<detail::StringObject>();
    // The count is raised first because the handle built from the raw pointer takes over a
    // reference and releases it when destroyed. The Value must hold a string.
    ++object->refs;
    return ImmutableString(object);
}

// Copies on write: if others hold the array too, this Value gets its own copy first, so the change
// doesn't reach them. With a count of 3, the old object drops to 2 and this Value alone holds the
// copy.
Array& Value::array_mut() {
    auto* object = this->object<detail::ArrayObject>();
    if (object->refs > 1) {
        auto* copy = new detail::ArrayObject();
        copy->data = object->data;
        // Lowered only after the copy has succeeded, so an exception while copying leaves the
        // count right. It can't reach zero here, as it was above 1.
        --object->refs;
        payload_.object = copy;
        return copy->data;
    }
    return object->data;
}

// Copies on write as array_mut does; pointers found earlier in the shared map still refer to the
// old object.
Map& Value::map_mut() {
    auto* object = this->object<detail::MapObject>();
    if (object->refs > 1) {
        auto* copy = new detail::MapObject();
        copy->data = object->data;
        --object->refs;
        payload_.object = copy;
        return copy->data;
    }
    return object->data;
}

FnPtr& Value::fn_ptr_mut() {
    auto* object = this->object<detail::FnPtrObject>();
    if (object->refs > 1) {
        // Copies the whole function pointer, so adding curried values or captures to this one
        // doesn't change the others.
        auto* copy = new detail::FnPtrObject(object->data);
        --object->refs;
        payload_.object = copy;
        return copy->data;
    }
    return object->data;
}

// These three read the object without checking the tag, so the Value must be a range or a step
// range.
std::int64_t Value::range_start() const { return object<detail::RangeObject>()->start; }
std::int64_t Value::range_end() const { return object<detail::RangeObject>()->end; }
std::int64_t Value::range_step() const { return object<detail::RangeObject>()->step; }

// Measures what a value holds. Strings count their bytes, not characters; containers answer from
// their running totals, without a walk over the items; numbers and other plain values count as
// nothing.
DataSize Value::data_size() const {
    switch (type_) {
        case Type::String: return DataSize{0, 0, object<detail::StringObject>()->text.size(), 0};
        case Type::Array: return as_array().data_size();
        case Type::Map: return as_map().data_size();
        // A function pointer without curried values counts as nothing, not even as a level of
        // depth.
        case Type::FnPtr: return as_fn_ptr().curry().empty() ? DataSize{} : as_fn_ptr().data_size();
        case Type::Shared: return flatten_ref().data_size();
        default: return {};
    }
}

// A shared value reports the type of what its cell holds.
std::string_view Value::builtin_type_name() const { return quillon_rhai::builtin_type_name(flatten_ref().type_); }

// ---- errors -----------------------------------------------------------------------------

namespace {
std::string with_position(const std::string& message, Position position) {
    if (position.is_none()) return message;
    return fmt::format("{} (line {}, position {})", message, position.line, position.column);
}
}  // namespace

std::string ParseError::to_string() const { return with_position(message, position); }
std::string EvalError::to_string() const { return with_position(message, position); }

EvalError runtime_error(std::string message) {
    EvalError error;
    error.kind = ErrorKind::Runtime;
    // The script-visible value copies the text first; the next statement moves `message` away, so
    // these two can't be swapped.
    error.value = Value(std::string_view(message));
    error.message = std::move(message);
    return error;
}

}  // namespace quillon_rhai

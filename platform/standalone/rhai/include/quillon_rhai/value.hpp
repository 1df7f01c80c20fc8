#pragma once
// Script values: a 16-byte tagged value. Units, booleans, integers, floats and characters
// live inline; strings, arrays, maps, function pointers, ranges and custom host values are
// reference-counted objects. Strings are immutable and shared; arrays and maps have value
// semantics through copy-on-write, so copying a value never copies its elements.
//
// Values are not thread-safe: an engine and its values belong to the thread that made them
// (captured variables are listed per thread for the cycle collector).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_rhai {

class Value;
class Array;
class Map;
class FnPtr;

/// The kinds of value. `shared` is the cell of a variable captured by a closure; values
/// handed to the host are never shared cells.
enum class Type : std::uint8_t {
    Unit,
    Boolean,
    Integer,
    Floating,
    Character,
    String,
    Array,
    Map,
    FnPtr,
    Range,
    RangeInclusive,
    StepRange,
    Custom,
    Shared,
};

/// Key of a value's type in function overloads: builtin types use their `Type` number,
/// custom types a number handed out once per C++ type.
using TypeKey = std::uint16_t;

/// Matches a parameter of any type.
inline constexpr TypeKey ANY_TYPE = 0xFFFF;

/// The key of a builtin type.
constexpr TypeKey type_key(Type type) { return static_cast<TypeKey>(type); }

namespace detail {
TypeKey next_custom_type_key();
}

/// The key of the custom type T (stable for the life of the process).
template <typename T>
TypeKey custom_type_key() {
    static const TypeKey key = detail::next_custom_type_key();
    return key;
}

/// Sizes of a value for the engine's limits: array elements, map entries and string bytes
/// it holds, nested values included, and how deeply arrays and maps nest in it.
struct DataSize {
    std::uint64_t arrays = 0;
    std::uint64_t maps = 0;
    std::uint64_t strings = 0;
    std::uint32_t depth = 0;

    /// Adds the sizes of a contained value; depth becomes the larger of the two.
    void add(const DataSize& other) {
        arrays += other.arrays;
        maps += other.maps;
        strings += other.strings;
        if (other.depth > depth) depth = other.depth;
    }
    /// Removes the sizes of a contained value (depth stays an upper bound).
    void remove(const DataSize& other) {
        arrays -= other.arrays;
        maps -= other.maps;
        strings -= other.strings;
    }
};

namespace detail {

/// Header of every reference-counted value object (single-threaded count).
struct Object {
    std::uint32_t refs = 1;
};

struct StringObject;
struct ArrayObject;
struct MapObject;
struct FnPtrObject;
struct RangeObject;
struct CustomObject;
struct SharedCell;
struct ScriptFunction;

void destroy(Type type, Object* object) noexcept;

}  // namespace detail

/// A shared, immutable UTF-8 string (the script's `string`).
class ImmutableString {
public:
    /// The empty string (allocates nothing).
    ImmutableString() noexcept : object_(nullptr) {}
    ImmutableString(std::string_view text);
    ImmutableString(std::string text);
    ImmutableString(const char* text) : ImmutableString(std::string_view(text)) {}
    ImmutableString(const ImmutableString& other) noexcept;
    ImmutableString(ImmutableString&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ImmutableString& operator=(ImmutableString other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ImmutableString();

    /// The text.
    std::string_view view() const;
    /// Length in bytes.
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    /// Number of characters (Unicode scalar values), cached after the first call.
    std::size_t chars() const;
    /// Hash of the text, cached after the first call.
    std::size_t hash() const;

    friend bool operator==(const ImmutableString& a, const ImmutableString& b) {
        return a.object_ == b.object_ || a.view() == b.view();
    }
    friend bool operator<(const ImmutableString& a, const ImmutableString& b) { return a.view() < b.view(); }

private:
    friend class Value;
    explicit ImmutableString(detail::StringObject* adopted) : object_(adopted) {}
    detail::StringObject* object_;
};

/// A script value.
class Value {
public:
    Value() noexcept { payload_.i = 0; }
    Value(bool b) noexcept : type_(Type::Boolean) {
        payload_.i = 0;
        payload_.b = b;
    }
    template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char32_t> &&
             !std::is_same_v<I, char>) Value(I i)
    noexcept : type_(Type::Integer) { payload_.i = static_cast<std::int64_t>(i); }
    Value(double f) noexcept : type_(Type::Floating) { payload_.f = f; }
    Value(char32_t c) noexcept : type_(Type::Character) {
        payload_.i = 0;
        payload_.c = c;
    }
    Value(std::string_view text);
    Value(const char* text) : Value(std::string_view(text)) {}
    Value(std::string text);
    Value(ImmutableString text);
    Value(Array array);
    Value(Map map);
    Value(FnPtr fn);

    /// `start..end` or `start..=end`.
    static Value range(std::int64_t start, std::int64_t end, bool inclusive);
    /// The value of `range(start, end, step)`; `step` is not zero.
    static Value step_range(std::int64_t start, std::int64_t end, std::int64_t step);
    /// A custom host value held by shared pointer.
    template <typename T>
    static Value custom(std::shared_ptr<T> object) {
        return custom_raw(custom_type_key<T>(), std::static_pointer_cast<void>(std::move(object)));
    }
    static Value custom_raw(TypeKey key, std::shared_ptr<void> object);
    /// A shared cell holding `inner` (what a captured variable becomes).
    static Value make_shared(Value inner);

    Value(const Value& other) noexcept : payload_(other.payload_), type_(other.type_) {
        if (is_object()) ++payload_.object->refs;
    }
    Value(Value&& other) noexcept : payload_(other.payload_), type_(other.type_) { other.type_ = Type::Unit; }
    // Both assignments take `other` before releasing what this held: `other` may live inside
    // it (a variable given a field of the map it holds, `p = p.x`).
    Value& operator=(const Value& other) noexcept {
        const Payload payload = other.payload_;
        const Type type = other.type_;
        if (other.is_object()) ++payload.object->refs;
        release();
        payload_ = payload;
        type_ = type;
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            const Payload payload = other.payload_;
            const Type type = other.type_;
            other.type_ = Type::Unit;
            release();
            payload_ = payload;
            type_ = type;
        }
        return *this;
    }
    ~Value() { release(); }

    /// Makes this value `()`.
    void reset() noexcept {
        release();
        type_ = Type::Unit;
    }
    /// Makes this value `()` without releasing what it holds: for a value that holds no
    /// object, or a copy whose count was never taken (a cell lent to a frame).
    void forget() noexcept { type_ = Type::Unit; }
    /// Replaces the number of a value that is an integer already.
    void set_int_in_place(std::int64_t i) noexcept { payload_.i = i; }

    Type type() const { return type_; }
    /// The key used to pick function overloads (the custom type's key for custom values).
    TypeKey type_key() const;
    bool is_unit() const { return type_ == Type::Unit; }
    bool is_bool() const { return type_ == Type::Boolean; }
    bool is_int() const { return type_ == Type::Integer; }
    bool is_float() const { return type_ == Type::Floating; }
    bool is_char() const { return type_ == Type::Character; }
    bool is_string() const { return type_ == Type::String; }
    bool is_array() const { return type_ == Type::Array; }
    bool is_map() const { return type_ == Type::Map; }
    bool is_fn_ptr() const { return type_ == Type::FnPtr; }
    bool is_custom() const { return type_ == Type::Custom; }
    bool is_shared() const { return type_ == Type::Shared; }
    bool is_range() const { return type_ == Type::Range || type_ == Type::RangeInclusive; }
    /// True for the reference-counted kinds.
    bool is_object() const { return type_ >= Type::String; }

    bool as_bool() const { return payload_.b; }
    std::int64_t as_int() const { return payload_.i; }
    double as_float() const { return payload_.f; }
    char32_t as_char() const { return payload_.c; }
    std::string_view as_string() const;
    ImmutableString as_immutable_string() const;
    const Array& as_array() const;
    /// Mutable access to an array, copying it first when it is shared.
    Array& array_mut();
    /// The text of a string held by nothing else, to append to in place; null otherwise.
    std::string* unique_string();
    const Map& as_map() const;
    Map& map_mut();
    const FnPtr& as_fn_ptr() const;
    FnPtr& fn_ptr_mut();
    /// Start, end and step of a range value (step 1 for `..` and `..=`).
    std::int64_t range_start() const;
    std::int64_t range_end() const;
    std::int64_t range_step() const;
    /// The custom object when this value holds a T, else null.
    template <typename T>
    std::shared_ptr<T> as_custom() const {
        if (type_ != Type::Custom || custom_key() != custom_type_key<T>()) return nullptr;
        return std::static_pointer_cast<T>(custom_pointer());
    }
    TypeKey custom_key() const;
    const std::shared_ptr<void>& custom_pointer() const;

    /// The value inside a shared cell (the value itself when it is not shared).
    const Value& flatten_ref() const;
    Value& flatten_mut();
    /// A copy that is never a shared cell.
    Value flatten() const { return flatten_ref(); }
    /// Borrow count of a shared cell (see the engine's data-race check).
    std::uint32_t& shared_borrows() const;

    /// Sizes of this value for the limits.
    DataSize data_size() const;

    /// Name of a builtin type as `type_of` gives it ("i64", "string", ...); custom values
    /// give "custom" here (the engine knows their registered names).
    std::string_view builtin_type_name() const;

    /// The reference-counted object of this value, or null (for the cycle collector).
    detail::Object* object_pointer() const noexcept { return is_object() ? payload_.object : nullptr; }

    void swap(Value& other) noexcept {
        std::swap(payload_, other.payload_);
        std::swap(type_, other.type_);
    }

private:
    friend class ImmutableString;
    void release() noexcept {
        if (is_object() && --payload_.object->refs == 0) detail::destroy(type_, payload_.object);
    }
    template <typename O>
    O* object() const {
        return static_cast<O*>(payload_.object);
    }

    union Payload {
        bool b;
        std::int64_t i;
        double f;
        char32_t c;
        detail::Object* object;
    };
    Payload payload_;
    Type type_ = Type::Unit;
};

/// An array of values with cached data sizes. Elements are changed through its methods so
/// that the sizes stay right; `edit` hands out the vector and recomputes them afterwards.
class Array {
public:
    Array() = default;
    Array(std::vector<Value> items);

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const Value& operator[](std::size_t index) const { return items_[index]; }
    const Value* begin() const;
    const Value* end() const;
    const std::vector<Value>& items() const { return items_; }

    void reserve(std::size_t n) { items_.reserve(n); }
    void push(Value value);
    void insert(std::size_t index, Value value);
    void set(std::size_t index, Value value);
    /// Removes and returns the element at `index`.
    Value remove(std::size_t index);
    /// Removes and returns the last element.
    Value pop();
    void clear();
    /// Keeps the first `n` elements.
    void truncate(std::size_t n);
    /// Changes element `index` in place through `f(Value&)`, keeping the sizes right.
    template <typename F>
    decltype(auto) update(std::size_t index, F&& f);
    /// Runs `f(std::vector<Value>&)` and recomputes the sizes afterwards.
    template <typename F>
    decltype(auto) edit(F&& f);

    /// Sizes of the elements (not counting this array's own length).
    const DataSize& content_size() const { return content_; }
    /// Sizes of this array as a value: its elements plus its own length and one level.
    DataSize data_size() const;

    /// Recomputes the cached sizes from the elements.
    void recompute_sizes();

private:
    std::vector<Value> items_;
    DataSize content_;
};

/// An object map from string keys to values. Lookups hash; `sorted` gives the entries in
/// key order, the order in which scripts see keys.
class Map {
public:
    struct Entry {
        ImmutableString key;
        Value value;
        std::size_t hash;
    };

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    /// The value under `key`, or null.
    const Value* find(std::string_view key) const;
    const Value* find(const ImmutableString& key) const;
    const Value* find(const char* key) const { return find(std::string_view(key)); }
    const Value* find(const std::string& key) const { return find(std::string_view(key)); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    /// `find` for a caller that keeps `hint`, where the key was the last time: that entry is
    /// tried first, and the hint follows the key when it moved.
    const Value* find(const ImmutableString& key, std::uint32_t& hint) const {
        if (hint < entries_.size() && entries_[hint].key == key) [[likely]]
            return &entries_[hint].value;
        return find_hinted(key, hint);
    }

    /// Inserts or replaces the value under `key`.
    void set(ImmutableString key, Value value);
    /// Changes the value under `key` through `f(Value&)`, inserting `()` first when the key
    /// is missing and `insert` is true. Returns false when the key is missing and not inserted.
    template <typename F>
    bool update(const ImmutableString& key, bool insert, F&& f);
    /// `update` of a key that is there (false when it is not), found with a hint as `find`
    /// takes one.
    template <typename F>
    bool update(const ImmutableString& key, std::uint32_t& hint, F&& f);
    /// Removes the value under `key` and returns it.
    std::optional<Value> remove(std::string_view key);
    void clear();

    /// The entries in no fixed order.
    const std::vector<Entry>& entries() const { return entries_; }
    /// Entries in key order (bytewise).
    std::vector<const Entry*> sorted() const;

    /// Sizes of the values (not counting this map's own entries).
    const DataSize& content_size() const { return content_; }
    /// Sizes of this map as a value.
    DataSize data_size() const;

private:
    const Value* find_hinted(const ImmutableString& key, std::uint32_t& hint) const;
    std::size_t find_index(std::string_view key, std::size_t hash) const;
    std::size_t find_index(const ImmutableString& key) const;
    /// The entry whose hash is `hash` and that `same` accepts, or size() when none.
    template <typename Same>
    std::size_t probe(std::size_t hash, Same&& same) const {
        if (index_.empty()) return entries_.size();
        const std::size_t mask = index_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint32_t at = index_[i];
            if (at == ~std::uint32_t{0}) return entries_.size();
            if (entries_[at].hash == hash && same(entries_[at])) return at;
        }
    }
    Value* slot_for_update(const ImmutableString& key, bool insert);
    void finish_update(const DataSize& before, const Value& after);
    /// Runs `f` on `slot` and re-measures the map's content from the slot's size before.
    template <typename F>
    void update_measured(Value& slot, F& f);
    void rebuild_index(std::size_t capacity);

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> index_;  // open addressing over entries_; empty slots hold ~0
    DataSize content_;
};

/// A function pointer: a function name, curried leading arguments and, for closures and
/// pointers made from a script function, the function itself and the shared cells it captured.
class FnPtr {
public:
    explicit FnPtr(ImmutableString name) : name_(std::move(name)) {}

    const ImmutableString& name() const { return name_; }
    const std::vector<Value>& curry() const { return curry_; }
    void add_curry(Value value);
    /// Sizes for the limits: curried arguments count as the elements of an array.
    DataSize data_size() const;
    /// True for closures (their names begin with "anon$").
    bool is_anonymous() const;

    /// The script function this pointer was made from, when known.
    const std::shared_ptr<const detail::ScriptFunction>& function() const { return function_; }
    void set_function(std::shared_ptr<const detail::ScriptFunction> function);
    /// Shared cells captured by a closure.
    const std::vector<Value>& captures() const { return captures_; }
    void set_captures(std::vector<Value> captures);
    /// The number of arguments with which a call runs `function()`'s compiled body on its
    /// own: its arity when the body is compiled, nothing is curried and the captures are
    /// the function's; else NO_DIRECT_ARITY. One comparison tells the instruction loop all.
    std::uint32_t direct_arity() const { return direct_arity_; }
    static constexpr std::uint32_t NO_DIRECT_ARITY = 0xFFFF'FFFFu;

private:
    void update_direct_arity();

    ImmutableString name_;
    std::vector<Value> curry_;
    DataSize content_;
    std::vector<Value> captures_;
    std::shared_ptr<const detail::ScriptFunction> function_;
    std::uint32_t direct_arity_ = NO_DIRECT_ARITY;
};

static_assert(sizeof(Value) == 16);

/// The name `type_of` gives a builtin type.
std::string_view builtin_type_name(Type type);

// ---- inline parts that need complete types --------------------------------------------

namespace detail {
struct StringObject : Object {
    std::string text;
    mutable std::size_t hash = 0;
    mutable std::int64_t chars = -1;
    mutable bool hashed = false;
};
struct ArrayObject : Object {
    Array data;
};
struct MapObject : Object {
    Map data;
};
struct FnPtrObject : Object {
    explicit FnPtrObject(FnPtr fn) : data(std::move(fn)) {}
    FnPtr data;
};
struct RangeObject : Object {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t step = 1;
};
struct CustomObject : Object {
    TypeKey key = 0;
    std::shared_ptr<void> pointer;
};
/// The cell of a captured variable. Cells are the only way values can refer to themselves
/// (through a closure kept in the variable it captures), so every live cell is listed for
/// the cycle collector (see collect_cycles).
struct SharedCell : Object {
    SharedCell();
    ~SharedCell();
    Value value;
    std::uint32_t borrows = 0;
    SharedCell* prev = nullptr;
    SharedCell* next = nullptr;
};

/// Frees values that only keep each other alive through captured variables (a map holding a
/// closure that captured the map). Values referred to from anywhere else are untouched.
/// Returns how many cells were freed. Runs on the calling thread's values.
std::size_t collect_cycles();
/// Cells made on this thread since the last collection, and cells alive after it.
std::size_t cells_created_since_collection();
std::size_t cells_alive_after_collection();
}  // namespace detail

inline std::string_view ImmutableString::view() const {
    return object_ != nullptr ? std::string_view(object_->text) : std::string_view();
}
inline std::string_view Value::as_string() const { return object<detail::StringObject>()->text; }
inline std::string* Value::unique_string() {
    if (type_ != Type::String) return nullptr;
    auto* text = object<detail::StringObject>();
    if (text->refs != 1) return nullptr;
    text->hashed = false;
    text->chars = -1;
    return &text->text;
}
inline const Map& Value::as_map() const { return object<detail::MapObject>()->data; }
inline const FnPtr& Value::as_fn_ptr() const { return object<detail::FnPtrObject>()->data; }
inline TypeKey Value::custom_key() const { return object<detail::CustomObject>()->key; }
inline const std::shared_ptr<void>& Value::custom_pointer() const { return object<detail::CustomObject>()->pointer; }
inline TypeKey Value::type_key() const { return type_ == Type::Custom ? custom_key() : static_cast<TypeKey>(type_); }

inline const Value* Array::begin() const { return items_.data(); }
inline const Value* Array::end() const { return items_.data() + items_.size(); }

template <typename F>
decltype(auto) Array::update(std::size_t index, F&& f) {
    Value& slot = items_[index];
    content_.remove(slot.data_size());
    struct Fix {
        Array* self;
        Value* slot;
        ~Fix() { self->content_.add(slot->data_size()); }
    } fix{this, &slot};
    return f(slot);
}

template <typename F>
decltype(auto) Array::edit(F&& f) {
    struct Fix {
        Array* self;
        ~Fix() { self->recompute_sizes(); }
    } fix{this};
    return f(items_);
}

inline const Value& Value::flatten_ref() const {
    return type_ == Type::Shared ? object<detail::SharedCell>()->value : *this;
}
inline Value& Value::flatten_mut() { return type_ == Type::Shared ? object<detail::SharedCell>()->value : *this; }
inline std::uint32_t& Value::shared_borrows() const { return object<detail::SharedCell>()->borrows; }
inline const Array& Value::as_array() const { return object<detail::ArrayObject>()->data; }

template <typename F>
void Map::update_measured(Value& slot, F& f) {
    struct Fix {
        Map* self;
        DataSize before;
        Value* slot;
        ~Fix() { self->finish_update(before, *slot); }
    } fix{this, slot.data_size(), &slot};
    f(slot);
}

template <typename F>
bool Map::update(const ImmutableString& key, bool insert, F&& f) {
    Value* slot = slot_for_update(key, insert);
    if (slot == nullptr) return false;
    update_measured(*slot, f);
    return true;
}

template <typename F>
bool Map::update(const ImmutableString& key, std::uint32_t& hint, F&& f) {
    auto* slot = const_cast<Value*>(find(key, hint));
    if (slot == nullptr) return false;
    if (slot->is_object()) {
        update_measured(*slot, f);
        return true;
    }
    // A number, bool, character or unit holds no data: only what replaces it may.
    struct Fix {
        Map* self;
        Value* slot;
        ~Fix() {
            if (slot->is_object()) self->content_.add(slot->data_size());
        }
    } fix{this, slot};
    f(*slot);
    return true;
}

}  // namespace quillon_rhai

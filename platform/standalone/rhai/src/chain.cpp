// Postfix chains: `a.b[c].d(e)`. Reading walks pointers without copying containers. Writing
// (assignment, or a method that may change its object) walks mutably: every container on the
// path is made unique first (copy-on-write), getters and setters write custom values back,
// and the sizes of every container on the path are kept for the limits.

#include "interp.hpp"
#include "quillon_base/utf8.hpp"
#include "value_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace quillon_rhai::detail {

namespace {

// Step values of a whole chain sit in one flat list: an index step owns one entry, a method step
// one per argument, a property step none. This returns where step k's entries start. For
// `a.b[c].d(e, f)` the steps are b, [c] and d, so k = 2 gives 1 and k = 3 gives 3, the full count.
std::size_t values_before(const std::vector<ChainStep>& steps, std::size_t k) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < k; ++i) {
        if (steps[i].kind == ChainStep::Kind::Index)
            count += 1;
        else if (steps[i].kind == ChainStep::Kind::Method)
            count += steps[i].args.size();
    }
    return count;
}

// Converts a character index to a byte offset by decoding from the start, so the cost grows with
// the index. An index past the end stops at `text.size()`.
std::size_t char_offset(std::string_view text, std::size_t index) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < index && offset < text.size(); ++i) quillon::next_utf8(text, &offset);
    return offset;
}

/// Byte offsets of the characters a range selects: ends count from the end when negative and
/// are clamped to the string; a range that ends before it starts selects nothing.
std::pair<std::size_t, std::size_t> char_range(std::string_view text, const Value& range) {
    // Positions are counted in characters, not bytes. With "hello" (length 5), `-3..-1` normalises
    // to 2 and 4 and selects characters 2 and 3.
    const auto length = static_cast<std::int64_t>(quillon::utf8_length(text));
    auto normal = [length](std::int64_t at) { return at < 0 ? at + length : at; };
    const std::int64_t first = std::clamp<std::int64_t>(normal(range.range_start()), 0, length);
    std::int64_t last = normal(range.range_end());
    // An inclusive end becomes exclusive by adding one, but the comparison comes first: an end at
    // or past the length turns into the length, so the largest integer is not incremented and
    // cannot overflow. On 5 characters `1..=9` ends at 5.
    if (range.type() == Type::RangeInclusive) last = last >= length ? length : last + 1;
    // The lower bound is `first`, not 0, so `3..1` becomes the empty range 3 to 3 and the unsigned
    // conversion of `last - first` below does not see a negative number.
    last = std::clamp<std::int64_t>(last, first, length);
    const std::size_t begin = char_offset(text, static_cast<std::size_t>(first));
    // The second count starts at `begin` rather than at the start of the text, so the result is
    // relative and `begin` has to be added back.
    const std::size_t end = begin + char_offset(text.substr(begin), static_cast<std::size_t>(last - first));
    return {begin, end};
}

}  // namespace

// Carries out one evaluation or one assignment of a single chain. Step values are computed first;
// then `walk_ro` follows pointers for reading, or `walk_mut` recurses down the path and writes
// changes back as it returns. The member fields hold what the end of a mutable walk needs, so one
// object serves one walk.
class ChainWalker {
public:
    // Selects what `finish` does at the end of a mutable walk: call a method on the value reached,
    // replace it, or combine it with the right-hand side.
    enum class Mode : std::uint8_t { Method, Assign, OpAssign };

    // `values_` gets its full size here and is not resized later, which keeps the argument
    // pointers taken into it valid. `steps_` refers into the node, so the node must outlive the
    // walker.
    ChainWalker(Interp& interp, const ChainNode* chain)
        : in_(interp), chain_(chain), steps_(chain->steps), values_(values_before(chain->steps, chain->steps.size())) {}

    /// Takes the index and argument values computed already (by compiled code), in order.
    void take_step_values(Value* computed) {
        // `computed` must hold at least as many values as the chain needs, in the order
        // `values_before` counts them. They are moved out, so the caller must not rely on their
        // contents afterwards.
        for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = std::move(computed[i]);
        have_values_ = true;
    }

    // Runs before any reference into the root or its containers is taken, because an index or
    // argument expression may itself change those variables. Evaluation goes left to right, so
    // `a[i].f(x)` computes i, then x, and only then looks at a.
    void evaluate_step_values() {
        if (have_values_) return;
        std::size_t at = 0;
        for (const ChainStep& step : steps_) {
            if (step.kind == ChainStep::Kind::Index) {
                values_[at++] = in_.eval(step.index);
            } else if (step.kind == ChainStep::Kind::Method) {
                for (const Node* arg : step.args) values_[at++] = in_.eval(arg);
            }
        }
    }

    // Chooses between the two walks. A mutable walk is used just when the root is a variable that
    // can be changed and the first method may change its object; other chains are read without
    // making containers unique.
    Value evaluate() {
        evaluate_step_values();
        std::size_t first_method = steps_.size();
        for (std::size_t k = 0; k < steps_.size(); ++k) {
            if (steps_[k].kind == ChainStep::Kind::Method) {
                first_method = k;
                break;
            }
        }
        const Node* root = chain_->root;
        // Remembers that the value comes from a constant, so that `call_method` can reject a
        // mutating native function instead of quietly changing a copy.
        const bool const_root = (root->kind == NK::Local && static_cast<const LocalNode*>(root)->is_const) ||
                                root->kind == NK::GlobalConst || root->kind == NK::ModuleVar;
        const bool lvalue_root = root->kind == NK::Local || root->kind == NK::ThisRef || root->kind == NK::ScopeVar;
        if (first_method == 0 && root->kind == NK::Local && steps_[0].args.empty() &&
            steps_[0].name.view() == "is_shared") {
            // `x.is_shared()` asks about the variable, which reading it would hide.
            Value shared(in_.frame_.slots[static_cast<const LocalNode*>(root)->slot].is_shared());
            // Any further steps continue from the boolean, starting at step 1, since step 0 has
            // been answered here.
            return steps_.size() == 1 ? shared : walk_ro(std::move(shared), 1, false);
        }
        // Only the path up to the first method is walked mutably. In `a.b.push(1).c`, steps before
        // `push` are walked for writing, `push` runs on the live value, and `.c` is then read from
        // the result of `push`.
        if (lvalue_root && !const_root && first_method < steps_.size() && may_mutate(first_method)) {
            mode_ = Mode::Method;
            method_ = &steps_[first_method];
            method_args_ = values_.data() + values_before(steps_, first_method);
            // The borrow lasts until this block returns, so it also covers the steps after the
            // method that are read below.
            Borrow borrow;
            Value& target = root_ref(&borrow, false);
            Value result = walk_mut(target, 0, first_method, 0);
            // The check is made on the root after the change, since growth deep in the path
            // enlarges every container above it.
            in_.check_size(target, method_->position);
            if (first_method + 1 == steps_.size()) return result;
            return walk_ro(std::move(result), first_method + 1, false);
        }
        return walk_ro(in_.eval(root), 0, const_root);
    }

    // Takes the already computed right-hand side, stores the details in the fields that `walk_mut`
    // and `finish` read, then walks every step. `rhs_` points at this function's own parameter and
    // is valid only until it returns.
    void assign(Value rhs, bool is_op, Op op, CallCache* cache, Position position) {
        evaluate_step_values();
        mode_ = is_op ? Mode::OpAssign : Mode::Assign;
        rhs_ = &rhs;
        op_ = op;
        cache_ = cache;
        // Must be set before `root_ref`, which reports constant and module variable failures at
        // this position.
        position_ = position;
        Borrow borrow;
        Value& target = root_ref(&borrow, true);
        walk_mut(target, 0, steps_.size(), 0);
        in_.check_size(target, position);
    }

private:
    /// Whether the method at step k may change its object. `x.call(f, …)` binds `x` as `this`
    /// of `f`, so it may; `f.call(…)` only calls `f`.
    bool may_mutate(std::size_t k) {
        // Names other than `call` are decided by `method_may_mutate`. For `call` the step values
        // must already be evaluated, because the answer depends on whether the first argument is a
        // function pointer.
        const ChainStep& step = steps_[k];
        if (step.name.view() != "call") return in_.method_may_mutate(step);
        const Value* args = values_.data() + values_before(steps_, k);
        if (step.args.empty() || !args[0].flatten_ref().is_fn_ptr()) return false;
        // Past the first step, or with a root that is not a local, the object has not been looked
        // up yet, so the answer is the cautious yes. For a local the slot can be inspected: if it
        // holds a function pointer, the call is `f.call(…)` and changes nothing.
        if (k > 0 || chain_->root->kind != NK::Local) return true;
        return !in_.frame_.slots[static_cast<const LocalNode*>(chain_->root)->slot].flatten_ref().is_fn_ptr();
    }

    // Gives the borrow back on every way out of the scope, including an exception thrown inside
    // the walk. A null `cell` means nothing was borrowed.
    struct Borrow {
        Value* cell = nullptr;
        ~Borrow() {
            if (cell != nullptr) --cell->shared_borrows();
        }
    };

    // Returns a reference to the variable's live storage, with sharing already resolved for
    // captured variables. `borrow` must outlive every use of that reference. `assigning` matters
    // only for scope variables, where it turns on the constant check.
    Value& root_ref(Borrow* borrow, bool assigning) {
        const Node* root = chain_->root;
        switch (root->kind) {
            case NK::Local: {
                Value& slot = in_.frame_.slots[static_cast<const LocalNode*>(root)->slot];
                if (slot.is_shared()) {
                    // A non-zero count means an outer walk still holds a reference into this cell,
                    // for example when `x.call(f)` runs a closure that changes a captured `x`.
                    // Failing before the increment leaves `borrow->cell` null, so the outer walk's
                    // count is not released by mistake.
                    if (slot.shared_borrows() != 0) {
                        in_.fail(ErrorKind::DataRace, "Data race: a captured variable is in use by a method call",
                                 root->position);
                    }
                    ++slot.shared_borrows();
                    borrow->cell = &slot;
                    return slot.flatten_mut();
                }
                return slot;
            }
            case NK::ThisRef:
                if (in_.frame_.this_ptr == nullptr)
                    in_.fail(ErrorKind::UnboundThis, "'this' is not bound", root->position);
                return in_.frame_.this_ptr->flatten_mut();
            case NK::ScopeVar: {
                const auto* var = static_cast<const ScopeVarNode*>(root);
                // Code inside a function does not see the scope: `in_function` leaves `entry`
                // null, and the lookup fails as an unknown variable.
                Scope::Entry* entry =
                    (!var->in_function && in_.scope_ != nullptr) ? in_.scope_->find(var->name.view()) : nullptr;
                if (entry == nullptr) {
                    in_.fail(ErrorKind::VariableNotFound, fmt::format("Variable not found: {}", var->name.view()),
                             root->position);
                }
                if (assigning && entry->is_constant) {
                    in_.fail(ErrorKind::AssignmentToConstant,
                             fmt::format("Cannot modify constant: {}", var->name.view()), position_);
                }
                return entry->value.flatten_mut();
            }
            case NK::ModuleVar: in_.fail_module_var_assignment(static_cast<const ModuleVarNode*>(root), position_);
            default: in_.fail(ErrorKind::Runtime, "Expression cannot be assigned to", root->position);
        }
    }

    // ---- reading ----------------------------------------------------------------------------

    Value walk_ro(Value start, std::size_t from, bool const_origin) {
        // `temp` owns the latest computed value, and `current` points either at it or at an
        // element inside the container it holds. Plain map and array steps just move `current`, so
        // `a.b[0]` copies neither container.
        Value temp = std::move(start);
        const Value* current = &temp;
        std::size_t at = values_before(steps_, from);
        for (std::size_t k = from; k < steps_.size(); ++k) {
            const ChainStep& step = steps_[k];
            const Value& object = current->flatten_ref();
            // A safe step on unit ends the whole chain, not just this step: with `a?.b.c` and a
            // unit `a`, `.c` is not attempted either. Arguments and indexes of the skipped steps
            // have been evaluated all the same.
            if (step.safe && object.is_unit()) return Value();
            switch (step.kind) {
                case ChainStep::Kind::Property: {
                    if (object.is_map()) {
                        if (const Value* found = object.as_map().find(step.name)) {
                            current = found;
                        } else {
                            // A missing property is an error or reads as unit, depending on the
                            // engine setting.
                            if (in_.state_.fail_on_missing_property) missing_property(step);
                            temp = Value();
                            current = &temp;
                        }
                    } else {
                        // `object` may live inside `temp`, so the result is completed in a
                        // separate variable before `temp` is overwritten.
                        Value result = call_getter(step, object);
                        temp = std::move(result);
                        current = &temp;
                    }
                    break;
                }
                case ChainStep::Kind::Index: {
                    Value& index = values_[at++];
                    Value produced;
                    // A null return means the element had to be computed and is in `produced`;
                    // otherwise the pointer refers into the container and `temp` must stay as it
                    // is.
                    const Value* element = index_ro(step, object, index, &produced);
                    if (element != nullptr) {
                        current = element;
                    } else {
                        temp = std::move(produced);
                        current = &temp;
                    }
                    break;
                }
                case ChainStep::Kind::Method: {
                    Value* args = values_.data() + at;
                    at += step.args.size();
                    // The cast adds no right to modify: `mutable_object` is false, so
                    // `call_method` hands a copy to script functions and to native functions
                    // marked as mutating.
                    Value result =
                        in_.call_method(step, const_cast<Value&>(object), args, step.args.size(), false, const_origin);
                    temp = std::move(result);
                    current = &temp;
                    // A method's result no longer belongs to the constant, so a later mutating
                    // method in the chain works on a copy instead of failing.
                    const_origin = false;
                    break;
                }
            }
        }
        if (current == &temp) return temp;
        // `current` points into storage that `temp` keeps alive, so the element has to become a
        // value of its own before this function returns.
        return current->flatten();
    }

    [[noreturn]] void missing_property(const ChainStep& step) {
        in_.fail(ErrorKind::PropertyNotFound, fmt::format("Property not found: {}", step.name.view()), step.position);
    }

    Value call_getter(const ChainStep& step, const Value& object) {
        const std::string name = getter_name(step.name.view());
        // The getter receives a copy as its object argument, since reading has only a const
        // reference to offer. The function found is cached on the step.
        Value copy = object;
        Value* args[] = {&copy};
        const NativeFunction* fn = in_.resolve_native(name, args, 1, &step.cache);
        if (fn == nullptr) {
            in_.fail(ErrorKind::PropertyNotFound,
                     fmt::format("Unknown property '{}' - a getter is not registered for type '{}'", step.name.view(),
                                 in_.type_name(object)),
                     step.position);
        }
        return in_.call_native(fn, name, args, 1, step.position);
    }

    /// Normalises an array or string index (negative counts from the end).
    std::size_t element_index(const ChainStep& step, const Value& index, std::size_t size, bool is_string) {
        if (!index.is_int()) {
            in_.fail(ErrorKind::MismatchedType,
                     fmt::format("{} index expects an integer, not {}", is_string ? "String" : "Array",
                                 in_.type_name(index)),
                     step.position);
        }
        const std::int64_t raw = index.as_int();
        const std::int64_t n = static_cast<std::int64_t>(size);
        // With size 3, index -1 becomes 2 and is accepted, while -4 becomes -1 and is rejected.
        // Messages quote `raw`, the number the script used.
        const std::int64_t i = raw < 0 ? raw + n : raw;
        if (i < 0 || i >= n) {
            const char* what = is_string ? "String" : "Array";
            const char* unit = is_string ? "character" : "element";
            const char* container = is_string ? "string" : "array";
            if (n == 0) {
                in_.fail(ErrorKind::IndexOutOfBounds,
                         fmt::format("{} index {} out of bounds: {} is empty", what, raw, container), step.position);
            }
            in_.fail(ErrorKind::IndexOutOfBounds,
                     fmt::format("{} index {} out of bounds: only {} {}{} in {}", what, raw, n, unit, n == 1 ? "" : "s",
                                 container),
                     step.position);
        }
        return static_cast<std::size_t>(i);
    }

    const ImmutableString& map_key(const ChainStep& step, const Value& index) {
        if (!index.is_string()) {
            in_.fail(ErrorKind::MismatchedType,
                     fmt::format("Object map index expects a string, not {}", in_.type_name(index)), step.position);
        }
        // The returned reference is to a single member that the next call overwrites. A caller
        // that recurses before it has finished with the key must take its own copy.
        key_ = index.as_immutable_string();
        return key_;
    }

    // Returns a pointer to an element stored in the container, or null after putting a computed
    // value in `*produced`. Arrays and present map keys give pointers; strings and custom types
    // have no stored element to point at.
    const Value* index_ro(const ChainStep& step, const Value& object, Value& index, Value* produced) {
        switch (object.type()) {
            case Type::Array: {
                const Array& array = object.as_array();
                return &array[element_index(step, index, array.size(), false)];
            }
            case Type::Map: {
                const Value* found = object.as_map().find(map_key(step, index));
                // A missing key reads as unit here, whatever the setting for missing properties
                // says.
                if (found == nullptr) *produced = Value();
                return found;
            }
            case Type::String: {
                const std::string_view text = object.as_string();
                if (index.is_range()) {
                    const auto [begin, end] = char_range(text, index);
                    *produced = Value(std::string(text.substr(begin, end - begin)));
                    return nullptr;
                }
                // The limit is the number of characters, not bytes, so the index has to be
                // converted to a byte offset before decoding.
                const std::size_t i = element_index(step, index, quillon::utf8_length(text), true);
                std::size_t offset = char_offset(text, i);
                *produced = Value(quillon::next_utf8(text, &offset));
                return nullptr;
            }
            default: {
                Value copy = object;
                Value* args[] = {&copy, &index};
                const NativeFunction* fn = in_.resolve_native(INDEX_GETTER_NAME, args, 2, &step.cache);
                if (fn == nullptr) {
                    in_.fail(ErrorKind::NotIndexable, fmt::format("Indexer unavailable: {}", in_.type_name(object)),
                             step.position);
                }
                *produced = in_.call_native(fn, INDEX_GETTER_NAME, args, 2, step.position);
                return nullptr;
            }
        }
    }

    // ---- writing ----------------------------------------------------------------------------

    Value finish(Value& target) {
        // Reached once per walk, when every step has been followed. Both assignment modes move the
        // right-hand side out, so a second call would find it spent.
        switch (mode_) {
            case Mode::Method:
                return in_.call_method(*method_, target, method_args_, method_->args.size(), true, false);
            case Mode::Assign: target = std::move(*rhs_); return Value();
            case Mode::OpAssign: in_.op_assign(target, op_, std::move(*rhs_), position_, cache_); return Value();
        }
        return Value();
    }

    /// The value to store for an assignment whose old value is `old`.
    Value new_value(Value old) {
        // Plain assignment ignores `old`. With an operator, `old` is updated in place and
        // returned, which suits targets that must be written back through a setter or into a
        // string.
        if (mode_ == Mode::Assign) return std::move(*rhs_);
        in_.op_assign(old, op_, std::move(*rhs_), position_, cache_);
        return old;
    }

    Value call_setter(const ChainStep& step, std::string_view name, Value& target, Value** extra, std::size_t count,
                      bool required) {
        // Room for the object and at most two extras: a property setter passes the value, an index
        // setter the index and the value.
        Value* args[3] = {&target, nullptr, nullptr};
        for (std::size_t i = 0; i < count; ++i) args[i + 1] = extra[i];
        const NativeFunction* fn = in_.resolve_native(name, args, count + 1, &step.setter_cache);
        if (fn == nullptr) {
            // After a method call on a value obtained from a getter, a missing setter is accepted
            // and the changed temporary is dropped. Assignments pass `required` and fail instead.
            if (!required) return Value();
            in_.fail(
                ErrorKind::PropertyNotFound,
                fmt::format("Cannot modify {} of type '{}': no {} is registered",
                            step.kind == ChainStep::Kind::Index ? std::string("an element")
                                                                : fmt::format("property '{}'", step.name.view()),
                            in_.type_name(target), step.kind == ChainStep::Kind::Index ? "index setter" : "setter"),
                step.position);
        }
        return in_.call_native(fn, name, args, count + 1, step.position);
    }

    // Handles step k on `target_in` and recurses for the rest; `end` is exclusive and `at` is the
    // next unused entry of `values_`. Write-backs happen while returning: for custom types,
    // `obj.pos.x = 5` gets pos into a temporary, sets x on it, then sets pos on obj.
    Value walk_mut(Value& target_in, std::size_t k, std::size_t end, std::size_t at) {
        Value& target = target_in.flatten_mut();
        if (k == end) return finish(target);
        const ChainStep& step = steps_[k];
        const bool assigning = mode_ != Mode::Method;
        const bool last = k + 1 == end;
        Value result;
        switch (step.kind) {
            case ChainStep::Kind::Property: {
                if (target.is_map()) {
                    // Only the last step of an assignment may create a key. `m.a = 1` adds `a`,
                    // but `m.a.b = 1` fails when `a` is missing.
                    const bool insert = assigning && last;
                    if (!insert && target.as_map().find(step.name) == nullptr) {
                        if (in_.state_.fail_on_missing_property || assigning) missing_property(step);
                        // A method called on a missing property gets a temporary unit as its
                        // object, and the map gains no entry.
                        Value temp;
                        return walk_mut(temp, k + 1, end, at);
                    }
                    // The map is made unique only after the missing-key check, so a path that
                    // fails or ends in a temporary does not force a copy.
                    Map& map = target.map_mut();
                    // The rest of the walk runs inside `update`, which lets the map account for
                    // the entry's size after the change. The result leaves through the captured
                    // variable.
                    map.update(step.name, insert, [&](Value& v) { result = walk_mut(v, k + 1, end, at); });
                    return result;
                }
                const std::string setter = setter_name(step.name.view());
                if (assigning && last) {
                    // Plain assignment does not call the getter, so a property with only a setter
                    // can be assigned. An operator such as `+=` needs both.
                    Value value = mode_ == Mode::Assign ? std::move(*rhs_) : new_value(call_getter(step, target));
                    Value* extra[] = {&value};
                    call_setter(step, setter, target, extra, 1, true);
                    return Value();
                }
                // Get, change, set back: the nested walk works on a temporary, which reaches the
                // object only through the setter call below.
                Value temp = call_getter(step, target);
                result = walk_mut(temp, k + 1, end, at);
                Value* extra[] = {&temp};
                call_setter(step, setter, target, extra, 1, assigning);
                return result;
            }
            case ChainStep::Kind::Index: {
                Value& index = values_[at];
                switch (target.type()) {
                    case Type::Array: {
                        // The index is checked against the array before `array_mut`, so an invalid
                        // index does not cause a copy.
                        const std::size_t i = element_index(step, index, target.as_array().size(), false);
                        Array& array = target.array_mut();
                        array.update(i, [&](Value& v) { result = walk_mut(v, k + 1, end, at + 1); });
                        return result;
                    }
                    case Type::Map: {
                        // Copied on purpose: `map_key` returns a reference to `key_`, and a nested
                        // map index such as `m["a"]["b"]` would overwrite it while `update` is
                        // still using it.
                        const ImmutableString key = map_key(step, index);
                        const bool insert = assigning && last;
                        if (!insert && target.as_map().find(key) == nullptr) {
                            if (assigning) {
                                in_.fail(ErrorKind::PropertyNotFound, fmt::format("Property not found: {}", key.view()),
                                         step.position);
                            }
                            Value temp;
                            return walk_mut(temp, k + 1, end, at + 1);
                        }
                        Map& map = target.map_mut();
                        map.update(key, insert, [&](Value& v) { result = walk_mut(v, k + 1, end, at + 1); });
                        return result;
                    }
                    case Type::String: {
                        const std::string_view text = target.as_string();
                        // Must come before `element_index`, which rejects anything but an integer.
                        if (index.is_range()) return assign_string_range(step, target, index, k + 1, end, at + 1);
                        const std::size_t i = element_index(step, index, quillon::utf8_length(text), true);
                        // `begin` and `after` enclose the character's bytes. In "aéb", index 1
                        // gives 1 and 3, because é takes two bytes.
                        std::size_t begin = char_offset(text, i);
                        std::size_t after = begin;
                        const char32_t old = quillon::next_utf8(text, &after);
                        // Characters are not stored as values, so a method or a longer path works
                        // on a temporary and the string stays unchanged.
                        if (!(assigning && last)) {
                            Value temp(old);
                            return walk_mut(temp, k + 1, end, at + 1);
                        }
                        const Value value = new_value(Value(old));
                        if (!value.is_char()) {
                            in_.fail(ErrorKind::MismatchedType,
                                     fmt::format("Data type incorrect: {} (expecting char)", in_.type_name(value)),
                                     step.position);
                        }
                        // The string is rebuilt because the new character may need a different
                        // number of bytes. `text` is a view into `target`, so `updated` must be
                        // complete before `target` is replaced.
                        std::string updated(text.substr(0, begin));
                        quillon::append_utf8(updated, value.as_char());
                        updated.append(text.substr(after));
                        in_.ensure_string_size(updated.size(), step.position);
                        target = Value(std::move(updated));
                        return Value();
                    }
                    default: {
                        if (assigning && last) {
                            Value value =
                                mode_ == Mode::Assign ? std::move(*rhs_) : new_value(index_get(step, target, index));
                            Value* extra[] = {&index, &value};
                            call_setter(step, INDEX_SETTER_NAME, target, extra, 2, true);
                            return Value();
                        }
                        // Custom containers follow the getter and setter pattern too: the element
                        // is fetched, changed as a temporary, and stored again with the same
                        // index.
                        Value temp = index_get(step, target, index);
                        result = walk_mut(temp, k + 1, end, at + 1);
                        Value* extra[] = {&index, &temp};
                        call_setter(step, INDEX_SETTER_NAME, target, extra, 2, assigning);
                        return result;
                    }
                }
            }
            // A method walk ends before its first method, so a method step gets here only in an
            // assignment such as `a.f().b = 1`, which is refused.
            case ChainStep::Kind::Method: break;
        }
        in_.fail(ErrorKind::Runtime, "Expression cannot be assigned to", step.position);
    }

    /// `s[a..b] = text` replaces the characters the range selects; reading through a range
    /// part of a longer chain reads the substring.
    Value assign_string_range(const ChainStep& step, Value& target, const Value& range, std::size_t next,
                              std::size_t end, std::size_t at) {
        const std::string_view text = target.as_string();
        const auto [begin, stop] = char_range(text, range);
        Value old(std::string(text.substr(begin, stop - begin)));
        // Unless the range is the final step of an assignment, the walk goes on with the extracted
        // substring and `target` is not rebuilt.
        if (!(mode_ != Mode::Method && next == end)) return walk_mut(old, next, end, at);
        const Value value = new_value(std::move(old));
        if (!value.is_string() && !value.is_char()) {
            in_.fail(ErrorKind::MismatchedType,
                     fmt::format("Data type incorrect: {} (expecting string)", in_.type_name(value)), step.position);
        }
        // The replacement may be longer or shorter than the selection: on "hello", `s[1..3] =
        // "XY!"` keeps "h", adds "XY!" and then "lo", giving "hXY!lo". The size limit is checked
        // before the string is stored.
        std::string updated(text.substr(0, begin));
        if (value.is_char())
            quillon::append_utf8(updated, value.as_char());
        else
            updated.append(value.as_string());
        updated.append(text.substr(stop));
        in_.ensure_string_size(updated.size(), step.position);
        target = Value(std::move(updated));
        return Value();
    }

    Value index_get(const ChainStep& step, Value& target, Value& index) {
        Value produced;
        const Value* element = index_ro(step, target, index, &produced);
        return element != nullptr ? *element : produced;
    }

    Interp& in_;
    const ChainNode* chain_;
    const std::vector<ChainStep>& steps_;
    // Index and argument values of all steps, laid out as `values_before` counts them.
    SmallValues values_;
    Mode mode_ = Mode::Method;
    const ChainStep* method_ = nullptr;
    // Points into `values_` at the first argument of `method_`.
    Value* method_args_ = nullptr;
    Value* rhs_ = nullptr;
    Op op_ = Op::Add;
    CallCache* cache_ = nullptr;
    Position position_;
    ImmutableString key_;
    bool have_values_ = false;
};

Value Interp::eval_chain(const ChainNode* node) {
    check_native_stack(node->position);
    ChainWalker walker(*this, node);
    return walker.evaluate();
}

void Interp::assign_chain(const AssignNode* node, Value rhs, Value* step_values) {
    const auto* chain = static_cast<const ChainNode*>(node->target);
    ChainWalker walker(*this, chain);
    // Compiled code supplies the step values; with a null pointer the walker evaluates the
    // expressions itself.
    if (step_values != nullptr) walker.take_step_values(step_values);
    walker.assign(std::move(rhs), node->kind == NK::OpAssign, node->op, &node->cache, node->position);
}

Value Interp::eval_chain_values(const ChainNode* node, Value* step_values) {
    // Shortcut for a lone `f.call(…)` on a local, which needs no walker. Anything else takes the
    // general path below.
    if (node->steps.size() == 1 && node->root->kind == NK::Local) {
        const ChainStep& step = node->steps[0];
        const Value& slot = frame_.slots[static_cast<const LocalNode*>(node->root)->slot];
        if (step.kind == ChainStep::Kind::Method && slot.is_fn_ptr() && step.name.view() == "call") {
            // `f.call(args)`: the pointer is kept alive by a reference, not copied.
            count_operation(node->root->position);
            const Value keep = slot;
            return call_fn_ptr(keep.as_fn_ptr(), step_values, step.args.size(), step.position);
        }
    }
    check_native_stack(node->position);
    ChainWalker walker(*this, node);
    walker.take_step_values(step_values);
    return walker.evaluate();
}

bool Interp::method_may_mutate(const ChainStep& step) {
    // The answer is remembered on the step and stays valid while the engine's generation is
    // unchanged.
    if (step.mutating_generation == state_.generation) return step.maybe_mutating;
    const std::string_view name = step.name.view();
    bool result = false;
    if (name == "call" || name == "curry" || name == "type_of" || name == "is_shared") {
        result = false;
    } else if (const auto* list = state_.overloads(name)) {
        // One mutating overload is enough, since argument types are not considered here. A script
        // function of the same name also counts, whatever its number of parameters. A yes costs
        // only a mutable walk.
        for (const NativeFunction* fn : *list) result = result || fn->mutates_first;
        if (!result && frame_.program != nullptr) result = frame_.program->has_name(name);
    } else {
        // Unknown to the natives: a script method, or a function pointer kept in a map.
        result = true;
    }
    step.maybe_mutating = result;
    step.mutating_generation = state_.generation;
    return result;
}

Value Interp::call_method(const ChainStep& step, Value& object_in, Value* args, std::size_t count, bool mutable_object,
                          bool const_origin) {
    // The order of the lookups decides which function wins: function pointer operations,
    // `object.call(f)`, the built-in queries, a function pointer stored in a map, script
    // functions, and last native functions.
    Value& object = object_in.flatten_mut();
    const std::string_view name = step.name.view();
    const Position position = step.position;
    if (object.is_fn_ptr()) {
        if (name == "call") {
            // A reference keeps the pointer alive should the call change the variable holding it.
            const Value keep = object;
            return call_fn_ptr(keep.as_fn_ptr(), args, count, position);
        }
        if (name == "curry") return curried(object.as_fn_ptr(), args, count, position);
    }
    if (name == "call" && count >= 1 && args[0].flatten_ref().is_fn_ptr()) {
        // `object.call(f, args…)` calls f with the object as `this`.
        const Value keep = args[0].flatten_ref();
        // The pointer itself is argument 0, so the called function receives the arguments from 1
        // on.
        if (mutable_object) return call_fn_ptr(keep.as_fn_ptr(), args + 1, count - 1, position, &object);
        Value copy = object;
        return call_fn_ptr(keep.as_fn_ptr(), args + 1, count - 1, position, &copy);
    }
    if (count == 0 && name == "type_of") return Value(type_name(object));
    // The object has been flattened by now, so sharing is no longer visible; `evaluate` answers
    // the question for local variables.
    if (count == 0 && name == "is_shared") return Value(false);
    if (object.is_map()) {
        // A map entry holding a function pointer acts as a method with the map as `this`, and
        // takes precedence over script and native functions of that name. The pointer is held in
        // `keep` because the call may change or remove the entry.
        if (const Value* property = object.as_map().find(step.name); property != nullptr && property->is_fn_ptr()) {
            const Value keep = *property;
            if (mutable_object) return call_fn_ptr(keep.as_fn_ptr(), args, count, position, &object);
            Value copy = object;
            return call_fn_ptr(keep.as_fn_ptr(), args, count, position, &copy);
        }
    }
    // The lookup by name and argument count is done once per step, and a null result is remembered
    // as well.
    if (!step.script_resolved) {
        step.script = frame_.program != nullptr ? frame_.program->find(name, count) : nullptr;
        step.script_resolved = true;
    }
    {
        if (const ScriptFunction* fn = step.script) {
            if (mutable_object) return call_script(fn, args, count, position, &object);
            // A constant (or a temporary) lends a copy, which the method may change freely.
            Value copy = object;
            return call_script(fn, args, count, position, &copy);
        }
    }
    // Native functions take the object as their first argument, so `a.push(1)` is resolved as a
    // call with two arguments.
    ArgPointers pointers(count + 1);
    pointers[0] = &object;
    for (std::size_t i = 0; i < count; ++i) pointers[i + 1] = &args[i];
    const NativeFunction* fn = resolve_native(name, pointers.data(), count + 1, &step.cache);
    if (fn == nullptr) fail_not_found(name, pointers.data(), count + 1, position);
    // The object may not be changed in place. If it comes from a constant the call fails; if it is
    // a temporary, as in `f().push(1)`, the function gets a copy and only its return value
    // survives.
    if (fn->mutates_first && !mutable_object) {
        if (const_origin) {
            fail(ErrorKind::AssignmentToConstant, fmt::format("Cannot modify a constant with '{}'", name), position);
        }
        Value copy = object;
        pointers[0] = &copy;
        return call_native(fn, name, pointers.data(), count + 1, position);
    }
    return call_native(fn, name, pointers.data(), count + 1, position);
}

}  // namespace quillon_rhai::detail

// The array package.

#include "package_util.hpp"

#include "quillon_rhai/packages.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_rhai::packages {

using detail::call_callback;
using detail::callback_arity;
using detail::callback_of;
using detail::clamp_range;
using detail::fail_native;
using detail::truthy;

namespace {

using Int = std::int64_t;

/// Normalises an index that may count from the end; npos when outside.
std::size_t index_in(std::size_t size, Int index) {
    // The size is made signed so that a negative index can be added to it. For size 5, -1 gives 4
    // and -5 gives 0, while -6 and 5 give npos.
    const Int n = static_cast<Int>(size);
    const Int i = index < 0 ? index + n : index;
    return (i < 0 || i >= n) ? std::string::npos : static_cast<std::size_t>(i);
}

// Expects a range already clamped to the array, as the callers get from clamp_range; there is no
// bounds check here.
Array slice(const Array& array, std::size_t offset, std::size_t length) {
    Array out;
    out.reserve(length);
    for (std::size_t i = offset; i < offset + length; ++i) out.push(array[i]);
    return out;
}

/// Removes `length` elements at `offset` and returns them.
Array cut(Array& array, std::size_t offset, std::size_t length) {
    // Like slice, this relies on the caller for a valid range. A length of 0 removes nothing and
    // returns an empty array.
    Array removed;
    array.edit([&](std::vector<Value>& items) {
        auto first = items.begin() + static_cast<std::ptrdiff_t>(offset);
        auto last = first + static_cast<std::ptrdiff_t>(length);
        // The values are moved out first, so the erase below drops just the emptied places and
        // closes the gap.
        removed = Array(std::vector<Value>(std::make_move_iterator(first), std::make_move_iterator(last)));
        items.erase(first, last);
    });
    return removed;
}

/// Calls `f(element, index)` with as many arguments as the callback takes, or with the
/// element as `this` when it takes none.
Value call_element(NativeCallContext& ctx, const FnPtr& fn, std::size_t arity, const Value& element,
                   std::size_t index) {
    // The null pointer and 0 mean that no arguments come before the element; reduce uses the same
    // helper with its accumulator in front.
    return detail::call_on_element(ctx, fn, arity, nullptr, 0, element, index);
}

/// Stable merge sort of `items` by `less_or_equal(a, b)`; safe for comparers that are not
/// consistent, and leaves `items` untouched when the comparer fails.
template <typename Compare>
void merge_sort(std::vector<Value>& items, Compare compare) {
    // The sort works on positions, not values: `order` lists the indices in their current order,
    // and `items` is not changed until every comparison is done. That is why a comparer that
    // throws leaves the array as it was.
    const std::size_t n = items.size();
    std::vector<std::size_t> order(n);
    std::vector<std::size_t> buffer(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // Bottom-up merging: runs of 1, 2, 4 and so on are merged in pairs. With n = 5 the passes use
    // widths 1, 2 and 4, and std::min cuts the last run short or leaves it without a partner, in
    // which case it is copied as is.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t left = 0; left < n; left += 2 * width) {
            const std::size_t mid = std::min(left + width, n);
            const std::size_t right = std::min(left + 2 * width, n);
            std::size_t i = left;
            std::size_t j = mid;
            std::size_t out = left;
            while (i < mid && j < right) {
                // The right element goes first only when it is strictly smaller. On a tie the left
                // one is taken, and this keeps the sort stable.
                if (compare(items[order[j]], items[order[i]]) < 0)
                    buffer[out++] = order[j++];
                else
                    buffer[out++] = order[i++];
            }
            while (i < mid) buffer[out++] = order[i++];
            while (j < right) buffer[out++] = order[j++];
        }
        // Each pass fills the whole buffer, so the buffer becomes the input of the next pass and
        // the old order can be overwritten.
        order.swap(buffer);
    }
    std::vector<Value> sorted;
    sorted.reserve(n);
    // `order` is a permutation of the indices, so each value is moved out exactly once.
    for (std::size_t index : order) sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

// Sorts in place in one of two ways: arrays of integers take a fast path, and the rest are
// compared through the interpreter, whose compare gets the call position.
void sort_default(NativeCallContext& ctx, Array& array, bool descending) {
    array.edit([&](std::vector<Value>& items) {
        // Stays true for an empty array, which then goes through the integer path unchanged.
        bool ints = true;
        for (const Value& v : items) ints = ints && v.is_int();
        if (ints) {
            // Equal integers cannot be told apart, so the unstable std::sort gives the same result
            // here as a stable one.
            std::vector<Int> numbers;
            numbers.reserve(items.size());
            for (const Value& v : items) numbers.push_back(v.as_int());
            if (descending)
                std::sort(numbers.begin(), numbers.end(), std::greater<Int>());
            else
                std::sort(numbers.begin(), numbers.end());
            for (std::size_t i = 0; i < items.size(); ++i) items[i] = Value(numbers[i]);
            return;
        }
        detail::Interp& in = ctx.interp();
        const Position position = ctx.position();
        merge_sort(items, [&](const Value& a, const Value& b) {
            const int c = in.compare(a, b, position);
            // Flipping the sign reverses the order but leaves 0 as 0, so equal elements keep their
            // original order in a descending sort too.
            return descending ? -c : c;
        });
    });
}

void sort_with(NativeCallContext& ctx, Array& array, const Value& comparer) {
    // The callback is resolved before the edit starts, so an unusable comparer is reported before
    // the elements are touched.
    const FnPtr fn = callback_of(ctx, comparer, "sort");
    array.edit([&](std::vector<Value>& items) {
        merge_sort(items, [&](const Value& a, const Value& b) {
            // The comparer gets copies, so changing its arguments does not alter the elements
            // being sorted.
            Value args[2] = {a, b};
            const Value result = call_callback(ctx, fn, args, 2);
            if (!result.is_int()) fail_native(ctx, "sort: the comparer must return an integer");
            // Reduced to a sign because the result is 64 bits wide and the lambda returns int:
            // 4294967296 squeezed into 32 bits would become 0 and read as equal.
            return result.as_int() < 0 ? -1 : (result.as_int() > 0 ? 1 : 0);
        });
    });
}

// Folds the array into one value, with the accumulator passed ahead of the element. An empty array
// returns `initial` without calling the callback.
Value reduce(NativeCallContext& ctx, const Array& array, const Value& callback, Value initial, bool reverse) {
    const FnPtr fn = callback_of(ctx, callback, reverse ? "reduce_rev" : "reduce");
    const std::size_t arity = callback_arity(ctx, fn, 3, 2);
    Value accumulator = std::move(initial);
    for (std::size_t k = 0; k < array.size(); ++k) {
        // In reverse the callback still gets the element's real position: with 4 elements, k = 0
        // visits index 3 and passes 3.
        const std::size_t i = reverse ? array.size() - 1 - k : k;
        accumulator = detail::call_on_element(ctx, fn, arity, &accumulator, 1, array[i], i);
    }
    return accumulator;
}

// Shared by retain (keep_matches true) and drain (false); it returns what was taken out. For [1,
// 2, 3, 4] and a test for even numbers, retain leaves [2, 4] and returns [1, 3], while drain
// leaves [1, 3] and returns [2, 4].
Array retain_where(NativeCallContext& ctx, Array& array, const Value& callback, bool keep_matches,
                   std::string_view name) {
    const FnPtr fn = callback_of(ctx, callback, name);
    const std::size_t arity = callback_arity(ctx, fn, 2);
    Array removed;
    array.edit([&](std::vector<Value>& items) {
        std::vector<Value> kept;
        std::vector<bool> keep(items.size());
        // All decisions are made before anything moves. The callback thus sees the elements in
        // place, and if it fails, the array still holds all of them.
        for (std::size_t i = 0; i < items.size(); ++i) {
            keep[i] = truthy(ctx, call_element(ctx, fn, arity, items[i], i), name) == keep_matches;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (keep[i])
                kept.push_back(std::move(items[i]));
            else
                removed.push(std::move(items[i]));
        }
        items = std::move(kept);
    });
    return removed;
}

}  // namespace

std::shared_ptr<const Module> array() {
    // Built on the first call and shared by later ones; the initialisation of a local static is
    // thread-safe in C++.
    static const std::shared_ptr<const Module> module = [] {
        auto m = std::make_shared<Module>("array");
        detail::set_fn_and_getter(*m, "len", [](const Array& a) { return static_cast<Int>(a.size()); });
        detail::set_fn_and_getter(*m, "is_empty", [](const Array& a) { return a.empty(); });
        m->set_fn("get", [](const Array& a, Int i) {
            const std::size_t at = index_in(a.size(), i);
            // An index outside the array gives a default Value instead of an error; `remove` does
            // the same.
            return at == std::string::npos ? Value() : a[at];
        });
        m->set_fn("set", [](Array& a, Int i, Value v) {
            const std::size_t at = index_in(a.size(), i);
            // Writing outside the array is silently ignored, and the array does not grow.
            if (at != std::string::npos) a.set(at, std::move(v));
        });
        m->set_fn("push", [](Array& a, Value v) { a.push(std::move(v)); });
        m->set_fn("append", [](NativeCallContext& ctx, Array& a, const Array& more) {
            // The combined size is checked before the first push, so a refused append does not
            // leave the array half extended.
            ctx.interp().ensure_array_size(a.size() + more.size(), ctx.position());
            for (const Value& v : more) a.push(v);
        });
        m->set_fn("insert", [](Array& a, Int i, Value v) {
            const Int n = static_cast<Int>(a.size());
            // Positions outside the array are clamped, not refused. With 3 elements, -1 inserts
            // before the last one, -5 at the front and 10 at the end.
            Int at = i < 0 ? std::max<Int>(0, i + n) : std::min(i, n);
            a.insert(static_cast<std::size_t>(at), std::move(v));
        });
        m->set_fn("pop", [](Array& a) { return a.empty() ? Value() : a.pop(); });
        m->set_fn("shift", [](Array& a) { return a.empty() ? Value() : a.remove(0); });
        m->set_fn("remove", [](Array& a, Int i) {
            const std::size_t at = index_in(a.size(), i);
            return at == std::string::npos ? Value() : a.remove(at);
        });
        m->set_fn("extract", [](const Array& a, Int start) {
            // The full size is passed as the length to mean "up to the end"; clamp_range cuts it
            // down to what follows `start`.
            auto [offset, length] = clamp_range(a.size(), start, static_cast<Int>(a.size()));
            return slice(a, offset, length);
        });
        m->set_fn("extract", [](const Array& a, Int start, Int len) {
            auto [offset, length] = clamp_range(a.size(), start, len);
            return slice(a, offset, length);
        });
        // Exclusive and inclusive ranges are distinct types, so each function below is registered
        // once for each of them.
        for (TypeKey range_type : {type_key(Type::Range), type_key(Type::RangeInclusive)}) {
            NativeFunction extract = make_native_function("extract", [](const Array& a, const Value& range) {
                auto [offset, length] = clamp_range(a.size(), range);
                return slice(a, offset, length);
            });
            // The lambda takes a plain Value, so its second parameter is narrowed to the range
            // type by hand. This also sets the range forms of drain and retain apart from the
            // callback forms, which take a Value as well.
            extract.params[1] = range_type;
            m->set_native_fn(extract);
            NativeFunction drain = make_native_function("drain", [](Array& a, const Value& range) {
                auto [offset, length] = clamp_range(a.size(), range);
                return cut(a, offset, length);
            });
            drain.params[1] = range_type;
            m->set_native_fn(drain);
            NativeFunction retain = make_native_function("retain", [](Array& a, const Value& range) {
                auto [offset, length] = clamp_range(a.size(), range);
                // The tail is cut before the front, because removing the front first would shift
                // the tail's offset. For [a, b, c, d, e] with offset 1 and length 2, the tail is
                // [d, e] and the front [a]; the array keeps [b, c] and the caller gets [a, d, e].
                Array removed = cut(a, offset + length, a.size() - offset - length);
                Array front = cut(a, 0, offset);
                for (const Value& v : removed) front.push(v);
                return front;
            });
            retain.params[1] = range_type;
            m->set_native_fn(retain);
            NativeFunction splice = make_native_function("splice", [](Array& a, const Value& range, const Array& with) {
                auto [offset, length] = clamp_range(a.size(), range);
                cut(a, offset, length);
                // Each insert goes one place further along, which keeps the order of `with`.
                // Replacing offset 1, length 2 of [1, 2, 3, 4] with [8, 9] gives [1, 8, 9, 4].
                for (std::size_t i = 0; i < with.size(); ++i) a.insert(offset + i, with[i]);
            });
            splice.params[1] = range_type;
            m->set_native_fn(splice);
        }
        m->set_fn("reverse", [](Array& a) {
            a.edit([](std::vector<Value>& items) { std::reverse(items.begin(), items.end()); });
        });
        m->set_fn("pad", [](NativeCallContext& ctx, Array& a, Int len, Value v) {
            // Pad only lengthens: a negative length or one the array already has changes nothing,
            // and past this point `len` is positive, so the cast to unsigned below keeps its
            // value.
            if (len <= static_cast<Int>(a.size())) return;
            // Checked before the reserve, so that a huge length is tested against the limit before
            // memory is requested for it.
            ctx.interp().ensure_array_size(static_cast<std::uint64_t>(len), ctx.position());
            a.reserve(static_cast<std::size_t>(len));
            while (static_cast<Int>(a.size()) < len) a.push(v);
        });
        m->set_fn("clear", [](Array& a) { a.clear(); });
        // A negative length counts as 0; cast directly, it would turn into a huge unsigned number.
        m->set_fn("truncate", [](Array& a, Int len) { a.truncate(len < 0 ? 0 : static_cast<std::size_t>(len)); });
        // Keeps the last `len` elements, where truncate works from the other end. With 5 elements
        // and a length of 2 the first 3 are dropped; a length of 5 or more changes nothing.
        m->set_fn("chop", [](Array& a, Int len) {
            const std::size_t keep = len < 0 ? 0 : static_cast<std::size_t>(len);
            if (keep < a.size()) cut(a, 0, a.size() - keep);
        });
        m->set_fn("split", [](Array& a, Int index) {
            const Int n = static_cast<Int>(a.size());
            // Clamped as in insert, so the cut below stays in range. With 5 elements, -2 becomes
            // 3: the array keeps 3 elements and the last 2 are returned. An index at or past the
            // end returns an empty array.
            const Int at = index < 0 ? std::max<Int>(0, index + n) : std::min(index, n);
            return cut(a, static_cast<std::size_t>(at), static_cast<std::size_t>(n - at));
        });
        m->set_fn("drain", [](NativeCallContext& ctx, Array& a, const Value& f) {
            return retain_where(ctx, a, f, false, "drain");
        });
        m->set_fn("drain", [](Array& a, Int start, Int len) {
            auto [offset, length] = clamp_range(a.size(), start, len);
            return cut(a, offset, length);
        });
        m->set_fn("retain", [](NativeCallContext& ctx, Array& a, const Value& f) {
            return retain_where(ctx, a, f, true, "retain");
        });
        m->set_fn("retain", [](Array& a, Int start, Int len) {
            auto [offset, length] = clamp_range(a.size(), start, len);
            // Same order as in the range form: tail first, so that `offset` still points at the
            // right element for the second cut.
            Array removed = cut(a, offset + length, a.size() - offset - length);
            Array front = cut(a, 0, offset);
            for (const Value& v : removed) front.push(v);
            return front;
        });
        m->set_fn("splice", [](Array& a, Int start, Int len, const Array& with) {
            auto [offset, length] = clamp_range(a.size(), start, len);
            cut(a, offset, length);
            for (std::size_t i = 0; i < with.size(); ++i) a.insert(offset + i, with[i]);
        });
        // Builds a new array and leaves the source as it is; the callback's answer goes through
        // truthy, and matches keep their order.
        m->set_fn("filter", [](NativeCallContext& ctx, const Array& a, const Value& f) {
            const FnPtr fn = callback_of(ctx, f, "filter");
            const std::size_t arity = callback_arity(ctx, fn, 2);
            Array out;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (truthy(ctx, call_element(ctx, fn, arity, a[i], i), "filter")) out.push(a[i]);
            }
            return out;
        });
        m->set_fn("map", [](NativeCallContext& ctx, const Array& a, const Value& f) {
            const FnPtr fn = callback_of(ctx, f, "map");
            const std::size_t arity = callback_arity(ctx, fn, 2);
            Array out;
            out.reserve(a.size());
            for (std::size_t i = 0; i < a.size(); ++i) out.push(call_element(ctx, fn, arity, a[i], i));
            return out;
        });
        m->set_fn("reduce", [](NativeCallContext& ctx, const Array& a, const Value& f) {
            // Without an initial value the accumulator starts as a default Value. The first
            // element is not used as the seed, so the callback must cope with that value on its
            // first call.
            return reduce(ctx, a, f, Value(), false);
        });
        m->set_fn("reduce", [](NativeCallContext& ctx, const Array& a, const Value& f, Value init) {
            return reduce(ctx, a, f, std::move(init), false);
        });
        m->set_fn("reduce_rev", [](NativeCallContext& ctx, const Array& a, const Value& f) {
            return reduce(ctx, a, f, Value(), true);
        });
        m->set_fn("reduce_rev", [](NativeCallContext& ctx, const Array& a, const Value& f, Value init) {
            return reduce(ctx, a, f, std::move(init), true);
        });
        // Differs from the other callback functions in that the element is passed as `this` by
        // reference through update, so the callback can change the array's elements in place.
        m->set_fn("for_each", [](NativeCallContext& ctx, Array& a, const Value& f) {
            const FnPtr fn = callback_of(ctx, f, "for_each");
            // The index is the one possible argument, passed when the callback takes at least one
            // parameter and otherwise left out.
            const std::size_t arity = callback_arity(ctx, fn, 1) >= 1 ? 1 : 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                a.update(i, [&](Value& element) {
                    Value index(static_cast<Int>(i));
                    ctx.interp().call_fn_ptr(fn, &index, arity, ctx.position(), &element);
                });
            }
        });
        // Shared by both forms of find. `start` narrows the search, but the callback still gets
        // positions counted from the beginning of the array.
        auto find = [](NativeCallContext& ctx, const Array& a, const Value& f, Int start) {
            const FnPtr fn = callback_of(ctx, f, "find");
            const std::size_t arity = callback_arity(ctx, fn, 2);
            auto [offset, length] = clamp_range(a.size(), start, static_cast<Int>(a.size()));
            for (std::size_t i = offset; i < offset + length; ++i) {
                if (truthy(ctx, call_element(ctx, fn, arity, a[i], i), "find")) return a[i];
            }
            return Value();
        };
        m->set_fn("find",
                  [find](NativeCallContext& ctx, const Array& a, const Value& f) { return find(ctx, a, f, 0); });
        m->set_fn("find", [find](NativeCallContext& ctx, const Array& a, const Value& f, Int start) {
            return find(ctx, a, f, start);
        });
        m->set_fn("find_map", [](NativeCallContext& ctx, const Array& a, const Value& f) {
            const FnPtr fn = callback_of(ctx, f, "find_map");
            const std::size_t arity = callback_arity(ctx, fn, 2);
            for (std::size_t i = 0; i < a.size(); ++i) {
                Value result = call_element(ctx, fn, arity, a[i], i);
                // Stops at the first result that is not unit and returns that result, not the
                // element. Results such as false or 0 are not unit, so they end the search too.
                if (!result.is_unit()) return result;
            }
            return Value();
        });
        // Stops at the first match. For an empty array the answer is false, whereas `all` answers
        // true because no element fails the test.
        m->set_fn("some", [](NativeCallContext& ctx, const Array& a, const Value& f) {
            const FnPtr fn = callback_of(ctx, f, "some");
            const std::size_t arity = callback_arity(ctx, fn, 2);
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (truthy(ctx, call_element(ctx, fn, arity, a[i], i), "some")) return true;
            }
            return false;
        });
        m->set_fn("all", [](NativeCallContext& ctx, const Array& a, const Value& f) {
            const FnPtr fn = callback_of(ctx, f, "all");
            const std::size_t arity = callback_arity(ctx, fn, 2);
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!truthy(ctx, call_element(ctx, fn, arity, a[i], i), "all")) return false;
            }
            return true;
        });
        m->set_fn("contains", [](NativeCallContext& ctx, const Array& a, const Value& v) {
            for (const Value& item : a) {
                // Equality is the interpreter's own, as in index_of, dedup and the == operator
                // below, so these agree on what counts as equal.
                if (ctx.interp().equals(item, v, ctx.position())) return true;
            }
            return false;
        });
        // Returns a position in the whole array even when the search starts later, and -1 when
        // nothing matches. In [7, 8, 7] a search for 7 from 1 gives 2, not 1.
        auto index_of = [](NativeCallContext& ctx, const Array& a, const Value& v, Int start) -> Int {
            auto [offset, length] = clamp_range(a.size(), start, static_cast<Int>(a.size()));
            for (std::size_t i = offset; i < offset + length; ++i) {
                if (ctx.interp().equals(a[i], v, ctx.position())) return static_cast<Int>(i);
            }
            return -1;
        };
        m->set_fn("index_of", [index_of](NativeCallContext& ctx, const Array& a, const Value& v) {
            return index_of(ctx, a, v, 0);
        });
        m->set_fn("index_of", [index_of](NativeCallContext& ctx, const Array& a, const Value& v, Int start) {
            return index_of(ctx, a, v, start);
        });
        // Backs the index_of forms whose argument is a function pointer: the function is run as a
        // test on each element instead of being looked up as a value.
        auto index_where = [](NativeCallContext& ctx, const Array& a, const FnPtr& fn, Int start) -> Int {
            const std::size_t arity = callback_arity(ctx, fn, 2);
            auto [offset, length] = clamp_range(a.size(), start, static_cast<Int>(a.size()));
            for (std::size_t i = offset; i < offset + length; ++i) {
                if (truthy(ctx, call_element(ctx, fn, arity, a[i], i), "index_of")) return static_cast<Int>(i);
            }
            return -1;
        };
        m->set_fn("index_of", [index_where](NativeCallContext& ctx, const Array& a, const FnPtr& f) {
            return index_where(ctx, a, f, 0);
        });
        m->set_fn("index_of", [index_where](NativeCallContext& ctx, const Array& a, const FnPtr& f, Int start) {
            return index_where(ctx, a, f, start);
        });
        m->set_fn("dedup", [](NativeCallContext& ctx, Array& a) {
            a.edit([&](std::vector<Value>& items) {
                std::vector<Value> out;
                for (Value& v : items) {
                    // Compares with the last element kept, so only neighbouring repeats disappear:
                    // [1, 1, 2, 1] becomes [1, 2, 1]. Sorting first brings all equal elements
                    // together.
                    if (out.empty() || !ctx.interp().equals(out.back(), v, ctx.position())) out.push_back(std::move(v));
                }
                items = std::move(out);
            });
        });
        m->set_fn("dedup", [](NativeCallContext& ctx, Array& a, const Value& f) {
            const FnPtr fn = callback_of(ctx, f, "dedup");
            a.edit([&](std::vector<Value>& items) {
                std::vector<Value> out;
                for (Value& v : items) {
                    bool same = false;
                    // The first element has nothing before it to compare with, so it is kept
                    // without a call.
                    if (!out.empty()) {
                        // The callback gets the last element kept and then the candidate; a true
                        // answer drops the candidate.
                        Value args[2] = {out.back(), v};
                        same = truthy(ctx, call_callback(ctx, fn, args, 2), "dedup");
                    }
                    if (!same) out.push_back(std::move(v));
                }
                items = std::move(out);
            });
        });
        m->set_fn("zip", [](NativeCallContext& ctx, const Array& a, const Array& b, const Value& f) {
            const FnPtr fn = callback_of(ctx, f, "zip");
            // The index is passed as a third argument only to callbacks that can take it; the rest
            // get just the two elements.
            const std::size_t arity = callback_arity(ctx, fn, 3) >= 3 ? 3 : 2;
            Array out;
            // Pairing stops at the shorter array, and the extra elements of the longer one are
            // ignored.
            const std::size_t n = std::min(a.size(), b.size());
            for (std::size_t i = 0; i < n; ++i) {
                Value args[3] = {a[i], b[i], Value(static_cast<Int>(i))};
                out.push(call_callback(ctx, fn, args, arity));
            }
            return out;
        });
        m->set_fn("sort", [](NativeCallContext& ctx, Array& a) { sort_default(ctx, a, false); });
        m->set_fn("sort", [](NativeCallContext& ctx, Array& a, const Value& f) { sort_with(ctx, a, f); });
        m->set_fn("sort_desc", [](NativeCallContext& ctx, Array& a) { sort_default(ctx, a, true); });
        m->set_fn("sort_by", [](NativeCallContext& ctx, Array& a, const Value& f) { sort_with(ctx, a, f); });
        m->set_fn("order", [](NativeCallContext& ctx, const Array& a) {
            // Sorting a copy is what sets the order functions apart from the sort functions, which
            // change the array they are called on.
            Array out = a;
            sort_default(ctx, out, false);
            return out;
        });
        m->set_fn("order_desc", [](NativeCallContext& ctx, const Array& a) {
            Array out = a;
            sort_default(ctx, out, true);
            return out;
        });
        m->set_fn("order_by", [](NativeCallContext& ctx, const Array& a, const Value& f) {
            Array out = a;
            sort_with(ctx, out, f);
            return out;
        });
        m->set_fn("+", [](NativeCallContext& ctx, const Array& a, const Array& b) {
            // The sum is checked before the left array is copied, so a result over the limit costs
            // no copying.
            ctx.interp().ensure_array_size(a.size() + b.size(), ctx.position());
            Array out = a;
            for (const Value& v : b) out.push(v);
            return out;
        });
        // Adds the value as a single element; the overload below, which takes an array, appends
        // that array's elements one by one.
        m->set_fn("+=", [](Array& a, Value v) { a.push(std::move(v)); });
        m->set_fn("+=", [](NativeCallContext& ctx, Array& a, const Array& b) {
            ctx.interp().ensure_array_size(a.size() + b.size(), ctx.position());
            for (const Value& v : b) a.push(v);
        });
        for (bool negate : {false, true}) {
            NativeFunction compare = make_native_function(
                negate ? "!=" : "==", [negate](NativeCallContext& ctx, const Value& a, const Value& b) {
                    // Comparing with `negate` flips the answer when it is true: equal arrays give
                    // true for == (true != false) and false for != (true != true).
                    return ctx.interp().equals(a, b, ctx.position()) != negate;
                });
            // The lambda takes two plain Values, so the parameter types are set by hand to limit
            // these operators to a pair of arrays.
            compare.params = {type_key(Type::Array), type_key(Type::Array)};
            m->set_native_fn(compare);
        }
        using Cost = NativeFunction::Cost;
        // The cost classes follow the work done above: merge_sort makes about n log n comparisons,
        // the linear group walks or shifts elements, and append and += work through what is being
        // added.
        detail::set_costs(*m, {"sort", "sort_desc", "order", "order_desc"}, Cost::NLogN);
        detail::set_costs(*m,
                          {"insert", "shift", "remove", "extract", "drain", "retain", "splice", "reverse", "split",
                           "chop", "contains", "index_of", "dedup", "+", "==", "!="},
                          Cost::Linear);
        detail::set_costs(*m, {"append", "+="}, Cost::Added);
        // Converting to a pointer to const ends the building phase: callers share the finished
        // module but cannot add functions through this pointer.
        return std::shared_ptr<const Module>(std::move(m));
    }();
    return module;
}

}  // namespace quillon_rhai::packages

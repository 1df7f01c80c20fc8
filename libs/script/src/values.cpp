/*
 * Registers the script functions for columns of doubles, id lists and byte masks. An operation
 * that creates one of these checks its arguments, charges the element count through
 * charge_created, then builds a fresh vector behind a pointer to const, so its inputs stay
 * unchanged. Comparisons turn a column into a mask, the mask functions combine masks, and "select"
 * uses one to pick elements from a column or id list. Reductions and "to_array" charge operations
 * through the native context instead, since they walk the elements without making a new column, id
 * list or mask.
 */
#include "quillon_script/values.hpp"

#include "quillon_script/error.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

namespace quillon_script::values {

namespace {

using quillon_rhai::NativeCallContext;
using Context = std::shared_ptr<SharedCallContext>;

// The elements are const, so copies of a handle can share one vector without either seeing it
// change.
template <typename T>
using Sequence = std::shared_ptr<const std::vector<T>>;

// Callers index both vectors by the size of the first, so this has to pass before any element is
// read. The name is the script function's, which gives messages such as "add: lengths differ (3
// and 4)".
void check_lengths(std::string_view name, std::size_t first, std::size_t second) {
    if (first != second) raise(fmt::format("{}: lengths differ ({} and {})", name, first, second));
}

// The call check and the data charge of a creating operation; the result is built after
// the lock is released.
void charge_created(SharedCallContext& context, std::size_t elements) {
    // The lock goes at the end of this function. Callers charge before they call build or
    // select_of, so the charge is settled before the result is allocated.
    CallLock call = lock_call(context);
    charge_data(*call, elements);
}

// Calls element once per index, in rising order. With n of 0 the result is still a valid pointer,
// to an empty vector, so readers can dereference it without a null check.
template <typename T, typename F>
Sequence<T> build(std::size_t n, F&& element) {
    std::vector<T> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = element(i);
    return std::make_shared<const std::vector<T>>(std::move(out));
}

// Keeps the items whose mask byte is nonzero, in their old order: 5, 6, 7 with the mask 1, 0, 1
// gives 5, 7. The mask is read at every index of items, so callers must have checked that the
// lengths match.
template <typename T, typename M>
Sequence<T> select_of(const std::vector<T>& items, const M& mask) {
    std::vector<T> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if ((*mask.bits)[i] != 0) out.push_back(items[i]);
    }
    return std::make_shared<const std::vector<T>>(std::move(out));
}

// ---- Column --------------------------------------------------------------------------------

enum class Op { Add, Sub, Mul, Div };

// Division has no check for zero. In IEEE arithmetic 1.0 / 0.0 gives infinity and 0.0 / 0.0 gives
// NaN, and such values go into the result column like any other.
double apply(Op op, double a, double b) {
    switch (op) {
        case Op::Add: return a + b;
        case Op::Sub: return a - b;
        case Op::Mul: return a * b;
        case Op::Div: return a / b;
    }
    // Reached only if op holds none of the listed values, as each case returns.
    return a;
}

enum class Compare { Gt, Ge, Lt, Le, Eq };

// A NaN on either side makes every one of these tests false, Eq included, so a NaN element gets 0.
// The bool converts to exactly 0 or 1, which "count" depends on because it adds up the bytes.
std::uint8_t compare(Compare how, double a, double x) {
    switch (how) {
        case Compare::Gt: return a > x;
        case Compare::Ge: return a >= x;
        case Compare::Lt: return a < x;
        case Compare::Le: return a <= x;
        case Compare::Eq: return a == x;
    }
    return 0;
}

enum class Reduce { Sum, Min, Max, Mean };

// An empty column gives negative zero for Sum, 0.0 for Mean, infinity for Min and negative
// infinity for Max. One NaN makes Sum and Mean NaN, while Min and Max skip it.
double reduce(Reduce how, const std::vector<double>& values) {
    switch (how) {
        case Reduce::Sum:
        case Reduce::Mean: {
            // Negative zero is the start that changes no sum: a column holding only -0.0 keeps its
            // sign, where a start of 0.0 would turn the result into 0.0.
            double sum = -0.0;
            for (const double v : values) sum += v;
            if (how == Reduce::Sum) return sum;
            // Without the test for empty, the division by a size of zero would give NaN.
            return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
        }
        case Reduce::Min: {
            double m = std::numeric_limits<double>::infinity();
            for (const double v : values) {
                // The comparison accepts equal values, so the later one wins. That shows only for
                // zeros of different sign, which compare equal: 0.0 followed by -0.0 gives -0.0.
                if (!std::isnan(v) && v <= m) m = v;
            }
            return m;
        }
        case Reduce::Max: {
            // Mirrors Min, so a column that is empty or all NaN leaves this start value as the
            // result.
            double m = -std::numeric_limits<double>::infinity();
            for (const double v : values) {
                if (!std::isnan(v) && v >= m) m = v;
            }
            return m;
        }
    }
    return 0.0;
}

// A NaN bound leaves its side open. A NaN element fails the comparison and takes min, or max if
// only min is NaN; with both bounds NaN it stays as it is. For example 5 within 0 and 3 first
// gives lower 5, then 5 < 3 fails and the result is 3.
double clamp_element(double v, double min, double max) {
    const double lower = std::isnan(min) ? v : (v > min ? v : min);
    return std::isnan(max) ? lower : (lower < max ? lower : max);
}

// Adds three overloads under one name, told apart by the second argument: a float, an integer or
// another column. The operation is captured by value at registration.
void register_arithmetic(quillon_rhai::Engine& engine, const Context& context, std::string name, Op op) {
    engine.register_fn(name, [context, op](const Column& c, double x) {
        charge_created(*context, c.size());
        const std::vector<double>& a = *c.values;
        // The inner lambda borrows a and x, which is sound because build finishes before this
        // function returns.
        return Column{build<double>(a.size(), [&](std::size_t i) { return apply(op, a[i], x); })};
    });
    engine.register_fn(name, [context, op](const Column& c, std::int64_t n) {
        charge_created(*context, c.size());
        // Converting once here lets the loop work on doubles. Integers beyond 2^53 may round:
        // 9007199254740993 becomes 9007199254740992.
        const double x = static_cast<double>(n);
        const std::vector<double>& a = *c.values;
        return Column{build<double>(a.size(), [&](std::size_t i) { return apply(op, a[i], x); })};
    });
    engine.register_fn(name, [context, op, name](const Column& c, const Column& d) {
        check_lengths(name, c.size(), d.size());
        charge_created(*context, c.size());
        const std::vector<double>& a = *c.values;
        const std::vector<double>& b = *d.values;
        return Column{build<double>(a.size(), [&](std::size_t i) { return apply(op, a[i], b[i]); })};
    });
}

// Compares a column with one number only; there is no overload for two columns. The integer
// overload converts its argument to double first, with the same rounding as in the arithmetic.
void register_comparison(quillon_rhai::Engine& engine, const Context& context, std::string name, Compare how) {
    engine.register_fn(name, [context, how](const Column& c, double x) {
        charge_created(*context, c.size());
        const std::vector<double>& a = *c.values;
        return Mask{build<std::uint8_t>(a.size(), [&](std::size_t i) { return compare(how, a[i], x); })};
    });
    engine.register_fn(name, [context, how](const Column& c, std::int64_t n) {
        charge_created(*context, c.size());
        const double x = static_cast<double>(n);
        const std::vector<double>& a = *c.values;
        return Mask{build<std::uint8_t>(a.size(), [&](std::size_t i) { return compare(how, a[i], x); })};
    });
}

void register_reduction(quillon_rhai::Engine& engine, const Context& context, std::string name, Reduce how) {
    engine.register_fn(std::move(name), [context, how](NativeCallContext& native, const Column& c) {
        // The walk is charged before it starts, and no data is charged because the result is a
        // single number.
        charge_operations(*context, native, c.size());
        return reduce(how, *c.values);
    });
}

// ---- Mask ----------------------------------------------------------------------------------

template <typename F>
Mask combine(SharedCallContext& context, std::string_view name, const Mask& m, const Mask& n, F op) {
    // Unequal masks are refused before anything is charged.
    check_lengths(name, m.size(), n.size());
    charge_created(context, m.size());
    const std::vector<std::uint8_t>& a = *m.bits;
    const std::vector<std::uint8_t>& b = *n.bits;
    return Mask{
        build<std::uint8_t>(a.size(), [&](std::size_t i) { return static_cast<std::uint8_t>(op(a[i], b[i])); })};
}

}  // namespace

// Each lambda that needs the context copies the shared pointer, so the context lives at least as
// long as the functions registered with it.
void register_column_api(quillon_rhai::Engine& engine, std::shared_ptr<SharedCallContext> context) {
    using quillon_rhai::Array;
    using quillon_rhai::Value;
    engine.register_fn("len", [](const Column& c) { return static_cast<std::int64_t>(c.size()); });
    engine.register_fn("is_empty", [](const Column& c) { return c.size() == 0; });
    engine.register_indexer_get([](const Column& c, std::int64_t i) {
        // A negative index is refused, not counted from the end. With three elements the valid
        // indexes are 0, 1 and 2.
        if (i < 0 || static_cast<std::uint64_t>(i) >= c.size())
            raise(fmt::format("column index {} is out of range", i));
        return (*c.values)[static_cast<std::size_t>(i)];
    });
    register_reduction(engine, context, "sum", Reduce::Sum);
    register_reduction(engine, context, "min", Reduce::Min);
    register_reduction(engine, context, "max", Reduce::Max);
    register_reduction(engine, context, "mean", Reduce::Mean);
    engine.register_fn("to_array", [context](NativeCallContext& native, const Column& c) {
        charge_operations(*context, native, c.size());
        std::vector<Value> items;
        items.reserve(c.size());
        for (const double v : *c.values) items.emplace_back(v);
        return Array(std::move(items));
    });
    register_arithmetic(engine, context, "add", Op::Add);
    register_arithmetic(engine, context, "sub", Op::Sub);
    register_arithmetic(engine, context, "mul", Op::Mul);
    register_arithmetic(engine, context, "div", Op::Div);
    engine.register_fn("clamp", [context](const Column& c, double min, double max) {
        // A NaN bound passes this test, since comparing with NaN is false, and clamp_element then
        // leaves that side open. Equal bounds are allowed and set each element to that value.
        if (min > max) raise("clamp: min is above max");
        charge_created(*context, c.size());
        const std::vector<double>& a = *c.values;
        return Column{build<double>(a.size(), [&](std::size_t i) { return clamp_element(a[i], min, max); })};
    });
    register_comparison(engine, context, "gt", Compare::Gt);
    register_comparison(engine, context, "ge", Compare::Ge);
    register_comparison(engine, context, "lt", Compare::Lt);
    register_comparison(engine, context, "le", Compare::Le);
    register_comparison(engine, context, "eq", Compare::Eq);
    engine.register_fn("select", [context](const Column& c, const Mask& m) {
        check_lengths("select", c.size(), m.size());
        // Charges the whole length rather than the number kept, which is not known until the mask
        // has been walked.
        charge_created(*context, c.size());
        return Column{select_of(*c.values, m)};
    });
}

void register_ids_and_mask_api(quillon_rhai::Engine& engine, std::shared_ptr<SharedCallContext> context) {
    using quillon_rhai::Array;
    using quillon_rhai::Value;
    engine.register_fn("len", [](const Ids& ids) { return static_cast<std::int64_t>(ids.size()); });
    engine.register_fn("is_empty", [](const Ids& ids) { return ids.size() == 0; });
    engine.register_indexer_get([](const Ids& ids, std::int64_t i) {
        if (i < 0 || static_cast<std::uint64_t>(i) >= ids.size()) raise(fmt::format("ids index {} is out of range", i));
        // Scripts hold ids as signed integers, so an id above 9223372036854775807 appears
        // negative. "to_array" converts the same way, so both give the same number for one id.
        return static_cast<std::int64_t>((*ids.ids)[static_cast<std::size_t>(i)]);
    });
    engine.register_fn("select", [context](const Ids& ids, const Mask& m) {
        check_lengths("select", ids.size(), m.size());
        charge_created(*context, ids.size());
        return Ids{select_of(*ids.ids, m)};
    });
    engine.register_fn("to_array", [context](NativeCallContext& native, const Ids& ids) {
        charge_operations(*context, native, ids.size());
        std::vector<Value> items;
        items.reserve(ids.size());
        for (const std::uint64_t id : *ids.ids) items.emplace_back(static_cast<std::int64_t>(id));
        return Array(std::move(items));
    });

    engine.register_fn("len", [](const Mask& m) { return static_cast<std::int64_t>(m.size()); });
    engine.register_fn("count", [](const Mask& m) {
        std::int64_t count = 0;
        // Adds the bytes themselves, so the count is right only while each set entry is exactly 1.
        // The comparisons, "not", "and" and "or" here write only 0 and 1.
        for (const std::uint8_t bit : *m.bits) count += bit;
        return count;
    });
    // Stops at the first set entry; an empty mask gives false.
    engine.register_fn("any", [](const Mask& m) {
        for (const std::uint8_t bit : *m.bits) {
            if (bit != 0) return true;
        }
        return false;
    });
    // Stops at the first clear entry; an empty mask gives true.
    engine.register_fn("all", [](const Mask& m) {
        for (const std::uint8_t bit : *m.bits) {
            if (bit == 0) return false;
        }
        return true;
    });
    engine.register_fn("not", [context](const Mask& m) {
        charge_created(*context, m.size());
        const std::vector<std::uint8_t>& a = *m.bits;
        return Mask{build<std::uint8_t>(a.size(), [&](std::size_t i) { return static_cast<std::uint8_t>(a[i] == 0); })};
    });
    engine.register_fn("and", [context](const Mask& m, const Mask& n) {
        return combine(*context, "and", m, n, [](std::uint8_t a, std::uint8_t b) { return a != 0 && b != 0; });
    });
    engine.register_fn("or", [context](const Mask& m, const Mask& n) {
        return combine(*context, "or", m, n, [](std::uint8_t a, std::uint8_t b) { return a != 0 || b != 0; });
    });
}

}  // namespace quillon_script::values

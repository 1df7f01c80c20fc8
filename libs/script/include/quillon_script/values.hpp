#pragma once
// The bulk value types of the script API: `Column` (floats), `Ids` (save ids, which scripts
// see as integers) and `Mask` (booleans). Each is an immutable sequence behind one shared
// reference, so copying a value in a script never copies its elements; every operation
// makes a new value. Scripts get them only from the API (`world::query`, `column` on the
// rows, the operations below), never from literals or arrays.
//
//     let rows = world::query(["Transform2d"]);
//     let x = rows.column("Transform2d", "x");
//     let far = x.gt(100.0);
//     world::apply("Transform2d", "x", rows.ids.select(far), x.select(far).mul(0.5));
//
// The functions are global, called as methods (`c.add(2.0)`) or plainly (`add(c, 2.0)`),
// for exactly the operand kinds listed below. Creating operations need a running call and
// charge their first operand's length to the call's data count ("too much data created by
// one call"); bulk reads charge one operation per 16 elements to the budget; lengths,
// single elements and mask counts are free. Arithmetic is plain IEEE double arithmetic
// (x / 0 gives an infinity or NaN); comparisons with NaN are false.

#include "quillon_script/call_context.hpp"

#include <quillon_rhai/engine.hpp>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quillon_script::values {

/// A shared, immutable sequence of 64-bit floats.
struct Column {
    static constexpr std::string_view type_path = "quillon_script::values::Column";
    std::shared_ptr<const std::vector<double>> values = std::make_shared<const std::vector<double>>();
    std::size_t size() const { return values->size(); }
};

/// A shared, immutable sequence of save ids.
struct Ids {
    static constexpr std::string_view type_path = "quillon_script::values::Ids";
    std::shared_ptr<const std::vector<std::uint64_t>> ids = std::make_shared<const std::vector<std::uint64_t>>();
    std::size_t size() const { return ids->size(); }
};

/// A shared, immutable sequence of booleans, one byte each (0 or 1).
struct Mask {
    static constexpr std::string_view type_path = "quillon_script::values::Mask";
    std::shared_ptr<const std::vector<std::uint8_t>> bits = std::make_shared<const std::vector<std::uint8_t>>();
    std::size_t size() const { return bits->size(); }
};

/// Registers the functions of `Column`, in this order: `len`, `is_empty`, the index
/// getter, `sum`, `min`, `max`, `mean`, `to_array`, `add`, `sub`, `mul`, `div` (each with a
/// float, an integer and a `Column` operand), `clamp`, `gt`, `ge`, `lt`, `le`, `eq` (each
/// with a float and an integer), `select`. The type names must be registered first.
void register_column_api(quillon_rhai::Engine& engine, std::shared_ptr<SharedCallContext> context);
/// Registers the functions of `Ids` (`len`, `is_empty`, the index getter, `select`,
/// `to_array`) and of `Mask` (`len`, `count`, `any`, `all`, `not`, `and`, `or`).
void register_ids_and_mask_api(quillon_rhai::Engine& engine, std::shared_ptr<SharedCallContext> context);

}  // namespace quillon_script::values

/*
 * Decodes style definitions from RON text and looks style properties up by name. Plain records go
 * through a compile-time schema built from the property list. A gradient can be written in several
 * shapes, so it is first read into a value tree, and small matchers then try each shape on that
 * tree. A matcher returns nullopt on a mismatch and reports nothing itself; only the reader entry
 * point turns a failed match into an error, so one shape can fail without spoiling the next.
 */
#include "quillon_ui/def/style.hpp"

#include <quillon_ron/value.hpp>

#include <array>
#include <optional>
#include <type_traits>

namespace quillon_ui::def {
namespace {

using quillon_ron::Reader;
using quillon_ron::ValueKind;
using quillon_ron::ValueRef;

// ---- the style record ------------------------------------------------------------------------

constexpr auto style_schema() {
    using namespace quillon_ron;
    // Each property arrives as a function parameter, which cannot be a constant expression, so its
    // member pointer is taken from the property's type instead. Every field is with_default, so a
    // style may leave any of them out.
    return std::apply(
        [](auto... property) {
            return record<StyleDef>(
                "StyleDef", field<&StyleDef::parent>("parent", with_default),
                field<std::remove_cvref_t<decltype(property)>::member>(property.name, with_default)...,
                field<&StyleDef::reset>("reset", with_default));
        },
        STYLE_PROPERTIES);
}

constexpr auto STYLE_SCHEMA = style_schema();
// The 45 fields are parent, reset and 43 entries of STYLE_PROPERTIES. A change to that list has to
// change this number too.
static_assert(STYLE_SCHEMA.specs.size() == 45);

// ---- gradients, matched on the value tree ----------------------------------------------------
//
// Inside a gradient, a list and a positional tuple are both sequences; a record and a map
// are both maps; an identifier and a string are both strings; `Name(...)` is a map with the
// single key Name.

bool is_sequence(const ValueRef& v) {
    // A tuple with a name is excluded because map_entries treats it as a map with the name as its
    // key.
    return v.kind() == ValueKind::List || (v.kind() == ValueKind::Tuple && v.name().empty());
}

bool is_number(const ValueRef& v) { return v.kind() == ValueKind::Integer || v.kind() == ValueKind::Float; }

// Integers are accepted as well, so a channel or a stop position may be written 1 instead of 1.0.
std::optional<float> number_of(const ValueRef& v) {
    if (!is_number(v)) return std::nullopt;
    Reader reader = v.reader();
    const float value = reader.read_f32();
    if (!reader.ok()) return std::nullopt;
    return value;
}

// A non-negative integer that fits 64 bits.
std::optional<std::uint64_t> index_of(const ValueRef& v) {
    if (v.kind() != ValueKind::Integer) return std::nullopt;
    Reader reader = v.reader();
    const auto value = reader.read_int<std::uint64_t>();
    if (!reader.ok()) return std::nullopt;
    return value;
}

std::optional<std::string_view> string_of(const ValueRef& v) {
    if (v.kind() == ValueKind::String || v.kind() == ValueKind::Identifier) return v.text();
    return std::nullopt;
}

// Exactly four numbers are needed. Their range is not checked, so 1.5 passes through unchanged.
std::optional<Rgba> color_of(const ValueRef& v) {
    if (!is_sequence(v) || v.size() != 4) return std::nullopt;
    Rgba color{};
    std::size_t i = 0;
    for (const ValueRef& channel : v.children()) {
        const auto value = number_of(channel);
        if (!value) return std::nullopt;
        color[i++] = *value;
    }
    return color;
}

// One entry of a map as the gradient matching sees it: the key (a string, an index, or
// nothing usable) and the value, which is absent for the unit payload of `Name()`.
struct MapEntry {
    std::optional<std::string_view> name;
    std::optional<std::uint64_t> index;
    std::optional<ValueRef> value;  // none: the unit value
    bool unit = false;
};

// Turns the map-like shapes into one list of entries, in source order. nullopt means the value is
// not map-like, while an empty list is a map without entries.
std::optional<std::vector<MapEntry>> map_entries(const ValueRef& v) {
    std::vector<MapEntry> entries;
    if (v.kind() == ValueKind::Map) {
        const std::vector<ValueRef> children = v.children();
        // Keys and values alternate in children, so the pair n sits at 2n and 2n + 1.
        for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
            MapEntry entry;
            entry.name = string_of(children[i]);
            entry.index = index_of(children[i]);
            entry.value = children[i + 1];
            entry.unit = children[i + 1].kind() == ValueKind::Unit;
            entries.push_back(entry);
        }
        return entries;
    }
    // This test must come before the plain Struct case below, or a named struct would be listed by
    // its fields instead of by its name.
    if ((v.kind() == ValueKind::Struct || v.kind() == ValueKind::Tuple) && !v.name().empty()) {
        // Name(...): one entry whose key is the name; `Name()` holds the unit value.
        MapEntry entry;
        entry.name = v.name();
        // The value stays unset even when the payload is not empty; unit tells the two cases
        // apart.
        entry.unit = v.size() == 0;
        entries.push_back(entry);
        return entries;
    }
    if (v.kind() == ValueKind::Struct) {
        for (const ValueRef& child : v.children()) {
            MapEntry entry;
            entry.name = child.label();
            entry.value = child;
            entry.unit = child.kind() == ValueKind::Unit;
            entries.push_back(entry);
        }
        return entries;
    }
    return std::nullopt;
}

constexpr std::array<std::string_view, 4> DIRECTION_NAMES = {"TopToBottom", "BottomToTop", "LeftToRight",
                                                             "RightToLeft"};

// The position in DIRECTION_NAMES is cast straight to the enum, so the array order must follow the
// enumerator values.
std::optional<GradientDirection> direction_named(std::string_view name) {
    for (std::size_t i = 0; i < DIRECTION_NAMES.size(); ++i) {
        if (DIRECTION_NAMES[i] == name) return static_cast<GradientDirection>(i);
    }
    return std::nullopt;
}

// Accepts a direction as a name, as an index or as a single map entry with a unit payload:
// LeftToRight, 2 and LeftToRight() all give the value 2. An index of 4 or more is rejected.
std::optional<GradientDirection> direction_of(const ValueRef& v) {
    if (const auto name = string_of(v)) return direction_named(*name);
    if (const auto index = index_of(v)) {
        if (*index < DIRECTION_NAMES.size()) return static_cast<GradientDirection>(*index);
        return std::nullopt;
    }
    if (const auto entries = map_entries(v); entries && entries->size() == 1) {
        const MapEntry& entry = entries->front();
        if (entry.unit && entry.name) return direction_named(*entry.name);
    }
    return std::nullopt;
}

// One malformed stop rejects the whole list. The stops keep their written order, and positions are
// neither sorted nor limited to a range.
std::optional<std::vector<GradientStop>> stops_of(const ValueRef& v) {
    if (!is_sequence(v)) return std::nullopt;
    std::vector<GradientStop> stops;
    for (const ValueRef& stop : v.children()) {
        if (!is_sequence(stop) || stop.size() != 2) return std::nullopt;
        const auto position = number_of(stop.child(0));
        const auto color = color_of(stop.child(1));
        if (!position || !color) return std::nullopt;
        stops.push_back({*position, *color});
    }
    return stops;
}

// Reads a layer by position (direction, then stops) or by key. Parts that are left out keep the
// defaults of GradientLayerDef.
std::optional<GradientLayerDef> layer_of(const ValueRef& v) {
    GradientLayerDef layer;
    if (is_sequence(v)) {
        if (v.size() > 2) return std::nullopt;
        const std::vector<ValueRef> parts = v.children();
        if (!parts.empty()) {
            const auto direction = direction_of(parts[0]);
            if (!direction) return std::nullopt;
            layer.direction = *direction;
        }
        if (parts.size() == 2) {
            auto stops = stops_of(parts[1]);
            if (!stops) return std::nullopt;
            layer.stops = std::move(*stops);
        }
        return layer;
    }
    const auto entries = map_entries(v);
    if (!entries) return std::nullopt;
    bool seen[2] = {false, false};
    for (const MapEntry& entry : *entries) {
        int field = -1;
        // A field can be keyed by name or by index. An empty optional equals neither, so an
        // unknown key leaves field at -1 and the layer is rejected.
        if (entry.name == "direction" || entry.index == 0u) field = 0;
        if (entry.name == "stops" || entry.index == 1u) field = 1;
        // Name and index share one seen flag, so a map holding both "direction" and 0 counts as a
        // duplicate and fails. An entry without a value, as Name(...) produces, fails here too.
        if (field < 0 || seen[field] || !entry.value) return std::nullopt;
        seen[field] = true;
        if (field == 0) {
            const auto direction = direction_of(*entry.value);
            if (!direction) return std::nullopt;
            layer.direction = *direction;
        } else {
            auto stops = stops_of(*entry.value);
            if (!stops) return std::nullopt;
            layer.stops = std::move(*stops);
        }
    }
    return layer;
}

std::optional<GradientDefRepr> gradient_of(const ValueRef& v) {
    if (!is_sequence(v)) return std::nullopt;
    // Two colours are tried first as a top and bottom pair. If either is not a colour, the same
    // two elements are read as layers below. The shapes cannot be confused, since a colour has
    // four parts and a layer sequence at most two.
    if (v.size() == 2) {
        const auto top = color_of(v.child(0));
        const auto bottom = color_of(v.child(1));
        if (top && bottom) return GradientDefRepr{GradientDefRepr::Pair{*top, *bottom}};
    }
    // An empty sequence ends up here and gives a gradient with no layers.
    GradientDefRepr::Layers layers;
    for (const ValueRef& element : v.children()) {
        auto layer = layer_of(element);
        if (!layer) return std::nullopt;
        layers.push_back(std::move(*layer));
    }
    return GradientDefRepr{std::move(layers)};
}

}  // namespace

bool is_style_property(std::string_view name) {
    bool found = false;
    for_each_style_property([&](std::string_view property, auto) { found = found || property == name; });
    return found;
}

bool clear_style_property(StyleDef& style, std::string_view name) {
    bool cleared = false;
    // The visitor runs over all properties with no early exit, so cleared keeps a later match from
    // being reset as well. A name that matches nothing leaves the style untouched and returns
    // false.
    for_each_style_property([&](std::string_view property, auto member) {
        if (!cleared && property == name) {
            (style.*member).reset();
            cleared = true;
        }
    });
    return cleared;
}

void ron_read(Reader& reader, ShadowDef& out) {
    reader.read_tuple(3, "a tuple of size 3", [&](std::size_t i) {
        switch (i) {
            case 0: quillon_ron::read_value(reader, out.offset); break;
            case 1: out.blur = reader.read_int<std::uint8_t>(); break;
            default: quillon_ron::read_value(reader, out.color); break;
        }
    });
}

void ron_read(Reader& reader, GradientDefRepr& out) {
    quillon_ron::ValueTree tree;
    // On a syntax error the reader already holds the failure, so out is left as it was and no
    // second error is raised.
    if (!reader.read_value(tree)) return;
    auto gradient = gradient_of(tree.root());
    if (!gradient) {
        // The error points at the start of the whole gradient, because the matchers do not say
        // which part failed.
        reader.fail_at(tree.root().span().start,
                       quillon_ron::Error::custom("data did not match any variant of untagged enum GradientDefRepr"));
        return;
    }
    out = std::move(*gradient);
}

void ron_read(Reader& reader, StyleDef& out) { quillon_ron::read_record(reader, STYLE_SCHEMA, out); }

}  // namespace quillon_ui::def

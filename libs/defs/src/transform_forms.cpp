/*
 * Parses the text forms of Transform2d and Visibility and wraps the results as components. A
 * transform is first read into a Transform2dView, whose scale is either one number or a pair, and
 * is then converted to a Transform2d with a scale for each axis. The parse functions need only a
 * text and the location where it starts; the factories call them and pass any failure through the
 * entry's locate.
 */
#include "quillon_defs/values/transform_forms.hpp"

#include <quillon_ron/reader.hpp>

#include <cmath>

namespace quillon_defs::values {
namespace {

using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ron::ErrorCode;
using quillon_ron::Reader;

// The two shapes of a pair: `[a, b]` or `(a, b)`, both numbers.
void read_scale_pair(Reader& reader, ScaleForm& out) {
    // Filled locally and copied to out at the end, so a pair that breaks off halfway never reaches
    // the caller.
    ScaleForm::Pair pair;
    if (reader.peek() == quillon_ron::TokenKind::OpenBracket) {
        if (!reader.begin_list()) return;
        float* slots[] = {&pair.x, &pair.y};
        for (float* slot : slots) {
            if (!reader.next_element()) {
                // next_element is false both after a read error and when the list ends early. Only
                // the early end needs an error of its own: "[1]" gives ExpectedFloat.
                if (reader.ok()) reader.fail(ErrorCode::ExpectedFloat);
                return;
            }
            *slot = reader.read_f32();
        }
        // A third element is an error, so "[1, 2, 3]" is refused and not cut short.
        if (reader.next_element()) reader.fail(ErrorCode::ExpectedArrayEnd);
    } else {
        reader.read_tuple(2, "a pair of numbers",
                          [&](std::size_t i) { (i == 0 ? pair.x : pair.y) = reader.read_f32(); });
    }
    if (reader.ok()) out.form = pair;
}

// Offers the pair reading first and the single number second. Each writes to out only after a
// clean read, so a rejected alternative leaves nothing behind.
void read_scale(Reader& reader, ScaleForm& out) {
    reader.read_untagged(
        "ScaleForm", [&](Reader& sub) { read_scale_pair(sub, out); },
        [&](Reader& sub) {
            const float value = sub.read_f32();
            if (sub.ok()) out.form = ScaleForm::Uniform{value};
        });
}

// The order matters: a position in this list is the number that parse_transform2d switches on.
constexpr quillon_ron::FieldSpec VIEW_FIELDS[] = {{"x", false}, {"y", false}, {"rotation", false}, {"scale", false}};
constexpr quillon_ron::StructShape VIEW_SHAPE{"Transform2dView", VIEW_FIELDS};

// Must stay in the order of the Visibility enumerators, because parse_visibility casts the index
// of the name straight to the enum.
constexpr std::string_view VISIBILITY_NAMES[] = {"Inherited", "Hidden", "Visible"};
constexpr quillon_ron::EnumShape VISIBILITY_SHAPE{"Visibility", VISIBILITY_NAMES};

// Tests all five numbers, since one infinity or NaN is enough to spoil the transform.
bool is_finite(const Transform2d& t) {
    return std::isfinite(t.translation.x) && std::isfinite(t.translation.y) && std::isfinite(t.rotation) &&
           std::isfinite(t.scale.x) && std::isfinite(t.scale.y);
}

// A reader error as the diagnostic of a text that starts at `location`.
diagnostic::Diagnostic at(const diagnostic::SourceLocation& location, const quillon_ron::Error& error,
                          std::string_view path) {
    return diagnostic::Diagnostic::from_ron_error(location, error, path);
}

}  // namespace

Transform2d Transform2dView::to_transform() const {
    Transform2d transform;
    transform.translation = {x, y};
    transform.rotation = rotation;
    if (const auto* pair = std::get_if<ScaleForm::Pair>(&scale.form)) {
        transform.scale = {pair->x, pair->y};
    } else {
        // Anything but a pair has to be Uniform here. A scale of 2 becomes (2, 2), while the pair
        // [2, 3] keeps its two values.
        const float v = std::get<ScaleForm::Uniform>(scale.form).value;
        transform.scale = {v, v};
    }
    return transform;
}

quillon::Expected<Transform2d, diagnostic::Diagnostic> parse_transform2d(std::string_view text,
                                                                         const diagnostic::SourceLocation& location) {
    Reader reader(text);
    if (!reader.ok()) return quillon::unexpected(at(location, reader.error(), ""));
    // The token itself is not needed. The peek comes before offset() so that value_start can serve
    // as the position of the non-finite error below.
    reader.peek();
    const std::size_t value_start = reader.offset();
    Transform2dView view;
    if (reader.begin_struct(VIEW_SHAPE)) {
        int field;
        // A negative number ends the loop, and whether the struct was complete is left to the ok()
        // check that follows.
        while ((field = reader.next_field()) >= 0) {
            switch (field) {
                case 0: view.x = reader.read_f32(); break;
                case 1: view.y = reader.read_f32(); break;
                case 2: view.rotation = reader.read_f32(); break;
                // With four entries in VIEW_FIELDS this is field 3, the scale.
                default: read_scale(reader, view.scale); break;
            }
        }
    }
    if (!reader.ok()) return quillon::unexpected(at(location, reader.error(), reader.error().path));
    const Transform2d transform = view.to_transform();
    // Tested on the finished transform, so both scale forms share one check, and before end(), so
    // a non-finite value is reported ahead of trailing text.
    if (!is_finite(transform)) {
        quillon_ron::Error error = quillon_ron::Error::custom("non-finite Transform2d");
        // This error does not come from the reader, so its offset and position are filled in by
        // hand to point at the start of the value.
        error.offset = value_start;
        error.position = quillon_ron::position_of(text, value_start);
        return quillon::unexpected(at(location, error, ""));
    }
    if (!reader.end()) return quillon::unexpected(at(location, reader.error(), ""));
    return transform;
}

quillon::Expected<Visibility, diagnostic::Diagnostic> parse_visibility(std::string_view text,
                                                                       const diagnostic::SourceLocation& location) {
    Reader reader(text);
    const int variant = reader.read_variant(VISIBILITY_SHAPE);
    reader.end();
    // One check covers both the variant and the end of the text. The index must not be used before
    // it, as it means nothing after a failed read.
    if (!reader.ok()) return quillon::unexpected(at(location, reader.error(), ""));
    return static_cast<Visibility>(variant);
}

registry::FactoryResult transform2d_factory(const registry::ComponentEntry& entry, const RefContext&) {
    auto transform = parse_transform2d(entry.text, entry.location);
    // parse_transform2d knows nothing of the entry, so the diagnostic is placed by the entry here.
    if (!transform) return quillon::unexpected(entry.locate(std::move(transform).error()));
    return registry::BuiltComponent(*transform);
}

registry::FactoryResult visibility_factory(const registry::ComponentEntry& entry, const RefContext&) {
    auto visibility = parse_visibility(entry.text, entry.location);
    if (!visibility) return quillon::unexpected(entry.locate(std::move(visibility).error()));
    return registry::BuiltComponent(*visibility);
}

}  // namespace quillon_defs::values

/*
 * Turns the RON text of windows, themes, templates and their node trees into the typed definition
 * structs. Schemas describe how each enumeration and record is spelled, and the `ron_read`
 * overloads at the end apply them. A node is read by matching its kind name, using the index to
 * pick a reader from a table, and reading that kind's fields; records that contain nodes lead back
 * to the same overload, so trees are read recursively. Errors gather in the shared `Reader`, and
 * the node readers store a result only while it is still ok.
 */
#include "def/readers.hpp"

#include <array>
#include <type_traits>

namespace quillon_ui::def {
namespace {

using quillon_ron::Reader;
using quillon_ron::VariantForm;

// ---- value forms -----------------------------------------------------------------------------

// An optional size written bare: `height: 180.0` (no `Some`, no `None`).
void read_bare_size(Reader& reader, std::optional<float>& out) { out = reader.read_f32(); }

// `Name(number)`: the payload of a one-number variant.
float read_number_payload(Reader& reader) {
    // The zero is what the caller gets if the payload cannot be read. It is no sign of success:
    // the failure is recorded in the reader, which has to be asked separately.
    float value = 0.0f;
    reader.read_newtype([&] { value = reader.read_f32(); });
    return value;
}

// `Name(text source)`: the payload of a variant holding a text source.
TextSource read_source_payload(Reader& reader) {
    // Goes through the `TextSource` overload of `ron_read`, so a payload can be any form of text
    // source and not just a plain string. On failure the default source is returned and the reader
    // holds the error.
    TextSource source;
    reader.read_newtype([&] { ron_read(reader, source); });
    return source;
}

}  // namespace

// ---- enumerations ----------------------------------------------------------------------------

constexpr auto ron_schema(quillon_ron::Tag<ToggleLook>) {
    using namespace quillon_ron;
    // The quoted word is the spelling expected in a definition, and the template argument is the
    // value stored for it. The two are independent, so renaming the C++ enumerator leaves existing
    // definitions readable, while changing the string does not.
    return enumeration<ToggleLook>("ToggleLook", unit<ToggleLook::Check>("Check"), unit<ToggleLook::Switch>("Switch"));
}

constexpr auto ron_schema(quillon_ron::Tag<TabPosition>) {
    using namespace quillon_ron;
    return enumeration<TabPosition>("TabPosition", unit<TabPosition::Top>("Top"), unit<TabPosition::Left>("Left"),
                                    unit<TabPosition::Bottom>("Bottom"), unit<TabPosition::Right>("Right"));
}

constexpr auto ron_schema(quillon_ron::Tag<TabWidth>) {
    using namespace quillon_ron;
    // `TabWidth` is a struct around a variant, not a plain enum, so every choice needs a function
    // that builds its alternative. `Fixed(120.0)` takes the newtype path and stores
    // `TabWidth::Fixed` with 120, while `Content` and `Equal` are written bare and read no
    // payload. The leading `+` turns each captureless lambda into an ordinary function pointer.
    const auto schema = enumeration<TabWidth>(
        "TabWidth",
        variant_with<TabWidth>(
            "Content", VariantForm::Unit, +[](Reader&, TabWidth& out) { out.value = TabWidth::Content{}; }),
        variant_with<TabWidth>(
            "Fixed", VariantForm::Newtype,
            +[](Reader& r, TabWidth& out) { out.value = TabWidth::Fixed{read_number_payload(r)}; }),
        variant_with<TabWidth>(
            "Equal", VariantForm::Unit, +[](Reader&, TabWidth& out) { out.value = TabWidth::Equal{}; }));
    return schema.with_variant_in_path();
}

constexpr auto ron_schema(quillon_ron::Tag<WindowAnchor>) {
    using namespace quillon_ron;
    using A = WindowAnchor;
    return enumeration<A>("WindowAnchor", unit<A::TopLeft>("TopLeft"), unit<A::Top>("Top"),
                          unit<A::TopRight>("TopRight"), unit<A::Left>("Left"), unit<A::Center>("Center"),
                          unit<A::Right>("Right"), unit<A::BottomLeft>("BottomLeft"), unit<A::Bottom>("Bottom"),
                          unit<A::BottomRight>("BottomRight"));
}

constexpr auto ron_schema(quillon_ron::Tag<ProgressShape>) {
    using namespace quillon_ron;
    return enumeration<ProgressShape>("ProgressShape", unit<ProgressShape::Linear>("Linear"),
                                      unit<ProgressShape::Circular>("Circular"));
}

constexpr auto ron_schema(quillon_ron::Tag<ProgressDirection>) {
    using namespace quillon_ron;
    return enumeration<ProgressDirection>("ProgressDirection", unit<ProgressDirection::Horizontal>("Horizontal"),
                                          unit<ProgressDirection::Vertical>("Vertical"));
}

// `label: None` is the variant `None` of the label, not an absent option.
constexpr auto ron_schema(quillon_ron::Tag<ProgressLabel>) {
    using namespace quillon_ron;
    using L = ProgressLabel;
    // `Percent` is a bare word, whereas `Text(...)` carries a complete text source, so the label
    // can be a literal, a translated key or a model binding.
    const auto schema = enumeration<L>(
        "ProgressLabel",
        variant_with<L>(
            "None", VariantForm::Unit, +[](Reader&, L& out) { out.value = L::None{}; }),
        variant_with<L>(
            "Percent", VariantForm::Unit, +[](Reader&, L& out) { out.value = L::Percent{}; }),
        variant_with<L>(
            "Text", VariantForm::Newtype, +[](Reader& r, L& out) { out.value = L::Text{read_source_payload(r)}; }));
    return schema.with_variant_in_path();
}

constexpr auto ron_schema(quillon_ron::Tag<FirstWeekday>) {
    using namespace quillon_ron;
    return enumeration<FirstWeekday>("FirstWeekday", unit<FirstWeekday::Mon>("Mon"), unit<FirstWeekday::Sun>("Sun"));
}

constexpr auto ron_schema(quillon_ron::Tag<NumericLook>) {
    using namespace quillon_ron;
    return enumeration<NumericLook>("NumericLook", unit<NumericLook::Buttons>("Buttons"),
                                    unit<NumericLook::Compact>("Compact"));
}

constexpr auto ron_schema(quillon_ron::Tag<ColumnWidth>) {
    using namespace quillon_ron;
    using W = ColumnWidth;
    // Both choices carry one number, and the variant name alone tells them apart: `Fixed(80.0)`
    // and `Flex(80.0)` store the same 80 in different alternatives. The number is kept as read,
    // with no range test at this point.
    const auto schema = enumeration<W>(
        "ColumnWidth",
        variant_with<W>(
            "Fixed", VariantForm::Newtype, +[](Reader& r, W& out) { out.value = W::Fixed{read_number_payload(r)}; }),
        variant_with<W>(
            "Flex", VariantForm::Newtype, +[](Reader& r, W& out) { out.value = W::Flex{read_number_payload(r)}; }));
    return schema.with_variant_in_path();
}

namespace {

// `MinMax(min, track)`: a minimum in pixels and the nested track giving the maximum.
void read_min_max(Reader& reader, Track& out) {
    // `Track` can contain another `Track`, so the inner one sits behind a `Box`. The box is built
    // up front because the callback below dereferences it to read the second element in place.
    Track::MinMax minmax{0.0f, Box<Track>()};
    reader.read_tuple(2, "tuple variant Track::MinMax with 2 elements", [&](std::size_t i) {
        // Elements are told apart by position only. For `MinMax(80.0, Flex(1.0))`, index 0 stores
        // 80 as the minimum and index 1 calls the `Track` reader again, which stores `Flex` with
        // 1. That inner track may itself be a `MinMax`, nesting one level deeper.
        if (i == 0)
            minmax.min = reader.read_f32();
        else
            ron_read(reader, *minmax.max);
    });
    // The pair is assigned only once both elements have been read, so a failure in the second does
    // not leave a half-filled track in `out`.
    if (reader.ok()) out.value = std::move(minmax);
}

constexpr auto TRACK_SCHEMA = [] {
    using namespace quillon_ron;
    // `MinMax` is the one tuple form here and is handed to a named function, because it has two
    // elements of different types. That function recurses through `ron_read` and not through this
    // constant, so the schema does not have to refer to itself.
    const auto schema =
        enumeration<Track>("Track",
                           variant_with<Track>(
                               "Fixed", VariantForm::Newtype,
                               +[](Reader& r, Track& out) { out.value = Track::Fixed{read_number_payload(r)}; }),
                           variant_with<Track>(
                               "Flex", VariantForm::Newtype,
                               +[](Reader& r, Track& out) { out.value = Track::Flex{read_number_payload(r)}; }),
                           variant_with<Track>(
                               "Auto", VariantForm::Unit, +[](Reader&, Track& out) { out.value = Track::Auto{}; }),
                           variant_with<Track>("MinMax", VariantForm::Tuple, &read_min_max));
    return schema.with_variant_in_path();
}();

constexpr auto DIM_SCHEMA = [] {
    using namespace quillon_ron;
    // `Fraction(0.5)` stores 0.5 exactly as written. No bounds are applied while reading; for
    // window extents the 0.0 to 1.0 rule belongs to `check_window_size`, which can then report it
    // together with a window's other size problems.
    const auto schema = enumeration<Dim>(
        "Dim",
        variant_with<Dim>(
            "Auto", VariantForm::Unit, +[](Reader&, Dim& out) { out.value = Dim::Auto{}; }),
        variant_with<Dim>(
            "Px", VariantForm::Newtype, +[](Reader& r, Dim& out) { out.value = Dim::Px{read_number_payload(r)}; }),
        variant_with<Dim>(
            "Fraction", VariantForm::Newtype,
            +[](Reader& r, Dim& out) { out.value = Dim::Fraction{read_number_payload(r)}; }));
    return schema.with_variant_in_path();
}();

}  // namespace

// ---- sub-records -----------------------------------------------------------------------------

constexpr auto ron_schema(quillon_ron::Tag<SelectOptionDef>) {
    using namespace quillon_ron;
    using O = SelectOptionDef;
    // In these records a plain `field` has to be written, while one marked `with_default` may be
    // left out and then keeps the value the struct held before reading. Adding a new field without
    // the mark therefore makes existing definitions that lack it fail to load.
    return record<O>("SelectOptionDef", field<&O::id>("id"), field<&O::title>("title"));
}

constexpr auto ron_schema(quillon_ron::Tag<TabDef>) {
    using namespace quillon_ron;
    using T = TabDef;
    return record<T>("TabDef", field<&T::id>("id"), field<&T::title>("title"), field<&T::icon>("icon", with_default),
                     field<&T::visible>("visible", with_default), field<&T::badge>("badge", with_default),
                     field<&T::closable>("closable", with_default), field<&T::style>("style", with_default),
                     field<&T::content>("content"));
}

constexpr auto ron_schema(quillon_ron::Tag<ColumnDef>) {
    using namespace quillon_ron;
    using C = ColumnDef;
    // A column has to state its width, as `Fixed` or `Flex`; there is no fallback for it, unlike
    // alignment and sorting.
    return record<C>("ColumnDef", field<&C::id>("id"), field<&C::title>("title"), field<&C::width>("width"),
                     field<&C::align>("align", with_default), field<&C::sortable>("sortable", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<GridItemDef>) {
    using namespace quillon_ron;
    using G = GridItemDef;
    // Only the node is required. An item that leaves out its column, row or spans keeps the
    // struct's initial values for them, and any combination may be given, such as a column without
    // a row.
    return record<G>("GridItemDef", field<&G::col>("col", with_default), field<&G::row>("row", with_default),
                     field<&G::col_span>("col_span", with_default), field<&G::row_span>("row_span", with_default),
                     field<&G::align_x>("align_x", with_default), field<&G::align_y>("align_y", with_default),
                     field<&G::node>("node"));
}

constexpr auto ron_schema(quillon_ron::Tag<AccordionItemDef>) {
    using namespace quillon_ron;
    using A = AccordionItemDef;
    return record<A>("AccordionItemDef", field<&A::id>("id"), field<&A::title>("title"),
                     field<&A::icon>("icon", with_default), field<&A::visible>("visible", with_default),
                     field<&A::badge>("badge", with_default), field<&A::content>("content"));
}

constexpr auto ron_schema(quillon_ron::Tag<ResponsiveCaseDef>) {
    using namespace quillon_ron;
    using R = ResponsiveCaseDef;
    return record<R>("ResponsiveCaseDef", field<&R::when>("when"), field<&R::node>("node"));
}

// ---- the kinds -------------------------------------------------------------------------------
//
// Each kind's record is read as a field block right after the kind name (no record name in
// between); the record's name in messages is the kind's name.

constexpr auto ron_schema(quillon_ron::Tag<Panel>) {
    using namespace quillon_ron;
    using K = Panel;
    // Every field has a default, so `Panel()` with an empty field block is already a complete
    // node.
    return record<K>("Panel", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::direction>("direction", with_default), field<&K::wrap>("wrap", with_default),
                     field<&K::width>("width", with_default), field<&K::height>("height", with_default),
                     field<&K::children>("children", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Label>) {
    using namespace quillon_ron;
    using K = Label;
    return record<K>("Label", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::text>("text"), field<&K::max_width>("max_width", with_default),
                     field<&K::markup>("markup", with_default), field<&K::heading>("heading", with_default),
                     field<&K::tooltip>("tooltip", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<RichText>) {
    using namespace quillon_ron;
    using K = RichText;
    // The two sizes are optionals in the struct but use the bare reader: `height: 180.0` sets the
    // optional to 180, and leaving the field out keeps it unset. Writing `Some(180.0)` does not
    // work, because the text goes straight to the number reader.
    return record<K>(
        "RichText", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
        field<&K::visible>("visible", with_default), field<&K::text>("text"), field<&K::markup>("markup", with_default),
        field_with<&K::height, &read_bare_size>("height", false),
        field_with<&K::max_height, &read_bare_size>("max_height", false), field<&K::wrap>("wrap", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Button>) {
    using namespace quillon_ron;
    using K = Button;
    // `text` and `action` have to be written. `icon` and `icon_from` are separate optional fields,
    // and reading accepts neither, either or both without choosing between them, so any precedence
    // has to be settled by the code that uses the button.
    return record<K>("Button", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::enabled>("enabled", with_default), field<&K::text>("text"),
                     field<&K::detail>("detail", with_default), field<&K::icon>("icon", with_default),
                     field<&K::icon_from>("icon_from", with_default), field<&K::action>("action"),
                     field<&K::tooltip>("tooltip", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<TextInput>) {
    using namespace quillon_ron;
    using K = TextInput;
    return record<K>("TextInput", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::enabled>("enabled", with_default), field<&K::value>("value"),
                     field<&K::placeholder>("placeholder", with_default),
                     field<&K::max_chars>("max_chars", with_default), field<&K::clearable>("clearable", with_default),
                     field<&K::tooltip>("tooltip", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<List>) {
    using namespace quillon_ron;
    using K = List;
    return record<K>("List", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::items>("items"), field<&K::rows>("rows"));
}

constexpr auto ron_schema(quillon_ron::Tag<Scroll>) {
    using namespace quillon_ron;
    using K = Scroll;
    // `child` is a single required node, not a list; several nodes have to be wrapped in a
    // container such as a `Panel`. Both sizes are written bare, as for `RichText`.
    return record<K>("Scroll", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field_with<&K::height, &read_bare_size>("height", false),
                     field_with<&K::max_height, &read_bare_size>("max_height", false), field<&K::child>("child"));
}

constexpr auto ron_schema(quillon_ron::Tag<Image>) {
    using namespace quillon_ron;
    using K = Image;
    // `size` is required, but both texture fields may be absent. Reading therefore accepts an
    // image that names no texture at all.
    return record<K>("Image", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::texture>("texture", with_default), field<&K::texture_from>("texture_from", with_default),
                     field<&K::size>("size"), field<&K::tooltip>("tooltip", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<ForEach>) {
    using namespace quillon_ron;
    using K = ForEach;
    // The field is spelled `template` in definitions, but that word is reserved in C++, so the
    // member is `template_node`. The spelling in quotes is the one that has to stay stable.
    return record<K>("ForEach", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::direction>("direction", with_default), field<&K::items>("items"),
                     field<&K::max>("max", with_default), field<&K::template_node>("template"));
}

constexpr auto ron_schema(quillon_ron::Tag<Toggle>) {
    using namespace quillon_ron;
    using K = Toggle;
    return record<K>("Toggle", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::enabled>("enabled", with_default), field<&K::value>("value"), field<&K::text>("text"),
                     field<&K::look>("look", with_default), field<&K::tooltip>("tooltip", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Slider>) {
    using namespace quillon_ron;
    using K = Slider;
    // Only `value` has to be written. A slider that omits `min`, `max` or `step` keeps the
    // struct's initial numbers, and their order relative to each other is not compared here.
    return record<K>("Slider", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::enabled>("enabled", with_default), field<&K::value>("value"),
                     field<&K::min>("min", with_default), field<&K::max>("max", with_default),
                     field<&K::step>("step", with_default), field<&K::tooltip>("tooltip", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<VirtualStick>) {
    using namespace quillon_ron;
    using K = VirtualStick;
    return record<K>("VirtualStick", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::enabled>("enabled", with_default), field<&K::value>("value"), field<&K::size>("size"),
                     field<&K::radius>("radius", with_default), field<&K::handle>("handle", with_default),
                     field<&K::deadzone>("deadzone", with_default), field<&K::quantize>("quantize", with_default),
                     field<&K::snap>("snap", with_default), field<&K::floating>("floating", with_default),
                     field<&K::spring>("spring", with_default), field<&K::mouse>("mouse", with_default),
                     field<&K::tooltip>("tooltip", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Tabs>) {
    using namespace quillon_ron;
    using K = Tabs;
    return record<K>("Tabs", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::value>("value"), field<&K::position>("position", with_default),
                     field<&K::wrap>("wrap", with_default), field<&K::reorderable>("reorderable", with_default),
                     field<&K::order>("order", with_default), field<&K::tab_width>("tab_width", with_default),
                     field<&K::tabs>("tabs"));
}

constexpr auto ron_schema(quillon_ron::Tag<Select>) {
    using namespace quillon_ron;
    using K = Select;
    // Choices can come from `options` or from `items`, and both are optional to the reader. A
    // `Select` with neither, or with both, gets past this step, so whoever consumes it cannot
    // assume that exactly one is set.
    return record<K>("Select", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::enabled>("enabled", with_default), field<&K::value>("value"),
                     field<&K::options>("options", with_default), field<&K::items>("items", with_default),
                     field<&K::placeholder>("placeholder", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<ProgressBar>) {
    using namespace quillon_ron;
    using K = ProgressBar;
    return record<K>("ProgressBar", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::value>("value"), field<&K::max>("max", with_default),
                     field<&K::shape>("shape", with_default), field<&K::direction>("direction", with_default),
                     field<&K::label>("label", with_default), field<&K::indeterminate>("indeterminate", with_default),
                     field<&K::tooltip>("tooltip", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<DatePicker>) {
    using namespace quillon_ron;
    using K = DatePicker;
    return record<K>("DatePicker", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::value>("value"), field<&K::with_time>("with_time", with_default),
                     field<&K::min>("min", with_default), field<&K::max>("max", with_default),
                     field<&K::first_weekday>("first_weekday", with_default),
                     field<&K::placeholder>("placeholder", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<ColorPicker>) {
    using namespace quillon_ron;
    using K = ColorPicker;
    return record<K>("ColorPicker", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::value>("value"), field<&K::alpha>("alpha", with_default),
                     field<&K::palette>("palette", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Table>) {
    using namespace quillon_ron;
    using K = Table;
    // `row` is required here, whereas a `TreeView` can do without it because a default row is put
    // in beforehand. `max_height` takes a bare number.
    return record<K>("Table", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::items>("items"), field<&K::selected>("selected"), field<&K::columns>("columns"),
                     field<&K::row>("row"), field_with<&K::max_height, &read_bare_size>("max_height", false),
                     field<&K::empty>("empty", with_default));
}

// An absent `row` keeps the default row the reader puts in before reading (`read_kind`).
constexpr auto ron_schema(quillon_ron::Tag<TreeView>) {
    using namespace quillon_ron;
    using K = TreeView;
    return record<K>("TreeView", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::items>("items"), field<&K::selected>("selected"), field<&K::row>("row", with_default),
                     field_with<&K::max_height, &read_bare_size>("max_height", false),
                     field<&K::empty>("empty", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Grid>) {
    using namespace quillon_ron;
    using K = Grid;
    return record<K>("Grid", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::columns>("columns", with_default), field<&K::rows>("rows", with_default),
                     field<&K::children>("children", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Separator>) {
    using namespace quillon_ron;
    using K = Separator;
    return record<K>("Separator", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Splitter>) {
    using namespace quillon_ron;
    using K = Splitter;
    // Both halves are required, each as a field of its own, so a splitter always divides exactly
    // two nodes. `value` is required as well, while `fraction` and the two minimums fall back to
    // the struct's initial values.
    return record<K>("Splitter", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::value>("value"),
                     field<&K::direction>("direction", with_default), field<&K::fraction>("fraction", with_default),
                     field<&K::min_first>("min_first", with_default), field<&K::min_second>("min_second", with_default),
                     field<&K::first>("first"), field<&K::second>("second"));
}

constexpr auto ron_schema(quillon_ron::Tag<Expander>) {
    using namespace quillon_ron;
    using K = Expander;
    return record<K>("Expander", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::open>("open"), field<&K::title>("title"), field<&K::icon>("icon", with_default),
                     field<&K::child>("child"));
}

constexpr auto ron_schema(quillon_ron::Tag<Accordion>) {
    using namespace quillon_ron;
    using K = Accordion;
    // There is no `state` entry for this kind, so its field block does not offer one. The same
    // holds for `Separator`, `Splitter`, `Spinner` and `RichText`.
    return record<K>("Accordion", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::value>("value"), field<&K::items>("items"));
}

constexpr auto ron_schema(quillon_ron::Tag<Spinner>) {
    using namespace quillon_ron;
    using K = Spinner;
    return record<K>("Spinner", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::size>("size", with_default),
                     field<&K::speed>("speed", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<RadioGroup>) {
    using namespace quillon_ron;
    using K = RadioGroup;
    return record<K>("RadioGroup", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::value>("value"), field<&K::options>("options", with_default),
                     field<&K::items>("items", with_default), field<&K::direction>("direction", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<NumericUpDown>) {
    using namespace quillon_ron;
    using K = NumericUpDown;
    // Unlike a `Slider`, this kind requires `min` and `max` to be written; only the step,
    // decimals, look and suffix have fallbacks.
    return record<K>("NumericUpDown", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::value>("value"), field<&K::look>("look", with_default), field<&K::min>("min"),
                     field<&K::max>("max"), field<&K::step>("step", with_default),
                     field<&K::decimals>("decimals", with_default), field<&K::suffix>("suffix", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Responsive>) {
    using namespace quillon_ron;
    using K = Responsive;
    // `base` is required even when there are no cases. The node has no id, style or visibility of
    // its own. Ids may repeat between the cases and the base, because validation starts each of
    // them from the same copy of the window's id set.
    return record<K>("Responsive", field<&K::cases>("cases", with_default), field<&K::base>("base"));
}

constexpr auto ron_schema(quillon_ron::Tag<Use>) {
    using namespace quillon_ron;
    using K = Use;
    // The member is `template_name` because `template` is reserved in C++. Only that name is
    // required, and reading does not check that such a template exists.
    return record<K>("Use", field<&K::template_name>("template"), field<&K::id>("id", with_default),
                     field<&K::args>("args", with_default), field<&K::slots>("slots", with_default));
}

namespace {

using KindReader = void (*)(Reader&, NodeDef&);

// Reads one kind's field block and installs it in the node. The caller has already consumed the
// kind name, which is why only the record body is read here.
template <typename K>
void read_kind(Reader& reader, NodeDef& out) {
    // Value-initialised so that fields left out of the text hold the struct's own defaults. This
    // object is where every `with_default` field gets its fallback from.
    K record{};
    // A tree view that leaves `row` out shows its own copy of the default row.
    if constexpr (std::is_same_v<K, TreeView>) record.row = default_tree_row();
    quillon_ron::read_record_body(reader, quillon_ron::schema_of<K>, record);
    // The record replaces the node's data only after a complete read, so a failed one leaves `out`
    // with the kind it had before.
    if (reader.ok()) out.data = std::move(record);
}

// `Slot("name")`: one string in parentheses, a comma allowed after it.
void read_slot(Reader& reader, NodeDef& out) {
    // Read by hand because a slot holds a positional string in parentheses, not named fields. The
    // name is collected locally and moved into the node only after the closing parenthesis has
    // been accepted.
    Slot slot;
    if (!reader.begin_tuple()) return;
    if (!reader.next_element()) {
        // `next_element` returns false both for an empty `Slot()` and after a reading error. Only
        // the first case needs an error of its own; the check keeps an earlier error from being
        // replaced by a less precise one.
        if (reader.ok()) reader.fail(quillon_ron::ErrorCode::ExpectedString);
        return;
    }
    slot.name = reader.read_str();
    // Just one string is consumed, so with `Slot("a", "b")` the second one stands where the end of
    // the tuple is expected.
    if (!reader.end_tuple()) return;
    out.data = std::move(slot);
}

// One reader per kind, in the kinds' declared order.
constexpr std::array<KindReader, NODE_KIND_COUNT> KIND_READERS = {
    &read_kind<Panel>,        &read_kind<Label>,       &read_kind<RichText>,
    &read_kind<Button>,       &read_kind<TextInput>,   &read_kind<ProgressBar>,
    &read_kind<List>,         &read_kind<Scroll>,      &read_kind<Image>,
    &read_kind<ForEach>,      &read_kind<Toggle>,      &read_kind<Slider>,
    &read_kind<VirtualStick>, &read_kind<Tabs>,        &read_kind<Select>,
    &read_kind<DatePicker>,   &read_kind<ColorPicker>, &read_kind<Table>,
    &read_kind<TreeView>,     &read_kind<Grid>,        &read_kind<Separator>,
    &read_kind<Splitter>,     &read_kind<Expander>,    &read_kind<Accordion>,
    &read_kind<Spinner>,      &read_kind<RadioGroup>,  &read_kind<NumericUpDown>,
    &read_kind<Responsive>,   &read_kind<Use>,         &read_slot,
};

// The index found through this shape is used for both `NODE_KIND_NAMES` and `KIND_READERS`, so the
// two must keep the same order. `ProgressBar`, for example, is entry 5 of the reader table, so it
// has to be name 5 too, wherever its schema stands in this file. A kind added to the count without
// a reader leaves a null pointer at the end of the table.
constexpr quillon_ron::EnumShape NODE_SHAPE{"NodeDef", NODE_KIND_NAMES};

// ---- the four component records --------------------------------------------------------------

constexpr auto EXTENT_SCHEMA = [] {
    using namespace quillon_ron;
    // Either side can be given alone; the other then keeps its initial value.
    return record<WindowExtent>("WindowExtent", field<&WindowExtent::width>("width", with_default),
                                field<&WindowExtent::height>("height", with_default));
}();

constexpr auto WINDOW_SCHEMA = [] {
    using namespace quillon_ron;
    using W = UiWindowDef;
    // Only `theme` and `root` have to be written. Settings that exclude each other still read
    // without error: a window with both `width` and an extent width gets through here and is
    // reported by `check_window_size`. The theme is kept as a name and is not looked up while
    // reading.
    return record<W>("UiWindowDef", field<&W::theme>("theme"), field<&W::anchor>("anchor", with_default),
                     field<&W::offset>("offset", with_default), field<&W::width>("width", with_default),
                     field<&W::open>("open", with_default), field<&W::movable>("movable", with_default),
                     field<&W::resizable>("resizable", with_default), field<&W::min_size>("min_size", with_default),
                     field<&W::extent>("extent", with_default), field<&W::min_extent>("min_extent", with_default),
                     field<&W::max_extent>("max_extent", with_default), field<&W::fade_in>("fade_in", with_default),
                     field<&W::slide_from>("slide_from", with_default), field<&W::modal>("modal", with_default),
                     field<&W::close_on_escape>("close_on_escape", with_default),
                     field<&W::decorative>("decorative", with_default),
                     field<&W::below_scene>("below_scene", with_default), field<&W::focus>("focus", with_default),
                     field<&W::root>("root"));
}();

constexpr auto THEME_SCHEMA = [] {
    using namespace quillon_ron;
    using T = UiThemeDef;
    // `styles` has to be present even in a theme that only extends another. The name in `extends`
    // is stored as text; unknown parents and cycles are found later, when `resolve_themes` walks
    // the chain.
    return record<T>("UiThemeDef", field<&T::extends>("extends", with_default),
                     field<&T::breakpoints>("breakpoints", with_default), field<&T::styles>("styles"));
}();

constexpr auto TEMPLATE_SCHEMA = [] {
    using namespace quillon_ron;
    using T = UiTemplateDef;
    // A template can leave out `params` and `slots` when it takes neither, but it needs a root
    // node.
    return record<T>("UiTemplateDef", field<&T::params>("params", with_default),
                     field<&T::slots>("slots", with_default), field<&T::root>("root"));
}();

}  // namespace

// Reads one node of any kind, and is the point every nested child comes back to. It counts a
// nesting level, matches the kind name, then lets that kind's reader consume the rest.
void ron_read(Reader& reader, NodeDef& out) {
    // The node itself takes one nesting level, beside its field block and field values.
    reader.peek();
    // A refused level was never entered, so this return skips `leave`. Every path after it must
    // reach the `leave` at the end, or the depth count would drift.
    if (!reader.enter(reader.offset())) return;
    const int index = reader.read_variant(NODE_SHAPE);
    // A negative index means no kind name was matched. The node stays untouched, and the level is
    // still released below.
    if (index >= 0) {
        const auto kind = static_cast<std::size_t>(index);
        reader.push_field(NODE_KIND_NAMES[kind]);
        KIND_READERS[kind](reader, out);
        // On success the kind name is taken off the path again, so the next sibling starts from
        // the parent's path. After a failure it stays on, keeping the path at the node where
        // reading stopped.
        if (reader.ok()) reader.pop_path();
    }
    reader.leave();
}

void ron_read(Reader& reader, NodeList& out) {
    // `NodeList` derives from a vector of nodes. The cast presents it as that plain vector, so the
    // generic sequence reading applies and not this overload again.
    quillon_ron::read_value(reader, static_cast<std::vector<NodeDef>&>(out));
}

NodeDef read_node_def(Reader& reader) {
    // If reading fails, the caller receives a default-constructed node, which looks like any other
    // value. Check the reader's state before using the result.
    NodeDef node;
    ron_read(reader, node);
    return node;
}

// `read_min_max` calls this overload further up for its inner track, relying on an earlier
// declaration. The definition stands here, after the schema it needs.
void ron_read(Reader& reader, Track& out) { quillon_ron::read_enum(reader, TRACK_SCHEMA, out); }
void ron_read(Reader& reader, Dim& out) { quillon_ron::read_enum(reader, DIM_SCHEMA, out); }
void ron_read(Reader& reader, WindowExtent& out) { quillon_ron::read_record(reader, EXTENT_SCHEMA, out); }
// The nested values find their own overloads: the extents use the one for `WindowExtent` and the
// root node the one for `NodeDef`, so a change to either reader also affects windows.
void ron_read(Reader& reader, UiWindowDef& out) { quillon_ron::read_record(reader, WINDOW_SCHEMA, out); }
void ron_read(Reader& reader, UiThemeDef& out) { quillon_ron::read_record(reader, THEME_SCHEMA, out); }
void ron_read(Reader& reader, UiTemplateDef& out) { quillon_ron::read_record(reader, TEMPLATE_SCHEMA, out); }

}  // namespace quillon_ui::def

#include "quillon_ui/def/readers.hpp"

#include <fmt/format.h>

#include <array>

namespace quillon_ui::def {
namespace {

using quillon_ron::Reader;
using quillon_ron::VariantForm;

// ---- value forms -----------------------------------------------------------------------------

// An optional size written bare: `height: 180.0` (no `Some`, no `None`).
void read_bare_size(Reader& reader, std::optional<float>& out) { out = reader.read_f32(); }

// `Name(number)`: the payload of a one-number variant.
float read_number_payload(Reader& reader) {
    float value = 0.0f;
    reader.read_newtype([&] { value = reader.read_f32(); });
    return value;
}

}  // namespace

// ---- enumerations ----------------------------------------------------------------------------

constexpr auto ron_schema(quillon_ron::Tag<ToggleLook>) {
    using namespace quillon_ron;
    return enumeration<ToggleLook>("ToggleLook", unit<ToggleLook::Check>("Check"), unit<ToggleLook::Switch>("Switch"));
}

constexpr auto ron_schema(quillon_ron::Tag<TabPosition>) {
    using namespace quillon_ron;
    return enumeration<TabPosition>("TabPosition", unit<TabPosition::Top>("Top"), unit<TabPosition::Left>("Left"),
                                    unit<TabPosition::Bottom>("Bottom"), unit<TabPosition::Right>("Right"));
}

constexpr auto ron_schema(quillon_ron::Tag<TabWidth>) {
    using namespace quillon_ron;
    return enumeration<TabWidth>(
        "TabWidth",
        variant_with<TabWidth>(
            "Content", VariantForm::Unit, +[](Reader&, TabWidth& out) { out.value = TabWidth::Content{}; }),
        variant_with<TabWidth>(
            "Fixed", VariantForm::Newtype,
            +[](Reader& r, TabWidth& out) { out.value = TabWidth::Fixed{read_number_payload(r)}; }),
        variant_with<TabWidth>(
            "Equal", VariantForm::Unit, +[](Reader&, TabWidth& out) { out.value = TabWidth::Equal{}; }));
}

constexpr auto ron_schema(quillon_ron::Tag<WindowAnchor>) {
    using namespace quillon_ron;
    using A = WindowAnchor;
    return enumeration<A>("WindowAnchor", unit<A::TopLeft>("TopLeft"), unit<A::Top>("Top"),
                          unit<A::TopRight>("TopRight"), unit<A::Left>("Left"), unit<A::Center>("Center"),
                          unit<A::Right>("Right"), unit<A::BottomLeft>("BottomLeft"), unit<A::Bottom>("Bottom"),
                          unit<A::BottomRight>("BottomRight"));
}

namespace {

constexpr auto DIM_SCHEMA = [] {
    using namespace quillon_ron;
    return enumeration<Dim>(
        "Dim",
        variant_with<Dim>(
            "Auto", VariantForm::Unit, +[](Reader&, Dim& out) { out.value = Dim::Auto{}; }),
        variant_with<Dim>(
            "Px", VariantForm::Newtype, +[](Reader& r, Dim& out) { out.value = Dim::Px{read_number_payload(r)}; }),
        variant_with<Dim>(
            "Fraction", VariantForm::Newtype,
            +[](Reader& r, Dim& out) { out.value = Dim::Fraction{read_number_payload(r)}; }));
}();

}  // namespace

// ---- sub-records -----------------------------------------------------------------------------

constexpr auto ron_schema(quillon_ron::Tag<SelectOptionDef>) {
    using namespace quillon_ron;
    using O = SelectOptionDef;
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

// ---- the kinds -------------------------------------------------------------------------------
//
// Each kind's record is read as a field block right after the kind name (no record name in
// between); the record's name in messages is the kind's name.

constexpr auto ron_schema(quillon_ron::Tag<Panel>) {
    using namespace quillon_ron;
    using K = Panel;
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
    return record<K>(
        "RichText", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
        field<&K::visible>("visible", with_default), field<&K::text>("text"), field<&K::markup>("markup", with_default),
        field_with<&K::height, &read_bare_size>("height", false),
        field_with<&K::max_height, &read_bare_size>("max_height", false), field<&K::wrap>("wrap", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Button>) {
    using namespace quillon_ron;
    using K = Button;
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
    return record<K>("Scroll", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field_with<&K::height, &read_bare_size>("height", false),
                     field_with<&K::max_height, &read_bare_size>("max_height", false), field<&K::child>("child"));
}

constexpr auto ron_schema(quillon_ron::Tag<Image>) {
    using namespace quillon_ron;
    using K = Image;
    return record<K>("Image", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::texture>("texture", with_default), field<&K::texture_from>("texture_from", with_default),
                     field<&K::size>("size"), field<&K::tooltip>("tooltip", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<ForEach>) {
    using namespace quillon_ron;
    using K = ForEach;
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
    return record<K>("Select", field<&K::id>("id", with_default), field<&K::style>("style", with_default),
                     field<&K::visible>("visible", with_default), field<&K::state>("state", with_default),
                     field<&K::enabled>("enabled", with_default), field<&K::value>("value"),
                     field<&K::options>("options", with_default), field<&K::items>("items", with_default),
                     field<&K::placeholder>("placeholder", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<Use>) {
    using namespace quillon_ron;
    using K = Use;
    return record<K>("Use", field<&K::template_name>("template"), field<&K::id>("id", with_default),
                     field<&K::args>("args", with_default), field<&K::slots>("slots", with_default));
}

namespace {

using KindReader = void (*)(Reader&, NodeDef&);

template <typename K>
void read_kind(Reader& reader, NodeDef& out) {
    K record{};
    quillon_ron::read_record_body(reader, quillon_ron::schema_of<K>, record);
    if (reader.ok()) out.data = std::move(record);
}

// `Slot("name")`: one string in parentheses, a comma allowed after it.
void read_slot(Reader& reader, NodeDef& out) {
    Slot slot;
    if (!reader.begin_tuple()) return;
    if (!reader.next_element()) {
        if (reader.ok()) reader.fail(quillon_ron::ErrorCode::ExpectedString);
        return;
    }
    slot.name = reader.read_str();
    if (!reader.end_tuple()) return;
    out.data = std::move(slot);
}

// The kinds whose records have no reader yet fail at their name.
void read_without_reader(Reader& reader, NodeDef& out) {
    const std::size_t name_at = reader.value_start();
    reader.fail_at(name_at, quillon_ron::Error::custom(
                                fmt::format("node kind `{}` has no reader yet", NODE_KIND_NAMES[out.data.index()])));
}

template <typename K>
void refuse_kind(Reader& reader, NodeDef& out) {
    out.data = K{};  // names the kind in the message
    read_without_reader(reader, out);
}

constexpr std::array<KindReader, NODE_KIND_COUNT> KIND_READERS = {
    &read_kind<Panel>,        &read_kind<Label>,         &read_kind<RichText>,
    &read_kind<Button>,       &read_kind<TextInput>,     &refuse_kind<ProgressBar>,
    &read_kind<List>,         &read_kind<Scroll>,        &read_kind<Image>,
    &read_kind<ForEach>,      &read_kind<Toggle>,        &read_kind<Slider>,
    &read_kind<VirtualStick>, &read_kind<Tabs>,          &read_kind<Select>,
    &refuse_kind<DatePicker>, &refuse_kind<ColorPicker>, &refuse_kind<Table>,
    &refuse_kind<TreeView>,   &refuse_kind<Grid>,        &refuse_kind<Separator>,
    &refuse_kind<Splitter>,   &refuse_kind<Expander>,    &refuse_kind<Accordion>,
    &refuse_kind<Spinner>,    &refuse_kind<RadioGroup>,  &refuse_kind<NumericUpDown>,
    &refuse_kind<Responsive>, &read_kind<Use>,           &read_slot,
};

constexpr quillon_ron::EnumShape NODE_SHAPE{"NodeDef", NODE_KIND_NAMES};

// ---- the four component records --------------------------------------------------------------

constexpr auto EXTENT_SCHEMA = [] {
    using namespace quillon_ron;
    return record<WindowExtent>("WindowExtent", field<&WindowExtent::width>("width", with_default),
                                field<&WindowExtent::height>("height", with_default));
}();

constexpr auto WINDOW_SCHEMA = [] {
    using namespace quillon_ron;
    using W = UiWindowDef;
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
    return record<T>("UiThemeDef", field<&T::extends>("extends", with_default),
                     field<&T::breakpoints>("breakpoints", with_default), field<&T::styles>("styles"));
}();

constexpr auto TEMPLATE_SCHEMA = [] {
    using namespace quillon_ron;
    using T = UiTemplateDef;
    return record<T>("UiTemplateDef", field<&T::params>("params", with_default),
                     field<&T::slots>("slots", with_default), field<&T::root>("root"));
}();

}  // namespace

void ron_read(Reader& reader, NodeDef& out) {
    // The node itself takes one nesting level, beside its field block and field values.
    reader.peek();
    if (!reader.enter(reader.offset())) return;
    const int index = reader.read_variant(NODE_SHAPE);
    if (index >= 0) {
        const auto kind = static_cast<std::size_t>(index);
        reader.push_field(NODE_KIND_NAMES[kind]);
        KIND_READERS[kind](reader, out);
        if (reader.ok()) reader.pop_path();
    }
    reader.leave();
}

void ron_read(Reader& reader, NodeList& out) {
    quillon_ron::read_value(reader, static_cast<std::vector<NodeDef>&>(out));
}

NodeDef read_node_def(Reader& reader) {
    NodeDef node;
    ron_read(reader, node);
    return node;
}

void ron_read(Reader& reader, Dim& out) { quillon_ron::read_enum(reader, DIM_SCHEMA, out); }
void ron_read(Reader& reader, WindowExtent& out) { quillon_ron::read_record(reader, EXTENT_SCHEMA, out); }
void ron_read(Reader& reader, UiWindowDef& out) { quillon_ron::read_record(reader, WINDOW_SCHEMA, out); }
void ron_read(Reader& reader, UiThemeDef& out) { quillon_ron::read_record(reader, THEME_SCHEMA, out); }
void ron_read(Reader& reader, UiTemplateDef& out) { quillon_ron::read_record(reader, TEMPLATE_SCHEMA, out); }

}  // namespace quillon_ui::def

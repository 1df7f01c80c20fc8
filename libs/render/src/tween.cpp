/*
 * Reads tweens, tween sequences and tween groups from RON text and builds them as components.
 * Record schemas bind field names to members, and small readers handle the parts written as
 * variants. Each factory first reads the value, then resolves the curve references of its easings,
 * and only then boxes it, so a failed reference yields an error instead of a component. `TweenDef`
 * holds one of the three forms and inserts the held form itself into the world.
 */
#include "quillon_render/tween.hpp"

#include <quillon_ecs/world.hpp>
#include <quillon_ron/schema.hpp>

#include <fmt/format.h>

#include <string>
#include <utility>

namespace quillon_render::tween {
namespace {

using quillon_ron::Reader;

// `ron_read` casts a name's position straight to `TargetKind`, so this order has to follow the
// enumerators.
constexpr std::string_view TARGET_NAMES[] = {"translation", "rotation", "scale", "color", "alpha"};
// `read_span` takes position 0 as a whole count of ticks and the other as fractional seconds.
constexpr std::string_view SPAN_NAMES[] = {"ticks", "seconds"};
// `read_clock` casts the position to `TweenClock`, so the order matters here as well.
constexpr std::string_view CLOCK_NAMES[] = {"ticks", "game", "visual"};

// `ticks(n)` or `seconds(s)`; errors inside carry the variant's name.
void read_span(Reader& reader, TweenDuration& out) {
    static constexpr quillon_ron::EnumShape SHAPE{"TimerSpan", SPAN_NAMES};
    const int index = reader.read_variant(SHAPE);
    // No variant was read; `out` keeps its previous value.
    if (index < 0) return;
    reader.push_field(SPAN_NAMES[index]);
    TweenDuration value;
    if (index == 0) {
        std::uint64_t count = 0;
        reader.read_newtype_body([&] { count = reader.read_int<std::uint64_t>(); });
        value = quillon_core::timers::Ticks{count};
    } else {
        double seconds = 0.0;
        reader.read_newtype_body([&] { seconds = reader.read_f64(); });
        value = quillon_core::timers::Seconds{seconds};
    }
    // On an error the pushed name stays on the path, so the report can include it, and `out` is
    // left untouched. The pop belongs to the successful case only.
    if (!reader.ok()) return;
    reader.pop_path();
    out = value;
}

void read_clock(Reader& reader, TweenClock& out) {
    static constexpr quillon_ron::EnumShape SHAPE{"TimerClock", CLOCK_NAMES};
    const int index = reader.read_variant(SHAPE);
    // A negative index leaves the clock that `out` already had.
    if (index >= 0) out = static_cast<TweenClock>(index);
}

// A list of `true` and `false`.
void read_flags(Reader& reader, std::vector<bool>& out) {
    // Cleared before the list is opened, so flags from an earlier read cannot survive a failure.
    out.clear();
    if (!reader.begin_list()) return;
    while (reader.next_element()) out.push_back(reader.read_bool());
}

// The spans, the delay and the clock go through custom readers because their text is a variant.
// `total`, `delay_total`, `start` and `latched` are running state that `step_tween` fills in;
// having them in the schema lets text describe a tween that is already under way.
constexpr auto TWEEN_SCHEMA = [] {
    using namespace quillon_ron;
    return record<Tween>(
        "Tween", field<&Tween::target>("target"), field<&Tween::from>("from", with_default),
        field_with<&Tween::span, &read_span>("span"), field_with<&Tween::delay, &read_span>("delay", false),
        field<&Tween::easing>("easing", with_default), field<&Tween::repeat>("repeat", with_default),
        field<&Tween::yoyo>("yoyo", with_default), field_with<&Tween::clock, &read_clock>("clock", false),
        field<&Tween::total>("total", with_default), field<&Tween::delay_total>("delay_total", with_default),
        field<&Tween::start>("start", with_default), field<&Tween::latched>("latched", with_default));
}();

// `index` is the step being played, so text can place a sequence at a later step.
constexpr auto SEQUENCE_SCHEMA = [] {
    using namespace quillon_ron;
    return record<TweenSequence>("TweenSequence", field<&TweenSequence::steps>("steps"),
                                 field<&TweenSequence::index>("index", with_default));
}();

// `done` runs parallel to `members`. It may be shorter in the text, since the group pass resizes
// it and fills up with false.
constexpr auto GROUP_SCHEMA = [] {
    using namespace quillon_ron;
    return record<TweenGroup>("TweenGroup", field<&TweenGroup::members>("members"),
                              field_with<&TweenGroup::done, &read_flags>("done", false));
}();

// The text form of a `TweenDef`: three optional fields of which exactly one is present.
struct Repr {
    std::optional<Tween> tween;
    std::optional<std::vector<Tween>> sequence;
    std::optional<std::vector<Tween>> group;
};

// Each field may be absent here; the rule that exactly one is present is enforced by `ron_read`
// for `TweenDef` after the record is read.
constexpr auto REPR_SCHEMA = [] {
    using namespace quillon_ron;
    return record<Repr>("Repr", field<&Repr::tween>("tween", with_default),
                        field<&Repr::sequence>("sequence", with_default), field<&Repr::group>("group", with_default));
}();

using quillon_defs::registry::ComponentEntry;
using quillon_defs::registry::FactoryResult;

// Resolves the curve easings of `tweens` in order under "`name`[i]"; the first failure.
quillon::Expected<void, quillon_defs::RefError> resolve_easings(std::vector<Tween>& tweens,
                                                                const quillon_defs::RefContext& context,
                                                                std::string_view name) {
    for (std::size_t i = 0; i < tweens.size(); ++i) {
        // The prefix places an error in the text: name "steps" and index 2 give "steps[2]", which
        // `resolve_tween_easing` extends to "steps[2].easing".
        const std::string prefix = fmt::format("{}[{}]", name, i);
        if (auto resolved = resolve_tween_easing(tweens[i], context, prefix); !resolved) return resolved;
    }
    return {};
}

// Reads a T, resolves its easings with `resolve` and boxes it.
template <typename T, typename Resolve>
FactoryResult read_resolve_box(const ComponentEntry& entry, const quillon_defs::RefContext& context,
                               Resolve&& resolve) {
    // Reading errors are passed on as they are, while a reference error goes through
    // `report_ref_error` together with the entry. `resolve` changes the value in place, so it has
    // to run before the value is moved into the box.
    auto value = quillon_defs::registry::read_component_text<T>(entry);
    if (!value) return quillon::unexpected(std::move(value).error());
    if (auto resolved = resolve(*value, context); !resolved) {
        return quillon::unexpected(quillon_defs::registry::report_ref_error(entry, resolved.error()));
    }
    return quillon_defs::registry::BuiltComponent(std::move(value).value());
}

}  // namespace

// How many of the four floats in `value` the kind uses. Readers and interpolation loop up to this
// count and leave the rest at zero.
std::size_t TweenTarget::size() const {
    switch (kind) {
        case TargetKind::Translation:
        case TargetKind::Scale: return 2;
        case TargetKind::Color: return 4;
        case TargetKind::Rotation:
        case TargetKind::Alpha: break;
    }
    return 1;
}

// Consumes the definition: the held component is moved out of `form`. The entity receives a
// `Tween`, `TweenSequence` or `TweenGroup`, which are the types the tween systems scan for, and
// not the `TweenDef`.
void TweenDef::insert_into(quillon_ecs::World& world, quillon_ecs::Entity entity) && {
    std::visit([&](auto& component) { world.insert(entity, std::move(component)); }, form);
}

quillon::Expected<void, quillon_defs::RefError> resolve_tween_easing(Tween& tween,
                                                                     const quillon_defs::RefContext& context,
                                                                     std::string_view prefix) {
    // Only a curve easing carries a reference; for other kinds this succeeds without touching the
    // context.
    if (tween.easing.kind != EasingKind::Curve) return {};
    // An empty prefix gives "easing", the prefix "tween" gives "tween.easing".
    const std::string path = prefix.empty() ? std::string("easing") : fmt::format("{}.easing", prefix);
    return quillon_defs::read_def_ref<quillon_defs::values::CurveDef>(tween.easing.curve, context, path);
}

void ron_read(Reader& reader, TweenTarget& out) {
    static constexpr quillon_ron::EnumShape SHAPE{"TweenTarget", TARGET_NAMES};
    const int index = reader.read_variant(SHAPE);
    if (index < 0) return;
    // Built locally so that a half-read array never reaches `out`. The kind is set first because
    // `size()` depends on it.
    TweenTarget value{static_cast<TargetKind>(index), {0.0f, 0.0f, 0.0f, 0.0f}};
    const std::size_t count = value.size();
    // Length 1 needs no text of its own, as it takes the branch that reads a bare number.
    const std::string_view expectation = count == 2 ? "an array of length 2" : "an array of length 4";
    const auto element = [&](std::size_t i) { value.value[i] = reader.read_f32(); };
    reader.push_field(TARGET_NAMES[index]);
    if (count == 1) {
        reader.read_newtype_body([&] { element(0); });
    } else if (reader.has_extension(quillon_ron::Extension::UnwrapVariantNewtypes)) {
        // The variant's own parentheses hold the numbers.
        reader.read_tuple(count, expectation, element);
    } else {
        reader.read_newtype_body([&] { reader.read_tuple(count, expectation, element); });
    }
    // As in `read_span`, the path is popped only on success so that an error keeps the variant's
    // name.
    if (!reader.ok()) return;
    reader.pop_path();
    out = value;
}

void ron_read(Reader& reader, Tween& out) { quillon_ron::read_record(reader, TWEEN_SCHEMA, out); }

void ron_read(Reader& reader, TweenSequence& out) { quillon_ron::read_record(reader, SEQUENCE_SCHEMA, out); }

void ron_read(Reader& reader, TweenGroup& out) { quillon_ron::read_record(reader, GROUP_SCHEMA, out); }

void ron_read(Reader& reader, TweenDef& out) {
    Repr repr;
    quillon_ron::read_record(reader, REPR_SCHEMA, repr);
    // Leaves before the count below, so a reading error is not followed by a second complaint
    // about the forms.
    if (!reader.ok()) return;
    // Counts presence, not length: a list that is present but empty still selects its form. Both
    // zero and two or more present fields are refused.
    const int present = int(repr.tween.has_value()) + int(repr.sequence.has_value()) + int(repr.group.has_value());
    if (present != 1) {
        // Reported like a reading error, just after the record's closing parenthesis.
        reader.fail_at(reader.offset(), quillon_ron::Error::custom(std::string(TWEEN_DEF_FORMS)));
        return;
    }
    if (repr.tween) {
        out.form = std::move(*repr.tween);
    } else if (repr.sequence) {
        out.form = TweenSequence{std::move(*repr.sequence), 0};
    } else {
        // The flags start empty and get their length from the group pass.
        out.form = TweenGroup{std::move(*repr.group), {}};
    }
}

}  // namespace quillon_render::tween

namespace quillon_defs::registry {

using quillon_render::tween::Tween;
using quillon_render::tween::TweenDef;
using quillon_render::tween::TweenGroup;
using quillon_render::tween::TweenSequence;

// The tween is the whole component here, so the prefix is empty and an error path starts at
// "easing".
FactoryResult DefFactory<Tween>::build(const ComponentEntry& entry, const RefContext& context) {
    return quillon_render::tween::read_resolve_box<Tween>(
        entry, context, [](Tween& tween, const RefContext& c) { return resolve_tween_easing(tween, c, ""); });
}

// Paths start at the component's own field, as in "steps[0].easing".
FactoryResult DefFactory<TweenSequence>::build(const ComponentEntry& entry, const RefContext& context) {
    return quillon_render::tween::read_resolve_box<TweenSequence>(
        entry, context, [](TweenSequence& sequence, const RefContext& c) {
            return quillon_render::tween::resolve_easings(sequence.steps, c, "steps");
        });
}

FactoryResult DefFactory<TweenGroup>::build(const ComponentEntry& entry, const RefContext& context) {
    return quillon_render::tween::read_resolve_box<TweenGroup>(
        entry, context, [](TweenGroup& group, const RefContext& c) {
            return quillon_render::tween::resolve_easings(group.members, c, "members");
        });
}

// The prefixes are the field names of the `TweenDef` text, so the same steps are reported under
// "sequence[i]" here and under "steps[i]" for a bare `TweenSequence`.
FactoryResult DefFactory<TweenDef>::build(const ComponentEntry& entry, const RefContext& context) {
    return quillon_render::tween::read_resolve_box<TweenDef>(
        entry, context, [](TweenDef& def, const RefContext& c) -> quillon::Expected<void, RefError> {
            if (auto* tween = std::get_if<Tween>(&def.form)) return resolve_tween_easing(*tween, c, "tween");
            if (auto* sequence = std::get_if<TweenSequence>(&def.form)) {
                return quillon_render::tween::resolve_easings(sequence->steps, c, "sequence");
            }
            // The two other forms have been ruled out above, which is what `std::get` relies on.
            return quillon_render::tween::resolve_easings(std::get<TweenGroup>(def.form).members, c, "group");
        });
}

}  // namespace quillon_defs::registry

/*
 * Turns the sizing functions of one axis's tracks, plus the items lying on them, into a final
 * `base` per track, written in place. A `TrackSizer` lives for one call and runs fixed phases,
 * where `base` is the size so far and `limit` is how far maximising may take it. Item sizes come
 * from `measure`, which lays out nodes through the store and keeps the results on the item, so
 * several steps can ask for the same contribution cheaply. Spanning items go through `distribute`,
 * which plans increases in the tracks' scratch fields and applies them once the whole group has
 * been seen. Columns must be sized and positioned before rows, because an item's height is
 * measured at the width of its column area.
 */
#include "grid_tracks.hpp"

#include "compute.hpp"

#include <algorithm>

namespace quillon_layout::detail {

namespace {

using Kind = TrackBreadth::Kind;

/// Space below this is treated as fully distributed.
constexpr float SPACE_EPSILON = 1e-4f;

bool is_intrinsic(Kind kind) { return kind == Kind::Auto || kind == Kind::MinContent || kind == Kind::MaxContent; }
bool min_is_content(const GridTrack& t) { return t.min.kind == Kind::MinContent || t.min.kind == Kind::MaxContent; }
bool min_is_auto_or_max(const GridTrack& t) { return t.min.kind == Kind::Auto || t.min.kind == Kind::MaxContent; }
// An auto maximum counts as max-content while intrinsic sizes are resolved; only
// `stretch_auto_tracks` tells the two apart.
bool max_is_max_content(const GridTrack& t) { return t.max.kind == Kind::Auto || t.max.kind == Kind::MaxContent; }

/// Which contribution of an item a step accounts for.
enum class Contribution : std::uint8_t { MinContent, MaxContent, Minimum, LimitedMinContent, LimitedMaxContent };

/// Which size of the tracks a step grows.
enum class Target : std::uint8_t { Base, Limit };

/// Where space goes once every affected track has reached its limit.
enum class Beyond : std::uint8_t {
    IntrinsicMax,   // tracks with an intrinsic maximum, else all affected
    MaxContentMax,  // tracks with a max-content (or auto) maximum, else all affected
    All,
};

// Runs the phases over the caller's tracks. `incurred`, `planned`, `frozen` and `touched` on a
// track are scratch: a step that reads them sets them first, and their meaning changes from step
// to step.
class TrackSizer {
public:
    TrackSizer(TrackSizing& s, AvailableSpace space) : s_(s), space_(space) {}

    // The order matters: maximising needs finite limits from the intrinsic phase, `fr` expansion
    // needs the bases of the other tracks to be final apart from stretching, and auto tracks may
    // only take what the flexible ones left.
    void run() {
        for (GridTrack& t : s_.tracks) initialise(t);
        resolve_intrinsic_sizes();
        maximise();
        expand_flexible_tracks();
        stretch_auto_tracks();
    }

private:
    using Filter = bool (*)(const GridTrack&);

    std::span<GridTrack> range(const GridItem& item) {
        return s_.tracks.subspan(item.start[s_.axis], item.span(s_.axis));
    }
    // A span of 1 has no inner gap. The span must be at least 1, since the subtraction is meant
    // for a count of tracks.
    float gaps_within(const GridItem& item) const { return s_.gap * static_cast<float>(item.span(s_.axis) - 1); }
    bool constrained(AvailableSpace::Kind kind) const { return space_.kind == kind; }

    // Gives a length as its own size and leaves other maximums unbounded until items bound them.
    // The minimum wins over a smaller maximum: min 100 with max 50 starts as base 100, limit 100.
    static void initialise(GridTrack& t) {
        t.base = t.min.kind == Kind::Length ? t.min.value : 0;
        t.limit = t.max.kind == Kind::Length ? t.max.value : FLOAT_INFINITY;
        if (t.limit < t.base) t.limit = t.base;
        t.infinitely_growable = false;
    }

    // Contributions of an item along this axis (outer sizes, margins included).

    float measure(GridItem& item, bool max_content) {
        const int axis = s_.axis;
        // NaN marks a contribution not measured yet. The cached row values depend on the column
        // widths and nothing here resets them, so they hold only while the columns stay as they
        // are.
        float& cached = max_content ? item.max_content[axis] : item.min_content[axis];
        if (has(cached)) return cached;
        LayoutInput in;
        in.run_mode = RunMode::ComputeSize;
        in.axis = axis == 0 ? RequestedAxis::Width : RequestedAxis::Height;
        if (axis == 0) {
            in.available = {max_content ? AvailableSpace::max_content() : AvailableSpace::min_content(),
                            AvailableSpace::max_content()};
            cached = compute_node(s_.store, item.node, in).width + item.margins(0);
            return cached;
        }
        // Rows: the width is fixed by the sized columns of the item's area. The min-content
        // height of a box is its max-content height, so one measurement serves both.
        if (has(item.max_content[1]) || has(item.min_content[1])) {
            cached = has(item.max_content[1]) ? item.max_content[1] : item.min_content[1];
            return cached;
        }
        // This reads column offsets as well as sizes, so space that content distribution put
        // between the columns counts towards the item's width.
        const float area_width = grid_area_extent(s_.columns, item, 0);
        const float width_space = std::max(area_width - item.margins(0), 0.0f);
        const ResolvedBox box = resolve_box(s_.store.nodes[item.node], {area_width, NONE});
        // Only a stretched item without a width of its own gets its width fixed here; others
        // choose one within the available space. Area 200 with margins 20 gives 180, a maximum of
        // 150 lowers it to 150, and padding plus border of 160 would raise it again to 160.
        if (item.alignment[0] == Align::Stretch && !has(box.size.width))
            in.known.width = std::max(clamp_size(width_space, box.min.width, box.max.width), box.pb_width());
        // The area's height is what the rows are being sized for, so it is passed as unknown.
        in.parent = {area_width, NONE};
        in.available = {AvailableSpace::definite(width_space), AvailableSpace::max_content()};
        cached = compute_node(s_.store, item.node, in).height + item.margins(1);
        return cached;
    }

    /// The smallest outer size the item can have: its min-content contribution when it
    /// has a preferred size; else its minimum size, where auto is the automatic minimum
    /// (its min-content size, capped by fixed tracks) when it spans an auto-minimum
    /// track and, spanning several tracks, no flexible one.
    float minimum(GridItem& item) {
        const int axis = s_.axis;
        float& cached = item.minimum[axis];
        if (has(cached)) return cached;
        const Style& style = s_.store.nodes[item.node].style;
        const Dimension preferred = axis == 0 ? style.size.width : style.size.height;
        const Dimension min = axis == 0 ? style.min_size.width : style.min_size.height;
        const float pb = item.padding_border[axis];
        const float margins = item.margins(axis);
        // Only a length takes this branch; a percentage as preferred size falls through to the
        // minimum size below, like auto.
        if (preferred.kind == Dimension::Kind::Length) {
            cached = measure(item, false);
        } else if (min.kind == Dimension::Kind::Length) {
            cached = std::max(resolve_dimension(min, NONE), pb) + margins;
        } else if (min.kind == Dimension::Kind::Percent) {
            // A percentage minimum has no definite size to refer to while tracks are being sized,
            // so it adds nothing beyond padding, border and margins.
            cached = pb + margins;
        } else {
            bool spans_auto_min = false;
            bool spans_flexible = false;
            bool all_fixed_max = true;
            float fixed_max = gaps_within(item);
            for (const GridTrack& t : range(item)) {
                spans_auto_min |= t.min.kind == Kind::Auto;
                spans_flexible |= t.flexible();
                all_fixed_max &= t.max.kind == Kind::Length;
                // The sum also picks up values of maximums that are not lengths, but it is read
                // only when `all_fixed_max` held for the whole range.
                fixed_max += t.max.value;
            }
            if (spans_auto_min && !(item.span(axis) > 1 && spans_flexible)) {
                // The cap applies without margins, and padding plus border win over it. With an
                // outer min-content size of 150, margins 10 and one track of maximum 100, content
                // goes from 140 to 90 and the result is 100; padding and border of 120 would make
                // it 130.
                float content = measure(item, false) - margins;
                if (all_fixed_max) content = std::min(content, fixed_max - margins);
                cached = std::max(content, pb) + margins;
            } else {
                cached = pb + margins;
            }
        }
        return cached;
    }

    /// A min- or max-content contribution capped by the spanned tracks' fixed maximums
    /// (when all have one) and floored by the minimum contribution.
    float limited(GridItem& item, bool max_content) {
        float value = measure(item, max_content);
        bool all_fixed_max = true;
        float fixed_max = gaps_within(item);
        for (const GridTrack& t : range(item)) {
            all_fixed_max &= t.max.kind == Kind::Length;
            fixed_max += t.max.value;
        }
        if (all_fixed_max) value = std::min(value, fixed_max);
        // The minimum contribution is applied last so that it beats the cap: content 150, fixed
        // maximums 100 and minimum 120 give 120.
        return std::max(value, minimum(item));
    }

    float contribution(GridItem& item, Contribution kind) {
        switch (kind) {
            case Contribution::MinContent: return measure(item, false);
            case Contribution::MaxContent: return measure(item, true);
            case Contribution::Minimum: return minimum(item);
            case Contribution::LimitedMinContent: return limited(item, false);
            case Contribution::LimitedMaxContent: return limited(item, true);
        }
        return 0;
    }

    /// What the auto minimum of a track sized by single-span items accounts for: their
    /// limited min- or max-content contributions under the matching constraint,
    /// minimum contributions otherwise.
    Contribution auto_minimum_contribution() const {
        if (constrained(AvailableSpace::Kind::MinContent)) return Contribution::LimitedMinContent;
        if (constrained(AvailableSpace::Kind::MaxContent)) return Contribution::LimitedMaxContent;
        return Contribution::Minimum;
    }

    /// What intrinsic minimums account for when spanning items grow them: limited
    /// min-content contributions under either constraint (max-content ones come in a
    /// later step), minimum contributions otherwise.
    Contribution spanning_minimum_contribution() const {
        if (space_.is_definite()) return Contribution::Minimum;
        return Contribution::LimitedMinContent;
    }

    // Intrinsic track sizes.

    void resolve_intrinsic_sizes() {
        // Single-span items go first so that spanning items only have to distribute what these
        // sizes do not already cover.
        size_single_span_items();

        // The lease stays open while items are measured; nested layouts take further buffers from
        // the pool, and its deque keeps this reference valid.
        auto lease = s_.store.indices.acquire();
        std::vector<std::uint32_t>& group = *lease;
        // Spanning items that cross no flexible track, by increasing span.
        for (std::uint32_t i = 0; i < s_.items.size(); ++i)
            if (s_.items[i].span(s_.axis) > 1 && !s_.items[i].crosses_flexible[s_.axis]) group.push_back(i);
        // Sorting puts equal spans next to each other for the loop below, and lets narrow items
        // settle their tracks before wider ones add any shortfall.
        std::stable_sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
            return s_.items[a].span(s_.axis) < s_.items[b].span(s_.axis);
        });
        for (std::size_t begin = 0; begin < group.size();) {
            std::size_t end = begin;
            const std::uint32_t span = s_.items[group[begin]].span(s_.axis);
            while (end < group.size() && s_.items[group[end]].span(s_.axis) == span) ++end;
            size_spanning_group(std::span<const std::uint32_t>(group.data() + begin, end - begin));
            begin = end;
        }

        // Items crossing flexible tracks, all together, into the flexible tracks.
        group.clear();
        // Items spanning a single flexible track belong here too, as `size_single_span_items`
        // skips them.
        for (std::uint32_t i = 0; i < s_.items.size(); ++i)
            if (s_.items[i].crosses_flexible[s_.axis]) group.push_back(i);
        if (!group.empty()) size_flexible_group(group);

        // A limit still infinite was bounded by no item. Setting it to the base gives `maximise`
        // nothing to grow, and keeps it from copying infinity into the base under a max-content
        // constraint.
        for (GridTrack& t : s_.tracks)
            if (t.limit == FLOAT_INFINITY) t.limit = t.base;
    }

    /// Items spanning one track that is not flexible size that track directly.
    void size_single_span_items() {
        // Minus infinity separates a track without single-span items from one whose largest
        // contribution is 0; the former keeps its infinite limit for spanning items to settle.
        for (GridTrack& t : s_.tracks) t.incurred = -FLOAT_INFINITY;  // largest limit contribution
        for (GridItem& item : s_.items) {
            if (item.span(s_.axis) != 1) continue;
            GridTrack& t = s_.tracks[item.start[s_.axis]];
            if (t.flexible()) continue;
            switch (t.min.kind) {
                case Kind::MinContent: t.base = std::max(t.base, measure(item, false)); break;
                case Kind::MaxContent: t.base = std::max(t.base, measure(item, true)); break;
                case Kind::Auto: t.base = std::max(t.base, contribution(item, auto_minimum_contribution())); break;
                // A length minimum is already in the base, and fractions never get here as
                // minimums once `sanitise_track` has run.
                default: break;
            }
            if (t.max.kind == Kind::MinContent)
                t.incurred = std::max(t.incurred, measure(item, false));
            else if (max_is_max_content(t))
                t.incurred = std::max(t.incurred, measure(item, true));
        }
        for (GridTrack& t : s_.tracks) {
            // For an auto track with items of minimum contribution 40 and 60 and max-content 90
            // and 120, the base becomes 60 and the limit 120.
            if (is_intrinsic(t.max.kind) && t.incurred > -FLOAT_INFINITY) t.limit = t.incurred;
            if (t.limit < t.base) t.limit = t.base;
        }
    }

    // Each call starts from the sizes the previous one left, so a later contribution adds only the
    // part not yet covered. Bases must be done before limits, since an infinite limit grows from
    // the base.
    void size_spanning_group(std::span<const std::uint32_t> group) {
        const bool max_constraint = constrained(AvailableSpace::Kind::MaxContent);
        distribute(
            group, Target::Base, [](const GridTrack& t) { return is_intrinsic(t.min.kind); },
            spanning_minimum_contribution(), Beyond::IntrinsicMax, false);
        distribute(group, Target::Base, min_is_content, Contribution::MinContent, Beyond::IntrinsicMax, false);
        if (max_constraint)
            distribute(group, Target::Base, min_is_auto_or_max, Contribution::LimitedMaxContent, Beyond::MaxContentMax,
                       false);
        distribute(
            group, Target::Base, [](const GridTrack& t) { return t.min.kind == Kind::MaxContent; },
            Contribution::MaxContent, Beyond::MaxContentMax, false);
        // Base growth may have gone past a limit; limits are lifted here so that the limit steps
        // below measure their shortfall from valid sizes.
        for (GridTrack& t : s_.tracks)
            if (t.limit < t.base) t.limit = t.base;
        distribute(
            group, Target::Limit, [](const GridTrack& t) { return is_intrinsic(t.max.kind); }, Contribution::MinContent,
            Beyond::All, false);
        distribute(group, Target::Limit, max_is_max_content, Contribution::MaxContent, Beyond::All, false);
        // The flag only links the two limit steps: a limit made finite by the first may still grow
        // freely in the second. It must not leak into the next span group.
        for (GridTrack& t : s_.tracks) t.infinitely_growable = false;
    }

    // Only flexible tracks grow here; others the item crosses count as used space at their current
    // base. No limit steps are needed, because a flexible track's maximum is not intrinsic.
    void size_flexible_group(std::span<const std::uint32_t> group) {
        const bool max_constraint = constrained(AvailableSpace::Kind::MaxContent);
        distribute(
            group, Target::Base, [](const GridTrack& t) { return t.flexible() && is_intrinsic(t.min.kind); },
            spanning_minimum_contribution(), Beyond::All, true);
        distribute(
            group, Target::Base, [](const GridTrack& t) { return t.flexible() && min_is_content(t); },
            Contribution::MinContent, Beyond::All, true);
        if (max_constraint)
            distribute(
                group, Target::Base, [](const GridTrack& t) { return t.flexible() && min_is_auto_or_max(t); },
                Contribution::LimitedMaxContent, Beyond::All, true);
        distribute(
            group, Target::Base, [](const GridTrack& t) { return t.flexible() && t.min.kind == Kind::MaxContent; },
            Contribution::MaxContent, Beyond::All, true);
    }

    float current(const GridTrack& t, Target target) const {
        if (target == Target::Base || t.limit == FLOAT_INFINITY) return t.base;
        return t.limit;
    }
    // While limits grow, a finite limit that is not marked growable has no room of its own, so
    // tracks with infinite limits take the space first.
    float cap(const GridTrack& t, Target target) const {
        if (target == Target::Base) return t.limit;
        return t.infinitely_growable ? FLOAT_INFINITY : t.limit;
    }

    /// Grows the `target` size of the tracks `affects` selects so that each item of
    /// `group` fits its `kind` contribution; the largest increase any item needs is
    /// applied to each track.
    void distribute(std::span<const std::uint32_t> group, Target target, Filter affects, Contribution kind,
                    Beyond beyond, bool by_flex_factor) {
        for (GridTrack& t : s_.tracks) {
            t.planned = 0;
            t.touched = false;
        }
        for (std::uint32_t index : group) {
            GridItem& item = s_.items[index];
            const std::span<GridTrack> tracks = range(item);
            std::uint32_t affected = 0;
            float flex_sum = 0;
            float used = gaps_within(item);
            for (GridTrack& t : tracks) {
                used += current(t, target);
                // `incurred` and `frozen` are reset per item, while `planned` and `touched` gather
                // over the group.
                t.incurred = 0;
                t.frozen = !affects(t);
                if (t.frozen) continue;
                ++affected;
                t.touched = true;
                flex_sum += t.max.value;
            }
            // Leaving early avoids measuring the item and guarantees a non-zero count for the
            // divisions in both sharing functions.
            if (affected == 0) continue;
            float space = contribution(item, kind) - used;
            if (space > 0) {
                if (by_flex_factor)
                    share_by_flex_factor(tracks, space, flex_sum, affected);
                else
                    share_up_to_limits(tracks, target, space, affects, beyond);
            }
            // Increases are not summed over items: if one item needs 10 more from a track and
            // another 30, the track grows by 30.
            for (GridTrack& t : tracks)
                if (affects(t)) t.planned = std::max(t.planned, t.incurred);
        }
        // Applying the plans only now lets all items of the group see the same starting sizes, so
        // their order does not affect the result.
        for (GridTrack& t : s_.tracks) {
            if (!t.touched) continue;
            if (target == Target::Base) {
                t.base += t.planned;
            } else if (t.limit == FLOAT_INFINITY) {
                // An infinite limit was counted as the base in `current`, so the increase is added
                // to the base.
                t.limit = t.base + t.planned;
                t.infinitely_growable = true;
            } else {
                t.limit += t.planned;
            }
        }
    }

    /// Flexible tracks have no growth limit yet: the space is split by flex factor, or
    /// equally when the factors add up to zero.
    static void share_by_flex_factor(std::span<GridTrack> tracks, float space, float flex_sum, std::uint32_t count) {
        for (GridTrack& t : tracks) {
            if (t.frozen) continue;
            // With space 90 and factors 1 and 2 the tracks get 30 and 60. Factors summing to less
            // than 1 still share the whole space here, unlike in `fraction_size`.
            t.incurred = flex_sum > 0 ? space * (t.max.value / flex_sum) : space / static_cast<float>(count);
        }
    }

    /// Equal shares up to each track's limit, then what is left to the tracks `beyond`
    /// names.
    void share_up_to_limits(std::span<GridTrack> tracks, Target target, float space, Filter affects, Beyond beyond) {
        // Each pass either freezes a track or hands out the rest, so the loop ends. Space 100 over
        // tracks with room 20 and unlimited room: the share is 50, the first takes 20 and freezes,
        // and the second gets the remaining 80.
        while (space > SPACE_EPSILON) {
            std::uint32_t open = 0;
            for (const GridTrack& t : tracks) open += t.frozen ? 0 : 1;
            if (open == 0) break;
            const float share = space / static_cast<float>(open);
            bool froze = false;
            for (GridTrack& t : tracks) {
                if (t.frozen) continue;
                const float room = cap(t, target) - (current(t, target) + t.incurred);
                if (room < share) {
                    // Room is negative when an earlier step of the same group has pushed the base
                    // past its limit; such a track takes nothing.
                    const float taken = std::max(room, 0.0f);
                    t.incurred += taken;
                    space -= taken;
                    t.frozen = true;
                    froze = true;
                }
            }
            if (!froze) {
                for (GridTrack& t : tracks)
                    if (!t.frozen) t.incurred += share;
                space = 0;
            }
        }
        if (space <= SPACE_EPSILON) return;

        const auto receives = [&](const GridTrack& t) {
            switch (beyond) {
                case Beyond::IntrinsicMax: return is_intrinsic(t.max.kind);
                case Beyond::MaxContentMax: return max_is_max_content(t);
                case Beyond::All: return true;
            }
            return true;
        };
        std::uint32_t count = 0;
        // This tests `affects` again instead of `frozen`, because by now the affected tracks have
        // all been frozen at their limits.
        for (const GridTrack& t : tracks) count += affects(t) && receives(t) ? 1 : 0;
        const bool any = count > 0;
        if (!any)
            for (const GridTrack& t : tracks) count += affects(t) ? 1 : 0;
        const float share = space / static_cast<float>(count);
        for (GridTrack& t : tracks)
            if (affects(t) && (!any || receives(t))) t.incurred += share;
    }

    // Free space.

    float free_space() const { return space_.value - grid_tracks_extent(s_.tracks, s_.gap); }

    /// Grows every track toward its growth limit: all the way under a max-content
    /// constraint, by equal shares of the free space within a definite size.
    void maximise() {
        if (constrained(AvailableSpace::Kind::MaxContent)) {
            for (GridTrack& t : s_.tracks) t.base = t.limit;
            return;
        }
        if (!space_.is_definite()) return;
        float space = free_space();
        // Tracks already at their limit, flexible ones included, take no part. With 100 free and
        // rooms of 30 and 100, the first grows by 30 and the second by 70.
        for (GridTrack& t : s_.tracks) t.frozen = t.limit <= t.base;
        while (space > SPACE_EPSILON) {
            std::uint32_t open = 0;
            for (const GridTrack& t : s_.tracks) open += t.frozen ? 0 : 1;
            if (open == 0) break;
            const float share = space / static_cast<float>(open);
            bool froze = false;
            for (GridTrack& t : s_.tracks) {
                if (t.frozen || t.limit - t.base >= share) continue;
                space -= t.limit - t.base;
                t.base = t.limit;
                t.frozen = true;
                froze = true;
            }
            if (!froze) {
                for (GridTrack& t : s_.tracks)
                    if (!t.frozen) t.base += share;
                space = 0;
            }
        }
    }

    /// The size of one `fr` when `tracks` (with `gaps` between them) fill `space`:
    /// flexible tracks whose share would fall below their base size count as fixed.
    static float fraction_size(std::span<GridTrack> tracks, float gaps, float space) {
        float leftover = space - gaps;
        for (GridTrack& t : tracks) {
            t.frozen = !t.flexible();
            if (t.frozen) leftover -= t.base;
        }
        for (;;) {
            float flex_sum = 0;
            float fixed = 0;
            for (const GridTrack& t : tracks) {
                if (!t.flexible()) continue;
                if (t.frozen)
                    fixed += t.base;
                else
                    flex_sum += t.max.value;
            }
            // The floor of 1 lets factors summing to less than 1 leave space unused: a lone 0.5fr
            // track in 400 gets 200. It also avoids dividing by zero once all flexible tracks are
            // frozen.
            const float hypothetical = (leftover - fixed) / std::max(flex_sum, 1.0f);
            bool restart = false;
            for (GridTrack& t : tracks) {
                // For 300 of space and two 1fr tracks with bases 0 and 200, the first try is 150;
                // the second track is then frozen at 200 and the next pass returns 100.
                if (t.frozen || hypothetical * t.max.value >= t.base) continue;
                t.frozen = true;
                restart = true;
            }
            if (!restart) return hypothetical;
        }
    }

    void expand_flexible_tracks() {
        bool any_flexible = false;
        for (const GridTrack& t : s_.tracks) any_flexible |= t.flexible();
        // Under a min-content constraint flexible tracks keep the base their items gave them.
        if (!any_flexible || constrained(AvailableSpace::Kind::MinContent)) return;

        float fraction = 0;
        if (space_.is_definite()) {
            if (free_space() <= 0) return;
            fraction = fraction_size(s_.tracks, s_.gap * static_cast<float>(s_.tracks.size() - 1), space_.value);
        } else {
            // Without a definite size, one `fr` must be large enough for the existing bases. Base
            // 60 at 2fr asks for 30, while at 0.5fr it asks for 60 and not 120, as factors below 1
            // are treated as 1.
            for (const GridTrack& t : s_.tracks)
                if (t.flexible()) fraction = std::max(fraction, t.max.value > 1 ? t.base / t.max.value : t.base);
            for (GridItem& item : s_.items) {
                if (!item.crosses_flexible[s_.axis]) continue;
                // The item's max-content size stands in for the space that its own tracks have to
                // fill.
                fraction = std::max(fraction, fraction_size(range(item), gaps_within(item), measure(item, true)));
            }
        }
        // The comparison means expansion can only grow a track, even if the computed fraction is
        // small or negative.
        for (GridTrack& t : s_.tracks)
            if (t.flexible() && fraction * t.max.value > t.base) t.base = fraction * t.max.value;
    }

    /// With `normal` or `stretch` content distribution, auto-maximum tracks share the
    /// free space that is left within a definite size.
    void stretch_auto_tracks() {
        if (!space_.is_definite()) return;
        if (s_.distribution != ContentAlign::Normal && s_.distribution != ContentAlign::Stretch) return;
        const float space = free_space();
        if (space <= 0) return;
        std::uint32_t count = 0;
        for (const GridTrack& t : s_.tracks) count += t.max.kind == Kind::Auto ? 1 : 0;
        if (count == 0) return;
        // Equal amounts are added whatever the current sizes: 90 left over three auto tracks adds
        // 30 to each. Tracks with a max-content maximum are left alone.
        for (GridTrack& t : s_.tracks)
            if (t.max.kind == Kind::Auto) t.base += space / static_cast<float>(count);
    }

    TrackSizing& s_;
    AvailableSpace space_;
};

// `isfinite` also rejects NaN, which would otherwise spread through the sums of sizes. Keywords
// get value 0, so no stale number travels with them.
TrackBreadth sanitise_breadth(TrackBreadth b, bool is_min) {
    switch (b.kind) {
        case Kind::Length:
            if (!std::isfinite(b.value) || b.value < 0) return TrackBreadth::automatic();
            return b;
        case Kind::Fraction:
            if (is_min || !std::isfinite(b.value) || b.value < 0) return TrackBreadth::automatic();
            return b;
        default: return {b.kind, 0};
    }
}

}  // namespace

void sanitise_track(GridTrack& track, const TrackSize& size) {
    track.min = sanitise_breadth(size.min, true);
    track.max = sanitise_breadth(size.max, false);
}

// `end` is exclusive and must be greater than `start`. Two tracks of 100 at offsets 0 and 110 give
// 110 + 100 - 0 = 210.
float grid_area_extent(std::span<const GridTrack> tracks, const GridItem& item, int axis) {
    const GridTrack& last = tracks[item.end[axis] - 1];
    return last.offset + last.base - tracks[item.start[axis]].offset;
}

float grid_tracks_extent(std::span<const GridTrack> tracks, float gap) {
    // Without this check `size() - 1` would wrap around for an empty axis.
    if (tracks.empty()) return 0;
    // Offsets are not used, so this works before the tracks are positioned: three tracks of 50
    // with gap 10 give 170.
    float total = gap * static_cast<float>(tracks.size() - 1);
    for (const GridTrack& t : tracks) total += t.base;
    return total;
}

void size_grid_tracks(TrackSizing& sizing, AvailableSpace space) { TrackSizer(sizing, space).run(); }

}  // namespace quillon_layout::detail

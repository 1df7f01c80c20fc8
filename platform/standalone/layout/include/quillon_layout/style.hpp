#pragma once
// The style of a layout node: a plain struct whose zero values are the defaults (a flex
// row with auto sizes, no padding, no gaps, no growing and the initial shrink factor 1).
// Sizes are border-box sizes: `size`, `min_size`, `max_size` and `flex_basis` include
// the padding and the border. Percentages are fractions: 0.5 is half of the parent's
// content box.
//
//     Style row{.flex_direction = FlexDirection::Row,
//               .size = {Dimension::length(300), Dimension::automatic()},
//               .padding = Edges::all(8),
//               .gap = {4, 0}};

#include "quillon_layout/geometry.hpp"

#include <cstdint>
#include <vector>

namespace quillon_layout {

/// A size along one axis: auto, a length in pixels, or a fraction of the parent's
/// content box (`percent(0.5f)` is half of it). A percentage of a parent whose size is
/// not definite behaves as auto. Lengths that are not finite behave as auto; negative
/// lengths count as 0.
struct Dimension {
    enum class Kind : std::uint8_t { Auto, Length, Percent };

    Kind kind = Kind::Auto;
    float value = 0;

    /// auto: the size comes from the content or from the parent's layout.
    static constexpr Dimension automatic() { return {}; }
    /// A fixed length in pixels.
    static constexpr Dimension length(float pixels) { return {Kind::Length, pixels}; }
    /// A fraction of the parent's content box (1.0 is the whole of it).
    static constexpr Dimension percent(float fraction) { return {Kind::Percent, fraction}; }

    constexpr bool is_auto() const { return kind == Kind::Auto; }

    friend constexpr bool operator==(const Dimension&, const Dimension&) = default;
};

/// How a node lays out its children; `None` removes the node and its subtree from
/// layout (it gets a zero box).
enum class Display : std::uint8_t { Flex, Grid, None };

/// The main axis of a flex container and whether items run from its end.
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };

/// Whether a flex container breaks its items into several lines; `WrapReverse` stacks
/// the lines from the cross end.
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };

/// Alignment of items inside their line (flex) or their cell (grid), for
/// `align_items`, `align_self`, `justify_items` and `justify_self`. `Auto` on an item
/// means its container's `align_items` or `justify_items` decide; `Auto` on a container
/// is the initial `normal`, which stretches. `Start` and `End` follow the box's own
/// left-to-right, top-to-bottom directions; `FlexStart` and `FlexEnd` follow the flex
/// line's cross-start and cross-end (they differ under `WrapReverse`).
enum class Align : std::uint8_t { Auto, Start, End, FlexStart, FlexEnd, Center, Stretch };

/// Distribution of free space between items or lines, for `justify_content` and
/// `align_content`. `Normal` is the initial value: packing at the start for
/// `justify_content` of a flex container, stretching lines (flex) and auto tracks
/// (grid) otherwise. `Start`/`End` follow the box's own directions, `FlexStart`/`FlexEnd`
/// the flex container's main or cross directions (they differ for reversed directions).
enum class ContentAlign : std::uint8_t {
    Normal,
    Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Stretch,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly,
};

/// One sizing function of a grid track: auto, a length, a fraction of the free space
/// (`fr`), or the min-content or max-content size of the track's items.
struct TrackBreadth {
    enum class Kind : std::uint8_t { Auto, Length, Fraction, MinContent, MaxContent };

    Kind kind = Kind::Auto;
    float value = 0;

    static constexpr TrackBreadth automatic() { return {}; }
    static constexpr TrackBreadth length(float pixels) { return {Kind::Length, pixels}; }
    static constexpr TrackBreadth fraction(float share) { return {Kind::Fraction, share}; }
    static constexpr TrackBreadth min_content() { return {Kind::MinContent, 0}; }
    static constexpr TrackBreadth max_content() { return {Kind::MaxContent, 0}; }

    friend constexpr bool operator==(const TrackBreadth&, const TrackBreadth&) = default;
};

/// A grid track as a (minimum, maximum) pair of sizing functions. A `Fraction` minimum
/// is not a valid minimum and behaves as auto.
struct TrackSize {
    TrackBreadth min{};
    TrackBreadth max{};

    /// `auto`: sized by its items, stretched into leftover space.
    static constexpr TrackSize automatic() { return {}; }
    /// A track of exactly `pixels`.
    static constexpr TrackSize fixed(float pixels) {
        return {TrackBreadth::length(pixels), TrackBreadth::length(pixels)};
    }
    /// `<share>fr`: minmax(auto, share fr), never narrower than its items' minimum.
    static constexpr TrackSize fr(float share) { return {TrackBreadth::automatic(), TrackBreadth::fraction(share)}; }
    /// minmax(`min`, `max`).
    static constexpr TrackSize minmax(TrackBreadth min, TrackBreadth max) { return {min, max}; }

    friend constexpr bool operator==(const TrackSize&, const TrackSize&) = default;
};

/// Where a grid item sits along one axis: a start line (1 is the first line; 0 means
/// auto-placement) and the number of tracks it spans (0 counts as 1).
struct GridPlacement {
    std::uint32_t start = 0;
    std::uint32_t span = 0;

    /// Placed at line `start` (from 1), covering `span` tracks.
    static constexpr GridPlacement line(std::uint32_t start, std::uint32_t span = 1) { return {start, span}; }
    /// Auto-placed, covering `span` tracks.
    static constexpr GridPlacement automatic(std::uint32_t span = 1) { return {0, span}; }

    constexpr bool is_auto() const { return start == 0; }
    constexpr std::uint32_t tracks() const { return span == 0 ? 1 : span; }

    friend constexpr bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

/// The style of one node. Container fields take effect when the node has children,
/// item fields when its parent lays it out.
struct Style {
    /// Flex (the default), grid, or none.
    Display display = Display::Flex;

    // Flex container.
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;

    // Alignment (flex and grid).
    Align align_items = Align::Auto;
    Align justify_items = Align::Auto;
    Align align_self = Align::Auto;
    Align justify_self = Align::Auto;
    ContentAlign justify_content = ContentAlign::Normal;
    ContentAlign align_content = ContentAlign::Normal;

    // Box.
    /// Preferred border-box size.
    Size<Dimension> size{};
    /// Minimum border-box size; auto is the automatic minimum of flex and grid items.
    Size<Dimension> min_size{};
    /// Maximum border-box size; auto is no maximum.
    Size<Dimension> max_size{};
    /// Outer space around the box (may be negative).
    Edges margin{};
    /// Inner space between the border and the children.
    Edges padding{};
    /// Border widths; take room exactly like padding (nothing is drawn here).
    Edges border{};
    /// Space between items: `width` between columns, `height` between rows (flex: between
    /// items of a row and between lines of a row container, and the other way round).
    Size<float> gap{};

    // Flex item.
    float flex_grow = 0;
    /// The initial shrink factor is 1, as in CSS.
    float flex_shrink = 1;
    /// auto: the main size, or the content's size when that is auto too.
    Dimension flex_basis{};

    // Grid container.
    std::vector<TrackSize> grid_template_columns{};
    std::vector<TrackSize> grid_template_rows{};
    /// Size of every implicit column (beyond the template).
    TrackSize grid_auto_columns{};
    /// Size of every implicit row (beyond the template).
    TrackSize grid_auto_rows{};

    // Grid item.
    GridPlacement grid_column{};
    GridPlacement grid_row{};

    friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace quillon_layout

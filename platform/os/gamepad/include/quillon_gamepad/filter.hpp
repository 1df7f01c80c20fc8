#pragma once
// The library's filter chain, as pure functions of their inputs. Raw device values pass,
// in this order:
//
//   1. the change filter: an axis change to a value other than 0 that differs from the last
//      value passed by less than 0.01 is dropped;
//   2. dead zones with the threshold reported for the axis: the two axes of each stick
//      radially (both 0 inside the zone, the rest rescaled from its edge, and a zero queued
//      for the partner when the stick falls inside), triggers and analog button values
//      axially; an axis without a threshold passes unchanged;
//   3. analog button values become presses at 0.75 and releases at 0.65;
//   4. a result equal to the stored value is dropped.
//
// The d-pad filter (`filter_dpad`) is a separate step the user applies to each event it
// takes: on a pad without d-pad buttons, d-pad axis movements become d-pad button presses
// and releases.

#include "quillon_gamepad/event.hpp"
#include "quillon_gamepad/pad_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace quillon_gamepad {

/// The filter settings; the zero value is not meaningful, the defaults are.
struct FilterSettings {
    /// Smallest change of an axis that is reported (changes to 0 always are).
    float axis_change = 0.01f;
    /// An analog button value at or above this presses the button.
    float press_threshold = 0.75f;
    /// An analog button value at or below this releases it.
    float release_threshold = 0.65f;
};

/// What the filters know of a pad's device.
struct PadLayout {
    /// The buttons the device reports as digital keys, one bit per `Button`.
    std::uint32_t digital_buttons = 0;
    /// The dead-zone threshold of each axis, when the device reports one.
    std::array<std::optional<float>, AXIS_COUNT> thresholds{};
    /// The axis whose value an analog button follows, per button (for triggers the device
    /// reports only as axes).
    std::array<std::optional<Axis>, BUTTON_COUNT> analog_source{};

    bool is_digital(Button b) const { return b != Button::Unknown && ((digital_buttons >> index_of(b)) & 1u) != 0; }
    /// True when the device has d-pad buttons of its own.
    bool has_dpad_buttons() const;
};

/// The raw axis values the chain has seen of one pad: the latest of each axis and the last
/// one the change filter let through.
struct RawAxes {
    std::array<float, AXIS_COUNT> latest{};
    std::array<float, AXIS_COUNT> passed{};
};

/// Up to four events made of one: the chain's and the d-pad filter's output.
class Filtered {
public:
    void push(EventKind event) { events_[size_++] = std::move(event); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const EventKind& operator[](std::size_t i) const { return events_[i]; }
    const EventKind* begin() const { return events_.data(); }
    const EventKind* end() const { return events_.data() + size_; }

private:
    std::array<EventKind, 4> events_{};
    std::size_t size_ = 0;
};

/// True when the change from `stored` to `value` is too small to report.
bool is_small_change(float value, float stored, float min_change);
/// A stick position (x, y) after a radial dead zone of threshold t: with m = min(1, |(x, y)|),
/// (0, 0) when m <= t, else both scaled by (m - t) / (1 - t) / m.
std::pair<float, float> radial_dead_zone(float x, float y, float threshold);
/// A single value after the axial form of the same rule (m = min(1, |v|)).
float axial_dead_zone(float value, float threshold);
/// The press (true) or release (false) an analog value makes of a button that is `pressed`, or nothing.
std::optional<bool> threshold_crossing(float value, bool pressed, const FilterSettings& settings);
/// The other axis of the same stick, or nothing for triggers, the d-pad and unknown axes.
std::optional<Axis> stick_partner(Axis axis);

/// Runs one raw event through the chain against the pad's state and layout, updating
/// `raw` with what the device reported. Kinds other than axis and button-value changes pass
/// unchanged.
Filtered filter_event(const EventKind& event, const PadState& state, const PadLayout& layout, RawAxes& raw,
                      const FilterSettings& settings);

/// The d-pad filter: on a pad without d-pad buttons, a d-pad axis change becomes the
/// release of the opposite direction's button when it is held and the press of its own
/// direction's button (nothing for a direction already held), or for 0 the release of
/// whichever is held. Every other event passes unchanged.
Filtered filter_dpad(const EventKind& event, const PadState& state, const PadLayout& layout);

}  // namespace quillon_gamepad

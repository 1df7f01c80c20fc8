#pragma once
// From the kernel's event devices to the library's vocabulary: what a device reports
// (`DeviceInfo`, read from the device's capabilities), whether it is a gamepad, and the
// translation of its raw events into library events, values normalised to [-1, 1] (up and
// right positive) or, for triggers, [0, 1]. Buttons and axes are mapped by their names in
// the kernel's gamepad layout; codes without one become `Unknown`.

#include "quillon_gamepad/event.hpp"
#include "quillon_gamepad/filter.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace quillon_gamepad {

/// The range of one absolute axis as the device reports it.
struct AxisRange {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    /// The device's dead band around the centre, in its own units; 0 when it reports none.
    std::int32_t flat = 0;
    friend bool operator==(const AxisRange&, const AxisRange&) = default;
};

/// What a device reports of itself.
struct DeviceInfo {
    std::string name;
    /// Its key and button codes.
    std::set<std::uint16_t> keys;
    /// Its absolute axes by code.
    std::map<std::uint16_t, AxisRange> axes;
};

/// True when the device has the buttons of a gamepad, or joystick buttons and a stick.
bool is_gamepad(const DeviceInfo& device);

/// The library button of a key code (`Unknown` for codes without a gamepad name).
Button button_of_key(std::uint16_t code);

/// One device's translation from raw events to library events.
class DeviceMapping {
public:
    /// The mapping of `device`: which codes are which axes, their ranges and thresholds,
    /// and the triggers it reports only as axes (their buttons then follow the axes).
    explicit DeviceMapping(const DeviceInfo& device);

    /// What the filters need to know of the device.
    const PadLayout& layout() const { return layout_; }
    /// The axis of an absolute axis code (`Unknown` for codes without one).
    Axis axis_of(std::uint16_t code) const;

    /// The library events of one raw event (type, code and value as the kernel reports
    /// them): a key gives a press and its value 1, a release and its value 0, or a repeat;
    /// an absolute axis gives its normalised position. Other types give nothing.
    Filtered translate(std::uint16_t type, std::uint16_t code, std::int32_t value) const;

    /// The normalised value of `value` on the axis of `code`.
    float normalise(std::uint16_t code, std::int32_t value) const;

private:
    struct AxisSlot {
        Axis axis = Axis::Unknown;
        AxisRange range;
        bool trigger = false;
        bool hat = false;
        bool inverted = false;
    };
    std::map<std::uint16_t, AxisSlot> axes_;
    PadLayout layout_;
};

}  // namespace quillon_gamepad

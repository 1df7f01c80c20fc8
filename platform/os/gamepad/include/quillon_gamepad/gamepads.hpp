#pragma once
// `Gamepads`: the library's context. It finds gamepads among the kernel's event devices
// through udev, follows arrivals and departures through a udev monitor, and reads each
// pad's events without blocking. Everything runs on the caller's thread:
//
//     auto pads = quillon_gamepad::Gamepads::start();         // or the reason it cannot
//     for (const PadInfo& pad : pads->pads()) ...              // present at start
//     while (auto event = pads->next_event()) {                // filtered (filter.hpp)
//         for (const EventKind& kind : pads->filter_dpad(*event)) {
//             pads->update(Event{event->pad, event->time, kind});
//             ...                                               // use it
//         }
//     }
//     pads->advance_frame();

#include "quillon_gamepad/event.hpp"
#include "quillon_gamepad/filter.hpp"
#include "quillon_gamepad/pad_state.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon_gamepad {

/// How the library starts; the defaults are its standard filtering.
struct Settings {
    FilterSettings filters{};
};

/// A connected pad.
struct PadInfo {
    PadId id = 0;
    /// The name the device gives.
    std::string name;
    friend bool operator==(const PadInfo&, const PadInfo&) = default;
};

class Gamepads {
public:
    /// Starts the library: opens udev, finds the gamepads already connected and starts the
    /// monitor of arrivals and departures. Fails only when udev cannot be used at all; a
    /// device that cannot be opened (no permission) is skipped.
    static quillon::Expected<Gamepads, std::string> start(Settings settings = {});

    Gamepads(Gamepads&&) noexcept;
    Gamepads& operator=(Gamepads&&) noexcept;
    ~Gamepads();

    /// The connected pads, in ascending number.
    std::vector<PadInfo> pads() const;
    /// True when the monitor of arrivals and departures is running.
    bool hotplug() const;

    /// The next event, already through the filter chain, or nothing when none is pending.
    /// Reads the devices and the monitor without blocking when nothing is queued.
    std::optional<Event> next_event();
    /// The d-pad filter of the event's pad (an unknown pad passes the event unchanged).
    Filtered filter_dpad(const Event& event) const;
    /// Brings the event's pad state up to date with one event the caller took.
    void update(const Event& event);
    /// The state of pad `pad`, or null when it is not connected.
    const PadState* state(PadId pad) const;
    /// Counts one drain of the events; pad state changes are stamped with the count.
    void advance_frame();
    /// The current frame count.
    std::uint64_t frame() const;

private:
    struct Impl;
    explicit Gamepads(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillon_gamepad

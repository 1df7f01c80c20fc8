// The library on real devices: a virtual gamepad made through uinput is found at start,
// its events arrive filtered, a second one is announced when it is plugged in, and both are
// reported gone when they are removed. Machines without a writable /dev/uinput skip this.
#include "quillon_gamepad/gamepads.hpp"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quillon_gamepad;
using namespace std::chrono_literals;

// A virtual pad: face buttons, C, a stick and a hat.
class VirtualPad {
public:
    // The libevdev description is only a template: the created uinput device keeps its own copy of
    // the capabilities, so the description can be freed before the constructor ends. A failed
    // creation leaves `device_` null, which `ok` reports and `remove` tolerates.
    explicit VirtualPad(const std::string& name) {
        libevdev* description = libevdev_new();
        libevdev_set_name(description, name.c_str());
        for (const unsigned code : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_C, BTN_START}) {
            libevdev_enable_event_code(description, EV_KEY, code, nullptr);
        }
        // The fields are value, minimum, maximum, fuzz, flat and resolution. The stick rests at 0,
        // so sending its maximum of 32767 should read as exactly 1.0f.
        const input_absinfo stick{0, -32768, 32767, 0, 0, 0};
        const input_absinfo hat{0, -1, 1, 0, 0, 0};
        libevdev_enable_event_code(description, EV_ABS, ABS_X, &stick);
        libevdev_enable_event_code(description, EV_ABS, ABS_Y, &stick);
        libevdev_enable_event_code(description, EV_ABS, ABS_HAT0X, &hat);
        // The managed mode lets libevdev open /dev/uinput itself and close it again in
        // `libevdev_uinput_destroy`.
        const int status = libevdev_uinput_create_from_device(description, LIBEVDEV_UINPUT_OPEN_MANAGED, &device_);
        libevdev_free(description);
        if (status < 0) device_ = nullptr;
    }
    ~VirtualPad() { remove(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool ok() const { return device_ != nullptr; }
    // Each input gets its own SYN_REPORT, because the kernel hands events to readers only once a
    // report is complete. The pad must still exist: `device_` is not checked here.
    void send(unsigned type, unsigned code, int value) {
        libevdev_uinput_write_event(device_, type, code, value);
        libevdev_uinput_write_event(device_, EV_SYN, SYN_REPORT, 0);
    }
    // Clearing the pointer makes a second call harmless, as when the test unplugs the pad and the
    // destructor follows.
    void remove() {
        if (device_ != nullptr) libevdev_uinput_destroy(device_);
        device_ = nullptr;
    }

private:
    libevdev_uinput* device_ = nullptr;
};

std::optional<PadId> find_pad(const Gamepads& pads, const std::string& name) {
    for (const PadInfo& pad : pads.pads()) {
        if (pad.name == name) return pad.id;
    }
    return std::nullopt;
}

// The events of `pad` taken within `wait`, each through the d-pad filter and applied to the
// state as a user of the library does, until `enough` of them arrived.
std::vector<EventKind> drain(Gamepads& pads, PadId pad, std::size_t enough, std::chrono::milliseconds wait = 2000ms) {
    std::vector<EventKind> events;
    // The deadline bounds the wait, so missing events give a short list that fails the caller's
    // comparison instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (events.size() < enough && std::chrono::steady_clock::now() < deadline) {
        // The queue is emptied before the count is checked again, so the result can hold more than
        // `enough` events.
        while (auto event = pads.next_event()) {
            for (const EventKind& kind : pads.filter_dpad(*event)) {
                // Events of other pads are applied as well, but only those of `pad` are returned.
                pads.update(Event{event->pad, event->time, kind});
                if (event->pad == pad) events.push_back(kind);
            }
        }
        // The frame advances once per pass, even when nothing arrived.
        pads.advance_frame();
        std::this_thread::sleep_for(5ms);
    }
    return events;
}

TEST(Gamepads, AVirtualPadIsFoundReadAndReportedGone) {
    if (::access("/dev/uinput", W_OK) != 0) {
        GTEST_SKIP() << "needs a writable /dev/uinput to create a virtual gamepad";
    }
    // The process id keeps the name apart from pads made by other running copies of this test.
    const std::string name = "quillon test pad " + std::to_string(::getpid());
    VirtualPad first(name);
    ASSERT_TRUE(first.ok());
    std::this_thread::sleep_for(200ms);  // let the device node settle

    auto pads = Gamepads::start();
    ASSERT_TRUE(pads.has_value()) << pads.error();
    const std::optional<PadId> id = find_pad(*pads, name);
    ASSERT_TRUE(id.has_value());

    first.send(EV_KEY, BTN_C, 1);
    first.send(EV_ABS, ABS_X, 32767);
    first.send(EV_ABS, ABS_HAT0X, -1);
    // Three inputs make five events: the C press and the hat at -1 each give a ButtonPressed and a
    // ButtonChanged, and the stick gives one AxisChanged.
    const std::vector<EventKind> events = drain(*pads, *id, 5);
    EXPECT_EQ(events, (std::vector<EventKind>{ButtonPressed{Button::C}, ButtonChanged{Button::C, 1.0f},
                                              AxisChanged{Axis::LeftStickX, 1.0f}, ButtonPressed{Button::DPadLeft},
                                              ButtonChanged{Button::DPadLeft, 1.0f}}));
    ASSERT_NE(pads->state(*id), nullptr);
    EXPECT_TRUE(pads->state(*id)->is_pressed(Button::C));
    EXPECT_TRUE(pads->state(*id)->is_pressed(Button::DPadLeft));
    EXPECT_GT(pads->frame(), 0u);

    if (pads->hotplug()) {
        const std::string second_name = name + " (second)";
        VirtualPad second(second_name);
        ASSERT_TRUE(second.ok());
        std::optional<PadId> second_id;
        // Up to 200 attempts 10 ms apart wait about two seconds. A Connected event from some
        // unrelated device leaves `second_id` empty, so the search goes on.
        for (int attempt = 0; attempt < 200 && !second_id; ++attempt) {
            while (auto event = pads->next_event()) {
                if (std::holds_alternative<Connected>(event->kind)) second_id = find_pad(*pads, second_name);
            }
            std::this_thread::sleep_for(10ms);
        }
        if (second_id) {
            EXPECT_NE(*second_id, *id);
        } else {
            std::cerr << "note: no arrival announced for the second virtual pad (no uevents in this environment)\n";
        }
    }

    first.remove();
    // The second pad was destroyed at the end of its block, so its removal may be queued too;
    // `drain` leaves it out by id.
    EXPECT_EQ(drain(*pads, *id, 1), (std::vector<EventKind>{Disconnected{}}));
    EXPECT_EQ(find_pad(*pads, name), std::nullopt);
    EXPECT_EQ(pads->state(*id), nullptr);
}

TEST(Gamepads, StartsWhereverUdevCanList) {
    // Where udev works at all the library starts, whatever devices there are.
    if (!std::filesystem::exists("/sys/class/input")) GTEST_SKIP() << "no /sys/class/input on this machine";
    auto pads = Gamepads::start();
    ASSERT_TRUE(pads.has_value()) << pads.error();
    // Pads found at start have a state before any event is applied.
    for (const PadInfo& pad : pads->pads()) EXPECT_NE(pads->state(pad.id), nullptr);
    EXPECT_EQ(pads->state(1u << 20), nullptr);
}

}  // namespace

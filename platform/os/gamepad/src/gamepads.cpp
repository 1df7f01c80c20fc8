/*
 * Finds gamepads through udev, reads them through libevdev and hands out their events one by one.
 * `start` opens the pads already present; later arrivals and departures come from the udev
 * monitor. When both queues are empty, `next_event` refills the raw one from the monitor and the
 * open devices, then filters a single raw event into the ready queue. The caller applies delivered
 * events through `update` before asking for more, since the filters compare with that state. A
 * departing pad keeps its record and number until its `Disconnected` has passed the filter.
 */
#include "quillon_gamepad/gamepads.hpp"

#include "evdev_map.hpp"

#include <libevdev/libevdev.h>
#include <libudev.h>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <string_view>

namespace quillon_gamepad {

namespace {

std::chrono::nanoseconds monotonic_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds time_of(const input_event& event) {
    return std::chrono::seconds(event.input_event_sec) + std::chrono::microseconds(event.input_event_usec);
}

DeviceInfo describe(libevdev* device) {
    DeviceInfo info;
    const char* name = libevdev_get_name(device);
    info.name = name != nullptr ? name : "";
    for (unsigned code = 0; code <= KEY_MAX; ++code) {
        if (libevdev_has_event_code(device, EV_KEY, code)) info.keys.insert(static_cast<std::uint16_t>(code));
    }
    for (unsigned code = 0; code <= ABS_MAX; ++code) {
        if (!libevdev_has_event_code(device, EV_ABS, code)) continue;
        const input_absinfo* abs = libevdev_get_abs_info(device, code);
        if (abs == nullptr) continue;
        info.axes.emplace(static_cast<std::uint16_t>(code), AxisRange{abs->minimum, abs->maximum, abs->flat});
    }
    return info;
}

// Whether udev's classification allows the device: a joystick, or a device udev knows
// nothing of (no udev database, as in a container without udevd), which its own
// capabilities then decide.
bool may_be_gamepad(udev_device* device) {
    const char* node = udev_device_get_devnode(device);
    // The input subsystem also lists parent devices without a node and the older joystick nodes;
    // only event nodes speak the protocol read here.
    if (node == nullptr || !std::string_view(node).starts_with("/dev/input/event")) return false;
    const char* joystick = udev_device_get_property_value(device, "ID_INPUT_JOYSTICK");
    if (joystick != nullptr) return std::string_view(joystick) == "1";
    return udev_device_get_property_value(device, "ID_INPUT") == nullptr;
}

}  // namespace

struct Gamepads::Impl {
    // Has no destructor that closes the handles: `open` builds a temporary and puts it into the
    // map, and the temporary's end would close the descriptor still in use. `close` must therefore
    // be called explicitly.
    struct Device {
        std::string syspath;
        std::string name;
        int fd = -1;
        libevdev* evdev = nullptr;
        DeviceMapping mapping;
        PadState state;
        RawAxes raw;
        // Gone from the system; the record stays until its departure has been delivered.
        bool gone = false;

        // libevdev leaves the descriptor to its owner, so both are released here. Resetting them
        // makes a second call harmless, as when `~Impl` meets a pad that has already departed.
        void close() {
            if (evdev != nullptr) libevdev_free(evdev);
            if (fd >= 0) ::close(fd);
            evdev = nullptr;
            fd = -1;
        }
    };

    Settings settings;
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::map<PadId, Device> devices;
    std::deque<Event> raw;       // translated, not yet filtered
    std::deque<Event> filtered;  // ready for the caller
    std::uint64_t frame = 0;

    ~Impl() {
        for (auto& [id, device] : devices) device.close();
        if (monitor != nullptr) udev_monitor_unref(monitor);
        if (context != nullptr) udev_unref(context);
    }

    // The lowest unused number, found by walking the ordered map until a key runs ahead of the
    // count: with 0, 1 and 3 taken the result is 2. Departed pads still hold theirs while their
    // record remains.
    PadId free_id() const {
        PadId id = 0;
        for (const auto& [taken, device] : devices) {
            if (taken != id) break;
            ++id;
        }
        return id;
    }

    // Departed records do not count, so a pad plugged back in at the same path can open under
    // another number while its old departure is still queued.
    bool is_open(std::string_view syspath) const {
        for (const auto& [id, device] : devices) {
            if (!device.gone && device.syspath == syspath) return true;
        }
        return false;
    }

    // Opens the device when it is a gamepad; its number, or nothing.
    std::optional<PadId> open(udev_device* device) {
        if (!may_be_gamepad(device)) return std::nullopt;
        const std::string syspath = udev_device_get_syspath(device);
        // A pad plugged in during `start` can be both listed and announced by the monitor; this
        // check stops it from being opened twice.
        if (is_open(syspath)) return std::nullopt;
        // `read_device` reads until the kernel has nothing left, which needs a descriptor that
        // returns `EAGAIN` rather than blocking.
        const int fd = ::open(udev_device_get_devnode(device), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        libevdev* evdev = nullptr;
        if (libevdev_new_from_fd(fd, &evdev) < 0) {
            ::close(fd);
            return std::nullopt;
        }
        const DeviceInfo info = describe(evdev);
        if (!is_gamepad(info)) {
            libevdev_free(evdev);
            ::close(fd);
            return std::nullopt;
        }
        // `Connected` and `Disconnected` are stamped by `monotonic_now`, so input events need the
        // same clock for their times to be comparable.
        int clock = CLOCK_MONOTONIC;
        ::ioctl(fd, EVIOCSCLOCKID, &clock);  // event times on the monotonic clock where the kernel allows it
        const PadId id = free_id();
        devices.emplace(id, Device{syspath, info.name, fd, evdev, DeviceMapping(info), {}, {}, false});
        return id;
    }

    // Closes the handles but leaves the record in place, because events of this pad queued earlier
    // must still be filtered against its state. `filter` erases the record on reaching the
    // `Disconnected` queued here.
    void depart(PadId id, Device& device) {
        device.close();
        device.gone = true;
        raw.push_back(Event{id, monotonic_now(), Disconnected{}});
    }

    void read_monitor() {
        if (monitor == nullptr) return;
        pollfd watch{udev_monitor_get_fd(monitor), POLLIN, 0};
        // A zero timeout makes this a check, not a wait, so the caller is never held up when
        // nothing was plugged in or out.
        while (::poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0) {
            udev_device* device = udev_monitor_receive_device(monitor);
            if (device == nullptr) break;
            const char* action = udev_device_get_action(device);
            const std::string_view what = action != nullptr ? action : "";
            if (what == "add") {
                if (const auto id = open(device)) raw.push_back(Event{*id, monotonic_now(), Connected{}});
            } else if (what == "remove") {
                const std::string_view syspath = udev_device_get_syspath(device);
                for (auto& [id, known] : devices) {
                    // Removals are announced for other input devices as well; those match no
                    // record and are ignored.
                    if (!known.gone && known.syspath == syspath) {
                        depart(id, known);
                        break;
                    }
                }
            }
            udev_device_unref(device);
        }
    }

    void translate(PadId id, const Device& device, const input_event& event) {
        // Packet markers carry no input of their own; the events between them are queued as they
        // come, without waiting for the end of the packet.
        if (event.type == EV_SYN) return;
        for (const EventKind& kind : device.mapping.translate(event.type, event.code, event.value)) {
            raw.push_back(Event{id, time_of(event), kind});
        }
    }

    void read_device(PadId id, Device& device) {
        input_event event{};
        int flag = LIBEVDEV_READ_FLAG_NORMAL;
        for (;;) {
            const int status = libevdev_next_event(device.evdev, flag, &event);
            if (status == LIBEVDEV_READ_STATUS_SUCCESS) {
                translate(id, device, event);
            } else if (status == LIBEVDEV_READ_STATUS_SYNC) {
                // The first sync status arrives in normal mode and stands for the overflow itself.
                // In sync mode the same status marks each event of the difference, so this test
                // keeps `Dropped` to one per overflow.
                if (flag == LIBEVDEV_READ_FLAG_NORMAL) {
                    // The kernel's queue overflowed: report it, then read the resynchronised state.
                    raw.push_back(Event{id, time_of(event), Dropped{}});
                    flag = LIBEVDEV_READ_FLAG_SYNC;
                }
                translate(id, device, event);
            } else if (status == -EAGAIN) {
                // In normal mode `EAGAIN` means the queue is empty. In sync mode it only ends the
                // difference, and normal reading has to go on.
                if (flag == LIBEVDEV_READ_FLAG_NORMAL) return;
                flag = LIBEVDEV_READ_FLAG_NORMAL;  // the resynchronisation is complete
            } else {
                depart(id, device);  // unplugged (or unreadable): the pad is gone
                return;
            }
        }
    }

    void refill() {
        // The monitor goes first, so a pad that has just arrived is read in the same pass and one
        // just removed is skipped.
        read_monitor();
        for (auto& [id, device] : devices) {
            if (!device.gone) read_device(id, device);
        }
    }

    // Runs one raw event through the chain into the ready queue.
    void filter(Event event) {
        const auto found = devices.find(event.pad);
        if (found == devices.end()) return;
        if (std::holds_alternative<Disconnected>(event.kind)) {
            // Erasing frees the number, yet a new pad can take it only in a later refill, which
            // runs once the raw queue is empty. No old event can thus land on the new pad.
            devices.erase(found);
            filtered.push_back(std::move(event));
            return;
        }
        Device& device = found->second;
        for (const EventKind& kind :
             filter_event(event.kind, device.state, device.mapping.layout(), device.raw, settings.filters)) {
            filtered.push_back(Event{event.pad, event.time, kind});
        }
    }
};

quillon::Expected<Gamepads, std::string> Gamepads::start(Settings settings) {
    auto impl = std::make_unique<Impl>();
    impl->settings = settings;
    impl->context = udev_new();
    if (impl->context == nullptr)
        return quillon::unexpected(std::string("udev is not available: ") + std::strerror(errno));

    // Without udevd nothing is announced on the udev channel; the kernel's own then serves.
    const bool udevd = std::filesystem::exists("/run/udev/control");
    impl->monitor = udev_monitor_new_from_netlink(impl->context, udevd ? "udev" : "kernel");
    // A monitor that cannot be set up is no error: the pads already present still work, and
    // `hotplug` then returns false.
    if (impl->monitor != nullptr &&
        (udev_monitor_filter_add_match_subsystem_devtype(impl->monitor, "input", nullptr) < 0 ||
         udev_monitor_enable_receiving(impl->monitor) < 0)) {
        udev_monitor_unref(impl->monitor);
        impl->monitor = nullptr;
    }

    udev_enumerate* enumerate = udev_enumerate_new(impl->context);
    if (enumerate == nullptr) return quillon::unexpected(std::string("udev cannot list devices"));
    udev_enumerate_add_match_subsystem(enumerate, "input");
    if (udev_enumerate_scan_devices(enumerate) < 0) {
        udev_enumerate_unref(enumerate);
        return quillon::unexpected(std::string("udev cannot list input devices"));
    }
    udev_list_entry* entry = nullptr;
    // The scan runs after the monitor has begun receiving, so a pad plugged in between the two is
    // not missed. Pads found here produce no `Connected`; the caller learns of them from `pads`.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device* device = udev_device_new_from_syspath(impl->context, udev_list_entry_get_name(entry));
        if (device == nullptr) continue;
        impl->open(device);
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    return Gamepads(std::move(impl));
}

// The move operations and destructor are defined here because `unique_ptr` needs the complete
// `Impl` to delete it.
Gamepads::Gamepads(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Gamepads::Gamepads(Gamepads&&) noexcept = default;
Gamepads& Gamepads::operator=(Gamepads&&) noexcept = default;
Gamepads::~Gamepads() = default;

std::vector<PadInfo> Gamepads::pads() const {
    std::vector<PadInfo> pads;
    for (const auto& [id, device] : impl_->devices) {
        if (!device.gone) pads.push_back(PadInfo{id, device.name});
    }
    return pads;
}

bool Gamepads::hotplug() const { return impl_->monitor != nullptr; }

// Raw events are filtered one at a time, and only once the ready queue is empty. This leaves the
// caller room to apply the outputs of one raw event before the next is compared with the state;
// filtering in bulk would compare with stale values.
std::optional<Event> Gamepads::next_event() {
    for (;;) {
        if (!impl_->filtered.empty()) {
            Event event = std::move(impl_->filtered.front());
            impl_->filtered.pop_front();
            return event;
        }
        if (impl_->raw.empty()) impl_->refill();
        if (impl_->raw.empty()) return std::nullopt;
        Event event = std::move(impl_->raw.front());
        impl_->raw.pop_front();
        impl_->filter(std::move(event));
    }
}

Filtered Gamepads::filter_dpad(const Event& event) const {
    const auto found = impl_->devices.find(event.pad);
    // A pad's record is already erased when its `Disconnected` reaches the caller, so the event
    // passes unchanged.
    if (found == impl_->devices.end()) {
        Filtered same;
        same.push(event.kind);
        return same;
    }
    return quillon_gamepad::filter_dpad(event.kind, found->second.state, found->second.mapping.layout());
}

void Gamepads::update(const Event& event) {
    const auto found = impl_->devices.find(event.pad);
    if (found != impl_->devices.end()) found->second.state.update(event.kind, impl_->frame);
}

// The pointer stays good while the record exists, as map nodes do not move. It must not be kept
// past the pad's `Disconnected`.
const PadState* Gamepads::state(PadId pad) const {
    const auto found = impl_->devices.find(pad);
    return found != impl_->devices.end() ? &found->second.state : nullptr;
}

void Gamepads::advance_frame() { ++impl_->frame; }

std::uint64_t Gamepads::frame() const { return impl_->frame; }

}  // namespace quillon_gamepad

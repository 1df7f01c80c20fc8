/*
 * Gets a thread scheduled as SCHED_RR, by a direct call or, when that fails, by asking RealtimeKit
 * on the system bus. The bus path runs in a fixed order on one connection: the service's limits
 * are read, the priority and the process's CPU-time limit are brought within them, and then the
 * request is sent. Both paths end in a `RealtimeResult` whose text says which one worked or why
 * neither did.
 */
#include "realtime.hpp"

#include <dbus/dbus.h>
#include <fmt/format.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quillon_mixer::detail {

namespace {

constexpr const char* RTKIT_SERVICE = "org.freedesktop.RealtimeKit1";
constexpr const char* RTKIT_PATH = "/org/freedesktop/RealtimeKit1";
constexpr int CALL_TIMEOUT_MS = 1000;

// One private connection to the system bus, closed on scope exit (private, so that the
// process's shared connection, if any, is left alone).
class SystemBus {
public:
    SystemBus() {
        dbus_error_init(&error_);
        connection_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error_);
        // libdbus makes a bus connection end the process when the bus goes away; a lost bus must
        // not take the program down.
        if (connection_ != nullptr) dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    }
    ~SystemBus() {
        if (connection_ != nullptr) {
            // A private connection has to be closed by its owner before the last reference is
            // dropped.
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
        dbus_error_free(&error_);
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    DBusConnection* connection() const { return connection_; }
    DBusError& error() { return error_; }
    std::string error_text() const {
        return dbus_error_is_set(&error_) ? std::string(error_.message != nullptr ? error_.message : error_.name)
                                          : std::string("no answer");
    }

    // Sends `message` (consumed) and waits for the reply; null on failure.
    DBusMessage* call(DBusMessage* message) {
        if (message == nullptr) return nullptr;
        // Blocks the calling thread for up to CALL_TIMEOUT_MS. `through_rtkit` makes up to three
        // such calls, so a silent service can hold its caller for about three seconds.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, message, CALL_TIMEOUT_MS, &error_);
        dbus_message_unref(message);
        return reply;
    }

private:
    DBusConnection* connection_ = nullptr;
    DBusError error_;
};

// An integer property of the real-time service.
std::optional<std::int64_t> rtkit_property(SystemBus& bus, const char* name) {
    DBusMessage* message =
        dbus_message_new_method_call(RTKIT_SERVICE, RTKIT_PATH, "org.freedesktop.DBus.Properties", "Get");
    if (message == nullptr) return std::nullopt;
    // libdbus takes the address of each argument, so the interface name needs a variable of its
    // own.
    const char* interface = RTKIT_SERVICE;
    dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage* reply = bus.call(message);
    if (reply == nullptr) return std::nullopt;
    std::optional<std::int64_t> value;
    DBusMessageIter iter, variant;
    // `Get` wraps its answer in a variant. Both integer widths are accepted, so one helper serves
    // both properties; another type leaves the value empty.
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&iter, &variant);
        const int type = dbus_message_iter_get_arg_type(&variant);
        if (type == DBUS_TYPE_INT32) {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(&variant, &v);
            value = v;
        } else if (type == DBUS_TYPE_INT64) {
            dbus_int64_t v = 0;
            dbus_message_iter_get_basic(&variant, &v);
            value = v;
        }
    }
    dbus_message_unref(reply);
    return value;
}

RealtimeResult through_rtkit(pid_t tid, int priority) {
    SystemBus bus;
    if (bus.connection() == nullptr) return {false, "no system bus: " + bus.error_text()};

    if (auto max_priority = rtkit_property(bus, "MaxRealtimePriority")) {
        // Compared in 64 bits, before the narrowing cast: a request for 10 stays 10 under a
        // maximum of 20 and becomes 5 under a maximum of 5.
        priority = static_cast<int>(std::min<std::int64_t>(priority, *max_priority));
    }
    // The service refuses processes that may run at real-time priority without limit; give
    // the process the CPU-time limit it asks for.
    if (auto max_rttime = rtkit_property(bus, "RTTimeUSecMax"); max_rttime && *max_rttime > 0) {
        rlimit limit{};
        // The limit is only ever lowered: with a maximum of 200000 µs, an unlimited process gets
        // 200000, while one already at 100000 keeps it. It holds for the whole process, and an
        // unprivileged process cannot raise its hard limit again.
        if (getrlimit(RLIMIT_RTTIME, &limit) == 0 &&
            (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(*max_rttime))) {
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(*max_rttime);
            setrlimit(RLIMIT_RTTIME, &limit);
        }
    }
    // The service's maximum may have pulled the priority to 0 or below, and a negative one would
    // turn into a huge number in the unsigned argument below.
    if (priority < 1) return {false, "the real-time service allows no real-time priority"};

    DBusMessage* message = dbus_message_new_method_call(RTKIT_SERVICE, RTKIT_PATH, RTKIT_SERVICE, "MakeThreadRealtime");
    if (message == nullptr) return {false, "out of memory"};
    // The service is another process, where a `pthread_t` means nothing; the kernel's thread id
    // can be looked up there.
    dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
    dbus_message_append_args(message, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID);
    DBusMessage* reply = bus.call(message);
    if (reply == nullptr) return {false, "the real-time service refused: " + bus.error_text()};
    dbus_message_unref(reply);
    return {true, fmt::format("SCHED_RR priority {} through the real-time service", priority)};
}

}  // namespace

RealtimeResult request_realtime_priority(pthread_t thread, pid_t tid, int priority) {
    const int low = sched_get_priority_min(SCHED_RR);
    const int high = sched_get_priority_max(SCHED_RR);
    // Linux gives 1 to 99 for SCHED_RR, so 0 becomes 1 and 150 becomes 99. The service is asked
    // for this clamped value too.
    priority = std::clamp(priority, low, high);
    sched_param parameters{};
    parameters.sched_priority = priority;
    // The error number is returned, not left in `errno`, hence `strerror(direct)` below.
    const int direct = pthread_setschedparam(thread, SCHED_RR, &parameters);
    if (direct == 0) return {true, fmt::format("SCHED_RR priority {}", priority)};
    RealtimeResult result = through_rtkit(tid, priority);
    if (!result.granted) result.detail = fmt::format("SCHED_RR refused ({}); {}", std::strerror(direct), result.detail);
    return result;
}

}  // namespace quillon_mixer::detail

// WebSocket connections through the hub against a loopback echo server on 127.0.0.1:
// messages per second at 1 KiB over TLS (and plain TCP for comparison), with up to 64
// messages in flight, the main thread pumping as fast as it can; round trips of one
// message at a time, which show how fast a worker answers what arrives; and one pump of a hub
// with open connections and links but no traffic, which must allocate nothing.

#include "alloc_counter.hpp"

#include <quillon_net/hub.hpp>
#include <quillon_ws/tls.hpp>
#include <quillon_ws_testing/loopback_server.hpp>
#include <quillon_ws_testing/test_ca.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace quillon::ws;
using quillon_core::Duration;

constexpr std::size_t MESSAGE_SIZE = 1024;
constexpr std::size_t IN_FLIGHT = 64;
constexpr std::size_t MESSAGES_PER_ITERATION = 2000;
constexpr std::size_t ROUND_TRIPS_PER_ITERATION = 200;

/// Pumps until the connection `id` reports `Opened`.
bool wait_open(WsHub& hub, std::uint64_t id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pump_ws_hub(hub, Duration());
        for (const WsHubEvent& event : hub.events) {
            if (event.id == id && std::holds_alternative<WsEvent::Opened>(event.event.value)) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

/// Echoes `per_iteration` messages with at most `in_flight` of them unanswered at a time.
void echo(benchmark::State& state, bool tls, std::size_t in_flight, std::size_t per_iteration) {
    std::optional<quillon_ws_testing::TestCertificates> certificates;
    if (tls) {
        certificates = quillon_ws_testing::make_test_certificates();
        (void)quillon_ws::trust_extra_root_for_tests(certificates->ca_pem);
    }
    quillon_ws_testing::LoopbackServer server(quillon_ws_testing::echo_handler,
                                              certificates ? &*certificates : nullptr);
    WsHub hub = WsHub::with_own_pool(2, WsLinkConfig{.allow_plain_ws = true});
    if (!hub.open_connection(1, server.url()) || !wait_open(hub, 1)) {
        state.SkipWithError("the connection did not open");
        return;
    }
    const quillon::Bytes payload(MESSAGE_SIZE, 0x5A);
    std::size_t echoed_total = 0;
    for (auto _ : state) {
        std::size_t sent = 0;
        std::size_t echoed = 0;
        while (echoed < per_iteration) {
            while (sent < per_iteration && sent - echoed < in_flight) {
                if (!hub.send(1, WsMessage::binary(payload))) break;
                ++sent;
            }
            pump_ws_hub(hub, Duration());
            for (const WsHubEvent& event : hub.events) {
                if (std::holds_alternative<WsEvent::Message>(event.event.value)) ++echoed;
                if (event.event.is_terminal()) {
                    state.SkipWithError("the connection ended");
                    return;
                }
            }
        }
        echoed_total += echoed;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(echoed_total));
    state.SetBytesProcessed(static_cast<std::int64_t>(echoed_total * MESSAGE_SIZE));
    quillon_ws::clear_extra_roots_for_tests();
}

void BM_EchoTls1KiB(benchmark::State& state) { echo(state, true, IN_FLIGHT, MESSAGES_PER_ITERATION); }
void BM_EchoPlain1KiB(benchmark::State& state) { echo(state, false, IN_FLIGHT, MESSAGES_PER_ITERATION); }
void BM_RoundTripTls1KiB(benchmark::State& state) { echo(state, true, 1, ROUND_TRIPS_PER_ITERATION); }
void BM_RoundTripPlain1KiB(benchmark::State& state) { echo(state, false, 1, ROUND_TRIPS_PER_ITERATION); }

void BM_PumpWithoutTraffic(benchmark::State& state) {
    quillon_ws_testing::LoopbackServer server(quillon_ws_testing::echo_handler);
    constexpr std::uint64_t CONNECTIONS = 4;
    constexpr std::uint64_t LINKS = 4;
    WsHub hub = WsHub::with_own_pool(CONNECTIONS + LINKS + 1, WsLinkConfig{.allow_plain_ws = true});
    for (std::uint64_t id = 0; id < CONNECTIONS; ++id) (void)hub.open_connection(id, server.url());
    for (std::uint64_t id = 0; id < LINKS; ++id) hub.open_link(100 + id, server.url());
    // Frames until every connection and link is open and the first events are delivered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t open = 0;
    while (open < CONNECTIONS + LINKS && std::chrono::steady_clock::now() < deadline) {
        pump_ws_hub(hub, Duration());
        for (const WsHubEvent& event : hub.events) open += std::holds_alternative<WsEvent::Opened>(event.event.value);
        for (const WsHubLinkEvent& event : hub.link_events) {
            open += std::holds_alternative<WsLinkEvent::StatusChanged>(event.event.value);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (open < CONNECTIONS + LINKS) {
        state.SkipWithError("not every connection opened");
        return;
    }
    pump_ws_hub(hub, Duration::from_secs(1));
    std::uint64_t allocations = 0;
    std::uint64_t frame = 2;
    for (auto _ : state) {
        const std::uint64_t before = quillon_bench::allocations();
        pump_ws_hub(hub, Duration::from_millis(16 * frame++));
        allocations += quillon_bench::allocations() - before;
        benchmark::DoNotOptimize(hub.events.data());
    }
    state.counters["connections"] = CONNECTIONS;
    state.counters["links"] = LINKS;
    state.counters["allocs_per_pump"] = double(allocations) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_EchoTls1KiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoPlain1KiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTripTls1KiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTripPlain1KiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PumpWithoutTraffic);

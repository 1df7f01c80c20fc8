/*
 * Owns the parts of a running mixer and ties their lifetimes together: the game-side controller,
 * the mixer, the main track and, for a device, the audio output with its thread. Game-thread calls
 * send commands through the controller, the mixer applies them, and nodes it is done with come
 * back to be picked up by collect(). With a device the output thread drives the mixer; offline,
 * the caller does so through process_block(). Shutdown has a fixed order, because the audio thread
 * must be stopped before anyone else touches the mixer's graph.
 */
#include "quillon_mixer/engine.hpp"

#include "alsa_output.hpp"
#include "nodes.hpp"
#include "realtime.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cstdlib>

namespace quillon_mixer {

namespace {

constexpr std::string_view LOG_TARGET = "quillon_mixer";

}  // namespace

std::string device_from_environment() {
    // The temporary string supplies the terminating null that getenv() needs. A variable that is
    // set but empty counts as unset.
    const char* name = std::getenv(std::string(DEVICE_ENV).c_str());
    return name != nullptr && name[0] != '\0' ? std::string(name) : std::string("default");
}

struct Engine::Inner {
    BackendKind backend = BackendKind::Offline;
    std::shared_ptr<detail::Controller> controller;
    std::unique_ptr<detail::Mixer> mixer;
    std::unique_ptr<detail::AlsaOutput> output;
    std::optional<TrackHandle> main;

    Inner(BackendKind kind, const EngineSettings& settings, std::uint32_t sample_rate) : backend(kind) {
        // At least one frame, because Mixer::render() cuts its output into blocks of this size and
        // would never get further with blocks of zero.
        const std::uint32_t buffer_size = std::max<std::uint32_t>(settings.internal_buffer_size, 1);
        controller = std::make_shared<detail::Controller>(sample_rate, buffer_size, settings.capacities);
        auto* main_node =
            new detail::TrackNode(TrackBuilder{.volume_db = settings.main_volume_db,
                                               .sound_capacity = settings.main_sound_capacity,
                                               .sub_track_capacity = settings.capacities.sub_track_capacity},
                                  sample_rate, buffer_size);
        // Makes TrackHandle::remove() ignore this track, so the root of the graph stays until
        // shutdown.
        main_node->is_main = true;
        controller->retain(main_node);  // the mixer's graph
        mixer = std::make_unique<detail::Mixer>(controller->to_mixer, controller->returned, main_node, sample_rate,
                                                buffer_size, settings.capacities.listener_capacity);
        // NodeHold takes a second reference, so the handle and the mixer's graph each hold their
        // own.
        main.emplace(detail::NodeHold(controller, main_node));
    }

    ~Inner() {
        // The order matters. The output stops first, so that shut_down() can work on the graph
        // from this thread; collect() then picks up what the mixer gave back. Clearing `running`
        // turns later commands from surviving handles into no-ops, while their shared controller
        // stays alive.
        controller->offline_mixer = nullptr;
        if (output != nullptr) output->stop();
        mixer->shut_down();
        controller->collect();
        controller->running = false;
        controller->streamer.reset();
        main.reset();
        output.reset();
    }
};

Engine::Engine(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
Engine::Engine(Engine&&) noexcept = default;
// Assigning over a live engine destroys its old Inner and so runs the whole shutdown.
Engine& Engine::operator=(Engine&&) noexcept = default;
Engine::~Engine() = default;

quillon::Expected<Engine, std::string> Engine::open_device(const EngineSettings& settings,
                                                           const DeviceSettings& device) {
    auto output = detail::AlsaOutput::open(device);
    if (!output) return quillon::unexpected(std::move(output).error());
    // The mixer runs at the rate the device reports, so the output must be open before Inner is
    // built.
    auto inner = std::make_unique<Inner>(BackendKind::Device, settings, (*output)->sample_rate());
    inner->output = std::move(*output);
    // The thread gets a reference to the mixer. It stays valid when the Engine moves, because the
    // mixer lives on the heap behind Inner.
    if (auto started = inner->output->start(*inner->mixer); !started) {
        return quillon::unexpected("cannot start the audio output thread: " + started.error());
    }
    quillon::log::info(LOG_TARGET, "audio output on '{}': {} Hz, {} frames per period, {} frames buffered, {}",
                       device.device, inner->output->sample_rate(), inner->output->period_frames(),
                       inner->output->buffer_frames(), inner->output->float_samples() ? "float" : "16-bit");
    // Real-time priority is optional: a refusal is logged and the engine still opens.
    const detail::RealtimeResult realtime = detail::request_realtime_priority(
        inner->output->native_thread(), inner->output->thread_id(), device.realtime_priority);
    if (realtime.granted) {
        quillon::log::info(LOG_TARGET, "audio thread runs at real-time priority: {}", realtime.detail);
    } else {
        quillon::log::warn(LOG_TARGET, "audio thread keeps its normal priority: {}", realtime.detail);
    }
    return Engine(std::move(inner));
}

Engine Engine::offline(const EngineSettings& settings, std::uint32_t sample_rate) {
    // A rate of zero becomes 1, since the mixer divides by it to get the time per frame.
    auto inner = std::make_unique<Inner>(BackendKind::Offline, settings, std::max<std::uint32_t>(sample_rate, 1));
    inner->controller->offline_mixer = inner->mixer.get();
    return Engine(std::move(inner));
}

BackendKind Engine::backend() const { return inner_->backend; }

std::uint32_t Engine::sample_rate() const { return inner_->controller->sample_rate; }

TrackHandle& Engine::main_track() { return *inner_->main; }

quillon::Expected<ListenerHandle, TrackError> Engine::add_listener(Vec3 position, Quat orientation) {
    detail::Controller& controller = *inner_->controller;
    controller.collect();
    // The mixer appends to a fixed list without a bounds check, so the limit has to hold here,
    // before the command is sent.
    if (controller.listeners >= controller.capacities.listener_capacity) {
        return quillon::unexpected(TrackError::ListenerLimitReached);
    }
    auto* listener = new detail::ListenerNode(position, orientation);
    controller.retain(listener);  // the mixer's list
    ++controller.listeners;
    controller.send(controller.command(detail::CommandKind::AddListener, nullptr, listener));
    return ListenerHandle(detail::NodeHold(inner_->controller, listener));
}

void Engine::process_block(std::span<Frame> out) {
    // With a device the output thread already renders, and a second caller would race with it.
    if (inner_->backend != BackendKind::Offline) quillon::panic("process_block needs the offline backend");
    inner_->controller->collect();
    inner_->controller->apply_offline_commands();
    inner_->mixer->render(out);
    // Picks up at once what this block gave back, such as sounds that reached their end.
    inner_->controller->collect();
}

void Engine::collect() { inner_->controller->collect(); }

OutputStatus Engine::output_status() const {
    return inner_->output != nullptr ? inner_->output->status() : OutputStatus{};
}

}  // namespace quillon_mixer

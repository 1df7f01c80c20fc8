// The handles: game-thread calls that turn into commands for the mixer.

#include "nodes.hpp"

#include "quillon_mixer/listener.hpp"
#include "quillon_mixer/sound.hpp"
#include "quillon_mixer/track.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillon_mixer {

std::string_view to_string(PlaybackState state) {
    static constexpr std::array<std::string_view, 7> NAMES = {"Playing",  "Pausing",  "Paused", "WaitingToResume",
                                                              "Resuming", "Stopping", "Stopped"};
    // Indexed by the enum value, so the names must stay in the order of the enumerators.
    return NAMES[static_cast<std::size_t>(state)];
}

std::string_view to_string(PlayError error) {
    switch (error) {
        case PlayError::SoundLimitReached:
            return "Could not play a sound because the maximum number of sounds has been reached.";
        case PlayError::IntoSoundError: return "An error occurred when initializing the sound.";
        case PlayError::TrackRemoved: return "The track has been removed.";
    }
    return "";
}

std::string_view to_string(TrackError error) {
    switch (error) {
        case TrackError::SubTrackLimitReached:
            return "Could not add a sub-track because the maximum number of sub-tracks has been reached.";
        case TrackError::ListenerLimitReached:
            return "Could not add a listener because the maximum number of listeners has been reached.";
        case TrackError::TrackRemoved: return "The track has been removed.";
    }
    return "";
}

namespace detail {

NodeHold::NodeHold(std::shared_ptr<Controller> controller, Node* node)
    : controller_(std::move(controller)), node_(node) {
    // Adds a reference of its own. The references that callers take for the mixer's graph are
    // separate and outlast the handle.
    controller_->retain(node_);
}

NodeHold& NodeHold::operator=(NodeHold&& other) noexcept {
    // Without this test, self-assignment would release the node and then take over an empty hold.
    if (this != &other) {
        reset();
        controller_ = std::move(other.controller_);
        node_ = std::exchange(other.node_, nullptr);
    }
    return *this;
}

NodeHold::~NodeHold() { reset(); }

void NodeHold::reset() {
    // The node pointer is cleared before the release, and the controller goes last because
    // release() needs it. A second reset() does nothing.
    if (node_ != nullptr) controller_->release(std::exchange(node_, nullptr));
    controller_.reset();
}

namespace {

// The controller of a live engine after collecting, or null once the engine stopped.
Controller* live(const NodeHold& hold) {
    Controller* controller = hold.controller();
    // Covers both a moved-from handle, which has no controller, and a handle that outlived its
    // engine.
    if (controller == nullptr || !controller->running) return nullptr;
    // Collecting here means that ordinary handle calls also take in what the mixer has given back,
    // without a separate call from the game.
    controller->collect();
    return controller;
}

void send_values(Controller& controller, CommandKind kind, Node* target, std::initializer_list<double> values,
                 Tween tween) {
    Command* command = controller.command(kind, target);
    // Copies without a length check, so a caller must not pass more values than a command holds;
    // orientation passes the most, four. Stop, pause and resume pass none and use only the tween.
    std::copy(values.begin(), values.end(), command->values);
    command->tween = tween;
    controller.send(command);
}

}  // namespace

}  // namespace detail

using detail::CommandKind;

// ---- SoundHandle ----------------------------------------------------------------------------

PlaybackState SoundHandle::state() const {
    // Pairs with the release store in SoundNode::report(). It does not go through live(), so the
    // last reported state can still be read after the engine has stopped.
    return static_cast<const detail::SoundNode*>(hold_.node())->reported_state.load(std::memory_order_acquire);
}

double SoundHandle::position() const {
    // In seconds of source audio, as last reported by the mixer, so it moves on in steps of a
    // rendered block.
    return static_cast<const detail::SoundNode*>(hold_.node())->reported_position.load(std::memory_order_acquire);
}

void SoundHandle::stop(Tween tween) {
    if (auto* c = detail::live(hold_)) detail::send_values(*c, CommandKind::StopSound, hold_.node(), {}, tween);
}

void SoundHandle::pause(Tween tween) {
    if (auto* c = detail::live(hold_)) detail::send_values(*c, CommandKind::PauseSound, hold_.node(), {}, tween);
}

void SoundHandle::resume(Tween tween) {
    if (auto* c = detail::live(hold_)) detail::send_values(*c, CommandKind::ResumeSound, hold_.node(), {}, tween);
}

void SoundHandle::set_volume(float db, Tween tween) {
    if (auto* c = detail::live(hold_)) detail::send_values(*c, CommandKind::SetSoundVolume, hold_.node(), {db}, tween);
}

void SoundHandle::set_playback_rate(double rate, Tween tween) {
    // The negated comparison also rejects NaN; infinity needs the second test. A rejected rate
    // leaves the sound as it was.
    if (!(rate > 0.0) || !std::isfinite(rate)) return;
    if (auto* c = detail::live(hold_)) detail::send_values(*c, CommandKind::SetSoundRate, hold_.node(), {rate}, tween);
}

void SoundHandle::set_panning(float panning, Tween tween) {
    if (!std::isfinite(panning)) return;
    if (auto* c = detail::live(hold_)) {
        detail::send_values(*c, CommandKind::SetSoundPanning, hold_.node(), {std::clamp(panning, -1.0f, 1.0f)}, tween);
    }
}

// ---- ListenerHandle -------------------------------------------------------------------------

ListenerHandle& ListenerHandle::operator=(ListenerHandle&& other) noexcept {
    if (this != &other) {
        // The old listener's removal is sent first, because replacing hold_ drops the node that
        // the command names.
        remove();
        hold_ = std::move(other.hold_);
    }
    return *this;
}

ListenerHandle::~ListenerHandle() { remove(); }

void ListenerHandle::remove() {
    if (!hold_) return;
    // hold_ is kept, so the destructor sends the command again after an explicit remove(). The
    // mixer ignores the repeat because the listener is already marked detached.
    if (auto* c = detail::live(hold_)) c->send(c->command(CommandKind::RemoveListener, hold_.node()));
}

void ListenerHandle::set_position(Vec3 p, Tween tween) {
    if (auto* c = detail::live(hold_)) {
        detail::send_values(*c, CommandKind::SetListenerPosition, hold_.node(), {p.x, p.y, p.z}, tween);
    }
}

void ListenerHandle::set_orientation(Quat q, Tween tween) {
    if (auto* c = detail::live(hold_)) {
        // The four components are tweened one by one; ListenerNode::current_orientation() brings
        // the result back to unit length.
        detail::send_values(*c, CommandKind::SetListenerOrientation, hold_.node(), {q.x, q.y, q.z, q.w}, tween);
    }
}

// ---- TrackHandle ----------------------------------------------------------------------------

namespace {

detail::TrackNode* track_of(const detail::NodeHold& hold) { return static_cast<detail::TrackNode*>(hold.node()); }

// A new sub-track of `parent`, or why there is none. The caller sends nothing on failure.
quillon::Expected<detail::TrackNode*, TrackError> reserve_sub_track(detail::Controller* controller,
                                                                    detail::TrackNode* parent,
                                                                    const TrackBuilder& builder) {
    // `removed` is the game thread's own flag. It is set as soon as the removal is sent, so new
    // children are refused before the mixer has seen the command.
    if (controller == nullptr || parent->removed) return quillon::unexpected(TrackError::TrackRemoved);
    // Two limits apply: the total for the engine and the parent's own. The second keeps the
    // mixer's unchecked append to the parent's fixed child slots within bounds.
    if (controller->sub_tracks >= controller->capacities.sub_track_capacity ||
        parent->sub_tracks_reserved >= parent->sub_track_capacity) {
        return quillon::unexpected(TrackError::SubTrackLimitReached);
    }
    return new detail::TrackNode(builder, controller->sample_rate, controller->buffer_size);
}

// Sends a new sub-track to the mixer: the graph's reference, the parent link and the command.
void link_sub_track(detail::Controller& controller, detail::TrackNode* parent, detail::TrackNode* child) {
    // The child's reference belongs to the mixer's graph. The parent's keeps child->parent valid
    // even when the game drops the parent's handle first.
    controller.retain(child);
    controller.retain(parent);
    child->parent = parent;
    // Counted before the mixer sees the command, so several calls in a row cannot pass the limit
    // together.
    ++parent->sub_tracks_reserved;
    ++controller.sub_tracks;
    // Sent last: from here on the mixer may use the child, so its fields must be complete.
    controller.send(controller.command(CommandKind::AddTrack, parent, child));
}

}  // namespace

TrackHandle& TrackHandle::operator=(TrackHandle&& other) noexcept {
    if (this != &other) {
        remove();
        hold_ = std::move(other.hold_);
    }
    return *this;
}

TrackHandle::~TrackHandle() { remove(); }

void TrackHandle::remove() {
    if (!hold_) return;
    detail::TrackNode* track = track_of(hold_);
    // The main track cannot be removed. The `removed` test makes a second call, or the destructor
    // after an explicit remove(), send nothing.
    if (track->is_main || track->removed) return;
    if (auto* c = detail::live(hold_)) {
        track->removed = true;
        c->send(c->command(CommandKind::RemoveTrack, track));
    }
}

void TrackHandle::set_volume(float db, Tween tween) {
    if (auto* c = detail::live(hold_)) detail::send_values(*c, CommandKind::SetTrackVolume, hold_.node(), {db}, tween);
}

quillon::Expected<TrackHandle, TrackError> TrackHandle::add_sub_track(const TrackBuilder& builder) {
    detail::Controller* controller = detail::live(hold_);
    // A null controller is passed on and comes back as TrackRemoved, so `controller` can be
    // dereferenced once `child` holds a value.
    auto child = reserve_sub_track(controller, track_of(hold_), builder);
    if (!child) return quillon::unexpected(child.error());
    link_sub_track(*controller, track_of(hold_), *child);
    return TrackHandle(detail::NodeHold(hold_.shared_controller(), *child));
}

quillon::Expected<SpatialTrackHandle, TrackError> TrackHandle::add_spatial_sub_track(
    const ListenerHandle& listener, Vec3 position, const SpatialTrackBuilder& builder) {
    detail::Controller* controller = detail::live(hold_);
    // The listener must belong to the same engine, since the mixer reads it directly while
    // rendering. A stopped engine gives a null controller and ends here too.
    if (!listener.hold() || listener.hold().controller() != controller) {
        return quillon::unexpected(TrackError::TrackRemoved);
    }
    auto child = reserve_sub_track(controller, track_of(hold_), builder.track);
    if (!child) return quillon::unexpected(child.error());
    detail::TrackNode::Spatial spatial;
    spatial.position[0] = detail::Tweened(position.x);
    spatial.position[1] = detail::Tweened(position.y);
    spatial.position[2] = detail::Tweened(position.z);
    spatial.listener = static_cast<detail::ListenerNode*>(listener.hold().node());
    spatial.min_distance = builder.min_distance;
    spatial.max_distance = builder.max_distance;
    // balance() expects a pan from -1 to 1, and the strength multiplies the pan, so it must not
    // exceed 1.
    spatial.strength = std::clamp(builder.spatialization_strength, 0.0f, 1.0f);
    // The track reads its listener in every block, so it needs its own reference. Once removed
    // from the mixer, the listener is no longer advanced, but it can still be read.
    controller->retain(spatial.listener);
    (*child)->spatial = spatial;
    // The spatial data must be in place before this call, which hands the child to the mixer.
    link_sub_track(*controller, track_of(hold_), *child);
    return SpatialTrackHandle(detail::NodeHold(hold_.shared_controller(), *child));
}

namespace {

quillon::Expected<SoundHandle, PlayError> start(const detail::NodeHold& hold, detail::Controller* controller,
                                                detail::SoundNode* sound) {
    detail::TrackNode* track = track_of(hold);
    // One reference for the mixer's graph and one on the track for sound->owner; the returned
    // handle adds its own to the sound. As with sub-tracks, the command goes last.
    controller->retain(sound);
    controller->retain(track);
    sound->owner = track;
    ++track->sounds_reserved;
    controller->send(controller->command(CommandKind::PlaySound, track, sound));
    return SoundHandle(detail::NodeHold(hold.shared_controller(), sound));
}

// Why `track` cannot take another sound now, if it cannot.
std::optional<PlayError> refusal(const detail::Controller* controller, const detail::TrackNode* track) {
    if (controller == nullptr || track->removed) return PlayError::TrackRemoved;
    // Counts sounds that are still on their way to the mixer as well, so its append to the track's
    // fixed sound slots stays within bounds.
    if (track->sounds_reserved >= track->sound_capacity) return PlayError::SoundLimitReached;
    return std::nullopt;
}

// Frames a new stream decodes on the game thread before it is handed over, so that it
// starts without a gap.
constexpr std::size_t PRIME_FRAMES = 2048;

}  // namespace

quillon::Expected<SoundHandle, PlayError> TrackHandle::play(StaticSoundData data) {
    detail::Controller* controller = detail::live(hold_);
    if (auto refused = refusal(controller, track_of(hold_))) return quillon::unexpected(*refused);
    // A rate of zero is refused because report() divides by it. A sound without frames is accepted
    // and stops when it is first processed.
    if (data.sound == nullptr || data.sound->sample_rate == 0) return quillon::unexpected(PlayError::IntoSoundError);
    auto* sound = new detail::SoundNode(data.settings, controller->sample_rate, std::move(data.sound), nullptr);
    return start(hold_, controller, sound);
}

quillon::Expected<SoundHandle, PlayError> TrackHandle::play(StreamingSoundData data) {
    detail::Controller* controller = detail::live(hold_);
    if (auto refused = refusal(controller, track_of(hold_))) return quillon::unexpected(*refused);
    auto stream = std::make_shared<detail::Stream>(std::move(data.decoder), data.settings.looping);
    std::vector<Frame> scratch(PRIME_FRAMES);
    // Primed before the streamer gets the stream, so only this thread decodes during the fill. At
    // 48000 Hz, 2048 frames last about 43 ms.
    stream->fill(scratch, PRIME_FRAMES);
    // On failure no command has been sent and no counter raised, so the track's capacity is
    // unchanged.
    if (controller->streamer == nullptr || !controller->streamer->add(stream))
        return quillon::unexpected(PlayError::IntoSoundError);
    auto* sound = new detail::SoundNode(data.settings, controller->sample_rate, nullptr, std::move(stream));
    return start(hold_, controller, sound);
}

void SpatialTrackHandle::set_position(Vec3 p, Tween tween) {
    if (auto* c = detail::live(hold())) {
        detail::send_values(*c, CommandKind::SetTrackPosition, hold().node(), {p.x, p.y, p.z}, tween);
    }
}

}  // namespace quillon_mixer

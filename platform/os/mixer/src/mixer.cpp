// The mixer thread's side: applying commands, and rendering tracks and sounds. Nothing here
// allocates, locks or logs.

#include "nodes.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_mixer::detail {

namespace {

// The balance law of panning: the far channel falls linearly, the near one stays.
Frame balance(float pan) { return {std::min(1.0f, 1.0f - pan), std::min(1.0f, 1.0f + pan)}; }

float clamp_pan(double pan) { return static_cast<float>(std::clamp(pan, -1.0, 1.0)); }

}  // namespace

// ---- Listener --------------------------------------------------------------------------------

ListenerNode::ListenerNode(Vec3 p, Quat q)
    : Node(NodeKind::Listener),
      position{Tweened(p.x), Tweened(p.y), Tweened(p.z)},
      orientation{Tweened(q.x), Tweened(q.y), Tweened(q.z), Tweened(q.w)} {}

// `dt` is the length of a whole block here, since render() advances listeners once per block.
void ListenerNode::advance(double dt) {
    for (Tweened& value : position) value.advance(dt);
    for (Tweened& value : orientation) value.advance(dt);
}

Vec3 ListenerNode::current_position() const {
    return {static_cast<float>(position[0].value), static_cast<float>(position[1].value),
            static_cast<float>(position[2].value)};
}

Quat ListenerNode::current_orientation() const {
    const double x = orientation[0].value, y = orientation[1].value, z = orientation[2].value, w = orientation[3].value;
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    // Halfway from (0, 0, 0, 1) to (1, 0, 0, 0) the tween gives (0.5, 0, 0, 0.5) with length
    // 0.707, which is scaled to (0.707, 0, 0, 0.707). Tweening between opposite quaternions can
    // pass through zero; that, like NaN, gives the default orientation instead of a division by
    // zero.
    if (!(length > 1e-9)) return {};
    return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length),
            static_cast<float>(w / length)};
}

// ---- Sound ----------------------------------------------------------------------------------

SoundNode::SoundNode(const SoundSettings& settings, std::uint32_t output_rate,
                     std::shared_ptr<const DecodedSound> decoded_sound, std::shared_ptr<Stream> stream_source)
    : Node(NodeKind::Sound),
      decoded(std::move(decoded_sound)),
      stream(std::move(stream_source)),
      volume_db(std::isfinite(settings.volume_db) ? settings.volume_db : SILENCE_DB),
      playback_rate(settings.playback_rate > 0.0 && std::isfinite(settings.playback_rate) ? settings.playback_rate
                                                                                          : 1.0),
      panning(std::isfinite(settings.panning) ? clamp_pan(settings.panning) : 0.0),
      fade_db(0.0),
      looping(settings.looping) {
    // Exactly one of `decoded` and `stream` must be set; a null `decoded` selects the stream here.
    source_rate = decoded != nullptr ? decoded->sample_rate : stream->sample_rate();
    // Source frames per output frame at normal speed: a 24000 Hz sound on a 48000 Hz output gives
    // 0.5.
    rate_scale = source_rate / static_cast<double>(output_rate);
    if (settings.fade_in) {
        // Starts from silence and rises to 0 dB, which leaves volume_db alone. The fade is a
        // separate term, so a volume change during it does not disturb it.
        fade_db = Tweened(SILENCE_DB);
        fade_db.set(0.0, *settings.fade_in);
    }
}

SoundNode::~SoundNode() {
    // The streamer was handed the same shared stream, so it is closed explicitly here instead of
    // relying on the last reference.
    if (stream != nullptr) stream->close();
}

void SoundNode::stop(Tween tween) {
    // Stopped is final. From any other state the fade to silence starts, and process() sets
    // Stopped once fade_db no longer moves.
    if (state == PlaybackState::Stopped) return;
    state = PlaybackState::Stopping;
    fade_db.set(SILENCE_DB, tween);
}

void SoundNode::pause(Tween tween) {
    // A sound that is stopping cannot be turned back into a paused one.
    if (state == PlaybackState::Stopping || state == PlaybackState::Stopped || state == PlaybackState::Paused) return;
    if (state == PlaybackState::WaitingToResume) {
        // The delayed fade-in has not begun, so the sound is still silent and needs no fade-out.
        state = PlaybackState::Paused;
        return;
    }
    state = PlaybackState::Pausing;
    fade_db.set(SILENCE_DB, tween);
}

void SoundNode::resume(Tween tween) {
    // The delay is counted down in process() instead of in the tween, because the sound must hold
    // its place while it waits. A negative or non-finite delay counts as none.
    const double delay = std::isfinite(tween.start_delay) ? std::max(0.0, tween.start_delay) : 0.0;
    switch (state) {
        case PlaybackState::Paused:
        case PlaybackState::WaitingToResume:
            if (delay > 0.0) {
                // A new resume() during the wait replaces both the delay and the fade length.
                state = PlaybackState::WaitingToResume;
                resume_delay = delay;
                resume_duration = tween.duration;
                return;
            }
            [[fallthrough]];
        case PlaybackState::Pausing:
        case PlaybackState::Resuming:
            state = PlaybackState::Resuming;
            // Only the duration is passed on, so a delay is not waited out twice. A sound caught
            // while pausing turns around from its present fade level, and its delay is ignored.
            fade_db.set(0.0, Tween{.duration = tween.duration});
            return;
        // Playing needs nothing, and Stopping or Stopped cannot be resumed.
        default: return;
    }
}

void SoundNode::report() {
    reported_state.store(state, std::memory_order_release);
    // For a stream, `position` is only the part since the current frame, so the whole frames in
    // `consumed` are added: 22050 consumed at 44100 Hz gives 0.5 s. For a decoded sound `position`
    // counts from the start and wraps when looping.
    const double frames = stream != nullptr ? static_cast<double>(consumed) + position : position;
    reported_position.store(frames / source_rate, std::memory_order_release);
}

// The frame at the current place, by linear interpolation between the two source frames
// around it; false when a stream has no frame ready yet (the sound waits, silent).
bool SoundNode::next_frame(Frame& out) {
    if (decoded != nullptr) {
        const std::vector<Frame>& frames = decoded->frames;
        // At position 2.25 the result is frames[2] plus a quarter of the way to frames[3]. The
        // index stays in range because process() turns away empty sounds and advance_decoded()
        // wraps or ends at the length.
        const auto index = static_cast<std::size_t>(position);
        const float t = static_cast<float>(position - static_cast<double>(index));
        const Frame a = frames[index];
        // After the last frame, a looping sound blends into its first frame and any other blends
        // into silence, so neither reads past the end.
        const Frame b = index + 1 < frames.size() ? frames[index + 1] : (looping ? frames[0] : Frame{});
        out = a + (b - a) * t;
        return true;
    }
    // A stream cannot be indexed, so two frames are kept: `current` and `next`. Each is popped
    // only when missing, which lets a call that found the stream empty be repeated later without
    // losing a frame.
    if (!have_current) {
        if (!stream->pop(current)) {
            if (stream->finished()) at_end = true;  // nothing at all: the sound ends
            return false;
        }
        have_current = true;
    }
    if (!have_next && !at_end) {
        if (stream->pop(next)) {
            have_next = true;
        } else if (stream->finished()) {
            // `next` becomes silence, so the last real frame still plays and fades towards zero.
            // advance_stream() ends the sound when it would step onto this filler.
            at_end = true;
            next = Frame{};
        } else {
            return false;
        }
    }
    const float t = static_cast<float>(position);
    out = current + (next - current) * t;
    return true;
}

// Moves `step` source frames on; false when the sound reached its end.
bool SoundNode::advance_decoded(double step) {
    const auto length = static_cast<double>(decoded->frames.size());
    position += step;
    if (position < length) return true;
    if (!looping) return false;
    // fmod() keeps the fraction and copes with steps longer than the sound: with 4 frames,
    // position 3.5 and step 9 give 12.5, which wraps to 0.5.
    position = std::fmod(position, length);
    return true;
}

bool SoundNode::advance_stream(double step) {
    position += step;
    // Each whole unit of `position` uses up one source frame. From 0.0, a step of 2.5 with frames
    // ready moves on by two frames, adds two to `consumed` and leaves 0.5.
    while (position >= 1.0) {
        if (!have_next && !at_end) {
            if (stream->pop(next)) {
                have_next = true;
            } else if (stream->finished()) {
                at_end = true;
                next = Frame{};
            } else {
                return true;  // waits for the streaming thread with the step kept
            }
        }
        // `next` is only the silent filler here, so the last real frame has been played.
        if (at_end) return false;
        position -= 1.0;
        ++consumed;
        current = next;
        have_next = false;
    }
    return true;
}

// Adds the sound to `out` and does not clear it; `dt` is the time of one output frame. Returning
// early leaves the rest of the block as other sounds left it.
void SoundNode::process(std::span<Frame> out, double dt) {
    if (state == PlaybackState::Stopped || state == PlaybackState::Paused) return;
    // Without this, next_frame() would read frames[0] of an empty vector.
    if (decoded != nullptr && decoded->frames.empty()) {
        state = PlaybackState::Stopped;
        return;
    }
    const auto gains = [&] {
        // Adding decibels multiplies amplitudes, so volume and fade act independently. Panning
        // then lowers only the far side: 0.5 gives 0.5 on the left and 1 on the right.
        const float gain = amplitude_from_db(static_cast<float>(volume_db.value + fade_db.value));
        const Frame pan = balance(static_cast<float>(panning.value));
        return Frame{gain * pan.left, gain * pan.right};
    };
    Frame gain = gains();
    // Source frames per output frame: a 24000 Hz sound on a 48000 Hz output at playback rate 2
    // steps by 2 × 0.5 = 1.
    double step = playback_rate.value * rate_scale;
    for (Frame& target : out) {
        if (state == PlaybackState::WaitingToResume) {
            // Counted per output frame, so playback can resume in the middle of a block. Until
            // then the position does not move.
            resume_delay -= dt;
            if (resume_delay > 0.0) continue;
            state = PlaybackState::Resuming;
            fade_db.set(0.0, Tween{.duration = resume_duration});
            // The gain was worked out before the new fade was set, so it is taken again.
            gain = gains();
        }
        // Changes of state wait for the fade to finish, and this is tested before a sample is
        // added, so a sound whose fade is over adds nothing more.
        if (!fade_db.moving) {
            if (state == PlaybackState::Stopping) {
                state = PlaybackState::Stopped;
                return;
            }
            if (state == PlaybackState::Pausing) {
                state = PlaybackState::Paused;
                return;
            }
            if (state == PlaybackState::Resuming) state = PlaybackState::Playing;
        }
        Frame sample;
        if (!next_frame(sample)) {
            // Only a stream that ended before giving a single frame gets here with no current
            // frame.
            if (at_end && !have_current) {
                state = PlaybackState::Stopped;
                return;
            }
            continue;  // a stream underflow: silent until frames arrive
        }
        target += Frame{sample.left * gain.left, sample.right * gain.right};
        const bool ongoing = decoded != nullptr ? advance_decoded(step) : advance_stream(step);
        if (!ongoing) {
            state = PlaybackState::Stopped;
            return;
        }
        // The conversion from decibels is repeated per frame only while something moves; a steady
        // sound keeps its gain.
        if (volume_db.moving || fade_db.moving || panning.moving) {
            volume_db.advance(dt);
            fade_db.advance(dt);
            panning.advance(dt);
            gain = gains();
        }
        if (playback_rate.moving) {
            playback_rate.advance(dt);
            step = playback_rate.value * rate_scale;
        }
    }
}

// ---- Track ----------------------------------------------------------------------------------

TrackNode::TrackNode(const TrackBuilder& builder, std::uint32_t sample_rate, std::uint32_t buffer_size)
    : Node(NodeKind::Track),
      sounds(builder.sound_capacity, nullptr),
      children(builder.sub_track_capacity, nullptr),
      buffer(buffer_size),
      volume_db(std::isfinite(builder.volume_db) ? builder.volume_db : SILENCE_DB),
      sound_capacity(builder.sound_capacity),
      sub_track_capacity(builder.sub_track_capacity) {
    // Slots, block buffer and effects are all allocated here, when the game thread builds the
    // track. The mixer can then add sounds and children without touching the heap.
    effects.reserve(builder.effects.size());
    for (const EffectSettings& effect : builder.effects) effects.push_back(make_effect(effect, sample_rate));
}

// ---- Mixer ----------------------------------------------------------------------------------

Mixer::Mixer(LockFreeStack& to_mixer, LockFreeStack& returned, TrackNode* main, std::uint32_t sample_rate,
             std::uint32_t buffer_size, std::uint32_t listener_capacity)
    : to_mixer_(to_mixer),
      returned_(returned),
      main_(main),
      listeners_(listener_capacity, nullptr),
      buffer_size_(buffer_size),
      dt_(1.0 / sample_rate) {}

void Mixer::start_processing() {
    for (StackLink* link = to_mixer_.take_all(); link != nullptr;) {
        auto* command = static_cast<Command*>(link);
        // The next link is read first, because give_back() hands the command on and its `next` may
        // then be overwritten.
        link = link->next;
        apply(*command);
        give_back(command);
    }
}

void Mixer::detach_tree(TrackNode& track) {
    // Marks the whole tree, so that later commands for its tracks and sounds are ignored. Sounds
    // report Stopped, which lets their handles see the end although they are no longer rendered.
    // Nothing is given back here; that is left to the caller.
    track.detached = true;
    for (std::uint32_t i = 0; i < track.sound_count; ++i) {
        SoundNode& sound = *track.sounds[i];
        sound.detached = true;
        sound.state = PlaybackState::Stopped;
        sound.report();
    }
    for (std::uint32_t i = 0; i < track.child_count; ++i) detach_tree(*track.children[i]);
}

namespace {

template <typename T>
void erase_from(std::vector<T*>& slots, std::uint32_t& count, const T* item) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (slots[i] != item) continue;
        // Closes the gap and keeps the order: removing A from A, B, C leaves B, C, null and a
        // count of 2. An item that is not found changes nothing.
        std::copy(slots.begin() + i + 1, slots.begin() + count, slots.begin() + i);
        slots[--count] = nullptr;
        return;
    }
}

}  // namespace

void Mixer::apply(Command& command) {
    const auto* v = command.values;
    switch (command.command) {
        case CommandKind::AddTrack: {
            auto& parent = static_cast<TrackNode&>(*command.target);
            auto& child = static_cast<TrackNode&>(*command.subject);
            // The parent can be detached before this command arrives, for instance when a track
            // above it was removed. The child then never joins the graph and goes straight back.
            if (parent.detached) {
                detach_tree(child);
                give_back(&child);
                return;
            }
            child.mixer_parent = &parent;
            // No bounds check: the game thread has already held the number of children to the
            // parent's capacity.
            parent.children[parent.child_count++] = &child;
            return;
        }
        case CommandKind::RemoveTrack: {
            auto& track = static_cast<TrackNode&>(*command.target);
            // Happens when an ancestor was removed first, which detached this track along with it.
            if (track.detached) return;
            if (track.mixer_parent != nullptr) {
                erase_from(track.mixer_parent->children, track.mixer_parent->child_count, &track);
            }
            detach_tree(track);
            // Only the root of the removed tree is handed back; its children and sounds stay in
            // its slots.
            give_back(&track);
            return;
        }
        case CommandKind::SetTrackVolume: {
            auto& track = static_cast<TrackNode&>(*command.target);
            if (!track.detached) track.volume_db.set(v[0], command.tween);
            return;
        }
        case CommandKind::SetTrackPosition: {
            auto& track = static_cast<TrackNode&>(*command.target);
            // Plain tracks have no position, so the command does nothing for them.
            if (track.detached || !track.spatial) return;
            for (int i = 0; i < 3; ++i) track.spatial->position[i].set(v[i], command.tween);
            return;
        }
        case CommandKind::PlaySound: {
            auto& track = static_cast<TrackNode&>(*command.target);
            auto& sound = static_cast<SoundNode&>(*command.subject);
            // The track was removed before the sound arrived. Reporting Stopped tells the sound's
            // handle that it will not play, and the node goes straight back to the game thread.
            if (track.detached) {
                sound.detached = true;
                sound.state = PlaybackState::Stopped;
                sound.report();
                give_back(&sound);
                return;
            }
            track.sounds[track.sound_count++] = &sound;
            return;
        }
        case CommandKind::StopSound:
        case CommandKind::PauseSound:
        case CommandKind::ResumeSound:
        case CommandKind::SetSoundVolume:
        case CommandKind::SetSoundRate:
        case CommandKind::SetSoundPanning: {
            auto& sound = static_cast<SoundNode&>(*command.target);
            // The sound has ended or its track is gone; a handle may still send commands until it
            // is dropped.
            if (sound.detached) return;
            switch (command.command) {
                case CommandKind::StopSound: sound.stop(command.tween); break;
                case CommandKind::PauseSound: sound.pause(command.tween); break;
                case CommandKind::ResumeSound: sound.resume(command.tween); break;
                case CommandKind::SetSoundVolume: sound.volume_db.set(v[0], command.tween); break;
                case CommandKind::SetSoundRate:
                    if (v[0] > 0.0) sound.playback_rate.set(v[0], command.tween);
                    break;
                default: sound.panning.set(std::clamp(v[0], -1.0, 1.0), command.tween); break;
            }
            // Publishes the new state at once, so a handle can read Pausing, for example, before
            // the next block is rendered.
            sound.report();
            return;
        }
        case CommandKind::AddListener:
            listeners_[listener_count_++] = static_cast<ListenerNode*>(command.subject);
            return;
        case CommandKind::RemoveListener: {
            auto* listener = static_cast<ListenerNode*>(command.target);
            // A handle that was removed explicitly sends a second removal when it is destroyed;
            // giving the node back twice would release it twice.
            if (listener->detached) return;
            erase_from(listeners_, listener_count_, listener);
            listener->detached = true;
            give_back(listener);
            return;
        }
        case CommandKind::SetListenerPosition:
        case CommandKind::SetListenerOrientation: {
            auto& listener = static_cast<ListenerNode&>(*command.target);
            if (command.command == CommandKind::SetListenerPosition) {
                for (int i = 0; i < 3; ++i) listener.position[i].set(v[i], command.tween);
            } else {
                for (int i = 0; i < 4; ++i) listener.orientation[i].set(v[i], command.tween);
            }
            return;
        }
    }
}

namespace {

// The vector `v` turned by the inverse of the unit quaternion `q` (into the listener's frame).
Vec3 inverse_rotate(Quat q, Vec3 v) {
    // t = 2 (q* × v), v' = v + w t + q* × t, with q* = (-x, -y, -z, w).
    const float qx = -q.x, qy = -q.y, qz = -q.z, qw = q.w;
    // For a quarter turn about y, q = (0, 0.707, 0, 0.707), and v = (0, 0, -1), t is (1.414, 0, 0)
    // and the result is (1, 0, 0): the point lies on the listener's +x side, which pans right.
    const float tx = 2.0f * (qy * v.z - qz * v.y);
    const float ty = 2.0f * (qz * v.x - qx * v.z);
    const float tz = 2.0f * (qx * v.y - qy * v.x);
    return {v.x + qw * tx + (qy * tz - qz * ty), v.y + qw * ty + (qz * tx - qx * tz),
            v.z + qw * tz + (qx * ty - qy * tx)};
}

// The left and right gains of a spatial track as its listener hears it.
Frame spatial_gains(const TrackNode::Spatial& spatial) {
    const Vec3 listener = spatial.listener->current_position();
    const Vec3 offset{static_cast<float>(spatial.position[0].value) - listener.x,
                      static_cast<float>(spatial.position[1].value) - listener.y,
                      static_cast<float>(spatial.position[2].value) - listener.z};
    const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    const float span = spatial.max_distance - spatial.min_distance;
    // With distances from 1 to 11, a source at 6 gives 0.5. If the maximum does not exceed the
    // minimum, the range becomes a hard edge: full level up to the minimum and silence beyond it.
    const float relative = span > 0.0f ? std::clamp((distance - spatial.min_distance) / span, 0.0f, 1.0f)
                                       : (distance > spatial.min_distance ? 1.0f : 0.0f);
    // The level falls evenly in decibels, so 0.5 gives half of SILENCE_DB and not half the
    // amplitude.
    const float attenuation = amplitude_from_db(SILENCE_DB * relative);
    float pan = 0.0f;
    // A source at the listener's own place has no direction; it stays centred, and the division by
    // zero is avoided.
    if (distance > 1e-6f) {
        const Vec3 local = inverse_rotate(spatial.listener->current_orientation(), offset);
        // A source fully to the right with strength 0.5 gives a pan of 0.5, so the left channel
        // drops to half and the right stays at 1.
        pan = std::clamp(local.x / distance, -1.0f, 1.0f) * spatial.strength;
    }
    const Frame gains = balance(pan);
    return {gains.left * attenuation, gains.right * attenuation};
}

}  // namespace

void Mixer::render_track(TrackNode& track, std::span<Frame> into, double dt) {
    // Each track mixes into its own buffer, so the recursion needs no allocation. `into` must not
    // be longer than that buffer, which render() ensures by its block size.
    const std::span<Frame> mix = std::span<Frame>(track.buffer).first(into.size());
    std::fill(mix.begin(), mix.end(), Frame{});
    for (std::uint32_t i = 0; i < track.child_count; ++i) render_track(*track.children[i], mix, dt);
    // The index moves on only when the sound stays. After a removal the next sound has slid into
    // the same slot and would otherwise be skipped for this block.
    for (std::uint32_t i = 0; i < track.sound_count;) {
        SoundNode& sound = *track.sounds[i];
        sound.process(mix, dt);
        sound.report();
        if (sound.state != PlaybackState::Stopped) {
            ++i;
            continue;
        }
        erase_from(track.sounds, track.sound_count, &sound);
        sound.detached = true;
        // The mixer must not free memory, so the finished node goes back to the game thread.
        give_back(&sound);
    }
    // Effects work on children and sounds together, before the track's own volume and spatial
    // gains are applied.
    for (const auto& effect : track.effects) effect->process(mix);

    if (track.volume_db.moving) {
        for (Frame& frame : mix) {
            // During a volume tween the gain is worked out for each frame, so the change has no
            // steps at block edges.
            frame = frame * amplitude_from_db(static_cast<float>(track.volume_db.value));
            track.volume_db.advance(dt);
        }
    } else {
        const float gain = amplitude_from_db(static_cast<float>(track.volume_db.value));
        if (gain != 1.0f) {
            for (Frame& frame : mix) frame = frame * gain;
        }
    }

    if (track.spatial) {
        TrackNode::Spatial& spatial = *track.spatial;
        // The position moves once per block by the block's whole time: 512 frames at 48000 Hz are
        // about 10.7 ms.
        const double block = dt * static_cast<double>(mix.size());
        for (Tweened& value : spatial.position) value.advance(block);
        const Frame target = spatial_gains(spatial);
        // The first block starts at its target, as there are no earlier gains to ramp from.
        const Frame from = spatial.has_gains ? spatial.gains : target;
        spatial.gains = target;
        spatial.has_gains = true;
        // Moves from the previous block's gains to this block's over the block, without steps.
        const float count = static_cast<float>(mix.size());
        for (std::size_t i = 0; i < mix.size(); ++i) {
            // i + 1 makes the last frame land exactly on the target: a block of 4 uses 0.25, 0.5,
            // 0.75 and 1. The next block then continues from there.
            const float t = static_cast<float>(i + 1) / count;
            mix[i].left *= from.left + (target.left - from.left) * t;
            mix[i].right *= from.right + (target.right - from.right) * t;
        }
    }
    // Added, not assigned, because sibling tracks share the parent's buffer.
    for (std::size_t i = 0; i < mix.size(); ++i) into[i] += mix[i];
}

void Mixer::render(std::span<Frame> out) {
    std::fill(out.begin(), out.end(), Frame{});
    while (!out.empty()) {
        // With 256-frame buffers, a request for 1000 frames is rendered as 256, 256, 256 and 232.
        // Commands are not applied here; start_processing() does that.
        const std::span<Frame> block = out.first(std::min<std::size_t>(out.size(), buffer_size_));
        for (std::uint32_t i = 0; i < listener_count_; ++i) {
            // Listeners move before the tracks are rendered, so every spatial track in the block
            // sees the same updated listener.
            listeners_[i]->advance(dt_ * static_cast<double>(block.size()));
        }
        render_track(*main_, block, dt_);
        out = out.subspan(block.size());
    }
}

void Mixer::shut_down() {
    // Must run when no other thread uses the mixer. Waiting commands are applied first, so that
    // nodes still in the queue are linked into the graph or given back, and the steps below reach
    // them.
    start_processing();
    detach_tree(*main_);
    give_back(main_);
    for (std::uint32_t i = 0; i < listener_count_; ++i) {
        listeners_[i]->detached = true;
        // Hands back the reference that add_listener() took for the mixer's list.
        give_back(listeners_[i]);
        listeners_[i] = nullptr;
    }
    listener_count_ = 0;
}

}  // namespace quillon_mixer::detail

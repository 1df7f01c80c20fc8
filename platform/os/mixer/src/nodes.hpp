#pragma once
// The mixer's objects and the protocol between the game thread and the mixer.
//
// Every object is a `Node`, allocated on the game thread. Its memory is counted on the game
// thread alone (`refs`): one reference per handle, one while the mixer holds it in its graph
// and one per command in flight that names it. A node goes when the count reaches zero,
// always on the game thread. The mixer never frees: whatever it lets go of (a command it
// applied, a sound that ended, a removed track with its subtree, a removed listener) it
// pushes onto the `returned` stack, and the game thread's next `collect` gives the
// references back. The mixer marks what it let go of `detached` and ignores later commands
// to it.

#include "stream.hpp"
#include "tweened.hpp"

#include "lock_free_stack.hpp"
#include "quillon_mixer/decoder.hpp"
#include "quillon_mixer/effects.hpp"
#include "quillon_mixer/engine.hpp"
#include "quillon_mixer/frame.hpp"
#include "quillon_mixer/track.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quillon_mixer::detail {

enum class NodeKind : std::uint8_t { Command, Track, Sound, Listener };

struct Node : StackLink {
    explicit Node(NodeKind node_kind) : kind(node_kind) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;

    const NodeKind kind;
    /// Game thread: the references held.
    int refs = 0;
    /// Mixer thread: let go of; later commands to it do nothing.
    bool detached = false;
};

enum class CommandKind : std::uint8_t {
    AddTrack,          // target: parent track, subject: new track
    RemoveTrack,       // target: track
    SetTrackVolume,    // target: track; values[0]: dB
    SetTrackPosition,  // target: spatial track; values[0..2]: x, y, z
    PlaySound,         // target: track, subject: new sound
    StopSound,         // target: sound
    PauseSound,
    ResumeSound,
    SetSoundVolume,          // values[0]: dB
    SetSoundRate,            // values[0]: factor
    SetSoundPanning,         // values[0]: -1..1
    AddListener,             // subject: new listener
    RemoveListener,          // target: listener
    SetListenerPosition,     // values[0..2]
    SetListenerOrientation,  // values[0..3]: x, y, z, w
};

struct Command final : Node {
    Command() : Node(NodeKind::Command) {}
    CommandKind command = CommandKind::AddTrack;
    Node* target = nullptr;
    Node* subject = nullptr;
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    Tween tween;
};

struct ListenerNode final : Node {
    ListenerNode(Vec3 position, Quat orientation);
    Tweened position[3];
    Tweened orientation[4];

    void advance(double dt);
    Vec3 current_position() const;
    /// The current orientation, normalised (the identity when it has no length).
    Quat current_orientation() const;
};

struct TrackNode;

struct SoundNode final : Node {
    SoundNode(const SoundSettings& settings, std::uint32_t output_rate, std::shared_ptr<const DecodedSound> decoded,
              std::shared_ptr<Stream> stream);
    ~SoundNode() override;

    /// Mixer thread: adds the sound's next `out.size()` frames into `out`.
    void process(std::span<Frame> out, double dt);
    /// Mixer thread: publishes the state and the position.
    void report();

    void stop(Tween tween);
    void pause(Tween tween);
    void resume(Tween tween);

    // Read by the game thread at any time.
    std::atomic<PlaybackState> reported_state{PlaybackState::Playing};
    std::atomic<double> reported_position{0.0};

    // What plays: decoded frames shared by every play, or a stream.
    std::shared_ptr<const DecodedSound> decoded;
    std::shared_ptr<Stream> stream;
    double rate_scale = 1.0;  // source frames per output frame at rate 1
    double source_rate = 1.0;

    // Mixer state.
    PlaybackState state = PlaybackState::Playing;
    double position = 0.0;       // decoded: source frame; stream: fraction past `current`
    std::uint64_t consumed = 0;  // stream: frames moved past
    Frame current, next;
    bool have_current = false, have_next = false, at_end = false;
    double resume_delay = 0.0;
    double resume_duration = 0.0;
    Tweened volume_db, playback_rate, panning, fade_db;
    bool looping = false;

    // Game thread: the track it was sent to (one reference held).
    TrackNode* owner = nullptr;

private:
    bool next_frame(Frame& out);
    bool advance_decoded(double step);
    bool advance_stream(double step);
};

struct TrackNode final : Node {
    TrackNode(const TrackBuilder& builder, std::uint32_t sample_rate, std::uint32_t buffer_size);

    // Built on the game thread, then the mixer's.
    std::vector<std::unique_ptr<Effect>> effects;
    std::vector<SoundNode*> sounds;  // `sound_count` in use, room for the capacity
    std::uint32_t sound_count = 0;
    std::vector<TrackNode*> children;
    std::uint32_t child_count = 0;
    std::vector<Frame> buffer;
    Tweened volume_db;
    TrackNode* mixer_parent = nullptr;

    struct Spatial {
        Tweened position[3];
        ListenerNode* listener = nullptr;  // referenced by the track (one reference held)
        float min_distance = 1.0f;
        float max_distance = 100.0f;
        float strength = 0.75f;
        Frame gains;
        bool has_gains = false;
    };
    std::optional<Spatial> spatial;

    // Game thread.
    std::uint32_t sound_capacity = 0;
    std::uint32_t sub_track_capacity = 0;
    std::uint32_t sounds_reserved = 0;
    std::uint32_t sub_tracks_reserved = 0;
    bool removed = false;
    bool is_main = false;
    TrackNode* parent = nullptr;  // one reference held
};

class Mixer;

/// The game thread's side of one engine.
class Controller {
public:
    Controller(std::uint32_t sample_rate, std::uint32_t buffer_size, Capacities capacities);
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    ~Controller();

    void retain(Node* node) {
        if (node != nullptr) ++node->refs;
    }
    void release(Node* node);

    /// A command naming `target` and `subject` (both retained until it comes back).
    Command* command(CommandKind kind, Node* target, Node* subject = nullptr);
    /// Hands `command` to the mixer. The offline mixer takes commands only when the program
    /// renders a block; once `OFFLINE_UNAPPLIED_BOUND` wait, it takes them at once (as the
    /// next block's start would), so that a program rendering nothing for a while (a paused
    /// silent game) does not pile them up.
    void send(Command* command);
    /// Offline: the mixer applies every command sent so far.
    void apply_offline_commands();
    /// Gives back the references of everything the mixer returned.
    void collect();

    static constexpr std::uint32_t OFFLINE_UNAPPLIED_BOUND = 1024;

    /// True until the engine stopped; handles do nothing afterwards.
    bool running = true;
    /// The offline backend's mixer, which runs on the game thread; null with a device.
    Mixer* offline_mixer = nullptr;
    /// Commands the offline mixer has not taken yet.
    std::uint32_t unapplied = 0;
    const std::uint32_t sample_rate;
    const std::uint32_t buffer_size;
    const Capacities capacities;
    std::uint32_t sub_tracks = 0;
    std::uint32_t listeners = 0;

    LockFreeStack to_mixer;
    LockFreeStack returned;
    /// The streaming thread; gone once the engine stopped.
    std::unique_ptr<Streamer> streamer = std::make_unique<Streamer>();

private:
    void sound_returned(SoundNode* sound);
    void track_returned(TrackNode* track);

    std::vector<Command*> spare_;
};

/// The mixer: applies commands and renders the graph. It runs on the output thread, or on
/// the game thread for the offline backend and at shutdown.
class Mixer {
public:
    Mixer(LockFreeStack& to_mixer, LockFreeStack& returned, TrackNode* main, std::uint32_t sample_rate,
          std::uint32_t buffer_size, std::uint32_t listener_capacity);

    /// Applies every command sent so far, in order.
    void start_processing();
    /// Renders `out.size()` frames of the main track into `out`.
    void render(std::span<Frame> out);
    /// After the output stopped: applies what is left, then lets go of everything.
    void shut_down();

private:
    void apply(Command& command);
    void render_track(TrackNode& track, std::span<Frame> into, double dt);
    void detach_tree(TrackNode& track);
    void give_back(Node* node) { returned_.push(node); }

    LockFreeStack& to_mixer_;
    LockFreeStack& returned_;
    TrackNode* main_;
    std::vector<ListenerNode*> listeners_;
    std::uint32_t listener_count_ = 0;
    std::uint32_t buffer_size_;
    double dt_;
};

}  // namespace quillon_mixer::detail

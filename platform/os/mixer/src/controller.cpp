// The game thread's side of the protocol: references, commands and collecting what the mixer
// returned.

#include "nodes.hpp"

#include <quillon_base/panic.hpp>

namespace quillon_mixer::detail {

Controller::Controller(std::uint32_t rate, std::uint32_t buffer, Capacities caps)
    : sample_rate(rate), buffer_size(buffer), capacities(caps) {}

Controller::~Controller() {
    for (Command* command : spare_) delete command;
}

// Drops one reference and deletes the node with the last one. Null is ignored, so callers can pass
// an empty target or subject.
void Controller::release(Node* node) {
    if (node == nullptr) return;
    if (node->refs <= 0) quillon::panic("mixer node released more often than retained");
    if (--node->refs == 0) delete node;
}

// Reused commands still hold old values, so every field set here is overwritten. Target and
// subject are retained to stay alive while the command travels; `collect` gives both references
// back.
Command* Controller::command(CommandKind kind, Node* target, Node* subject) {
    Command* command = nullptr;
    if (spare_.empty()) {
        command = new Command();
    } else {
        command = spare_.back();
        spare_.pop_back();
    }
    command->command = kind;
    command->target = target;
    command->subject = subject;
    command->values[0] = command->values[1] = command->values[2] = command->values[3] = 0.0;
    command->tween = Tween{};
    retain(target);
    retain(subject);
    return command;
}

// With an offline mixer the commands are also counted, and at the bound they are applied and
// collected right here, which keeps the queue from growing without end.
void Controller::send(Command* command) {
    to_mixer.push(command);
    if (offline_mixer == nullptr || ++unapplied < OFFLINE_UNAPPLIED_BOUND) return;
    apply_offline_commands();
    collect();
}

void Controller::apply_offline_commands() {
    unapplied = 0;
    offline_mixer->start_processing();
}

void Controller::sound_returned(SoundNode* sound) {
    // A returned sound never plays again: its stream stops decoding now.
    if (sound->stream != nullptr) sound->stream->close();
    TrackNode* owner = sound->owner;
    sound->owner = nullptr;
    if (owner != nullptr) {
        --owner->sounds_reserved;
        release(owner);
    }
    release(sound);
}

// Takes the whole subtree apart. Each child releases its reference to this track on the way, so
// the track's own reference goes last, after its arrays are no longer read.
void Controller::track_returned(TrackNode* track) {
    track->removed = true;
    for (std::uint32_t i = 0; i < track->sound_count; ++i) sound_returned(track->sounds[i]);
    track->sound_count = 0;
    for (std::uint32_t i = 0; i < track->child_count; ++i) track_returned(track->children[i]);
    track->child_count = 0;
    if (track->spatial && track->spatial->listener != nullptr) {
        release(std::exchange(track->spatial->listener, nullptr));
    }
    // Frees the place in the parent and in the total over all tracks, then lets the parent go.
    if (TrackNode* parent = std::exchange(track->parent, nullptr)) {
        --parent->sub_tracks_reserved;
        --sub_tracks;
        release(parent);
    }
    release(track);
}

void Controller::collect() {
    for (StackLink* link = returned.take_all(); link != nullptr;) {
        Node* node = static_cast<Node*>(link);
        // Read before the switch, because releasing may delete the node.
        link = link->next;
        switch (node->kind) {
            case NodeKind::Command: {
                auto* command = static_cast<Command*>(node);
                release(std::exchange(command->target, nullptr));
                release(std::exchange(command->subject, nullptr));
                // Kept for `command` to reuse, now holding no references.
                spare_.push_back(command);
                break;
            }
            case NodeKind::Sound: sound_returned(static_cast<SoundNode*>(node)); break;
            case NodeKind::Track: track_returned(static_cast<TrackNode*>(node)); break;
            case NodeKind::Listener:
                --listeners;
                release(node);
                break;
        }
    }
}

}  // namespace quillon_mixer::detail

#pragma once
// What every handle holds: the engine's game-side controller and one counted reference
// to a node of the mixer. Handles are used on the game thread only.

#include <memory>
#include <utility>

namespace quillon_mixer::detail {

class Controller;
struct Node;

/// One reference to a mixer node; move-only. Dropping it releases the reference (the
/// node itself goes once the mixer let go of it too).
class NodeHold {
public:
    NodeHold() = default;
    NodeHold(std::shared_ptr<Controller> controller, Node* node);
    NodeHold(NodeHold&& other) noexcept
        : controller_(std::move(other.controller_)), node_(std::exchange(other.node_, nullptr)) {}
    NodeHold& operator=(NodeHold&& other) noexcept;
    NodeHold(const NodeHold&) = delete;
    NodeHold& operator=(const NodeHold&) = delete;
    ~NodeHold();

    Controller* controller() const { return controller_.get(); }
    const std::shared_ptr<Controller>& shared_controller() const { return controller_; }
    Node* node() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }

private:
    void reset();
    std::shared_ptr<Controller> controller_;
    Node* node_ = nullptr;
};

}  // namespace quillon_mixer::detail

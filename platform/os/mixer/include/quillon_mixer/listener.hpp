#pragma once
// The listener: the point from which spatial tracks are heard. Its position and
// orientation move with transitions; dropping the handle removes the listener (tracks
// that used it keep its last place).

#include "quillon_mixer/detail/node_hold.hpp"
#include "quillon_mixer/frame.hpp"

namespace quillon_mixer {

class ListenerHandle {
public:
    explicit ListenerHandle(detail::NodeHold hold) : hold_(std::move(hold)) {}
    ListenerHandle(ListenerHandle&&) noexcept = default;
    ListenerHandle& operator=(ListenerHandle&&) noexcept;
    ~ListenerHandle();

    /// Moves the listener to `position`.
    void set_position(Vec3 position, Tween tween);
    /// Turns the listener to `orientation` (a unit quaternion; +x is its right ear).
    void set_orientation(Quat orientation, Tween tween);

    /// The node, for spatial tracks that refer to the listener.
    const detail::NodeHold& hold() const { return hold_; }

private:
    void remove();
    detail::NodeHold hold_;
};

}  // namespace quillon_mixer

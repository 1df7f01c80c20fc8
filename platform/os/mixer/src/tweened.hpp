#pragma once
// A value of the mixer that moves along a linear tween, advanced frame by frame on the
// mixer's thread.

#include "quillon_mixer/frame.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_mixer::detail {

struct Tweened {
    double value = 0.0;
    double start = 0.0;
    double target = 0.0;
    double delay = 0.0;
    double duration = 0.0;
    double elapsed = 0.0;
    bool moving = false;

    Tweened() = default;
    explicit Tweened(double initial) : value(initial), start(initial), target(initial) {}

    /// Starts moving towards `to` along `tween`; a jump when the tween has no delay and no
    /// duration. Values that are not finite are ignored.
    void set(double to, Tween tween) {
        if (!std::isfinite(to)) return;
        start = value;
        target = to;
        delay = std::isfinite(tween.start_delay) ? std::max(0.0, tween.start_delay) : 0.0;
        duration = std::isfinite(tween.duration) ? std::max(0.0, tween.duration) : 0.0;
        elapsed = 0.0;
        moving = true;
        if (delay == 0.0 && duration == 0.0) finish();
    }

    /// Moves `dt` seconds along the tween.
    void advance(double dt) {
        if (!moving) return;
        if (delay > 0.0) {
            delay -= dt;
            if (delay > 0.0) return;
            dt = -delay;
            delay = 0.0;
        }
        elapsed += dt;
        if (elapsed >= duration) {
            finish();
        } else {
            value = start + (target - start) * (elapsed / duration);
        }
    }

    void finish() {
        value = target;
        moving = false;
    }
};

}  // namespace quillon_mixer::detail

#pragma once

// Box2D v3 behind an interface of the benchmark's own. Box2D v3's header has the same
// name as Box2D 2.4's (box2d/box2d.h), so one translation unit cannot include both: only
// box2d_v3_peer.cpp includes v3's, and bench_physics_peer, which includes 2.4's, builds
// and steps v3's worlds through this class.

#include <memory>
#include <span>
#include <vector>

namespace quillon_bench::box2d_v3 {

struct Point {
    float x, y;
};

// What a step spent in each phase, in milliseconds of wall-clock time, from the world's
// profile (`b2World_GetProfile`): collision detection is its `pairs` (new pairs from the
// broad phase) plus `collide` (the narrow phase of every pair); `solve` is the rest of
// its step (solver, integration, broad-phase updates, continuous collision).
struct Phases {
    double step = 0;
    double collision = 0;
    double solve = 0;
};

// A dynamic body's height and linear velocity.
struct BodyState {
    float y, vx, vy;
};

// One Box2D v3 world with gravity (0, −10) and sleeping off, stepped on `workers` threads:
// the calling one alone for 1, else the calling one and `workers` − 1 threads of a simple
// pool of the benchmark's own that runs Box2D v3's task callbacks.
class PeerWorld {
public:
    explicit PeerWorld(int workers = 1);
    ~PeerWorld();
    PeerWorld(const PeerWorld&) = delete;
    PeerWorld& operator=(const PeerWorld&) = delete;

    void add_static_box(Point centre, Point half_extents, float friction);
    // Dynamic bodies of density 1.
    void add_box(Point centre, Point half_extents, float angle, float friction, float restitution);
    void add_circle(Point centre, float radius, float friction, float restitution);
    void add_polygon(Point centre, float angle, std::span<const Point> corners, float friction, float restitution);

    // One step of `dt` seconds in `sub_steps` sub-steps.
    void step(float dt, int sub_steps);
    // The phases of the last step.
    Phases last_phases() const;

    std::vector<BodyState> dynamic_bodies() const;
    // The deepest overlap of two touching shapes (0 when none overlap).
    float deepest_overlap() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillon_bench::box2d_v3

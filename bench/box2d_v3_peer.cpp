#include "box2d_v3_peer.hpp"

#include <box2d/box2d.h>

#include <algorithm>

namespace quillon_bench::box2d_v3 {

struct PeerWorld::State {
    b2WorldId world{};
    std::vector<b2BodyId> dynamic;
};

namespace {

b2Vec2 vec(Point p) { return {p.x, p.y}; }

b2ShapeDef shape_def(float friction, float restitution, float density) {
    b2ShapeDef def = b2DefaultShapeDef();
    def.density = density;
    def.material.friction = friction;
    def.material.restitution = restitution;
    return def;
}

b2BodyId dynamic_body(b2WorldId world, Point centre, float angle) {
    b2BodyDef def = b2DefaultBodyDef();
    def.type = b2_dynamicBody;
    def.position = vec(centre);
    def.rotation = b2MakeRot(angle);
    return b2CreateBody(world, &def);
}

}  // namespace

PeerWorld::PeerWorld() : state_(std::make_unique<State>()) {
    b2WorldDef def = b2DefaultWorldDef();
    def.gravity = {0.0f, -10.0f};
    def.enableSleep = false;
    state_->world = b2CreateWorld(&def);
}

PeerWorld::~PeerWorld() { b2DestroyWorld(state_->world); }

void PeerWorld::add_static_box(Point centre, Point half_extents, float friction) {
    b2BodyDef def = b2DefaultBodyDef();
    def.position = vec(centre);
    const b2BodyId body = b2CreateBody(state_->world, &def);
    const b2ShapeDef shape = shape_def(friction, 0.0f, 0.0f);
    const b2Polygon box = b2MakeBox(half_extents.x, half_extents.y);
    b2CreatePolygonShape(body, &shape, &box);
}

void PeerWorld::add_box(Point centre, Point half_extents, float angle, float friction, float restitution) {
    const b2BodyId body = dynamic_body(state_->world, centre, angle);
    const b2ShapeDef shape = shape_def(friction, restitution, 1.0f);
    const b2Polygon box = b2MakeBox(half_extents.x, half_extents.y);
    b2CreatePolygonShape(body, &shape, &box);
    state_->dynamic.push_back(body);
}

void PeerWorld::add_circle(Point centre, float radius, float friction, float restitution) {
    const b2BodyId body = dynamic_body(state_->world, centre, 0.0f);
    const b2ShapeDef shape = shape_def(friction, restitution, 1.0f);
    const b2Circle circle{{0.0f, 0.0f}, radius};
    b2CreateCircleShape(body, &shape, &circle);
    state_->dynamic.push_back(body);
}

void PeerWorld::add_polygon(Point centre, float angle, std::span<const Point> corners, float friction,
                            float restitution) {
    std::vector<b2Vec2> points;
    for (const Point& p : corners) points.push_back(vec(p));
    const b2Hull hull = b2ComputeHull(points.data(), static_cast<int>(points.size()));
    const b2BodyId body = dynamic_body(state_->world, centre, angle);
    const b2ShapeDef shape = shape_def(friction, restitution, 1.0f);
    const b2Polygon polygon = b2MakePolygon(&hull, 0.0f);
    b2CreatePolygonShape(body, &shape, &polygon);
    state_->dynamic.push_back(body);
}

void PeerWorld::step(float dt, int sub_steps) { b2World_Step(state_->world, dt, sub_steps); }

Phases PeerWorld::last_phases() const {
    const b2Profile profile = b2World_GetProfile(state_->world);
    const double collision = static_cast<double>(profile.pairs) + static_cast<double>(profile.collide);
    return {profile.step, collision, profile.step - collision};
}

std::vector<BodyState> PeerWorld::dynamic_bodies() const {
    std::vector<BodyState> bodies;
    bodies.reserve(state_->dynamic.size());
    for (const b2BodyId body : state_->dynamic) {
        const b2Vec2 p = b2Body_GetPosition(body);
        const b2Vec2 v = b2Body_GetLinearVelocity(body);
        bodies.push_back({p.y, v.x, v.y});
    }
    return bodies;
}

float PeerWorld::deepest_overlap() const {
    float deepest = 0.0f;
    std::vector<b2ContactData> contacts;
    for (const b2BodyId body : state_->dynamic) {
        contacts.resize(static_cast<std::size_t>(b2Body_GetContactCapacity(body)));
        const int count = b2Body_GetContactData(body, contacts.data(), static_cast<int>(contacts.size()));
        for (int i = 0; i < count; ++i) {
            const b2Manifold& manifold = contacts[static_cast<std::size_t>(i)].manifold;
            for (int j = 0; j < manifold.pointCount; ++j) deepest = std::max(deepest, -manifold.points[j].separation);
        }
    }
    return deepest;
}

}  // namespace quillon_bench::box2d_v3

/*
 * Builds a Box2D v3 world, feeds it bodies, steps it and reads results back, with a small thread
 * pool to carry its parallel work. During a multi-worker step, Box2D hands each task to the pool,
 * which queues it as ranges, and later waits on the handle it got back. The stepping thread helps
 * drain the queue while it waits. Bodies that can move are remembered in the order they were
 * added, and the state and overlap queries walk that list.
 */
#include "box2d_v3_peer.hpp"

#include <box2d/box2d.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quillon_bench::box2d_v3 {

namespace {

// The task callbacks Box2D v3 asks of its user: a task's items are cut into one range per
// worker (none shorter than the task's least), queued, and run by the pool's threads and
// by the calling thread while it waits in `finish`. Each thread runs one range at a time
// under its own worker index, as Box2D requires.
class TaskPool {
public:
    explicit TaskPool(int workers) : workers_(workers) {
        // Starts at 1 because index 0 belongs to the thread that calls `finish`: 4 workers means 3
        // threads here. The threads start in the constructor's body, when the mutex, queue and
        // flag declared after `threads_` already exist.
        for (int i = 1; i < workers; ++i) threads_.emplace_back([this, i] { work(i); });
    }
    ~TaskPool() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so that a worker between testing its condition and going to
            // sleep cannot miss the wake-up and leave `join` hanging.
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    int workers() const { return workers_; }

    static void* enqueue(b2TaskCallback* task, int items, int min_range, void* context, void* pool) {
        return static_cast<TaskPool*>(pool)->add(task, items, min_range, context);
    }
    static void finish(void* handle, void* pool) { static_cast<TaskPool*>(pool)->wait(static_cast<Task*>(handle)); }

private:
    struct Task {
        // Ranges of the task not yet finished, whether queued or running.
        std::atomic<int> left{0};
    };
    struct Range {
        b2TaskCallback* callback;
        int begin, end;
        void* context;
        Task* task;
    };

    void* add(b2TaskCallback* callback, int items, int min_range, void* context) {
        // With 4 workers and a least range of 64, 1000 items give 15, cut to 4 ranges; 50 items
        // give 0, raised to 1. The inner `max` keeps a least range of 0 from dividing by zero.
        const int ranges = std::clamp(items / std::max(min_range, 1), 1, workers_);
        // Slots are reused in a ring, so a task must be finished before 64 more are added.
        Task* task = &tasks_[next_task_++ % tasks_.size()];
        // Must be set before any range is queued, since a worker may finish one and decrement the
        // count at once.
        task->left.store(ranges);
        {
            std::lock_guard lock(mutex_);
            for (int r = 0; r < ranges; ++r) {
                // Neighbouring ranges share a bound, so no item is lost or run twice: 10 items in
                // 3 ranges give 0–3, 3–6 and 6–10.
                queue_.push_back({callback, items * r / ranges, items * (r + 1) / ranges, context, task});
            }
        }
        wake_.notify_all();
        // Box2D takes a null handle to mean the work is already done and then skips `finish`, so
        // this pointer must not be null.
        return task;
    }

    // Runs queued ranges under worker index 0 until the task's ranges are all done.
    void wait(Task* task) {
        while (task->left.load() > 0) {
            std::unique_lock lock(mutex_);
            // An empty queue does not mean the task is done: its last ranges may still be running
            // on other threads, so the count is checked again after yielding.
            if (queue_.empty()) {
                lock.unlock();
                std::this_thread::yield();
                continue;
            }
            // This may be a range of another task; running it still helps, and the loop ends only
            // on this task's own count.
            const Range range = queue_.front();
            queue_.pop_front();
            lock.unlock();
            run(range, 0);
        }
    }

    void work(int index) {
        while (true) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            const Range range = queue_.front();
            queue_.pop_front();
            lock.unlock();
            run(range, index);
        }
    }

    static void run(const Range& range, int index) {
        range.callback(range.begin, range.end, static_cast<uint32_t>(index), range.context);
        // Counted down only after the callback returns, so a waiter that reads 0 also sees
        // everything the ranges wrote.
        range.task->left.fetch_sub(1);
    }

    int workers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Range> queue_;
    bool stopping_ = false;
    // Box2D v3 has at most a few tasks outstanding in one step.
    std::array<Task, 64> tasks_;
    std::size_t next_task_ = 0;
};

}  // namespace

struct PeerWorld::State {
    b2WorldId world{};
    std::vector<b2BodyId> dynamic;
    std::unique_ptr<TaskPool> pool;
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

PeerWorld::PeerWorld(int workers) : state_(std::make_unique<State>()) {
    b2WorldDef def = b2DefaultWorldDef();
    def.gravity = {0.0f, -10.0f};
    def.enableSleep = false;
    if (workers > 1) {
        // Created before the world, whose definition carries a raw pointer to it. With one worker
        // the callbacks stay unset and Box2D runs its tasks itself.
        state_->pool = std::make_unique<TaskPool>(workers);
        def.workerCount = workers;
        def.enqueueTask = &TaskPool::enqueue;
        def.finishTask = &TaskPool::finish;
        def.userTaskContext = state_->pool.get();
    }
    state_->world = b2CreateWorld(&def);
}

// The world goes first, while the pool it points to is still alive; `state_` is released after
// this body.
PeerWorld::~PeerWorld() { b2DestroyWorld(state_->world); }

void PeerWorld::add_static_box(Point centre, Point half_extents, float friction) {
    b2BodyDef def = b2DefaultBodyDef();
    def.position = vec(centre);
    // The default definition makes a static body. It is left out of `dynamic`, but its contacts
    // are still found through the moving bodies that touch it.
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
    // The corners are relative to the body's centre, before `angle` turns them. They must span a
    // valid hull of 3 to 8 points, and the hull may order them differently.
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
    // A step of 5 ms with 0.5 in pairs and 1.5 in collide gives a collision time of 2 and a solve
    // time of 3.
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
        // The capacity is only an upper bound, so just the first `count` entries are read. The
        // buffer is reused from body to body.
        const int count = b2Body_GetContactData(body, contacts.data(), static_cast<int>(contacts.size()));
        for (int i = 0; i < count; ++i) {
            const b2Manifold& manifold = contacts[static_cast<std::size_t>(i)].manifold;
            // Separation is negative when shapes overlap: −0.005 counts as 0.005, while a point
            // still apart turns negative and loses to the starting 0. A contact of two dynamic
            // bodies is visited from both, which does not change a maximum.
            for (int j = 0; j < manifold.pointCount; ++j) deepest = std::max(deepest, -manifold.points[j].separation);
        }
    }
    return deepest;
}

}  // namespace quillon_bench::box2d_v3

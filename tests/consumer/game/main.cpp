// A game built on quillon from outside its tree: one system counts fixed steps; the
// program succeeds when ten one-step frames ran it ten times.
#include <quillon_core/app.hpp>
#include <quillon_ecs/world.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct StepCount {
    static constexpr std::string_view type_path = "consumer::StepCount";
    int steps = 0;
};

void count_step(quillon_ecs::World& world) { ++world.resource_mut<StepCount>().steps; }

}  // namespace

int main() {
    using namespace quillon_core;
    auto app = app::App::create(time::SimulationConfig{});
    if (!app) {
        std::fprintf(stderr, "consumer: %s\n", std::string(app.error()).c_str());
        return 1;
    }
    app->world().insert_resource(StepCount{});
    app->add_systems(app::CoreSchedule::FixedUpdate,
                     quillon_ecs::system("count_step", count_step).in_set(app::SimulationSet::Logic));
    for (int frame = 0; frame < 10; ++frame) {
        app->step(time::SimulationConfig{}.fixed_step);
        app->render_frame();
    }
    const int steps = app->world().resource<StepCount>().steps;
    std::printf("consumer: %d fixed steps\n", steps);
    return steps == 10 ? 0 : 1;
}

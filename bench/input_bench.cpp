// The per-frame input update: one frame update and one fixed-step update of `Input` over a
// map of 200 actions and 600 bindings in four contexts (three on the stack), in a steady
// frame (held keys and gamepad axes, no events) and in a frame with typical events (pointer
// motion, a wheel step, a key going down or up, a stick moving). Every heap allocation made
// during the measured frames is counted: a steady frame must make none.

#include <quillon_input/state/input.hpp>

#include "alloc_counter.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace quillon_input::mapping;
using namespace quillon_input::state;
using quillon_defs::DefId;

constexpr std::uint64_t ACTION_COUNT = 200;
constexpr std::uint64_t BINDINGS_PER_ACTION = 3;
constexpr std::array<const char*, 4> CONTEXTS = {"gameplay", "camera", "debug", "menu"};

// Actions 0..199: kinds cycle Button, Axis, Axis2D, Delta (by fifths); contexts by the
// action's number. Each has three bindings: keys and mouse buttons (some with modifiers),
// gamepad buttons and axes, and delta sources for the delta actions.
ActionMap benchmark_map() {
    ActionMap map;
    for (const char* context : CONTEXTS) map.contexts.insert(context);
    for (std::uint64_t i = 0; i < ACTION_COUNT; ++i) {
        const ActionKind kind = i % 5 < 2    ? ActionKind::Button
                                : i % 5 == 2 ? ActionKind::Axis
                                : i % 5 == 3 ? ActionKind::Axis2D
                                             : ActionKind::Delta;
        const char* context = CONTEXTS[i < 120 ? 0 : i < 150 ? 1 : i < 170 ? 2 : 3];
        map.actions.emplace(DefId{i}, ActionInfo{context, kind});
        map.action_ids.emplace("bench:action" + std::to_string(i), DefId{i});
        for (std::uint64_t b = 0; b < BINDINGS_PER_ACTION; ++b) {
            Binding binding{"bench:binding" + std::to_string(i * BINDINGS_PER_ACTION + b),
                            DefId{i},
                            Key::KeyA,
                            1.0f,
                            {},
                            {},
                            BindingChannel::X,
                            b != 1};
            const std::uint64_t n = i * BINDINGS_PER_ACTION + b;
            switch (kind) {
                case ActionKind::Button:
                    if (b == 0)
                        binding.source = static_cast<Key>(n % KEY_COUNT);
                    else if (b == 1)
                        binding.source =
                            GamepadButtonSource{static_cast<GamepadButton>(n % 19), GamepadSelector::any()};
                    else
                        binding.source = MouseButton::other(static_cast<std::uint16_t>(n % 12));
                    if (n % 7 == 0) binding.modifiers = {Key::ShiftLeft};
                    break;
                case ActionKind::Axis:
                case ActionKind::Axis2D:
                    if (b == 0)
                        binding.source =
                            GamepadAxisSource{static_cast<GamepadAxis>(n % 8), GamepadSelector::any(), 0.15f};
                    else
                        binding.source = static_cast<Key>(n % KEY_COUNT);
                    binding.scale = b == 2 ? -1.0f : 1.0f;
                    if (kind == ActionKind::Axis2D && b == 2) binding.channel = BindingChannel::Y;
                    break;
                case ActionKind::Delta:
                    binding.source = b == 0   ? InputSource(PointerDeltaX{})
                                     : b == 1 ? InputSource(PointerDeltaY{})
                                              : InputSource(MouseWheelY{});
                    binding.scale = 0.5f;
                    break;
            }
            map.bindings.push_back(binding);
        }
    }
    map.default_bindings = map.bindings;
    return map;
}

Input benchmark_input() {
    Input input(benchmark_map());
    if (!input.set_contexts({{"gameplay", false}, {"camera", false}, {"debug", false}})) std::abort();
    for (const Key key : {Key::KeyW, Key::KeyD, Key::ShiftLeft, Key::Space}) input.push_event(KeyInput{key, true});
    input.push_event(GamepadConnected{0});
    input.push_event(GamepadAxisInput{GamepadAxis::LeftStickX, 0, 0.6f});
    input.push_event(GamepadAxisInput{GamepadAxis::RightZ, 0, 0.9f});
    input.push_event(GamepadButtonInput{GamepadButton::South, true, 0});
    input.push_event(PointerMoved{100, 100});
    return input;
}

void frame(Input& input) {
    input.update_frame();
    input.update_fixed();
}

void report(benchmark::State& state, std::uint64_t allocations, bool must_be_zero) {
    const double per_frame = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["allocations_per_frame"] = per_frame;
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (must_be_zero && allocations != 0) state.SkipWithError("a steady frame allocated");
}

// Nothing happens: every binding of the active contexts is evaluated once per update.
void BM_SteadyFrame(benchmark::State& state) {
    Input input = benchmark_input();
    for (int i = 0; i < 8; ++i) frame(input);  // warm up: entries exist, buffers have their size
    const std::uint64_t before = quillon_bench::allocations();
    for (auto _ : state) {
        frame(input);
        benchmark::DoNotOptimize(input.fixed.action_states.entry(0));
    }
    report(state, quillon_bench::allocations() - before, true);
}
BENCHMARK(BM_SteadyFrame);

// Four events per frame (pointer motion, a wheel step, a key down or up, a stick move), each
// evaluated in both updates.
void BM_FrameWithEvents(benchmark::State& state) {
    Input input = benchmark_input();
    float x = 100;
    bool down = false;
    const auto push_frame_events = [&] {
        x += 1;
        down = !down;
        input.push_event(PointerMoved{x, 100});
        input.push_event(WheelScrolled{0, 1});
        input.push_event(KeyInput{Key::KeyE, down});
        input.push_event(GamepadAxisInput{GamepadAxis::LeftStickY, 0, down ? 0.5f : -0.5f});
    };
    for (int i = 0; i < 8; ++i) {
        push_frame_events();
        frame(input);
    }
    const std::uint64_t before = quillon_bench::allocations();
    for (auto _ : state) {
        push_frame_events();
        frame(input);
        benchmark::DoNotOptimize(input.fixed.action_states.entry(0));
    }
    report(state, quillon_bench::allocations() - before, true);
}
BENCHMARK(BM_FrameWithEvents);

}  // namespace

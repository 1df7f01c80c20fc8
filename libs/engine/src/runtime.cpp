#include "quillon/runtime.hpp"

#include "quillon_base/overloaded.hpp"

namespace quillon::runtime {

std::string RunError::display() const {
    return std::visit(quillon::Overloaded{
                          [](const InvalidConfig& e) { return "engine configuration: " + e.message; },
                          [](const Game& e) { return "game setup: " + e.error->display(); },
                          [](const Window& e) { return "window: " + e.message; },
                          [](const EventLoop& e) { return "event loop: " + e.message; },
                          [](const Render& e) { return "renderer: " + e.message; },
                      },
                      value_);
}

std::string RunError::debug() const {
    return std::visit(quillon::Overloaded{
                          [](const InvalidConfig& e) { return "InvalidConfig(" + debug_quoted(e.message) + ")"; },
                          [](const Game& e) { return "Game(" + e.error->debug() + ")"; },
                          [](const Window& e) { return "Window(" + debug_quoted(e.message) + ")"; },
                          [](const EventLoop& e) { return "EventLoop(" + debug_quoted(e.message) + ")"; },
                          [](const Render& e) { return "Render(" + debug_quoted(e.message) + ")"; },
                      },
                      value_);
}

const quillon::Error* RunError::source() const {
    if (const auto* game = std::get_if<Game>(&value_)) return game->error.get();
    return nullptr;
}

}  // namespace quillon::runtime

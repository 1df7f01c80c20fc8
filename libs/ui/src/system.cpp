#include "quillon_ui/system.hpp"

namespace quillon_ui::system {

std::vector<std::string> take_missing_bindings(UiSystem& system) {
    TextSet taken;
    taken.swap(system.missing_bindings);
    std::vector<std::string> paths;
    paths.reserve(taken.size());
    while (!taken.empty()) paths.push_back(std::move(taken.extract(taken.begin()).value()));
    return paths;
}

void record_missing_binding(TextSet& missing, std::string_view path) {
    if (!missing.contains(path)) missing.emplace(path);
}

}  // namespace quillon_ui::system

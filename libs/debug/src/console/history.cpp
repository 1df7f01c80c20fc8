#include "quillon_debug/console/history.hpp"

namespace quillon_debug::console {

void ConsoleHistory::push(std::string_view line) {
    if (!entries_.empty() && entries_.back() == line) return;
    if (entries_.size() >= CAPACITY) entries_.pop_front();
    entries_.emplace_back(line);
}

}  // namespace quillon_debug::console

/*
 * Keeps the entered lines oldest first, ignores a repeat of the newest, and drops from the front
 * once a limit is passed; the byte limit spares the last remaining line.
 */
#include "quillon_debug/console/history.hpp"

namespace quillon_debug::console {

void ConsoleHistory::push(std::string_view line) {
    if (!entries_.empty() && entries_.back() == line) return;
    entries_.emplace_back(line);
    bytes_ += line.size();
    while (entries_.size() > CAPACITY || (bytes_ > MAX_BYTES && entries_.size() > 1)) {
        bytes_ -= entries_.front().size();
        entries_.pop_front();
    }
}

}  // namespace quillon_debug::console

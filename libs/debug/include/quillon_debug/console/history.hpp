#pragma once
// `ConsoleHistory`: the lines typed into the console, oldest first, as `history` lists
// them and the console window recalls them with Up and Down.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace quillon_debug::console {

class ConsoleHistory {
public:
    /// The most lines kept; the oldest goes first.
    static constexpr std::size_t CAPACITY = 100;

    /// Records a line, unless it equals the newest entry byte for byte.
    void push(std::string_view line);
    /// The entries, oldest first.
    const std::deque<std::string>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    /// Entry `index`, counting from the oldest (0).
    const std::string& operator[](std::size_t index) const { return entries_[index]; }

private:
    std::deque<std::string> entries_;
};

}  // namespace quillon_debug::console

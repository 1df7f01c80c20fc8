#pragma once
// `ConsoleHistory`: the lines typed into the console, oldest first, as `history` lists
// them and the console window recalls them with Up and Down. It is bounded in lines and in
// bytes, so long lines fed by a tool cannot make it grow without end.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace quillon_debug::console {

class ConsoleHistory {
public:
    /// The most lines kept; the oldest goes first.
    static constexpr std::size_t CAPACITY = 100;
    /// The most bytes of all entries together (1 MiB); the oldest go first, but the
    /// newest entry is always kept.
    static constexpr std::size_t MAX_BYTES = std::size_t{1} << 20;

    /// Records a line, unless it equals the newest entry byte for byte, then drops the
    /// oldest entries beyond `CAPACITY` or `MAX_BYTES`.
    void push(std::string_view line);
    /// The bytes of all entries.
    std::size_t bytes() const { return bytes_; }
    /// The entries, oldest first.
    const std::deque<std::string>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    /// Entry `index`, counting from the oldest (0).
    const std::string& operator[](std::size_t index) const { return entries_[index]; }

private:
    std::deque<std::string> entries_;
    std::size_t bytes_ = 0;
};

}  // namespace quillon_debug::console

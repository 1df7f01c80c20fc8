#include "open_beneath.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quillon_vfs::detail {

namespace fs = std::filesystem;
using quillon::unexpected;

namespace {

// Intermediate directories are only searched, never read.
constexpr int DIRECTORY_STEP = O_PATH | O_DIRECTORY;

quillon::Expected<UniqueFd, BeneathError> system_failure(int error) {
    return unexpected(BeneathError{BeneathError::Reason::System, error});
}

quillon::Expected<UniqueFd, BeneathError> escapes() {
    return unexpected(BeneathError{BeneathError::Reason::Escapes, 0});
}

quillon::Expected<UniqueFd, BeneathError> open_at(int dir, const char* name, int flags) {
    while (true) {
        UniqueFd fd(::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid()) return fd;
        if (errno != EINTR) return system_failure(errno);
    }
}

// The target of the link `name` in `dir`, or nothing when it is no link.
std::optional<std::string> link_target(int dir, const char* name) {
    std::string target(256, '\0');
    while (true) {
        const ssize_t length = ::readlinkat(dir, name, target.data(), target.size());
        if (length < 0) return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Puts the components of `text` in front of `pending`, in order.
void push_front_components(std::deque<std::string>& pending, std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        if (slash > start) parts.emplace_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

// The part of the absolute path `target` below `root`, or nothing when it lies outside.
std::optional<std::string> below_root(const fs::path& root, const fs::path& target) {
    auto at = target.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
        if (at == target.end() || *at != *r) return std::nullopt;
        ++at;
    }
    std::string rest;
    for (; at != target.end(); ++at) {
        if (!rest.empty()) rest += '/';
        rest += at->native();
    }
    return rest;
}

}  // namespace

quillon::Expected<UniqueFd, BeneathError> open_beneath(const fs::path& root, std::string_view path, int flags) {
    auto top = open_at(AT_FDCWD, root.c_str(), DIRECTORY_STEP);
    if (!top) return top;
    const int top_fd = top->get();

    std::deque<std::string> pending;
    push_front_components(pending, path);
    // The directories walked below `root`, by name, and the handle of the last one.
    std::vector<std::string> walked;
    UniqueFd current;
    const auto here = [&] { return current.valid() ? current.get() : top_fd; };
    // Walks `walked` again from the top: how ".." steps back without asking the system
    // for a parent, which a directory moved meanwhile would change.
    const auto walk_again = [&]() -> quillon::Expected<void, BeneathError> {
        current.reset();
        for (const std::string& name : walked) {
            auto next = open_at(here(), name.c_str(), DIRECTORY_STEP);
            if (!next) return unexpected(next.error());
            current = std::move(next).value();
        }
        return {};
    };
    int links = 0;

    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (walked.empty()) return escapes();
            walked.pop_back();
            if (auto back = walk_again(); !back) return unexpected(back.error());
            continue;
        }
        const bool last = pending.empty();
        auto opened = open_at(here(), name.c_str(), last ? flags : DIRECTORY_STEP);
        if (opened) {
            if (last) return opened;
            walked.push_back(name);
            current = std::move(opened).value();
            continue;
        }
        const int error = opened.error().errno_value;
        const std::optional<std::string> target = link_target(here(), name.c_str());
        if (!target) return system_failure(error);
        if (++links > MAX_BENEATH_LINKS) return system_failure(ELOOP);
        if (!target->empty() && target->front() == '/') {
            // The rest of an absolute target below the root is walked from the top like
            // any other path, so a ".." in it that leads out is still refused.
            const std::optional<std::string> rest = below_root(root, fs::path(*target));
            if (!rest) return escapes();
            walked.clear();
            current.reset();
            push_front_components(pending, *rest);
        } else {
            push_front_components(pending, *target);
        }
        // A link that ends a path names what it points to: the path's end is there.
        if (pending.empty()) pending.emplace_back(".");
    }
    // The path ends at a directory of the walk (the root itself, or after "." or "..").
    return open_at(here(), ".", flags);
}

}  // namespace quillon_vfs::detail

#pragma once
// `run_slices`: one pass over a list of items cut into even slices that a pool's "cpu"
// workers share with the calling thread, which waits for them all. Each slice writes only
// its own items (or its own results, merged by the caller in slice order), so what the
// pass leaves never depends on how many workers ran it.
//
//     const std::size_t slices = quillon_tasks::slice_count(&pool, items.size(), 256);
//     quillon_tasks::run_slices(&pool, "physics", slices, items.size(),
//                               [&](std::size_t slice, std::size_t begin, std::size_t end) { ... });

#include "quillon_tasks/task_pool.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillon_tasks {

/// How many slices a pass over `items` is cut into: one per "cpu" worker of `pool`, none
/// shorter than `min_items`; one without a pool.
inline std::size_t slice_count(const TaskPool* pool, std::size_t items, std::size_t min_items) {
    if (pool == nullptr) return 1;
    const std::size_t workers = pool->worker_count(TaskClass::Cpu);
    const std::size_t by_size = items / std::max<std::size_t>(min_items, 1);
    return std::clamp<std::size_t>(std::min(workers, by_size), 1, std::max<std::size_t>(workers, 1));
}

/// Calls work(slice, begin, end) for each of `slices` even slices of `items`: slice 0 on
/// the calling thread, the others as jobs named `name` on `pool`'s workers (`pool` is not
/// null when `slices` is above 1), which the calling thread helps run. Returns once all
/// have finished; a slice that panicked panics here with its text, after every other slice
/// is done.
template <typename Work>
void run_slices(const TaskPool* pool, const char* name, std::size_t slices, std::size_t items, const Work& work) {
    const auto begin = [&](std::size_t slice) { return items * slice / slices; };
    if (slices <= 1) {
        work(std::size_t{0}, std::size_t{0}, items);
        return;
    }
    TaskPool workers = *pool;
    std::vector<TaskHandle<void>> handles;
    handles.reserve(slices - 1);
    for (std::size_t i = 1; i < slices; ++i) {
        handles.push_back(
            workers.spawn(TaskSpec{.name = name, .order = static_cast<std::int64_t>(i)},
                          [&work, i, from = begin(i), to = begin(i + 1)](TaskContext&) { work(i, from, to); }));
    }
    std::exception_ptr failed_here;
    try {
        work(std::size_t{0}, std::size_t{0}, begin(1));
    } catch (...) {
        failed_here = std::current_exception();
    }
    std::optional<std::string> failed_there;
    for (TaskHandle<void>& handle : handles) {
        help_until_finished(workers, handle);
        std::optional<TaskOutcome<void>> outcome = handle.try_take();
        if (failed_there || !outcome || outcome->has_value()) continue;
        const auto* panicked = std::get_if<TaskPanicked>(&outcome->error());
        failed_there = panicked != nullptr ? panicked->message : to_string(outcome->error());
    }
    if (failed_here) std::rethrow_exception(failed_here);
    if (failed_there) quillon::panic("{}", *failed_there);
}

}  // namespace quillon_tasks

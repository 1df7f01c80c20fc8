#include "quillon_core/time.hpp"

namespace quillon_core::time {

quillon::Expected<void, std::string_view> SimulationConfig::validate() const {
    if (fixed_step.is_zero()) return quillon::unexpected(std::string_view("fixed step must be greater than zero"));
    if (max_steps_per_frame == 0) {
        return quillon::unexpected(std::string_view("max_steps_per_frame must be greater than zero"));
    }
    if (max_frame_delta.is_zero()) {
        return quillon::unexpected(std::string_view("max_frame_delta must be greater than zero"));
    }
    return {};
}

}  // namespace quillon_core::time

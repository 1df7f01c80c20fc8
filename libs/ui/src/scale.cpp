/*
 * Turns an optional, possibly unusable scale setting into a finite factor within the allowed
 * range.
 */
#include "quillon_ui/scale.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_ui::scale {

float ui_scale_for_frame(const UiScale* scale) {
    // NaN needs this test, since std::clamp would return it unchanged.
    if (scale == nullptr || !std::isfinite(scale->value)) return 1.0f;
    return std::clamp(scale->value, MIN_UI_SCALE, MAX_UI_SCALE);
}

}  // namespace quillon_ui::scale

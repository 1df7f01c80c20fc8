#pragma once
// The user's size factor for the whole UI: 1.0 is the size the definitions were written
// for, 2.0 draws everything twice as large. Game code installs and changes it; the UI
// driver reads it once per frame through `ui_scale_for_frame`.

#include <string_view>

namespace quillon_ui::scale {

/// The UI scale resource. Copies are plain copies of the factor.
struct UiScale {
    static constexpr std::string_view type_path = "quillon_ui::scale::UiScale";
    float value = 1.0f;
    friend bool operator==(const UiScale&, const UiScale&) = default;
};

/// The smallest and largest scale a frame uses.
inline constexpr float MIN_UI_SCALE = 0.5f;
inline constexpr float MAX_UI_SCALE = 4.0f;

/// The scale a frame uses: 1 without a resource or for a NaN or infinite factor, else the
/// factor clamped to `MIN_UI_SCALE`..`MAX_UI_SCALE`.
float ui_scale_for_frame(const UiScale* scale);

}  // namespace quillon_ui::scale

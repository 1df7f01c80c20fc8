#pragma once
// The UI's four world resources, registered under their type paths: the model
// ("quillon_ui::model::UiModel", not clonable), the scale ("quillon_ui::scale::UiScale",
// clonable), the runtime ("quillon_ui::system::UiSystem", not clonable) and the screen
// stack ("quillon_ui::screens::ScreenStack", clonable, deep copies).

namespace quillon_ecs {
class World;
}

namespace quillon_ui {

/// Registers the four resource types with `world` (registering again changes nothing).
void register_ui_resources(quillon_ecs::World& world);

}  // namespace quillon_ui

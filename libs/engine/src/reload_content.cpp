/*
 * Puts a freshly built text system into a running world, replacing the live one in place or
 * inserting it when there is none.
 */
#include "quillon/reload_content.hpp"

#include <quillon_render/scene.hpp>

#include <utility>

namespace quillon::reload {

bool swap_text_system(quillon_ecs::World& world, quillon_render::text::TextSystem fresh) {
    using quillon_render::text::TextSystem;
    // Replacing needs the scene's atlas, so without a scene `fresh` is dropped and the world stays
    // as it was.
    if (!world.contains_resource<quillon_render::RenderScene>()) return false;
    quillon_render::with_render_scene(world, [&](quillon_ecs::World& w, quillon_render::RenderScene& scene) {
        if (TextSystem* live = w.get_resource_mut<TextSystem>()) {
            live->replace(scene.assets.atlas, std::move(fresh));
        } else {
            w.insert_resource(std::move(fresh));
        }
    });
    return true;
}

}  // namespace quillon::reload

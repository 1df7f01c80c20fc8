/*
 * Fills `RenderAssets` from a definition database: atlas textures, icons, sprites, shapes, models,
 * animations, curves and particle effects. `build_render_assets` walks the database once per
 * component type, and each pass hands its records to a small callback that validates one
 * definition and stores the result under its `def_id`. The order of the passes matters: procedural
 * textures come first because sprites may name them, and sprites come before animations, which
 * accept only frames found in `assets.sprites`. Texture names travel between the passes in two
 * sets, one for procedural names and one for every name an icon may not claim. The first failure
 * ends the build, and what earlier steps stored stays in `assets`.
 */
#include "quillon_render/asset_build.hpp"

#include "particle_assets.hpp"
#include "proctex.hpp"
#include "quillon_render/texture_files.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_defs/database.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quillon_render::assets {
namespace {

using quillon_defs::database::DefDatabase;
using quillon_defs::database::DefRecord;
using Result = quillon::Expected<void, RenderError>;

// A failure of `record`'s component `component`, placed at `path` inside it.
quillon::Unexpected<RenderError> fail_at(const DefRecord& record, std::string_view component, std::string_view path,
                                         const RenderError& error) {
    // Only the text of `error` survives: it is folded into the record's diagnostic and returned as
    // a plain message, so a caller can no longer tell kinds of failure apart.
    return quillon::unexpected(
        RenderError::message(record.diagnostic_at(component, path, error.to_string()).to_string()));
}

// One definition pass: every non-abstract definition that carries component `name`, as a T.
template <typename T, typename Body>
Result each_component(const DefDatabase& database, std::string_view name, Body&& body) {
    // Records are visited in database order, so with several bad definitions the first in that
    // order is the one reported.
    for (const DefRecord& record : database.defs) {
        if (record.abstract) continue;
        auto value = quillon_defs::database::resolve_def_component<T>(database, record.def_id, name);
        // A component that cannot be resolved ends the pass, whereas an absent one, an empty
        // optional in the next test, just skips the record.
        if (!value) return quillon::unexpected(RenderError::message(value.error().to_string()));
        if (!value->has_value()) continue;
        if (Result done = body(record, **value); !done) return done;
    }
    return {};
}

// The text after the last dot in lower case, without the dot: "ui/Home.PNG" gives "png". A path
// without a dot gives an empty string, which `load_icon_set` refuses like any unknown extension.
std::string lower_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    std::string extension(dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1));
    // The lambda takes `unsigned char` because `std::tolower` is undefined for negative values,
    // which a plain `char` can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// `reloaded` holds the files a hot reload has read in this build: a file that several sprites
// share is read once, which gives the same textures as reading it for each of them.
quillon::Expected<SpriteAsset, RenderError> build_sprite(RenderAssets& assets, const SpriteDef& def,
                                                         const DefRecord& record, const TakenNames& procedural,
                                                         const quillon_vfs::AssetSource& vfs, bool reload,
                                                         TakenNames& reloaded) {
    atlas::TextureAtlas& atlas = assets.atlas;
    // Starts as an error, which stands if the name is a known procedural texture but the atlas has
    // no handle for it.
    quillon::Expected<atlas::TextureHandle, RenderError> handle =
        quillon::unexpected(RenderError::message("procedural texture was not rasterized"));
    // Procedural names are tested before the colon check, since a definition key may itself hold a
    // colon and would otherwise be refused as unknown.
    if (procedural.contains(def.texture)) {
        if (auto known = atlas.texture_handle(def.texture)) handle = *known;
    } else if (def.texture.find(':') != std::string::npos) {
        // A definition key (no file path holds a colon) that names no procedural texture:
        // most likely a mistyped id, which a file-path error would hide.
        handle =
            quillon::unexpected(RenderError::message(fmt::format("no texture definition or file '{}'", def.texture)));
    } else if (reload && !reloaded.contains(def.texture)) {
        // On a reload the file is read even if the atlas already knows its name. Only a successful
        // read is recorded, after which further sprites with this path take the branch below.
        handle = atlas::load_texture_file(atlas, vfs, def.texture);
        if (handle) reloaded.insert(def.texture);
    } else {
        handle = atlas::texture_handle_or_load(atlas, vfs, def.texture);
    }
    if (!handle) return fail_at(record, "SpriteDef", "texture", handle.error());
    // The texture may have been added just above, so the atlas is rebuilt before its region is
    // asked for; the region's width and height are needed for the default rectangle and the bounds
    // check.
    if (auto rebuilt = atlas.rebuild(); !rebuilt) return fail_at(record, "SpriteDef", "texture", rebuilt.error());
    auto region = atlas.atlas_region(*handle);
    if (!region) return fail_at(record, "SpriteDef", "texture", region.error());
    const PixelRect rect = def.rect.value_or(PixelRect{0, 0, region->width, region->height});
    // Called only for its check that the rectangle fits the texture; the region it returns is not
    // used. The asset keeps the rectangle relative to the texture.
    if (auto inside = atlas::sprite_region(rect, region->width, region->height); !inside) {
        return fail_at(record, "SpriteDef", "rect", inside.error());
    }
    // Without an explicit size a sprite measures one unit per pixel of its rectangle: 32 × 16
    // pixels give {32.0, 16.0}.
    const std::array<float, 2> size = def.size.value_or(std::array<float, 2>{float(rect.width), float(rect.height)});
    // Only NaN and infinities are refused; an origin may be negative or lie outside the sprite.
    if (!std::isfinite(def.origin[0]) || !std::isfinite(def.origin[1])) {
        return fail_at(record, "SpriteDef", "origin", RenderError::message("invalid sprite origin"));
    }
    // Finiteness is tested first so that NaN never reaches `std::min`, whose result would then
    // depend on argument order. Zero and negative sizes fail the last test.
    if (!(std::isfinite(size[0]) && std::isfinite(size[1]) && std::min(size[0], size[1]) > 0.0f)) {
        return fail_at(record, "SpriteDef", "size", RenderError::message("invalid sprite size"));
    }
    return SpriteAsset{*handle, rect, def.origin, size};
}

}  // namespace

// Registers the icons in list order and stops at the first error, leaving earlier ones registered.
// `taken` is read and extended, so passing the same set for every icon set makes custom names
// unique across all of them.
quillon::Expected<void, RenderError> load_icon_set(RenderAssets& assets, const UiIconSetDef& set,
                                                   const quillon_vfs::AssetSource& vfs, TakenNames& taken) {
    for (const UiIconDef& icon : set.icons) {
        const std::string& name = icon.name ? *icon.name : icon.path;
        if (icon.path.empty() || name.empty()) {
            return quillon::unexpected(RenderError::message("icon needs a non-empty path and name"));
        }
        if (name.starts_with(atlas::RENDER_TARGET_PREFIX)) {
            return quillon::unexpected(
                RenderError::message(fmt::format("icon name '{}' is reserved for render targets", name)));
        }
        // An icon named by its own path passes even if that name is taken, because it means the
        // same file: "a.png" may serve both a sprite and an icon. A differing name must be new, or
        // it would stand for two images.
        if (name != icon.path && taken.contains(name)) {
            return quillon::unexpected(
                RenderError::message(fmt::format("icon name '{}' is already used by another texture", name)));
        }
        // The name is claimed before loading, so an .svg icon that is skipped below still blocks
        // later icons from using its name.
        taken.insert(name);
        const std::string extension = lower_extension(icon.path);
        if (extension == "png") {
            if (icon.size) return quillon::unexpected(RenderError::message("icon size only applies to .svg paths"));
            if (auto loaded = atlas::load_icon_texture(assets.atlas, vfs, icon.path, name); !loaded) return loaded;
        } else if (extension == "svg") {
            // No SVG rasteriser: a PNG beside the file stands in for it.
            const std::string png = icon.path.substr(0, icon.path.rfind('.')) + ".png";
            // The PNG's path swaps the text after the last dot: "ui/Gear.SVG" looks for
            // "ui/Gear.png".
            auto bytes = vfs.read_limited(png, atlas::MAX_TEXTURE_FILE_BYTES);
            // Told apart from other read errors so that the log does not call an oversized file
            // missing. Either way the icon is skipped and the build goes on.
            if (!bytes && bytes.error().kind == quillon_vfs::IoErrorKind::FileTooLarge) {
                quillon::log::warn("quillon_render::assets", "icon '{}' is skipped: {}", icon.path,
                                   bytes.error().to_string());
                continue;
            }
            if (!bytes) {
                quillon::log::warn("quillon_render::assets",
                                   "icon '{}' is skipped: svg support needs the 'svg' feature and '{}' is missing",
                                   icon.path, png);
                continue;
            }
            // Unlike an unreadable file, bytes that were read but cannot be registered are an
            // error and end the build.
            if (auto loaded = atlas::register_image_bytes(assets.atlas, *bytes, png, name); !loaded) {
                return quillon::unexpected(std::move(loaded).error());
            }
        } else {
            return quillon::unexpected(
                RenderError::message(fmt::format("icon '{}': expected a .png or .svg file", icon.path)));
        }
    }
    return {};
}

// `reload_textures` affects only the files that sprites name. Results are stored with
// `insert_or_assign`, so running the build again over filled assets replaces the entries of the
// same `def_id`.
quillon::Expected<void, RenderError> build_render_assets(RenderAssets& assets, const DefDatabase& database,
                                                         const quillon_vfs::AssetSource& vfs, bool reload_textures,
                                                         mesh3d::model::ModelImports& imports) {
    // 1. Procedural textures.
    TakenNames procedural;
    Result done = each_component<proctex::ProceduralTextureDef>(
        database, "ProceduralTextureDef",
        [&](const DefRecord& record, const proctex::ProceduralTextureDef& def) -> Result {
            auto handle = proctex::register_procedural_texture(assets.atlas, def, record.id);
            if (!handle) return fail_at(record, "ProceduralTextureDef", "", handle.error());
            // The texture is registered under the record's id, which is therefore the string a
            // `SpriteDef` puts in `texture` to use it.
            procedural.insert(record.id);
            return {};
        });
    if (!done) return done;

    // 2. Names taken by procedural textures and sprite textures.
    TakenNames taken = procedural;
    // Sprite files are loaded only in step 5, but their paths are collected here so that no icon
    // can take one as its custom name first.
    done = each_component<SpriteDef>(database, "SpriteDef", [&](const DefRecord&, const SpriteDef& def) -> Result {
        taken.insert(def.texture);
        return {};
    });
    if (!done) return done;

    // 3. Icons.
    done = each_component<UiIconSetDef>(database, "UiIconSetDef",
                                        [&](const DefRecord& record, const UiIconSetDef& set) -> Result {
                                            if (auto loaded = load_icon_set(assets, set, vfs, taken); !loaded) {
                                                // The diagnostic points at the whole `icons` list;
                                                // which icon failed is told only by the message,
                                                // where it gives a name.
                                                return fail_at(record, "UiIconSetDef", "icons", loaded.error());
                                            }
                                            return {};
                                        });
    if (!done) return done;

    // 4. Every texture so far gets its region.
    if (auto rebuilt = assets.atlas.rebuild(); !rebuilt) return rebuilt;

    // 5. Sprites.
    TakenNames reloaded;
    done =
        each_component<SpriteDef>(database, "SpriteDef", [&](const DefRecord& record, const SpriteDef& def) -> Result {
            auto sprite = build_sprite(assets, def, record, procedural, vfs, reload_textures, reloaded);
            // `build_sprite` has already placed its error in the record through `fail_at`, so it
            // is passed on without a second wrapping.
            if (!sprite) return quillon::unexpected(std::move(sprite).error());
            assets.sprites.insert_or_assign(record.def_id, *sprite);
            return {};
        });
    if (!done) return done;

    // 6. Shapes.
    done = each_component<shapes::ShapeDef>(database, "ShapeDef",
                                            [&](const DefRecord& record, const shapes::ShapeDef& def) -> Result {
                                                auto mesh = shapes::shape_mesh(def, record.id, assets.shape_cache);
                                                if (!mesh) return fail_at(record, "ShapeDef", "", mesh.error());
                                                assets.shapes.insert_or_assign(record.def_id, std::move(mesh).value());
                                                return {};
                                            });
    if (!done) return done;

    // 7. Models.
    if (auto placed = build_model_and_mesh_assets(assets, database, imports); !placed) return placed;

    // 8. Animations.
    done = each_component<AnimationDef>(
        database, "AnimationDef", [&](const DefRecord& record, const AnimationDef& def) -> Result {
            AnimationAsset animation{{}, def.ticks_per_frame, def.looping, def.clock};
            for (const quillon_defs::DefRef& frame : def.frames) {
                // An unresolved reference here is a broken promise of the database, not bad data,
                // hence a panic instead of a diagnostic.
                if (!frame.resolved) quillon::panic("animation frames are resolved when the database is built");
                animation.frames.push_back(*frame.resolved);
            }
            const RenderError invalid =
                RenderError::message("animation needs sprite frames and nonzero ticks_per_frame");
            // All three checks share one message, and the diagnostic's path shows which failed.
            // With zero ticks and no frames, `ticks_per_frame` is reported.
            if (def.ticks_per_frame == 0) return fail_at(record, "AnimationDef", "ticks_per_frame", invalid);
            if (animation.frames.empty()) return fail_at(record, "AnimationDef", "frames", invalid);
            for (const DefId frame : animation.frames) {
                // A reference can resolve to a definition that has no sprite, so each frame is
                // also looked up among the sprites.
                if (!assets.sprites.contains(frame)) return fail_at(record, "AnimationDef", "frames", invalid);
            }
            assets.animations.insert_or_assign(record.def_id, std::move(animation));
            return {};
        });
    if (!done) return done;

    // 9. Curves.
    done = each_component<quillon_defs::values::CurveDef>(
        database, "CurveDef", [&](const DefRecord& record, const quillon_defs::values::CurveDef& def) -> Result {
            // The points go through `create` again so that its refusal becomes a diagnostic on
            // this record; the curve it returns is the one stored.
            auto curve = quillon_defs::values::CurveDef::create(def.points());
            if (!curve) return fail_at(record, "CurveDef", "", RenderError::message(curve.error().to_string()));
            assets.curves.insert_or_assign(record.def_id, std::move(curve).value());
            return {};
        });
    if (!done) return done;

    // 10. Particle effects.
    done = each_component<particles::ParticleEffectDef>(
        database, "ParticleEffectDef", [&](const DefRecord& record, const particles::ParticleEffectDef& def) -> Result {
            auto effect = build_particle_effect(record, def, database, assets);
            // The builder receives the record and reports failure as text, which is wrapped as it
            // is, without `fail_at`.
            if (!effect) return quillon::unexpected(RenderError::message(std::move(effect).error()));
            assets.particle_effects.insert_or_assign(record.def_id, std::move(effect).value());
            return {};
        });
    if (!done) return done;

    // 11. The visual components of the definitions.
    return check_visual_components(database, assets);
}

}  // namespace quillon_render::assets

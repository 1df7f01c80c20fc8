#include "quillon_render/camera.hpp"

#include "factory_support.hpp"

#include <quillon_base/hash_mix.hpp>

#include <cmath>
#include <limits>

namespace quillon_render::camera {

// The text form of `CameraBounds`: an enumeration `View` whose one variant is the rectangle.
using BoundsView = std::variant<CameraBounds::Rect>;

constexpr auto ron_schema(quillon_ron::Tag<BoundsView>) {
    using namespace quillon_ron;
    return enumeration<BoundsView>("View", struct_variant<BoundsView, CameraBounds::Rect>("rect"))
        .with_variant_in_path();
}

void ron_read(quillon_ron::Reader& reader, CameraBounds& out) {
    BoundsView view;
    quillon_ron::read_value(reader, view);
    if (reader.ok()) out.region = std::get<CameraBounds::Rect>(view);
}

namespace {

float lattice(std::uint64_t seed, std::int64_t k) {
    const std::uint64_t z = quillon::mix_rounds(seed + static_cast<std::uint64_t>(k) * quillon::GOLDEN_GAMMA);
    return static_cast<float>(z >> 40) * 0x1p-24f;
}

std::int64_t saturating_floor(float t) {
    if (std::isnan(t)) return 0;
    const float f = std::floor(t);
    if (f >= 0x1p63f) return std::numeric_limits<std::int64_t>::max();
    if (f < -0x1p63f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

}  // namespace

float camera_shake_noise(std::uint64_t seed, float t) {
    const std::int64_t i = saturating_floor(t);
    const float f = t - std::floor(t);
    const float a = lattice(seed, i);
    // k + 1 in wrapping arithmetic, as the lattice formula takes it.
    const float b = lattice(seed, static_cast<std::int64_t>(static_cast<std::uint64_t>(i) + 1));
    const float s = f * f * (3.0f - 2.0f * f);
    return (a + (b - a) * s) * 2.0f - 1.0f;
}

}  // namespace quillon_render::camera

namespace quillon_defs::registry {

using namespace quillon_render::camera;

FactoryResult DefFactory<CameraZoom>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<CameraZoom>(entry);
}
FactoryResult DefFactory<CameraShake>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<CameraShake>(entry);
}
FactoryResult DefFactory<CameraFollow>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<CameraFollow>(entry);
}
FactoryResult DefFactory<CameraBounds>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<CameraBounds>(entry);
}
FactoryResult DefFactory<CameraDef>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<CameraDef>(entry);
}

}  // namespace quillon_defs::registry

#pragma once
// fmt's formatter for `Entity`: "{index}v{generation}", the form of `to_string`. Width,
// fill and alignment apply to the whole text ("{:>8}").

#include "quillon_ecs/entity.hpp"

#include <quillon_base/format.hpp>

#include <cstddef>
#include <string_view>

template <>
struct fmt::formatter<quillon_ecs::Entity> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(quillon_ecs::Entity e, FormatContext& ctx) const {
        // Two 32-bit numbers of at most 10 digits and the 'v'.
        char text[24];
        const auto written = fmt::format_to_n(text, sizeof text, "{}v{}", e.index(), e.generation());
        return fmt::formatter<std::string_view>::format(std::string_view(text, written.size), ctx);
    }
};

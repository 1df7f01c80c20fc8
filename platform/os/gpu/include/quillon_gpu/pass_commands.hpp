#pragma once
// The commands a render pass records, defined once over how they name the objects they
// use: the device keeps shared pointers to its objects until the work is submitted, the
// recording backend's log keeps their ids and labels (`recording::PassCommand`).

#include "quillon_gpu/types.hpp"

#include <cstdint>
#include <variant>
#include <vector>

namespace quillon_gpu {

namespace detail {
struct BufferObject;
struct BindGroupObject;
struct RenderPipelineObject;
}  // namespace detail

/// The pass commands with object references of kind `ObjectRef<T>` for an object of type T.
template <template <typename> class ObjectRef>
struct PassCommands {
    struct SetPipeline {
        ObjectRef<detail::RenderPipelineObject> pipeline{};
    };
    struct SetBindGroup {
        std::uint32_t index = 0;
        ObjectRef<detail::BindGroupObject> group{};
        std::vector<std::uint32_t> dynamic_offsets{};
    };
    struct SetVertexBuffer {
        std::uint32_t slot = 0;
        ObjectRef<detail::BufferObject> buffer{};
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    struct SetIndexBuffer {
        ObjectRef<detail::BufferObject> buffer{};
        IndexFormat format = IndexFormat::Uint32;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    struct SetViewport {
        float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
    };
    struct SetScissorRect {
        std::uint32_t x = 0, y = 0, width = 0, height = 0;
    };
    struct Draw {
        std::uint32_t vertex_count = 0, instance_count = 0, first_vertex = 0, first_instance = 0;
    };
    struct DrawIndexed {
        std::uint32_t index_count = 0, instance_count = 0, first_index = 0;
        std::int32_t base_vertex = 0;
        std::uint32_t first_instance = 0;
    };
    using Command = std::variant<SetPipeline, SetBindGroup, SetVertexBuffer, SetIndexBuffer, SetViewport,
                                 SetScissorRect, Draw, DrawIndexed>;
};

/// `command` with every object reference passed through `convert` (callable with any
/// `From<T>`, returning the matching `To<T>`); the other fields are copied.
template <template <typename> class To, template <typename> class From, typename Convert>
typename PassCommands<To>::Command convert_pass_command(const typename PassCommands<From>::Command& command,
                                                        Convert&& convert) {
    using In = PassCommands<From>;
    using Out = PassCommands<To>;
    return std::visit(
        [&](const auto& c) -> typename Out::Command {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, typename In::SetPipeline>) {
                return typename Out::SetPipeline{convert(c.pipeline)};
            } else if constexpr (std::is_same_v<T, typename In::SetBindGroup>) {
                return typename Out::SetBindGroup{c.index, convert(c.group), c.dynamic_offsets};
            } else if constexpr (std::is_same_v<T, typename In::SetVertexBuffer>) {
                return typename Out::SetVertexBuffer{c.slot, convert(c.buffer), c.offset, c.size};
            } else if constexpr (std::is_same_v<T, typename In::SetIndexBuffer>) {
                return typename Out::SetIndexBuffer{convert(c.buffer), c.format, c.offset, c.size};
            } else if constexpr (std::is_same_v<T, typename In::SetViewport>) {
                return typename Out::SetViewport{c.x, c.y, c.width, c.height, c.min_depth, c.max_depth};
            } else if constexpr (std::is_same_v<T, typename In::SetScissorRect>) {
                return typename Out::SetScissorRect{c.x, c.y, c.width, c.height};
            } else if constexpr (std::is_same_v<T, typename In::Draw>) {
                return typename Out::Draw{c.vertex_count, c.instance_count, c.first_vertex, c.first_instance};
            } else {
                return typename Out::DrawIndexed{c.index_count, c.instance_count, c.first_index, c.base_vertex,
                                                 c.first_instance};
            }
        },
        command);
}

}  // namespace quillon_gpu

#pragma once
// `LoadContext`: what the caller of a load supplies besides the files — the mods loaded
// now, the loaded definitions that decoders may check references against, and the bound
// on the size of a save body.

#include "quillon_save/container.hpp"
#include "quillon_save/report.hpp"

#include "quillon_ecs/type_path.hpp"

#include <cstdint>
#include <vector>

namespace quillon_save {

class LoadContext {
public:
    /// The mods loaded now, as (mod id, mod version).
    std::vector<ModVersion> mods;
    /// The largest body a load accepts (the decompressed size of a compressed body, the
    /// stored size of an uncompressed one); larger ones are refused as implausible.
    std::uint64_t max_body_size = DEFAULT_MAX_BODY_SIZE;

    /// Hands decoders the loaded definitions (or none, with null). The loader never reads
    /// them; it passes the context unchanged to every decoder and post-decode hook.
    template <typename Definitions>
    void set_definitions(const Definitions* definitions) {
        definitions_ = definitions;
        definitions_type_ = quillon_ecs::type_id<Definitions>();
    }
    /// The loaded definitions when they were given as a `Definitions`, else null.
    template <typename Definitions>
    const Definitions* definitions() const {
        if (definitions_ == nullptr || definitions_type_ != quillon_ecs::type_id<Definitions>()) return nullptr;
        return static_cast<const Definitions*>(definitions_);
    }

private:
    const void* definitions_ = nullptr;
    quillon_ecs::TypeId definitions_type_;
};

}  // namespace quillon_save

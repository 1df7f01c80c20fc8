#pragma once
// Loading saves: `decode_save` verifies a chain of save files completely before it touches
// the world (see chain.hpp), then replaces the saved part of the world with their content:
// it despawns every entity that came from a save, spawns one fresh entity per saved
// entity (the smallest entity for the smallest save id, so that the loaded entities keep
// the order the saved ones had), lets each codec decode its records (upgraded through the
// codec's migrations first), keeps every record it cannot apply as `Unknown` or in
// `UnknownResources`, and reports what happened.

#include "quillon_base/expected.hpp"
#include "quillon_save/codecs.hpp"
#include "quillon_save/error.hpp"
#include "quillon_save/load_context.hpp"
#include "quillon_save/report.hpp"

#include "quillon_ecs/fwd.hpp"

#include <span>

namespace quillon_save {

/// Loads the chain of files (in order; a full save replaces what came before it) into
/// `world`. Every `SaveError` comes from verifying the files and leaves the world exactly
/// as it was. Once the files are verified the load cannot fail: records that cannot be
/// applied are kept and reported. Afterwards the `SaveIds` counter is the larger of the
/// stored counter and one above the largest loaded save id, so new ids repeat none.
quillon::Expected<LoadReport, SaveError> decode_save(quillon_ecs::World& world, const codecs::SaveRegistry& registry,
                                                     std::span<const ByteView> chain, const LoadContext& context);

/// `decode_save` of a chain of one file.
quillon::Expected<LoadReport, SaveError> decode_save(quillon_ecs::World& world, const codecs::SaveRegistry& registry,
                                                     ByteView file, const LoadContext& context);

}  // namespace quillon_save

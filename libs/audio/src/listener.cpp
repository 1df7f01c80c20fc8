/*
 * Builds the AudioListener marker from a definition entry; the text is read only so that a bad one
 * fails, and the component returned is a fresh value with no references to resolve.
 */
#include "quillon_audio/system/listener.hpp"

namespace quillon_audio::system {

quillon_defs::registry::FactoryResult build_audio_listener(const quillon_defs::database::ComponentEntry& entry,
                                                           const quillon_defs::RefContext&) {
    auto marker = quillon_defs::registry::read_component_text<AudioListener>(entry);
    if (!marker) return quillon::unexpected(std::move(marker).error());
    return quillon_defs::registry::BuiltComponent(AudioListener{});
}

}  // namespace quillon_audio::system

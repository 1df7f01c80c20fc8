/*
 * Turns the stored text of an audio bus or a sound definition into a built component. The
 * registry's DefFactory specialisations at the bottom forward to the two builders, which share one
 * shape: read the text, resolve the references in it against the context's ids, then wrap the
 * value. The first failure ends the build and is returned as its error.
 */
#include "quillon_audio/defs.hpp"

namespace quillon_audio::defs {

using quillon_defs::registry::BuiltComponent;
using quillon_defs::registry::FactoryResult;
using quillon_defs::registry::read_component_text;
using quillon_defs::registry::report_ref_error;

FactoryResult build_audio_bus_def(const quillon_defs::database::ComponentEntry& entry,
                                  const quillon_defs::RefContext& context) {
    auto bus = read_component_text<AudioBusDef>(entry);
    if (!bus) return quillon::unexpected(std::move(bus).error());
    // Success here does not show that the reference names a bus; install_sound_library tests that
    // later, once it has the whole database.
    if (bus->parent) {
        if (auto resolved = bus->parent->resolve(context.ids, "parent"); !resolved) {
            return quillon::unexpected(report_ref_error(entry, resolved.error()));
        }
    }
    if (bus->duck) {
        if (auto resolved = bus->duck->by.resolve(context.ids, "duck.by"); !resolved) {
            return quillon::unexpected(report_ref_error(entry, resolved.error()));
        }
    }
    return BuiltComponent(std::move(bus).value());
}

FactoryResult build_sound_def(const quillon_defs::database::ComponentEntry& entry,
                              const quillon_defs::RefContext& context) {
    auto sound = read_component_text<SoundDef>(entry);
    if (!sound) return quillon::unexpected(std::move(sound).error());
    // A sound's bus is not optional, unlike a bus's parent or duck, so it is resolved for every
    // sound.
    if (auto resolved = sound->bus.resolve(context.ids, "bus"); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    return BuiltComponent(std::move(sound).value());
}

}  // namespace quillon_audio::defs

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_audio::defs::AudioBusDef>::build(const ComponentEntry& entry,
                                                                  const RefContext& context) {
    return quillon_audio::defs::build_audio_bus_def(entry, context);
}

FactoryResult DefFactory<quillon_audio::defs::SoundDef>::build(const ComponentEntry& entry, const RefContext& context) {
    return quillon_audio::defs::build_sound_def(entry, context);
}

}  // namespace quillon_defs::registry

/*
 * Reads audio definitions from RON text and checks the resulting values and the diagnostics of
 * refused texts. `entry` wraps a text as a component with a known location, `context` supplies the
 * keys that references may name, and `bus` and `sound` pass both to the builders and unpack the
 * typed result. The builders check form, types and whether a reference exists; value ranges and
 * the kind of the referenced definition are left to the installation. No mod tree or sound file is
 * needed, so the paths in the texts are mere strings.
 */
#include "quillon_audio/defs.hpp"

#include <quillon_defs/database_records.hpp>

#include <gtest/gtest.h>

namespace quillon_audio::defs {
namespace {

using quillon_defs::DefId;
using quillon_defs::RefContext;
using quillon_defs::database::ComponentEntry;
using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::SourceLocation;

// A component entry written at line 3, column 5 of "defs/audio.ron".
ComponentEntry entry(std::string_view component, std::string text) {
    // The path "components.<name>" is the root to which the builders add field names in their
    // diagnostics. The entry has no override location and no field spans, so errors stay at 3:5
    // unless a test adds them.
    return ComponentEntry{std::move(text),
                          SourceLocation{"core", "defs/audio.ron", "components." + std::string(component), 3, 5},
                          std::nullopt,
                          {}};
}

// The keys the references may name.
RefContext context() {
    // Only keys and ids are given, not what the definitions contain. The tests compare resolved
    // references with these numbers, so "core:voice" must come out as DefId 2.
    RefContext refs;
    refs.ids = {{"core:master", DefId{0}}, {"core:music", DefId{1}}, {"core:voice", DefId{2}}};
    return refs;
}

// The builder returns a type-erased component, and `take` gets the AudioBusDef back out of it. A
// refused text hands on its diagnostic unchanged, so tests can look at its path and message.
quillon::Expected<AudioBusDef, Diagnostic> bus(std::string text) {
    auto built = build_audio_bus_def(entry("AudioBusDef", std::move(text)), context());
    if (!built) return quillon::unexpected(std::move(built).error());
    return *std::move(*built).into_any().take<AudioBusDef>();
}

// The same way through `build_sound_def`.
quillon::Expected<SoundDef, Diagnostic> sound(std::string text) {
    auto built = build_sound_def(entry("SoundDef", std::move(text)), context());
    if (!built) return quillon::unexpected(std::move(built).error());
    return *std::move(*built).into_any().take<SoundDef>();
}

TEST(AudioBusDef, EmptyBodyGivesTheDefaults) {
    // The struct name may be left out, and spaces and a trailing comment do not matter.
    for (const char* text : {"()", "AudioBusDef()", "  AudioBusDef ( ) // nothing\n"}) {
        auto def = bus(text);
        ASSERT_TRUE(def.has_value()) << text << ": " << def.error().to_string();
        // Reading an empty body must agree with a default-constructed AudioBusDef; the checks
        // below then fix what those defaults are.
        EXPECT_EQ(*def, AudioBusDef{}) << text;
        EXPECT_FALSE(def->parent.has_value());
        EXPECT_EQ(def->volume, 1.0f);
        EXPECT_TRUE(def->effects.empty());
        EXPECT_FALSE(def->duck.has_value());
    }
}

TEST(AudioBusDef, ReadsEveryFieldAndResolvesTheReferences) {
    // The fields stand in mixed order, with struct names, a trailing comma and an integer cutoff
    // of 40 for a float field, all of which are accepted.
    auto def = bus(R"(AudioBusDef(
        duck: Some(DuckDef(by: "core:voice", volume: 0.25, fade: 1.5)),
        effects: [Reverb(), LowPass(cutoff: 800.0, mix: 1.0), HighPass(cutoff: 40, resonance: 0.5)],
        volume: 0.75,
        parent: Some("core:master"),
    ))");
    ASSERT_TRUE(def.has_value()) << def.error().to_string();
    ASSERT_TRUE(def->parent.has_value());
    EXPECT_EQ(def->parent->id, "core:master");
    EXPECT_EQ(def->parent->resolved, DefId{0});
    EXPECT_EQ(def->volume, 0.75f);
    ASSERT_EQ(def->effects.size(), 3u);
    // Parameters left out take their defaults: feedback 0.9, damping 0.1 and mix 0.5. A cutoff has
    // no default, as the refused texts below show.
    EXPECT_EQ(std::get<Reverb>(def->effects[0]), (Reverb{.feedback = 0.9, .damping = 0.1, .mix = 0.5f}));
    EXPECT_EQ(std::get<LowPass>(def->effects[1]), (LowPass{.cutoff = 800.0, .resonance = 0.0, .mix = 1.0f}));
    EXPECT_EQ(std::get<HighPass>(def->effects[2]), (HighPass{.cutoff = 40.0, .resonance = 0.5, .mix = 0.5f}));
    ASSERT_TRUE(def->duck.has_value());
    EXPECT_EQ(def->duck->by.resolved, DefId{2});
    EXPECT_EQ(def->duck->volume, 0.25f);
    EXPECT_EQ(def->duck->fade, 1.5f);

    // Only `by` is required in a duck. The struct name may be missing here too.
    auto duck_defaults = bus(R"((duck: Some((by: "core:voice"))))");
    ASSERT_TRUE(duck_defaults.has_value());
    EXPECT_EQ(duck_defaults->duck->volume, 0.5f);
    EXPECT_EQ(duck_defaults->duck->fade, 0.3f);
}

TEST(AudioBusDef, RefusesBadTextsAtTheFailingField) {
    struct Case {
        std::string text;
        std::string path;     // the diagnostic's field path
        std::string message;  // a part of the message
    };
    // The path leads to the innermost failing part: a cutoff missing from the first effect gives
    // "effects[0].LowPass.cutoff", while an unknown effect name stops at "effects[0]". With two
    // unknown references, the parent is reported before the duck.
    const Case cases[] = {
        {"Bus()", "components.AudioBusDef", "Expected struct `AudioBusDef` but found `Bus`"},
        {R"((parent: "core:master"))", "components.AudioBusDef.parent", "Expected option"},
        {R"((duck: (by: "core:voice")))", "components.AudioBusDef.duck", "Expected option"},
        {"(effects: [LowPass()])", "components.AudioBusDef.effects[0].LowPass.cutoff", "missing field named `cutoff`"},
        {"(effects: [Reverb(), LowPass(cutoff: \"x\")])", "components.AudioBusDef.effects[1].LowPass.cutoff",
         "Expected float"},
        {"(effects: [Echo()])", "components.AudioBusDef.effects[0]",
         "Unexpected variant named `Echo` in enum `EffectDef`, expected one of `Reverb`, `LowPass`, or `HighPass`"},
        {"(duck: Some(DuckDef(volume: 0.2)))", "components.AudioBusDef.duck.by", "missing field named `by`"},
        {"(volume: 1.0, volume: 1.0)", "components.AudioBusDef", "duplicate field named `volume`"},
        {"(loudness: 2.0)", "components.AudioBusDef.loudness", "Unexpected field named `loudness` in `AudioBusDef`"},
        {R"((parent: Some("master")))", "components.AudioBusDef.parent", "expected a def reference in 'mod:name' form"},
        {"() ()", "components.AudioBusDef", "Non-whitespace trailing characters"},
        {R"((parent: Some("core:nowhere"), duck: Some((by: "core:gone"))))", "components.AudioBusDef.parent",
         "unknown def 'core:nowhere'"},
        {R"((duck: Some((by: "core:gone"))))", "components.AudioBusDef.duck.by", "unknown def 'core:gone'"},
    };
    for (const Case& c : cases) {
        auto def = bus(c.text);
        ASSERT_FALSE(def.has_value()) << c.text;
        EXPECT_EQ(def.error().path, c.path) << c.text;
        // Only a part of the message is compared, so wording around it may differ.
        EXPECT_NE(def.error().message.find(c.message), std::string::npos) << c.text << ": " << def.error().message;
        EXPECT_EQ(def.error().file, "defs/audio.ron");
    }
}

TEST(AudioBusDef, ReferencesNeedOnlyExist) {
    // A parent without an AudioBusDef, and the bus's own key, are for the installation to refuse.
    auto def = bus(R"((parent: Some("core:music"), duck: Some((by: "core:music"))))");
    ASSERT_TRUE(def.has_value());
    // "core:music" is found by its key alone; nothing here says that it is a bus.
    EXPECT_EQ(def->parent->resolved, DefId{1});
}

TEST(SoundDef, FileAndBusSufficeAndTheRestDefaults) {
    auto def = sound(R"((file: "sounds/click.wav", bus: "core:voice"))");
    ASSERT_TRUE(def.has_value()) << def.error().to_string();
    EXPECT_EQ(def->file, "sounds/click.wav");
    EXPECT_EQ(def->bus.resolved, DefId{2});
    EXPECT_EQ(def->volume, 1.0f);
    EXPECT_EQ(def->pitch, 1.0f);
    EXPECT_FALSE(def->looping);
    EXPECT_FALSE(def->stream);
    EXPECT_EQ(def->fade_in, 0.0f);
    // These defaults also satisfy the range checks made at installation, so a sound needs no more
    // than its file and bus.
    EXPECT_EQ(def->max_voices, 8u);
    EXPECT_EQ(def->min_distance, 1.0f);
    EXPECT_EQ(def->max_distance, 100.0f);

    auto full = sound(R"(SoundDef(file: "m.ogg", bus: "core:music", volume: 0.5, pitch: 2.0, looping: true,
                                  stream: true, fade_in: 1.0, max_voices: 0, min_distance: 2.0, max_distance: 50.0))");
    ASSERT_TRUE(full.has_value()) << full.error().to_string();
    // Zero voices is a readable number. Refusing it is the installation's part.
    EXPECT_EQ(full->max_voices, 0u);
    EXPECT_TRUE(full->looping && full->stream);
    EXPECT_EQ(full->max_distance, 50.0f);
}

TEST(SoundDef, RefusesBadTexts) {
    struct Case {
        std::string text;
        std::string path;
        std::string message;
    };
    // `max_voices` is an unsigned 32-bit number, so −1 and 4294967296 (2^32) are out of bounds,
    // and 4294967295 is the largest that can be read. `looping: 1` shows that numbers are not
    // taken for booleans.
    const Case cases[] = {
        {R"((bus: "core:voice"))", "components.SoundDef.file", "missing field named `file`"},
        {R"((file: "a.wav"))", "components.SoundDef.bus", "missing field named `bus`"},
        {R"((file: "a.wav", bus: "core:voice", max_voices: -1))", "components.SoundDef.max_voices",
         "Integer is out of bounds"},
        {R"((file: "a.wav", bus: "core:voice", max_voices: 4294967296))", "components.SoundDef.max_voices",
         "Integer is out of bounds"},
        {R"((file: "a.wav", bus: "core:voice", looping: 1))", "components.SoundDef.looping", "Expected boolean"},
        {R"((file: "a.wav", bus: "core:elsewhere"))", "components.SoundDef.bus", "unknown def 'core:elsewhere'"},
    };
    for (const Case& c : cases) {
        auto def = sound(c.text);
        ASSERT_FALSE(def.has_value()) << c.text;
        EXPECT_EQ(def.error().path, c.path) << c.text;
        EXPECT_NE(def.error().message.find(c.message), std::string::npos) << c.text << ": " << def.error().message;
    }
    // The largest voice count is read.
    EXPECT_EQ(sound(R"((file: "a.wav", bus: "core:voice", max_voices: 4294967295))")->max_voices, 4294967295u);
}

TEST(AudioDefs, ErrorsMoveToTheRecordedFieldSpan) {
    // The cutoff is missing, but no span is recorded for the cutoff itself.
    ComponentEntry patched = entry("AudioBusDef", "(effects: [LowPass()])");
    patched.override_location = SourceLocation{"patcher", "patches/p.ron", "components.AudioBusDef", 9, 2};
    // `effects` is the nearest enclosing field with a span, so its 12:14 is used ahead of the
    // override's 9:2 and the entry's own 3:5.
    patched.spans.emplace("components.AudioBusDef.effects",
                          SourceLocation{"patcher", "patches/p.ron", "components.AudioBusDef.effects", 12, 14});
    auto built = build_audio_bus_def(patched, context());
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().mod, "patcher");
    EXPECT_EQ(built.error().line, 12u);
    EXPECT_EQ(built.error().column, 14u);
    // Only the location moves up to the enclosing field; the path still names the cutoff.
    EXPECT_EQ(built.error().path, "components.AudioBusDef.effects[0].LowPass.cutoff");
}

}  // namespace
}  // namespace quillon_audio::defs

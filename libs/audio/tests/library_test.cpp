/*
 * Installs sound libraries from temporary mod trees and checks the order of the entries, the
 * copied values, the limits and the exact error texts. AudioTree writes definitions and sound
 * files, builds the database and runs the installation; `install_error` turns the outcome into
 * "key: message" or "installed", which the case tables compare. Buses are checked before sounds,
 * and the first failing definition in key order ends the installation with its error.
 * WatchedSource and LibraryWarnings stand in for the source and the log sink where a test must see
 * how files are read or what is logged.
 */
#include "quillon_audio/library.hpp"

#include "audio_fixture.hpp"

#include <quillon_base/log.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include <cstring>

namespace quillon_audio::library {
namespace {

using quillon_mixer::SoundFileFormat;
using system::SoundData;
using test::AudioTree;

// A tree with the bus "core:sfx" and the sound file "sounds/tone.wav".
AudioTree with_bus() {
    AudioTree tree;
    // A quarter of a second at 48 kHz is 12,000 frames. The total-size test relies on this length
    // to know what the file holds.
    tree.bus("core:sfx").file("sounds/tone.wav", test::sine(440.0, 0.25));
    return tree;
}

std::vector<std::string> bus_names(const system::SoundLibrary& library) {
    std::vector<std::string> names;
    for (const auto& bus : library.buses) names.push_back(bus.name);
    return names;
}

TEST(SoundLibrary, BusesComeParentsFirstThenByKey) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> buses;
        std::vector<std::string> order;
    };
    // Key order decides only among buses whose parent is already placed. In the last case "core:a"
    // has the smallest key but must wait for "core:z", so "core:m" and "core:z" come first.
    const Case cases[] = {
        {{{"core:c", R"((parent: Some("core:b")))"}, {"core:b", R"((parent: Some("core:a")))"}, {"core:a", "()"}},
         {"core:a", "core:b", "core:c"}},
        {{{"core:b", "()"}, {"core:a", "()"}}, {"core:a", "core:b"}},
        {{{"core:a", R"((parent: Some("core:z")))"}, {"core:z", "()"}, {"core:m", "()"}},
         {"core:m", "core:z", "core:a"}},
    };
    for (const Case& c : cases) {
        AudioTree tree;
        // The definitions are added in the order of the case, which must not influence the result.
        for (const auto& [key, body] : c.buses) tree.bus(key, body);
        EXPECT_EQ(bus_names(tree.library()), c.order);
    }
}

TEST(SoundLibrary, BusEntriesCopyTheirDefinition) {
    AudioTree tree;
    tree.bus("core:master", "(volume: 0.8)")
        .bus("core:voice")
        .bus("core:music", R"((parent: Some("core:master"), effects: [LowPass(cutoff: 500.0)],
                              duck: Some((by: "core:voice", volume: 0.3, fade: 0.25))))");
    const system::SoundLibrary library = tree.library();
    ASSERT_EQ(library.buses.size(), 3u);
    // Index 1, because "core:music" can follow as soon as its parent "core:master" is placed, and
    // its key comes before "core:voice".
    const system::BusEntry& music = library.buses[1];
    EXPECT_EQ(music.name, "core:music");
    EXPECT_EQ(music.parent, "core:master");
    // The entry names the ducking bus by its key, not by the DefId the definition was resolved to.
    EXPECT_EQ(music.duck, (system::DuckEntry{"core:voice", 0.3f, 0.25f}));
    ASSERT_EQ(music.effects.size(), 1u);
    EXPECT_EQ(std::get<defs::LowPass>(music.effects[0]).cutoff, 500.0);
    EXPECT_EQ(library.buses[0].volume, 0.8f);
}

TEST(SoundLibrary, BusChecksAndTheirMessages) {
    struct Case {
        std::string body;
        std::string error;  // "installed" when it passes
    };
    // Both ends of a range belong to it: cutoffs of 20 and 20000 pass, 19.9 and 20000.5 do not.
    // NaN must be refused as well, although it compares false with both ends. An abstract bus can
    // be referenced but does not count as a bus, and a bus that is its own parent is the shortest
    // cycle.
    const Case cases[] = {
        {"(effects: [LowPass(cutoff: 20.0)])", "installed"},
        {"(effects: [HighPass(cutoff: 20000.0)])", "installed"},
        {"(effects: [LowPass(cutoff: 19.9)])", "core:bus: effect cutoff must be within 20..=20000 Hz"},
        {"(effects: [HighPass(cutoff: 20000.5)])", "core:bus: effect cutoff must be within 20..=20000 Hz"},
        {"(effects: [LowPass(cutoff: NaN)])", "core:bus: effect cutoff must be within 20..=20000 Hz"},
        {"(effects: [LowPass(cutoff: 100.0, resonance: 1.5)])", "core:bus: effect resonance must be within 0..=1"},
        {"(effects: [Reverb(feedback: -0.1)])", "core:bus: effect feedback must be within 0..=1"},
        {"(effects: [Reverb(damping: 2.0)])", "core:bus: effect damping must be within 0..=1"},
        {"(effects: [Reverb(mix: 1.1)])", "core:bus: effect mix must be within 0..=1"},
        // The first effect in the list is checked first, each parameter in its order.
        {"(effects: [Reverb(mix: 3.0), LowPass(cutoff: 1.0)])", "core:bus: effect mix must be within 0..=1"},
        {"(effects: [LowPass(cutoff: 1.0, mix: 3.0)])", "core:bus: effect cutoff must be within 20..=20000 Hz"},
        {R"((duck: Some((by: "core:other", volume: 1.5))))", "core:bus: duck.volume must be within 0..=1"},
        {R"((duck: Some((by: "core:other", fade: 61.0))))", "core:bus: duck.fade must be within 0..=60"},
        {R"((duck: Some((by: "core:other", fade: 60.0))))", "installed"},
        {"(volume: 4.5)", "core:bus: volume must be within 0..=4"},
        {"(volume: -0.5)", "core:bus: volume must be within 0..=4"},
        {"(volume: 4.0)", "installed"},
        {R"((duck: Some((by: "core:bus"))))", "core:bus: a bus cannot duck itself"},
        {R"((duck: Some((by: "core:sound"))))", "core:bus: duck.by 'core:sound' is not an AudioBusDef"},
        {R"((parent: Some("core:sound")))", "core:bus: parent 'core:sound' is not an AudioBusDef"},
        {R"((parent: Some("core:abstract")))", "core:bus: parent 'core:abstract' is not an AudioBusDef"},
        {R"((parent: Some("core:bus")))", "core:bus: bus parents form a cycle"},
    };
    for (const Case& c : cases) {
        AudioTree tree;
        // The tree holds the definitions that the cases refer to. They are valid themselves, down
        // to the short file of "core:sound", so an error can only come from "core:bus".
        tree.bus("core:bus", c.body)
            .bus("core:other")
            .def("core:abstract", {{"AudioBusDef", "()"}}, true)
            .def("core:sound", {{"SoundDef", R"((file: "none.wav", bus: "core:other"))"}})
            .file("none.wav", test::constant(0.01, 0.1f));
        EXPECT_EQ(tree.install_error(), c.error) << c.body;
    }
}

TEST(SoundLibrary, ParentCyclesAreReportedAtTheFirstBusInKeyOrder) {
    AudioTree tree;
    // "core:b" is written first, yet the error names "core:a", the first member of the cycle in
    // key order. "core:c" stands outside the cycle and is not blamed.
    tree.bus("core:b", R"((parent: Some("core:a")))").bus("core:a", R"((parent: Some("core:b")))").bus("core:c");
    EXPECT_EQ(tree.install_error(), "core:a: bus parents form a cycle");
}

TEST(SoundLibrary, SoundChecksAndTheirMessages) {
    struct Case {
        std::string fields;
        std::string error;
    };
    // The distances must differ and be finite: 5.0 with 5.0 is refused, and so is an infinite
    // maximum. A pitch of 0.25 is just allowed, 0.2 is not.
    const Case cases[] = {
        {"pitch: 0.25", "installed"},
        {"pitch: 4.0", "installed"},
        {"pitch: 0.2", "core:s: pitch must be within 0.25..=4"},
        {"fade_in: 60.0", "installed"},
        {"fade_in: 60.5", "core:s: fade_in must be within 0..=60"},
        {"max_voices: 0", "core:s: max_voices must be positive"},
        {"min_distance: 0.0", "core:s: distances need 0 < min_distance < max_distance"},
        {"min_distance: 5.0, max_distance: 5.0", "core:s: distances need 0 < min_distance < max_distance"},
        {"min_distance: 1.0, max_distance: inf", "core:s: distances need 0 < min_distance < max_distance"},
        {"min_distance: 1.0, max_distance: 100.0", "installed"},
        {"volume: 4.1", "core:s: volume must be within 0..=4"},
        // The order: bus, volume, then pitch, fade-in, voices and distances.
        {"volume: 9.0, pitch: 0.0", "core:s: volume must be within 0..=4"},
        {"pitch: 0.0, max_voices: 0", "core:s: pitch must be within 0.25..=4"},
    };
    for (const Case& c : cases) {
        AudioTree tree = with_bus();
        // The bus and the file are valid, so the added fields alone decide the outcome.
        tree.sound("core:s", R"((file: "sounds/tone.wav", bus: "core:sfx", )" + c.fields + ")");
        EXPECT_EQ(tree.install_error(), c.error) << c.fields;
    }
}

TEST(SoundLibrary, SoundsNeedABusAndAReadableFile) {
    struct Case {
        std::string body;
        std::string error;
    };
    // The errors are beginnings only. After the file's name comes the reason given by the file
    // system or the decoder, which these cases leave open.
    const Case cases[] = {
        {R"((file: "sounds/tone.wav", bus: "core:plain"))", "core:s: bus 'core:plain' is not an AudioBusDef"},
        {R"((file: "sounds/tone.wav", bus: "core:abstract"))", "core:s: bus 'core:abstract' is not an AudioBusDef"},
        {R"((file: "sounds/missing.wav", bus: "core:sfx"))", "core:s: VFS 'sounds/missing.wav': "},
        {R"((file: "sounds/notes.txt", bus: "core:sfx"))", "core:s: sounds/notes.txt: "},
        {R"((file: "sounds/notes.txt", bus: "core:sfx", stream: true))", "core:s: sounds/notes.txt: "},
    };
    for (const Case& c : cases) {
        AudioTree tree = with_bus();
        // "core:plain" exists, so the reference resolves, but its only component is a listener and
        // it cannot serve as a bus.
        tree.def("core:plain", {{"AudioListener", "()"}})
            .def("core:abstract", {{"AudioBusDef", "()"}}, true)
            .text_file("sounds/notes.txt", "these are notes, not sound")
            .sound("core:s", c.body);
        const std::string error = tree.install_error();
        // `rfind` from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.body << " → " << error;
        EXPECT_GT(error.size(), c.error.size() - 2) << c.body;
    }
}

/// Reads through another source, keeping the most bytes any one read asked for.
class WatchedSource final : public quillon_vfs::AssetSource {
public:
    // The inner source is held by reference and must outlive this one.
    explicit WatchedSource(const quillon_vfs::AssetSource& inner) : inner_(inner) {}
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        // An unbounded read counts as the largest possible request, so it cannot pass for a
        // bounded one.
        most_asked = SIZE_MAX;
        return inner_.read(path);
    }
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read_at_most(std::string_view path,
                                                                          std::size_t max_bytes) const override {
        most_asked = std::max(most_asked, max_bytes);
        return inner_.read_at_most(path, max_bytes);
    }
    quillon::Expected<std::uint64_t, quillon_vfs::VfsError> file_size(std::string_view path) const override {
        // Asking for a size is not counted, as it reads none of the file's bytes.
        return inner_.file_size(path);
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view prefix) const override {
        return inner_.list(prefix);
    }
    // Mutable because the source's methods are const. Zero means that nothing has been asked for
    // yet.
    mutable std::size_t most_asked = 0;

private:
    const quillon_vfs::AssetSource& inner_;
};

// A file over the limit is refused from its size, before any of it is read (a sparse file
// of the limit and one byte, which reading would take 128 MiB of memory for); one of the
// limit is read with a bound.
TEST(SoundLibrary, AnOversizedFileIsRefusedBeforeItIsRead) {
    // Streamed sounds keep their file's bytes in memory, so the limit holds for them too.
    for (const bool stream : {false, true}) {
        AudioTree tree = with_bus();
        tree.sparse_file("sounds/huge.wav", MAX_SOUND_FILE_BYTES + 1)
            .sound("core:s", std::string(R"((file: "sounds/huge.wav", bus: "core:sfx", stream: )") +
                                 (stream ? "true" : "false") + ")");
        WatchedSource watched(tree.source());
        // The database is built through the tree's own source, so reads of the definition files do
        // not count in `watched`.
        auto installed = install_sound_library(tree.database(), watched);
        ASSERT_FALSE(installed.has_value());
        EXPECT_EQ(installed.error().to_string(),
                  "audio def 'core:s': sounds/huge.wav: sound file is larger than 134217728 bytes");
        EXPECT_EQ(watched.most_asked, 0u) << "stream " << stream;
    }
    AudioTree tree = with_bus();
    tree.sound("core:s", R"((file: "sounds/tone.wav", bus: "core:sfx"))");
    WatchedSource watched(tree.source());
    ASSERT_TRUE(install_sound_library(tree.database(), watched).has_value());
    // One byte more than the limit lets the reader tell a file of exactly the limit from a longer
    // one without reading further.
    EXPECT_EQ(watched.most_asked, MAX_SOUND_FILE_BYTES + 1);
}

// All sounds together are bounded: the sound that takes the sum past the limit is refused,
// named with its file. A sound decoded whole holds its frames, a streamed one its file.
TEST(SoundLibrary, AllSoundsTogetherHoldAtMostTheTotal) {
    const std::vector<test::Frame> tone = test::sine(440.0, 0.25);
    // Despite its name this is a size in bytes: 12,000 frames of two floats, 96,000 bytes with
    // four-byte floats.
    const std::uint64_t frames = tone.size() * sizeof(quillon_mixer::Frame);
    AudioTree tree = with_bus();
    const std::uint64_t file = tree.file_size("sounds/tone.wav");
    // Both get the same tone as "sounds/tone.wav", so `file` is the size of all three.
    tree.file("sounds/b.wav", tone).file("sounds/c.wav", tone);
    tree.sound("core:a", R"((file: "sounds/tone.wav", bus: "core:sfx"))")
        .sound("core:b", R"((file: "sounds/b.wav", bus: "core:sfx", stream: true))")
        .sound("core:c", R"((file: "sounds/c.wav", bus: "core:sfx"))");
    struct Case {
        std::uint64_t limit;
        std::string outcome;
    };
    // The sum grows in key order: "core:a" adds its frames, the streamed "core:b" its file,
    // "core:c" its frames again. A sum equal to the limit passes, and one byte less refuses the
    // last sound. With `frames + file - 1` the sum already breaks at "core:b", and with `frames -
    // 1` at "core:a".
    const Case cases[] = {
        {2 * frames + file, "installed"},
        {2 * frames + file - 1,
         fmt::format("core:c: sounds/c.wav: sounds together would hold more than {} bytes", 2 * frames + file - 1)},
        {frames + file - 1,
         fmt::format("core:b: sounds/b.wav: sounds together would hold more than {} bytes", frames + file - 1)},
        {frames - 1, fmt::format("core:a: sounds/tone.wav: sounds together would hold more than {} bytes", frames - 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(tree.install_error(c.limit), c.outcome) << c.limit;
}

TEST(SoundLibrary, ACutFileFailsAlikeDecodedWholeOrStreamed) {
    const std::vector<test::Frame> tone = test::sine(440.0, 2.0);
    struct Case {
        SoundFileFormat format;
        const char* file;
        double kept;
    };
    const Case cases[] = {
        {SoundFileFormat::Flac, "sounds/cut.flac", 0.95},
        {SoundFileFormat::OggVorbis, "sounds/cut.ogg", 0.5},
        {SoundFileFormat::Wav, "sounds/cut.wav", 0.5},
        {SoundFileFormat::Mp3, "sounds/cut.mp3", 0.5},
    };
    for (const Case& c : cases) {
        std::string errors[2];
        // `stream` also serves as the index: `errors[0]` is the sound decoded whole, `errors[1]`
        // the streamed one.
        for (const bool stream : {false, true}) {
            AudioTree tree = with_bus();
            tree.file(c.file, tone, c.format).cut(c.file, c.kept);
            tree.sound("core:s", std::string(R"((file: ")") + c.file + R"(", bus: "core:sfx", stream: )" +
                                     (stream ? "true" : "false") + ")");
            errors[stream] = tree.install_error();
        }
        EXPECT_EQ(errors[0].rfind(std::string("core:s: ") + c.file + ": ", 0), 0u) << errors[0];
        // The 2 stands for the ": " after the file name, so some reason must follow it.
        EXPECT_GT(errors[0].size(), std::string("core:s: ").size() + std::strlen(c.file) + 2) << errors[0];
        // A streamed sound must fail at installation with the same text, not later while it plays.
        EXPECT_EQ(errors[1], errors[0]) << "streamed and decoded whole";
    }
}

// Records warnings while in scope.
class LibraryWarnings : public quillon::log::Sink {
public:
    // The level is global and the destructor does not put it back, so the test has to do that
    // itself.
    LibraryWarnings() { quillon::log::set_max_level(quillon::log::LevelFilter::Warn); }
    std::vector<std::string> lines;
    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& r) override {
        // `enabled` lets all records through, so the level is checked here.
        if (r.level == quillon::log::Level::Warn)
            lines.push_back(std::string(r.target) + ": " + std::string(r.message));
    }
    void flush() override {}
};

TEST(SoundLibrary, AFileLongerThanItsHeaderStatesLoadsWithOneWarningNamingIt) {
    const std::vector<test::Frame> tone = test::sine(440.0, 0.5);
    auto mp3 = quillon_mixer::encode_sound(tone, test::RATE, SoundFileFormat::Mp3).value();
    // The Xing header's frame count (after its four flag bytes) halved.
    const std::string_view tag = "Xing";
    const auto at = static_cast<std::size_t>(std::search(mp3.begin(), mp3.end(), tag.begin(), tag.end()) - mp3.begin());
    // When the tag is not found, `at` equals the size, and the write below would land outside the
    // buffer.
    ASSERT_LT(at, mp3.size());
    // The tag and the flags take four bytes each, and the count follows as a big-endian number in
    // bytes 8 to 11. Half a second is some twenty MP3 frames, so the whole count sits in byte 11
    // and halving that byte halves it.
    mp3[at + 11] = static_cast<std::uint8_t>(mp3[at + 11] / 2);
    for (const bool stream : {false, true}) {
        AudioTree tree = with_bus();
        tree.text_file("sounds/long.mp3", std::string_view(reinterpret_cast<const char*>(mp3.data()), mp3.size()));
        tree.sound("core:long", std::string(R"((file: "sounds/long.mp3", bus: "core:sfx", stream: )") +
                                    (stream ? "true" : "false") + ")");
        // The test keeps its own share of the sink, so the lines can still be read after the
        // logger has let go of it.
        auto sink = std::make_shared<LibraryWarnings>();
        quillon::log::set_sink(sink);
        // The sink must be in place before this call, since the warning comes during installation.
        const system::SoundLibrary library = tree.library();
        // The sink and the level are global, so both are reset before the checks, for the next
        // round and for other tests.
        quillon::log::set_sink(nullptr);
        quillon::log::set_max_level(quillon::log::LevelFilter::Off);
        EXPECT_EQ(library.sounds.size(), 1u);
        // Exactly one warning, whether the sound is decoded whole or streamed.
        ASSERT_EQ(sink->lines.size(), 1u);
        EXPECT_TRUE(sink->lines[0].starts_with(
            "quillon_audio::library: sound 'core:long' (sounds/long.mp3): sound goes on for "))
            << sink->lines[0];
    }
}

TEST(SoundLibrary, BusesAreCheckedBeforeSoundsAndSoundsInKeyOrder) {
    AudioTree tree = with_bus();
    tree.sound("core:a", R"((file: "sounds/tone.wav", bus: "core:sfx", pitch: 9.0))")
        .sound("core:b", R"((file: "sounds/tone.wav", bus: "core:sfx", pitch: 0.0))")
        .bus("core:z", "(volume: 7.0)");
    // "core:z" is last in key order but is a bus, so it is reported ahead of the two faulty
    // sounds.
    EXPECT_EQ(tree.install_error(), "core:z: volume must be within 0..=4");

    AudioTree sounds = with_bus();
    sounds.sound("core:b", R"((file: "sounds/tone.wav", bus: "core:sfx", pitch: 0.0))")
        .sound("core:a", R"((file: "sounds/tone.wav", bus: "core:sfx", fade_in: 99.0))");
    // Both sounds are out of range. "core:a" is named although it was added second.
    EXPECT_EQ(sounds.install_error(), "core:a: fade_in must be within 0..=60");
}

TEST(SoundLibrary, AbstractDefinitionsAreNotInstalled) {
    AudioTree tree = with_bus();
    // A volume of 9 and a missing file would both be refused if abstract definitions were checked,
    // so a successful installation shows that they are passed over.
    tree.def("core:base_bus", {{"AudioBusDef", "(volume: 9.0)"}}, true)
        .def("core:base_sound", {{"SoundDef", R"((file: "missing.wav", bus: "core:sfx"))"}}, true);
    const system::SoundLibrary library = tree.library();
    EXPECT_EQ(bus_names(library), std::vector<std::string>{"core:sfx"});
    EXPECT_TRUE(library.sounds.empty());
}

TEST(SoundLibrary, SoundEntriesInEveryFormatStaticOrStreaming) {
    const std::vector<test::Frame> tone = test::sine(440.0, 0.25);
    AudioTree tree = with_bus();
    const std::pair<SoundFileFormat, std::string> files[] = {{SoundFileFormat::Wav, "a.wav"},
                                                             {SoundFileFormat::Flac, "a.flac"},
                                                             {SoundFileFormat::OggVorbis, "a.ogg"},
                                                             {SoundFileFormat::Mp3, "a.mp3"}};
    for (const auto& [format, file] : files) {
        tree.file("sounds/" + file, tone, format);
        // Cutting off "a." leaves the extension as the name: "a.flac" becomes "core:flac" and
        // "core:flac_stream".
        const std::string name = file.substr(2);
        tree.sound("core:" + name, R"((file: "sounds/)" + file + R"(", bus: "core:sfx", volume: 0.5, pitch: 2.0,
                                      looping: true, fade_in: 0.5, max_voices: 3, min_distance: 2.0, max_distance: 9.0))");
        tree.sound("core:" + name + "_stream", R"((file: "sounds/)" + file + R"(", bus: "core:sfx", stream: true))");
    }
    const system::SoundLibrary library = tree.library();
    // Four formats, once decoded whole and once streamed.
    ASSERT_EQ(library.sounds.size(), 8u);
    for (const auto& [format, file] : files) {
        const std::string name = "core:" + file.substr(2);
        SCOPED_TRACE(name);
        const system::SoundEntry& entry = library.sounds.at(name);
        EXPECT_EQ(entry.name, name);
        EXPECT_EQ(entry.bus, "core:sfx");
        EXPECT_EQ(entry.pitch, 2.0);
        EXPECT_EQ(entry.max_voices, 3u);
        EXPECT_EQ(entry.volume, 0.5f);
        EXPECT_EQ(entry.fade_in, 0.5f);
        EXPECT_EQ(entry.min_distance, 2.0f);
        EXPECT_EQ(entry.max_distance, 9.0f);
        EXPECT_TRUE(entry.looping);
        EXPECT_FALSE(entry.code_registered);
        const auto* decoded = std::get_if<SoundData::Static>(&entry.data.value);
        ASSERT_NE(decoded, nullptr);
        // The tolerance leaves room for formats that pad the sound to whole blocks when encoding.
        EXPECT_NEAR(decoded->sound->duration(), 0.25, 0.05);
        const auto* streamed = std::get_if<SoundData::Streaming>(&library.sounds.at(name + "_stream").data.value);
        ASSERT_NE(streamed, nullptr);
        // The streamed entry keeps the encoded bytes of the file instead of decoded frames.
        EXPECT_GT(streamed->bytes->size(), 100u);
    }
}

TEST(SoundLibrary, TheHelpersCheckTheirRule) {
    EXPECT_TRUE(check_volume("k:v", 0.0f).has_value());
    EXPECT_EQ(check_volume("k:v", 4.01f).error().to_string(), "audio def 'k:v': volume must be within 0..=4");
    // The helper takes the parameter's name only to put it into the message.
    EXPECT_EQ(check_effect_unit("k:v", "mix", -0.01).error().to_string(),
              "audio def 'k:v': effect mix must be within 0..=1");
    // The voice count goes in as a bool, whether it is positive, so the helper does not depend on
    // the number itself. The two last values are the distances, with 1 < 2 as the rule requires.
    EXPECT_TRUE(validate_sound_defs("k:v", 1.0f, 0.0f, true, 1.0f, 2.0f).has_value());
    EXPECT_EQ(validate_sound_defs("k:v", 1.0f, 0.0f, false, 1.0f, 2.0f).error().to_string(),
              "audio def 'k:v': max_voices must be positive");
}

}  // namespace
}  // namespace quillon_audio::library

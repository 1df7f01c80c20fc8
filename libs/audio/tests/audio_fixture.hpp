#pragma once
// Fixtures of the audio tests: a temporary mod tree with audio definitions and generated
// sound files, the database built from it, an audio system on the offline engine, and
// offline rendering through it.

#include "quillon_audio/defs.hpp"
#include "quillon_audio/library.hpp"
#include "quillon_audio/system.hpp"
#include "quillon_audio/system/bus_graph.hpp"
#include "quillon_audio/system/listener.hpp"

#include <quillon_defs/database.hpp>
#include <quillon_mixer/encoder.hpp>
#include <quillon_vfs/dir_source.hpp>

#include "quillon_test/temp_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace quillon_audio::system {
inline void PrintTo(const AudioError& error, std::ostream* os) { *os << error.to_string(); }
}  // namespace quillon_audio::system

namespace quillon_audio::test {

using quillon_mixer::Frame;
using system::AudioError;
using system::AudioSystem;

inline constexpr std::uint32_t RATE = 48'000;

/// The registry with the three audio definition types.
inline quillon_defs::registry::ComponentRegistry audio_registry() {
    using namespace quillon_defs::registry;
    ComponentRegistry registry;
    EXPECT_TRUE(register_def_type<defs::AudioBusDef>(registry, "AudioBusDef").has_value());
    EXPECT_TRUE(register_def_type<defs::SoundDef>(registry, "SoundDef").has_value());
    EXPECT_TRUE(register_def_type<system::AudioListener>(registry, "AudioListener").has_value());
    return registry;
}

/// `seconds` of a constant `value` (both channels).
inline std::vector<Frame> constant(double seconds, float value) {
    return std::vector<Frame>(static_cast<std::size_t>(std::llround(seconds * RATE)), Frame{value, value});
}

/// `seconds` of a sine of `frequency` at `amplitude`.
inline std::vector<Frame> sine(double frequency, double seconds, float amplitude = 0.5f) {
    std::vector<Frame> frames(static_cast<std::size_t>(std::llround(seconds * RATE)));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const float v = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / RATE));
        frames[i] = {v, v};
    }
    return frames;
}

/// A mod tree of definitions and sound files, read through a directory source.
class AudioTree {
public:
    AudioTree()
        : dir_(std::make_unique<quillon_test::TempDir>()),
          source_(quillon_vfs::DirSource::create(dir_->path()).value()) {}

    /// The definition `key` with `components` (name to RON text).
    AudioTree& def(const std::string& key, const std::map<std::string, std::string>& components,
                   bool abstract = false) {
        const std::string mod = key.substr(0, key.find(':'));
        const std::string name = key.substr(key.find(':') + 1);
        std::string text = "(id: \"" + key + "\", abstract: " + (abstract ? "true" : "false") + ", components: {";
        for (const auto& [component, body] : components) text += "\"" + component + "\": " + body + ", ";
        text += "})";
        dir_->write(mod + "/defs/" + name + ".ron", text);
        mods_.insert(mod);
        return *this;
    }
    /// A bus definition.
    AudioTree& bus(const std::string& key, const std::string& body = "()") { return def(key, {{"AudioBusDef", body}}); }
    /// A sound definition.
    AudioTree& sound(const std::string& key, const std::string& body) { return def(key, {{"SoundDef", body}}); }

    /// A sound file of `frames` at `path`.
    AudioTree& file(const std::string& path, const std::vector<Frame>& frames,
                    quillon_mixer::SoundFileFormat format = quillon_mixer::SoundFileFormat::Wav) {
        auto bytes = quillon_mixer::encode_sound(frames, RATE, format);
        EXPECT_TRUE(bytes.has_value());
        dir_->write(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        return *this;
    }
    /// The file at `path` cut to its first `kept` fraction of bytes, as a broken download
    /// leaves it.
    AudioTree& cut(const std::string& path, double kept) {
        const std::string bytes = quillon_test::read_file(dir_->path() / path);
        dir_->write(path, std::string_view(bytes).substr(0, static_cast<std::size_t>(bytes.size() * kept)));
        return *this;
    }
    /// A sparse file of `size` zero bytes, which takes no room on disk.
    AudioTree& sparse_file(const std::string& path, std::uint64_t size) {
        dir_->write(path, "");
        std::filesystem::resize_file(dir_->path() / path, size);
        return *this;
    }
    /// The size of the file at `path`.
    std::uint64_t file_size(const std::string& path) const { return std::filesystem::file_size(dir_->path() / path); }
    /// A file of any text.
    AudioTree& text_file(const std::string& path, std::string_view text) {
        dir_->write(path, text);
        return *this;
    }

    quillon_defs::database::DefDatabase database() const {
        std::vector<quillon_defs::database::ModFolder> folders;
        for (const std::string& mod : mods_) folders.push_back({mod, mod + "/defs"});
        auto built = quillon_defs::database::build_def_database(*source_, folders, {}, audio_registry());
        if (!built) {
            for (const auto& d : built.error()) ADD_FAILURE() << d.to_string();
            return {};
        }
        return std::move(*built);
    }

    quillon::Expected<system::SoundLibrary, AudioError> install(
        std::uint64_t max_total_bytes = library::MAX_SOUND_LIBRARY_BYTES) const {
        return library::install_sound_library(database(), *source_, max_total_bytes);
    }
    /// The error of `install`, as `install_error` gives it, or "installed".
    std::string install_error(std::uint64_t max_total_bytes) const {
        auto installed = install(max_total_bytes);
        if (installed) return "installed";
        const auto* def = std::get_if<AudioError::Def>(&installed.error().value());
        return def != nullptr ? def->key + ": " + def->message : installed.error().to_string();
    }
    /// The library, which must install.
    system::SoundLibrary library() const {
        auto installed = install();
        EXPECT_TRUE(installed.has_value()) << (installed ? "" : installed.error().to_string());
        return installed ? std::move(*installed) : system::SoundLibrary{};
    }
    /// The message of the error the installation must fail with, "key: message".
    std::string install_error() const { return install_error(library::MAX_SOUND_LIBRARY_BYTES); }

    const quillon_vfs::AssetSource& source() const { return *source_; }

private:
    std::unique_ptr<quillon_test::TempDir> dir_;  // movable trees
    std::shared_ptr<quillon_vfs::DirSource> source_;
    std::set<std::string> mods_;
};

/// An audio system on the offline engine.
inline AudioSystem offline_system() {
    auto made = system::create_audio_system_on(system::AudioOutput{
        system::AudioOutputKind::Silent, quillon_mixer::Engine::offline(system::engine_settings(), RATE)});
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

/// An offline system with the buses of `tree` built (a failure fails the test).
inline AudioSystem installed(const AudioTree& tree) {
    AudioSystem system = offline_system();
    auto built = system::build_bus_graph(system, tree.library());
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().to_string());
    return system;
}

/// Renders `blocks` blocks of 128 frames through the system's engine: the test tap.
inline std::vector<Frame> render(AudioSystem& system, std::size_t blocks) {
    std::vector<Frame> out(blocks * 128);
    for (std::size_t b = 0; b < blocks; ++b) {
        system.output.engine.process_block(std::span<Frame>(out).subspan(b * 128, 128));
    }
    return out;
}

/// The level in dB of one sample relative to `reference` (−inf for silence).
inline double db_of(float sample, float reference) { return 20.0 * std::log10(std::fabs(sample) / reference); }

}  // namespace quillon_audio::test

// Sound containers whose headers state a length, built byte by byte here: each read whole,
// each refused when cut short, each cut inside a chunk header refused; the containers that
// are not read refused by name.
#include "quillon_mixer/decoder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace quillon_mixer::containers_test {
namespace {

constexpr std::uint32_t RATE = 48'000;
// A tenth of a second; at 4 bytes per 16-bit stereo frame this makes 19,200 bytes of samples.
constexpr std::uint32_t FRAMES = 4'800;

// Appends fields to `out` in file order. Each method returns the builder, so a chain of calls
// reads like the layout of the header it writes.
class Bytes {
public:
    quillon::Bytes out;

    Bytes& text(std::string_view tag) {
        out.insert(out.end(), tag.begin(), tag.end());
        return *this;
    }
    Bytes& raw(std::initializer_list<std::uint8_t> bytes) {
        out.insert(out.end(), bytes);
        return *this;
    }
    // Writes the low `size` bytes of `value`, lowest first: le(24, 4) gives 18 00 00 00 in hex,
    // where be(24, 4) gives 00 00 00 18. `size` is at most 8, the width of `value`.
    Bytes& le(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Bytes& be(std::uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Bytes& append(const quillon::Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

// FRAMES stereo frames of a ramp as 16-bit samples, little- or big-endian.
quillon::Bytes pcm16(bool big_endian) {
    Bytes data;
    for (std::uint32_t i = 0; i < FRAMES; ++i) {
        // Climbs in steps of 100 from -10,000 to 9,900 and starts over every 200 frames. Frame 1
        // is 1 * 100 - 10,000 = -9,900, the value that EachIsReadWhole looks for.
        const auto sample = static_cast<std::int16_t>(static_cast<int>(i % 200) * 100 - 10'000);
        for (int channel = 0; channel < 2; ++channel) {
            big_endian ? data.be(static_cast<std::uint16_t>(sample), 2)
                       : data.le(static_cast<std::uint16_t>(sample), 2);
        }
    }
    return data.out;
}

// The 16 bytes of a WAVE "fmt " chunk's body: PCM, stereo, 16 bits.
Bytes& wave_format(Bytes& b) { return b.le(1, 2).le(2, 2).le(RATE, 4).le(RATE * 4, 4).le(4, 2).le(16, 2); }

quillon::Bytes riff() {
    const quillon::Bytes data = pcm16(false);
    Bytes b;
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk with its
    // header, 8 for the data chunk's header, then the samples. The samples begin at byte 44.
    b.text("RIFF").le(4 + 24 + 8 + data.size(), 4).text("WAVE").text("fmt ").le(16, 4);
    wave_format(b).text("data").le(data.size(), 4).append(data);
    return b.out;
}

quillon::Bytes rf64() {
    const quillon::Bytes data = pcm16(false);
    Bytes b;
    b.text("RF64").le(0xFFFF'FFFFu, 4).text("WAVE");
    // The 32-bit sizes are all ones, so the real ones stand here in 64 bits: RIFF size, data size
    // and frame count, then an empty table's length. That makes the 28 bytes of the body, and 36
    // with the chunk header.
    b.text("ds64").le(28, 4).le(4 + 36 + 24 + 8 + data.size(), 8).le(data.size(), 8).le(FRAMES, 8).le(0, 4);
    b.text("fmt ").le(16, 4);
    wave_format(b).text("data").le(0xFFFF'FFFFu, 4).append(data);
    return b.out;
}

quillon::Bytes aiff() {
    const quillon::Bytes data = pcm16(true);
    Bytes b;
    // The 26 bytes are the COMM chunk with its header (8 + 18); the 16 are the SSND header and the
    // two 4-byte fields, offset and block size, that precede the samples.
    b.text("FORM").be(4 + 26 + 16 + data.size(), 4).text("AIFF");
    // 48000 as an 80-bit extended number.
    b.text("COMM").be(18, 4).be(2, 2).be(FRAMES, 4).be(16, 2).raw({0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0});
    b.text("SSND").be(8 + data.size(), 4).be(0, 4).be(0, 4).append(data);
    return b.out;
}

quillon::Bytes au(std::uint32_t stated_size) {
    const quillon::Bytes data = pcm16(true);
    Bytes b;
    // Six big-endian 4-byte fields make the 24-byte header: tag, offset of the samples, data size,
    // encoding 3 (16-bit linear PCM), rate and channels.
    b.text(".snd").be(24, 4).be(stated_size, 4).be(3, 4).be(RATE, 4).be(2, 4).append(data);
    return b.out;
}

quillon::Bytes wave64() {
    const quillon::Bytes data = pcm16(false);
    // A Wave64 chunk is named by 16 bytes: the four letters and a 12-byte tail, which differs
    // between "riff" and the other chunks.
    const auto guid = [](std::string_view tag) {
        Bytes b;
        b.text(tag);
        if (tag == "riff") {
            b.raw({0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00});
        } else {
            b.raw({0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
        }
        return b.out;
    };
    Bytes b;
    // Unlike RIFF, Wave64 sizes count the chunk's own 24-byte header. The file is 40 bytes of riff
    // header and "wave", 40 of the fmt chunk, 24 of the data header, then the samples.
    b.append(guid("riff")).le(40 + 40 + 24 + data.size(), 8).append(guid("wave"));
    b.append(guid("fmt ")).le(24 + 16, 8);
    wave_format(b).append(guid("data")).le(24 + data.size(), 8).append(data);
    return b.out;
}

// A Creative VOC file: one block of 8-bit mono sound data.
quillon::Bytes voc() {
    Bytes b;
    b.text("Creative Voice File\x1A").le(26, 2).le(0x010A, 2).le(0x1129, 2);
    // Block type 1 with a 3-byte length, which covers the rate and codec bytes as well as the
    // 1,000 samples. The rate byte for 8,000 Hz is 256 - 125 = 131.
    b.le(1, 1).le(2 + 1000, 3).le(256 - 1'000'000 / 8'000, 1).le(0, 1);
    for (int i = 0; i < 1000; ++i) b.le(128 + i % 50, 1);
    // A block of type 0 ends the file.
    b.le(0, 1);
    return b.out;
}

SharedBytes shared(quillon::Bytes bytes) { return std::make_shared<const quillon::Bytes>(std::move(bytes)); }

// The first `kept` bytes as a file of their own; `kept` must not exceed the size of `bytes`.
SharedBytes first(const quillon::Bytes& bytes, std::size_t kept) {
    return shared(quillon::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept)));
}

struct Named {
    const char* name;
    quillon::Bytes bytes;
};

std::vector<Named> containers() {
    // AU is given its true data size, 4 bytes for each frame, so that a cut can be noticed in it
    // too.
    return {{"RIFF", riff()}, {"RF64", rf64()}, {"AIFF", aiff()}, {"AU", au(FRAMES * 4)}, {"Wave64", wave64()}};
}

TEST(Containers, EachIsReadWhole) {
    for (const Named& c : containers()) {
        SCOPED_TRACE(c.name);
        const auto sound = decode_sound(shared(c.bytes));
        ASSERT_TRUE(sound) << sound.error();
        EXPECT_EQ(sound->sample_rate, RATE);
        ASSERT_EQ(sound->frames.size(), FRAMES);
        EXPECT_TRUE(sound->warnings.empty());
        // Frame 1 is the ramp's second step, on both sides.
        EXPECT_FLOAT_EQ(sound->frames[1].left, -9'900.0f / 32'768.0f);
        EXPECT_FLOAT_EQ(sound->frames[1].right, -9'900.0f / 32'768.0f);
    }
}

TEST(Containers, EachCutShortIsRefusedWholeAndChecked) {
    for (const Named& c : containers()) {
        for (const double kept : {0.5, 0.99}) {
            SCOPED_TRACE(fmt::format("{} cut to {}", c.name, kept));
            // Even the mildest cut lands in the samples: 0.99 of the 19,244 RIFF bytes keeps
            // 19,051, so the header is whole and only frames are missing.
            const auto keep = static_cast<std::size_t>(static_cast<double>(c.bytes.size()) * kept);
            const SharedBytes file = first(c.bytes, keep);
            const auto whole = decode_sound(file);
            ASSERT_FALSE(whole) << whole->frames.size() << " frames";
            EXPECT_TRUE(whole.error().starts_with("sound ends after ")) << whole.error();
            EXPECT_TRUE(whole.error().ends_with(
                fmt::format(" of the {} frames its header states: the file is cut short or damaged", FRAMES)))
                << whole.error();
            // Checking without keeping the frames must reach the same verdict, word for word.
            EXPECT_EQ(check_sound(file).error(), whole.error());
        }
    }
}

TEST(Containers, AnAuFileWithoutAStatedSizePlaysWhatIsThere) {
    const quillon::Bytes file = au(0xFFFF'FFFFu);
    // Keeps the header and 9,600 of the 19,200 sample bytes, which is 2,400 frames. An all-ones
    // size states nothing, so this is no error.
    const auto sound = decode_sound(first(file, 24 + FRAMES * 2));
    ASSERT_TRUE(sound) << sound.error();
    EXPECT_EQ(sound->frames.size(), FRAMES / 2);
}

TEST(Containers, AFileEndingInsideAChunkHeaderIsCutShort) {
    const std::string before_data =
        "the file ends inside the header of a chunk, before its data chunk: the file is cut short or damaged";
    // A WAV file with a LIST chunk before its data: "data" begins at byte 50.
    Bytes listed;
    listed.text("RIFF").le(4 + 24 + 14 + 8 + FRAMES * 4, 4).text("WAVE").text("fmt ").le(16, 4);
    // The LIST chunk takes 8 + 6 = 14 bytes from byte 36, which puts "data" at byte 50; cutting at
    // 56 leaves 6 bytes of its header.
    wave_format(listed).text("LIST").le(6, 4).text("INFOab").text("data").le(FRAMES * 4, 4).append(pcm16(false));
    struct Case {
        const char* name;
        SharedBytes file;
        std::string error;
    };
    // Where libsndfile refuses the file itself, its refusal stands (the error begins so).
    const std::string refused = "the file is damaged or cut short: ";
    const Case cases[] = {
        // The data chunk's 8-byte header at byte 36 of a 44-byte header, cut to 42 bytes:
        // libsndfile opens a sound of no frames.
        {"RIFF cut to 42", first(riff(), 42), before_data},
        {"RIFF with a LIST, cut 6 bytes into the data header", first(listed.out, 56), before_data},
        {"Wave64 cut inside the data header", first(wave64(), 40 + 40 + 20), before_data},
        {"RIFF cut to 37", first(riff(), 37), refused},
        {"RF64 cut inside the data header", first(rf64(), 12 + 36 + 24 + 4), refused},
        {"AIFF cut inside its COMM header", first(aiff(), 16), refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sound = decode_sound(c.file);
        ASSERT_FALSE(sound) << sound->frames.size() << " frames";
        // The text after this prefix is libsndfile's own, so only the start is compared.
        if (c.error == refused) {
            EXPECT_TRUE(sound.error().starts_with(refused)) << sound.error();
        } else {
            EXPECT_EQ(sound.error(), c.error);
        }
        EXPECT_EQ(check_sound(c.file).error(), sound.error());
    }
    // Cut at a chunk boundary, the chunk list is whole: nothing states a length, libsndfile
    // decides.
    EXPECT_EQ(decode_sound(first(listed.out, 50)).error().find("inside the header"), std::string::npos);
    // Byte 36 is where the fmt chunk ends and the data header would begin. Both files must still
    // fail, since error() is read, but not with the chunk header message.
    EXPECT_EQ(decode_sound(first(riff(), 36)).error().find("inside the header"), std::string::npos);
}

TEST(Containers, OneThatIsNotReadIsRefusedByName) {
    const auto sound = decode_sound(shared(voc()));
    ASSERT_FALSE(sound) << sound->frames.size() << " frames";
    // The start must name the format found and the end must list the ones that can be used; what
    // stands between them is left open.
    EXPECT_TRUE(sound.error().starts_with("the VOC")) << sound.error();
    EXPECT_TRUE(
        sound.error().ends_with(" format is not read: use WAV, AIFF, AU, Wave64, FLAC, Ogg Vorbis, Ogg Opus or MP3"))
        << sound.error();
}

}  // namespace
}  // namespace quillon_mixer::containers_test

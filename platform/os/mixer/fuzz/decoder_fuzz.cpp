// Decodes every input as a sound file, whole and piece by piece with a rewind, under
// small limits: whatever the bytes, the decoder returns frames or an error, within its
// limits. Sound files are untrusted input of the sound library.

#include <quillon_mixer/decoder.hpp>

#include <cstdint>
#include <cstdlib>
#include <vector>

// libsndfile 1.2.0 leaks the Vorbis stream header of malformed Ogg Vorbis files it refuses.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon_mixer;
    const DecodeLimits limits{.max_channels = 8, .max_sample_rate = 192'000, .max_frames = 1u << 18};
    const auto bytes = std::make_shared<const quillon::Bytes>(data, data + size);
    if (auto sound = decode_sound(bytes, limits); sound && sound->frames.size() > limits.max_frames) std::abort();
    auto decoder = Decoder::open(bytes, limits);
    if (!decoder) return 0;
    std::vector<Frame> piece(777);
    std::size_t total = 0;
    for (int round = 0; round < 2; ++round) {
        for (;;) {
            auto got = decoder->read(piece);
            if (!got || *got == 0 || total > limits.max_frames) break;
            if (*got > piece.size()) std::abort();
            total += *got;
        }
        if (!decoder->rewind()) break;
    }
    return 0;
}

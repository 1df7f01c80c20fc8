#include "quillon_save/container.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon_save {
namespace {

Bytes preamble(std::uint32_t version, std::uint32_t header_length) {
    PayloadWriter w;
    w.write_raw(SAVE_MAGIC);
    w.write_u32_le(version);
    w.write_u32_le(header_length);
    return w.take();
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A file with the given header fields around `stored`, with a correct digest and size.
Bytes file_with_body(SaveHeader header, const Bytes& stored) {
    header.body_size = stored.size();
    header.digest = sha256(stored);
    header.id = save_id_of_digest(header.digest);
    return encode_save_file(header, stored);
}

Bytes raw_body(const SaveBody& body) { return encode_payload(body).value(); }

// A single zstd frame that does not declare its content size.
Bytes frame_without_size(const Bytes& raw) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    Bytes out(ZSTD_compressBound(raw.size()) + 64);
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    ZSTD_inBuffer input{raw.data(), raw.size(), 0};
    const std::size_t left = ZSTD_compressStream2(context, &output, &input, ZSTD_e_end);
    ZSTD_freeCCtx(context);
    EXPECT_EQ(left, 0u);
    out.resize(output.pos);
    return out;
}

TEST(SaveHeader, PreambleFaults) {
    const Bytes qsav11 = {'Q', 'S', 'A', 'V', 1, 0, 0, 0, 0, 0, 0};
    const Bytes other11 = {'R', 'I', 'F', 'F', 1, 0, 0, 0, 0, 0, 0};
    const std::vector<std::pair<Bytes, SaveError>> cases = {
        {{}, SaveError::Truncated{}},
        {{'Q', 'S', 'A'}, SaveError::Truncated{}},
        {qsav11, SaveError::Truncated{}},
        {other11, SaveError::NotASave{}},
        {concat({'Q', 'S', 'A', 'X'}, Bytes(8, 0)), SaveError::NotASave{}},
        {preamble(3, 999), SaveError::FormatTooNew{3, 2}},
        {preamble(1, 5), SaveError::Truncated{}},
        {concat(preamble(1, 5), Bytes(4, 0)), SaveError::Truncated{}},
    };
    for (const auto& [file, error] : cases) {
        auto decoded = decode_save_header(file);
        ASSERT_FALSE(decoded) << file.size() << " bytes";
        EXPECT_EQ(decoded.error(), error) << decoded.error().display();
    }
}

TEST(SaveHeader, RoundTripsAndLeavesTheBodyAfterIt) {
    SaveHeader header;
    header.kind = SaveKind::Full;
    header.schema = 3;
    header.mods = {{"core", "1.0.0"}, {"demo", "0.2"}};
    header.names = {"core:transform2d", "game:score"};
    header.entity_count = 2;
    header.compressed = true;
    header.raw_size = 77;
    header.label = "quick: tick 12";
    const Bytes body = {9, 8, 7};
    const Bytes file = file_with_body(header, body);

    auto decoded = decode_save_header(file);
    ASSERT_TRUE(decoded) << decoded.error().display();
    header.body_size = 3;
    header.digest = sha256(body);
    header.id = save_id_of_digest(header.digest);
    EXPECT_EQ(decoded->header, header);
    EXPECT_EQ(Bytes(decoded->body.begin(), decoded->body.end()), body);
}

TEST(SaveHeader, ByteLayoutOfTheFile) {
    SaveHeader header;
    header.label = "L";
    const Bytes file = encode_save_file(header, Bytes{0xAA});
    // kind, schema, id, base, mods, names, entity_count, compressed, raw_size, body_size,
    // 32 digest bytes, label.
    Bytes expected_header = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    expected_header.insert(expected_header.end(), 32, 0x00);
    expected_header.insert(expected_header.end(), {0x01, 'L'});
    const Bytes expected =
        concat(concat(preamble(2, static_cast<std::uint32_t>(expected_header.size())), expected_header), Bytes{0xAA});
    EXPECT_EQ(file, expected);
    EXPECT_EQ(decode_save_header(file).value().version, 2u);
}

TEST(SaveHeader, VersionZeroAndSpareHeaderBytesAreAccepted) {
    PayloadWriter header;
    write_value(header, SaveHeader{});
    Bytes header_bytes = header.take();
    header_bytes.insert(header_bytes.end(), {0xEE, 0xEE});  // spare bytes inside H
    const Bytes file =
        concat(concat(preamble(0, static_cast<std::uint32_t>(header_bytes.size())), header_bytes), {0x42});
    auto decoded = decode_save_header(file);
    ASSERT_TRUE(decoded) << decoded.error().display();
    ASSERT_EQ(decoded->body.size(), 1u);
    EXPECT_EQ(decoded->body[0], 0x42);
    EXPECT_EQ(decoded->version, 1u) << "version 0 reads as 1";
}

TEST(SaveHeader, UnreadableHeadersAreCorrupt) {
    // kind 2 does not exist.
    const Bytes kind2 = concat(preamble(1, 1), {0x02});
    auto bad_kind = decode_save_header(kind2);
    ASSERT_FALSE(bad_kind);
    ASSERT_TRUE(bad_kind.error().is<SaveError::Corrupt>());
    EXPECT_EQ(bad_kind.error().get<SaveError::Corrupt>()->message, "header: " + std::string(READER_CUSTOM_TEXT));

    // A mods count of 1,000,000 inside a 40-byte header fails at the end of the header.
    PayloadWriter w;
    w.write_u8(0);           // kind
    w.write_varint(1);       // schema
    w.write_varint(0);       // id
    w.write_u8(0);           // base
    w.write_len(1'000'000);  // mods
    while (w.size() < 40) w.write_u8(0);
    auto many = decode_save_header(concat(preamble(1, 40), w.bytes()));
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error(), SaveError::corrupt("header: Hit the end of buffer, expected more data"));
}

TEST(SaveBodyUnpack, EmptyBodyPassesTheHeaderCheck) {
    const Bytes file = file_with_body(SaveHeader{}, {});
    auto decoded = decode_save_header(file);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->body.empty());
    EXPECT_EQ(decoded->header.body_size, 0u);
}

struct BodyFault {
    const char* what;
    Bytes file;
    SaveError error;
};

// Bytes that do not compress, so that their frame is about as large as they are.
Bytes noise(std::size_t size) {
    Bytes bytes(size);
    std::uint64_t state = 0x9E3779B97F4A7C15;
    for (std::uint8_t& byte : bytes) {
        state = state * 6364136223846793005 + 1442695040888963407;
        byte = static_cast<std::uint8_t>(state >> 56);
    }
    return bytes;
}

TEST(SaveBodyUnpack, LengthAndDigestFaults) {
    SaveBody body;
    body.next_id = 4;
    // A small body, and one large enough to be digested while it is decompressed: the
    // faults are found, and told, alike.
    for (const Bytes& raw : {raw_body(body), noise(400'000)}) {
        SaveHeader header;
        header.compressed = true;
        header.raw_size = raw.size();
        const Bytes stored = compress_body(raw).value();
        const Bytes good = file_with_body(header, stored);

        Bytes cut = good;
        cut.pop_back();
        Bytes longer = good;
        longer.push_back(0);
        Bytes flipped = good;
        flipped.back() ^= 0x01;
        // A frame cut short under a digest that matches it fails to decompress; cut short
        // under the whole frame's digest, the digest is what is reported.
        const Bytes short_frame(stored.begin(), stored.end() - 1);
        std::vector<BodyFault> faults = {
            {"last byte cut", cut, SaveError::Truncated{}},
            {"byte appended", longer, SaveError::corrupt("data after the body")},
            {"body byte flipped", flipped, SaveError::ChecksumMismatch{}},
        };
        SaveHeader wrong = header;
        wrong.body_size = short_frame.size();
        wrong.digest = sha256(stored);
        faults.push_back({"frame cut, digest of the whole frame", encode_save_file(wrong, short_frame),
                          SaveError::ChecksumMismatch{}});
        for (const BodyFault& fault : faults) {
            auto decoded = decode_save_header(fault.file);
            ASSERT_TRUE(decoded) << fault.what;
            auto unpacked = unpack_save_body(decoded->header, decoded->body);
            ASSERT_FALSE(unpacked) << fault.what;
            EXPECT_EQ(unpacked.error(), fault.error) << fault.what << ": " << unpacked.error().display();
        }
        const Bytes cut_frame_file = file_with_body(header, short_frame);
        auto cut_header = decode_save_header(cut_frame_file);
        ASSERT_TRUE(cut_header);
        auto cut_frame = unpack_save_body(cut_header->header, cut_header->body);
        ASSERT_FALSE(cut_frame);
        EXPECT_TRUE(cut_frame.error().display().find("zstd: ") != std::string::npos) << cut_frame.error().display();

        auto decoded = decode_save_header(good);
        auto unpacked = unpack_save_body(decoded->header, decoded->body);
        ASSERT_TRUE(unpacked) << unpacked.error().display();
        EXPECT_EQ(Bytes(unpacked->bytes().begin(), unpacked->bytes().end()), raw);
    }
}

quillon::Expected<UnpackedBody, SaveError> unpack_file(const Bytes& file, std::uint64_t max = DEFAULT_MAX_BODY_SIZE) {
    auto decoded = decode_save_header(file);
    EXPECT_TRUE(decoded);
    return unpack_save_body(decoded->header, decoded->body, max);
}

TEST(SaveBodyUnpack, DecompressionIsBoundedByTheDeclaredSize) {
    const Bytes raw(100'000, 0x07);
    const Bytes sized = compress_body(raw).value();
    const Bytes unsized = frame_without_size(raw);

    SaveHeader header;
    header.compressed = true;

    // A raw size above the bound is refused before any decompression. The default bound
    // is 64 MiB: a body of that size made of tiny records takes gigabytes to verify.
    for (const std::uint64_t declared : {(std::uint64_t{64} << 20) + 1, (std::uint64_t{1} << 32) + 1}) {
        header.raw_size = declared;
        EXPECT_EQ(unpack_file(file_with_body(header, sized)).error(), SaveError::corrupt("implausible body size"))
            << declared;
    }
    header.raw_size = std::uint64_t{64} << 20;
    EXPECT_TRUE(unpack_file(file_with_body(header, sized))) << "a body of the bound itself is accepted";
    header.raw_size = raw.size();
    EXPECT_EQ(unpack_file(file_with_body(header, sized), raw.size() - 1).error(),
              SaveError::corrupt("implausible body size"));

    // Frames that declare more than the header allows.
    header.raw_size = 1000;
    EXPECT_EQ(unpack_file(file_with_body(header, sized)).error(),
              SaveError::corrupt("zstd: Destination buffer is too small: 100000 bytes needed, 1000 given"));
    // Frames that do not declare their size are stopped when their output passes it.
    EXPECT_EQ(unpack_file(file_with_body(header, unsized)).error(),
              SaveError::corrupt("zstd: Destination buffer is too small"));

    // A header size above the real one is accepted; the body is as long as the output.
    header.raw_size = 4'000'000'000;
    auto generous = unpack_file(file_with_body(header, unsized), std::uint64_t{1} << 32);
    ASSERT_TRUE(generous) << generous.error().display();
    EXPECT_EQ(generous->bytes().size(), raw.size());
    EXPECT_LT(generous->owned.capacity(), std::size_t{1} << 20) << "the buffer follows the output, not the header";
}

// Bytes that compress about as well as a save body: runs of counters with noise between.
Bytes body_like_bytes(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = i % 24 < 16 ? static_cast<std::uint8_t>(i / 24 % 251) : static_cast<std::uint8_t>(noise >> 24);
    }
    return bytes;
}

// The body is cut into jobs of a fixed size whatever the number of worker threads, so a
// save's bytes do not depend on the machine that wrote it. The frame is one frame that
// declares its size, which the loader decompresses in one call.
// Gives `raw` to a compression on `threads` workers in pieces of `piece` bytes as it is
// written, and expects the frame `one` of a single call and that frame's digest.
void expect_pieces_give_frame(const Bytes& raw, const Bytes& one, unsigned threads, std::size_t piece) {
    BodyCompression running(raw.size(), threads);
    std::size_t added = 0;
    for (; raw.size() - added > piece; added += piece) running.add(ByteView(raw).subspan(added, piece));
    const CompressedBody compressed = running.finish(raw).value();
    EXPECT_EQ(Bytes(compressed.bytes.begin(), compressed.bytes.end()), one)
        << "pieces of " << piece << " on " << threads << " threads";
    EXPECT_EQ(compressed.digest, sha256(one)) << "pieces of " << piece << " on " << threads << " threads";
}

TEST(SaveBodyCompression, TheFrameIsTheSameForEveryThreadCount) {
    const Bytes raw = body_like_bytes(3 * SAVE_COMPRESSION_JOB_SIZE + 12345);
    const Bytes one = compress_body(raw, 1).value();
    for (const unsigned threads : {2u, 3u, MAX_COMPRESSION_THREADS, 64u, 0u}) {
        EXPECT_EQ(compress_body(raw, threads).value(), one) << threads << " threads";
    }
    // Given piece by piece as it is written, in pieces of any size; and in one piece, on
    // one worker. The digest, computed as the frame arrives, is the frame's.
    for (const auto& [threads, piece] :
         {std::pair{2u, std::size_t{1} << 20}, std::pair{2u, std::size_t{300'001}}, std::pair{1u, raw.size()}}) {
        expect_pieces_give_frame(raw, one, threads, piece);
    }
    // A body that ends where a job does, given whole in pieces of a job: the last job
    // still ends the frame, as in one call, on any number of workers.
    const ByteView jobs = ByteView(raw).first(2 * SAVE_COMPRESSION_JOB_SIZE);
    const Bytes jobs_whole = compress_body(jobs, 1).value();
    for (const unsigned threads : {1u, 2u, 3u}) {
        BodyCompression running(jobs.size(), threads);
        running.add(jobs.first(SAVE_COMPRESSION_JOB_SIZE));
        running.add(jobs.subspan(SAVE_COMPRESSION_JOB_SIZE));
        const CompressedBody compressed = running.finish(jobs).value();
        EXPECT_EQ(Bytes(compressed.bytes.begin(), compressed.bytes.end()), jobs_whole) << threads << " threads";
    }
    // Bodies of one job or less are compressed whole.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, SAVE_COMPRESSION_JOB_SIZE}) {
        const ByteView small = ByteView(raw).first(size);
        BodyCompression running(size, 2);
        running.add(small.first(size / 2));
        const CompressedBody compressed = running.finish(small).value();
        const Bytes whole = compress_body(small, 1).value();
        EXPECT_EQ(Bytes(compressed.bytes.begin(), compressed.bytes.end()), whole) << size << " bytes";
        EXPECT_EQ(compressed.digest, sha256(whole)) << size << " bytes";
    }

    EXPECT_EQ(ZSTD_findFrameCompressedSize(one.data(), one.size()), one.size());
    EXPECT_EQ(ZSTD_getFrameContentSize(one.data(), one.size()), raw.size());
    SaveHeader header;
    header.compressed = true;
    header.raw_size = raw.size();
    auto unpacked = unpack_file(file_with_body(header, one));
    ASSERT_TRUE(unpacked) << unpacked.error().display();
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), unpacked->bytes().begin(), unpacked->bytes().end()));
}

// A body of more jobs than the compressor keeps track of at once for a few workers (the
// oldest job's output is held back while a job waits for a worker): on one to three
// workers, given in pieces of any size, the frame is the one of a single call, and so is
// its digest.
TEST(SaveBodyCompression, ABodyOfManyJobsOnFewWorkersIsTheSameFrame) {
    const Bytes raw = body_like_bytes(10 * SAVE_COMPRESSION_JOB_SIZE + 777);
    const Bytes one = compress_body(raw, 1).value();
    for (const auto& [threads, piece] : {std::pair{1u, std::size_t{1} << 20}, std::pair{2u, std::size_t{65'537}},
                                         std::pair{3u, std::size_t{1'500'000}}, std::pair{2u, raw.size()}}) {
        expect_pieces_give_frame(raw, one, threads, piece);
    }
}

// An unpacking moved over another that is still decompressing stops and waits for the
// other's worker before that worker's output goes, and then reads as the moved one would.
// The body is large enough that the allocator gives its output back to the system when
// it is freed, so a worker still writing into it would crash the test.
TEST(SaveBodyUnpack, AnUnpackingMovedOverARunningOneStopsItFirst) {
    const Bytes raw = body_like_bytes(40 * SAVE_COMPRESSION_JOB_SIZE);
    SaveHeader header;
    header.compressed = true;
    header.raw_size = raw.size();
    const Bytes file = file_with_body(header, compress_body(raw, 1).value());
    const HeaderAndBody decoded = decode_save_header(file).value();
    auto moved = BodyUnpacking::start(decoded.header, decoded.body);
    auto replaced = BodyUnpacking::start(decoded.header, decoded.body);
    ASSERT_TRUE(moved && replaced);
    const ByteView bytes = moved->bytes();
    *replaced = std::move(*moved);
    EXPECT_EQ(replaced->bytes().data(), bytes.data()) << "the moved body stays where it is";
    auto unpacked = std::move(*replaced).finish();
    ASSERT_TRUE(unpacked) << unpacked.error().display();
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), unpacked->bytes().begin(), unpacked->bytes().end()));
}

TEST(SaveBodyUnpack, ConcatenatedFramesAndBrokenFrames) {
    const Bytes first(5000, 'a');
    const Bytes second(3000, 'b');
    SaveHeader header;
    header.compressed = true;
    header.raw_size = first.size() + second.size();
    auto two = unpack_file(file_with_body(header, concat(compress_body(first).value(), frame_without_size(second))));
    ASSERT_TRUE(two) << two.error().display();
    EXPECT_EQ(Bytes(two->bytes().begin(), two->bytes().end()), concat(first, second));

    Bytes cut_frame = compress_body(first).value();
    cut_frame.resize(cut_frame.size() - 2);
    auto truncated = unpack_file(file_with_body(header, cut_frame));
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().get<SaveError::Corrupt>()->message.rfind("zstd: ", 0), 0u);

    auto garbage = unpack_file(file_with_body(header, Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error(), SaveError::corrupt("zstd: Unknown frame descriptor"));
}

TEST(SaveBodyUnpack, UncompressedBodiesAreUsedAsStored) {
    SaveBody body;
    body.next_id = 9;
    const Bytes raw = raw_body(body);
    SaveHeader header;
    header.compressed = false;
    const Bytes file = file_with_body(header, raw);
    auto unpacked = unpack_file(file);
    ASSERT_TRUE(unpacked);
    EXPECT_TRUE(unpacked->owned.empty());
    EXPECT_EQ(decode_save_body(unpacked->bytes()).value().next_id, 9u);
    EXPECT_EQ(unpack_file(file_with_body(header, raw), raw.size() - 1).error(),
              SaveError::corrupt("implausible body size"));
}

TEST(SaveBodyDecode, RoundTripAndFaults) {
    const Bytes payload_a = {1, 2, 3};
    const Bytes payload_b = {};
    SaveBody body;
    body.entities = {EntityRecord{5, {SavedRecord{0, 1, payload_a}, SavedRecord{1, 2, payload_b}}},
                     EntityRecord{9, {}}};
    body.resources = {SavedRecord{2, 1, payload_a}};
    body.next_id = 10;
    body.order = {EntityOrderRun{1, 1}, EntityOrderRun{0, 1}};
    Bytes raw = raw_body(body);
    raw.push_back(0xFF);  // nothing may follow next_id
    EXPECT_EQ(decode_save_body(raw).error(), SaveError::corrupt("body: 1 trailing bytes"));
    raw.pop_back();

    auto decoded = decode_save_body(raw);
    ASSERT_TRUE(decoded) << decoded.error().display();
    ASSERT_EQ(decoded->entities.size(), 2u);
    EXPECT_EQ(decoded->entities[0].id, 5u);
    ASSERT_EQ(decoded->entities[0].components.size(), 2u);
    EXPECT_EQ(Bytes(decoded->entities[0].components[0].data.begin(), decoded->entities[0].components[0].data.end()),
              payload_a);
    EXPECT_EQ(decoded->entities[0].components[1].version, 2u);
    EXPECT_TRUE(decoded->entities[1].components.empty());
    ASSERT_EQ(decoded->resources.size(), 1u);
    EXPECT_EQ(decoded->resources[0].name, 2u);
    EXPECT_EQ(decoded->next_id, 10u);
    EXPECT_EQ(decoded->order, body.order);

    // A body of version 1 ends with next_id.
    Bytes first_version(raw.begin(), raw.end() - 5);  // without the order
    auto old = decode_save_body(first_version, 1);
    ASSERT_TRUE(old) << old.error().display();
    EXPECT_EQ(old->next_id, 10u);
    EXPECT_TRUE(old->order.empty());
    EXPECT_EQ(decode_save_body(first_version).error(),
              SaveError::corrupt("body: Hit the end of buffer, expected more data"));

    first_version.pop_back();  // next_id
    EXPECT_EQ(decode_save_body(first_version, 1).error(),
              SaveError::corrupt("body: Hit the end of buffer, expected more data"));
}

// The streaming writer gives the encoding of the same `SaveBody`: with removed ids, varints
// of several bytes, a payload longer than a one-byte length and a buffer that has to grow.
TEST(SaveBodyWriter, WritesTheEncodingOfTheBody) {
    const Bytes short_payload = {7, 8};
    const Bytes long_payload(300, 0x5A);
    SaveBody body;
    body.removed = {3, 70000};
    body.entities = {EntityRecord{1, {SavedRecord{0, 1, short_payload}, SavedRecord{200, 129, long_payload}}},
                     EntityRecord{std::uint64_t{1} << 40, {}}, EntityRecord{128, {SavedRecord{1, 1, {}}}}};
    body.resources = {SavedRecord{2, 3, long_payload}};
    body.next_id = std::uint64_t{1} << 41;
    body.order = {EntityOrderRun{2, 1}, EntityOrderRun{0, 2}};
    for (const std::size_t capacity : {std::size_t{0}, std::size_t{4096}}) {
        SaveBodyWriter writer(body.removed, body.entities.size(), capacity);
        writer.add_entity(body.entities[0].id, body.entities[0].components);
        writer.begin_entity(body.entities[1].id, 0);
        writer.begin_entity(body.entities[2].id, 1);
        const std::uint8_t prefix[] = {1, 1};  // name 1, version 1
        writer.add_record(ByteView(prefix), body.entities[2].components[0].data);
        EXPECT_EQ(writer.entity_count(), 3u);
        EXPECT_EQ(SaveBodyWriter::tail_size(body.resources, body.next_id, body.order),
                  raw_body(body).size() - writer.written().size());
        const BodyBytes written = std::move(writer).finish(body.resources, body.next_id, body.order);
        EXPECT_EQ(Bytes(written.begin(), written.end()), raw_body(body)) << "capacity " << capacity;
    }
}

}  // namespace
}  // namespace quillon_save

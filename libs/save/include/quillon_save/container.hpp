#pragma once
// The save container: one file holding the whole savable state of a world.
//
//   offset  size  field
//   0       4     magic, the ASCII bytes "QSAV"
//   4       4     format version, u32 little-endian (written as 2; version 1 bodies have no
//                 entity order, and 0 reads as 1)
//   8       4     header length H, u32 little-endian
//   12      H     `SaveHeader` in the compact form of payload_codec.hpp
//   12 + H  rest  the body: exactly `body_size` bytes, the encoded `SaveBody`, zstd-compressed
//                 when `compressed` is set, its SHA-256 in `digest`
//
// `decode_save_header` validates the preamble and reads the header without touching the
// body, so listing saves costs no hashing or decompression. `unpack_save_body` then checks
// the body's length and digest and decompresses it; `decode_save_body` reads it.

#include "quillon_base/expected.hpp"
#include "quillon_save/error.hpp"
#include "quillon_save/payload_codec.hpp"
#include "quillon_save/serde.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quillon_save {

/// The first four bytes of every save file.
inline constexpr std::array<std::uint8_t, 4> SAVE_MAGIC = {'Q', 'S', 'A', 'V'};
/// The format version this build writes and the newest it reads. Version 2 added the
/// body's entity order (`SaveBody::order`); files of version 1 (and 0) read as before.
inline constexpr std::uint32_t SAVE_FORMAT_VERSION = 2;
/// Bytes before the header: magic, version, header length.
inline constexpr std::size_t SAVE_PREAMBLE_SIZE = 12;
/// zstd compression level of the body.
inline constexpr int SAVE_COMPRESSION_LEVEL = 3;
/// The body is compressed in jobs of this many input bytes, each on a worker thread with
/// the end of the job before it as history. The jobs do not depend on the number of
/// threads, so neither does the frame: the same body always gives the same bytes.
inline constexpr std::size_t SAVE_COMPRESSION_JOB_SIZE = std::size_t{1} << 20;
/// The most worker threads a body's compression uses.
inline constexpr unsigned MAX_COMPRESSION_THREADS = 4;
/// The largest body a load accepts unless its context says otherwise (64 MiB): the
/// decompressed size of a compressed body, the stored size of an uncompressed one. A body
/// of tiny records takes up to about 32 times its size in memory while it is verified, and
/// zstd packs such a body into a file of a few kilobytes, so the bound is what keeps a
/// small crafted file from claiming gigabytes. A world of 100,000 entities with three
/// components encodes to about 4 MiB.
inline constexpr std::uint64_t DEFAULT_MAX_BODY_SIZE = std::uint64_t{64} << 20;

/// SHA-256 of the stored body.
using Digest = std::array<std::uint8_t, 32>;

/// Whether a save holds the whole state or builds on an earlier save.
enum class SaveKind : std::uint8_t { Full = 0, Delta = 1 };

template <>
struct Serde<SaveKind> : EnumSerde<SaveKind, 2> {};

/// The header record, readable without the body.
struct SaveHeader {
    SaveKind kind = SaveKind::Full;
    /// The game's save schema when the save was written.
    std::uint32_t schema = 1;
    /// The save's identity: the first 8 bytes of `digest`, little-endian.
    std::uint64_t id = 0;
    /// The save a `Delta` builds on; absent in a `Full` save.
    std::optional<std::uint64_t> base;
    /// The mods loaded when the save was written: (mod id, mod version).
    std::vector<std::pair<std::string, std::string>> mods;
    /// Save names of codecs; records refer to them by index.
    std::vector<std::string> names;
    /// Number of entity records in the body.
    std::uint64_t entity_count = 0;
    /// True when the body is zstd-compressed.
    bool compressed = false;
    /// Length of the encoded body before compression.
    std::uint64_t raw_size = 0;
    /// Length of the body as stored.
    std::uint64_t body_size = 0;
    /// SHA-256 of the stored body.
    Digest digest{};
    /// Free description given by the caller of the save.
    std::string label;

    static constexpr auto save_fields() {
        return std::tuple{&SaveHeader::kind,         &SaveHeader::schema,     &SaveHeader::id,
                          &SaveHeader::base,         &SaveHeader::mods,       &SaveHeader::names,
                          &SaveHeader::entity_count, &SaveHeader::compressed, &SaveHeader::raw_size,
                          &SaveHeader::body_size,    &SaveHeader::digest,     &SaveHeader::label};
    }
    friend bool operator==(const SaveHeader&, const SaveHeader&) = default;
};

/// A byte string that refers to bytes owned elsewhere: written as length and bytes, read
/// as a view into the reader's input.
template <>
struct Serde<ByteView> {
    static void write(PayloadWriter& w, ByteView v) { w.write_bytes(v); }
    static void read(PayloadReader& r, ByteView& v) { v = r.read_bytes_view(); }
};

/// One encoded component or resource. `data` views bytes owned elsewhere: the writer's
/// payloads, or the decompressed body while a load reads it.
struct SavedRecord {
    /// Index into the header's `names`.
    std::uint32_t name = 0;
    /// The codec version that wrote `data`.
    std::uint32_t version = 0;
    /// The codec's payload.
    ByteView data;

    static constexpr auto save_fields() {
        return std::tuple{&SavedRecord::name, &SavedRecord::version, &SavedRecord::data};
    }
};

/// One saved entity: its save id and its records.
struct EntityRecord {
    std::uint64_t id = 0;
    std::vector<SavedRecord> components;

    static constexpr auto save_fields() { return std::tuple{&EntityRecord::id, &EntityRecord::components}; }
};

/// A run of the entity order of a save: the `count` entities from position `first` on, in
/// the ascending save id order of the entities the save holds (one per save id), follow
/// one another in that order in entity order.
struct EntityOrderRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;

    static constexpr auto save_fields() { return std::tuple{&EntityOrderRun::first, &EntityOrderRun::count}; }
    friend bool operator==(const EntityOrderRun&, const EntityOrderRun&) = default;
};

/// The body record.
struct SaveBody {
    /// Save ids removed since the base save (empty in a `Full` save).
    std::vector<std::uint64_t> removed;
    std::vector<EntityRecord> entities;
    std::vector<SavedRecord> resources;
    /// The save id counter after the save.
    std::uint64_t next_id = 0;
    /// The entity order of the saved entities when the save was made (version 2 on): runs
    /// that, one after another, give every entity the save holds (after a delta, the whole
    /// chain) once, in the order of their `Entity` values then. Empty when it is the
    /// ascending save id order (and in a version 1 body), the order a load keeps then.
    std::vector<EntityOrderRun> order;

    static constexpr auto save_fields() {
        return std::tuple{&SaveBody::removed, &SaveBody::entities, &SaveBody::resources, &SaveBody::next_id,
                          &SaveBody::order};
    }
};

/// An allocator that leaves the elements of a `resize` uninitialised, for a buffer whose
/// bytes are written before they are read: neither the decompressor's output nor the body
/// writer's buffer is cleared first.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

/// An encoded body, decompressed or being written: a buffer that is not cleared first.
using BodyBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

/// Writes the encoding of a `SaveBody` piece by piece into one buffer, so that a writer
/// can stream entity records into the body as it produces them instead of holding them
/// all: `removed` and the number of entity records come first, then the records, then
/// `finish` adds the resources and the counter. The buffer is not cleared before it is
/// written.
class SaveBodyWriter {
public:
    /// A body with these removed ids that will hold `entity_count` entity records;
    /// `capacity` is room for the bytes expected (an estimate).
    SaveBodyWriter(std::span<const std::uint64_t> removed, std::uint64_t entity_count, std::size_t capacity = 0);
    /// Appends the next entity record.
    void add_entity(std::uint64_t id, std::span<const SavedRecord> records);
    /// Appends the next entity record piece by piece: its save id and the number of its
    /// records, each of which the caller then adds with `add_record`, in order.
    void begin_entity(std::uint64_t id, std::size_t record_count) {
        ++added_;
        std::uint8_t* out = room(2 * max_varint_bytes(64));
        std::size_t length = detail::put_varint(out, id);
        length += detail::put_varint(out + length, record_count);
        size_ += length;
    }
    /// One record of the entity begun last.
    void add_record(const SavedRecord& record) {
        std::uint8_t* out = room(3 * max_varint_bytes(64) + record.data.size());
        std::size_t length = detail::put_varint(out, record.name);
        length += detail::put_varint(out + length, record.version);
        add_payload(out, length, record.data);
    }
    /// One record of the entity begun last whose name and version are given encoded, as
    /// `prefix` (their two varints, which a writer of many records of one codec encodes
    /// once): the same bytes as `add_record`.
    void add_record(ByteView prefix, ByteView payload) {
        std::uint8_t* out = room(prefix.size() + max_varint_bytes(64) + payload.size());
        detail::copy_bytes(out, prefix.data(), prefix.size());
        add_payload(out, prefix.size(), payload);
    }
    /// Room for `count` more bytes of the entity begun last, for a writer that puts its
    /// records there itself, in the form `add_record` gives them; `wrote` then counts the
    /// bytes it put there (at most `count`). Valid until the next addition.
    std::uint8_t* room_for(std::size_t count) { return room(count); }
    void wrote(std::size_t count) { size_ += count; }
    /// Counts `entities` whole entity records, `count` bytes in all, that a writer put into
    /// the room `room_for` gave, in the form `begin_entity` and `add_record` give them.
    void wrote_entities(std::uint64_t entities, std::size_t count) {
        added_ += entities;
        size_ += count;
    }
    /// Number of entity records added so far.
    std::uint64_t entity_count() const { return added_; }
    /// The bytes written so far; valid until the next addition.
    ByteView written() const { return ByteView(body_.data(), size_); }
    /// The number of bytes `finish` adds for these resources, counter and entity order.
    static std::size_t tail_size(std::span<const SavedRecord> resources, std::uint64_t next_id,
                                 std::span<const EntityOrderRun> order);
    /// The encoded body with `resources`, `next_id` and `order` after the entities. Stops
    /// the program unless exactly the announced number of entity records was added.
    BodyBytes finish(std::span<const SavedRecord> resources, std::uint64_t next_id,
                     std::span<const EntityOrderRun> order) &&;

private:
    // Where the next `count` bytes go: room past the written bytes, grown when short.
    std::uint8_t* room(std::size_t count) {
        if (body_.size() - size_ < count) [[unlikely]]
            grow(count);
        return body_.data() + size_;
    }
    void grow(std::size_t count);
    // The payload's length and bytes after the `written` bytes at `out`, all counted.
    void add_payload(std::uint8_t* out, std::size_t written, ByteView payload) {
        written += detail::put_varint(out + written, payload.size());
        detail::copy_bytes(out + written, payload.data(), payload.size());
        size_ += written + payload.size();
    }

    // The written bytes, then room for more.
    BodyBytes body_;
    std::size_t size_ = 0;
    std::uint64_t announced_ = 0;
    std::uint64_t added_ = 0;
};

/// A decoded header and the bytes after it.
struct HeaderAndBody {
    /// The file's format version (0 read as 1).
    std::uint32_t version = SAVE_FORMAT_VERSION;
    SaveHeader header;
    /// Everything after the header: the body, not yet checked against the header.
    ByteView body;
};

/// What the preamble of a save file says.
struct SavePreamble {
    /// The file's format version (0 read as 1).
    std::uint32_t version = SAVE_FORMAT_VERSION;
    /// The length H of the header that follows the preamble.
    std::uint32_t header_length = 0;
};

/// Validates the preamble at the start of `file` (which may hold only its first 12 bytes):
/// fewer than 12 bytes: `Truncated` (or `NotASave` when 4 or more bytes do not start with
/// the magic); another magic: `NotASave`; a version above 2: `FormatTooNew`. A reader that
/// wants only the header reads these 12 bytes first and nothing more of a file that is no
/// save.
quillon::Expected<SavePreamble, SaveError> decode_save_preamble(ByteView file);

/// Validates the preamble and reads the header from a whole file's bytes, in this order:
/// fewer than 12 bytes: `Truncated` (or `NotASave` when 4 or more bytes do not start with
/// the magic); another magic: `NotASave`; a version above 2: `FormatTooNew`; fewer than H
/// bytes after the preamble: `Truncated`; a header that cannot be read: `Corrupt` with
/// "header: " and the reader's text. Bytes left inside the H header bytes are ignored.
quillon::Expected<HeaderAndBody, SaveError> decode_save_header(ByteView file);

/// The file: magic, version 2, header length, the encoded header, then `body`.
Bytes encode_save_file(const SaveHeader& header, ByteView body);

/// SHA-256 of `bytes`.
Digest sha256(ByteView bytes);

/// The save id a digest stands for: its first 8 bytes, little-endian.
std::uint64_t save_id_of_digest(const Digest& digest);

/// The worker threads a compression uses when it is not told: the hardware threads this
/// process may use (as found once per process), from 1 to MAX_COMPRESSION_THREADS.
unsigned default_compression_threads();

/// `raw` compressed into one zstd frame at level 3 without a dictionary, in jobs of
/// SAVE_COMPRESSION_JOB_SIZE on `threads` worker threads (0: the default count, above
/// the maximum: the maximum), or `Io` with the library's error. The frame is the same for
/// every thread count.
quillon::Expected<Bytes, SaveError> compress_body(ByteView raw, unsigned threads = 0);

/// A compressed body and the SHA-256 of its bytes.
struct CompressedBody {
    BodyBytes bytes;
    Digest digest{};
};

/// `compress_body` of a body of a size known beforehand, given piece by piece as it is
/// written: each complete job's input goes to the worker threads as soon as it has been
/// added, so that the compression runs beside the writing. The frame is digested as its
/// bytes arrive, so that little of the digest is left once the last job is done.
class BodyCompression {
public:
    BodyCompression(std::uint64_t size, unsigned threads);
    ~BodyCompression();
    BodyCompression(const BodyCompression&) = delete;
    BodyCompression& operator=(const BodyCompression&) = delete;

    /// The next bytes of the body, a job's worth or more; they may change once this
    /// returns. They go to the compressor as far as it takes them without waiting: each
    /// full job to a free worker, which starts on it at once. Once a job waits for a
    /// worker, the rest waits for `finish`, so that adding never waits.
    void add(ByteView bytes);
    /// The whole body, the bytes added so far followed by the rest: compresses the rest and
    /// waits for the workers. Gives the frame, the bytes `compress_body` gives for the
    /// whole body, with its digest. Call once; stops the program unless `whole` has the
    /// size announced.
    quillon::Expected<CompressedBody, SaveError> finish(ByteView whole);

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

/// A packed save file and the id its header carries.
struct PackedSave {
    Bytes file;
    std::uint64_t id = 0;
};

/// Digests a compressed body of `entity_count` entities (`raw_size` bytes before
/// compression) and writes the file around it: `header` supplies kind, schema, base, mods,
/// names and label; `id`, `entity_count`, `compressed` (true), `raw_size`, `body_size` and
/// `digest` are filled in.
PackedSave pack_compressed_save(SaveHeader header, ByteView compressed, std::uint64_t raw_size,
                                std::uint64_t entity_count);

/// `pack_compressed_save` of a body whose digest is known already (`sha256(compressed)`).
PackedSave pack_compressed_save(SaveHeader header, ByteView compressed, const Digest& digest, std::uint64_t raw_size,
                                std::uint64_t entity_count);

/// `pack_compressed_save` of the encoded body compressed on `threads` worker threads (see
/// `compress_body`). A compression failure gives `Io`.
quillon::Expected<PackedSave, SaveError> pack_save(SaveHeader header, ByteView raw_body, std::uint64_t entity_count,
                                                   unsigned threads = 0);

/// `pack_save` of `body`; an encoder failure gives `Corrupt` with the encoder's text.
quillon::Expected<PackedSave, SaveError> pack_save(SaveHeader header, const SaveBody& body);

/// The body as the loader reads it: decompressed into `owned`, or the stored bytes (a view
/// of the caller's file, which must outlive it).
struct UnpackedBody {
    BodyBytes owned;
    ByteView stored;
    bool compressed = false;

    /// The encoded `SaveBody`.
    ByteView bytes() const { return compressed ? ByteView(owned) : stored; }
};

/// Checks and unpacks the bytes after the header, in this order: fewer than `body_size`:
/// `Truncated`; more: `Corrupt` "data after the body"; a digest that differs:
/// `ChecksumMismatch`; a body above `max_body_size` (the declared `raw_size` of a
/// compressed body, the stored size of an uncompressed one): `Corrupt` "implausible body
/// size"; then a compressed body is decompressed, the buffer growing only as output really
/// arrives and never beyond `raw_size`. Frames whose declared content sizes add up to more
/// than `raw_size` give `Corrupt` "zstd: Destination buffer is too small: {} bytes needed,
/// {} given"; any other failure of the decompressor `Corrupt` "zstd: " and its text.
quillon::Expected<UnpackedBody, SaveError> unpack_save_body(const SaveHeader& header, ByteView body,
                                                            std::uint64_t max_body_size = DEFAULT_MAX_BODY_SIZE);

/// `unpack_save_body` with the decompression of a large body running on a worker thread
/// while the caller reads what is already decompressed. `start` makes the checks up to
/// and with the digest (computed on the calling thread while the worker decompresses),
/// in `unpack_save_body`'s order; a body it does not decompress beside (small,
/// uncompressed, or not one frame that declares its size) is whole when it returns.
/// `bytes` has the body's final size, of which the first `ready()` bytes are there;
/// `finish` waits for the rest and gives the body, or the failure that
/// `unpack_save_body` gives. The destructor, and a move over it, stop and wait for the
/// worker before its output goes.
class BodyUnpacking {
public:
    static quillon::Expected<BodyUnpacking, SaveError> start(const SaveHeader& header, ByteView body,
                                                             std::uint64_t max_body_size = DEFAULT_MAX_BODY_SIZE);
    BodyUnpacking(BodyUnpacking&&) noexcept;
    BodyUnpacking& operator=(BodyUnpacking&&) noexcept;
    ~BodyUnpacking();

    /// The whole body, of which only the first `ready()` bytes may be read yet.
    ByteView bytes() const;
    /// How many bytes of `bytes()` are there.
    std::size_t ready() const;
    /// Waits until more than `have` bytes are there and gives their number, or gives
    /// nothing when the decompression stopped short of the body's end (`finish` says why).
    std::optional<std::size_t> wait_beyond(std::size_t have) const;
    /// The whole body once the decompression is done, or its failure.
    quillon::Expected<UnpackedBody, SaveError> finish() &&;

private:
    struct Worker;
    BodyUnpacking() = default;
    UnpackedBody body_;
    std::unique_ptr<Worker> worker_;  // none once the body is whole
};

/// Reads the body record of a file of format `version` (without `order` before version
/// 2), which must take all of `raw`. A failure gives `Corrupt` with "body: " and the
/// reader's text, or "{} trailing bytes" for bytes after the body's last field. The
/// records' data views point into `raw`.
quillon::Expected<SaveBody, SaveError> decode_save_body(ByteView raw, std::uint32_t version = SAVE_FORMAT_VERSION);

}  // namespace quillon_save

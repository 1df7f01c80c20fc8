#include "quillon_save/container.hpp"

#include "quillon_tasks/beside.hpp"
#include "quillon_tasks/hardware.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_stableOutBuffer
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace quillon_save {

namespace {

std::uint32_t read_u32_le_at(ByteView bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

bool starts_with_magic(ByteView file) {
    return file.size() >= SAVE_MAGIC.size() && std::equal(SAVE_MAGIC.begin(), SAVE_MAGIC.end(), file.begin());
}

SaveError zstd_error(std::string_view text) { return SaveError::corrupt(fmt::format("zstd: {}", text)); }

// The largest window a body frame may ask for. The writer's level 3 frames use at most
// 2 MiB; refusing more keeps a crafted frame header from reserving the decompressor's
// default limit of 128 MiB.
constexpr int MAX_WINDOW_LOG = 24;

struct DCtxDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

struct CCtxDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

using CompressionContext = std::unique_ptr<ZSTD_CCtx, CCtxDeleter>;
using DecompressionContext = std::unique_ptr<ZSTD_DCtx, DCtxDeleter>;

// A context kept from one use to the next: with it stay its tables and buffers (and a
// compression context's worker threads), which a fresh one would allocate, clear and
// start again, a few percent of a load's decompression. One use at a time has it; uses
// running together on other threads make their own. Whoever takes it sets it up anew.
template <typename Context, auto create>
class KeptContext {
public:
    static Context take() {
        std::lock_guard lock(mutex_);
        if (kept_) return std::move(kept_);
        return Context(create());
    }
    static void give_back(Context context) {
        std::lock_guard lock(mutex_);
        if (!kept_) kept_ = std::move(context);
    }

private:
    static inline std::mutex mutex_;
    static inline Context kept_;
};

using KeptCompression = KeptContext<CompressionContext, &ZSTD_createCCtx>;
using KeptDecompression = KeptContext<DecompressionContext, &ZSTD_createDCtx>;

// The kept decompression context for one use, set to refuse frames that ask for a window
// above `MAX_WINDOW_LOG`; given back when it goes. Null when none can be made.
class DecompressionLease {
public:
    DecompressionLease() : context_(KeptDecompression::take()) {
        if (!context_) return;
        ZSTD_DCtx_reset(context_.get(), ZSTD_reset_session_and_parameters);
        if (ZSTD_isError(ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, MAX_WINDOW_LOG))) context_.reset();
    }
    ~DecompressionLease() {
        if (context_) KeptDecompression::give_back(std::move(context_));
    }
    DecompressionLease(const DecompressionLease&) = delete;
    DecompressionLease& operator=(const DecompressionLease&) = delete;

    ZSTD_DCtx* get() const { return context_.get(); }

private:
    DecompressionContext context_;
};

// The sum of the content sizes the frames of `stored` declare, counting only frames that
// declare one; walking stops at the first frame that cannot be read (the decompressor
// reports it).
std::uint64_t declared_content_size(ByteView stored) {
    std::uint64_t total = 0;
    std::size_t offset = 0;
    while (offset < stored.size()) {
        const void* frame = stored.data() + offset;
        const std::size_t left = stored.size() - offset;
        const std::size_t frame_size = ZSTD_findFrameCompressedSize(frame, left);
        if (ZSTD_isError(frame_size) || frame_size == 0) break;
        const unsigned long long content = ZSTD_getFrameContentSize(frame, left);
        if (content != ZSTD_CONTENTSIZE_UNKNOWN && content != ZSTD_CONTENTSIZE_ERROR) {
            total = content > UINT64_MAX - total ? UINT64_MAX : total + content;
        }
        offset += frame_size;
    }
    return total;
}

// The content size of `stored` when it is one whole frame that declares it; such a frame
// is decompressed in one call. (The streaming decompressor does the same when its buffer
// holds the whole content, without looking at the frame's window either: one pass needs
// no window beside the output.)
std::optional<std::uint64_t> single_frame_size(ByteView stored) {
    const unsigned long long content = ZSTD_getFrameContentSize(stored.data(), stored.size());
    if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
    if (ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size()) return std::nullopt;
    return content;
}

// Decompresses every frame of `stored` into a buffer that grows with the output and
// holds at most `limit` bytes.
quillon::Expected<BodyBytes, SaveError> decompress(ByteView stored, std::uint64_t limit) {
    if (stored.empty()) return BodyBytes{};
    const std::uint64_t declared = declared_content_size(stored);
    if (declared > limit) {
        return quillon::unexpected(
            zstd_error(fmt::format("Destination buffer is too small: {} bytes needed, {} given", declared, limit)));
    }
    const DecompressionLease context;
    if (!context.get()) return quillon::unexpected(zstd_error(ZSTD_getErrorString(ZSTD_error_memory_allocation)));

    // What the writer makes, a single frame that declares its size (at most `limit`, as
    // checked above), goes straight into a buffer of that size. Any failure is left to the
    // streaming path below, which reports it.
    if (const std::optional<std::uint64_t> size = single_frame_size(stored)) {
        BodyBytes output(static_cast<std::size_t>(*size));
        const std::size_t produced =
            ZSTD_decompressDCtx(context.get(), output.data(), output.size(), stored.data(), stored.size());
        if (!ZSTD_isError(produced) && produced == output.size()) return output;
        ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_only);
    }

    // Room for one byte beyond the limit tells output that overruns it from output that
    // merely fills it.
    const std::uint64_t capacity_limit = limit + 1;
    BodyBytes output;
    std::size_t produced = 0;
    ZSTD_inBuffer input{stored.data(), stored.size(), 0};
    std::size_t pending = 0;  // non-zero while a frame is not complete
    for (;;) {
        if (produced == output.size()) {
            if (output.size() >= capacity_limit) break;
            // Start from a small multiple of the stored bytes, which are really there; grow
            // by doubling as output arrives.
            const std::uint64_t first = std::max<std::uint64_t>(64 * 1024, std::uint64_t{4} * stored.size());
            const std::uint64_t grown = output.empty() ? first : std::uint64_t{2} * output.size();
            output.resize(static_cast<std::size_t>(std::min(grown, capacity_limit)));
        }
        ZSTD_outBuffer out{output.data(), output.size(), produced};
        const std::size_t before_in = input.pos;
        pending = ZSTD_decompressStream(context.get(), &out, &input);
        if (ZSTD_isError(pending)) return quillon::unexpected(zstd_error(ZSTD_getErrorName(pending)));
        const bool progressed = out.pos != produced || input.pos != before_in;
        produced = out.pos;
        if (produced > limit) break;
        const bool output_full = produced == output.size();
        if (input.pos == input.size && !output_full) {
            if (pending != 0) return quillon::unexpected(zstd_error(ZSTD_getErrorString(ZSTD_error_srcSize_wrong)));
            break;
        }
        if (!progressed && !output_full) {
            return quillon::unexpected(zstd_error(ZSTD_getErrorString(ZSTD_error_corruption_detected)));
        }
    }
    if (produced > limit) return quillon::unexpected(zstd_error(ZSTD_getErrorString(ZSTD_error_dstSize_tooSmall)));
    output.resize(produced);
    return output;
}

}  // namespace

quillon::Expected<SavePreamble, SaveError> decode_save_preamble(ByteView file) {
    if (file.size() < SAVE_PREAMBLE_SIZE) {
        if (file.size() < SAVE_MAGIC.size() || starts_with_magic(file)) {
            return quillon::unexpected(SaveError(SaveError::Truncated{}));
        }
        return quillon::unexpected(SaveError(SaveError::NotASave{}));
    }
    if (!starts_with_magic(file)) return quillon::unexpected(SaveError(SaveError::NotASave{}));
    const std::uint32_t version = read_u32_le_at(file, 4);
    if (version > SAVE_FORMAT_VERSION) {
        return quillon::unexpected(SaveError(SaveError::FormatTooNew{version, SAVE_FORMAT_VERSION}));
    }
    return SavePreamble{std::max(version, std::uint32_t{1}), read_u32_le_at(file, 8)};
}

quillon::Expected<HeaderAndBody, SaveError> decode_save_header(ByteView file) {
    auto preamble = decode_save_preamble(file);
    if (!preamble) return quillon::unexpected(std::move(preamble).error());
    const std::uint32_t header_length = preamble->header_length;
    if (file.size() - SAVE_PREAMBLE_SIZE < header_length) {
        return quillon::unexpected(SaveError(SaveError::Truncated{}));
    }
    auto header = decode_payload_prefix<SaveHeader>(file.subspan(SAVE_PREAMBLE_SIZE, header_length));
    if (!header) return quillon::unexpected(SaveError::corrupt("header: " + header.error()));
    return HeaderAndBody{preamble->version, std::move(header->first), file.subspan(SAVE_PREAMBLE_SIZE + header_length)};
}

Bytes encode_save_file(const SaveHeader& header, ByteView body) {
    PayloadWriter header_writer;
    write_value(header_writer, header);
    const ByteView header_bytes = header_writer.view();
    PayloadWriter preamble(SAVE_PREAMBLE_SIZE);
    for (std::uint8_t byte : SAVE_MAGIC) preamble.write_u8(byte);
    preamble.write_u32_le(SAVE_FORMAT_VERSION);
    preamble.write_u32_le(static_cast<std::uint32_t>(header_bytes.size()));
    // The header and body are appended to the preamble's bytes, copied once into room that
    // is not cleared first.
    Bytes file = preamble.take();
    file.reserve(SAVE_PREAMBLE_SIZE + header_bytes.size() + body.size());
    file.insert(file.end(), header_bytes.begin(), header_bytes.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-256 of bytes given piece by piece.
class Sha256Stream {
public:
    Sha256Stream() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            quillon::panic("SHA-256 digest failed");
        }
    }
    void update(ByteView bytes) {
        if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) quillon::panic("SHA-256 digest failed");
    }
    Digest finish() {
        Digest digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
            quillon::panic("SHA-256 digest failed");
        }
        return digest;
    }

private:
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context_;
};

}  // namespace

Digest sha256(ByteView bytes) {
    Sha256Stream stream;
    stream.update(bytes);
    return stream.finish();
}

std::uint64_t save_id_of_digest(const Digest& digest) {
    std::uint64_t id = 0;
    for (int k = 7; k >= 0; --k) id = (id << 8) | digest[static_cast<std::size_t>(k)];
    return id;
}

unsigned default_compression_threads() {
    const unsigned available = quillon_tasks::cached_hardware_threads().value_or(1);
    return std::clamp(available, 1u, MAX_COMPRESSION_THREADS);
}

namespace {

SaveError compression_failure(std::size_t code) {
    return SaveError(SaveError::Io{quillon_vfs::IoError{quillon_vfs::IoErrorKind::Other, ZSTD_getErrorName(code)}});
}

// Sets a context for a body's compression on `threads` worker threads; gives the number
// of workers, 0 when the library has none. The job size and their overlap (an eighth of the window, the
// library's choice at this level) fix the frame; the number of workers only decides how
// many jobs run at once. A library built without threads refuses workers: it compresses
// in one pass, whose frames differ from the jobs' but are as much the same for every save.
quillon::Expected<unsigned, SaveError> configure(ZSTD_CCtx* context, unsigned threads) {
    // Settings stay with a context, and an interrupted frame is dropped.
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    const unsigned workers = std::min(threads == 0 ? default_compression_threads() : threads, MAX_COMPRESSION_THREADS);
    std::size_t set = ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, SAVE_COMPRESSION_LEVEL);
    if (ZSTD_isError(set)) return quillon::unexpected(compression_failure(set));
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, static_cast<int>(workers)))) return 0u;
    for (const auto& [parameter, value] :
         {std::pair{ZSTD_c_jobSize, static_cast<int>(SAVE_COMPRESSION_JOB_SIZE)}, std::pair{ZSTD_c_overlapLog, 6}}) {
        set = ZSTD_CCtx_setParameter(context, parameter, value);
        if (ZSTD_isError(set)) return quillon::unexpected(compression_failure(set));
    }
    return workers;
}

// `whole` compressed in one call with a context set by `configure`, which is handed back.
quillon::Expected<BodyBytes, SaveError> compress_in_one_call(CompressionContext context, ByteView whole) {
    BodyBytes output(ZSTD_compressBound(whole.size()));
    const std::size_t size = ZSTD_compress2(context.get(), output.data(), output.size(), whole.data(), whole.size());
    KeptCompression::give_back(std::move(context));
    if (ZSTD_isError(size)) return quillon::unexpected(compression_failure(size));
    output.resize(size);
    return output;
}

// The compression of one body of a size announced beforehand. A body of more than one
// job, with workers, is given to the compressor as it is added (the frame declares the
// size announced, as one call's frame does); any other is compressed whole by `finish`.
// The frame is digested as it arrives, when asked.
//
// The compressor is driven one step at a time. Given more output room than it has ready,
// the library's own loop polls without sleeping while a worker that has finished a job
// has not yet gone back to its pool, and so takes the CPU that worker needs (a body on one
// worker took 1.6-1.9 times as long as one call of the library on shared CPUs). With no room,
// or room for exactly the output ready, a call does one step (takes input up to the end
// of a job, hands a full job to a free worker, copies out what is ready) or waits for a
// worker's output; a step that changes nothing, in that short window, yields instead.
class FrameCompression {
public:
    FrameCompression(std::uint64_t size, unsigned threads, bool digesting)
        : size_(size), digesting_(digesting), context_(KeptCompression::take()) {
        if (!context_) {
            failure_ = compression_failure(static_cast<std::size_t>(-ZSTD_error_memory_allocation));
            return;
        }
        auto configured = configure(context_.get(), threads);
        if (!configured) {
            failure_ = std::move(configured).error();
            return;
        }
        if (*configured == 0 || size <= SAVE_COMPRESSION_JOB_SIZE) return;
        workers_ = *configured;
        const std::size_t pledged = ZSTD_CCtx_setPledgedSrcSize(context_.get(), size);
        if (ZSTD_isError(pledged)) {
            failure_ = compression_failure(pledged);
            return;
        }
        output_.resize(ZSTD_compressBound(static_cast<std::size_t>(size)));
        streaming_ = true;
    }

    // The next bytes of the body, valid until this returns: taken as far as the
    // compressor takes them without waiting for a worker, once every byte added before was
    // taken. The last byte of the body is left for `finish`, so that the job holding it
    // ends the frame whatever the pieces were.
    void add(ByteView bytes) {
        if (bytes.size() > size_ - added_) {
            quillon::panic("a body announced as {} bytes is given {}", size_, added_ + bytes.size());
        }
        if (streaming_ && !failure_ && given_ == added_) {
            const std::size_t usable = std::min<std::uint64_t>(bytes.size(), size_ - 1 - given_);
            ZSTD_inBuffer in{bytes.data(), usable, 0};
            feed(in, false);
            given_ += in.pos;
        }
        added_ += bytes.size();
    }

    quillon::Expected<CompressedBody, SaveError> finish(ByteView whole) {
        if (whole.size() != size_) quillon::panic("a body announced as {} bytes is {} bytes long", size_, whole.size());
        if (failure_) return quillon::unexpected(*failure_);
        if (!streaming_) {
            auto compressed = compress_in_one_call(std::move(context_), whole);
            if (!compressed) return quillon::unexpected(std::move(compressed).error());
            if (digesting_) digest_.update(*compressed);
            return CompressedBody{std::move(*compressed), digesting_ ? digest_.finish() : Digest{}};
        }
        const ByteView rest = whole.subspan(static_cast<std::size_t>(given_));
        ZSTD_inBuffer in{rest.data(), rest.size() - 1, 0};
        if (!feed(in, true)) return quillon::unexpected(*failure_);
        in.size = rest.size();
        if (!end(in)) return quillon::unexpected(*failure_);
        KeptCompression::give_back(std::move(context_));
        output_.resize(produced_);
        return CompressedBody{std::move(output_), digesting_ ? digest_.finish() : Digest{}};
    }

private:
    // The jobs handed to workers so far.
    unsigned jobs_started() const { return ZSTD_getFrameProgression(context_.get()).currentJobID; }
    // The output the oldest unfinished job has ready.
    std::size_t ready() const { return ZSTD_toFlushNow(context_.get()); }

    // One call of the compressor with `room` bytes of output room (none, or at most what
    // is ready); the output that arrives is digested. Gives what the library reports left
    // to do, or nothing on a failure, kept in `failure_`; `stalled_` tells whether the call
    // changed nothing (then it has yielded the CPU).
    std::optional<std::size_t> step(ZSTD_inBuffer& in, ZSTD_EndDirective mode, std::size_t room) {
        const std::size_t taken = in.pos;
        const std::size_t produced = produced_;
        const unsigned started = jobs_started();
        ZSTD_outBuffer out{output_.data(), produced_ + room, produced_};
        const std::size_t left = ZSTD_compressStream2(context_.get(), &out, &in, mode);
        if (ZSTD_isError(left)) {
            failure_ = compression_failure(left);
            return std::nullopt;
        }
        if (digesting_) digest_.update(ByteView(output_).subspan(produced_, out.pos - produced_));
        produced_ = out.pos;
        stalled_ = in.pos == taken && produced_ == produced && jobs_started() == started && ready() == 0;
        if (stalled_) std::this_thread::yield();
        return left;
    }

    // Room for what is ready, within the output buffer.
    std::size_t room_for_ready() const { return std::min(ready(), output_.size() - produced_); }

    // The jobs the frame has once the compressor has taken `taken` bytes: one per full job,
    // and once the whole body is in, the last one as well.
    std::uint64_t jobs_due(std::uint64_t taken) const {
        return taken == size_ ? (size_ + SAVE_COMPRESSION_JOB_SIZE - 1) / SAVE_COMPRESSION_JOB_SIZE
                              : taken / SAVE_COMPRESSION_JOB_SIZE;
    }

    // One step while the compressor holds the input of a job it has not handed to a worker.
    // It hands a job out only from a call, and only when the pool has taken the job before
    // and a worker has gone back to it; a call that cannot copy anything out waits for the
    // oldest job's next output, which can be a whole block of work away. So while a worker
    // is free, or about to be (it reported its job done, or has not yet picked up the one
    // before), one byte of what is ready stays back: the call then returns at once, and the
    // job goes out as soon as the pool can take it. With nothing ready the caller leaves the
    // CPU for a moment first. Without `may_wait` this gives up where it would wait. False
    // on a failure.
    bool hand_out(ZSTD_EndDirective mode, bool may_wait) {
        ZSTD_inBuffer none{nullptr, 0, 0};
        const unsigned started = jobs_started();
        // The job waiting counts among the active ones.
        const bool worker_free = ZSTD_getFrameProgression(context_.get()).nbActiveWorkers <= workers_;
        const std::size_t room = room_for_ready();
        if (worker_free && hand_out_tries_ < MAX_HAND_OUT_TRIES) {
            ++hand_out_tries_;
            if (room == 0) {
                if (!may_wait) return true;
                std::this_thread::sleep_for(HAND_OUT_PAUSE_BEFORE_WAITING);
                if (!step(none, mode, 0)) return false;
            } else {
                if (!step(none, mode, room - 1)) return false;
                if (jobs_started() == started) {
                    if (!may_wait) return true;
                    std::this_thread::sleep_for(HAND_OUT_PAUSE);
                }
            }
        } else {
            // Every worker is busy (or the pool kept refusing): wait for output.
            if (room == 0 && !may_wait) return true;
            if (!step(none, mode, room)) return false;
        }
        if (jobs_started() != started) hand_out_tries_ = 0;
        return true;
    }

    // Gives `in` to the compressor, which takes it a job at a time. A full job that waits
    // for a worker keeps the rest back: then, with `may_wait`, the output is copied out as
    // it arrives until the job can be handed out; without, this returns. False on a failure.
    bool feed(ZSTD_inBuffer& in, bool may_wait) {
        stalled_ = false;
        while (in.pos < in.size) {
            const bool job_waiting = jobs_started() < jobs_due(given_ + in.pos);
            // After a step that changed nothing the input is offered again, so that the
            // count of jobs, which only decides what to try first, can never hold it back.
            if (!job_waiting || stalled_) {
                if (!step(in, ZSTD_e_continue, 0)) return false;
                continue;
            }
            const unsigned started = jobs_started();
            const std::size_t produced = produced_;
            if (!hand_out(ZSTD_e_continue, may_wait)) return false;
            if (!may_wait && jobs_started() == started && produced_ == produced) return true;
        }
        return true;
    }

    // Gives the rest of the body, `in`, ends the frame and copies it out. False on a failure.
    bool end(ZSTD_inBuffer& in) {
        for (;;) {
            if (in.pos == in.size && jobs_started() < jobs_due(given_ + in.pos)) {
                if (!hand_out(ZSTD_e_end, true)) return false;
                continue;
            }
            const std::optional<std::size_t> left = step(in, ZSTD_e_end, room_for_ready());
            if (!left) return false;
            if (*left == 0) return true;
        }
    }

    // How long the caller sleeps to leave the CPU to the worker that is to take a waiting
    // job: a sleep and not a yield, since a thread that yields queues behind the worker it
    // woke on its CPU for that worker's whole time slice. Before a call that waits for
    // output unless the job goes out, the caller sleeps a little longer. After MAX_HAND_OUT_TRIES in a
    // row a step waits as a plain call does, so that a pool that keeps refusing still
    // makes progress.
    static constexpr std::chrono::microseconds HAND_OUT_PAUSE{20};
    static constexpr std::chrono::microseconds HAND_OUT_PAUSE_BEFORE_WAITING{100};
    static constexpr unsigned MAX_HAND_OUT_TRIES = 64;

    std::uint64_t size_;
    bool digesting_;
    // Freed, not kept for the next save, when the frame is left unfinished.
    CompressionContext context_;
    std::optional<SaveError> failure_;
    bool streaming_ = false;
    // The bytes added so far, and of those the bytes given to the compressor (the first).
    std::uint64_t added_ = 0;
    std::uint64_t given_ = 0;
    BodyBytes output_;             // room for the whole frame, while streaming
    std::size_t produced_ = 0;     // the bytes of `output_` written (and digested) so far
    bool stalled_ = false;         // the last step changed nothing
    unsigned workers_ = 0;         // the compressor's worker threads
    unsigned hand_out_tries_ = 0;  // steps in a row that kept output back for a waiting job
    Sha256Stream digest_;
};

}  // namespace

quillon::Expected<Bytes, SaveError> compress_body(ByteView raw, unsigned threads) {
    FrameCompression compression(raw.size(), threads, false);
    auto compressed = compression.finish(raw);
    if (!compressed) return quillon::unexpected(std::move(compressed).error());
    return Bytes(compressed->bytes.begin(), compressed->bytes.end());
}

namespace {

// Bodies from this stored size on are decompressed on a thread of their own while the
// caller digests and reads them; below it, starting the thread would cost more than it
// saves.
constexpr std::size_t DECOMPRESS_BESIDE_MIN_SIZE = 256 * 1024;

}  // namespace

struct BodyCompression::Running : FrameCompression {
    using FrameCompression::FrameCompression;
};

BodyCompression::BodyCompression(std::uint64_t size, unsigned threads)
    : running_(std::make_unique<Running>(size, threads, true)) {}

BodyCompression::~BodyCompression() = default;

void BodyCompression::add(ByteView bytes) { running_->add(bytes); }

quillon::Expected<CompressedBody, SaveError> BodyCompression::finish(ByteView whole) { return running_->finish(whole); }

SaveBodyWriter::SaveBodyWriter(std::span<const std::uint64_t> removed, std::uint64_t entity_count, std::size_t capacity)
    : body_(capacity), announced_(entity_count) {
    std::uint8_t* out = room(max_varint_bytes(64));
    size_ += detail::put_varint(out, removed.size());
    for (std::uint64_t id : removed) {
        out = room(max_varint_bytes(64));
        size_ += detail::put_varint(out, id);
    }
    out = room(max_varint_bytes(64));
    size_ += detail::put_varint(out, entity_count);
}

void SaveBodyWriter::grow(std::size_t count) {
    // Doubling; the new room is not cleared.
    body_.resize(std::max({size_ + count, 2 * body_.size(), std::size_t{256}}));
}

void SaveBodyWriter::add_entity(std::uint64_t id, std::span<const SavedRecord> records) {
    begin_entity(id, records.size());
    for (const SavedRecord& record : records) add_record(record);
}

namespace {

// What follows the entity records: the resources, the counter, the entity order.
PayloadWriter body_tail(std::span<const SavedRecord> resources, std::uint64_t next_id,
                        std::span<const EntityOrderRun> order) {
    PayloadWriter tail;
    tail.write_len(resources.size());
    for (const SavedRecord& record : resources) write_value(tail, record);
    tail.write_varint(next_id);
    tail.write_len(order.size());
    for (const EntityOrderRun& run : order) write_value(tail, run);
    return tail;
}

}  // namespace

std::size_t SaveBodyWriter::tail_size(std::span<const SavedRecord> resources, std::uint64_t next_id,
                                      std::span<const EntityOrderRun> order) {
    return body_tail(resources, next_id, order).size();
}

BodyBytes SaveBodyWriter::finish(std::span<const SavedRecord> resources, std::uint64_t next_id,
                                 std::span<const EntityOrderRun> order) && {
    if (added_ != announced_) {
        quillon::panic("a save body announced {} entity records but holds {}", announced_, added_);
    }
    const PayloadWriter tail = body_tail(resources, next_id, order);
    const Bytes& bytes = tail.bytes();
    detail::copy_bytes(room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
    body_.resize(size_);
    return std::move(body_);
}

PackedSave pack_compressed_save(SaveHeader header, ByteView compressed, std::uint64_t raw_size,
                                std::uint64_t entity_count) {
    return pack_compressed_save(std::move(header), compressed, sha256(compressed), raw_size, entity_count);
}

PackedSave pack_compressed_save(SaveHeader header, ByteView compressed, const Digest& digest, std::uint64_t raw_size,
                                std::uint64_t entity_count) {
    header.digest = digest;
    header.id = save_id_of_digest(header.digest);
    header.entity_count = entity_count;
    header.compressed = true;
    header.raw_size = raw_size;
    header.body_size = compressed.size();
    return PackedSave{encode_save_file(header, compressed), header.id};
}

quillon::Expected<PackedSave, SaveError> pack_save(SaveHeader header, ByteView raw_body, std::uint64_t entity_count,
                                                   unsigned threads) {
    BodyCompression compression(raw_body.size(), threads);
    auto compressed = compression.finish(raw_body);
    if (!compressed) return quillon::unexpected(std::move(compressed).error());
    return pack_compressed_save(std::move(header), compressed->bytes, compressed->digest, raw_body.size(),
                                entity_count);
}

quillon::Expected<PackedSave, SaveError> pack_save(SaveHeader header, const SaveBody& body) {
    auto raw = encode_payload(body);
    if (!raw) return quillon::unexpected(SaveError::corrupt(std::move(raw).error()));
    return pack_save(std::move(header), *raw, body.entities.size());
}

// Decompresses a body that is one frame declaring its size into `output` (of that size,
// owned here) on a thread of its own, `SLICE` stored bytes at a time, telling after each
// how much of the output is there. The destructor stops the thread and waits for it
// before the output goes.
struct BodyUnpacking::Worker {
    static constexpr std::size_t SLICE = 64 * 1024;

    explicit Worker(std::size_t size) : output(size) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    ~Worker() {
        stop.store(true, std::memory_order_relaxed);
        work = quillon_tasks::BesideWork();  // waits for it
    }

    // Starts the decompression of `stored`; false when no thread could be had.
    bool start(ByteView stored, std::uint64_t limit) {
        work = quillon_tasks::BesideWork::start([this, stored, limit] { run(stored, output, limit); });
        return work.beside();
    }

    BodyBytes output;  // written by the thread until it has finished
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t ready = 0;  // guarded by `mutex`, as are the two below
    bool finished = false;
    std::optional<SaveError> failure;
    std::atomic<bool> stop{false};
    quillon_tasks::BesideWork work;

    void publish(std::size_t produced) {
        {
            std::lock_guard lock(mutex);
            ready = produced;
        }
        changed.notify_all();
    }

    void run(ByteView stored, std::span<std::uint8_t> output, std::uint64_t limit) {
        std::optional<SaveError> failed;
        if (!decompress_in_slices(stored, output) && !stop.load(std::memory_order_relaxed)) {
            // What went wrong is told as the whole body's decompression tells it.
            auto whole = decompress(stored, limit);
            if (!whole) {
                failed = std::move(whole).error();
            } else if (whole->size() == output.size()) {
                std::memcpy(output.data(), whole->data(), output.size());
                publish(output.size());
            } else {
                failed = zstd_error(ZSTD_getErrorString(ZSTD_error_corruption_detected));
            }
        }
        {
            std::lock_guard lock(mutex);
            finished = true;
            failure = std::move(failed);
        }
        changed.notify_all();
    }

    // False when the frame does not decompress to exactly `output` or when stopped.
    bool decompress_in_slices(ByteView stored, std::span<std::uint8_t> output) {
        const DecompressionLease context;
        if (!context.get()) return false;
        // The output stays where it is between calls: zstd writes into it directly,
        // without a window buffer of its own.
        if (ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_stableOutBuffer, 1))) return false;
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        ZSTD_inBuffer in{stored.data(), 0, 0};
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) return false;
            in.size = std::min(stored.size(), in.size + SLICE);
            const std::size_t before_in = in.pos;
            const std::size_t before_out = out.pos;
            const std::size_t left = ZSTD_decompressStream(context.get(), &out, &in);
            if (ZSTD_isError(left)) return false;
            if (out.pos != before_out) publish(out.pos);
            if (left == 0) return in.pos == stored.size() && out.pos == output.size();
            if (in.pos == stored.size() && out.pos == before_out && in.pos == before_in) return false;
        }
    }
};

quillon::Expected<BodyUnpacking, SaveError> BodyUnpacking::start(const SaveHeader& header, ByteView body,
                                                                 std::uint64_t max_body_size) {
    if (body.size() < header.body_size) return quillon::unexpected(SaveError(SaveError::Truncated{}));
    if (body.size() > header.body_size) return quillon::unexpected(SaveError::corrupt("data after the body"));
    BodyUnpacking unpacking;
    unpacking.body_.stored = body;
    unpacking.body_.compressed = header.compressed;
    const std::uint64_t size = header.compressed ? header.raw_size : body.size();
    const bool plausible = size <= max_body_size;
    const std::optional<std::uint64_t> frame =
        header.compressed && plausible && body.size() >= DECOMPRESS_BESIDE_MIN_SIZE ? single_frame_size(body)
                                                                                    : std::nullopt;
    // What the writer makes, one frame that declares its size (at most the header's),
    // is decompressed by a worker while the digest is checked here.
    if (frame && *frame <= header.raw_size) {
        auto worker = std::make_unique<Worker>(static_cast<std::size_t>(*frame));
        // Without a thread to be had, all of it is done here.
        if (worker->start(body, header.raw_size)) unpacking.worker_ = std::move(worker);
    }
    // A wrong digest is reported before anything the decompression found, as if it had
    // been checked first; the worker is stopped.
    if (sha256(body) != header.digest) return quillon::unexpected(SaveError(SaveError::ChecksumMismatch{}));
    if (unpacking.worker_) return unpacking;
    if (!plausible) return quillon::unexpected(SaveError::corrupt("implausible body size"));
    if (!header.compressed) return unpacking;
    // The decompressor is bounded by the header's size whatever the bytes hold.
    auto raw = decompress(body, header.raw_size);
    if (!raw) return quillon::unexpected(std::move(raw).error());
    unpacking.body_.owned = std::move(*raw);
    return unpacking;
}

BodyUnpacking::BodyUnpacking(BodyUnpacking&&) noexcept = default;
BodyUnpacking& BodyUnpacking::operator=(BodyUnpacking&&) noexcept = default;
BodyUnpacking::~BodyUnpacking() = default;

ByteView BodyUnpacking::bytes() const { return worker_ ? ByteView(worker_->output) : body_.bytes(); }

std::size_t BodyUnpacking::ready() const {
    if (!worker_) return bytes().size();
    std::lock_guard lock(worker_->mutex);
    return worker_->ready;
}

std::optional<std::size_t> BodyUnpacking::wait_beyond(std::size_t have) const {
    if (!worker_) return have < bytes().size() ? std::optional(bytes().size()) : std::nullopt;
    std::unique_lock lock(worker_->mutex);
    worker_->changed.wait(lock, [&] { return worker_->ready > have || worker_->finished; });
    if (worker_->ready > have) return worker_->ready;
    return std::nullopt;
}

quillon::Expected<UnpackedBody, SaveError> BodyUnpacking::finish() && {
    if (worker_) {
        worker_->work.wait();
        std::optional<SaveError> failure = std::move(worker_->failure);
        // The bytes stay where they are: views of `bytes()` taken before stay valid.
        body_.owned = std::move(worker_->output);
        worker_.reset();
        if (failure) return quillon::unexpected(std::move(*failure));
    }
    return std::move(body_);
}

quillon::Expected<UnpackedBody, SaveError> unpack_save_body(const SaveHeader& header, ByteView body,
                                                            std::uint64_t max_body_size) {
    auto unpacking = BodyUnpacking::start(header, body, max_body_size);
    if (!unpacking) return quillon::unexpected(std::move(unpacking).error());
    return std::move(*unpacking).finish();
}

quillon::Expected<SaveBody, SaveError> decode_save_body(ByteView raw, std::uint32_t version) {
    PayloadReader reader(raw);
    SaveBody body;
    read_value(reader, body.removed);
    read_value(reader, body.entities);
    read_value(reader, body.resources);
    read_value(reader, body.next_id);
    if (version >= 2) read_value(reader, body.order);
    if (!reader.ok()) return quillon::unexpected(SaveError::corrupt("body: " + reader.error()->text()));
    if (auto trailing = trailing_bytes_error(reader.remaining())) {
        return quillon::unexpected(SaveError::corrupt("body: " + *trailing));
    }
    return body;
}

}  // namespace quillon_save

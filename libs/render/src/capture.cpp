#include "quillon_render/capture.hpp"

#include "quillon_render/scene_renderer.hpp"

#include <quillon_base/clock.hpp>

#include <fmt/format.h>
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace quillon_render::gpu {

using namespace quillon_gpu;

namespace {

constexpr std::chrono::milliseconds GPU_WAIT{20000};
constexpr std::chrono::milliseconds MAPPING_WAIT{1000};

/// The one-shot channel the mapping completion answers on: the completion holds the
/// sending end; dropping it unanswered closes the channel.
struct MapChannel {
    std::optional<quillon::Expected<void, Error>> result;
    bool closed = false;
};

struct MapSender {
    std::shared_ptr<MapChannel> channel;
    explicit MapSender(std::shared_ptr<MapChannel> c) : channel(std::move(c)) {}
    MapSender(MapSender&& other) noexcept : channel(std::move(other.channel)) {}
    MapSender(const MapSender& other) : channel(other.channel) {}
    ~MapSender() {
        if (channel && !channel->result) channel->closed = true;
    }
    void send(quillon::Expected<void, Error> result) const {
        if (channel) channel->result = std::move(result);
    }
};

bool capturable(TextureFormat f) {
    return f == TextureFormat::Rgba8Unorm || f == TextureFormat::Rgba8UnormSrgb || f == TextureFormat::Bgra8Unorm ||
           f == TextureFormat::Bgra8UnormSrgb;
}

}  // namespace

std::uint32_t capture_padded_row(std::uint32_t width) { return (width + 63) / 64 * 256; }

quillon::Expected<CaptureImage, RenderError> capture_frame(Renderer& r, std::uint32_t width, std::uint32_t height,
                                                           RenderScene& scene, const RenderSettings& settings) {
    const Device& device = r.gpu.device;
    const std::uint32_t largest = device.limits().max_texture_dimension_2d;
    if (width == 0 || height == 0 || width > largest || height > largest) return render_failure("invalid capture size");
    if (!capturable(r.surface_format)) return render_failure("capture requires RGBA8/BGRA8 target");

    Texture texture = device.create_texture({.label = "frame capture",
                                             .size = {width, height, 1},
                                             .mip_level_count = 1,
                                             .sample_count = 1,
                                             .format = r.surface_format,
                                             .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    if (auto drawn = render_scenes(r, texture.create_view(), width, height, scene, settings); !drawn) {
        return quillon::unexpected(std::move(drawn).error());
    }

    const std::uint32_t padded = capture_padded_row(width);
    Buffer readback = device.create_buffer(
        {"capture readback", std::uint64_t(padded) * height, BufferUsage::MapRead | BufferUsage::CopyDst, false});
    CommandEncoder encoder = device.create_command_encoder({"frame capture"});
    encoder.copy_texture_to_buffer({texture, 0, {0, 0, 0}, TextureAspect::All}, {readback, {0, padded, height}},
                                   {width, height, 1});
    r.gpu.queue.submit(encoder.finish());

    auto channel = std::make_shared<MapChannel>();
    readback.map_async(
        MapMode::Read, 0, readback.size(),
        [sender = MapSender(channel)](quillon::Expected<void, Error> result) { sender.send(std::move(result)); });
    if (auto waited = device.poll({.wait = true, .submission = std::nullopt, .timeout = GPU_WAIT}); !waited) {
        return render_failure(waited.error().message);
    }
    const auto deadline = quillon::MonotonicClock::now() + MAPPING_WAIT;
    while (!channel->result && !channel->closed) {
        if (quillon::MonotonicClock::now() >= deadline)
            return render_failure("the capture mapping result did not arrive within 1 second");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (auto polled = device.poll({}); !polled) return render_failure(polled.error().message);
    }
    if (!channel->result) return render_failure("the capture mapping was dropped without a result");
    if (!*channel->result) return render_failure(channel->result->error().message);

    auto mapped = readback.get_mapped_range();
    if (!mapped) return render_failure(fmt::format("Buffer view error: {}", mapped.error().message));
    CaptureImage image{.pixels = {}, .width = width, .height = height};
    const std::size_t row = std::size_t(width) * 4;
    image.pixels.reserve(row * height);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(mapped->data());
    for (std::size_t offset = 0; offset + padded <= mapped->size(); offset += padded) {
        image.pixels.insert(image.pixels.end(), bytes + offset, bytes + offset + row);
    }
    readback.unmap();
    if (r.surface_format == TextureFormat::Bgra8Unorm || r.surface_format == TextureFormat::Bgra8UnormSrgb) {
        for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) std::swap(image.pixels[i], image.pixels[i + 2]);
    }
    return image;
}

namespace {

/// Where libpng writes, and where its error handler leaves the message before it jumps back.
struct PngSink {
    quillon::Bytes* out;
    char message[256];
};

void png_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + length);
}

void png_flush(png_structp) {}

void png_fail(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

/// Runs libpng. Nothing here has a destructor, so the error jump leaves nothing behind.
bool encode_png_rows(PngSink& sink, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn);
    if (!png) {
        std::snprintf(sink.message, sizeof sink.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info) std::snprintf(sink.message, sizeof sink.message, "out of memory");
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, png_write, png_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(pixels + std::size_t(y) * width * 4));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

quillon::Expected<quillon::Bytes, RenderError> encode_capture_png(const CaptureImage& image) {
    const std::size_t expected = std::size_t(image.width) * 4 * image.height;
    if (image.pixels.size() != expected) {
        return render_failure(fmt::format("capture image holds {} bytes, not the {} of {}x{} RGBA8 pixels",
                                          image.pixels.size(), expected, image.width, image.height));
    }
    quillon::Bytes out;
    PngSink sink{&out, {}};
    if (!encode_png_rows(sink, image.pixels.data(), image.width, image.height)) return render_failure(sink.message);
    return out;
}

quillon::Expected<void, RenderError> write_capture_png(const std::filesystem::path& path, const CaptureImage& image) {
    auto png = encode_capture_png(image);
    if (!png) return quillon::unexpected(std::move(png).error());
    const auto refuse = [&path](int error) {
        return render_failure(fmt::format("cannot write '{}': {}", path.string(), std::strerror(error)));
    };
    std::filesystem::path temporary = path;
    temporary += ".tmp-XXXXXX";
    std::string name = temporary.string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return refuse(errno);
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(name.c_str());
        return refuse(error);
    };
    std::size_t written = 0;
    while (written < png->size()) {
        const ssize_t n = ::write(fd, png->data() + written, png->size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; a picture is an ordinary file.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return refuse(error);
    }
    if (::rename(name.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return refuse(error);
    }
    return {};
}

}  // namespace quillon_render::gpu

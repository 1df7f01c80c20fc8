/*
 * Checks a screenshot path, turns captured pixels into a PNG in memory and stores the bytes in a
 * file. The path check creates nothing, so it can give an early answer before a capture is made;
 * the writer creates missing directories itself and reports its own errors. Writing goes through a
 * temporary file that is renamed over the target, so a reader of that name finds either the old
 * file or the complete new one.
 */
#include "quillon/agent/screenshot.hpp"

#include <quillon_vfs/file_io.hpp>

#include <fmt/format.h>
#include <spng.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace quillon::agent {

namespace fs = std::filesystem;
using quillon::unexpected;

namespace {

// "shots/" has an empty file name, so a trailing slash counts as naming a directory, whether or
// not it exists.
bool names_no_file(const fs::path& path) {
    const fs::path name = path.filename();
    return name.empty() || name == "." || name == "..";
}

std::string not_writable(std::string_view path, const fs::path& dir, std::string_view reason) {
    return fmt::format("screenshot path '{}' is not writable: {}: {}", path, dir.string(), reason);
}

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

/// A temporary file beside `name` in `dir`, made with O_EXCL so that it is ours alone.
quillon::Expected<std::pair<quillon_vfs::UniqueFd, std::string>, int> create_temporary(int dir,
                                                                                       const std::string& name) {
    // Goes on counting across calls, so with the process id the names stay distinct: "shot.png" in
    // process 42 first gives ".shot.png.tmp-42-1".
    static std::uint64_t counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = fmt::format(".{}.tmp-{}-{}", name, ::getpid(), ++counter);
        // The umask still narrows 0666, for example to 0644 under 022.
        const int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return std::pair{quillon_vfs::UniqueFd(fd), std::move(temp)};
        if (errno == EINTR) continue;
        // A name already taken, say by a leftover of an earlier process with the same id, only
        // leads to the next number; other errors end the search with their errno.
        if (errno != EEXIST) return unexpected(errno);
    }
    return unexpected(EEXIST);
}

}  // namespace

quillon::Expected<void, std::string> check_screenshot_path(std::string_view path) {
    if (path.empty()) return unexpected(std::string("screenshot path is empty"));
    const fs::path target(path);
    struct stat info {};
    // A failing `stat` is no error here, since the target normally does not exist yet.
    if (names_no_file(target) || (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        return unexpected(fmt::format("screenshot path '{}' is a directory", path));
    }
    // The nearest directory on the way that exists is where the missing ones will be made.
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Climbs until something exists. For "out/a/shot.png" with only "out" present, "out/a" is
    // missing, and "out" is the directory that gets tested.
    for (;;) {
        if (::stat(dir.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return unexpected(not_writable(path, dir, std::strerror(ENOTDIR)));
            break;
        }
        // Saved at once, because the path operations that follow may change `errno`.
        const int error = errno;
        const fs::path up = dir.parent_path();
        // Missing, or below a file: the entry further up says which.
        if ((error != ENOENT && error != ENOTDIR) || up == dir) {
            return unexpected(not_writable(path, dir, std::strerror(error)));
        }
        // A relative path runs out of parents at the current directory. An absolute one stops at
        // the root, which is its own parent.
        dir = up.empty() ? fs::path(".") : up;
    }
    // Creating an entry needs both write and search permission on the directory. The permissions
    // of an existing target do not matter, as the rename replaces its entry.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return unexpected(not_writable(path, dir, std::strerror(errno)));
    return {};
}

quillon::Expected<quillon::Bytes, std::string> encode_screenshot_png(const quillon_render::CaptureImage& image) {
    // Four bytes per pixel, multiplied as `size_t`: 1920x1080 must hold 8294400 bytes. The encoder
    // may rely on this length after the check.
    const std::size_t expected = std::size_t(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.pixels.size() != expected) {
        return unexpected(fmt::format("capture image of {}x{} holds {} bytes, not {}", image.width, image.height,
                                      image.pixels.size(), expected));
    }
    std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return unexpected(std::string("out of memory"));
    // Has to be set before encoding, or there would be no internal buffer to fetch afterwards.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = image.width;
    header.height = image.height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int status = spng_set_ihdr(ctx.get(), &header);
    if (status == 0) {
        // `SPNG_FMT_PNG` says that the pixels already have the layout the header describes;
        // finalizing adds the closing chunk.
        status =
            spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    }
    if (status != 0) return unexpected(std::string(spng_strerror(status)));
    std::size_t size = 0;
    // The buffer now belongs to the caller and not to the context, so it is copied and released
    // with `std::free`.
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx.get(), &size, &status));
    if (data == nullptr) return unexpected(std::string(spng_strerror(status)));
    quillon::Bytes png(data, data + size);
    std::free(data);
    return png;
}

// The order matters: write, sync, close, rename, then sync the directory. A failure up to the
// rename removes the temporary file and leaves an existing target as it was.
quillon::Expected<void, std::string> write_screenshot_file(std::string_view path, const quillon::Bytes& png) {
    const fs::path target(path);
    if (names_no_file(target)) return unexpected(std::string(std::strerror(EISDIR)));
    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        if (auto made = quillon_vfs::make_directories(parent); !made) return unexpected(made.error().message);
    }
    const fs::path dir_path = parent.empty() ? fs::path(".") : parent;
    // Held open so that creating, renaming and removing act on the same directory even if its path
    // changes meanwhile; the final sync needs it too.
    const quillon_vfs::UniqueFd dir(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return unexpected(std::string(std::strerror(errno)));

    const std::string name = target.filename().string();
    auto temp = create_temporary(dir.get(), name);
    if (!temp) return unexpected(std::string(std::strerror(temp.error())));
    quillon_vfs::UniqueFd& file = temp->first;
    const std::string& temp_name = temp->second;
    const auto abandon = [&](std::string message) {
        file.reset();
        ::unlinkat(dir.get(), temp_name.c_str(), 0);
        return unexpected(std::move(message));
    };
    if (auto wrote = quillon_vfs::write_all(file.get(), png); !wrote) return abandon(wrote.error().message);
    // The contents must reach the device before the rename, or a crash could leave the target name
    // on an incomplete file.
    if (auto synced = quillon_vfs::sync_fd(file.get()); !synced) return abandon(synced.error().message);
    file.reset();
    if (::renameat(dir.get(), temp_name.c_str(), dir.get(), name.c_str()) != 0) {
        // The error text is built before `abandon` runs, whose own system calls could overwrite
        // `errno`.
        return abandon(std::strerror(errno));
    }
    // The new name is durable once the directory entry is on the device.
    if (auto synced = quillon_vfs::sync_fd(dir.get()); !synced) return unexpected(synced.error().message);
    return {};
}

}  // namespace quillon::agent

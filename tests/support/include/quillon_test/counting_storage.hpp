/*
 * Forwards each storage operation to a wrapped storage and passes its result back unchanged, so
 * code under test behaves as it would without the wrapper. The three read methods also add the
 * size of what came back to one running total, which a test compares before and after the reader
 * runs. The total is never reset here, so reading the same file twice counts it twice.
 */
#pragma once
// A user storage over another that counts the bytes its reads give, so that a test can
// show that a reader takes only part of a file (a header) and not the whole of it.

#include <quillon_vfs/user_storage.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_test {

class CountingStorage final : public quillon_vfs::UserStorage {
public:
    // Keeps a reference, not a copy: `inner` must outlive this object.
    explicit CountingStorage(const quillon_vfs::UserStorage& inner) : inner_(inner) {}
    /// The bytes the reads gave so far.
    mutable std::uint64_t bytes_read = 0;

    using UserStorage::write_atomic;
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        return counted(inner_.read(path));
    }
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read_limited(std::string_view path,
                                                                          std::uint64_t max_bytes) const override {
        return counted(inner_.read_limited(path, max_bytes));
    }
    quillon::Expected<quillon_vfs::FilePrefix, quillon_vfs::VfsError> read_prefix(
        std::string_view path, std::uint64_t max_bytes) const override {
        // Counts the bytes returned, not the limit asked for: if 64 bytes of a 1000-byte file come
        // back, the total grows by 64; a failed read adds nothing.
        auto prefix = inner_.read_prefix(path, max_bytes);
        if (prefix) bytes_read += prefix->bytes.size();
        return prefix;
    }
    // Declaring this override hides the base's other overloads of the name, hence the
    // using-declaration above.
    quillon::Expected<void, quillon_vfs::VfsError> write_atomic(std::string_view path,
                                                                std::span<const std::uint8_t> bytes) const override {
        return inner_.write_atomic(path, bytes);
    }
    // Names, times and existence checks are not file contents, so they leave the total alone.
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view prefix) const override {
        return inner_.list(prefix);
    }
    quillon::Expected<void, quillon_vfs::VfsError> remove(std::string_view path) const override {
        return inner_.remove(path);
    }
    quillon::Expected<void, quillon_vfs::VfsError> rename(std::string_view from, std::string_view to) const override {
        return inner_.rename(from, to);
    }
    quillon::Expected<std::optional<std::uint64_t>, quillon_vfs::VfsError> modified(
        std::string_view path) const override {
        return inner_.modified(path);
    }
    quillon::Expected<bool, quillon_vfs::VfsError> exists(std::string_view path) const override {
        return inner_.exists(path);
    }

    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> write_temporaries(
        std::string_view dir) const override {
        return inner_.write_temporaries(dir);
    }
    quillon::Expected<void, quillon_vfs::VfsError> remove_write_temporary(std::string_view path) const override {
        return inner_.remove_write_temporary(path);
    }

private:
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> counted(
        quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> bytes) const {
        // A plain, unsynchronized addition, so reads through one wrapper must not run on several
        // threads at once.
        if (bytes) bytes_read += bytes->size();
        return bytes;
    }
    // Not owned; a copied wrapper shares this storage but continues with its own total.
    const quillon_vfs::UserStorage& inner_;
};

}  // namespace quillon_test

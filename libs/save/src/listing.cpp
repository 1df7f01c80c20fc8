/*
 * Lists the contents of a save file as text lines, straight from its bytes and without a world or
 * codecs. Header, unpacked body and decoded body build on one another, and the first failure ends
 * the listing with its error. Component records come first, grouped by entity, then resources,
 * removed ids, the next id and the order runs.
 */
#include "listing.hpp"

#include "quillon_save/container.hpp"

#include <fmt/format.h>

namespace quillon_save {

namespace {

std::string hex(ByteView bytes) {
    // A dash keeps the data column filled for an empty payload; bytes 10 and 255 give "0aff".
    if (bytes.empty()) return "-";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) fmt::format_to(std::back_inserter(out), "{:02x}", byte);
    return out;
}

}  // namespace

quillon::Expected<std::vector<std::string>, SaveError> list_save_records(ByteView file) {
    auto read = decode_save_header(file);
    if (!read) return quillon::unexpected(std::move(read).error());
    auto unpacked = unpack_save_body(read->header, read->body);
    if (!unpacked) return quillon::unexpected(std::move(unpacked).error());
    auto body = decode_save_body(unpacked->bytes(), read->version);
    if (!body) return quillon::unexpected(std::move(body).error());
    const std::vector<std::string>& names = read->header.names;
    const auto line = [&](std::string_view head,
                          const SavedRecord& record) -> quillon::Expected<std::string, SaveError> {
        // Records hold an index into the header's name table. It comes from the file, so it is
        // checked before use.
        if (record.name >= names.size()) {
            return quillon::unexpected(SaveError::corrupt(fmt::format("name index {} out of range", record.name)));
        }
        // A finished line looks like "entity 7 core:timer v1 0aff".
        return fmt::format("{}{} v{} {}", head, names[record.name], record.version, hex(record.data));
    };
    std::vector<std::string> lines;
    for (const EntityRecord& entity : body->entities) {
        const std::string head = fmt::format("entity {} ", entity.id);
        for (const SavedRecord& record : entity.components) {
            auto text = line(head, record);
            if (!text) return quillon::unexpected(std::move(text).error());
            lines.push_back(std::move(*text));
        }
    }
    for (const SavedRecord& record : body->resources) {
        auto text = line("resource ", record);
        if (!text) return quillon::unexpected(std::move(text).error());
        lines.push_back(std::move(*text));
    }
    for (const std::uint64_t id : body->removed) lines.push_back(fmt::format("removed {}", id));
    // Written unconditionally, so a save without records still lists one line.
    lines.push_back(fmt::format("next_id {}", body->next_id));
    for (const EntityOrderRun& run : body->order) lines.push_back(fmt::format("order {} {}", run.first, run.count));
    return lines;
}

}  // namespace quillon_save

#include "quillon_render/obj_reader.hpp"

#include <quillon_base/utf8.hpp>

#include <fmt/format.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <map>
#include <set>
#include <streambuf>
#include <utility>

namespace quillon_render::mesh3d::model::obj {
namespace {

constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The next blank-separated token of `rest`, taken off it.
std::string_view next_token(std::string_view& rest) {
    rest = trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !is_blank(rest[end])) ++end;
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    return token;
}

std::optional<float> parse_number(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size() || token.empty()) return std::nullopt;
    return value;
}

// Calls `line(number, text)` for every line of `text`, numbered from 1.
template <typename F>
bool each_line(std::string_view text, F&& line) {
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view current = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line(++number, current)) return false;
    }
    return true;
}

// A line that goes on in the next one: its last character other than blanks is a backslash.
bool continues(std::string_view line) { return trim(line).ends_with('\\'); }

// Calls `statement(first_line, text, lines)` for every statement of an OBJ text: a line, or
// lines joined where each but the last ends with a backslash (the backslash and the line
// end replaced by a blank), numbered by its first line.
template <typename F>
void each_statement(std::string_view text, F&& statement) {
    std::string joined;
    std::size_t first = 0;
    std::size_t lines = 0;
    each_line(text, [&](std::size_t number, std::string_view line) {
        if (lines == 0 && !continues(line)) return statement(number, line, std::size_t{1});
        if (lines == 0) {
            first = number;
            joined.clear();
        }
        ++lines;
        if (continues(line)) {
            const std::string_view kept = trim(line);
            joined.append(kept.substr(0, kept.size() - 1)).push_back(' ');
            return true;
        }
        joined.append(line);
        const std::size_t count = std::exchange(lines, 0);
        return statement(first, std::string_view(joined), count);
    });
    // A continuation on the last line goes on into nothing.
    if (lines > 0) statement(first, std::string_view(joined), lines);
}

// The numbers of a Kd or Ke statement: one (grey) or three; none for the spectral and
// CIE XYZ forms, which are not read.
quillon::Expected<std::optional<std::array<float, 3>>, std::string> parse_color(std::string_view rest,
                                                                                std::size_t line) {
    std::string_view probe = rest;
    const std::string_view first = next_token(probe);
    if (first == "spectral" || first == "xyz") return std::optional<std::array<float, 3>>();
    std::vector<float> values;
    while (true) {
        const std::string_view token = next_token(rest);
        if (token.empty()) break;
        const auto value = parse_number(token);
        if (!value) return quillon::unexpected(fmt::format("mtl line {}: '{}' is not a number", line, token));
        values.push_back(*value);
    }
    if (values.size() == 1) return std::optional(std::array<float, 3>{values[0], values[0], values[0]});
    if (values.size() == 3) return std::optional(std::array<float, 3>{values[0], values[1], values[2]});
    return quillon::unexpected(fmt::format("mtl line {}: a colour takes one or three numbers", line));
}

quillon::Expected<float, std::string> parse_single(std::string_view rest, std::size_t line) {
    const std::string_view token = next_token(rest);
    const auto value = parse_number(token);
    if (!value || !trim(rest).empty()) {
        return quillon::unexpected(fmt::format("mtl line {}: expected one number", line));
    }
    return *value;
}

// The file name of a texture map statement after its options.
std::string_view map_file_name(std::string_view rest) {
    // Options and how many values each takes at most (numbers for -o, -s, -t, -mm).
    static const std::map<std::string_view, int> OPTIONS{
        {"-blendu", 1}, {"-blendv", 1}, {"-boost", 1}, {"-mm", 2},      {"-o", 3},    {"-s", 3},  {"-t", 3},
        {"-texres", 1}, {"-clamp", 1},  {"-bm", 1},    {"-imfchan", 1}, {"-type", 1}, {"-cc", 1},
    };
    while (true) {
        std::string_view probe = rest;
        const std::string_view token = next_token(probe);
        const auto option = OPTIONS.find(token);
        if (option == OPTIONS.end()) return trim(rest);
        rest = probe;
        const bool numeric = token == "-o" || token == "-s" || token == "-t" || token == "-mm";
        for (int i = 0; i < option->second; ++i) {
            probe = rest;
            const std::string_view value = next_token(probe);
            if (value.empty() || (numeric && i > 0 && !parse_number(value))) break;
            rest = probe;
        }
    }
}

// A texture map statement other than map_Kd.
bool is_other_map(std::string_view keyword) {
    return (keyword.starts_with("map_") && keyword != "map_Kd") || keyword == "bump" || keyword == "disp" ||
           keyword == "decal" || keyword == "refl" || keyword == "norm";
}

// A read-only stream buffer over text held elsewhere.
class TextBuffer final : public std::streambuf {
public:
    explicit TextBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// The keyword of a statement line and the rest after it; an empty keyword for a blank line.
std::pair<std::string_view, std::string_view> statement(std::string_view line) {
    std::string_view rest = line;
    const std::string_view keyword = next_token(rest);
    return {keyword, rest};
}

// The text tinyobjloader is given. It copies every tag statement seen so far into each
// shape it ends, which grows with tags × shapes; tags mean nothing here, so their lines are
// blanked (kept empty, so that line numbers stay). A `mtllib` line whose names hold a
// backslash or a blank is handed on as one name with both escaped: tinyobjloader takes a
// backslash for an escape and reads only the first library of a line that loads. None when
// the text needs no change.
std::optional<std::string> prepared_text(std::string_view text) {
    const auto change = [](std::string_view line) {
        const auto [keyword, rest] = statement(line);
        if (keyword == "t") return true;
        return keyword == "mtllib" && trim(rest).find_first_of(" \t\\") != std::string_view::npos;
    };
    bool found = false;
    each_line(text, [&](std::size_t, std::string_view line) {
        found = change(line) || continues(line);
        return !found;
    });
    if (!found) return std::nullopt;
    std::string kept;
    kept.reserve(text.size());
    each_statement(text, [&](std::size_t, std::string_view line, std::size_t lines) {
        if (change(line)) {
            const auto [keyword, rest] = statement(line);
            if (keyword == "mtllib") {
                kept.append("mtllib ");
                for (const char c : trim(rest)) {
                    if (c == '\\' || is_blank(c)) kept.push_back('\\');
                    kept.push_back(is_blank(c) ? ' ' : c);
                }
            }
        } else {
            kept.append(line);
        }
        kept.push_back('\n');
        // A joined statement is followed by empty lines in place of its other lines.
        kept.append(lines - 1, '\n');
        return true;
    });
    return kept;
}

class LibraryReader final : public tinyobj::MaterialReader {
public:
    explicit LibraryReader(const MaterialLibraryReader& read) : read_(read) {}

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* index, std::string*, std::string*) override {
        if (tried_.contains(name)) {
            failed_ = true;
            return false;
        }
        tried_.insert(name);
        if (!read_) return fail("material library '" + name + "' cannot be read");
        auto library = read_(name);
        if (library) return add(*library, materials, index);
        if (name.find(' ') == std::string::npos) return fail(std::move(library).error());
        // Several libraries on one line: each name alone, all of them.
        std::string_view rest = name;
        while (true) {
            const std::string_view part = next_token(rest);
            if (part.empty()) return true;
            auto one = read_(part);
            if (!one) return fail(std::move(one).error());
            if (!add(*one, materials, index)) return false;
        }
    }

    bool failed() const { return failed_; }
    const std::optional<std::string>& failure() const { return failure_; }
    std::vector<ObjMaterial> take() { return std::move(materials_); }

private:
    bool fail(std::string why) {
        failed_ = true;
        if (!failure_) failure_ = std::move(why);
        return false;
    }

    bool add(const MaterialLibrary& library, std::vector<tinyobj::material_t>* materials,
             std::map<std::string, int>* index) {
        auto parsed = read_mtl(library.text);
        if (!parsed) return fail(fmt::format("material library '{}': {}", library.path, parsed.error()));
        for (ObjMaterial& material : *parsed) {
            (*index)[material.name] = static_cast<int>(materials->size());
            // Value-initialised: tinyobjloader copies every field, and its own reader is
            // what would otherwise set the texture options.
            tinyobj::material_t entry{};
            entry.name = material.name;
            materials->push_back(std::move(entry));
            materials_.push_back(std::move(material));
        }
        return true;
    }

    const MaterialLibraryReader& read_;
    std::set<std::string> tried_;
    std::vector<ObjMaterial> materials_;
    std::optional<std::string> failure_;
    bool failed_ = false;
};

// The vertices of one object: each distinct (position, normal, texture coordinate) index
// triple once, found through a chain per position index.
class VertexIndex {
public:
    VertexIndex(int first, int last) : first_(first), heads_(static_cast<std::size_t>(last - first + 1), NONE) {}

    // The vertex of the triple and whether it is new.
    std::pair<std::uint32_t, bool> find_or_add(const tinyobj::index_t& key) {
        std::uint32_t& head = heads_[static_cast<std::size_t>(key.vertex_index - first_)];
        for (std::uint32_t e = head; e != NONE; e = entries_[e].next) {
            if (entries_[e].normal == key.normal_index && entries_[e].texcoord == key.texcoord_index) return {e, false};
        }
        const auto added = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back({key.normal_index, key.texcoord_index, head});
        head = added;
        return {added, true};
    }

private:
    struct Entry {
        int normal;
        int texcoord;
        std::uint32_t next;
    };
    int first_;
    std::vector<std::uint32_t> heads_;
    std::vector<Entry> entries_;
};

struct FaceRun {
    std::size_t first_face;
    std::size_t faces;
    std::size_t first_index;
};

quillon::Expected<ObjObject, std::string> build_object(const tinyobj::attrib_t& attrib, const tinyobj::shape_t& shape,
                                                       const FaceRun& run, const std::vector<std::size_t>& offsets) {
    const auto vertex_count = static_cast<int>(attrib.vertices.size() / 3);
    const auto normal_count = static_cast<int>(attrib.normals.size() / 3);
    const auto texcoord_count = static_cast<int>(attrib.texcoords.size() / 2);
    const bool colors = attrib.colors.size() == attrib.vertices.size();
    const std::size_t end_index = run.faces == 0 ? run.first_index
                                                 : offsets[run.first_face + run.faces - 1] +
                                                       shape.mesh.num_face_vertices[run.first_face + run.faces - 1];
    int low = std::numeric_limits<int>::max(), high = -1;
    for (std::size_t i = run.first_index; i < end_index; ++i) {
        const tinyobj::index_t& key = shape.mesh.indices[i];
        if (key.vertex_index < 0 || key.vertex_index >= vertex_count) {
            return quillon::unexpected(fmt::format("face vertex index {} is out of range", key.vertex_index + 1));
        }
        if (key.normal_index < -1 || key.normal_index >= normal_count) {
            return quillon::unexpected(fmt::format("face normal index {} is out of range", key.normal_index + 1));
        }
        if (key.texcoord_index < -1 || key.texcoord_index >= texcoord_count) {
            return quillon::unexpected(
                fmt::format("face texture coordinate index {} is out of range", key.texcoord_index + 1));
        }
        low = std::min(low, key.vertex_index);
        high = std::max(high, key.vertex_index);
    }
    ObjObject object;
    object.name = shape.name;
    if (high < 0) return object;
    VertexIndex index(low, high);
    const auto corner = [&](const tinyobj::index_t& key) {
        const auto [vertex, fresh] = index.find_or_add(key);
        if (fresh) {
            const auto v = static_cast<std::size_t>(key.vertex_index);
            object.positions.insert(object.positions.end(), attrib.vertices.begin() + 3 * v,
                                    attrib.vertices.begin() + 3 * v + 3);
            if (colors) {
                object.colors.insert(object.colors.end(), attrib.colors.begin() + 3 * v,
                                     attrib.colors.begin() + 3 * v + 3);
            }
            if (key.normal_index >= 0) {
                const auto n = static_cast<std::size_t>(key.normal_index);
                object.normals.insert(object.normals.end(), attrib.normals.begin() + 3 * n,
                                      attrib.normals.begin() + 3 * n + 3);
            }
            if (key.texcoord_index >= 0) {
                const auto t = static_cast<std::size_t>(key.texcoord_index);
                object.texcoords.insert(object.texcoords.end(), attrib.texcoords.begin() + 2 * t,
                                        attrib.texcoords.begin() + 2 * t + 2);
            }
        }
        object.indices.push_back(vertex);
    };
    object.positions.reserve(3 * (end_index - run.first_index));
    object.indices.reserve(3 * (end_index - run.first_index));
    for (std::size_t f = run.first_face; f < run.first_face + run.faces; ++f) {
        const std::size_t first = offsets[f];
        const std::size_t count = shape.mesh.num_face_vertices[f];
        for (std::size_t k = 1; k + 1 < count; ++k) {
            corner(shape.mesh.indices[first]);
            corner(shape.mesh.indices[first + k]);
            corner(shape.mesh.indices[first + k + 1]);
        }
    }
    return object;
}

}  // namespace

quillon::Expected<std::vector<ObjMaterial>, std::string> read_mtl(std::string_view text) {
    std::vector<ObjMaterial> materials;
    std::string failure;
    const bool ok = each_line(text, [&](std::size_t line, std::string_view current) {
        std::string_view rest = trim(current);
        if (rest.empty() || rest.front() == '#') return true;
        const std::string_view keyword = next_token(rest);
        if (keyword == "newmtl") {
            materials.push_back({.name = std::string(trim(rest))});
            return true;
        }
        if (materials.empty()) return true;
        ObjMaterial& material = materials.back();
        if (keyword == "Kd" || keyword == "Ke") {
            auto color = parse_color(rest, line);
            if (!color) {
                failure = std::move(color).error();
                return false;
            }
            if (*color) (keyword == "Kd" ? material.diffuse : material.emissive) = **color;
        } else if (keyword == "d" || keyword == "Ns") {
            std::string_view probe = rest;
            if (keyword == "d" && next_token(probe) == "-halo") rest = probe;
            auto value = parse_single(rest, line);
            if (!value) {
                failure = std::move(value).error();
                return false;
            }
            (keyword == "d" ? material.dissolve : material.shininess) = *value;
        } else if (keyword == "map_Kd") {
            const std::string_view name = map_file_name(rest);
            if (name.empty()) {
                failure = fmt::format("mtl line {}: map_Kd names no file", line);
                return false;
            }
            material.diffuse_map = std::string(name);
        } else if (is_other_map(keyword)) {
            const std::string_view name = map_file_name(rest);
            if (!name.empty()) material.other_maps.emplace_back(name);
        }
        return true;
    });
    if (!ok) return quillon::unexpected(std::move(failure));
    return materials;
}

std::string_view obj_text(std::span<const std::uint8_t> bytes, std::string& storage) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (raw.starts_with("\xEF\xBB\xBF")) return raw.substr(3);
    const bool little = raw.starts_with("\xFF\xFE") || (raw.size() >= 2 && raw[0] != 0 && raw[1] == 0);
    const bool big = raw.starts_with("\xFE\xFF") || (raw.size() >= 2 && raw[0] == 0 && raw[1] != 0);
    if (!little && !big) return raw;
    const bool mark = raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF");
    storage = quillon::utf16_to_utf8(raw.substr(mark ? 2 : 0), big);
    return storage;
}

std::uint64_t obj_face_indices(std::string_view text) {
    std::uint64_t indices = 0;
    each_statement(text, [&](std::size_t, std::string_view line, std::size_t) {
        auto [keyword, rest] = statement(line);
        if (keyword != "f") return true;
        std::uint64_t corners = 0;
        for (std::string_view token = next_token(rest); !token.empty() && token.front() != '#';
             token = next_token(rest)) {
            ++corners;
        }
        indices += 3 * std::max<std::uint64_t>(corners, 3) - 6;
        return true;
    });
    return indices;
}

std::string not_finite_message(std::size_t line_number, std::string_view line) {
    return fmt::format("line {}: '{}' holds a coordinate that is not a finite number", line_number, trim(line));
}

// The first value of `values`, `per` to a statement, that is not a finite number: the index
// of its statement among those of its keyword.
std::optional<std::size_t> first_non_finite(const std::vector<float>& values, std::size_t per) {
    const auto found = std::find_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); });
    if (found == values.end()) return std::nullopt;
    return static_cast<std::size_t>(found - values.begin()) / per;
}

// What one pass over the statements finds: the names `usemtl` gives that no material of the
// libraries has (each once, in file order), and the first coordinate written as a number
// that is not finite ("nan", "inf"), which the reader would take for 0.
struct StatementScan {
    std::vector<std::string> unknown_materials;
    std::optional<std::string> not_finite;
};

StatementScan scan_statements(std::string_view text, const std::vector<ObjMaterial>* materials) {
    StatementScan scan;
    each_statement(text, [&](std::size_t number, std::string_view line, std::size_t) {
        auto [keyword, rest] = statement(line);
        if (keyword == "usemtl" && materials != nullptr) {
            const std::string_view name = trim(rest);
            const bool known = std::any_of(materials->begin(), materials->end(),
                                           [&](const ObjMaterial& material) { return material.name == name; });
            if (!known && std::find(scan.unknown_materials.begin(), scan.unknown_materials.end(), name) ==
                              scan.unknown_materials.end()) {
                scan.unknown_materials.emplace_back(name);
            }
        } else if ((keyword == "v" || keyword == "vn" || keyword == "vt") && !scan.not_finite &&
                   rest.find_first_of("nNiI") != std::string_view::npos) {
            for (std::string_view token = next_token(rest); !token.empty() && token.front() != '#';
                 token = next_token(rest)) {
                double value = 0.0;
                const char* begin = token.data() + (token.front() == '+' || token.front() == '-' ? 1 : 0);
                const auto [end, error] = std::from_chars(begin, token.data() + token.size(), value);
                if (error == std::errc() && end == token.data() + token.size() && !std::isfinite(value)) {
                    scan.not_finite = not_finite_message(number, line);
                    break;
                }
            }
        }
        return true;
    });
    return scan;
}

// Refuses a coordinate that the reader made no finite number (one too large for a float),
// naming the statement that holds it and its line.
quillon::Expected<void, std::string> check_finite(std::string_view text, const tinyobj::attrib_t& attrib) {
    const std::pair<std::string_view, std::optional<std::size_t>> checks[] = {
        {"v", first_non_finite(attrib.vertices, 3)},
        {"v", first_non_finite(attrib.colors, 3)},
        {"vn", first_non_finite(attrib.normals, 3)},
        {"vt", first_non_finite(attrib.texcoords, 2)},
    };
    for (const auto& check : checks) {
        const std::string_view wanted = check.first;
        const auto index = check.second;
        if (!index) continue;
        std::size_t seen = 0;
        std::string failure;
        each_statement(text, [&](std::size_t number, std::string_view line, std::size_t) {
            if (statement(line).first != wanted || seen++ != *index) return true;
            failure = not_finite_message(number, line);
            return false;
        });
        return quillon::unexpected(failure.empty() ? std::string("a coordinate is not a finite number") : failure);
    }
    return {};
}

std::string object_label(std::string_view name, std::size_t index) {
    return name.empty() ? fmt::format("object {}", index) : fmt::format("object '{}'", name);
}

quillon::Expected<ObjFile, std::string> read_obj(std::string_view text, const MaterialLibraryReader& libraries) {
    const std::optional<std::string> filtered = prepared_text(text);
    TextBuffer buffer(filtered ? std::string_view(*filtered) : text);
    std::istream stream(&buffer);
    LibraryReader reader(libraries);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> parsed_materials;
    std::string warnings, errors;
    // Polygons are split here (as fans) rather than by the reader, which would read
    // positions through unchecked indices; missing colours are not filled in.
    if (!tinyobj::LoadObj(&attrib, &shapes, &parsed_materials, &warnings, &errors, &stream, &reader, false, false)) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
        return quillon::unexpected(errors.empty() ? std::string("unreadable OBJ text") : errors);
    }
    ObjFile file;
    const bool keep_materials = !reader.failed();
    if (keep_materials) {
        file.materials = reader.take();
    } else {
        file.library_failure = reader.failure().value_or("a material library cannot be read");
    }
    StatementScan scan = scan_statements(text, keep_materials ? &file.materials : nullptr);
    if (scan.not_finite) return quillon::unexpected(std::move(*scan.not_finite));
    if (auto finite = check_finite(text, attrib); !finite) return quillon::unexpected(std::move(finite).error());
    file.unknown_materials = std::move(scan.unknown_materials);
    // tinyobjloader drops a face of fewer than three vertices, with this warning for each.
    static constexpr std::string_view DEGENERATE = "Degenerated face found";
    for (std::size_t at = warnings.find(DEGENERATE); at != std::string::npos;
         at = warnings.find(DEGENERATE, at + DEGENERATE.size())) {
        ++file.degenerate_faces;
    }
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& mesh = shape.mesh;
        std::vector<std::size_t> offsets(mesh.num_face_vertices.size());
        std::size_t total = 0;
        for (std::size_t f = 0; f < offsets.size(); ++f) {
            offsets[f] = total;
            total += mesh.num_face_vertices[f];
        }
        // The object the shape's first run becomes.
        const std::string label = object_label(shape.name, file.objects.size());
        // The reader counts a face's vertices in one byte.
        if (total != mesh.indices.size() || mesh.material_ids.size() != offsets.size()) {
            return quillon::unexpected(label + ": a face has more than 255 vertices");
        }
        std::vector<FaceRun> runs;
        for (std::size_t f = 0; f < offsets.size(); ++f) {
            if (runs.empty() || mesh.material_ids[f] != mesh.material_ids[runs.back().first_face]) {
                runs.push_back({f, 0, offsets[f]});
            }
            ++runs.back().faces;
        }
        if (runs.empty()) runs.push_back({0, 0, 0});
        for (const FaceRun& run : runs) {
            auto object = build_object(attrib, shape, run, offsets);
            if (!object)
                return quillon::unexpected(object_label(shape.name, file.objects.size()) + ": " + object.error());
            const int material = run.faces > 0 ? mesh.material_ids[run.first_face] : -1;
            if (keep_materials && material >= 0) object->material = static_cast<std::uint32_t>(material);
            if (&run == &runs.front()) {
                object->skipped_lines = shape.lines.num_line_vertices.size();
                object->skipped_points = shape.points.indices.size();
            }
            file.objects.push_back(std::move(object).value());
        }
    }
    return file;
}

}  // namespace quillon_render::mesh3d::model::obj

/*
 * Reads Tiled's JSON maps and merges their tile layers into a tile map. The JSON parser drives a
 * handler that keeps a stack of open values and fills a Tmj directly, without building a JSON
 * tree. The merge compares that result with the map, replaces cells in a copy of the layers, and
 * returns notes on what was left behind. For each entity these steps are joined by
 * import_tiled_source, which logs errors and notes as warnings and marks the map, so that
 * import_tiled_map handles it once.
 */
#include "quillon_tilemap/tiled.hpp"

#include <quillon_base/log.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <utility>

namespace quillon_tilemap::tiled {

namespace {

using json = nlohmann::json;

constexpr std::string_view LOG_TARGET = "quillon_tilemap::tiled";

constexpr std::string_view TMX_REFUSAL =
    "the file is in Tiled's XML map format (.tmx): only Tiled's JSON maps (.tmj) are read — export the map as JSON";

// An iterator over the text that records how far the JSON reader has read, so that the
// reader's own callbacks, which carry no position, can place their messages.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The counter is shared: copies of an iterator write to the same place, so it must outlive
    // them all.
    CountingIterator(const char* at, std::size_t* consumed, const char* begin)
        : at_(at), consumed_(consumed), begin_(begin) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        // The count is the distance from the start of the text, so it stays right whichever copy
        // is advanced.
        ++at_;
        *consumed_ = static_cast<std::size_t>(at_ - begin_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.at_ == b.at_; }

private:
    const char* at_;
    std::size_t* consumed_;
    const char* begin_;
};

// The fields of the three objects of the subset, in declaration order.
// An unknown key has the index -1: its value is read over.
enum class MapField {
    // MAP_FIELDS has to list its names in this same order, because the index found there is cast
    // straight to this enum. Width to TileHeight must stay the first four: close() requires
    // exactly those indexes.
    Width,
    Height,
    TileWidth,
    TileHeight,
    Orientation,
    Layers,
    Tilesets,
    StaggerAxis,
    StaggerIndex,
    HexSideLength
};
enum class LayerField {
    // The order has to match LAYER_FIELDS, for the same cast.
    Name,
    Type,
    Data,
    Visible,
    Opacity,
    Chunks,
    Layers,
    Objects,
    OffsetX,
    OffsetY,
    ParallaxX,
    ParallaxY,
    TintColor
};
enum class TilesetField { FirstGid };

constexpr std::string_view MAP_FIELDS[] = {"width",  "height",   "tilewidth",   "tileheight",   "orientation",
                                           "layers", "tilesets", "staggeraxis", "staggerindex", "hexsidelength"};
constexpr std::string_view LAYER_FIELDS[] = {"name",      "type",      "data",     "visible", "opacity",
                                             "chunks",    "layers",    "objects",  "offsetx", "offsety",
                                             "parallaxx", "parallaxy", "tintcolor"};
constexpr std::string_view TILESET_FIELDS[] = {"firstgid"};

// Gives the position of the key in the list, or -1 when it is not there.
template <std::size_t N>
int field_index(const std::string_view (&names)[N], std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// A value being read: where it goes.
enum class Frame : std::uint8_t { Root, Map, Layers, Layer, Tilesets, Tileset, Data, Objects, Skip };

// The SAX handler: a stack of frames, each object frame with the field its next value
// belongs to and the fields already given.
class TmjReader {
public:
    // The counter belongs to the caller and is the one the iterators write, which lets fail() say
    // how far the text was read.
    explicit TmjReader(const std::size_t* consumed) : consumed_(consumed) {}

    // Complete only when the parse has succeeded; after a failure it holds whatever was read up to
    // then.
    Tmj tmj;
    std::optional<std::string> error;
    std::size_t error_at = 0;

    // The callbacks for single values store what they got in a member and pass on its kind. The
    // kind tells scalar() which member is current, since the others may still hold an earlier
    // value.
    bool null() { return scalar(Value::Null); }
    bool boolean(bool value) {
        boolean_ = value;
        return scalar(Value::Bool);
    }
    // The JSON reader reports integers with a minus sign here and the rest through
    // number_unsigned, so a value arriving here is refused wherever an unsigned number is wanted.
    // number_ is set as well, for fields that take any number.
    bool number_integer(json::number_integer_t value) {
        number_ = static_cast<double>(value);
        negative_ = value;
        return scalar(Value::Negative);
    }
    bool number_unsigned(json::number_unsigned_t value) {
        unsigned_ = value;
        number_ = static_cast<double>(value);
        return scalar(Value::Unsigned);
    }
    bool number_float(json::number_float_t value, const json::string_t& written) {
        number_ = value;
        written_ = written;
        return scalar(Value::Float);
    }
    bool string(json::string_t& value) {
        string_ = std::move(value);
        return scalar(Value::String);
    }
    // The parser's handler interface asks for this callback, though JSON text has no binary
    // values.
    bool binary(json::binary_t&) { return scalar(Value::Other); }

    bool start_object(std::size_t) { return open(Value::Object); }
    bool start_array(std::size_t) { return open(Value::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Notes which field the next value belongs to. Objects open only map, layer, tile set or
    // skipped frames, so the last branch of the choice below stands for a tile set.
    bool key(json::string_t& name) {
        Level& level = stack_.back();
        // Keys inside a skipped value belong to no known object and must not be taken for fields.
        if (level.frame == Frame::Skip) return true;
        const int index = level.frame == Frame::Map     ? field_index(MAP_FIELDS, name)
                          : level.frame == Frame::Layer ? field_index(LAYER_FIELDS, name)
                                                        : field_index(TILESET_FIELDS, name);
        level.field = index;
        if (index < 0) return true;
        // Only known fields are checked for repeats; an unknown key may come twice, as its values
        // are passed over anyway.
        if (level.seen.test(static_cast<std::size_t>(index))) return fail(fmt::format("duplicate field `{}`", name));
        level.seen.set(static_cast<std::size_t>(index));
        return true;
    }

    // Called by the JSON parser for its own syntax errors, whereas fail() serves the refusals made
    // here. Both leave the text in error and the byte position in error_at.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& exception) {
        // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." without
        // its identifier.
        std::string_view what = exception.what();
        if (const std::size_t end = what.find("] "); what.starts_with("[json.exception.") && end != what.npos) {
            what.remove_prefix(end + 2);
        }
        error = std::string(what);
        error_at = position;
        // The syntax errors carry their line and column; others (a number too large for a
        // double: "number overflow parsing '2E888'") only the byte position given here.
        placed_ = error->find(" at line ") != std::string::npos;
        return false;
    }

    /// The message of the failure with its line and column.
    std::string message(std::string_view text) const {
        if (placed_) return *error;
        // The position is limited to the text, so that the loop below cannot run past its end.
        const std::size_t at = std::min(error_at, text.size());
        std::size_t line = 1;
        std::size_t column = 1;
        for (std::size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return fmt::format("{} at line {} column {}", *error, line, column);
    }

private:
    // The kind of the value that has just arrived. Other is used for values that no known field
    // accepts, Object and Array only for openings.
    enum class Value : std::uint8_t { Null, Bool, Negative, Unsigned, Float, String, Other, Object, Array };

    struct Level {
        Frame frame;
        // The field the next value belongs to, or -1 before the first key and after an unknown
        // one.
        int field = -1;
        // One bit for each field index. The longest field list, the layer's, has 13 names, so a
        // longer list than 16 would need a wider set.
        std::bitset<16> seen;
        std::size_t depth = 0;  // of a skipped value
        // The index in `tmj.layers` of the layer being read (a layer or its data), or of the
        // group whose `layers` these are.
        std::optional<std::size_t> layer{};
    };

    // Returning false makes the parser stop, so callers return this result directly. The position
    // is how far the text had been read, which lies past the start of the refused value.
    bool fail(std::string message) {
        error = std::move(message);
        error_at = *consumed_;
        return false;
    }

    // The kind is tested first because unsigned_ may still hold an earlier number.
    static bool is_u32(Value kind, std::uint64_t value) { return kind == Value::Unsigned && value <= 0xFFFF'FFFFull; }

    // Accepts 0 to 4294967295. The values 4294967296, -1 and 1.0 are refused, the last because a
    // fraction in the text makes it a float. On refusal, out keeps its value.
    bool u32_field(Value kind, std::string_view name, std::uint32_t& out) {
        if (!is_u32(kind, unsigned_))
            return fail(fmt::format("invalid value for `{}`: expected an unsigned 32-bit integer", name));
        out = static_cast<std::uint32_t>(unsigned_);
        return true;
    }

    // Each of the three accepted kinds has filled number_, so whole numbers serve as well as
    // fractions.
    bool number_field(Value kind, std::string_view name, double& out) {
        if (kind != Value::Unsigned && kind != Value::Negative && kind != Value::Float) {
            return fail(fmt::format("invalid value for `{}`: expected a number", name));
        }
        out = number_;
        return true;
    }

    // The refusal of an element of a layer's `data` that is no global id, saying what the
    // field holds.
    std::string bad_gid(Value kind) const {
        constexpr std::string_view HOLDS = "a tile layer's data holds global tile ids, unsigned 32-bit integers";
        switch (kind) {
            // Each kind prints the member its callback has set, so the message shows the number
            // from the file.
            case Value::Unsigned: return fmt::format("invalid global id {} in `data`: {}", unsigned_, HOLDS);
            case Value::Negative: return fmt::format("invalid global id {} in `data`: {}", negative_, HOLDS);
            case Value::Float: return fmt::format("invalid global id {} in `data`: {}", written_, HOLDS);
            default: return fmt::format("invalid value in `data`: {}", HOLDS);
        }
    }

    // A value that is not an object or array start, for the frame on top.
    bool scalar(Value kind) {
        Level& level = stack_.back();
        switch (level.frame) {
            case Frame::Skip: return true;
            case Frame::Root: return fail("invalid type: expected the map object");
            case Frame::Layers: return fail("invalid type: expected a layer object in `layers`");
            case Frame::Tilesets: return fail("invalid type: expected a tile set object in `tilesets`");
            case Frame::Data:
                // The array variant is already in place, because open() creates it before pushing
                // the Data frame.
                if (!is_u32(kind, unsigned_)) return fail(bad_gid(kind));
                std::get<std::vector<std::uint32_t>>(*tmj.layers[*level.layer].data)
                    .push_back(static_cast<std::uint32_t>(unsigned_));
                return true;
            // Counts elements of the array that are plain values; open() counts the objects and
            // arrays among them.
            case Frame::Objects: ++tmj.layers[*level.layer].objects; return true;
            case Frame::Map: return map_value(level, kind);
            case Frame::Layer: return layer_value(level, kind);
            case Frame::Tileset:
                if (level.field == static_cast<int>(TilesetField::FirstGid)) {
                    return u32_field(kind, "firstgid", tmj.tilesets.back().firstgid);
                }
                return true;
        }
        return true;
    }

    bool map_value(Level& level, Value kind) {
        // An unknown field is -1, which matches no case and ends in the default, so its value is
        // accepted and dropped.
        switch (static_cast<MapField>(level.field)) {
            case MapField::Width: return u32_field(kind, "width", tmj.width);
            case MapField::Height: return u32_field(kind, "height", tmj.height);
            case MapField::TileWidth: return u32_field(kind, "tilewidth", tmj.tilewidth);
            case MapField::TileHeight: return u32_field(kind, "tileheight", tmj.tileheight);
            case MapField::Orientation:
                // A null orientation counts as not given, and merge_tmj then makes no orientation
                // check.
                if (kind == Value::Null) {
                    tmj.orientation.reset();
                    return true;
                }
                if (kind != Value::String) return fail("invalid value for `orientation`: expected a string");
                tmj.orientation = string_;
                return true;
            case MapField::Layers: return fail("invalid value for `layers`: expected an array");
            case MapField::Tilesets: return fail("invalid value for `tilesets`: expected an array");
            case MapField::StaggerAxis:
                if (kind != Value::String) return fail("invalid value for `staggeraxis`: expected a string");
                tmj.staggeraxis = string_;
                return true;
            case MapField::StaggerIndex:
                if (kind != Value::String) return fail("invalid value for `staggerindex`: expected a string");
                tmj.staggerindex = string_;
                return true;
            case MapField::HexSideLength: {
                std::uint32_t length = 0;
                if (!u32_field(kind, "hexsidelength", length)) return false;
                tmj.hexsidelength = length;
                return true;
            }
            default: return true;
        }
    }

    bool layer_value(Level& level, Value kind) {
        // Layers are found by index, since the vector grows while a group's inner layers are read
        // and a stored reference would not survive that.
        TmjLayer& layer = tmj.layers[*level.layer];
        switch (static_cast<LayerField>(level.field)) {
            case LayerField::Name:
                if (kind != Value::String) return fail("invalid value for `name`: expected a string");
                layer.name = string_;
                return true;
            case LayerField::Type:
                if (kind != Value::String) return fail("invalid value for `type`: expected a string");
                layer.type = string_;
                return true;
            case LayerField::Data:
                // Null data is the same as no data: the layer keeps its place in the pairing but
                // brings no cells.
                if (kind == Value::Null) {
                    layer.data.reset();
                    return true;
                }
                if (kind != Value::String) return fail(std::string(UNTAGGED));
                // Text data is kept here and refused only in merge_tmj, which can name the layer
                // and say how to export it. Encoded data in a layer that is not merged therefore
                // does not fail the file.
                layer.data = TmjData(std::in_place_index<1>, string_);
                return true;
            case LayerField::Visible:
                if (kind != Value::Bool) return fail("invalid value for `visible`: expected a boolean");
                layer.visible = boolean_;
                return true;
            case LayerField::Opacity:
                if (kind != Value::Unsigned && kind != Value::Negative && kind != Value::Float) {
                    return fail("invalid value for `opacity`: expected a number");
                }
                // Any number is taken here; the range 0 to 1 is enforced in merge_tmj.
                layer.opacity = static_cast<float>(number_);
                return true;
            case LayerField::Layers: return fail("invalid value for `layers`: expected an array");
            case LayerField::Objects: return fail("invalid value for `objects`: expected an array");
            case LayerField::OffsetX: return number_field(kind, "offsetx", layer.offset[0]);
            case LayerField::OffsetY: return number_field(kind, "offsety", layer.offset[1]);
            case LayerField::ParallaxX: return number_field(kind, "parallaxx", layer.parallax[0]);
            case LayerField::ParallaxY: return number_field(kind, "parallaxy", layer.parallax[1]);
            case LayerField::TintColor:
                if (kind != Value::String) return fail("invalid value for `tintcolor`: expected a string");
                layer.tintcolor = string_;
                return true;
            default: return true;
        }
    }

    // A skipped value starts at depth 1, which stands for the object or array that has just been
    // opened.
    bool push(Frame frame, std::optional<std::size_t> layer = std::nullopt) {
        stack_.push_back({frame, -1, {}, frame == Frame::Skip ? 1u : 0u, layer});
        return true;
    }

    bool open(Value kind) {
        // Pushing may move the stack's elements and end this reference, so each push is the last
        // step of its branch, and level.layer is copied into the argument before it.
        Level& level = stack_.back();
        const bool object = kind == Value::Object;
        switch (level.frame) {
            // Openings inside a skipped value only deepen it. For {"a": [1]} the depth goes 1, 2,
            // then 1 at the bracket's end, and the closing brace brings it to 0 and removes the
            // frame.
            case Frame::Skip: ++level.depth; return true;
            case Frame::Root:
                if (!object) return fail("invalid type: expected the map object");
                return push(Frame::Map);
            case Frame::Layers:
                if (!object) return fail("invalid type: expected a layer object in `layers`");
                // All layers go into one flat list in file order. A group is added before its
                // inner layers, so a layer's group index points to an earlier entry; at the top
                // level it is empty.
                tmj.layers.emplace_back().group = level.layer;
                return push(Frame::Layer, tmj.layers.size() - 1);
            case Frame::Tilesets:
                if (!object) return fail("invalid type: expected a tile set object in `tilesets`");
                tmj.tilesets.emplace_back();
                return push(Frame::Tileset);
            case Frame::Data: return fail(bad_gid(kind));
            case Frame::Objects:
                // An object (a tile object among them) is counted, its content read over.
                ++tmj.layers[*level.layer].objects;
                return push(Frame::Skip);
            case Frame::Map:
                // An unknown key with an object or array: everything down to its end is passed
                // over.
                if (level.field < 0) return push(Frame::Skip);
                switch (static_cast<MapField>(level.field)) {
                    case MapField::Layers:
                        if (object) return fail("invalid value for `layers`: expected an array");
                        tmj.layers.clear();
                        return push(Frame::Layers);
                    case MapField::Tilesets:
                        if (object) return fail("invalid value for `tilesets`: expected an array");
                        tmj.tilesets.clear();
                        return push(Frame::Tilesets);
                    // The other fields take single values. Passing the opening on as Other makes
                    // the field refuse it with its own message.
                    default: return scalar(Value::Other);
                }
            case Frame::Layer:
                if (level.field < 0) return push(Frame::Skip);
                switch (static_cast<LayerField>(level.field)) {
                    case LayerField::Data:
                        if (object) return fail(std::string(UNTAGGED));
                        // Set even for an empty array, so a layer with `[]` has data of zero cells
                        // and is measured against the map's size, unlike a layer without data.
                        tmj.layers[*level.layer].data = TmjData(std::in_place_index<0>);
                        return push(Frame::Data, level.layer);
                    case LayerField::Chunks:
                        // The chunks themselves are not read: a chunked layer is refused.
                        if (!object) tmj.layers[*level.layer].chunked = true;
                        return push(Frame::Skip);
                    case LayerField::Layers:
                        if (object) return fail("invalid value for `layers`: expected an array");
                        // Hands the group's own index on, so that the layers read inside it can
                        // record where they belong.
                        return push(Frame::Layers, level.layer);
                    case LayerField::Objects:
                        if (object) return fail("invalid value for `objects`: expected an array");
                        tmj.layers[*level.layer].objects = 0;
                        return push(Frame::Objects, level.layer);
                    default: return scalar(Value::Other);
                }
            case Frame::Tileset:
                if (level.field < 0) return push(Frame::Skip);
                return scalar(Value::Other);
        }
        return true;
    }

    // Handles the end of objects and arrays alike, as the frame on top already tells which one is
    // ending.
    bool close() {
        Level& level = stack_.back();
        // Only a skipped frame counts down. While its depth is above zero, the end belongs to
        // something nested and the frame stays.
        if (level.frame == Frame::Skip && --level.depth > 0) return true;
        if (level.frame == Frame::Map) {
            // Indexes 0 to 3 are width, height, tilewidth and tileheight, the fields a map must
            // give. The check waits for the end of the object because keys may come in any order.
            for (std::size_t i = 0; i < 4; ++i) {
                if (!level.seen.test(i)) return fail(fmt::format("missing field `{}`", MAP_FIELDS[i]));
            }
        }
        if (level.frame == Frame::Tileset && !level.seen.test(0)) return fail("missing field `firstgid`");
        stack_.pop_back();
        return true;
    }

    static constexpr std::string_view UNTAGGED = "data did not match any variant of untagged enum TmjData";

    const std::size_t* consumed_;
    // The Root frame stays at the bottom: each opening adds a frame or a depth and each end takes
    // one away, so stack_.back() has an element throughout the parse.
    std::vector<Level> stack_{Level{Frame::Root, -1, {}, 0}};
    bool placed_ = false;
    bool boolean_ = false;
    std::uint64_t unsigned_ = 0;
    std::int64_t negative_ = 0;
    double number_ = 0.0;
    // A fractional number as the file writes it.
    std::string written_;
    std::string string_;
};

}  // namespace

quillon::Expected<Tmj, std::string> parse_tmj(std::string_view text) {
    // Tiled's other map format is XML: said so, rather than the JSON reader's complaint
    // about its first character.
    std::string_view start = text;
    // A UTF-8 byte order mark is passed over for this look only; the JSON reader still gets the
    // whole text.
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && start[first] == '<') {
        return quillon::unexpected(std::string(TMX_REFUSAL));
    }
    // Written by the iterators and read by the handler, which is why it is declared before both.
    std::size_t consumed = 0;
    TmjReader reader(&consumed);
    const CountingIterator begin(text.data(), &consumed, text.data());
    const CountingIterator end(text.data() + text.size(), &consumed, text.data());
    // Unless told otherwise, the parser also refuses anything but white space after the map
    // object.
    if (!json::sax_parse(begin, end, &reader)) {
        if (!reader.error) return quillon::unexpected(std::string("unreadable JSON"));
        return quillon::unexpected(reader.message(text));
    }
    return std::move(reader.tmj);
}

// Gives the map's tile id for a file's global id, or 0 when it has none. With a first id of 5,
// global id 5 becomes tile 1, 7 becomes 3 and 4 becomes 0.
std::uint16_t tile_of_gid(std::uint32_t gid, std::uint32_t first_gid) {
    const std::uint32_t id = gid & ~GID_FLAGS;
    // The first test guards the unsigned subtraction from wrapping. The second keeps the result in
    // 16 bits: the largest accepted difference, 65534, becomes tile 65535.
    if (id < first_gid || id - first_gid >= 0xFFFFu) return 0;
    return static_cast<std::uint16_t>(id - first_gid + 1);
}

namespace {

// The layout the map's hexagonal cells have: rows staggered on the y axis, odd rows shifted,
// rows 3/4 of a tile apart (a side half the tile's height).
quillon::Expected<void, std::string> check_hex_layout(const Tmj& tmj, std::vector<std::string>& notes) {
    // A file that leaves these two out is taken to have the layout the map uses, and passes.
    const std::string axis = tmj.staggeraxis.value_or("y");
    const std::string index = tmj.staggerindex.value_or("odd");
    if (axis != "y" || index != "odd") {
        return quillon::unexpected(
            fmt::format("tmj hexagonal map staggered on axis '{}', {} {} shifted: the map lays out hexagonal cells "
                        "staggered on axis 'y', odd rows shifted",
                        axis, index, axis == "x" ? "columns" : "rows"));
    }
    // Doubling the side avoids halving an odd height: 8 fits a height of 16, while no whole side
    // fits 15. A mismatch is only noted and the import goes on, unlike a different stagger, which
    // refuses the file.
    if (tmj.hexsidelength && *tmj.hexsidelength * 2 != tmj.tileheight) {
        notes.push_back(fmt::format(
            "tmj hexsidelength {} is not imported: the map places its rows 3/4 of a tile apart (a side of {})",
            *tmj.hexsidelength, tmj.tileheight / 2.0));
    }
    return {};
}

// The first ids of the file's tile sets: the smallest, and the next larger one when the file
// lists tile sets that start apart.
struct TilesetStarts {
    // Used as it stands when the file lists no tile sets.
    std::uint32_t first = 1;
    std::optional<std::uint32_t> second{};
};

TilesetStarts tileset_starts(const std::vector<TmjTileset>& tilesets) {
    TilesetStarts starts;
    if (tilesets.empty()) return starts;
    std::vector<std::uint32_t> gids;
    for (const TmjTileset& tileset : tilesets) gids.push_back(tileset.firstgid);
    // The file may list its tile sets in any order. For the first ids 101, 1, 1 the result is 1
    // and 101: upper_bound steps over the repeats of the smallest.
    std::sort(gids.begin(), gids.end());
    starts.first = gids.front();
    if (const auto next = std::upper_bound(gids.begin(), gids.end(), gids.front()); next != gids.end()) {
        starts.second = *next;
    }
    return starts;
}

// "1 cell is" or "3 cells are", and so on.
std::string cells_counted(std::size_t count, std::string_view one, std::string_view many) {
    return count == 1 ? fmt::format("1 cell {}", one) : fmt::format("{} cells {}", count, many);
}

// Copies a file layer's global ids into a map layer's cells as tile ids, and names in one
// note each what the map cannot keep: the flips and rotations, ids outside its tiles, and
// ids of the file's later tile sets, which the map's one tile set numbers on from the first.
void copy_cells(std::vector<std::uint16_t>& out, const std::vector<std::uint32_t>& cells, TilesetStarts starts,
                const std::string& layer, std::vector<std::string>& notes) {
    const std::uint32_t first_gid = starts.first;
    std::size_t flipped = 0;
    std::size_t outside = 0;
    std::size_t later = 0;
    // The shorter of the two sizes bounds the loop, so cells beyond it stay as they were.
    const std::size_t count = std::min(out.size(), cells.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t gid = cells[i];
        out[i] = tile_of_gid(gid, first_gid);
        // An id of zero is an empty cell in the file, so nothing is lost and nothing is counted.
        if ((gid & ~GID_FLAGS) == 0) continue;
        // A real id that still came out as 0 lies before the first tile set or past the last
        // 16-bit tile.
        if (out[i] == 0) {
            ++outside;
            continue;
        }
        // Counted only for tiles that are kept; a cell left empty is reported as outside and not a
        // second time for its flip.
        if ((gid & GID_FLAGS) != 0) ++flipped;
        // Such a tile is still copied. With sets starting at 1 and 101, global id 105 becomes tile
        // 105 and is counted here.
        if (starts.second && (gid & ~GID_FLAGS) >= *starts.second) ++later;
    }
    if (flipped > 0) {
        notes.push_back(fmt::format("tmj layer '{}': {}: the map draws tiles as they are in the tile set", layer,
                                    flipped == 1 ? std::string("1 cell loses its flip or rotation")
                                                 : fmt::format("{} cells lose their flips or rotations", flipped)));
    }
    if (outside > 0) {
        // The upper end is worked out in 64 bits, as a large firstgid would wrap. For a firstgid
        // of 1 the range reads 1 to 65535.
        notes.push_back(fmt::format(
            "tmj layer '{}': {} outside {} to {}, the map's 65535 tiles from the first tile set's firstgid", layer,
            outside == 1 ? std::string("1 cell is left empty: its global id lies")
                         : fmt::format("{} cells are left empty: their global ids lie", outside),
            first_gid, std::uint64_t{first_gid} + 0xFFFEu));
    }
    if (later > 0) {
        notes.push_back(
            fmt::format("tmj layer '{}': {} of a later tile set than the first (global ids from {}): the "
                        "map has one tile set, whose tiles are counted from the first tile set's "
                        "firstgid {}",
                        layer, cells_counted(later, "is", "are"), *starts.second, first_gid));
    }
}

// What of a layer's drawing the map does not carry: its offset, parallax and tint, named in
// one note when any of them is not the default.
void note_layer_drawing(const TmjLayer& layer, std::vector<std::string>& notes) {
    std::vector<std::string> parts;
    if (layer.offset[0] != 0.0 || layer.offset[1] != 0.0) {
        parts.push_back(fmt::format("offset ({}, {})", layer.offset[0], layer.offset[1]));
    }
    if (layer.parallax[0] != 1.0 || layer.parallax[1] != 1.0) {
        parts.push_back(fmt::format("parallax ({}, {})", layer.parallax[0], layer.parallax[1]));
    }
    if (layer.tintcolor) {
        // Lower-cased for the comparison alone, so #FFFFFF counts as white too; the note shows the
        // colour as the file writes it.
        std::string tint = *layer.tintcolor;
        std::transform(tint.begin(), tint.end(), tint.begin(), [](unsigned char c) { return std::tolower(c); });
        if (tint != "#ffffff" && tint != "#ffffffff")
            parts.push_back(fmt::format("tint colour '{}'", *layer.tintcolor));
    }
    if (parts.empty()) return;
    std::string list = parts[0];
    // The last part is joined with "and", those before it with commas: offset, parallax and tint.
    for (std::size_t i = 1; i < parts.size(); ++i) list += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    notes.push_back(
        fmt::format("tmj layer '{}': its {} {} not imported: the map draws its layers in place and "
                    "untinted",
                    layer.name, list, parts.size() == 1 ? "is" : "are"));
}

}  // namespace

// Returns the notes, or an error when the file does not fit the map. Layers are paired by order,
// not by name: the first tile layer outside any group goes to the map's first layer, and so on.
quillon::Expected<std::vector<std::string>, std::string> merge_tmj(map::TileMap& map, const Tmj& tmj) {
    // An infinite map keeps its cells in chunks, with sizes of their own: nothing of it fits.
    for (const TmjLayer& layer : tmj.layers) {
        // Checked before the sizes, so that an infinite map is refused for what it is and not for
        // a size that differs. Layers inside groups are looked at as well.
        if (layer.type == "tilelayer" && layer.chunked && !layer.data) {
            return quillon::unexpected(fmt::format(
                "tmj layer '{}' holds chunks: infinite maps are not supported — export a fixed-size map", layer.name));
        }
    }
    if (tmj.width != map.width() || tmj.height != map.height()) {
        return quillon::unexpected(
            fmt::format("tmj size {}x{} ≠ map size {}x{}", tmj.width, tmj.height, map.width(), map.height()));
    }
    if (tmj.tilewidth != map.tile[0] || tmj.tileheight != map.tile[1]) {
        return quillon::unexpected(
            fmt::format("tmj tile {}x{} ≠ map tile {}x{}", tmj.tilewidth, tmj.tileheight, map.tile[0], map.tile[1]));
    }
    std::vector<std::string> skipped;
    if (tmj.orientation) {
        std::optional<map::TileOrientation> orientation;
        if (*tmj.orientation == "orthogonal") orientation = map::TileOrientation::Orthogonal;
        if (*tmj.orientation == "isometric") orientation = map::TileOrientation::Isometric;
        if (*tmj.orientation == "hexagonal") orientation = map::TileOrientation::Hexagonal;
        // A name that is none of the three leaves this empty and refuses the file.
        if (!orientation)
            return quillon::unexpected(fmt::format("tmj orientation '{}' is not supported", *tmj.orientation));
        if (*orientation != map.orientation) {
            return quillon::unexpected(fmt::format("tmj orientation '{}' ≠ map orientation {}", *tmj.orientation,
                                                   map::orientation_name(map.orientation)));
        }
        if (*orientation == map::TileOrientation::Hexagonal) {
            if (auto checked = check_hex_layout(tmj, skipped); !checked) return quillon::unexpected(checked.error());
        }
    }
    const TilesetStarts starts = tileset_starts(tmj.tilesets);
    const std::uint64_t expected = std::uint64_t{tmj.width} * tmj.height;
    // Merged into a copy, kept only when the whole file is accepted: a refused file leaves
    // the map as it was.
    std::vector<map::TileLayer> layers = map.layers;
    // How many of the map's layers have been matched so far, which is also the index of the next
    // one.
    std::size_t paired = 0;
    for (const TmjLayer& file_layer : tmj.layers) {
        // Layers whose contents stay behind are told, so that nothing is lost unsaid.
        if (file_layer.type == "objectgroup") {
            if (file_layer.objects > 0) {
                skipped.push_back(fmt::format("tmj object layer '{}' is not imported: its {} object{} are not read",
                                              file_layer.name, file_layer.objects, file_layer.objects == 1 ? "" : "s"));
            }
            continue;
        }
        if (file_layer.type == "imagelayer") {
            skipped.push_back(
                fmt::format("tmj image layer '{}' is not imported: image layers are not read", file_layer.name));
            continue;
        }
        // Groups and unknown types pass without a note. The layers inside a group come up as
        // entries of their own.
        if (file_layer.type != "tilelayer") continue;
        // A grouped layer takes no place in the pairing, so the tile layers after the group keep
        // their partners.
        if (file_layer.group) {
            if (file_layer.data) {
                skipped.push_back(
                    fmt::format("tmj layer '{}' in group '{}' is not imported: tile layers inside "
                                "groups are not read",
                                file_layer.name, tmj.layers[*file_layer.group].name));
            }
            continue;
        }
        if (paired == layers.size()) {
            // Without data nothing is lost, so there is nothing to tell.
            if (file_layer.data) {
                skipped.push_back(fmt::format("tmj layer '{}' is not imported: the map's definition has {} layer{}",
                                              file_layer.name, layers.size(), layers.size() == 1 ? "" : "s"));
            }
            continue;
        }
        // The place is taken before the data is looked at, so a file layer without data still uses
        // up its partner and the layers after it stay aligned.
        map::TileLayer& layer = layers[paired++];
        if (!file_layer.data) continue;
        if (const auto* encoded = std::get_if<std::string>(&*file_layer.data)) {
            return quillon::unexpected(
                fmt::format("tmj layer '{}': encoded (base64) data ({} bytes) is not supported — set the map's Tile "
                            "Layer Format to CSV",
                            file_layer.name, encoded->size()));
        }
        const auto& cells = std::get<std::vector<std::uint32_t>>(*file_layer.data);
        if (cells.size() != expected) {
            return quillon::unexpected(
                fmt::format("tmj layer '{}': {} cells, expected {}", file_layer.name, cells.size(), expected));
        }
        // A name from the map's definition is kept; the file's name only fills an empty one,
        // whereas visibility and opacity come from the file.
        if (!file_layer.name.empty() && layer.name.empty()) layer.name = file_layer.name;
        layer.visible = file_layer.visible;
        layer.opacity = std::clamp(file_layer.opacity, 0.0f, 1.0f);
        copy_cells(layer.cells, cells, starts, file_layer.name, skipped);
        note_layer_drawing(file_layer, skipped);
    }
    // Layers without a partner are marked too, which spares tracking which of them the file has
    // changed.
    for (map::TileLayer& layer : layers) layer.mark_all_dirty();
    // The only change made to the map, reached once no refusal can follow.
    map.layers = std::move(layers);
    return skipped;
}

// Failures end here as warnings: the caller gets no result, and after a refused file the map keeps
// the layers it had.
void import_tiled_source(quillon_ecs::Entity entity, map::TileMap& map, const quillon_vfs::AssetSource& files) {
    if (map.source) {
        const std::string& source = *map.source;
        // Run at once, so that reading, parsing and merging can each return early while the
        // logging stays in one place.
        auto merged = [&]() -> quillon::Expected<std::vector<std::string>, std::string> {
            // The read is bounded by MAX_TILED_FILE_BYTES, so an oversized file is not taken in
            // whole before it is parsed.
            auto text = files.read_to_string_limited(source, MAX_TILED_FILE_BYTES);
            if (!text) return quillon::unexpected(fmt::format("VFS '{}': {}", text.error().path, text.error().message));
            auto tmj = parse_tmj(*text);
            if (!tmj) return quillon::unexpected("tmj parse: " + tmj.error());
            return merge_tmj(map, *tmj);
        }();
        // Named by its definition where it has one: an entity id tells a reader nothing.
        const std::string name =
            map.base_def ? fmt::format("'{}' ({})", map.base_def->id, entity) : fmt::format("{}", entity);
        if (!merged) {
            quillon::log::warn(LOG_TARGET, "tile map {} source '{}': {}", name, source, merged.error());
        } else {
            for (const std::string& note : *merged) {
                quillon::log::warn(LOG_TARGET, "tile map {} source '{}': {}", name, source, note);
            }
        }
    }
    // Set after a failure and for a map without a source too, so that import_tiled_map does not
    // try again and repeat its warnings on each call.
    map.source_imported = true;
}

// May be called again and again: only maps not yet marked are imported. They are gathered first
// and changed after the query has ended.
void import_tiled_map(quillon_ecs::World& world, const quillon_vfs::AssetSource& files) {
    std::vector<quillon_ecs::Entity> pending;
    if (world.find_component_id<map::TileMap>()) {
        quillon_ecs::QueryState<quillon_ecs::Entity, const map::TileMap> maps;
        maps.for_each(world, [&](quillon_ecs::Entity entity, const map::TileMap& map) {
            if (!map.source_imported) pending.push_back(entity);
        });
    }
    for (const quillon_ecs::Entity entity : pending)
        import_tiled_source(entity, *world.get_mut<map::TileMap>(entity), files);
}

}  // namespace quillon_tilemap::tiled

#pragma once
// The readers of the UI definition records, on the RON reader's schemas. Each reads one
// value at the reader's position and keeps the reader's first error; the field path of an
// error follows the fields, map keys, list positions and node kinds read down to the
// failing place (`root.Panel.children[2].Label.text`).
//
//     auto window = quillon_ron::read<quillon_ui::def::UiWindowDef>(text);   // Expected<..., Error>
//
// Nodes: a node is its kind name, then the kind's field block in parentheses (required even
// when empty: `Separator()`); `Slot` holds one string (`Slot("footer")`). Reading a node
// takes one nesting level, its field block one more and each field value one more, so a
// window's root can hold a chain of 25 nested panels within the standard limit of 128.
// Field names are matched exactly; undeclared, repeated and missing required fields are
// refused with the reader's errors, which name the kind as the record.
//
// Sub-records (tabs, select options, table columns, grid items, accordion items,
// responsive cases, window extents) may carry their record name before the parenthesis
// (`ColumnDef(id: ...)` or `(id: ...)`); any other name is refused. Optional values are
// `None` / `Some(v)` (bare only under `implicit_some`); the optional sizes (`height` and
// `max_height` of `RichText` and `Scroll`, `max_height` of `Table` and `TreeView`) are bare
// numbers. The variant names of text sources, tracks, column widths, progress labels,
// extents and tab widths are segments of an error's path (`columns[0].MinMax[1]`).

#include "quillon_ui/def/box.hpp"
#include "quillon_ui/def/node.hpp"
#include "quillon_ui/def/template_def.hpp"
#include "quillon_ui/def/theme.hpp"
#include "quillon_ui/def/window.hpp"

#include <quillon_ron/schema.hpp>

namespace quillon_ui::def {

/// Reads one node (the kind name and its record).
void ron_read(quillon_ron::Reader& reader, NodeDef& out);
/// Reads a list of nodes: `[`, nodes separated by commas, `]`.
void ron_read(quillon_ron::Reader& reader, NodeList& out);
/// Reads the value a box holds.
template <typename T>
void ron_read(quillon_ron::Reader& reader, Box<T>& out) {
    quillon_ron::read_value(reader, *out);
}

/// Reads one node; the form of `ron_read`, as a value.
NodeDef read_node_def(quillon_ron::Reader& reader);

/// Reads one grid track: `Fixed(px)`, `Flex(share)`, `Auto` or `MinMax(px, track)`.
void ron_read(quillon_ron::Reader& reader, Track& out);

/// Readers of the window record's values and of the four component records (each a whole
/// record: an optional record name, the parentheses and the fields).
void ron_read(quillon_ron::Reader& reader, Dim& out);
void ron_read(quillon_ron::Reader& reader, WindowExtent& out);
void ron_read(quillon_ron::Reader& reader, UiWindowDef& out);
void ron_read(quillon_ron::Reader& reader, UiThemeDef& out);
void ron_read(quillon_ron::Reader& reader, UiTemplateDef& out);

}  // namespace quillon_ui::def

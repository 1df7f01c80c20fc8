/*
 * Lets code walk a parsed RON value tree and provides the entry point that builds one. Nodes sit
 * in one array, a parent directly before its descendants, and a node's `subtree` count tells how
 * far to jump to its next sibling. A ValueRef carries a tree pointer and an index, so the tree
 * must outlive it. Reader fills the tree when text is parsed, and reader() leads back from a node
 * to a Reader over that node's text.
 */
#include "quillon_ron/value.hpp"

#include <fmt/format.h>

namespace quillon_ron {

std::string_view kind_name(ValueKind kind) {
    switch (kind) {
        case ValueKind::Bool: return "boolean";
        case ValueKind::Integer: return "integer";
        case ValueKind::Float: return "float";
        case ValueKind::Char: return "char";
        case ValueKind::String: return "string";
        case ValueKind::ByteString: return "byte string";
        case ValueKind::Identifier: return "identifier";
        case ValueKind::Unit: return "unit";
        case ValueKind::None: return "None";
        case ValueKind::Some: return "Some";
        case ValueKind::List: return "list";
        case ValueKind::Map: return "map";
        case ValueKind::Tuple: return "tuple";
        case ValueKind::Struct: return "struct";
    }
    return "value";
}

const ValueNode& ValueRef::node() const { return tree_->node(index_); }

std::string_view ValueRef::name() const {
    const ValueNode& n = node();
    return tree_->source().substr(n.start + n.name_skip, n.name_size);
}

std::string_view ValueRef::label() const {
    const ValueNode& n = node();
    return tree_->source().substr(n.label_start, n.label_size);
}

std::string_view ValueRef::source_text() const {
    const Span s = span();
    return tree_->source().substr(s.start, s.size());
}

// Starts at the first child, directly after this node, and jumps over i whole subtrees. In `[1,
// (2, 3), 4]` the root is 0, so child(2) goes from 1 to 2 to 5. The index is not checked: i must
// be below size().
ValueRef ValueRef::child(std::size_t i) const {
    std::uint32_t at = index_ + 1;
    for (std::size_t k = 0; k < i; ++k) at += tree_->node(at).subtree;
    return ValueRef(tree_, at);
}

// One pass over the siblings, where calling child(i) in a loop would start again from the first
// child each time.
std::vector<ValueRef> ValueRef::children() const {
    std::vector<ValueRef> out;
    out.reserve(size());
    std::uint32_t at = index_ + 1;
    for (std::size_t k = 0; k < size(); ++k) {
        out.emplace_back(tree_, at);
        at += tree_->node(at).subtree;
    }
    return out;
}

// With a repeated label the first match wins.
std::optional<ValueRef> ValueRef::field(std::string_view name) const {
    if (kind() != ValueKind::Struct) return std::nullopt;
    std::uint32_t at = index_ + 1;
    for (std::size_t k = 0; k < size(); ++k) {
        if (ValueRef(tree_, at).label() == name) return ValueRef(tree_, at);
        at += tree_->node(at).subtree;
    }
    return std::nullopt;
}

Reader ValueRef::reader() const { return Reader::at(tree_->source(), span(), tree_->options()); }

std::string ValueRef::describe() const {
    switch (kind()) {
        case ValueKind::Bool: return fmt::format("boolean `{}`", text());
        case ValueKind::Integer: return fmt::format("integer `{}`", text());
        case ValueKind::Float: return fmt::format("floating point `{}`", text());
        case ValueKind::Char: return fmt::format("character {}", text());
        case ValueKind::String: return fmt::format("string {}", source_text());
        case ValueKind::ByteString: return "byte array";
        case ValueKind::Identifier: return fmt::format("unit variant `{}`", text());
        case ValueKind::Unit: return "unit value";
        case ValueKind::None:
        case ValueKind::Some: return "Option value";
        case ValueKind::List:
        case ValueKind::Tuple: return "sequence";
        case ValueKind::Map:
        case ValueKind::Struct: return "map";
    }
    return "value";
}

// Refs taken earlier hold bare indexes into these nodes, so they must not be used after this.
void ValueTree::clear() {
    nodes_.clear();
    owned_.clear();
}

quillon::Expected<ValueTree, Error> read_value_tree(std::string_view text, Options options) {
    Reader reader(text, options);
    ValueTree tree;
    reader.read_value(tree);
    reader.end();
    // One check covers both the value and the text after it.
    if (!reader.ok()) return quillon::unexpected(reader.error());
    return tree;
}

}  // namespace quillon_ron

#pragma once
// The self-describing read: one RON value as a tree of nodes, each with its kind and the
// exact byte span of its text. Nodes live in one array in pre-order; a node's children
// follow it, and a node knows the size of its subtree, so walking needs no pointers.
// Texts are views into the source, except decoded strings with escapes, which the tree
// owns. A tree is valid while the text it was read from is alive.

#include "quillon_ron/error.hpp"
#include "quillon_ron/reader.hpp"
#include "quillon_ron/value_kind.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ron {

/// One node, kept small (48 bytes) because a tree holds one per value. Offsets are bytes
/// into the source text (trees are limited to texts below 4 GiB).
struct ValueNode {
    ValueKind kind = ValueKind::Unit;
    bool raw = false;            ///< a raw string or raw identifier
    std::uint8_t name_skip = 0;  ///< 2 when the name is written as a raw identifier
    std::uint32_t subtree = 1;   ///< number of nodes in this subtree, itself included
    std::uint32_t count = 0;     ///< number of children (map: twice the entries)
    std::uint32_t start = 0;     ///< the value's exact text: [start, end)
    std::uint32_t end = 0;
    std::uint32_t label_start = 0;  ///< the field name when this is a struct field's value
    std::uint32_t label_size = 0;
    std::uint32_t name_size = 0;  ///< struct or tuple name, written at `start`
    std::string_view text;        ///< literal text, decoded string or identifier
};

class ValueTree;

/// A handle to one node of a tree.
class ValueRef {
public:
    ValueRef(const ValueTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}

    const ValueNode& node() const;
    ValueKind kind() const { return node().kind; }
    Span span() const { return {node().start, node().end}; }
    /// The value's exact text in the source.
    std::string_view source_text() const;
    std::string_view text() const { return node().text; }
    /// The name written before a struct's or tuple's parenthesis (empty when none).
    std::string_view name() const;
    /// The field name when this value is a struct field's value (empty otherwise).
    std::string_view label() const;
    Span label_span() const { return {node().label_start, node().label_start + node().label_size}; }
    /// Number of children (for a map: number of entries times two).
    std::size_t size() const { return node().count; }
    /// The i-th child (linear in i; iterate with `children()` to walk all).
    ValueRef child(std::size_t i) const;
    /// The children in order.
    std::vector<ValueRef> children() const;
    /// For a struct: the field's value by name.
    std::optional<ValueRef> field(std::string_view name) const;

    /// A reader positioned on this value's text, with the tree's options (for reading a
    /// buffered value with a typed form).
    Reader reader() const;
    /// The description of the value for "invalid type" errors: "boolean
    /// `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", ...
    std::string describe() const;

    std::uint32_t index() const { return index_; }

private:
    const ValueTree* tree_;
    std::uint32_t index_;
};

class ValueTree {
public:
    ValueTree() = default;
    // Move-only: node texts may view strings the tree owns.
    ValueTree(const ValueTree&) = delete;
    ValueTree& operator=(const ValueTree&) = delete;
    ValueTree(ValueTree&&) = default;
    ValueTree& operator=(ValueTree&&) = default;
    /// The root value (the tree must not be empty).
    ValueRef root() const { return ValueRef(this, 0); }
    bool empty() const { return nodes_.empty(); }
    std::size_t node_count() const { return nodes_.size(); }
    const ValueNode& node(std::uint32_t i) const { return nodes_[i]; }
    std::string_view source() const { return source_; }
    const Options& options() const { return options_; }
    void clear();

private:
    friend class Reader;
    friend struct TreeSink;
    std::vector<ValueNode> nodes_;
    std::deque<std::string> owned_;  // decoded strings with escapes; deque keeps addresses
    std::string_view source_;
    Options options_;
};

/// Reads a whole text as one value (trailing check included).
quillon::Expected<ValueTree, Error> read_value_tree(std::string_view text, Options options = {});

}  // namespace quillon_ron

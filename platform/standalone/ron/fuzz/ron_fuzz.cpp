// Reads arbitrary bytes every way the library offers; none may crash, hang or overflow the
// stack. Whatever reads as a value tree must also skip and capture to the same end, and
// strings and floats the writer produces must read back.
#include "quillon_base/utf8.hpp"
#include "quillon_ron/schema.hpp"
#include "quillon_ron/value.hpp"
#include "quillon_ron/writer.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fuzz {

using namespace quillon_ron;

struct Leaf {
    std::int16_t id = 0;
    std::optional<std::string> tag;
    std::vector<float> values;
};
constexpr auto ron_schema(Tag<Leaf>) {
    return record<Leaf>("Leaf", field<&Leaf::id>("id"), field<&Leaf::tag>("tag", with_default),
                        field<&Leaf::values>("values", with_default));
}
struct Node;
struct Node {
    std::string name;
    std::vector<Node> children;
    std::map<std::string, Leaf> leaves;
    std::array<double, 2> at{};
};
constexpr auto ron_schema(Tag<Node>) {
    return record<Node>("Node", field<&Node::name>("name"), field<&Node::children>("children", with_default),
                        field<&Node::leaves>("leaves", with_default), field<&Node::at>("at", with_default));
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon_ron;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    (void)read<fuzz::Node>(text);
    (void)read<std::vector<std::optional<std::int64_t>>>(text);

    const auto tree = read_value_tree(text, {.recursion_limit = 64});
    {
        Reader skipper(text, {.recursion_limit = 64});
        const bool skipped = skipper.skip_value() && skipper.end();
        if (skipped != tree.has_value()) std::abort();
        Reader raw(text, {.recursion_limit = 64});
        const RawValue captured = raw.read_raw();
        if (tree.has_value() && captured.span != tree->root().span()) std::abort();
    }
    if (tree.has_value()) {
        // Every node's span re-reads as a complete value.
        for (std::uint32_t i = 0; i < tree->node_count(); ++i) {
            Reader again = ValueRef(&*tree, i).reader();
            if (!again.skip_value() || !again.end()) std::abort();
        }
    }

    // Writer round trips.
    const std::string as_string(text);
    if (quillon::is_valid_utf8(text)) {
        const auto back = read<std::string>(string_literal(as_string));
        if (!back.has_value() || *back != as_string) std::abort();
    }
    if (size >= 8) {
        double v;
        std::memcpy(&v, data, sizeof v);
        std::string out;
        write_f64(out, v);
        const auto back = read<double>(out);
        if (!back.has_value()) std::abort();
        if (v == v && std::memcmp(&*back, &v, sizeof v) != 0) std::abort();
    }
    return 0;
}

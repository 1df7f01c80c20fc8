// Fuzz target for the Fluent parser and resolver: any input parses without crashing,
// each error belongs to one junk entry and lies inside the text at or after that junk's
// start, and every message of the result formats within the bundle's limits.

#include "quillon_fluent/bundle.hpp"
#include "quillon_fluent/parser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace quillon_fluent;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

const Bundle& empty_bundle() {
    static const Bundle bundle(LanguageIdentifier::parse("ar").value());
    return bundle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    ParseResult parsed = parse_resource(source);

    std::vector<const ast::Junk*> junk;
    for (const ast::Entry& entry : parsed.resource.body)
        if (const auto* j = std::get_if<ast::Junk>(&entry)) junk.push_back(j);
    check(junk.size() == parsed.errors.size());
    for (std::size_t i = 0; i < junk.size(); ++i) {
        const ParserError& error = parsed.errors[i];
        check(error.offset <= size && error.offset >= junk[i]->offset);
        check(!junk[i]->content.empty() && !error.to_string().empty());
    }

    // Formatting: a bundle per input (the locale data is loaded once and shared).
    Bundle bundle(empty_bundle().locales());
    auto resource = std::make_shared<const ast::Resource>(std::move(parsed.resource));
    bundle.add_resource(resource);
    const Arguments arguments{{"n", 3}, {"x", 1.5}, {"name", "Ann"}, {"case", "gen"}};
    std::vector<ResolverError> errors;
    for (const ast::Entry& entry : resource->body) {
        const auto* message = std::get_if<ast::Message>(&entry);
        if (!message || bundle.message(message->id.name) != message) continue;
        if (message->value) (void)bundle.format_pattern(*message->value, &arguments, errors);
        for (const ast::Attribute& attribute : message->attributes)
            (void)bundle.format_pattern(attribute.value, nullptr, errors);
        errors.clear();
    }
    (void)LanguageIdentifier::parse(source.substr(0, 32));
    return 0;
}

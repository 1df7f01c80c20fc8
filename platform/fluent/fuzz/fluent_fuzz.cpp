// Fuzz target for the Fluent parser and resolver: any input parses without crashing,
// the errors come in order with offsets inside the text, junk appears exactly when
// there are errors, and every message of the result formats within the bundle's limits.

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

    std::size_t previous = 0;
    for (const ParserError& error : parsed.errors) {
        check(error.offset <= size && error.offset >= previous);
        check(!error.to_string().empty());
        previous = error.offset;
    }
    bool has_junk = false;
    for (const ast::Entry& entry : parsed.resource.body) has_junk |= std::holds_alternative<ast::Junk>(entry);
    check(has_junk == !parsed.errors.empty());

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

/*
 * Reads the mods' .ftl files in a fixed order and fills one Localization, stopping at the first
 * problem. Each file passes path, size, UTF-8, syntax and duplicate checks before its parsed
 * entries join the bundle of its locale and namespace. Along the way the loader keeps byte totals,
 * the latest definition of each entry name and a list of references seen. That list is judged only
 * after the last folder, because a reference may name an entry that a later mod supplies.
 * Overrides and unresolved references go into the report and do not fail the load.
 */
#include "quillon_localization/loading.hpp"

#include "references.hpp"

#include <quillon_base/utf8.hpp>
#include <quillon_defs/def_file.hpp>
#include <quillon_fluent/parser.hpp>

#include "quillon_base/text_position.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

namespace quillon_localization {

namespace {

using quillon::Expected;
using quillon::unexpected;

/// Where each (locale, namespace, entry name) was last defined during one load.
using FirstDefinitions = std::map<std::tuple<std::string, std::string, std::string>, SourceLocation>;

/// A reference met while loading, checked once every file is in: the entry holding it
/// (which a later file may replace, taking the reference with it) and what it names.
struct PendingReference {
    std::string locale;
    std::string space;
    // Address of the message or term in its parsed resource, used only as an identity:
    // check_references compares it with what the bundle holds now and does not read through it.
    const void* owner = nullptr;
    bool owner_is_term = false;
    std::string owner_id;
    // Filled in while loading except for its missing field, which check_references sets when the
    // reference does not resolve.
    UnknownReference found;
    bool term = false;
    std::string id;
    std::optional<std::string> attribute;
};

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty path gives one empty part, so
// the result has at least one element.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        // For the last part slash is npos, and substr cuts the huge length down to the end of the
        // path.
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

/// A copy of `location` at `position`.
SourceLocation with_position(const SourceLocation& location, quillon::LineColumn position) {
    SourceLocation at = location;
    at.line = position.line;
    at.column = position.column;
    return at;
}

/// A namespace is what may stand before the colon of a translation key.
Expected<void, quillon_defs::FieldError> check_namespace(std::string_view space) {
    // Borrows the key parser by completing the namespace to a whole key, "core" becoming
    // "core:key", so folders and lookups obey the same rule.
    auto key = quillon_defs::def_file::parse_loc_key(fmt::format("{}:key", space));
    if (!key) return unexpected(std::move(key).error());
    return {};
}

/// A bound in messages: "8 MiB" when it is a whole number of MiB, "4096 bytes" otherwise.
std::string bound_text(std::size_t bytes) {
    constexpr std::size_t MIB = 1048576;
    // 8388608 gives "8 MiB" and 1048577 gives "1048577 bytes". Zero is a multiple too, but is
    // excluded so that it reads "0 bytes".
    if (bytes != 0 && bytes % MIB == 0) return fmt::format("{} MiB", bytes / MIB);
    return fmt::format("{} bytes", bytes);
}

// The state of one load. Call load_dir once per folder in load order, then check_references once;
// the locale and overall totals and the known definitions carry over between folders, so a second
// load needs a new Loader. The source, target and limits are borrowed and must outlive it. After a
// failed load_dir the target holds the files accepted so far.
class Loader {
public:
    Loader(const quillon_vfs::AssetSource& source, Localization& target, const FluentLimits& limits)
        : source_(source), target_(target), limits_(limits) {}

    Expected<void, Diagnostic> load_dir(const LocaleDir& dir) {
        auto listed = source_.list(dir.dir);
        if (!listed) {
            // A mod without translations is normal, so a missing folder counts as success; other
            // listing errors end the load.
            if (listed.error().kind == quillon_vfs::IoErrorKind::NotFound) return {};
            return unexpected(Diagnostic(SourceLocation::synthetic(dir.mod_id, dir.dir), listed.error().to_string()));
        }
        // A later file replaces entries of an earlier one, so sorting makes the winner independent
        // of the order in which the source lists paths.
        std::sort(listed->begin(), listed->end());
        const std::string prefix = dir.dir + "/";
        // The mod total starts over with each folder, while the locale and overall totals keep
        // growing.
        mod_bytes_ = 0;
        for (const std::string& path : *listed) {
            // Other files are skipped before their path is examined, so a stray text file directly
            // under locales does not fail the load.
            if (!path.ends_with(".ftl")) continue;
            if (auto loaded = load_file(dir.mod_id, prefix, path); !loaded) return loaded;
        }
        return {};
    }

private:
    Expected<void, Diagnostic> load_file(const std::string& mod_id, std::string_view prefix, const std::string& path) {
        const SourceLocation at = SourceLocation::synthetic(mod_id, path);
        const auto fail = [&](std::string message) { return unexpected(Diagnostic(at, std::move(message))); };

        // A path outside the folder becomes an empty rest, which splits into one part and is
        // refused by the count check below.
        const std::string_view rest = path.starts_with(prefix) ? std::string_view(path).substr(prefix.size()) : "";
        const std::vector<std::string_view> parts = split_path(rest);
        // For "de_AT/core/menu.ftl" the parts are locale, namespace and file. Deeper paths pass as
        // well: "en/core/ui/menu.ftl" still belongs to the namespace core.
        if (parts.size() < 3) return fail("expected locales/<locale>/<namespace>/<file>.ftl");
        auto locale_id = parse_locale_tag(parts[0], at);
        if (!locale_id) return unexpected(std::move(locale_id).error());
        // The canonical tag is used from here on, so folders spelled "de_AT" and "de-AT" share one
        // bundle and one byte total.
        const std::string locale = locale_id->to_string();
        const std::string space(parts[1]);
        if (auto valid = check_namespace(space); !valid) return fail(valid.error().to_string());

        // The one extra byte tells a file of exactly 1048576 bytes, which is accepted, from a
        // longer one, without reading the rest of it.
        auto bytes = source_.read_at_most(path, MAX_FLUENT_RESOURCE_BYTES + 1);
        if (!bytes) return fail(bytes.error().to_string());
        if (bytes->size() > MAX_FLUENT_RESOURCE_BYTES) return fail("Fluent resource exceeds 1 MiB");
        // Each sum stays at or below its bound, so the subtractions cannot wrap.
        const std::size_t size = bytes->size();
        // Starts at zero for a locale's first file. It is a reference into the map, so the
        // addition below updates the stored total.
        std::size_t& locale_bytes = locale_bytes_[locale];
        // Reaching a bound exactly is allowed: with a bound of 4096 and 4000 bytes held, a file of
        // 96 bytes passes and one of 97 is refused.
        if (size > limits_.per_mod - mod_bytes_) {
            return fail(fmt::format("Fluent resources of this mod exceed {}", bound_text(limits_.per_mod)));
        }
        if (size > limits_.per_locale - locale_bytes) {
            return fail(
                fmt::format("Fluent resources of locale '{}' exceed {}", locale, bound_text(limits_.per_locale)));
        }
        if (size > limits_.total - total_bytes_) {
            return fail(fmt::format("Fluent resources of all mods exceed {}", bound_text(limits_.total)));
        }
        // The totals grow only after all three checks have passed, which keeps each one within its
        // bound for the next file's subtraction.
        mod_bytes_ += size;
        locale_bytes += size;
        total_bytes_ += size;
        std::string text(bytes->begin(), bytes->end());
        // Runs before the parser, so badly encoded text is reported as such and not as a syntax
        // error.
        if (auto bad = quillon::find_utf8_error(text)) return fail(bad->description());

        quillon_fluent::ParseResult parsed = quillon_fluent::parse_resource(text);
        // One syntax error refuses the whole file, and only the first is reported.
        if (!parsed.errors.empty()) {
            const quillon_fluent::ParserError& first = parsed.errors.front();
            return unexpected(Diagnostic(location_at_offset(at, text, first.offset), first.to_string()));
        }
        // The resource moves to its final place before check_entries runs, because that call
        // stores addresses of its entries in pending_.
        auto resource = std::make_shared<const quillon_fluent::ast::Resource>(std::move(parsed.resource));
        if (auto checked = check_entries(*resource, locale, space, at, text); !checked) return checked;

        // The bundle is created on the first file of its locale and namespace. check_references
        // relies on this step having followed each successful check_entries.
        target_.bundle(locale, space).add_resource(std::move(resource));
        target_.loaded_locales.insert(locale);
        return {};
    }

    /// Duplicate names within the file are errors; names defined by an earlier file are
    /// recorded as overrides.
    Expected<void, Diagnostic> check_entries(const quillon_fluent::ast::Resource& resource, const std::string& locale,
                                             const std::string& space, const SourceLocation& at,
                                             std::string_view text) {
        // Holds the names of this file only. Terms keep their "-", so a message brand and a term
        // -brand do not clash.
        std::set<std::string, std::less<>> seen;
        // Entries come in text order, so one cursor finds every position in one pass.
        quillon::LineColumnCursor positions(text);
        for (const quillon_fluent::ast::Entry& entry : resource.body) {
            const quillon_fluent::ast::Identifier* id = nullptr;
            const std::vector<quillon_fluent::ast::Attribute>* attributes = nullptr;
            std::string name;
            if (const auto* message = std::get_if<quillon_fluent::ast::Message>(&entry)) {
                id = &message->id;
                attributes = &message->attributes;
                name = message->id.name;
            } else if (const auto* term = std::get_if<quillon_fluent::ast::Term>(&entry)) {
                id = &term->id;
                attributes = &term->attributes;
                name = "-" + term->id.name;
            } else {
                // Entries that are neither messages nor terms have no name to check. Skipping them
                // also guarantees collect_references one of the two.
                continue;
            }
            const SourceLocation entry_at = with_position(at, positions.at(id->offset));
            if (!seen.insert(name).second) {
                return unexpected(Diagnostic(entry_at, fmt::format("duplicate Fluent entry '{}' in one file", name)));
            }
            // Attribute names need to be unique only within their entry; a repeated one is
            // reported at the entry's position.
            std::set<std::string_view> attribute_names;
            for (const quillon_fluent::ast::Attribute& attribute : *attributes) {
                if (!attribute_names.insert(attribute.id.name).second) {
                    return unexpected(Diagnostic(
                        entry_at, fmt::format("duplicate Fluent attribute '{}.{}'", name, attribute.id.name)));
                }
            }
            // try_emplace leaves an existing position untouched, so earlier still points at the
            // previous definition when first is false.
            auto [earlier, first] = first_definitions_.try_emplace({locale, space, name}, entry_at);
            if (!first) {
                target_.report.overrides.push_back(
                    TranslationOverride{locale, fmt::format("{}:{}", space, name), earlier->second, entry_at});
                // Moving the position forward chains the records: if files A, B and C define the
                // same name, the report holds A replaced by B, then B replaced by C.
                earlier->second = entry_at;
            }
            collect_references(entry, locale, space, name, at, positions);
        }
        return {};
    }

    /// Records the message and term references of `entry` (named `name`, a term's with
    /// its "-") with their positions, for `check_references`.
    void collect_references(const quillon_fluent::ast::Entry& entry, const std::string& locale,
                            const std::string& space, const std::string& name, const SourceLocation& at,
                            quillon::LineColumnCursor& positions) {
        const auto* message = std::get_if<quillon_fluent::ast::Message>(&entry);
        const auto* term = std::get_if<quillon_fluent::ast::Term>(&entry);
        // Exactly one of message and term is set here, so the other branch of each choice below is
        // never a null access.
        const void* owner = message != nullptr ? static_cast<const void*>(message) : static_cast<const void*>(term);
        const std::string& owner_id = message != nullptr ? message->id.name : term->id.name;
        const auto collect = [&](const quillon_fluent::ast::Pattern& pattern, const std::string& key) {
            detail::for_each_reference(pattern, [&](const detail::EntryReference& reference) {
                PendingReference pending{.locale = locale,
                                         .space = space,
                                         .owner = owner,
                                         .owner_is_term = term != nullptr,
                                         .owner_id = owner_id,
                                         .found = {},
                                         .term = reference.term,
                                         .id = std::string(reference.id),
                                         .attribute = std::nullopt};
                if (reference.attribute) pending.attribute = std::string(*reference.attribute);
                pending.found.locale = locale;
                pending.found.key = key;
                // A term brand with the attribute short is written "-brand.short", a plain message
                // reference just "brand".
                pending.found.reference =
                    fmt::format("{}{}{}{}", reference.term ? "-" : "", reference.id, reference.attribute ? "." : "",
                                reference.attribute.value_or(std::string_view()));
                // Resolved now, since the file's text is gone once load_file returns.
                pending.found.location = with_position(at, positions.at(reference.offset));
                pending_.push_back(std::move(pending));
            });
        };
        const std::string key = fmt::format("{}:{}", space, name);
        // The value is visited before the attributes, following the order in the file, because the
        // position cursor is shared with check_entries and moves forward through the text. A
        // message may lack a value; a term has one.
        if (message != nullptr && message->value) collect(*message->value, key);
        if (term != nullptr) collect(term->value, key);
        const auto& attributes = message != nullptr ? message->attributes : term->attributes;
        for (const quillon_fluent::ast::Attribute& attribute : attributes) {
            // References in an attribute are reported under its own key, such as
            // "core:menu.title".
            collect(attribute.value, fmt::format("{}.{}", key, attribute.id.name));
        }
    }

public:
    /// Every recorded reference of an entry still in its bundle that the bundle cannot
    /// resolve, in load order, into the report.
    void check_references() {
        // Valid only after all files are in: run earlier, it would report references whose targets
        // a later file defines.
        for (PendingReference& pending : pending_) {
            // Both lookups succeed without a check, since a reference is pending only if its file
            // passed check_entries and then got its bundle.
            const quillon_fluent::Bundle& bundle =
                target_.bundles().find(pending.locale)->second.find(pending.space)->second;
            // A later file's entry of the same name sits at another address, so a mismatch means
            // that the entry holding this reference is no longer in use.
            const void* current = pending.owner_is_term ? static_cast<const void*>(bundle.term(pending.owner_id))
                                                        : static_cast<const void*>(bundle.message(pending.owner_id));
            if (current != pending.owner) continue;  // replaced by a later file
            const std::vector<quillon_fluent::ast::Attribute>* attributes = nullptr;
            // Stays true for terms, whose value is not optional; only a message can consist of
            // attributes alone.
            bool has_value = true;
            if (pending.term) {
                const quillon_fluent::ast::Term* target = bundle.term(pending.id);
                if (target == nullptr) {
                    pending.found.missing = "term";
                } else {
                    attributes = &target->attributes;
                }
            } else {
                const quillon_fluent::ast::Message* target = bundle.message(pending.id);
                if (target == nullptr) {
                    pending.found.missing = "message";
                } else {
                    attributes = &target->attributes;
                    has_value = target->value.has_value();
                }
            }
            if (attributes != nullptr) {
                // With a message menu that has only the attribute title, "menu.title" resolves,
                // while plain "menu" is reported as lacking a value.
                if (pending.attribute) {
                    const bool found = std::any_of(attributes->begin(), attributes->end(), [&](const auto& attribute) {
                        return attribute.id.name == *pending.attribute;
                    });
                    if (!found) pending.found.missing = "attribute";
                } else if (!has_value) {
                    pending.found.missing = "value";
                }
            }
            // An empty missing field means the reference resolved. The record is moved out, which
            // is fine because the list is cleared afterwards.
            if (!pending.found.missing.empty()) target_.report.unknown_references.push_back(std::move(pending.found));
        }
        pending_.clear();
    }

private:
    const quillon_vfs::AssetSource& source_;
    Localization& target_;
    // When the caller relies on the default limits, this refers to a temporary that lives until
    // the call to load_fluent_resources is complete, longer than the Loader inside it.
    const FluentLimits& limits_;
    // The bytes of Fluent files held so far: by the current mod, by each locale, in all.
    std::size_t mod_bytes_ = 0;
    std::map<std::string, std::size_t, std::less<>> locale_bytes_;
    std::size_t total_bytes_ = 0;
    FirstDefinitions first_definitions_;
    std::vector<PendingReference> pending_;
};

}  // namespace

// Lists a folder for each mod whether or not it exists; load_dir passes over the absent ones.
std::vector<LocaleDir> locale_dirs(const quillon_mods::ordering::ModSet& set) {
    std::vector<LocaleDir> dirs;
    dirs.reserve(set.mods.size());
    for (const quillon_mods::ordering::LoadedMod& mod : set.mods) {
        dirs.push_back(LocaleDir{mod.manifest.id, fmt::format("{}/locales", mod.root)});
    }
    return dirs;
}

// The missing field doubles as the noun in the sentence, as in "'core:greet' refers to the unknown
// term '-brand'"; only "value" needs its own wording.
std::string UnknownReference::to_string() const {
    const std::string message = missing == "value"
                                    ? fmt::format("'{}' refers to '{}', which has no value", key, reference)
                                    : fmt::format("'{}' refers to the unknown {} '{}'", key, missing, reference);
    return Diagnostic(location, message).to_string();
}

// Takes a single offset, which suits the one syntax error reported per file; check_entries uses a
// cursor for its many positions.
SourceLocation location_at_offset(const SourceLocation& location, std::string_view text, std::size_t offset) {
    return with_position(location, quillon::line_column(text, offset));
}

Expected<Localization, Diagnostic> load_fluent_resources(const quillon_vfs::AssetSource& source,
                                                         const std::vector<LocaleDir>& dirs, std::string_view locale,
                                                         std::string_view fallback, const FluentLimits& limits) {
    // The two tags come from the caller and not from a file, so their errors carry placeholder
    // names.
    const SourceLocation config = SourceLocation::synthetic("<localization>", "<config>");
    auto locale_id = parse_locale_tag(locale, config);
    if (!locale_id) return unexpected(std::move(locale_id).error());
    auto fallback_id = parse_locale_tag(fallback, config);
    if (!fallback_id) return unexpected(std::move(fallback_id).error());

    // The constructor expects canonical tags, hence both are parsed and written back first.
    Localization result(locale_id->to_string(), fallback_id->to_string());
    Loader loader(source, result, limits);
    for (const LocaleDir& dir : dirs) {
        // Returning here drops the partly filled result, so the caller gets a complete resource or
        // a diagnostic.
        if (auto loaded = loader.load_dir(dir); !loaded) return unexpected(std::move(loaded).error());
    }
    loader.check_references();
    return result;
}

}  // namespace quillon_localization

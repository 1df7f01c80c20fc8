#pragma once
// A bundle: the messages and terms of one locale, gathered from parsed resources, with
// the functions and number rules that formatting uses.
//
//     Bundle bundle(*LanguageIdentifier::parse("en"));
//     bundle.add_resource(parse_resource("items = { $n -> [one] one item *[other] { $n } items }\n").resource);
//     std::vector<ResolverError> errors;
//     Arguments args{{"n", 3}};
//     bundle.format_pattern(*bundle.message("items")->value, &args, errors);  // "3 items"

#include "quillon_fluent/ast.hpp"
#include "quillon_fluent/language.hpp"
#include "quillon_fluent/number.hpp"
#include "quillon_fluent/value.hpp"

#include "quillon_base/expected.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_fluent {

/// How a bundle formats.
struct BundleOptions {
    /// Wrap each placeable of a pattern of more than one element in the isolation marks
    /// U+2068 and U+2069, so that right-to-left and left-to-right text do not mix.
    bool use_isolating = true;
    /// The most placeables one formatting call expands, references included; past it,
    /// formatting stops with `too_many_placeables` (guards against exploding references).
    std::size_t max_placeables = 100;
};

/// What went wrong while formatting.
enum class ResolverErrorKind {
    UnknownVariable,      ///< `$name` is not among the arguments
    UnknownMessage,       ///< no message `name`
    UnknownTerm,          ///< no term `-name`
    UnknownAttribute,     ///< the message or term has no such attribute
    MessageWithoutValue,  ///< the referenced message has only attributes
    UnknownFunction,      ///< no function of that name
    FunctionFailed,       ///< the function refused its arguments (`detail` says why)
    CyclicReference,      ///< the reference leads back into itself
    TooManyPlaceables,    ///< more than `max_placeables` expanded
};

/// One formatting error. The formatted text is still produced, with the failed part
/// written as "{name}".
struct ResolverError {
    ResolverErrorKind kind = ResolverErrorKind::UnknownVariable;
    std::string name;    ///< what failed: "$count", "menu", "-brand", "menu.title", "NUMBER"
    std::string detail;  ///< for `function_failed`: the function's reason

    /// "Resolver error: " followed by the description, such as
    /// "Resolver error: unknown variable '$count'".
    std::string to_string() const;

    friend bool operator==(const ResolverError&, const ResolverError&) = default;
};

/// A function callable from patterns (`NAME(positional, name: literal)`): returns the
/// value, or the reason it refuses its arguments.
using Function =
    std::function<quillon::Expected<Value, std::string>(const std::vector<Value>& positional, const Arguments& named)>;

/// The built-in NUMBER function: a number with its options merged with the options a
/// translation may set: minimumIntegerDigits, minimumFractionDigits,
/// maximumFractionDigits, minimumSignificantDigits, maximumSignificantDigits,
/// useGrouping ("true" or "auto", "false", "always", "min2"), currencyDisplay ("symbol", "code", "name") and the
/// plural type ("cardinal", "ordinal"). What the number is (`style` and `currency`)
/// comes only from the program's argument: a translation naming them, or any other
/// option, changes nothing, so it cannot turn a count into a price. A no-value passes
/// through.
quillon::Expected<Value, std::string> number_function(const std::vector<Value>& positional, const Arguments& named);

/// Messages and terms of one locale. Formatting never changes the bundle, so one bundle
/// may format on several threads at once (if its functions allow it).
class Bundle {
public:
    /// A bundle whose first locale selects the plural rules and number formatting
    /// (no locales means "und"). NUMBER is present from the start.
    explicit Bundle(std::vector<LanguageIdentifier> locales, BundleOptions options = {});
    explicit Bundle(LanguageIdentifier locale, BundleOptions options = {});
    ~Bundle();
    Bundle(Bundle&&) noexcept;
    Bundle& operator=(Bundle&&) noexcept;

    const std::vector<LanguageIdentifier>& locales() const { return locales_; }
    const BundleOptions& options() const { return options_; }
    /// The number formatting and plural rules of the first locale.
    const NumberFormat& number_format() const { return numbers_; }

    /// Adds every message and term of the resource (comments and junk are passed over).
    /// An entry whose identifier is already present replaces the earlier one.
    void add_resource(std::shared_ptr<const ast::Resource> resource);
    void add_resource(ast::Resource resource);

    /// The message with that identifier, or nullptr.
    const ast::Message* message(std::string_view id) const;
    /// The term with that identifier (written without its "-"), or nullptr.
    const ast::Term* term(std::string_view id) const;
    /// Whether a message with that identifier exists.
    bool has_message(std::string_view id) const { return message(id) != nullptr; }

    /// Adds a function, or replaces the one of that name.
    void add_function(std::string name, Function function);
    /// The function of that name, or nullptr.
    const Function* function(std::string_view name) const;

    /// Formats a pattern of this bundle's messages or terms with the arguments (which
    /// may be nullptr), appending every error to `errors`.
    std::string format_pattern(const ast::Pattern& pattern, const Arguments* arguments,
                               std::vector<ResolverError>& errors) const;

    /// Formats like the overload above without building a string where none is needed:
    /// a pattern that is one text (no placeables) comes back as a view of the bundle's
    /// stored text; any other pattern is written into `buffer` (replacing what it held)
    /// and the view shows `buffer`. The view stays valid while the bundle lives and
    /// `buffer` is not changed.
    ///
    ///     std::string buffer;  // reused across calls, its storage with it
    ///     std::string_view text = bundle.format_pattern(pattern, nullptr, errors, buffer);
    std::string_view format_pattern(const ast::Pattern& pattern, const Arguments* arguments,
                                    std::vector<ResolverError>& errors, std::string& buffer) const;

    /// A count of the changes made so far to the bundles of the process: every bundle made,
    /// moved, destroyed, given a resource or a function counts one. While it stays the
    /// same, every bundle that exists formats as it did, so texts kept from formatting
    /// need no other check against changes to the bundles (the count is safe to read on
    /// any thread).
    static std::uint64_t changes() { return change_count_.load(std::memory_order_relaxed); }

private:
    /// Counts a change of the bundle it belongs to whenever that bundle is made, moved or
    /// destroyed.
    struct ChangeMark {
        ChangeMark();
        ~ChangeMark();
        ChangeMark(ChangeMark&&) noexcept;
        ChangeMark& operator=(ChangeMark&&) noexcept;
    };
    /// What `changes` reads; read inline, as callers that keep texts check it per call.
    static inline std::atomic<std::uint64_t> change_count_{0};

    /// Entries by identifier, for the lookup every formatting call starts with: open
    /// addressing in a table of a power-of-two size kept at most half full. The
    /// identifiers are views of the entries' own names, which the bundle's resources hold.
    template <typename T>
    class Index {
    public:
        const T* find(std::string_view id) const;
        /// Adds the entry, or replaces the one of that identifier.
        void insert_or_assign(std::string_view id, const T* entry);

    private:
        struct Slot {
            std::uint64_t hash = 0;
            std::string_view id;
            const T* entry = nullptr;  ///< nullptr: the slot is free
        };
        void grow();

        std::vector<Slot> slots_;
        std::size_t size_ = 0;
    };

    std::vector<LanguageIdentifier> locales_;
    BundleOptions options_;
    NumberFormat numbers_;
    std::vector<std::shared_ptr<const ast::Resource>> resources_;
    Index<ast::Message> messages_;
    Index<ast::Term> terms_;
    std::map<std::string, Function, std::less<>> functions_;
    ChangeMark mark_;
};

}  // namespace quillon_fluent

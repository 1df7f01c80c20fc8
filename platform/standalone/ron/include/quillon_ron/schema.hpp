#pragma once
// Records and enumerations described once, read by generic code.
//
// A type gets a schema through a `constexpr` function `ron_schema(quillon_ron::Tag<T>)` in
// its own namespace (found by argument-dependent lookup):
//
//     struct CurvePoint { double x = 0; double y = 0; };
//     constexpr auto ron_schema(quillon_ron::Tag<CurvePoint>) {
//         using namespace quillon_ron;
//         return record<CurvePoint>("CurvePoint", field<&CurvePoint::x>("x"), field<&CurvePoint::y>("y"));
//     }
//
// and is then read with `quillon_ron::read<CurvePoint>(text)` or, inside another reader,
// `read_value(reader, point)`. Fields are required unless marked `with_default`, in which
// case an absent field keeps the value the type's default constructor gave it. A type can
// instead (or additionally, for its own special forms) provide `ron_read(Reader&, T&)`.
//
// Built-in forms: bool, integers (bounds-checked), float, double, std::string, char32_t,
// std::optional (None / Some(x) / implicit_some), std::vector (list), std::array<T, N>
// (a tuple of exactly N: "an array of length N"), std::map (a map; a repeated key keeps
// the later value), std::unique_ptr<T> (the T it owns).

#include "quillon_ron/reader.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_ron {

/// Names a type for `ron_schema` overloads.
template <typename T>
struct Tag {};

template <typename T>
void read_value(Reader& reader, T& out);

// ---- records -------------------------------------------------------------------------------

/// One field of a record schema.
template <typename T>
struct Field {
    FieldSpec spec;
    void (*read)(Reader&, T&);
};

/// Marks a field that may be left out (it keeps its default).
struct WithDefault {};
inline constexpr WithDefault with_default{};

namespace detail {
template <typename M>
struct member_traits;
template <typename C, typename V>
struct member_traits<V C::*> {
    using class_type = C;
    using value_type = V;
};
template <auto Member>
using class_of = typename member_traits<decltype(Member)>::class_type;
template <auto Member>
using value_of = typename member_traits<decltype(Member)>::value_type;
}  // namespace detail

/// A required field read by the reader of its type.
template <auto Member>
constexpr Field<detail::class_of<Member>> field(std::string_view name) {
    using C = detail::class_of<Member>;
    return {{name, true}, +[](Reader& r, C& obj) { read_value(r, obj.*Member); }};
}
/// A field that keeps its default when left out.
template <auto Member>
constexpr Field<detail::class_of<Member>> field(std::string_view name, WithDefault) {
    Field<detail::class_of<Member>> f = field<Member>(name);
    f.spec.required = false;
    return f;
}
/// A field read by `Read(Reader&, MemberType&)` instead of its type's reader.
template <auto Member, auto Read>
constexpr Field<detail::class_of<Member>> field_with(std::string_view name, bool required = true) {
    using C = detail::class_of<Member>;
    return {{name, required}, +[](Reader& r, C& obj) { Read(r, obj.*Member); }};
}

/// A record: its name (accepted before the parenthesis, and used in messages), its fields
/// in declaration order, and whether unknown fields are skipped instead of refused.
template <typename T, std::size_t N>
struct RecordSchema {
    std::string_view name;
    std::array<FieldSpec, N> specs;
    std::array<void (*)(Reader&, T&), N> reads;
    bool skip_unknown = false;

    StructShape shape() const { return {name, std::span<const FieldSpec>(specs), skip_unknown}; }
    /// The same record, skipping unknown fields with their values.
    constexpr RecordSchema skipping_unknown() const {
        RecordSchema copy = *this;
        copy.skip_unknown = true;
        return copy;
    }
};

template <typename T, typename... F>
constexpr RecordSchema<T, sizeof...(F)> record(std::string_view name, F... fields) {
    return {name, {fields.spec...}, {fields.read...}};
}

/// A unit struct: its bare name or `()`. (See also `newtype_struct` below.)
template <typename T>
struct UnitSchema {
    std::string_view name;
};
template <typename T>
constexpr UnitSchema<T> unit_struct(std::string_view name) {
    return {name};
}

/// A newtype struct `Name(value)`, written as the value alone under unwrap_newtypes.
template <typename T>
struct NewtypeSchema {
    std::string_view name;
    void (*read)(Reader&, T&);
};
template <auto Member>
constexpr NewtypeSchema<detail::class_of<Member>> newtype_struct(std::string_view name) {
    using C = detail::class_of<Member>;
    return {name, +[](Reader& r, C& obj) { read_value(r, obj.*Member); }};
}

/// Reads the fields of a record body (after its `(` was read by the caller's begin).
template <typename T, std::size_t N>
void read_fields(Reader& reader, const RecordSchema<T, N>& schema, T& out) {
    int index;
    while ((index = reader.next_field()) >= 0) schema.reads[static_cast<std::size_t>(index)](reader, out);
}

/// Reads a whole record: optional name, `(`, fields, `)`.
template <typename T, std::size_t N>
void read_record(Reader& reader, const RecordSchema<T, N>& schema, T& out) {
    const StructShape shape = schema.shape();
    if (!reader.begin_struct(shape)) return;
    read_fields(reader, schema, out);
}

/// Reads a record body without a name (a struct variant's fields).
template <typename T, std::size_t N>
void read_record_body(Reader& reader, const RecordSchema<T, N>& schema, T& out) {
    const StructShape shape = schema.shape();
    if (!reader.begin_struct_body(shape)) return;
    read_fields(reader, schema, out);
}

// ---- enumerations --------------------------------------------------------------------------

/// How a variant is written after its name.
enum class VariantForm : std::uint8_t { Unit, Newtype, Tuple, Struct };

template <typename T>
struct Variant {
    std::string_view name;
    VariantForm form;
    void (*read)(Reader&, T&);  ///< reads the body (nothing for Unit) and sets the value
};

/// An enumeration: its name (for messages), its variants in declaration order, and
/// whether the variant name of a variant with a body is a segment of the field path.
template <typename T, std::size_t N>
struct EnumSchema {
    std::string_view name;
    std::array<std::string_view, N> names;
    std::array<Variant<T>, N> variants;
    bool variant_in_path = false;

    EnumShape shape() const { return {name, std::span<const std::string_view>(names)}; }
    constexpr EnumSchema with_variant_in_path() const {
        EnumSchema copy = *this;
        copy.variant_in_path = true;
        return copy;
    }
};

template <typename T, typename... V>
constexpr EnumSchema<T, sizeof...(V)> enumeration(std::string_view name, V... variants) {
    return {name, {variants.name...}, {variants...}};
}

/// A unit variant of a plain enum: `unit<Visibility::Hidden>("Hidden")`.
template <auto Value>
constexpr Variant<decltype(Value)> unit(std::string_view name) {
    using T = decltype(Value);
    return {name, VariantForm::Unit, +[](Reader&, T& out) { out = Value; }};
}
/// A unit variant of a sum type T whose alternative is the empty type A.
template <typename T, typename A>
constexpr Variant<T> unit_as(std::string_view name) {
    return {name, VariantForm::Unit, +[](Reader&, T& out) { out = T(A{}); }};
}
/// A struct variant: `Name(field: value, ...)`, its fields those of A's record schema.
template <typename T, typename A>
constexpr Variant<T> struct_variant(std::string_view name);
/// A newtype variant `Name(value)` holding an A.
template <typename T, typename A>
constexpr Variant<T> newtype_variant(std::string_view name);
/// A variant whose body is read by `read` (for tuple variants and special forms).
template <typename T>
constexpr Variant<T> variant_with(std::string_view name, VariantForm form, void (*read)(Reader&, T&)) {
    return {name, form, read};
}

/// Reads a variant by name and its body.
template <typename T, std::size_t N>
void read_enum(Reader& reader, const EnumSchema<T, N>& schema, T& out) {
    const EnumShape shape = schema.shape();
    const int index = reader.read_variant(shape);
    if (index < 0) return;
    const Variant<T>& variant = schema.variants[static_cast<std::size_t>(index)];
    const bool segment = schema.variant_in_path && variant.form != VariantForm::Unit;
    if (segment) reader.push_field(variant.name);
    variant.read(reader, out);
    if (segment && reader.ok()) reader.pop_path();
}

// ---- dispatch ------------------------------------------------------------------------------

namespace detail {
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct is_array : std::false_type {};
template <typename T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <typename T>
struct is_map : std::false_type {};
template <typename K, typename V, typename C, typename A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <typename T>
struct is_unique_ptr : std::false_type {};
template <typename T, typename D>
struct is_unique_ptr<std::unique_ptr<T, D>> : std::true_type {};

template <typename T>
concept has_custom_read = requires(Reader& r, T& t) {
    ron_read(r, t);
};
template <typename T>
concept has_schema = requires {
    ron_schema(Tag<T>{});
};

template <typename S>
struct schema_kind {
    static constexpr int value = 0;
};
template <typename T, std::size_t N>
struct schema_kind<RecordSchema<T, N>> {
    static constexpr int value = 1;
};
template <typename T, std::size_t N>
struct schema_kind<EnumSchema<T, N>> {
    static constexpr int value = 2;
};
template <typename T>
struct schema_kind<UnitSchema<T>> {
    static constexpr int value = 3;
};
template <typename T>
struct schema_kind<NewtypeSchema<T>> {
    static constexpr int value = 4;
};
}  // namespace detail

/// The schema of T, evaluated once at compile time.
template <typename T>
requires detail::has_schema<T>
inline constexpr auto schema_of = ron_schema(Tag<T>{});

namespace detail {
/// Whether T is read by a record schema (and no `ron_read` of its own).
template <typename T>
constexpr bool record_schema() {
    if constexpr (has_schema<T> && !has_custom_read<T>)
        return schema_kind<std::remove_cvref_t<decltype(schema_of<T>)>>::value == 1;
    else
        return false;
}
template <typename T>
inline constexpr bool is_record = record_schema<T>();
}  // namespace detail

/// Reads a value of T at the reader's position (see the list of forms at the top).
template <typename T>
void read_value(Reader& reader, T& out) {
    if constexpr (detail::has_custom_read<T>) {
        ron_read(reader, out);
    } else if constexpr (detail::has_schema<T>) {
        constexpr int kind = detail::schema_kind<std::remove_cvref_t<decltype(schema_of<T>)>>::value;
        static_assert(kind != 0, "ron_schema must return a record, enumeration, unit_struct or newtype_struct schema");
        if constexpr (kind == 1) {
            read_record(reader, schema_of<T>, out);
        } else if constexpr (kind == 2) {
            read_enum(reader, schema_of<T>, out);
        } else if constexpr (kind == 3) {
            reader.read_unit(schema_of<T>.name);
        } else if (reader.has_extension(Extension::UnwrapNewtypes)) {
            schema_of<T>.read(reader, out);
        } else {
            reader.read_newtype([&] { schema_of<T>.read(reader, out); }, schema_of<T>.name, true);
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        out = reader.read_bool();
    } else if constexpr (std::is_same_v<T, char32_t>) {
        out = reader.read_char();
    } else if constexpr (std::is_integral_v<T>) {
        out = reader.read_int<T>();
    } else if constexpr (std::is_same_v<T, float>) {
        out = reader.read_f32();
    } else if constexpr (std::is_same_v<T, double>) {
        out = reader.read_f64();
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = reader.read_str();
    } else if constexpr (detail::is_optional<T>::value) {
        using Inner = typename T::value_type;
        if constexpr (detail::is_record<Inner>) {
            if (reader.has_extension(Extension::UnwrapVariantNewtypes) && reader.begin_unwrapped_some()) {
                Inner inner{};
                read_record_body(reader, schema_of<Inner>, inner);
                if (reader.end_option()) out = std::move(inner);
                return;
            }
        }
        if (reader.begin_option()) {
            Inner inner{};
            read_value(reader, inner);
            if (reader.end_option()) out = std::move(inner);
        } else {
            out.reset();
        }
    } else if constexpr (detail::is_vector<T>::value) {
        out.clear();
        if (!reader.begin_list()) return;
        while (reader.next_element()) {
            read_value(reader, out.emplace_back());
        }
    } else if constexpr (detail::is_array<T>::value) {
        constexpr std::size_t n = std::tuple_size_v<T>;
        static constexpr auto expectation = [] {
            // "an array of length N"
            std::array<char, 32> text{};
            constexpr std::string_view prefix = "an array of length ";
            std::size_t i = 0;
            for (const char c : prefix) text[i++] = c;
            char digits[20];
            std::size_t d = 0;
            std::size_t v = n;
            do {
                digits[d++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v > 0);
            while (d > 0) text[i++] = digits[--d];
            return text;
        }();
        reader.read_tuple(n, std::string_view(expectation.data()), [&](std::size_t i) { read_value(reader, out[i]); });
    } else if constexpr (detail::is_map<T>::value) {
        out.clear();
        if (!reader.begin_map()) return;
        while (reader.next_entry()) {
            typename T::key_type key{};
            const std::size_t key_start = [&] {
                reader.peek();
                return reader.offset();
            }();
            read_value(reader, key);
            if (!reader.ok()) return;
            std::string_view segment;
            if constexpr (std::is_same_v<typename T::key_type, std::string>)
                segment = key;
            else
                segment = reader.text().substr(key_start, reader.offset() - key_start);
            if (!reader.map_value(segment)) return;
            typename T::mapped_type value{};
            read_value(reader, value);
            if (!reader.ok()) return;
            out.insert_or_assign(std::move(key), std::move(value));
        }
    } else if constexpr (detail::is_unique_ptr<T>::value) {
        auto value = std::make_unique<typename T::element_type>();
        read_value(reader, *value);
        out = std::move(value);
    } else {
        static_assert(sizeof(T) == 0, "no RON reader for this type: give it ron_schema or ron_read");
    }
}

template <typename T, typename A>
constexpr Variant<T> struct_variant(std::string_view name) {
    return {name, VariantForm::Struct, +[](Reader& r, T& out) {
                A value{};
                read_record_body(r, schema_of<A>, value);
                if (r.ok()) out = T(std::move(value));
            }};
}

template <typename T, typename A>
constexpr Variant<T> newtype_variant(std::string_view name) {
    return {name, VariantForm::Newtype, +[](Reader& r, T& out) {
                A value{};
                if constexpr (detail::is_record<A>) {
                    if (r.has_extension(Extension::UnwrapVariantNewtypes)) {
                        read_record_body(r, schema_of<A>, value);
                        if (r.ok()) out = T(std::move(value));
                        return;
                    }
                }
                r.read_newtype([&] { read_value(r, value); });
                if (r.ok()) out = T(std::move(value));
            }};
}

/// Reads a whole text as one T: opens a reader with `options`, reads the value and checks
/// that only whitespace and comments follow.
template <typename T>
quillon::Expected<T, Error> read(std::string_view text, Options options = {}) {
    Reader reader(text, options);
    T value{};
    if (reader.ok()) read_value(reader, value);
    return reader.finish(std::move(value));
}

}  // namespace quillon_ron

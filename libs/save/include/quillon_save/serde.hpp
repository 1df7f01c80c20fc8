#pragma once
// Type-driven payloads: `Serde<T>` writes and reads a T in the compact form of
// payload_codec.hpp, and `encode_payload` / `decode_payload` turn whole values into bytes
// and back with the exact-length rule.
//
// Supported out of the box: bool, the integer types, float, double, char32_t (a
// character), std::string, std::vector, std::array, std::optional, std::pair, std::tuple,
// std::map, std::set, std::variant (an enumeration with data: index, then the
// alternative) and std::monostate (a variant without fields). Records describe their
// fields, in wire order, with a static `save_fields()` returning member pointers:
//
//     struct Health {
//         std::int32_t points = 0;
//         float regeneration = 0.0f;
//         static constexpr auto save_fields() {
//             return std::tuple{&Health::points, &Health::regeneration};
//         }
//     };
//
// A record without fields returns `std::tuple{}` and is written as no bytes. Plain C++
// enumerations are written as their variant index through `EnumSerde`:
//
//     template <> struct quillon_save::Serde<Mode> : quillon_save::EnumSerde<Mode, 3> {};
//
// Any other type specialises `Serde<T>` with `static void write(PayloadWriter&, const T&)`
// and `static void read(PayloadReader&, T&)`; a reader that rejects what it read calls
// `reader.fail_custom()`, a writer that cannot write its value calls `writer.fail()`.

#include "quillon_base/expected.hpp"
#include "quillon_save/payload_codec.hpp"

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quillon_save {

/// How a T is written and read. Specialise it for types that are neither built in nor
/// records with `save_fields()`.
template <typename T>
struct Serde;

/// A record type: `T::save_fields()` lists its fields as member pointers, in wire order.
template <typename T>
concept SaveRecord = requires {
    T::save_fields();
};

/// True when `Serde<T>` is defined.
template <typename T>
concept Serializable = requires(PayloadWriter& writer, PayloadReader& reader, const T& in, T& out) {
    Serde<T>::write(writer, in);
    Serde<T>::read(reader, out);
};

/// Writes `value` with its `Serde`.
template <typename T>
void write_value(PayloadWriter& writer, const T& value) {
    Serde<T>::write(writer, value);
}

/// Reads into `value` with its `Serde`; on failure the reader holds the error and the
/// value is unspecified.
template <typename T>
void read_value(PayloadReader& reader, T& value) {
    Serde<T>::read(reader, value);
}

/// The value's bytes, or the writer's generic failure text when a part refused to be
/// written.
template <typename T>
quillon::Expected<Bytes, std::string> encode_payload(const T& value) {
    // Room for a typical small value up front, so that it is written without regrowing.
    PayloadWriter writer(sizeof(T) + 16);
    write_value(writer, value);
    if (writer.failed()) return quillon::unexpected(std::string(WRITER_CUSTOM_TEXT));
    return writer.take();
}

/// Reads one T from the start of `bytes` and returns it with the unread rest; for readers
/// that ignore what follows.
template <typename T>
quillon::Expected<std::pair<T, ByteView>, std::string> decode_payload_prefix(ByteView bytes) {
    PayloadReader reader(bytes);
    T value{};
    read_value(reader, value);
    if (!reader.ok()) return quillon::unexpected(reader.error()->text());
    return std::pair<T, ByteView>(std::move(value), reader.rest());
}

/// Reads one T that must take all of `bytes`: the reader's failure text, "{} trailing
/// bytes" when bytes are left after the value, or the value.
template <typename T>
quillon::Expected<T, std::string> decode_payload(ByteView bytes) {
    PayloadReader reader(bytes);
    T value{};
    read_value(reader, value);
    if (!reader.ok()) return quillon::unexpected(reader.error()->text());
    if (reader.remaining() != 0) return quillon::unexpected(*trailing_bytes_error(reader.remaining()));
    return value;
}

// ---- built-in types ----------------------------------------------------------------------

template <>
struct Serde<bool> {
    static void write(PayloadWriter& w, bool v) { w.write_bool(v); }
    static void read(PayloadReader& r, bool& v) { v = r.read_bool(); }
};

/// Integers: 8-bit ones as one byte, wider ones as varints (signed ones zigzag-mapped).
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
         !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>) struct Serde<T> {
    static constexpr unsigned bits = sizeof(T) * 8;
    static void write(PayloadWriter& w, T v) {
        if constexpr (bits == 8) {
            w.write_u8(static_cast<std::uint8_t>(v));
        } else if constexpr (std::is_signed_v<T>) {
            w.write_zigzag(static_cast<std::int64_t>(v), bits);
        } else {
            w.write_varint(static_cast<std::uint64_t>(v));
        }
    }
    static void read(PayloadReader& r, T& v) {
        if constexpr (bits == 8) {
            v = static_cast<T>(r.read_u8());
        } else if constexpr (bits == 16) {
            if constexpr (std::is_signed_v<T>)
                v = r.read_i16();
            else
                v = r.read_u16();
        } else if constexpr (bits == 32) {
            if constexpr (std::is_signed_v<T>)
                v = r.read_i32();
            else
                v = r.read_u32();
        } else {
            static_assert(bits == 64);
            if constexpr (std::is_signed_v<T>)
                v = r.read_i64();
            else
                v = r.read_u64();
        }
    }
};

template <>
struct Serde<u128> {
    static void write(PayloadWriter& w, u128 v) { w.write_varint128(v); }
    static void read(PayloadReader& r, u128& v) { v = r.read_u128(); }
};

template <>
struct Serde<i128> {
    static void write(PayloadWriter& w, i128 v) { w.write_zigzag128(v); }
    static void read(PayloadReader& r, i128& v) { v = r.read_i128(); }
};

template <>
struct Serde<float> {
    static void write(PayloadWriter& w, float v) { w.write_f32(v); }
    static void read(PayloadReader& r, float& v) { v = r.read_f32(); }
};

template <>
struct Serde<double> {
    static void write(PayloadWriter& w, double v) { w.write_f64(v); }
    static void read(PayloadReader& r, double& v) { v = r.read_f64(); }
};

/// A character: a string holding exactly that one scalar value.
template <>
struct Serde<char32_t> {
    static void write(PayloadWriter& w, char32_t c);
    static void read(PayloadReader& r, char32_t& c) { c = r.read_char(); }
};

template <>
struct Serde<std::string> {
    static void write(PayloadWriter& w, const std::string& v) { w.write_str(v); }
    static void read(PayloadReader& r, std::string& v) {
        const std::string_view text = r.read_str_view();
        // Emptied and appended to: for a short text this copies the bytes, no more.
        v.clear();
        v.append(text);
    }
};

/// A variant without fields inside a `std::variant`: no bytes.
template <>
struct Serde<std::monostate> {
    static void write(PayloadWriter&, const std::monostate&) {}
    static void read(PayloadReader&, std::monostate&) {}
};

/// Reads a collection's count and then `read_element(index)` for each element, guarding
/// against counts the input cannot justify; returns false on failure.
template <typename ReadElement>
bool read_elements(PayloadReader& r, std::uint64_t count, ReadElement&& read_element) {
    const std::size_t remaining_at_start = r.remaining();
    for (std::uint64_t i = 0; i < count; ++i) {
        read_element();
        if (!r.check_element(i, count, remaining_at_start)) return false;
    }
    return r.ok();
}

template <typename T>
struct Serde<std::vector<T>> {
    static void write(PayloadWriter& w, const std::vector<T>& v) {
        w.write_len(v.size());
        if constexpr (std::same_as<T, std::uint8_t>) {
            w.write_raw(v);
        } else {
            for (const T& element : v) write_value(w, element);
        }
    }
    static void read(PayloadReader& r, std::vector<T>& v) {
        v.clear();
        if constexpr (std::same_as<T, std::uint8_t>) {
            const ByteView bytes = r.read_bytes_view();
            v.assign(bytes.begin(), bytes.end());
        } else {
            const std::uint64_t count = r.read_len();
            if (!r.ok()) return;
            v.reserve(r.reservation_for(count, sizeof(T)));
            read_elements(r, count, [&] {
                T element{};
                read_value(r, element);
                if (r.ok()) v.push_back(std::move(element));
            });
        }
    }
};

template <typename T, std::size_t N>
struct Serde<std::array<T, N>> {
    static void write(PayloadWriter& w, const std::array<T, N>& v) {
        for (const T& element : v) write_value(w, element);
    }
    static void read(PayloadReader& r, std::array<T, N>& v) {
        for (T& element : v) read_value(r, element);
    }
};

template <typename T>
struct Serde<std::optional<T>> {
    static void write(PayloadWriter& w, const std::optional<T>& v) {
        w.write_u8(v ? 1 : 0);
        if (v) write_value(w, *v);
    }
    static void read(PayloadReader& r, std::optional<T>& v) {
        v.reset();
        if (!r.read_option_tag()) return;
        T inner{};
        read_value(r, inner);
        if (r.ok()) v = std::move(inner);
    }
};

template <typename A, typename B>
struct Serde<std::pair<A, B>> {
    static void write(PayloadWriter& w, const std::pair<A, B>& v) {
        write_value(w, v.first);
        write_value(w, v.second);
    }
    static void read(PayloadReader& r, std::pair<A, B>& v) {
        read_value(r, v.first);
        read_value(r, v.second);
    }
};

template <typename... Ts>
struct Serde<std::tuple<Ts...>> {
    static void write(PayloadWriter& w, const std::tuple<Ts...>& v) {
        std::apply([&](const auto&... parts) { (write_value(w, parts), ...); }, v);
    }
    static void read(PayloadReader& r, std::tuple<Ts...>& v) {
        std::apply([&](auto&... parts) { (read_value(r, parts), ...); }, v);
    }
};

/// Maps: entry count, then key and value per entry in ascending key order; a repeated key
/// replaces the earlier entry.
template <typename K, typename V, typename Compare, typename Alloc>
struct Serde<std::map<K, V, Compare, Alloc>> {
    static void write(PayloadWriter& w, const std::map<K, V, Compare, Alloc>& v) {
        w.write_len(v.size());
        for (const auto& [key, value] : v) {
            write_value(w, key);
            write_value(w, value);
        }
    }
    static void read(PayloadReader& r, std::map<K, V, Compare, Alloc>& v) {
        v.clear();
        const std::uint64_t count = r.read_len();
        if (!r.ok()) return;
        read_elements(r, count, [&] {
            K key{};
            V value{};
            read_value(r, key);
            read_value(r, value);
            if (r.ok()) v.insert_or_assign(std::move(key), std::move(value));
        });
    }
};

template <typename T, typename Compare, typename Alloc>
struct Serde<std::set<T, Compare, Alloc>> {
    static void write(PayloadWriter& w, const std::set<T, Compare, Alloc>& v) {
        w.write_len(v.size());
        for (const T& element : v) write_value(w, element);
    }
    static void read(PayloadReader& r, std::set<T, Compare, Alloc>& v) {
        v.clear();
        const std::uint64_t count = r.read_len();
        if (!r.ok()) return;
        read_elements(r, count, [&] {
            T element{};
            read_value(r, element);
            if (r.ok()) v.insert(std::move(element));
        });
    }
};

/// An enumeration with data: the alternative's index, then its content.
template <typename... Ts>
struct Serde<std::variant<Ts...>> {
    static void write(PayloadWriter& w, const std::variant<Ts...>& v) {
        w.write_varint(v.index());
        std::visit([&](const auto& alternative) { write_value(w, alternative); }, v);
    }
    static void read(PayloadReader& r, std::variant<Ts...>& v) {
        const std::uint32_t index = r.read_variant_index(sizeof...(Ts));
        if (!r.ok()) return;
        read_alternative(r, v, index, std::index_sequence_for<Ts...>{});
    }

private:
    template <std::size_t... I>
    static void read_alternative(PayloadReader& r, std::variant<Ts...>& v, std::uint32_t index,
                                 std::index_sequence<I...>) {
        ((index == I ? (void)read_into<I>(r, v) : (void)0), ...);
    }
    template <std::size_t I>
    static void read_into(PayloadReader& r, std::variant<Ts...>& v) {
        read_value(r, v.template emplace<I>());
    }
};

/// Records: their `save_fields()` in order, nothing between them.
template <SaveRecord T>
struct Serde<T> {
    /// Marks the records' own form (a record type may specialise `Serde` otherwise).
    static constexpr bool FIELD_BY_FIELD = true;
    static void write(PayloadWriter& w, const T& v) {
        std::apply([&](auto... fields) { (write_value(w, v.*fields), ...); }, T::save_fields());
    }
    static void read(PayloadReader& r, T& v) {
        std::apply([&](auto... fields) { (read_value(r, v.*fields), ...); }, T::save_fields());
    }
};

namespace detail {
template <typename Field>
constexpr std::size_t float_size() {
    if constexpr (std::is_same_v<Field, float>) return 4;
    if constexpr (std::is_same_v<Field, double>) return 8;
    return 0;
}
template <typename MemberPointer>
struct FieldOf;
template <typename Record, typename Field>
struct FieldOf<Field Record::*> {
    using type = Field;
};
template <typename Fields>
struct FloatFields;
// The size of the fields when every one is a float or double (and there is one), else 0.
template <typename... MemberPointers>
struct FloatFields<std::tuple<MemberPointers...>> {
    static constexpr bool all_floats = ((float_size<typename FieldOf<MemberPointers>::type>() != 0) && ...);
    static constexpr std::size_t size = sizeof...(MemberPointers) != 0 && all_floats
                                            ? (float_size<typename FieldOf<MemberPointers>::type>() + ... + 0)
                                            : 0;
};
}  // namespace detail

/// The payload size of a record in its own form whose fields are all f32 or f64: their
/// little-endian bytes one after another, nothing else. 0 for any other type.
template <typename T>
constexpr std::size_t float_record_size() {
    if constexpr (requires { Serde<T>::FIELD_BY_FIELD; }) {
        return detail::FloatFields<std::remove_cv_t<decltype(T::save_fields())>>::size;
    } else {
        return 0;
    }
}

namespace detail {
// The bytes of a u32 or u64 in the other order (the little-endian form on a big-endian host).
template <typename Bits>
Bits byteswap_bits(Bits bits) {
    if constexpr (sizeof(Bits) == 4) {
        return __builtin_bswap32(bits);
    } else {
        return __builtin_bswap64(bits);
    }
}
}  // namespace detail

/// Reads a record of `float_record_size<T>()` bytes into `value` straight from the bytes,
/// as its `Serde` reads it; false, `value` unchanged, when `payload` has another size.
template <typename T>
requires(float_record_size<T>() != 0) bool read_float_record(ByteView payload, T& value) {
    if (payload.size() != float_record_size<T>()) return false;
    const std::uint8_t* at = payload.data();
    const auto read_field = [&](auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        using Bits = std::conditional_t<sizeof(Field) == 4, std::uint32_t, std::uint64_t>;
        Bits bits = 0;
        std::memcpy(&bits, at, sizeof(Bits));
        if constexpr (std::endian::native == std::endian::big) bits = detail::byteswap_bits(bits);
        field = std::bit_cast<Field>(bits);
        at += sizeof(Bits);
    };
    std::apply([&](auto... fields) { (read_field(value.*fields), ...); }, T::save_fields());
    return true;
}

/// Writes a record of `float_record_size<T>()` bytes straight as its bytes, as its `Serde`
/// writes it.
template <typename T>
requires(float_record_size<T>() != 0) void write_float_record(PayloadWriter& writer, const T& value) {
    std::uint8_t* at = writer.room_for(float_record_size<T>());
    const auto write_field = [&](const auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        using Bits = std::conditional_t<sizeof(Field) == 4, std::uint32_t, std::uint64_t>;
        Bits bits = std::bit_cast<Bits>(field);
        if constexpr (std::endian::native == std::endian::big) bits = detail::byteswap_bits(bits);
        std::memcpy(at, &bits, sizeof(Bits));
        at += sizeof(Bits);
    };
    std::apply([&](auto... fields) { (write_field(value.*fields), ...); }, T::save_fields());
    writer.advance(float_record_size<T>());
}

/// A plain enumeration of `Count` variants, written as its index (the enumerator's value,
/// which must run from 0 to `Count` - 1 in declaration order).
template <typename E, std::uint32_t Count>
requires std::is_enum_v<E>
struct EnumSerde {
    static void write(PayloadWriter& w, E v) { w.write_varint(static_cast<std::uint64_t>(v)); }
    static void read(PayloadReader& r, E& v) { v = static_cast<E>(r.read_variant_index(Count)); }
};

}  // namespace quillon_save

#pragma once
// The values that cross the SQLite boundary, and the conversions between them
// and the record field types (32- and 64-bit integers, booleans, texts, bytes, times).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::repos {

using Bytes = std::vector<std::uint8_t>;
// Stored as integer milliseconds since the epoch (UTC); finer parts are truncated.
using DateTime = std::chrono::system_clock::time_point;

// NULL, INTEGER, REAL, TEXT, BLOB: read with std::get, std::get_if,
// std::holds_alternative and std::visit like the variant it is. Its copy, move,
// assignment and destruction are compiled once (Value.cpp) instead of in every
// file that handles a row.
class Value : public std::variant<std::monostate, std::int64_t, double, std::string, Bytes> {
public:
    using Variant = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;
    using Variant::Variant;
    using Variant::operator=;

    Value() noexcept = default;
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();
};

inline bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// A stored value seen where it lies (in a Value, or in the current row of a
// statement, valid until the statement steps): what a field decodes from
// without a copy of its text first.
struct ValueRef {
    // In the order of Value's alternatives.
    enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;  // Text and Blob

    ValueRef() = default;
    explicit ValueRef(const Value& v);
    static ValueRef of_integer(std::int64_t i) {
        ValueRef r;
        r.kind = Kind::Integer;
        r.integer = i;
        return r;
    }
    static ValueRef of_real(double d) {
        ValueRef r;
        r.kind = Kind::Real;
        r.real = d;
        return r;
    }
    static ValueRef of_bytes(Kind kind, std::string_view b) {
        ValueRef r;
        r.kind = kind;
        r.bytes = b;
        return r;
    }

    bool is_null() const { return kind == Kind::Null; }
    Value to_value() const;
    // As Value's ==: the same kind and the same value.
    bool operator==(const Value& v) const;
};

std::int64_t to_millis(DateTime t);
DateTime from_millis(std::int64_t ms);
// "%Y-%m-%d %H:%M:%S" (UTC) or RFC 3339 text.
std::optional<DateTime> parse_datetime_text(std::string_view text);
std::string format_sql_datetime(DateTime t);  // "%Y-%m-%d %H:%M:%S", UTC
std::string describe(const Value& v);          // short debug form for messages
std::string describe(const ValueRef& v);
// What a log or error line quotes of a stored value: a text cut to `max`
// bytes (its ill-formed bytes escaped), bytes by their size, with the whole
// size of what was cut.
std::string describe_capped(const ValueRef& v, std::size_t max = 200);

template <class T>
struct ValueCodec;

template <>
struct ValueCodec<std::int32_t> {
    static Value encode(std::int32_t v) { return std::int64_t{v}; }
    static Result<std::int32_t> decode(const Value& v) { return decode(ValueRef(v)); }
    static Result<std::int32_t> decode(const ValueRef& v);
};
template <>
struct ValueCodec<std::int64_t> {
    static Value encode(std::int64_t v) { return v; }
    static Result<std::int64_t> decode(const Value& v) { return decode(ValueRef(v)); }
    static Result<std::int64_t> decode(const ValueRef& v);
};
template <>
struct ValueCodec<bool> {
    static Value encode(bool v) { return std::int64_t{v ? 1 : 0}; }
    static Result<bool> decode(const Value& v) { return decode(ValueRef(v)); }
    static Result<bool> decode(const ValueRef& v);
};
template <>
struct ValueCodec<std::string> {
    static Value encode(std::string v) { return v; }
    static Result<std::string> decode(const Value& v) { return decode(ValueRef(v)); }
    static Result<std::string> decode(const ValueRef& v);
};
template <>
struct ValueCodec<Bytes> {
    static Value encode(Bytes v) { return v; }
    static Result<Bytes> decode(const Value& v) { return decode(ValueRef(v)); }
    static Result<Bytes> decode(const ValueRef& v);
};
template <>
struct ValueCodec<DateTime> {
    static Value encode(DateTime v) { return to_millis(v); }
    static Result<DateTime> decode(const Value& v) { return decode(ValueRef(v)); }
    static Result<DateTime> decode(const ValueRef& v);
};
template <class T>
struct ValueCodec<std::optional<T>> {
    static Value encode(std::optional<T> v) {
        if (!v) return std::monostate{};
        return ValueCodec<T>::encode(std::move(*v));
    }
    static Result<std::optional<T>> decode(const Value& v) { return decode(ValueRef(v)); }
    static Result<std::optional<T>> decode(const ValueRef& v) {
        if (v.is_null()) return std::optional<T>{};
        auto r = ValueCodec<T>::decode(v);
        if (!r.ok()) return std::move(r).error();
        return std::optional<T>(std::move(r).value());
    }
};

template <class T>
Value encode_value(T v) {
    return ValueCodec<T>::encode(std::move(v));
}

}  // namespace tarnel::repos

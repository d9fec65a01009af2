#pragma once
// Decodes a record by field name: a name the record type lacks is skipped, a
// name given twice fails (duplicate field), a required field that is missing
// fails (missing field), an optional one reads as nothing; relations that were
// not loaded read as not loaded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_repos/engine/Params.hpp"
#include "tarnel_repos/engine/Query.hpp"
#include "tarnel_repos/engine/QueryError.hpp"
#include "tarnel_repos/engine/Schema.hpp"

namespace tarnel::repos {

template <class V>
inline constexpr bool is_optional_v = false;
template <class V>
inline constexpr bool is_optional_v<std::optional<V>> = true;

class RecordReader {
public:
    explicit RecordReader(const Record& r) : r_(r) {}

    // V: a value type (required) or std::optional<...> (optional field).
    template <class V>
    Result<V> get(std::string_view name) const {
        return read<V>(name, nullptr);
    }

    // As get, for a row that a damaged value must not make unreadable: a value
    // of another storage type than the field's (or NULL in a required field)
    // reads as `fallback`, with a warning naming the field. A missing field
    // still fails.
    template <class V>
    Result<V> get_or(std::string_view name, V fallback) const {
        return read<V>(name, &fallback);
    }

    // As get_or, with the field's literal default in `table` (nothing for an
    // optional field without one) as the fallback; a required field without a
    // literal default fails as get does.
    template <class V>
    Result<V> get_or_default(std::string_view name, const TableDesc& table) const {
        const FieldDesc* field = table.field(name);
        if (field && field->def == DefaultKind::Literal) {
            auto fallback = ValueCodec<V>::decode(field->literal);
            if (fallback.ok()) return get_or<V>(name, std::move(fallback).value());
        } else if constexpr (is_optional_v<V>) {
            return get_or<V>(name, V{});
        }
        return get<V>(name);
    }

    // A to-one relation: nothing when not loaded; an empty Box when loaded and empty.
    template <class D, class Decode>
    Result<std::optional<Box<D>>> to_one(std::string_view name, Decode decode) const {
        const LoadedRelation* rel = r_.relation(name);
        if (!rel) return std::optional<Box<D>>{};
        if (rel->rows.empty()) return std::optional<Box<D>>(Box<D>{});
        auto d = decode(rel->rows.front());
        if (!d.ok()) return std::move(d).error();
        return std::optional<Box<D>>(Box<D>(std::move(d).value()));
    }

    // A to-many relation: nothing when not loaded.
    template <class D, class Decode>
    Result<std::optional<std::vector<D>>> to_many(std::string_view name, Decode decode) const {
        const LoadedRelation* rel = r_.relation(name);
        if (!rel) return std::optional<std::vector<D>>{};
        std::vector<D> out;
        out.reserve(rel->rows.size());
        for (const auto& row : rel->rows) {
            auto d = decode(row);
            if (!d.ok()) return std::move(d).error();
            out.push_back(std::move(d).value());
        }
        return std::optional<std::vector<D>>(std::move(out));
    }

private:
    template <class V>
    Result<V> read(std::string_view name, V* fallback) const {
        auto v = find(name);
        if (!v.ok()) return std::move(v).error();
        if (!*v) {
            if constexpr (is_optional_v<V>) {
                return V{};
            } else {
                if (!fallback || !present(name))
                    return QueryError::deserialize("missing field `" + std::string(name) + "`");
                warn_damaged(name, Value{}, "NULL in a required field");
                return std::move(*fallback);
            }
        }
        auto decoded = ValueCodec<V>::decode(**v);
        if (decoded.ok()) return decoded;
        if (!fallback)
            return QueryError::deserialize(decoded.error().display() + " for field `" + std::string(name) + "`");
        warn_damaged(name, **v, decoded.error().display());
        return std::move(*fallback);
    }

    Result<const Value*> find(std::string_view name) const;
    bool present(std::string_view name) const;
    void warn_damaged(std::string_view name, const Value& stored, std::string_view why) const;
    const Record& r_;
    mutable std::size_t next_ = 0;  // after the column last found
};

}  // namespace tarnel::repos

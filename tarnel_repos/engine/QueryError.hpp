#pragma once
// The error of every executed query: execution in the engine or the database,
// converting a result, or decoding a result into the expected record.

#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::repos {

class QueryError final : public ErrorValue {
public:
    enum class Kind { Execute, Serialize, Deserialize };

    // Codes for the conditions callers may want to tell apart.
    static constexpr const char* kUniqueViolation = "P2002";
    static constexpr const char* kForeignKeyViolation = "P2003";
    static constexpr const char* kNullViolation = "P2011";
    static constexpr const char* kNotFound = "P2025";
    static constexpr const char* kTransactionExpired = "P2028";

    static QueryError execute(std::optional<std::string> code, std::string message) {
        return QueryError(Kind::Execute, std::move(code), std::move(message));
    }
    static QueryError not_found(std::string message) { return execute(kNotFound, std::move(message)); }
    static QueryError deserialize(std::string cause) { return QueryError(Kind::Deserialize, std::nullopt, std::move(cause)); }
    // A SQLite failure (from the error chain) as an execution error.
    static QueryError from_error(const Error& e);

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "QueryError"; }

    Kind kind() const { return kind_; }
    const std::optional<std::string>& code() const { return code_; }
    const std::string& message() const { return message_; }
    bool is_not_found() const { return code_ && *code_ == kNotFound; }
    bool is_unique_violation() const { return code_ && *code_ == kUniqueViolation; }

private:
    QueryError(Kind kind, std::optional<std::string> code, std::string message)
        : kind_(kind), code_(std::move(code)), message_(std::move(message)) {}
    Kind kind_;
    std::optional<std::string> code_;
    std::string message_;
};

// A table's row that a damaged field leaves without meaning (its key, its
// generated id or the foreign key of a required relation does not decode):
// the readers of rows leave it out.
class DamagedRowError final : public ErrorValue {
public:
    DamagedRowError(std::string table, std::string row, std::string column)
        : table_(std::move(table)), row_(std::move(row)), column_(std::move(column)) {}
    std::string display() const override {
        return "The row " + row_ + " of table `" + table_ + "` is damaged in column `" + column_ + "`";
    }
    std::string_view type_name() const override { return "DamagedRowError"; }

private:
    std::string table_;
    std::string row_;
    std::string column_;
};

}  // namespace tarnel::repos

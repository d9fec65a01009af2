#pragma once
// An error reported by the SQLite library: its result code, extended code and message.

#include <string>

#include "tarnel_core/error/Error.hpp"

struct sqlite3;

namespace tarnel::repos {

class SqliteError final : public ErrorValue {
public:
    SqliteError(int code, int extended_code, std::string message)
        : code_(code), extended_code_(extended_code), message_(std::move(message)) {}
    // The current error of `db` (after a failed call that returned `rc`).
    static SqliteError from(sqlite3* db, int rc);

    std::string display() const override { return message_; }
    std::string debug() const override;
    std::string_view type_name() const override { return "SqliteError"; }
    int code() const { return code_; }
    int extended_code() const { return extended_code_; }
    const std::string& message() const { return message_; }

private:
    int code_;
    int extended_code_;
    std::string message_;
};

}  // namespace tarnel::repos

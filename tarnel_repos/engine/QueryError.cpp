/*
 * Turns an error chain into a QueryError, preferring one already in the chain, then a SqliteError
 * mapped by its code, then the plain text of the chain, and renders the result for messages and
 * debugging.
 */
#include "tarnel_repos/engine/QueryError.hpp"

#include <sqlite3.h>

#include "tarnel_repos/sqlite/SqliteError.hpp"

namespace tarnel::repos {

QueryError QueryError::from_error(const Error& e) {
    if (const auto* q = e.find<QueryError>()) return *q;
    const auto* s = e.find<SqliteError>();
    if (!s) return execute(std::nullopt, e.display_chain());
    // The extended code is needed because the primary code is the same SQLITE_CONSTRAINT for all
    // of these cases.
    switch (s->extended_code()) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return execute(kUniqueViolation, "Unique constraint failed: " + s->message());
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return execute(kForeignKeyViolation, "Foreign key constraint failed: " + s->message());
        case SQLITE_CONSTRAINT_TRIGGER:
            // A RESTRICT action fails from the trigger SQLite builds for it.
            if (s->message().find("FOREIGN KEY constraint failed") != std::string::npos)
                return execute(kForeignKeyViolation, "Foreign key constraint failed: " + s->message());
            // Other trigger failures keep SQLite's message and get no code.
            return execute(std::nullopt, s->message());
        case SQLITE_CONSTRAINT_NOTNULL:
            return execute(kNullViolation, "Null constraint violation: " + s->message());
        default:
            return execute(std::nullopt, s->message());
    }
}

std::string QueryError::display() const {
    switch (kind_) {
        // An error without a code prints as "Error executing query: Unknown - " and its message.
        case Kind::Execute: return "Error executing query: " + code_.value_or("Unknown") + " - " + message_;
        case Kind::Serialize: return "Error serializing query result: " + message_;
        case Kind::Deserialize: return "Error deserializing query result into return type: " + message_;
    }
    return message_;
}

std::string QueryError::debug() const {
    const char* k = kind_ == Kind::Execute ? "Execute" : kind_ == Kind::Serialize ? "Serialize" : "Deserialize";
    // Wraps the display text in the kind's name without escaping it, so quotes in the message
    // appear as they are.
    return std::string(k) + "(\"" + display() + "\")";
}

}  // namespace tarnel::repos

/*
 * Captures a connection's latest SQLite error as a value, so it must run before another call on
 * that handle replaces it. The low byte of rc is the primary code: 2067 gives 19.
 */
#include "tarnel_repos/sqlite/SqliteError.hpp"

#include <sqlite3.h>

namespace tarnel::repos {

SqliteError SqliteError::from(sqlite3* db, int rc) {
    if (!db) return SqliteError(rc & 0xff, rc, sqlite3_errstr(rc));
    int ext = sqlite3_extended_errcode(db);
    std::string msg = sqlite3_errmsg(db);
    // The handle may have recorded no error for this failure; the text for rc is then used.
    if (msg == "not an error") msg = sqlite3_errstr(rc);
    return SqliteError(rc & 0xff, ext, std::move(msg));
}

std::string SqliteError::debug() const {
    return "SqliteFailure(Error { code: " + std::string(sqlite3_errstr(code_)) +
           ", extended_code: " + std::to_string(extended_code_) + " }, Some(\"" + message_ + "\"))";
}

}  // namespace tarnel::repos

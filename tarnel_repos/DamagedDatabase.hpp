#pragma once
// A database file that cannot be read as one, and how it is set aside.
//
// Damage is what SQLite says of the file itself: not a database
// (SQLITE_NOTADB), malformed (SQLITE_CORRUPT, or a fault PRAGMA quick_check
// finds in its pages, a -wal's included), or no regular file at its name (a
// directory, a link to nothing). A lock another program holds (SQLITE_BUSY),
// a file that cannot be opened, a full disk or an I/O error is not damage:
// setting the file aside would not help, and the steps after the check meet
// it. A value of the wrong type or NULL in a row is not damage either: the
// repair pass (engine/RepairDamage.hpp) mends it.
//
// A -wal that SQLite would not read as one (no regular file, or a header it
// refuses: shorter than a header, another magic, version, page size or
// checksum) is damage of its own: SQLite would drop it without a word and
// delete it at the next checkpoint, while the file beside it may be whole.
// It is set aside alone and the file is then judged by itself.
//
// Whatever is set aside is moved whole, never removed or written over:
// companions (-wal, -shm, -journal) first, then the file, under
// "<name>.damaged-<local date and time>" (with "-2", "-3", ... when a name of
// that series is taken) and the companions' suffixes, so that SQLite opens
// the moved file with its -wal as it would have opened the original. Blocking.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::repos {

class Connection;

// Why the entry at `path` is no regular file ("a directory"); none when it
// is one, or a link to one, or when nothing is there.
std::optional<std::string> not_a_regular_file(const std::filesystem::path& path);

// Why the -wal beside `db_file` cannot be read as one; none when there is
// none, when it is empty, or when its header is one SQLite reads.
std::optional<std::string> unreadable_wal(const std::filesystem::path& db_file);

// Why the database `conn` has open cannot be read as one (SQLite's message);
// none when it reads, and when the check fails for anything but damage.
std::optional<std::string> damage_of(Connection& conn);

// True when `e` holds SQLite's SQLITE_NOTADB or SQLITE_CORRUPT.
bool is_damage(const Error& e);

enum class SetAside {
    Whole,     // the file and its companions
    WalAlone,  // the -wal, and the -shm that indexes it
};

// Moves `what` of `db_file` aside (see above); the new name of the file, or of
// the -wal when it is set aside alone. On failure whatever was moved is moved
// back.
Result<std::filesystem::path> set_aside(const std::filesystem::path& db_file, SetAside what,
                                        std::chrono::system_clock::time_point now);

}  // namespace tarnel::repos

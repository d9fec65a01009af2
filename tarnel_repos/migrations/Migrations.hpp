#pragma once
// The ordered, forward-only schema migrations and the runner that applies the
// pending ones in one transaction. The file's user_version counts applied ones.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::repos {

class Connection;

struct Migration {
    std::string_view sql;  // statements separated by semicolons
};

// The 25 migrations in order; migration N is element N-1.
std::span<const Migration> get_migrations();

// What the first `version` migrations of get_migrations() leave in an empty
// file (tables, indexes, rows and sequence numbers, in their order), as one
// script of far fewer statements than theirs.
struct Baseline {
    std::int32_t version = 0;
    std::string_view sql;
};
Baseline get_baseline();

// A failed migration: its number and script, over SQLite's error as the
// source. The display names the number only; the script is in the debug form.
class MigrationError final : public ErrorValue {
public:
    MigrationError(std::size_t number, std::string_view script) : number_(number), script_(script) {}
    std::size_t number() const { return number_; }
    const std::string& script() const { return script_; }
    std::string display() const override { return "Migration " + std::to_string(number_) + " failed"; }
    std::string debug() const override { return display() + ":\n" + script_; }
    std::string_view type_name() const override { return "MigrationError"; }

private:
    std::size_t number_;
    std::string script_;
};

// Applies migrations[user_version..] on `conn` with foreign-key enforcement off,
// in one transaction, then sets user_version to migrations.size(). A file with
// nothing in it, given a list that starts with the baseline's migrations (a
// prefix of get_migrations() at least as long), gets the baseline in their
// place and the migrations after it. On the first
// failing statement the transaction is rolled back and the file is unchanged;
// the error is a MigrationError naming the failing script. A file already at the list's length is
// not touched. Enforcement is switched back on in every case.
Result<void> run_migrations(Connection& conn, std::span<const Migration> migrations);

}  // namespace tarnel::repos

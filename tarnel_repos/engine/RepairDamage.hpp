#pragma once
// The start-up repair of damaged values, run on the migrated file before
// anything reads it, from the schema's own description: every table, every
// column, so that a new column is covered without naming it here.
//
// A damaged value is one that FieldDesc::damage refuses (the judgement every
// reader of a row shares), a to-one relation that names no row, or a
// one-row table (TableDesc::singleton) whose row is under another key, is
// doubled or is missing. Each is logged once, naming the table, the row key
// and the column, never the whole value ("Table `Java`, row id=\"a1\": column
// `type` holds ... (not one of its words ...); repaired to its default
// \"custom\""), and written back, so that the next start finds nothing to
// repair:
//   - a value with a default (FieldDesc::read_default) gets it; a row of a
//     table with a refresh flag (TableDesc::refreshed_by) is then marked not
//     up to date, so that its owner derives it again (the Java scan probes it);
//   - a value with a sound one (FieldDesc::sound: the default group, made
//     again when it is gone) gets that one;
//   - a folder name of the library (FieldDesc::folder_in) that cannot be read
//     or is no plain folder name (`../x`, an absolute path, `a/b`, `..`,
//     empty, past 255 bytes: rt_path::folder_name_problem, the check of the
//     type every folder of the layout is joined from) gets the one folder
//     that no row names, when exactly one row of the table lost its folder
//     name and exactly one such folder (a directory, not empty, not a
//     creation cut short) is there;
//   - otherwise the row is deleted: the readers would leave it out anyway, and
//     a row of the library releases its folder to the start-up scan, which
//     adopts it again.
// Then the relations, round after round until one changes nothing (a deleted
// row may leave others dangling): a dangling optional one is set to NULL (or
// to its sound value), a required one to its sound value, or the row is
// deleted. A one-row table's row found under another key moves to its key and
// keeps what can be read; a second row is deleted; a missing one is reported
// (the seeding writes it again).
//
// The pass first only reads; it takes the write lock only when it found
// something to repair, and then does all of it in one transaction, with the
// file's foreign keys off (every cascade it causes is one of its own, logged
// steps). A failure is the caller's to report: it never stops the start, as
// every reader still judges each value the same way.

#include <cstddef>
#include <filesystem>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::repos {

class Connection;

struct RepairOptions {
    std::filesystem::path runtime_path;  // where the library's folders lie
    bool new_file = false;               // just made by the migrations: an empty one-row table is expected
};

struct RepairReport {
    std::size_t repaired = 0;  // values written back
    std::size_t left_out = 0;  // rows deleted
};

Result<RepairReport> repair_damage(Connection& c, const RepairOptions& options);

}  // namespace tarnel::repos

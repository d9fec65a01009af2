/*
 * Finds stored values that the schema refuses and either writes a replacement or deletes the row.
 * repair_damage first runs the read-only anything_damaged and goes no further when it finds
 * nothing; otherwise repair_all does the work in one transaction. There each table passes through
 * repair_singleton, scan_table, resolve_folders and repair_table in that order, as each step
 * relies on what the one before left behind. The relations follow once every table is done, since
 * deleted rows are what leaves others dangling. A single RepairReport is handed through the
 * writing steps and counts their results.
 */
#include "tarnel_repos/engine/RepairDamage.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/engine/Schema.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"
#include "tarnel_rt_path/FolderName.hpp"

namespace tarnel::repos {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "tarnel_repos::records";
// The marker of a library folder whose creation has not written its row yet
// (tarnel_app/domain/PendingFolder.hpp): the start-up scan removes such a
// folder when no row names it, so no damaged row may take it.
constexpr std::string_view kPendingRowMarker = ".pending_row";
// Every round of the relations deletes or sets at least one row; a chain of
// relations is never longer than this.
constexpr int kMaxRelationRounds = 16;

// What a damaged value becomes.
enum class Outcome { Default, Sound, Folder, LeaveOut };

// One refused value. scan_table makes it with a first outcome that later steps may still change:
// resolve_folders turns Folder into LeaveOut when no folder fits, and resolve turns Sound into
// Default when there is no sound value.
struct Finding {
    std::size_t field = 0;  // of the table's fields
    std::string shown;      // what the log quotes of the value
    std::string why;
    Outcome outcome = Outcome::LeaveOut;
    Value value;  // Default: the default; Folder, once resolved: the folder's name
};

// The writes address the row by rowid, because a key column may itself be the damaged one. The key
// text serves the log alone.
struct DamagedRow {
    std::int64_t rowid = 0;
    std::string key;  // "id=5"
    std::vector<Finding> findings;
};

struct TableScan {
    std::vector<DamagedRow> rows;
    // Per folder column: the folder names the rows that stay hold.
    std::map<std::size_t, std::set<std::string>> claimed;
};

Outcome outcome_of(const FieldDesc& f, Value& value) {
    // The order of the tests is the order of preference: a sound value, then a default, then a
    // folder. `value` is filled for a default only. The sound value is not asked for here, as that
    // call takes the connection and this function also runs in the read-only pass.
    if (f.sound) return Outcome::Sound;
    if (auto d = f.read_default()) {
        value = std::move(*d);
        return Outcome::Default;
    }
    if (!f.folder_in.empty()) return Outcome::Folder;
    return Outcome::LeaveOut;
}

// "id=5", from the columns of `st` laid out as `rowid, fields...`.
std::string key_text(const TableDesc& t, const Statement& st) {
    std::string out;
    // Follows the order of the primary key, not of the fields, so a key over (b, a) reads "b=2,
    // a=1" even when the table declares a first.
    for (const auto& name : t.primary_key()) {
        for (std::size_t i = 0; i < t.fields.size(); ++i) {
            if (t.fields[i].name != name) continue;
            // Column 0 is the rowid, so field i is read from column i + 1.
            out += (out.empty() ? "" : ", ") + name + "=" + describe_capped(st.column_ref(static_cast<int>(i) + 1));
        }
    }
    return out;
}

// The columns of `t` as the scan reads them. A byte column's sound value (a
// blob within its cap) is read as an empty blob, judged by its type and
// length alone, which SQLite tells without loading the value: the cached
// documents and images of a large cache cost each start nothing. Any other
// value of it is read whole, as the judgement and the log need it.
std::string scan_list(const TableDesc& t) {
    std::string out;
    for (const auto& f : t.fields) {
        if (!out.empty()) out += ", ";
        const std::string column = quote_ident(f.name);
        const auto& key = t.primary_key();
        // Key columns are exempt from the shortcut because key_text quotes them from this same
        // row. For a cap of 1000 bytes, a blob of 800 comes back as X'', while a blob of 1200 or a
        // text comes back whole and is refused with its real content at hand. This relies on
        // FieldDesc::damage accepting an empty blob.
        if (f.type == ScalarType::Bytes && std::find(key.begin(), key.end(), f.name) == key.end())
            out += "CASE WHEN typeof(" + column + ") = 'blob' AND length(" + column +
                   ") <= " + std::to_string(cap_bytes(f.cap)) + " THEN X'' ELSE " + column + " END";
        else
            out += column;
    }
    return out;
}

Result<TableScan> scan_table(Connection& c, const TableDesc& t) {
    TableScan out;
    // The select list must stay `rowid, fields...` in the order of t.fields: the loop below and
    // key_text both find a field by its index plus one.
    auto st = c.prepare("SELECT rowid, " + scan_list(t) + " FROM " + quote_ident(t.name) + " ORDER BY rowid");
    if (!st.ok()) return std::move(st).error();
    for (;;) {
        auto more = st->step();
        if (!more.ok()) return std::move(more).error();
        if (!*more) break;
        DamagedRow row;
        // Folder names wait here until the whole row is judged, since a later column may still
        // decide that the row goes.
        std::vector<std::pair<std::size_t, std::string>> folders;
        bool left_out = false;
        for (std::size_t i = 0; i < t.fields.size(); ++i) {
            const FieldDesc& f = t.fields[i];
            const ValueRef v = st->column_ref(static_cast<int>(i) + 1);
            auto why = f.damage(v);
            if (!why) {
                // The name is copied, as `v` only views the statement's current row and the next
                // step invalidates it.
                if (!f.folder_in.empty()) folders.emplace_back(i, std::string(v.bytes));
                continue;
            }
            Finding finding{i, describe_capped(v), std::move(*why)};
            finding.outcome = outcome_of(f, finding.value);
            left_out = left_out || finding.outcome == Outcome::LeaveOut;
            row.findings.push_back(std::move(finding));
        }
        // A row already known to go claims nothing, so its folder counts as free for another row.
        // This stands before the check for findings because rows without damage claim their
        // folders too.
        if (!left_out)
            for (auto& [i, name] : folders) out.claimed[i].insert(std::move(name));
        // Rows without findings are dropped here, which is why repair_table can count on at least
        // one finding per row and never builds an UPDATE with an empty SET list.
        if (row.findings.empty()) continue;
        row.rowid = st->column_ref(0).integer;
        row.key = key_text(t, *st);
        out.rows.push_back(std::move(row));
    }
    return out;
}

// The folders of `root` that no row names and that a damaged row may take:
// directories (not links) whose name the column takes, not empty, not a
// creation cut short.
std::vector<std::string> unclaimed_folders(const fs::path& root, const std::set<std::string>& claimed) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms keep a file system error from throwing. A root that does not exist
    // yields an empty list, and the row that lost its name is then left out.
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().native();
        std::error_code entry_ec;
        // is_directory follows links, so a link to a directory passes it and needs the separate
        // is_symlink test.
        if (rt_path::folder_name_problem(name) || claimed.contains(name) || !it->is_directory(entry_ec) ||
            it->is_symlink(entry_ec))
            continue;
        // symlink_status looks at the marker itself, so a marker that is a link to nothing still
        // counts as present.
        if (fs::exists(fs::symlink_status(it->path() / kPendingRowMarker, entry_ec))) continue;
        // is_empty returns false on an error, hence the look at entry_ec after it: a folder that
        // cannot be read is not offered to a row.
        if (fs::is_empty(it->path(), entry_ec) || entry_ec) continue;
        out.push_back(std::move(name));
    }
    return out;
}

// A lost folder name is the one unclaimed folder when exactly one row lost it; otherwise the row goes.
void resolve_folders(const TableDesc& t, TableScan& scan, const fs::path& runtime) {
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const FieldDesc& f = t.fields[i];
        if (f.folder_in.empty()) continue;
        // These point into scan.rows, so that changes reach the findings repair_table will read.
        // No row or finding may be added to the scan while they are in use.
        std::vector<Finding*> lost;
        for (auto& row : scan.rows)
            for (auto& finding : row.findings)
                if (finding.field == i && finding.outcome == Outcome::Folder) lost.push_back(&finding);
        if (lost.empty()) continue;
        std::vector<std::string> free;
        // The directory is listed only when one name is lost. With two or more, `free` stays empty
        // and all of those rows are left out, as nothing tells which folder belonged to which row.
        if (lost.size() == 1) free = unclaimed_folders(runtime / f.folder_in, scan.claimed[i]);
        for (Finding* finding : lost) {
            // With folders a, b and c on disk and rows holding a and b, only c is free and the row
            // gets it. With a fourth unclaimed folder d there are two candidates, and the row goes
            // instead of taking a guess.
            if (free.size() == 1) {
                finding->value = Value(free.front());
            } else {
                finding->outcome = Outcome::LeaveOut;
                finding->why += "; no one folder of " + f.folder_in + " is left without a row";
            }
        }
    }
}

void log_repaired(const TableDesc& t, const std::string& key, const std::string& column, const Finding& f,
                  const Value& value) {
    // Reads the outcome as resolve left it, so a sound value that fell back to the default is
    // logged as a default.
    const char* what = f.outcome == Outcome::Default ? "repaired to its default " : "repaired to ";
    TLOG_WARN(kLog, "Table `{}`, row {}: column `{}` holds {} ({}); {}{}", t.name, key, column, f.shown, f.why, what,
              describe_capped(ValueRef(value)));
}

void log_left_out(const TableDesc& t, const std::string& key, const std::string& column, const std::string& shown,
                  const std::string& why) {
    TLOG_WARN(kLog, "Table `{}`, row {}: column `{}` holds {} ({}); leaving the row out", t.name, key, column, shown,
              why);
}

Result<void> delete_row(Connection& c, const TableDesc& t, std::int64_t rowid) {
    // Foreign keys are off while this runs, so SQLite neither cascades nor objects. Rows that
    // referred to this one are found afterwards by the relation rounds.
    auto r = c.execute("DELETE FROM " + quote_ident(t.name) + " WHERE rowid = ?", {Value(rowid)});
    if (!r.ok()) return std::move(r).error();
    return {};
}

// The value `finding` is written back as; nothing: the row goes.
Result<std::optional<Value>> resolve(Connection& c, const FieldDesc& f, Finding& finding) {
    switch (finding.outcome) {
        case Outcome::Default:
        // A Folder finding carries its name by now, because resolve_folders ran first and changed
        // those without one to LeaveOut. Calling this before it would write an unset value.
        case Outcome::Folder: return std::optional<Value>(finding.value);
        case Outcome::LeaveOut: return std::optional<Value>{};
        case Outcome::Sound: break;
    }
    // The sound value is fetched at this late point because f.sound works on the connection, and
    // here the call falls inside the repair's transaction.
    auto sound = f.sound(c);
    if (!sound.ok()) return std::move(sound).error();
    // An empty result is no error: the default is tried next, and if the column has none either,
    // the empty optional tells repair_table to delete the row.
    if (*sound) return sound;
    auto fallback = f.read_default();
    if (fallback) finding.outcome = Outcome::Default;
    return fallback;
}

Result<void> repair_table(Connection& c, const TableDesc& t, TableScan& scan, RepairReport& report) {
    for (auto& row : scan.rows) {
        // Runs parallel to row.findings: sets[k] comes from findings[k]. That holds because the
        // loop adds one entry per finding, and a finding without a value ends the row altogether.
        std::vector<std::pair<std::string, Value>> sets;
        const Finding* cause = nullptr;
        for (auto& finding : row.findings) {
            auto value = resolve(c, t.fields[finding.field], finding);
            if (!value.ok()) return std::move(value).error();
            if (!*value) {
                // One value that cannot be replaced decides for the row. Values already collected
                // in `sets` are dropped unwritten and unlogged, and the log names this finding
                // alone.
                cause = &finding;
                break;
            }
            sets.emplace_back(t.fields[finding.field].name, std::move(**value));
        }
        if (cause) {
            log_left_out(t, row.key, t.fields[cause->field].name, cause->shown, cause->why);
            if (auto r = delete_row(c, t, row.rowid); !r.ok()) return r;
            ++report.left_out;
            continue;
        }
        // All columns of a row go into one statement, such as UPDATE t SET a = ?, b = ?, flag = 0
        // WHERE rowid = ?, with the parameters in the same order and the rowid last.
        std::string sql = "UPDATE " + quote_ident(t.name) + " SET ";
        std::vector<Value> params;
        for (std::size_t k = 0; k < sets.size(); ++k) {
            // Logged before the value is moved into `params`, which would leave nothing to show.
            log_repaired(t, row.key, sets[k].first, row.findings[k], sets[k].second);
            sql += (k ? ", " : "") + quote_ident(sets[k].first) + " = ?";
            params.push_back(std::move(sets[k].second));
        }
        // The flag is a literal 0 and takes no parameter, so the rowid stays the next one to bind.
        if (!t.refreshed_by.empty()) sql += ", " + quote_ident(t.refreshed_by) + " = 0";
        sql += " WHERE rowid = ?";
        params.emplace_back(row.rowid);
        auto r = c.execute(sql, params);
        if (!r.ok()) return std::move(r).error();
        // Counts values, not rows: a row with two repaired columns adds 2.
        report.repaired += sets.size();
    }
    return {};
}

// A row whose to-one relation names no row.
struct Dangling {
    std::int64_t rowid = 0;
    std::string key;
    std::string shown;  // the relation's values
};

Result<std::vector<Dangling>> dangling(Connection& c, const TableDesc& t, const RelationDesc& r) {
    // Column 0 is the rowid, then come the key columns, then the relation's local columns. The
    // reads below depend on this layout.
    std::string sql = "SELECT c.rowid";
    for (const auto& k : t.primary_key()) sql += ", c." + quote_ident(k);
    for (const auto& l : r.local) sql += ", c." + quote_ident(l);
    sql += " FROM " + quote_ident(t.name) + " AS c WHERE ";
    // A NULL in any local column means the relation is not set, so such a row is not dangling.
    // This is also what makes setting the columns to NULL a lasting repair.
    for (const auto& l : r.local) sql += "c." + quote_ident(l) + " IS NOT NULL AND ";
    sql += "NOT EXISTS (SELECT 1 FROM " + quote_ident(r.target) + " AS p WHERE ";
    // local[i] is matched with remote[i], so both lists must be of the same length and order. For
    // one column this gives WHERE c.group_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM groups AS p
    // WHERE p.id = c.group_id).
    for (std::size_t i = 0; i < r.local.size(); ++i)
        sql += (i ? " AND p." : "p.") + quote_ident(r.remote[i]) + " = c." + quote_ident(r.local[i]);
    sql += ") ORDER BY c.rowid";
    auto st = c.prepare(sql);
    if (!st.ok()) return std::move(st).error();
    // The rows are gathered in full before repair_relation changes any, so no write touches the
    // table while this statement is still stepping through it.
    std::vector<Dangling> out;
    const int keys = static_cast<int>(t.primary_key().size());
    for (;;) {
        auto more = st->step();
        if (!more.ok()) return std::move(more).error();
        if (!*more) break;
        Dangling d;
        d.rowid = st->column_ref(0).integer;
        for (int i = 0; i < keys; ++i)
            d.key += (i ? ", " : "") + t.primary_key()[i] + "=" + describe_capped(st->column_ref(i + 1));
        for (std::size_t i = 0; i < r.local.size(); ++i)
            d.shown += (i ? ", " : "") + describe_capped(st->column_ref(keys + 1 + static_cast<int>(i)));
        out.push_back(std::move(d));
    }
    return out;
}

// anything_damaged and repair_all share this test. If they chose relations differently, damage
// could go unnoticed, or a transaction could be opened with nothing to repair.
bool is_relation_with_key(const RelationDesc& r) { return r.kind == RelationKind::ToOne && !r.back; }

std::string column_list(const std::vector<std::string>& names) {
    std::string out;
    // Writes only the inner ticks: {a, b} becomes a`, `b, and the log format puts the outer pair
    // around it.
    for (const auto& n : names) out += (out.empty() ? "" : "`, `") + n;
    return out;
}

Result<bool> repair_relation(Connection& c, const TableDesc& t, const RelationDesc& r, RepairReport& report) {
    auto rows = dangling(c, t, r);
    if (!rows.ok()) return std::move(rows).error();
    // A sound value belongs to one column, so it is considered only for a relation over a single
    // column. `single` is null for the others.
    const FieldDesc* single = r.local.size() == 1 ? t.field(r.local.front()) : nullptr;
    const std::string columns = column_list(r.local);
    std::string why = "no row of `" + r.target + "` has " + column_list(r.remote);
    for (const auto& row : *rows) {
        std::optional<Value> value;
        if (single && single->sound) {
            auto sound = single->sound(c);
            if (!sound.ok()) return std::move(sound).error();
            value = std::move(*sound);
        }
        // Reached when there is no sound value: an optional relation is unset, and a required one
        // keeps `value` empty, which deletes the row below.
        if (!value && r.optional) value = Value{};
        const std::string reason = why + " " + row.shown;
        if (!value) {
            log_left_out(t, row.key, columns, row.shown, reason);
            if (auto d = delete_row(c, t, row.rowid); !d.ok()) return std::move(d).error();
            ++report.left_out;
            continue;
        }
        TLOG_WARN(kLog, "Table `{}`, row {}: column `{}` holds {} ({}); repaired to {}", t.name, row.key, columns,
                  row.shown, reason, describe_capped(ValueRef(*value)));
        std::string sql = "UPDATE " + quote_ident(t.name) + " SET ";
        std::vector<Value> params;
        for (std::size_t i = 0; i < r.local.size(); ++i) {
            sql += (i ? ", " : "") + quote_ident(r.local[i]) + " = ?";
            // The same value goes into every local column. With several columns it can only be
            // NULL, as a sound value requires a single one.
            params.push_back(*value);
        }
        sql += " WHERE rowid = ?";
        params.emplace_back(row.rowid);
        if (auto u = c.execute(sql, params); !u.ok()) return std::move(u).error();
        ++report.repaired;
    }
    // True when at least one row was found, and each found row was updated or deleted. The caller
    // then runs another round, as a deletion may have left further rows dangling.
    return !rows->empty();
}

// The rows of a one-row table, in rowid order, with whether each is under the table's key.
struct SingletonRow {
    std::int64_t rowid = 0;
    std::string key;
    bool keyed = false;
};

Result<std::vector<SingletonRow>> singleton_rows(Connection& c, const TableDesc& t) {
    // Expects a table marked `singleton`, with a key of one column that is among its fields: `f`
    // is used without a check. All callers test the mark first.
    const std::string& key = t.primary_key().front();
    const FieldDesc* f = t.field(key);
    auto st = c.prepare("SELECT rowid, " + quote_ident(key) + " FROM " + quote_ident(t.name) + " ORDER BY rowid");
    if (!st.ok()) return std::move(st).error();
    std::vector<SingletonRow> out;
    for (;;) {
        auto more = st->step();
        if (!more.ok()) return std::move(more).error();
        if (!*more) break;
        const ValueRef v = st->column_ref(1);
        out.push_back({st->column_ref(0).integer, key + "=" + describe_capped(v), v == f->literal});
    }
    return out;
}

bool singleton_damaged(const std::vector<SingletonRow>& rows) {
    // An empty table does not count as damaged, since there is no row to write to;
    // report_missing_singletons logs that case.
    return rows.size() > 1 || (rows.size() == 1 && !rows[0].keyed);
}

Result<void> repair_singleton(Connection& c, const TableDesc& t, RepairReport& report) {
    auto rows = singleton_rows(c, t);
    if (!rows.ok()) return std::move(rows).error();
    if (!singleton_damaged(*rows)) return {};
    const std::string& key = t.primary_key().front();
    const Value& literal = t.field(key)->literal;
    const std::string wanted = key + "=" + describe_capped(ValueRef(literal));
    // The row count stands for "no row is under the key" until the loop finds one.
    std::size_t kept = rows->size();
    for (std::size_t i = 0; i < rows->size(); ++i)
        if ((*rows)[i].keyed) kept = i;
    if (kept == rows->size()) {
        // With no row under the key, the first by rowid is moved there. If the key should be 1 and
        // the rows hold 2 and 3, then 2 becomes 1 and 3 is deleted below, adding one to each
        // count.
        kept = 0;
        const SingletonRow& row = rows->front();
        TLOG_WARN(kLog, "Table `{}`, row {}: column `{}` holds {} (the one row of the table belongs under {}); "
                        "repaired to {}",
                  t.name, row.key, key, row.key.substr(key.size() + 1), wanted, describe_capped(ValueRef(literal)));
        auto moved = c.execute("UPDATE " + quote_ident(t.name) + " SET " + quote_ident(key) + " = ? WHERE rowid = ?",
                               {literal, Value(row.rowid)});
        if (!moved.ok()) return std::move(moved).error();
        ++report.repaired;
    }
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if (i == kept) continue;
        const SingletonRow& row = (*rows)[i];
        // row.key has the form "id=5"; cutting the column name and the equals sign leaves the "5"
        // for the log.
        log_left_out(t, row.key, key, row.key.substr(key.size() + 1), "a second row of a table of one row");
        if (auto d = delete_row(c, t, row.rowid); !d.ok()) return d;
        ++report.left_out;
    }
    return {};
}

// Whether anything needs a write, read without a transaction of its own.
Result<bool> anything_damaged(Connection& c) {
    // Stops at the first damage found, as the answer is only yes or no. The findings are thrown
    // away and repair_all scans again, because another connection may write before the transaction
    // begins.
    for (const auto& t : all_tables()) {
        if (t.singleton) {
            auto rows = singleton_rows(c, t);
            if (!rows.ok()) return std::move(rows).error();
            if (singleton_damaged(*rows)) return true;
        }
        auto scan = scan_table(c, t);
        if (!scan.ok()) return std::move(scan).error();
        if (!scan->rows.empty()) return true;
        for (const auto& r : t.relations) {
            if (!is_relation_with_key(r)) continue;
            auto rows = dangling(c, t, r);
            if (!rows.ok()) return std::move(rows).error();
            if (!rows->empty()) return true;
        }
    }
    return false;
}

Result<RepairReport> repair_all(Connection& c, const RepairOptions& options) {
    RepairReport report;
    for (const auto& t : all_tables()) {
        // Comes before the scan, so that the scan sees a single row, already under its proper key.
        if (t.singleton)
            if (auto r = repair_singleton(c, t, report); !r.ok()) return std::move(r).error();
        auto scan = scan_table(c, t);
        if (!scan.ok()) return std::move(scan).error();
        resolve_folders(t, *scan, options.runtime_path);
        if (auto r = repair_table(c, t, *scan, report); !r.ok()) return std::move(r).error();
    }
    // Suppose C needs B, B needs A, A is gone, and C is listed before B. Round one passes C and
    // deletes B, round two deletes C, and round three finds nothing and ends the loop.
    for (int round = 0; round < kMaxRelationRounds; ++round) {
        bool changed = false;
        for (const auto& t : all_tables()) {
            for (const auto& r : t.relations) {
                if (!is_relation_with_key(r)) continue;
                auto repaired = repair_relation(c, t, r, report);
                if (!repaired.ok()) return std::move(repaired).error();
                changed = changed || *repaired;
            }
        }
        if (!changed) break;
    }
    return report;
}

void report_missing_singletons(Connection& c, const RepairOptions& options) {
    if (options.new_file) return;
    for (const auto& t : all_tables()) {
        if (!t.singleton) continue;
        auto rows = singleton_rows(c, t);
        // A failed read is passed over in silence, as nothing but a log line depends on it.
        if (rows.ok() && rows->empty())
            TLOG_WARN(kLog, "Table `{}` holds no row; the seeding writes its defaults", t.name);
    }
}

}  // namespace

Result<RepairReport> repair_damage(Connection& c, const RepairOptions& options) {
    auto damaged = anything_damaged(c);
    if (!damaged.ok()) return std::move(damaged).error();
    if (!*damaged) {
        report_missing_singletons(c, options);
        return RepairReport{};
    }
    if (auto r = c.exec("PRAGMA foreign_keys = OFF"); !r.ok()) return std::move(r).error();
    auto restore = [&c] { (void)c.exec("PRAGMA foreign_keys = ON"); };
    // IMMEDIATE keeps other writers out from the start, so the rows that are scanned are still the
    // same when they are written.
    if (auto r = c.exec("BEGIN IMMEDIATE"); !r.ok()) {
        restore();
        return std::move(r).error();
    }
    auto report = repair_all(c, options);
    if (report.ok()) {
        // A failed COMMIT becomes the result, so the branch below also rolls back a transaction
        // that SQLite left open.
        if (auto r = c.exec("COMMIT"); !r.ok()) report = std::move(r).error();
    }
    // The result of the rollback is ignored: the caller should get the first error, and SQLite may
    // already have rolled back by itself.
    if (!report.ok()) (void)c.exec("ROLLBACK");
    restore();
    if (report.ok()) {
        // Runs after the commit, so a one-row table whose only row was just deleted is reported as
        // well.
        report_missing_singletons(c, options);
        TLOG_INFO(kLog, "Repaired {} damaged value(s) and left out {} row(s)", report->repaired, report->left_out);
    }
    return report;
}

}  // namespace tarnel::repos

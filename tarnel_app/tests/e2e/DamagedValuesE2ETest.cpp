// Every kind of damaged value in every column of every table, generated from
// the schema's own description (a new column is covered by the same cases),
// through the real binary: a runtime folder of a real start (a server, an
// instance, the custom Java that runs servers) gets one sound row per case in
// each table, every folder the library's rows name, and the damage, written
// with plain SQL. The next start is ready, every listing answers, every
// instance and server folder is listed, each damage is logged once naming its
// table, row and column, and the start after it finds nothing to repair.

#include "tarnel_app/tests/e2e/ServerService.hpp"

#include <algorithm>
#include <deque>
#include <map>

#include "tarnel_repos/engine/Schema.hpp"
#include "tarnel_repos/sqlite/Value.hpp"

namespace tarnel::testing {
namespace {

using repos::FieldDesc;
using repos::TableDesc;
using repos::Value;

enum class Damage { WrongType, Null, NotUtf8, PastCap, OutsideWords, Dangling, NotAFolderName };

bool is_key_relation(const repos::RelationDesc& r) { return r.kind == repos::RelationKind::ToOne && !r.back; }

const repos::RelationDesc* relation_of(const TableDesc& t, const std::string& field) {
    for (const auto& r : t.relations)
        if (is_key_relation(r) && std::find(r.local.begin(), r.local.end(), field) != r.local.end()) return &r;
    return nullptr;
}

// The damaged value of `f` of this kind; none when the kind does not apply to the column.
std::optional<Value> damaged_value(const TableDesc& t, const FieldDesc& f, Damage d) {
    using T = repos::ScalarType;
    // SQLite keeps an integer primary key (a generated id) an integer: no file holds it damaged.
    if (f.def == repos::DefaultKind::Autoincrement) return std::nullopt;
    switch (d) {
        case Damage::WrongType:
            switch (f.type) {
                case T::String: return Value(repos::Bytes{'g'});
                case T::Bytes: return Value(std::int64_t{5});
                case T::DateTime: return Value(std::string("never"));
                case T::Int:
                case T::Boolean: break;
            }
            return Value(std::string("not a number"));
        case Damage::Null:
            if (f.optional) return std::nullopt;
            return Value{};
        case Damage::NotUtf8:
            // A folder's name is bytes, as the file system keeps it.
            if (f.type != T::String || !f.folder_in.empty()) return std::nullopt;
            return Value(std::string("g\xc3\x28"));
        case Damage::NotAFolderName:
            if (f.folder_in.empty() && !f.one_name) return std::nullopt;
            return Value(std::string("../g"));
        case Damage::PastCap:
            if (f.type == T::String) return Value(std::string(repos::cap_bytes(f.cap) + 1, 'g'));
            if (f.type == T::Bytes) return Value(repos::Bytes(repos::cap_bytes(f.cap) + 1, 0));
            return std::nullopt;
        case Damage::OutsideWords:
            if (f.words.empty()) return std::nullopt;
            return Value(std::string("no-such-word"));
        case Damage::Dangling:
            if (!relation_of(t, f.name)) return std::nullopt;
            if (f.type == T::Int) return Value(std::int64_t{987654});
            return Value(std::string("no-such-row"));
    }
    return std::nullopt;
}

std::size_t size_of(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return s->size();
    if (const auto* b = std::get_if<repos::Bytes>(&v)) return b->size();
    return 8;
}

// The database file of a stopped service, through SQLite itself.
class SqlFile {
public:
    explicit SqlFile(const fs::path& runtime) {
        if (sqlite3_open((runtime / "vxl_conf.db").c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
    }
    ~SqlFile() { sqlite3_close(db_); }
    SqlFile(const SqlFile&) = delete;

    void exec(const std::string& sql) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        const std::string text = message ? message : "";
        sqlite3_free(message);
        if (rc != SQLITE_OK) throw std::runtime_error(text + " in: " + sql);
    }
    void run(const std::string& sql, const std::vector<Value>& params) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        for (std::size_t i = 0; i < params.size(); ++i) bind(st, static_cast<int>(i) + 1, params[i]);
        const int rc = sqlite3_step(st);
        const std::string message = sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(message + " in: " + sql);
    }
    std::int64_t last_rowid() const { return sqlite3_last_insert_rowid(db_); }
    Value single(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
        Value out;
        if (sqlite3_step(st) == SQLITE_ROW) {
            switch (sqlite3_column_type(st, 0)) {
                case SQLITE_INTEGER: out = std::int64_t{sqlite3_column_int64(st, 0)}; break;
                case SQLITE_TEXT:
                    out = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
                    break;
                default: break;
            }
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    static void bind(sqlite3_stmt* st, int i, const Value& v) {
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            sqlite3_bind_int64(st, i, *n);
        } else if (const auto* d = std::get_if<double>(&v)) {
            sqlite3_bind_double(st, i, *d);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        } else if (const auto* b = std::get_if<repos::Bytes>(&v)) {
            sqlite3_bind_blob(st, i, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, i);
        }
    }
    sqlite3* db_ = nullptr;
};

// A sound row of a table: what each of its fields holds.
struct Row {
    std::int64_t rowid = 0;
    std::map<std::string, Value> values;
};

// Writes sound rows of any table: every field its type's plain value (a
// required enumerated one its first word, an optional one nothing), a key
// field a value of its own, a foreign key the key of a row of the other
// table (a row of its own when the key is all the row is unique by), and a
// folder for each row of the library.
class RowMaker {
public:
    RowMaker(SqlFile& db, fs::path runtime, fs::path instance_json)
        : db_(db), runtime_(std::move(runtime)), instance_json_(std::move(instance_json)) {}

    Row make(const TableDesc& t) {
        Row row;
        const int n = ++made_;
        std::string cols, marks;
        std::vector<Value> params;
        for (const auto& f : t.fields) {
            if (f.def == repos::DefaultKind::Autoincrement) continue;
            Value v = sound_value(t, f, n);
            if (!f.folder_in.empty()) place_folder(f.folder_in, std::get<std::string>(v));
            cols += (cols.empty() ? "" : ", ") + repos::quote_ident(f.name);
            marks += marks.empty() ? "?" : ", ?";
            row.values[f.name] = v;
            params.push_back(std::move(v));
        }
        db_.run("INSERT INTO " + repos::quote_ident(t.name) + " (" + cols + ") VALUES (" + marks + ")", params);
        row.rowid = db_.last_rowid();
        for (const auto& f : t.fields)
            if (f.def == repos::DefaultKind::Autoincrement) row.values[f.name] = Value(row.rowid);
        return row;
    }

private:
    Value sound_value(const TableDesc& t, const FieldDesc& f, int n) {
        if (const auto* r = relation_of(t, f.name)) {
            const TableDesc& target = repos::table(r->target);
            const Row& parent = owns_its_parent(t, *r) ? parents_.emplace_back(make(target)) : anchor(target);
            const auto at = std::find(r->local.begin(), r->local.end(), f.name) - r->local.begin();
            return parent.values.at(r->remote[static_cast<std::size_t>(at)]);
        }
        using T = repos::ScalarType;
        const bool keyed = is_keyed(t, f.name);
        if (f.optional && !keyed) return Value{};
        if (!f.words.empty()) return Value(f.words.front());
        switch (f.type) {
            case T::String: return Value("g" + std::to_string(n));
            case T::Int: return Value(std::int64_t{keyed ? 100000 + n : 1});
            case T::Boolean:
            case T::DateTime: return Value(std::int64_t{0});
            case T::Bytes: break;
        }
        return Value(repos::Bytes{0});
    }

    static bool is_keyed(const TableDesc& t, const std::string& field) {
        for (const auto& k : t.unique)
            if (std::find(k.fields.begin(), k.fields.end(), field) != k.fields.end()) return true;
        return false;
    }
    // The row is unique by the relation's key alone: each row needs a parent row of its own.
    static bool owns_its_parent(const TableDesc& t, const repos::RelationDesc& r) {
        for (const auto& k : t.unique) {
            bool within = true;
            for (const auto& f : k.fields)
                within = within && std::find(r.local.begin(), r.local.end(), f) != r.local.end();
            if (within) return true;
        }
        return false;
    }
    const Row& anchor(const TableDesc& t) {
        if (auto it = anchors_.find(t.name); it != anchors_.end()) return it->second;
        Row made = make(t);
        return anchors_.emplace(t.name, std::move(made)).first->second;
    }
    void place_folder(const std::string& root, const std::string& name) {
        const fs::path folder = runtime_ / root / name;
        if (root == "instances") {
            fs::create_directories(folder);
            fs::copy_file(instance_json_, folder / "instance.json");
        } else {
            put_file(folder / "server" / "server.properties", "motd=generated\n");
        }
    }

    SqlFile& db_;
    fs::path runtime_;
    fs::path instance_json_;
    int made_ = 0;
    std::map<std::string, Row> anchors_;
    std::deque<Row> parents_;
};

// One damaged value: a column of a row, and the log line that names it.
struct Case {
    const TableDesc* table;
    const FieldDesc* field;
    Value value;
    std::string line;  // "Table `T`, row K: column "
};

std::string key_text(const TableDesc& t, const std::map<std::string, Value>& values) {
    std::string out;
    for (const auto& k : t.primary_key())
        out += (out.empty() ? "" : ", ") + k + "=" + repos::describe_capped(repos::ValueRef(values.at(k)));
    return out;
}

// The log lines of `log` that start naming `c` and name its column.
std::size_t lines_naming(const std::string& log, const Case& c) {
    std::size_t n = 0;
    for (const auto& line : lines_of(log)) {
        const auto at = line.find(c.line);
        if (at == std::string::npos) continue;
        if (line.find("`" + c.field->name + "`", at + c.line.size()) != std::string::npos) ++n;
    }
    return n;
}

std::size_t folders_in(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n += e.is_directory() ? 1 : 0;
    return n;
}

// A prepared runtime folder of a real start, damaged and started again case by case.
class DamagedValuesE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new ServerService();
        ServerService& s = *service_;
        s.create("srv");
        const json version = {{"Version", {{"Standard", {{"release", "1.20.1"}, {"modloaders", json::array()}}}}}};
        s.data(s.mutation("instance.createInstance",
                          {{"name", "inst"}, {"use_loaded_icon", false}, {"notes", ""}, {"version", version}}));
        s.svc.reset();
        prepared_ = new TempDir();
        fs::copy(s.dir.path(), prepared_->path() / "made", fs::copy_options::recursive);
    }
    static void TearDownTestSuite() {
        delete service_;
        delete prepared_;
    }

    ServerService& s() { return *service_; }
    fs::path runtime() { return service_->dir.path(); }

    void restore() {
        fs::remove_all(runtime());
        fs::copy(prepared_->path() / "made", runtime(), fs::copy_options::recursive);
    }
    fs::path instance_json() {
        for (const auto& e : fs::directory_iterator(runtime() / "instances"))
            if (fs::exists(e.path() / "instance.json")) return e.path() / "instance.json";
        throw std::runtime_error("no instance folder");
    }

    // Starts on the damaged folder and checks what every start must give;
    // returns the log of that start.
    std::string start_and_check(const char* which) {
        SCOPED_TRACE(which);
        fs::remove_all(runtime() / "__vxl_logs__");
        s().start_service();
        if (::testing::Test::HasFatalFailure()) return {};
        for (const auto& key : kEveryListing) {
            const json answer = s().query(key);
            EXPECT_EQ(answer["type"], "response") << key << ": " << answer.dump().substr(0, 2000);
        }
        EXPECT_EQ(s().data(s().query("instance.getAllInstances")).size(), folders_in(runtime() / "instances"));
        EXPECT_EQ(s().data(s().query("server.getAllServers")).size(), folders_in(runtime() / "servers"));
        s().svc.reset();
        return read_logs(runtime());
    }

    // The folder with one sound row per case and the cases' damage, then two starts.
    void run(const std::vector<std::pair<const TableDesc*, const FieldDesc*>>& columns, Damage damage) {
        restore();
        std::vector<Case> cases;
        {
            SqlFile db(runtime());
            if (damage == Damage::Null) {
                // A file written without the constraints (by an older program, by hand).
                db.exec("PRAGMA writable_schema = ON;"
                        "UPDATE sqlite_master SET sql = replace(sql, 'NOT NULL', '') WHERE type = 'table';"
                        "PRAGMA writable_schema = OFF;");
            }
        }
        {  // closed before the starts
            SqlFile db(runtime());
            RowMaker rows(db, runtime(), instance_json());
            for (const auto& [t, f] : columns) {
                auto value = damaged_value(*t, *f, damage);
                if (!value) continue;
                Row row;
                if (t->singleton) {
                    const Value rowid = db.single("SELECT rowid FROM " + repos::quote_ident(t->name));
                    row.rowid = std::get<std::int64_t>(rowid);
                    for (const auto& k : t->primary_key()) row.values[k] = t->field(k)->literal;
                } else {
                    row = rows.make(*t);
                }
                db.run("UPDATE " + repos::quote_ident(t->name) + " SET " + repos::quote_ident(f->name) +
                           " = ? WHERE rowid = ?",
                       {*value, Value(row.rowid)});
                row.values[f->name] = *value;
                std::string line = "Table `" + t->name + "`, row " + key_text(*t, row.values) + ": column ";
                cases.push_back({t, f, std::move(*value), std::move(line)});
            }
        }
        ASSERT_FALSE(cases.empty());
        ::testing::Test::RecordProperty("damaged_values", static_cast<int>(cases.size()));

        const std::string first = start_and_check("the damaged start");
        for (const auto& c : cases)
            EXPECT_EQ(lines_naming(first, c), 1u) << c.table->name << "." << c.field->name << ": " << c.line;
        const std::string second = start_and_check("the next start");
        EXPECT_EQ(second.find("Table `"), std::string::npos) << "the next start repaired again";
    }

    // Every column of every table, in batches of at most `budget` bytes of damage.
    void run_every_column(Damage damage, std::size_t budget = SIZE_MAX) {
        std::vector<std::pair<const TableDesc*, const FieldDesc*>> batch;
        std::size_t bytes = 0, covered = 0;
        for (const auto& t : repos::all_tables()) {
            for (const auto& f : t.fields) {
                if (t.singleton && f.name == t.primary_key().front()) continue;  // the one-row cases below
                auto value = damaged_value(t, f, damage);
                if (!value) continue;
                if (!batch.empty() && bytes + size_of(*value) > budget) {
                    run(batch, damage);
                    batch.clear();
                    bytes = 0;
                }
                batch.emplace_back(&t, &f);
                bytes += size_of(*value);
                ++covered;
            }
        }
        if (!batch.empty()) run(batch, damage);
        EXPECT_GT(covered, 0u);
    }

    static ServerService* service_;
    static TempDir* prepared_;
};
ServerService* DamagedValuesE2E::service_ = nullptr;
TempDir* DamagedValuesE2E::prepared_ = nullptr;

TEST_F(DamagedValuesE2E, WrongTypes) { run_every_column(Damage::WrongType); }
TEST_F(DamagedValuesE2E, NullsInRequiredColumns) { run_every_column(Damage::Null); }
TEST_F(DamagedValuesE2E, TextsThatAreNotUtf8) { run_every_column(Damage::NotUtf8); }
// The documents' caps are megabytes: a few of them per start.
TEST_F(DamagedValuesE2E, ValuesPastTheirReadCap) { run_every_column(Damage::PastCap, 40u << 20); }
TEST_F(DamagedValuesE2E, WordsOutsideTheirSet) { run_every_column(Damage::OutsideWords); }
TEST_F(DamagedValuesE2E, ForeignKeysToMissingRows) { run_every_column(Damage::Dangling); }
TEST_F(DamagedValuesE2E, FolderNamesThatLeaveTheirLibrary) { run_every_column(Damage::NotAFolderName); }

// A one-row table whose row is under another key, missing or doubled: the
// row under its key again, keeping what it holds and the default group.
TEST_F(DamagedValuesE2E, OneRowTables) {
    for (const auto& t : repos::all_tables()) {
        if (!t.singleton) continue;
        const std::string name = repos::quote_ident(t.name);
        const std::string key = t.primary_key().front();
        const std::string lead = "Table `" + t.name + "`";
        struct Shape {
            const char* name;
            std::string sql;
            std::string line;  // logged once
        };
        const std::vector<Shape> shapes = {
            {"under another key", "UPDATE " + name + " SET " + repos::quote_ident(key) + " = 7",
             lead + ", row " + key + "=7: column `" + key + "`"},
            {"doubled",
             "CREATE TEMP TABLE copied AS SELECT * FROM " + name + "; UPDATE copied SET " + repos::quote_ident(key) +
                 " = 1; INSERT INTO " + name + " SELECT * FROM copied",
             lead + ", row " + key + "=1: column `" + key + "`"},
            {"missing", "DELETE FROM " + name, lead + " holds no row"},
        };
        for (const auto& shape : shapes) {
            SCOPED_TRACE(t.name + " " + shape.name);
            restore();
            SqlFile(runtime()).exec(shape.sql);
            const std::string first = start_and_check("the damaged start");
            std::size_t logged = 0;
            for (const auto& line : lines_of(first)) logged += line.find(shape.line) != std::string::npos ? 1 : 0;
            EXPECT_EQ(logged, 1u) << shape.line;
            {
                SqlFile db(runtime());
                EXPECT_EQ(db.single("SELECT COUNT(*) FROM " + name), Value(std::int64_t{1}));
                EXPECT_EQ(db.single("SELECT " + repos::quote_ident(key) + " FROM " + name), t.field(key)->literal);
                EXPECT_EQ(db.single("SELECT COUNT(*) FROM InstanceGroup WHERE name = 'localize\xE2\x9E\xBD" "default'"),
                          Value(std::int64_t{1}));
            }
            const std::string second = start_and_check("the next start");
            EXPECT_EQ(second.find("Table `"), std::string::npos) << "the next start repaired again";
        }
    }
}

}  // namespace
}  // namespace tarnel::testing

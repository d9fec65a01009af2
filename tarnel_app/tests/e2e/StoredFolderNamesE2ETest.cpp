// Names of folders read from storage that are no folder name (`../x`, an
// absolute path, `..`, a NUL, ...), through the real binary. The columns are
// those the schema marks as naming a folder of the library, so that the next
// one is covered by the same cases; the records are those whose names the
// service joins to a folder. Each damaged library is started once, and every
// operation on the row runs on it: the start is ready, nothing outside the
// runtime folder (nor outside the row's library) is touched, a row that can
// keep its folder gets it again and is listed once, and one that cannot is
// gone.

#include "tarnel_app/tests/e2e/ServerService.hpp"

#include <sys/stat.h>

#include <functional>
#include <map>

#include "tarnel_repos/engine/Schema.hpp"

// A namespace of its own: the end-to-end tests are compiled in batches.
namespace tarnel::testing::stored_names {
namespace {

using namespace std::string_literals;

// A folder with files that nothing may touch: every entry's kind, size and
// modification time, as the folder held them when made.
class Sentinel {
public:
    explicit Sentinel(fs::path dir) : dir_(std::move(dir)) {
        put_file(dir_ / "keep.txt", "the user's file");
        put_file(dir_ / "inner" / "deep.txt", "another");
        taken_ = take();
    }
    ~Sentinel() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Sentinel(const Sentinel&) = delete;

    const fs::path& dir() const { return dir_; }
    // Whether every entry is as it was made (a removed, added or written entry differs).
    bool unchanged() const { return take() == taken_; }

private:
    std::map<std::string, std::string> take() const {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0) continue;
            out[it->path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        }
        if (ec || !fs::is_directory(dir_)) out["<missing>"] = ec.message();
        return out;
    }

    fs::path dir_;
    std::map<std::string, std::string> taken_;
};

// What no folder name is, given the name `x` of a sentinel one level up from
// the library and `own`, the folder the row had.
std::vector<std::pair<std::string, std::string>> hostile_names(const std::string& x, const fs::path& beside,
                                                               const std::string& own) {
    return {
        {"one parent", "../" + x},
        {"two parents", "../../" + x},
        {"an absolute path", beside.string()},
        {"two components", own + "/sub"},
        {"the folder itself", "."},
        {"the parent", ".."},
        {"empty", ""},
        {"a trailing slash", own + "/"},
        {"a NUL", own + "\0/../.."s},
        {"300 bytes", std::string(300, 'n')},
    };
}

// The row of a library (the folder that a column names entries of) in the
// prepared runtime folder: its procedures' prefix, its folder and its id.
struct FolderRow {
    std::string kind;  // "instance" or "server"
    std::string folder;
    int id = 0;
};

// A member of an answer that may be an error's (never a throw that ends the table).
json member(const json& j, const char* key) { return j.is_object() && j.contains(key) ? j[key] : json(); }

std::vector<json> listed(ServerService& s, const std::string& kind) {
    const json all = s.data(s.query(kind == "instance" ? "instance.getAllInstances" : "server.getAllServers"));
    return std::vector<json>(all.begin(), all.end());
}

std::size_t listings_of(ServerService& s, const FolderRow& l) {
    std::size_t n = 0;
    for (const auto& e : listed(s, l.kind)) n += member(e, "id") == l.id ? 1 : 0;
    return n;
}

std::size_t folders_in(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n += e.is_directory() ? 1 : 0;
    return n;
}

std::int64_t rows_with_id(const fs::path& runtime, const std::string& table, int id) {
    sqlite3* db = nullptr;
    if (sqlite3_open((runtime / "vxl_conf.db").c_str(), &db) != SQLITE_OK) return -1;
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    std::int64_t n = -1;
    const std::string sql = "SELECT COUNT(*) FROM " + repos::quote_ident(table) + " WHERE id = " + std::to_string(id);
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Every operation on a row that kept its folder: listed once, its details,
// an update and a launch (of an instance), its deletion.
void operate_on_kept_row(ServerService& s, const FolderRow& l) {
    const fs::path root = s.dir.path() / (l.kind + "s");
    EXPECT_EQ(listings_of(s, l), 1u);
    EXPECT_EQ(listed(s, l.kind).size(), folders_in(root));
    EXPECT_TRUE(fs::is_directory(root / l.folder));
    if (l.kind == "instance") {
        s.data(s.query("instance.getInstanceDetails", l.id));
        s.data(s.mutation("instance.updateInstance", {{"instance", l.id}, {"name", {{"Set", "Renamed"}}}}));
        EXPECT_TRUE(s.eventually([&] { return fs::is_directory(root / "Renamed"); }));
        EXPECT_EQ(member(s.data(s.query("instance.getInstanceDetails", l.id)), "name"), "Renamed");
        // Refused for want of an account; what matters is where it looks.
        (void)s.mutation("instance.launchInstance", {{"id", l.id}});
        s.data(s.mutation("instance.deleteInstance", l.id));
        EXPECT_TRUE(s.eventually([&] { return listings_of(s, l) == 0 && !fs::exists(root / "Renamed"); }));
    } else {
        EXPECT_EQ(member(member(s.data(s.query("server.getServerDetails", l.id)), "state"), "status"), "stopped");
        s.data(s.mutation("server.deleteServer", l.id));
        EXPECT_TRUE(s.eventually([&] { return listings_of(s, l) == 0 && !fs::exists(root / l.folder); }));
    }
}

// A row whose folder is gone and whose name cannot be one: gone too, and no
// operation on its id reaches a folder.
void operate_on_lost_row(ServerService& s, const FolderRow& l, const std::string& table) {
    EXPECT_EQ(listings_of(s, l), 0u);
    EXPECT_EQ(rows_with_id(s.dir.path(), table, l.id), 0);
    if (l.kind == "instance") {
        EXPECT_EQ(s.query("instance.getInstanceDetails", l.id)["type"], "error");
        (void)s.mutation("instance.updateInstance", {{"instance", l.id}, {"name", {{"Set", "Renamed"}}}});
        (void)s.mutation("instance.launchInstance", {{"id", l.id}});
        (void)s.mutation("instance.deleteInstance", l.id);
    } else {
        EXPECT_EQ(s.query("server.getServerDetails", l.id)["type"], "error");
        (void)s.mutation("server.deleteServer", l.id);
    }
    EXPECT_EQ(rows_with_id(s.dir.path(), table, l.id), 0);
}

class StoredFolderNamesE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new ServerService();
        ServerService& s = *service_;
        const int server = s.create("srv");
        const json version = {{"Version", {{"Standard", {{"release", "1.20.1"}, {"modloaders", json::array()}}}}}};
        const int instance = s.data(s.mutation("instance.createInstance", {{"name", "inst"}, {"use_loaded_icon", false},
                                                                             {"notes", ""}, {"version", version}}))
                                 .get<int>();
        libraries_ = new std::map<std::string, FolderRow>{
            {"instances", {"instance", "inst", instance}},
            {"servers", {"server", s.server_dir("srv").filename().string(), server}},
        };
        s.svc.reset();
        prepared_ = new TempDir();
        fs::copy(s.dir.path(), prepared_->path() / "made", fs::copy_options::recursive);
    }
    static void TearDownTestSuite() {
        delete service_;
        delete prepared_;
        delete libraries_;
    }

    ServerService& s() { return *service_; }
    fs::path runtime() { return service_->dir.path(); }
    void restore() {
        fs::remove_all(runtime());
        fs::copy(prepared_->path() / "made", runtime(), fs::copy_options::recursive);
    }

    static ServerService* service_;
    static TempDir* prepared_;
    static std::map<std::string, FolderRow>* libraries_;  // by the folder of the library
};
ServerService* StoredFolderNamesE2E::service_ = nullptr;
TempDir* StoredFolderNamesE2E::prepared_ = nullptr;
std::map<std::string, FolderRow>* StoredFolderNamesE2E::libraries_ = nullptr;

// Every column that names a folder, each given every name that is no folder
// name, with the row's folder in place (it is the row's again) and gone (the
// row goes with it). One start per name and state, for every column at once.
TEST_F(StoredFolderNamesE2E, EveryFolderColumnGivenANameThatIsNoFolder) {
    const std::string x = "victim-" + runtime().filename().string();
    const Sentinel beside(runtime().parent_path() / x);  // `../../x`, and the absolute path

    struct Column {
        const repos::TableDesc* table;
        const repos::FieldDesc* field;
        FolderRow library;
    };
    std::vector<Column> columns;
    for (const auto& t : repos::all_tables())
        for (const auto& f : t.fields) {
            if (f.folder_in.empty()) continue;
            const auto library = libraries_->find(f.folder_in);
            ASSERT_NE(library, libraries_->end()) << t.name << "." << f.name << " names a folder of " << f.folder_in
                                                  << ", which this test has no row in";
            columns.push_back({&t, &f, library->second});
        }
    ASSERT_FALSE(columns.empty());

    const std::size_t names = hostile_names(x, beside.dir(), "own").size();
    for (std::size_t n = 0; n < names; ++n) {
        for (const bool folder_kept : {true, false}) {
            restore();
            const Sentinel inside(runtime() / x);  // `../x` from a library
            std::string what;
            for (const auto& c : columns) {
                const auto [name_kind, name] = hostile_names(x, beside.dir(), c.library.folder)[n];
                what = name_kind;
                if (!folder_kept) fs::remove_all(runtime() / c.field->folder_in / c.library.folder);
                sqlite3* db = nullptr;
                ASSERT_EQ(sqlite3_open((runtime() / "vxl_conf.db").c_str(), &db), SQLITE_OK);
                sqlite3_stmt* st = nullptr;
                const std::string sql = "UPDATE " + repos::quote_ident(c.table->name) + " SET " +
                                        repos::quote_ident(c.field->name) + " = ? WHERE id = " +
                                        std::to_string(c.library.id);
                ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
                sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
                EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
                sqlite3_finalize(st);
                sqlite3_close(db);
            }
            SCOPED_TRACE(what + (folder_kept ? ", the folder in place" : ", the folder gone"));
            s().start_service();
            if (HasFatalFailure()) return;
            for (const auto& c : columns) {
                SCOPED_TRACE(c.table->name + "." + c.field->name);
                EXPECT_TRUE(s().log_has("Table `" + c.table->name + "`, row id="));
                if (folder_kept) operate_on_kept_row(s(), c.library);
                else operate_on_lost_row(s(), c.library, c.table->name);
            }
            s().svc.reset();
            EXPECT_TRUE(inside.unchanged());
            EXPECT_TRUE(beside.unchanged());
            EXPECT_TRUE(fs::exists(runtime() / "vxl_conf.db"));
            for (const auto& c : columns) EXPECT_TRUE(fs::is_directory(runtime() / c.field->folder_in));
        }
    }
}

// An instance folder whose name is not UTF-8 is listed, as invalid under a
// readable form of its name, once across starts, and can be deleted.
TEST_F(StoredFolderNamesE2E, AnInstanceFolderWhoseNameIsNotUtf8IsListed) {
    restore();
    const fs::path instances = runtime() / "instances";
    const fs::path odd = instances / std::string("caf\xe9");
    fs::create_directories(odd);
    fs::copy_file(instances / libraries_->at("instances").folder / "instance.json", odd / "instance.json");
    const auto the_odd_one = [&]() -> std::vector<json> {
        std::vector<json> out;
        for (const auto& e : listed(s(), "instance"))
            if (member(e, "name") == "caf\\xe9") out.push_back(e);
        return out;
    };
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the first start" : "the next start");
        s().start_service();
        if (HasFatalFailure()) return;
        const auto found = the_odd_one();
        ASSERT_EQ(found.size(), 1u) << json(listed(s(), "instance")).dump();
        const json status = member(found[0], "status");
        EXPECT_EQ(member(status, "status"), "invalid") << found[0].dump();
        const json why = member(member(status, "value"), "Other");
        EXPECT_NE(why.is_string() ? why.get<std::string>().find("caf\\xe9") : std::string::npos, std::string::npos)
            << found[0].dump();
        EXPECT_EQ(listed(s(), "instance").size(), folders_in(instances));
        if (start == 1) {
            s().data(s().mutation("instance.deleteInstance", member(found[0], "id")));
            EXPECT_TRUE(s().eventually([&] { return the_odd_one().empty() && !fs::exists(odd); }));
        }
        s().svc.reset();
    }
}

// A record of the service on disk and the name inside it that the service
// joins to a folder: written with a name, then every operation that reaches
// the name. `outside` is the one sentinel the name may never reach; the
// other is the inside of the runtime folder, which some records may name.
struct Record {
    const char* what;
    // The hostile names of the record for a sentinel file `x` (its path below
    // the runtime folder's parent, and absolute).
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string& x, const fs::path& absolute)> names;
    std::function<void(ServerService&, const FolderRow& instance, const std::string& name)> write;
    std::function<void(ServerService&, const FolderRow& instance)> operate;
    bool runtime_reachable = false;  // the record may name any file of the runtime folder
};

void write_icon(ServerService& s, const FolderRow& instance, const std::string& name) {
    const fs::path file = s.dir.path() / "instances" / instance.folder / "instance.json";
    json config = json::parse(slurp_file(file));
    config["icon"] = name;
    put_file(file, config.dump(2));
}

// The icon's reads and its replacement (which removes the old icon), then the
// instance's deletion.
void operate_on_icon(ServerService& s, const FolderRow& instance) {
    EXPECT_EQ(listings_of(s, instance), 1u);
    s.data(s.query("instance.getInstanceDetails", instance.id));
    const auto icon = s.svc->request("GET", "/instance/instanceIcon?id=" + std::to_string(instance.id));
    EXPECT_EQ(icon.body.find("the user's file"), std::string::npos) << icon.body;
    s.data(s.mutation("instance.updateInstance", {{"instance", instance.id}, {"use_loaded_icon", {{"Set", true}}}}));
    s.data(s.mutation("instance.updateInstance", {{"instance", instance.id}, {"use_loaded_icon", {{"Set", false}}}}));
    s.data(s.mutation("instance.deleteInstance", instance.id));
    EXPECT_TRUE(s.eventually([&] { return listings_of(s, instance) == 0; }));
}

// A journal of files landed before their flush, naming `name` below `libraries`.
void write_journal(ServerService& s, const FolderRow&, const std::string& name) {
    const std::string path = name.starts_with("/") ? name : (s.dir.path() / "libraries").string() + "/" + name;
    put_file(s.dir.path() / "landing_journals" / "a.journal",
             "sha1 " + std::string(40, '0') + " - " + std::to_string(path.size()) + ":" + path + "\n");
}

const std::vector<Record>& records() {
    static const std::vector<Record> list = {
        {"instance.json: the icon's file name",
         [](const std::string& x, const fs::path& absolute) {
             return std::vector<std::pair<std::string, std::string>>{
                 {"one parent", "../" + x},
                 {"two parents", "../../" + x},
                 {"three parents", "../../../" + x},
                 {"an absolute path", absolute.string()},
                 {"two components", "instance/options.txt"},
                 {"the folder itself", "."},
                 {"the parent", ".."},
                 {"empty", ""},
                 {"a trailing slash", "instance/"},
                 {"a NUL", "icon.png\0/../../../"s + x},
                 {"300 bytes", std::string(300, 'n')},
             };
         },
         write_icon, operate_on_icon},
        {"a landing journal: the path of a landed file",
         [](const std::string& x, const fs::path& absolute) {
             // Climbing to the root and back into the runtime folder after a NUL.
             std::string climbed = absolute.string() + std::string(1, '\0');
             for (auto it = std::next(absolute.begin()); it != absolute.end(); ++it) climbed += "/..";
             return std::vector<std::pair<std::string, std::string>>{
                 {"two parents", "../../" + x},
                 {"an absolute path", absolute.string()},
                 {"a NUL", climbed + "/<runtime>/libraries/x.jar"},
             };
         },
         write_journal, [](ServerService&, const FolderRow&) {}, true},
    };
    return list;
}

// Every record whose name becomes a path, each given every name that leaves
// its folder: one start per record and name, then each operation that
// reaches the name.
TEST_F(StoredFolderNamesE2E, EveryRecordGivenANameThatLeavesItsFolder) {
    testkit::FakeHttpServer images;
    images.route("GET", "/icon.png",
                 testkit::FakeResponse::with_status(200, std::string("\x89PNG\r\n\x1a\n", 8) + "icon")
                     .header("content-type", "image/png"));
    const std::string x = "victim-" + runtime().filename().string();
    const Sentinel beside(runtime().parent_path() / x);
    const FolderRow& instance = libraries_->at("instances");
    for (const auto& r : records()) {
        for (auto [what, name] : r.names(x + "/keep.txt", beside.dir() / "keep.txt")) {
            SCOPED_TRACE(std::string(r.what) + ", " + what);
            restore();
            const Sentinel inside(runtime() / x);
            if (const auto at = name.find("<runtime>"); at != std::string::npos)
                name.replace(at, 9, runtime().string().substr(1));
            r.write(s(), instance, name);
            s().start_service();
            if (HasFatalFailure()) return;
            s().data(s().mutation("instance.loadIconUrl", images.url("/icon.png")));
            r.operate(s(), instance);
            s().svc.reset();
            EXPECT_TRUE(beside.unchanged());
            if (!r.runtime_reachable) EXPECT_TRUE(inside.unchanged());
        }
    }
}

}  // namespace
}  // namespace tarnel::testing::stored_names

// The library procedures and the icon routes of "instance." through the real
// binary: a runtime with instance folders scanned at start-up, calls over the
// RPC WebSocket, invalidations read from /invalidations, a fake `xdg-open`.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <map>
#include <set>
#include <thread>

#include <sqlite3.h>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// Only the leading signature is that of a PNG; the rest is plain text that no decoder would
// accept. Tests that expect these bytes to be served therefore rely on the service judging an
// image by how it starts.
const std::string kIconPng = std::string("\x89PNG\r\n\x1a\n", 8) + "image-bytes";

// The folder is the directory below instances, the name is what instance.json shows. Tests find
// ids by name and paths by folder, so the two must not be mixed up.
struct LibrarySpec {
    std::string folder;
    std::string name;
    std::optional<std::string> icon;
    // In UTC this is 2023-11-14 22:13:20, which the listing test compares as text.
    std::int64_t created = 1700000000;
    std::optional<domain::ModpackInfo> modpack;
};

// Owns a runtime folder, a fake product server, the service and two sockets to it, one for calls
// and one for invalidations. The calls have no lock and take the next message as their answer, so
// one thread at a time may use them. Ids are collected when the service starts; an instance
// created or renamed later is not found under its new name.
class LibraryService {
public:
    LibraryService(std::initializer_list<LibrarySpec> specs) : LibraryService(std::vector<LibrarySpec>(specs)) {}
    // All instance files are written before the service starts, because the start-up scan is what
    // registers them.
    explicit LibraryService(std::vector<LibrarySpec> specs) {
        for (const auto& s : specs) {
            domain::info::Instance cfg;
            cfg.name = s.name;
            cfg.icon = s.icon;
            cfg.modpack = s.modpack;
            cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(s.created));
            put_file(instance_dir(s.folder) / "instance.json", *instance::schema::make_instance_config(cfg));
        }
        // The fake file manager records what it was asked to open; "fail" in the path makes it fail.
        put_file(bin() / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + (dir_.path() / "opened").string() +
                                         "'\ncase \"$1\" in *fail*) exit 3;; esac\n"
                                         "case \"$1\" in *slow*) i=0; while [ ! -e '" + (dir_.path() / "release").string() +
                                         "' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done;; esac\nexit 0\n");
        ::chmod((bin() / "xdg-open").c_str(), 0755);
        // Metrics events sent by the service are accepted with an empty answer, so they do not
        // fail in the background of a test.
        product_.route("POST", "/v1/metrics/event", FakeResponse::with_status(204));
        start(specs.size());
        // With the recycle bin switched off, a deletion removes the folder itself, and tests can
        // look for its absence on disk.
        data("mutation", "settings.setSettings", Json::parse(R"({"deletionThroughRecycleBin":{"Set":false}})"));
    }

    // Ends the service at once, as a kill does.
    void kill() {
        ::kill(svc_->pid(), SIGKILL);
        (void)svc_->wait_exit(30s);
    }
    // Starts the service (again) and waits until it lists `instances` instances.
    void start(std::size_t instances) {
        // The sockets go before the process they talk to, and the old process is gone before the
        // new one starts, since both use the same folder and database. The ids are emptied so that
        // none from the earlier run survives.
        rpc_.reset();
        inv_.reset();
        svc_.reset();
        ids_.clear();
        // The folder with the fake xdg-open comes first in PATH, so it is found before a real one.
        // The rest of PATH is kept because the script needs sleep. XDG_DATA_HOME points into the
        // runtime folder too, away from the user's data.
        const std::string path = bin().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        svc_ = std::make_unique<ServiceProcess>(
            dir_.path(), ServiceProcess::Options{.args = {"--runtime_path", dir_.path().string(), "--base_api", product_.base_url()},
                                                 .env = {{"PATH", path}, {"XDG_DATA_HOME", (dir_.path() / "xdg").string()}}});
        rpc_.emplace(svc_->websocket("/rspc/ws"));
        // Polls for ten seconds at most and goes on either way; a listing that stays short shows
        // up in the checks of the test.
        testkit::eventually([&] { return data("query", "instance.getAllInstances").size() >= instances; }, 10s, 50ms);
        // Set-up may still announce something after this point, so tests that compare events begin
        // with a bare events() that discards it.
        inv_.emplace(svc_->websocket("/invalidations"));
        // The map is keyed by name, so two instances of the same name would share one entry.
        for (const auto& i : data("query", "instance.getAllInstances")) ids_[i["name"].get<std::string>()] = i["id"];
    }

    fs::path instance_dir(const std::string& folder) const { return dir_.path() / "instances" / folder; }
    fs::path root() const { return dir_.path(); }
    // An unknown name throws std::out_of_range, which gtest reports as a failure of the running
    // test.
    std::int32_t id(const std::string& name) const { return ids_.at(name); }
    ServiceProcess& svc() { return *svc_; }
    FakeHttpServer& product() { return product_; }
    // One line for each run of the fake xdg-open, in the order of the runs, failed ones included.
    std::vector<std::string> opened() const { return lines_of(slurp_file(dir_.path() / "opened")); }

    // The id is always 1, as one request is under way at a time. A null input leaves the member
    // out, which is how procedures without an argument are called. When no answer comes within 30
    // seconds the result is null.
    Json call(const std::string& method, const std::string& key, Json input = nullptr) {
        Json params = {{"path", key}};
        if (!input.is_null()) params["input"] = std::move(input);
        rpc_->send_text(Json{{"id", 1}, {"method", method}, {"params", params}}.dump());
        auto answer = rpc_->read(30s);
        if (!answer) return nullptr;
        return Json::parse(*answer)["result"];
    }
    // The expectation does not stop the test. After a failed call the caller goes on with the
    // error's own data, so a later check may fail as a consequence of this one.
    Json data(const std::string& method, const std::string& key, Json input = nullptr) {
        auto r = call(method, key, input);
        EXPECT_EQ(r["type"], "response") << key << " " << input.dump() << " -> " << r.dump();
        return r["data"];
    }
    // The causes of a failed call joined by ": "; its last segment names the endpoint.
    std::string error(const std::string& method, const std::string& key, Json input) {
        // Accepts internal failures alone, those with code 500; a refusal of the arguments, code
        // 400, counts as a test failure here.
        auto r = call(method, key, input);
        if (r["type"] != "error" || r["data"]["code"] != 500) {
            ADD_FAILURE() << key << " " << input.dump() << " -> " << r.dump();
            return "";
        }
        // The message is JSON carried as a string inside the answer, hence the second parse.
        const auto fe = Json::parse(r["data"]["message"].get<std::string>());
        const auto& causes = fe["cause"];
        EXPECT_EQ(causes.back()["display"], "endpoint " + key);
        EXPECT_EQ(causes.back()["debug"], "");
        std::string out;
        // Stops before the last cause, which was checked above. Causes "a", "b" and "endpoint x"
        // give "a: b". Adding to i, rather than subtracting from the size, keeps an empty list
        // from wrapping round.
        for (std::size_t i = 0; i + 1 < causes.size(); ++i)
            out += (out.empty() ? "" : ": ") + causes[i]["display"].get<std::string>();
        return out;
    }
    // The library's invalidations as "key" or "key args", until `wait` passes
    // without one; the content cache's own announcements are left out.
    std::vector<std::string> events(std::chrono::milliseconds wait = 500ms) {
        // The wait starts anew after each message, those left out included. An empty result means
        // that nothing arrived for that long, so each call costs at least the wait.
        std::vector<std::string> out;
        while (auto e = inv_->read(wait))
            if (auto text = library_event(*e)) out.push_back(*text);
        return out;
    }
    // Waits for an invalidation starting with `prefix`; the events up to it.
    std::vector<std::string> events_until(const std::string& prefix) {
        // The 20 seconds hold for each message. If none matches, the events so far are returned
        // all the same, so a caller that needs the match has to look at the last entry. What
        // follows the match stays on the socket for the next read.
        std::vector<std::string> out;
        while (auto e = inv_->read(20s)) {
            auto text = library_event(*e);
            if (!text) continue;
            out.push_back(*text);
            if (out.back().starts_with(prefix)) break;
        }
        return out;
    }
    // Gives the key alone when the arguments are null, as in "instance.getGroups", and else both,
    // as in "instance.getInstanceDetails 7". Keys of other modules and getInstanceMods give
    // nothing, because they come at moments the tests do not control.
    static std::optional<std::string> library_event(const std::string& message) {
        const auto j = Json::parse(message);
        const auto key = j["key"].get<std::string>();
        if (!key.starts_with("instance.") || key == "instance.getInstanceMods") return std::nullopt;
        return key + (j["args"].is_null() ? "" : " " + j["args"].dump());
    }
    // Each instance by name: (group id, library position, index).
    std::map<std::string, Json> placement() {
        // An instance in the default group has a number as its position; one in a folder has null
        // there and is ordered by its index.
        std::map<std::string, Json> out;
        for (const auto& i : data("query", "instance.getAllInstances"))
            out[i["name"].get<std::string>()] = Json::array({i["group_id"], i["library_position"], i["index"]});
        return out;
    }
    // Gives null when no group has the name, which tests use to show that a folder is gone.
    Json group_named(const std::string& name) {
        for (const auto& g : data("query", "instance.getGroups"))
            if (g["name"] == name) return g;
        return nullptr;
    }
    HttpResult get(const std::string& target) { return svc_->request("GET", target); }
    // Runs SQL on the service's database file beside the service.
    void sql(const std::string& statements) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_.path() / "vxl_conf.db").c_str(), &db), SQLITE_OK);
        // The service has the same file open. Waiting up to ten seconds for its lock avoids an
        // immediate SQLITE_BUSY.
        sqlite3_busy_timeout(db, 10000);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        // SQLite allocates the message and has to free it; a null pointer, left after success, is
        // allowed.
        sqlite3_free(message);
        sqlite3_close(db);
    }
    // The first column of each row of a query on the database file, as text.
    std::vector<std::string> query(const std::string& select) {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((dir_.path() / "vxl_conf.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        // SQLite calls this once for each row and stops the query if it returns anything but 0. A
        // NULL column arrives as a null pointer and is stored as the word NULL.
        auto each = [](void* rows, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(rows)->push_back(values[0] ? values[0] : "NULL");
            return 0;
        };
        EXPECT_EQ(sqlite3_exec(db, select.c_str(), each, &out, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        return out;
    }

private:
    fs::path bin() const { return dir_.path() / "bin"; }

    // Members are destroyed in reverse order: the sockets close, the service ends, the product
    // server stops, and the folder is removed when nothing uses it any more.
    TempDir dir_;
    FakeHttpServer product_;
    std::unique_ptr<ServiceProcess> svc_;
    std::optional<WsClient> rpc_, inv_;
    std::map<std::string, std::int32_t> ids_;
};

// The order counts as well, since tests compare whole event lists with this one.
const std::vector<std::string> kLibraryOrderChanged = {"instance.getGroups", "instance.getAllInstances"};

// A library of one plain instance, so the listing can be compared field by field. The second half
// sends arguments of the wrong type and expects neither an effect nor an event.
TEST(InstanceLibraryE2E, ListingsCarryEveryFieldInOrder) {
    LibraryService lib({{"alpha", "Alpha"}});
    lib.events();
    const auto D = lib.data("query", "instance.getDefaultGroup");
    ASSERT_TRUE(D.is_number_integer());
    // Asking again must give the same group and not make a second one.
    EXPECT_EQ(lib.data("query", "instance.getDefaultGroup"), D);
    // The default group is the root itself and no entry in it, so its position is null while the
    // instance in it has a number.
    EXPECT_EQ(lib.data("query", "instance.getGroups"),
              Json::parse(R"([{"id":)" + D.dump() + R"(,"name":"localize➽default","library_position":null}])"));

    const auto all = lib.data("query", "instance.getAllInstances");
    ASSERT_EQ(all.size(), 1u);
    std::vector<std::string> keys;
    // ordered_json keeps members in the order in which they came, so the order of the fields is
    // compared along with their names. Plain nlohmann::json would sort them.
    for (const auto& item : all[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "group_id", "index", "library_position", "name", "favorite", "status",
                                              "icon_revision", "last_played", "date_created", "date_updated",
                                              "seconds_played", "locked"}));
    EXPECT_EQ(all[0]["group_id"], D);
    EXPECT_TRUE(all[0]["library_position"].is_number_integer());
    // 1700000000 seconds after the epoch, written in UTC with whole seconds.
    EXPECT_EQ(all[0]["date_created"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(all[0]["status"], Json::parse(R"({"status":"valid","value":{"mc_version":null,"modloader":null,)"
                                            R"("modloader_version":null,"modpack":null,)"
                                            R"("state":{"state":"inactive","value":{"failed_task":null}}}})"));

    // Arguments are decoded before anything runs.
    struct Refused {
        const char* method;
        const char* key;
        Json input;
    };
    // All of these are well-formed JSON. 2147483648 is one more than a signed 32-bit integer can
    // hold, "Name" and "mods" differ from the accepted spelling in their case alone, and
    // "BeforeGroup" comes without the id it needs.
    const Refused refused[] = {
        {"query", "instance.getGroups", Json::object()},
        {"query", "instance.getDefaultGroup", 0},
        {"mutation", "instance.deleteGroup", "5"},
        {"mutation", "instance.deleteGroup", 5.5},
        {"mutation", "instance.deleteGroup", 2147483648LL},
        {"mutation", "instance.arrangeLibrary", "Name"},
        {"mutation", "instance.moveGroup", Json::parse(R"({"group":1,"target":"BeforeGroup"})")},
        {"mutation", "instance.openInstanceFolder", Json::parse(R"({"instance_id":1,"folder":"mods"})")},
        {"mutation", "instance.setFavorite", Json::parse(R"({"instance":1,"favorite":null})")},
    };
    for (const auto& r : refused) {
        // Uses call and not error, because a refused argument has code 400 and a plain message
        // instead of a list of causes.
        const auto answer = lib.call(r.method, r.key, r.input);
        EXPECT_EQ(answer["data"]["code"], 400) << r.key << " " << r.input.dump() << " -> " << answer.dump();
        EXPECT_EQ(answer["data"]["message"], "error deserializing procedure arguments");
    }
    EXPECT_TRUE(lib.events().empty());
}

// The library is scanned after the service announces itself ready; a listing
// asked for at once waits for the scan and holds every instance folder, on a
// fresh database and again once every folder has its row.
TEST(InstanceLibraryE2E, ListingRightAfterReadyHoldsTheWholeLibrary) {
    // Does not use LibraryService, whose start polls until the listing is complete and would hide
    // the very thing tested here.
    TempDir dir;
    FakeHttpServer product;
    product.route("POST", "/v1/metrics/event", FakeResponse::with_status(204));
    std::set<std::string> names;
    // 40 instances with 20 files each give the scan 800 files to look at, which makes it likely
    // that a listing that did not wait would come back short.
    for (int i = 0; i < 40; ++i) {
        domain::info::Instance cfg;
        cfg.name = "Pack " + std::to_string(i);
        put_file(dir.path() / "instances" / ("pack-" + std::to_string(i)) / "instance.json",
                 *instance::schema::make_instance_config(cfg));
        for (int m = 0; m < 20; ++m)
            put_file(dir.path() / "instances" / ("pack-" + std::to_string(i)) / "instance" / "mods" /
                         ("mod-" + std::to_string(m) + ".jar"),
                     "not a jar");
        names.insert(cfg.name);
    }
    // Holds no instance.json, so it must not appear; the exact counts below would show it.
    fs::create_directories(dir.path() / "instances" / "not-an-instance");

    std::map<std::string, Json> first_ids;
    // Both rounds use the same folder. The service of the first ends with the loop body, before
    // the second is started on its database.
    for (const char* start : {"fresh database", "every folder registered"}) {
        ServiceProcess svc(dir.path(),
                           {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()}});
        auto rpc = svc.websocket("/rspc/ws");
        // The first message on a new connection, with no poll before it, so nothing but the
        // service's own waiting can make the list complete.
        rpc.send_text(R"({"id":1,"method":"query","params":{"path":"instance.getAllInstances"}})");
        const auto answer = rpc.read(30s);
        ASSERT_TRUE(answer) << start;
        const auto result = Json::parse(*answer)["result"];
        ASSERT_EQ(result["type"], "response") << start << ": " << result.dump();

        std::map<std::string, Json> ids;
        // Three counts have to agree. Two rows of one name would merge in the map and two equal
        // ids in this set, so names, ids and rows are each compared with the 40 folders.
        std::set<Json> distinct;
        for (const auto& i : result["data"]) {
            ids[i["name"].get<std::string>()] = i["id"];
            distinct.insert(i["id"]);
            EXPECT_EQ(i["status"]["status"], "valid") << start << ": " << i.dump();
        }
        std::set<std::string> listed;
        for (const auto& [name, id] : ids) listed.insert(name);
        EXPECT_EQ(listed, names) << start;
        EXPECT_EQ(result["data"].size(), names.size()) << start;
        EXPECT_EQ(distinct.size(), names.size()) << start;
        // The second start finds every folder under the id it was given the first time.
        if (first_ids.empty())
            first_ids = ids;
        else
            EXPECT_EQ(ids, first_ids);
    }
}

// One library goes through the whole life of its folders. Each step builds on the groups left by
// the one before, so the order of the blocks cannot be changed freely.
TEST(InstanceLibraryE2E, FoldersAreMadeMovedRenamedAndDeleted) {
    LibraryService lib({{"a", "A"}, {"b", "B"}, {"c", "C"}, {"x", "X"}});
    const auto D = lib.data("query", "instance.getDefaultGroup");
    lib.events();

    // A folder at the place of the target, then the selection moved into it.
    const auto f1 = lib.data("mutation", "instance.createFolderFromInstances",
                             Json{{"instances", {lib.id("A"), lib.id("B")}}, {"targetInstanceId", lib.id("B")}});
    // The procedure answers with the id of the new group, which the later moves and the deletion
    // use.
    ASSERT_TRUE(f1.is_number_integer());
    auto g1 = lib.group_named("New Folder");
    ASSERT_FALSE(g1.is_null());
    EXPECT_EQ(g1["id"], f1);
    auto placed = lib.placement();
    // Inside a folder the position is null and the index counts from 0 in the order of the
    // selection.
    EXPECT_EQ(placed["A"], Json::array({f1, nullptr, 0}));
    EXPECT_EQ(placed["B"], Json::array({f1, nullptr, 1}));
    const auto sent = lib.events();
    // Only the first two events are compared, since others about the instances may follow them.
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 2), kLibraryOrderChanged);

    // The next one is "New Folder (1)", at the end of the root without a target.
    const auto f2 = lib.data("mutation", "instance.createFolderFromInstances", Json{{"instances", {lib.id("C"), lib.id("X")}}});
    auto g2 = lib.group_named("New Folder (1)");
    ASSERT_FALSE(g2.is_null());
    EXPECT_EQ(g2["id"], f2);
    // Positions are compared with each other and not with fixed numbers, so the test does not
    // depend on which numbers a move gives out.
    EXPECT_GT(g2["library_position"].get<int>(), lib.group_named("New Folder")["library_position"].get<int>());

    // Moving a folder before another, then back to the end.
    lib.events();
    lib.data("mutation", "instance.moveGroup", Json{{"group", f2}, {"target", {{"BeforeGroup", f1}}}});
    EXPECT_LT(lib.group_named("New Folder (1)")["library_position"].get<int>(),
              lib.group_named("New Folder")["library_position"].get<int>());
    EXPECT_EQ(lib.events(), kLibraryOrderChanged);
    // The folder is its own target here, so it stays where it is.
    lib.data("mutation", "instance.moveGroup", Json{{"group", f2}, {"target", {{"BeforeGroup", f2}}}});
    EXPECT_TRUE(lib.events().empty()) << "a move that changes nothing announces nothing";
    lib.data("mutation", "instance.moveGroup", Json{{"group", f2}, {"target", "EndOfLibrary"}});
    EXPECT_GT(lib.group_named("New Folder (1)")["library_position"].get<int>(),
              lib.group_named("New Folder")["library_position"].get<int>());

    // An instance out of a folder to the root: its folder keeps one instance and dissolves.
    lib.events();
    // The folder held C and X. With X gone C would be alone in it, so C goes to the default group
    // as well and the group's record disappears.
    lib.data("mutation", "instance.moveInstance", Json{{"instance", lib.id("X")}, {"target", {{"BeforeGroup", f1}}}});
    placed = lib.placement();
    EXPECT_EQ(placed["X"][0], D);
    EXPECT_EQ(placed["C"][0], D) << "a folder left with one instance is dissolved";
    EXPECT_TRUE(lib.group_named("New Folder (1)").is_null());

    // A name is kept as given (untrimmed); one that shows nothing is refused and publishes nothing.
    lib.events();
    lib.data("mutation", "instance.renameGroup", Json{{"group", f1}, {"name", " Renamed "}});
    EXPECT_EQ(lib.events(), kLibraryOrderChanged);
    EXPECT_FALSE(lib.group_named(" Renamed ").is_null());
    // An empty name and one of white space alone are refused with different messages, so both are
    // tried.
    EXPECT_EQ(lib.error("mutation", "instance.renameGroup", Json{{"group", f1}, {"name", ""}}), "group name cannot be empty");
    EXPECT_EQ(lib.error("mutation", "instance.renameGroup", Json{{"group", f1}, {"name", " \t"}}),
              "group name cannot be blank");
    EXPECT_TRUE(lib.events().empty());
    EXPECT_FALSE(lib.group_named(" Renamed ").is_null());

    // Deleting the folder keeps its instances, at the end of the default group.
    lib.data("mutation", "instance.deleteGroup", f1);
    placed = lib.placement();
    EXPECT_EQ(placed["A"][0], D);
    EXPECT_EQ(placed["B"][0], D);
    // With both folders gone only the default group is left.
    EXPECT_EQ(lib.data("query", "instance.getGroups").size(), 1u);
    EXPECT_EQ(lib.events(), kLibraryOrderChanged);
}

// A rename moves the folder and rewrites instance.json, then updates the row.
// Cut between the two (the update fails, or the service is killed while it
// runs), the instance keeps its id, and its folder and its name agree. A row
// whose folder is gone is named in the log.
TEST(InstanceLibraryE2E, ARenameCutShortKeepsTheInstance) {
    // Folder and name differ at first, as do "first" and "Second" on disk, so it is plain at each
    // step which side of the rename a path belongs to.
    LibraryService lib({{"first", "First"}});
    // Kept in a variable because the map of ids is not updated by a rename.
    const auto id = lib.id("First");
    const Json rename = {{"instance", id}, {"name", {{"Set", "Second"}}}};

    // The update fails: the folder moves back.
    lib.sql("CREATE TRIGGER refuse_rename BEFORE UPDATE OF shortpath ON Instance BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger makes the UPDATE fail with the text "refused", which has to reach the caller
    // among the causes. The folder has been moved by then, so the checks below look at the way
    // back.
    EXPECT_NE(lib.error("mutation", "instance.updateInstance", rename).find("refused"), std::string::npos);
    EXPECT_TRUE(fs::exists(lib.instance_dir("first") / "instance.json"));
    EXPECT_FALSE(fs::exists(lib.instance_dir("Second")));
    // This helper file belongs to a rename under way and must not stay behind once the rename is
    // undone.
    EXPECT_FALSE(fs::exists(lib.instance_dir("first") / ".renaming.json"));
    EXPECT_EQ(lib.query("SELECT shortpath FROM Instance"), std::vector<std::string>{"first"});
    EXPECT_EQ(lib.data("query", "instance.getInstanceDetails", id)["name"], "First");
    lib.sql("DROP TRIGGER refuse_rename");

    // Killed while the update runs (a trigger that never ends holds it there).
    lib.sql("CREATE TABLE spin(x); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000) "
            "INSERT INTO spin SELECT x FROM n; CREATE TRIGGER hold_rename BEFORE UPDATE OF shortpath ON Instance "
            "BEGIN SELECT count(*) FROM spin a, spin b, spin c, spin d; END;");
    // The table has 1,000 rows and the trigger joins it with itself four times, 10^12
    // combinations, so the update outlasts the test. The call blocks until the service is killed
    // and needs a thread of its own. Until the join, the main thread must keep off the socket for
    // calls.
    std::thread renaming([&] { lib.call("mutation", "instance.updateInstance", rename); });
    // Held at its row: the change's record says that the rows follow its files.
    const auto at_rows = [&] {
        // The folder may not exist yet. With an error code the iterator is then simply empty,
        // where the other overload would throw out of the poll.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(lib.root() / "change_journals", ec))
            // A record being written (its temporary sibling) does not say it yet.
            if (!e.path().filename().string().ends_with(".__vxl_tmp~") &&
                slurp_file(e.path()).find("\"decision\":\"commit\"") != std::string::npos)
                return true;
        return false;
    };
    testkit::eventually(at_rows, 30s, 20ms);
    ASSERT_TRUE(at_rows()) << "the rename never reached its row";
    // The folder has moved while the row still waits for its update, which is the state the kill
    // has to hit.
    ASSERT_TRUE(fs::exists(lib.instance_dir("Second"))) << "the folder never moved";
    ASSERT_FALSE(fs::exists(lib.instance_dir("first")));
    // The kill comes before the join: it closes the socket and so ends the read in the thread,
    // which would otherwise wait for its timeout.
    lib.kill();
    renaming.join();
    // The update was never committed, so the row still names the old folder while the new one is
    // on disk. The next start has to settle this.
    EXPECT_EQ(lib.query("SELECT shortpath FROM Instance"), std::vector<std::string>{"first"}) << "the row stayed behind";
    // The group id is taken from the row that exists, so the inserted row belongs to a real group
    // and lacks nothing but its folder.
    const auto group = lib.query("SELECT groupId FROM Instance").at(0);
    lib.sql("DROP TRIGGER hold_rename; DROP TABLE spin; INSERT INTO Instance (name, shortpath, \"index\", groupId) "
            "VALUES ('Gone', 'gone', 5, " + group + ")");

    // Waits for one instance and not two, because the row without a folder is not listed.
    lib.start(1);
    // The folder "Second" is matched to the old row. Registering it as new would give it another
    // id and lose what hangs on the first.
    EXPECT_EQ(lib.id("Second"), id);
    EXPECT_EQ(lib.data("query", "instance.getInstanceDetails", id)["name"], "Second");
    EXPECT_EQ(lib.data("query", "instance.getAllInstances").size(), 1u);
    // The row without a folder is kept in the database though it is not listed; the log is where
    // it is named.
    EXPECT_EQ(lib.query("SELECT shortpath FROM Instance ORDER BY id"), (std::vector<std::string>{"Second", "gone"}));
    EXPECT_FALSE(fs::exists(lib.instance_dir("Second") / ".renaming.json"));
    const std::string logs = read_logs(lib.root());
    EXPECT_NE(logs.find("has no folder gone in the instances folder"), std::string::npos);
    // And the instance renames as usual.
    lib.data("mutation", "instance.updateInstance", Json{{"instance", id}, {"name", {{"Set", "Third"}}}});
    // A leftover of the interrupted change would stand in the way of this rename.
    EXPECT_TRUE(fs::exists(lib.instance_dir("Third") / "instance.json"));
    EXPECT_EQ(lib.query("SELECT shortpath FROM Instance WHERE id = " + std::to_string(id)),
              std::vector<std::string>{"Third"});
}

// instance.json damaged between two starts: the start is READY, every
// instance is still listed under its id (those that cannot be read as
// invalid, naming the cause, and deletable), a member of the wrong type reads
// as its default with one warning, and the next start repairs nothing.
TEST(InstanceLibraryE2E, DamagedInstanceFilesAtAStartStayListed) {
    // One sound instance and four to be damaged in different ways: cut off, wrongly typed,
    // replaced by a pipe and replaced by a directory.
    LibraryService lib({{"good", "Good"}, {"cut", "Cut"}, {"typed", "Typed"}, {"pipe", "Pipe"}, {"dir", "Dir"}});
    // Copied out, because each start empties and refills the map, and the ids given before the
    // damage are what the listings are compared with.
    std::map<std::string, std::int32_t> ids;
    for (const char* name : {"Good", "Cut", "Typed", "Pipe", "Dir"}) ids[name] = lib.id(name);
    // Killed first, so the running service can neither notice the damage nor write the files
    // again.
    lib.kill();
    // Ends in the middle of a member, which the parser reports as an unexpected end and not as a
    // wrong character.
    put_file(lib.instance_dir("cut") / "instance.json", R"({"_version":"1","name":)");
    put_file(lib.instance_dir("typed") / "instance.json",
             R"({"_version":"1","name":"Typed","notes":5,"game_configuration":{"global_java_args":"no"}})");
    fs::remove(lib.instance_dir("pipe") / "instance.json");
    // Opening a pipe for reading waits until somebody writes to it. A service that opened
    // instance.json without looking at its type would hang in its start.
    ASSERT_EQ(::mkfifo((lib.instance_dir("pipe") / "instance.json").c_str(), 0600), 0);
    fs::remove(lib.instance_dir("dir") / "instance.json");
    fs::create_directory(lib.instance_dir("dir") / "instance.json");

    const std::string warning = "`notes` read as its default";
    for (const char* start : {"the start after the damage", "the start after that"}) {
        SCOPED_TRACE(start);
        // Expects all five, as a damaged file must not take its instance off the list.
        lib.start(ids.size());
        std::map<std::string, Json> listed;
        for (const auto& i : lib.data("query", "instance.getAllInstances")) {
            listed[i["name"].get<std::string>()] = i["status"];
            EXPECT_EQ(i["id"], ids.at(i["name"].get<std::string>())) << i.dump();
        }
        // Fatal, since the checks below look the instances up by name and would read null for one
        // that is absent.
        ASSERT_EQ(listed.size(), ids.size());
        EXPECT_EQ(listed["Good"]["status"], "valid");
        EXPECT_EQ(listed["Typed"]["status"], "valid");
        EXPECT_EQ(listed["Cut"]["status"], "invalid");
        // The status names the kind of error, so a file cut short can be told from other faulty
        // JSON.
        EXPECT_EQ(listed["Cut"]["value"]["JsonError"]["type_"], "Eof") << listed["Cut"].dump();
        EXPECT_NE(listed["Pipe"]["value"]["Other"].get<std::string>().find("a named pipe"), std::string::npos);
        EXPECT_NE(listed["Dir"]["value"]["Other"].get<std::string>().find("a directory"), std::string::npos);
        // The number 5 was written there; it reads as the default, an empty text, while the
        // instance stays valid.
        EXPECT_EQ(lib.data("query", "instance.getInstanceDetails", ids["Typed"])["notes"], "");
        // Logged by the first start only: the file was written back sound.
        const std::string logs = read_logs(lib.root());
        // In the second round a total of 1 still means that the later start added no warning. A
        // count of 2 would mean that the file had not been written back.
        std::size_t warnings = 0;
        for (auto at = logs.find(warning); at != std::string::npos; at = logs.find(warning, at + 1)) ++warnings;
        EXPECT_EQ(warnings, 1u);
    }
    // An invalid instance goes as any other.
    lib.data("mutation", "instance.deleteInstance", ids["Cut"]);
    // The call answers before the folder is gone, so the test polls. The expectation after it
    // repeats the condition, because the result of the wait is not used.
    testkit::eventually([&] { return !fs::exists(lib.instance_dir("cut")); }, 20s, 50ms);
    EXPECT_FALSE(fs::exists(lib.instance_dir("cut")));
    // The listing is awaited apart from the folder, as the two need not change at the same moment.
    testkit::eventually([&] { return lib.data("query", "instance.getAllInstances").size() == ids.size() - 1; }, 10s, 50ms);
    EXPECT_EQ(lib.data("query", "instance.getAllInstances").size(), ids.size() - 1);
}

// Collects calls whose arguments decode well but name something that cannot be done, and compares
// the full text of the cause.
TEST(InstanceLibraryE2E, RefusalsNameTheirCause) {
    LibraryService lib({{"a", "A"}, {"b", "B"}});
    const auto D = lib.data("query", "instance.getDefaultGroup");
    const auto folder = lib.data("mutation", "instance.createFolderFromInstances", Json{{"instances", {lib.id("B")}}});
    // The folder now holds both instances. A is then an instance outside the default group, as the
    // row with BeforeInstance needs.
    lib.data("mutation", "instance.moveInstance", Json{{"instance", lib.id("A")}, {"target", {{"EndOfGroup", folder}}}});
    lib.events();
    const std::string missing_id = "attempted to use invalid InstanceId 4242";
    struct Case {
        const char* key;
        Json input;
        std::string cause;
    };
    // The ids 999 and 4242 belong to nothing in this library. The name with a NUL is built with
    // its length of 3, since a plain literal would end at the NUL and pass as "a".
    const Case cases[] = {
        {"instance.deleteGroup", D, "The default group cannot be deleted"},
        {"instance.deleteGroupWithInstances", D, "The default group cannot be deleted"},
        {"instance.moveGroup", Json{{"group", D}, {"target", "EndOfLibrary"}}, "Group has no libraryPosition - cannot move"},
        {"instance.moveGroup", Json{{"group", folder}, {"target", {{"BeforeGroup", D}}}},
         "Target group has no libraryPosition (is it the default group?)"},
        {"instance.moveGroup", Json{{"group", folder}, {"target", {{"BeforeGroup", 999}}}}, "Target GroupId is not in database"},
        {"instance.moveGroup", Json{{"group", folder}, {"target", {{"BeforeInstance", lib.id("A")}}}},
         "Can only position a group before ungrouped instances (instances in default group)"},
        {"instance.moveGroup", Json{{"group", folder}, {"target", {{"BeforeInstance", 999}}}}, "InstanceId is not in database"},
        {"instance.moveGroup", Json{{"group", 999}, {"target", "EndOfLibrary"}},
         "GroupId is not in database, this should never happen"},
        {"instance.moveInstance", Json{{"instance", 999}, {"target", {{"EndOfGroup", D}}}},
         "InstanceId is not in database, this should never happen"},
        {"instance.createFolderFromInstances", Json{{"instances", Json::array()}},
         "Cannot create folder from empty list of instances"},
        {"instance.setFavorite", Json{{"instance", 4242}, {"favorite", true}}, missing_id},
        {"instance.duplicateInstance", Json{{"instance", 4242}, {"new_name", "x"}}, missing_id},
        {"instance.duplicateInstance", Json{{"instance", lib.id("A")}, {"new_name", std::string("a\0b", 3)}},
         "`new_name` contains a NUL character"},
        {"instance.openInstanceFolder", Json{{"instance_id", 4242}, {"folder", "Root"}}, missing_id},
        {"instance.getModpackInfo", 4242, missing_id},
    };
    for (const auto& c : cases) {
        // Of these procedures getModpackInfo alone is a query; sent with the wrong method it would
        // be reported as not supported.
        const std::string method = std::string(c.key) == "instance.getModpackInfo" ? "query" : "mutation";
        EXPECT_EQ(lib.error(method, c.key, c.input), c.cause) << c.key << " " << c.input.dump();
    }
    // Nothing changed, nothing announced; the default group still answers.
    EXPECT_TRUE(lib.events().empty());
    EXPECT_EQ(lib.data("query", "instance.getDefaultGroup"), D);
    // Only the failure and the silence after it are checked here, not the wording.
    const auto deleting_missing = lib.call("mutation", "instance.deleteGroup", 999);
    EXPECT_EQ(deleting_missing["type"], "error");
    EXPECT_TRUE(lib.events().empty());
}

TEST(InstanceLibraryE2E, ArrangementPutsFoldersFirstThenTheRootInOrder) {
    // Six instances, four of which go into folders. The root keeps pear and Apple, listed against
    // the order of their names so that sorting has something to do.
    LibraryService lib({{"p", "pear", std::nullopt, 1700000000}, {"q", "Apple", std::nullopt, 1700000001}, {"r", "beta"},
                 {"s", "Alpha"}, {"t", "zeta"}, {"u", "mid"}});
    lib.data("mutation", "instance.createFolderFromInstances", Json{{"instances", {lib.id("beta"), lib.id("zeta")}}});
    lib.data("mutation", "instance.createFolderFromInstances", Json{{"instances", {lib.id("Alpha"), lib.id("mid")}}});
    // The folders are renamed so that their own names decide the order: the one with beta and zeta
    // becomes "beta", the one with Alpha and mid becomes "Alpha".
    lib.data("mutation", "instance.renameGroup", Json{{"group", lib.group_named("New Folder")["id"]}, {"name", "beta"}});
    lib.data("mutation", "instance.renameGroup", Json{{"group", lib.group_named("New Folder (1)")["id"]}, {"name", "Alpha"}});
    lib.events();

    lib.data("mutation", "instance.arrangeLibrary", "name");
    EXPECT_EQ(lib.events(), kLibraryOrderChanged);
    // One sequence of positions runs through the root: the folders Alpha and beta take 0 and 1,
    // then the instances Apple and pear take 2 and 3. Sorted all together, Apple would stand
    // before beta.
    EXPECT_EQ(lib.group_named("Alpha")["library_position"], 0);
    EXPECT_EQ(lib.group_named("beta")["library_position"], 1);
    auto placed = lib.placement();
    EXPECT_EQ(placed["Apple"][1], 2);
    EXPECT_EQ(placed["pear"][1], 3);

    // Inside a folder only the index changes.
    const auto alpha = lib.group_named("Alpha")["id"];
    // Works on one folder by its id; the position of its instances stays null and the index
    // carries the order.
    lib.data("mutation", "instance.arrangeGroup", Json{{"group", alpha}, {"sortBy", "name"}});
    placed = lib.placement();
    EXPECT_EQ(placed["Alpha"], Json::array({alpha, nullptr, 0}));
    EXPECT_EQ(placed["mid"], Json::array({alpha, nullptr, 1}));
    // A group of no instances, or no group at all, still announces the change.
    lib.events();
    lib.data("mutation", "instance.arrangeGroup", Json{{"group", 999}, {"sortBy", "dateCreated"}});
    EXPECT_EQ(lib.events(), kLibraryOrderChanged);
}

// GCC 12 misjudges the size of the literals joined to temporary strings in this test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(InstanceLibraryE2E, FavouritesStopAtTheLimit) {
    std::vector<LibrarySpec> specs;
    // Eleven instances, one more than the limit of ten, so that one is left to be refused.
    for (int i = 0; i < 11; ++i) specs.push_back({"f" + std::to_string(i), "f" + std::to_string(i)});
    LibraryService lib(specs);
    lib.events();
    for (int i = 0; i < 10; ++i)
        lib.data("mutation", "instance.setFavorite", Json{{"instance", lib.id("f" + std::to_string(i))}, {"favorite", true}});
    const auto id = lib.id("f10");
    const auto sent = lib.events();
    // Each of the ten marks announces three things, the two of the library order and the details
    // of its own instance: 10 x 3 = 30.
    ASSERT_EQ(sent.size(), 30u);
    // The last three belong to the last mark, f9, so the events come in the order of the calls.
    EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
              (std::vector<std::string>{"instance.getGroups", "instance.getAllInstances",
                                        "instance.getInstanceDetails " + std::to_string(lib.id("f9"))}));
    // The eleventh mark is refused with a message that holds the limit, and no event follows.
    EXPECT_EQ(lib.error("mutation", "instance.setFavorite", Json{{"instance", id}, {"favorite", true}}),
              "Maximum number of favorites (10) reached. Remove a favorite before adding a new one.");
    EXPECT_TRUE(lib.events().empty());
    // Its own mark never counts against it, and clearing needs no room.
    lib.data("mutation", "instance.setFavorite", Json{{"instance", lib.id("f0")}, {"favorite", true}});
    // Clearing f0 brings the marks from ten to nine, which makes room for f10 in the next call.
    lib.data("mutation", "instance.setFavorite", Json{{"instance", lib.id("f0")}, {"favorite", false}});
    lib.data("mutation", "instance.setFavorite", Json{{"instance", id}, {"favorite", true}});
    int marked = 0;
    // A bool adds as 0 or 1, so the sum is the number of marked instances.
    for (const auto& i : lib.data("query", "instance.getAllInstances")) marked += i["favorite"].get<bool>();
    EXPECT_EQ(marked, 10);
}
#pragma GCC diagnostic pop

// The answer to deleteInstance only says that the request was taken. Success and failure arrive as
// invalidations, so the test follows the events and not the answers.
TEST(InstanceLibraryE2E, DeletionRunsInTheBackground) {
    LibraryService lib({{"keep", "Keep"}, {"gone", "Gone"}, {"vanished", "Vanished"}, {"f1", "F1"}, {"f2", "F2"}});
    lib.events();

    // An id that no instance has: answered null, reported by an event.
    EXPECT_TRUE(lib.data("mutation", "instance.deleteInstance", 4242).is_null());
    // Collects up to the report of the failure, which has to be the last entry and to carry the id
    // that was asked for.
    auto sent = lib.events_until("instance.deleteInstanceFailed");
    ASSERT_FALSE(sent.empty());
    // The members keep the order written here, as the event text does, so the two dumps can be
    // compared as strings.
    const Json failure = {{"instanceId", 4242}, {"instanceName", nullptr}, {"error", "attempted to use invalid InstanceId 4242"}};
    EXPECT_EQ(sent.back(), "instance.deleteInstanceFailed " + failure.dump());

    // The text of the event that marks a step in the deletion of one instance.
    const auto details = [&](const std::string& name) {
        return "instance.getInstanceDetails " + std::to_string(lib.id(name));
    };
    lib.data("mutation", "instance.deleteInstance", lib.id("Gone"));
    // Two announcements of these details are awaited, because the folder is expected to be gone by
    // the second and not yet by the first.
    sent = lib.events_until(details("Gone"));
    sent = lib.events_until(details("Gone"));
    EXPECT_FALSE(fs::exists(lib.instance_dir("gone")));

    // A folder that vanished behind the service's back: the record goes all the same.
    fs::remove_all(lib.instance_dir("vanished"));
    // No folder is left to remove, so only the record can show that the deletion ran.
    lib.data("mutation", "instance.deleteInstance", lib.id("Vanished"));
    lib.events_until(details("Vanished"));
    sent = lib.events_until(details("Vanished"));
    // Adds what still arrives after the second announcement, so a failure reported late is seen as
    // well.
    for (const auto& e : lib.events()) sent.push_back(e);
    for (const auto& e : sent) EXPECT_FALSE(e.starts_with("instance.deleteInstanceFailed")) << e;

    std::set<std::string> names;
    for (const auto& i : lib.data("query", "instance.getAllInstances")) names.insert(i["name"]);
    // The names are compared as a set, which leaves their order open.
    EXPECT_EQ(names, (std::set<std::string>{"Keep", "F1", "F2"}));

    // A folder with its instances, folders on disk included.
    const auto folder = lib.data("mutation", "instance.createFolderFromInstances", Json{{"instances", {lib.id("F1"), lib.id("F2")}}});
    // Unlike the deletion of a single instance, this call is expected to answer when the work is
    // done: the folders are looked for at once, without a wait.
    lib.data("mutation", "instance.deleteGroupWithInstances", folder);
    EXPECT_FALSE(fs::exists(lib.instance_dir("f1")));
    EXPECT_FALSE(fs::exists(lib.instance_dir("f2")));
    EXPECT_TRUE(lib.group_named("New Folder").is_null());
    EXPECT_EQ(lib.data("query", "instance.getAllInstances").size(), 1u);
}

// Links are copied as links; a named pipe in the game folder (a mod's or a
// tool's) is left out with a log line instead of failing the whole copy.
TEST(InstanceLibraryE2E, DuplicationCopiesLinksAsLinksAndLeavesPipesOut) {
    LibraryService lib({{"vanilla", "Vanilla", "icon.png"}});
    const auto src = lib.instance_dir("vanilla");
    // The icon lies beside the game folder and not in it, so the copy has to cover the whole
    // instance folder.
    put_file(src / "icon.png", kIconPng);
    put_file(src / "instance" / "saves" / "world" / "level.dat", "level");
    put_file(lib.root() / "outside" / "secret.txt", "secret");
    // Two links that a copy must not follow. The first would bring secret.txt into the new
    // instance; the second leads back to the folder that contains it, so following it would never
    // end.
    fs::create_directory_symlink(lib.root() / "outside", src / "instance" / "escape");
    fs::create_directory_symlink("..", src / "instance" / "loop");
    // Reading from the pipe would wait for a writer, so an attempt to copy its content would hang.
    ASSERT_EQ(::mkfifo((src / "instance" / "saves" / "pipe").c_str(), 0600), 0);
    lib.events();

    const auto copy = lib.data("mutation", "instance.duplicateInstance", Json{{"instance", lib.id("Vanilla")}, {"new_name", "Copy"}});
    ASSERT_TRUE(copy.is_number_integer());
    // The new folder takes its name from the source folder with a number added, while "Copy" is
    // the name stored in instance.json.
    const auto dst = lib.instance_dir("vanilla1");
    EXPECT_EQ(slurp_file(dst / "instance" / "saves" / "world" / "level.dat"), "level");
    EXPECT_EQ(slurp_file(dst / "icon.png"), kIconPng);
    ASSERT_TRUE(fs::is_symlink(dst / "instance" / "escape"));
    // The target is the same as in the source and has not been rewritten to lie in the copy.
    EXPECT_EQ(fs::read_symlink(dst / "instance" / "escape"), lib.root() / "outside");
    EXPECT_TRUE(fs::is_symlink(dst / "instance" / "loop"));
    // symlink_status looks at the entry itself, so a link put in place of the pipe would be
    // noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "instance" / "saves" / "pipe")));
    // The log is polled, because its line need not be in the file when the answer arrives.
    EXPECT_TRUE(testkit::eventually(
        [&] {
            return read_logs(lib.root()).find("Skipping " + (src / "instance" / "saves" / "pipe").string() +
                                              " from the copy") != std::string::npos;
        },
        10s, 20ms));
    const auto cfg = Json::parse(slurp_file(dst / "instance.json"));
    EXPECT_EQ(cfg["name"], "Copy");
    const auto events = lib.events();
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 2), kLibraryOrderChanged);

    bool listed = false;
    for (const auto& i : lib.data("query", "instance.getAllInstances"))
        if (i["id"] == copy) {
            // Set inside the loop, since the checks below would pass unnoticed if the copy were
            // absent from the list.
            listed = true;
            EXPECT_EQ(i["name"], "Copy");
            EXPECT_EQ(i["icon_revision"], 1);
            EXPECT_FALSE(i["favorite"].get<bool>());
        }
    EXPECT_TRUE(listed);
    // Whatever the copy put into the temporary folder has been moved or removed by the time it
    // answers.
    EXPECT_TRUE(fs::is_empty(lib.root() / "temp"));
}

// The fake xdg-open writes each path it is given to a file, and that record is compared with what
// the procedure was asked to open.
TEST(InstanceLibraryE2E, FoldersOpenInTheFileManager) {
    LibraryService lib({{"inst", "Inst"}, {"failing", "Failing"}, {"slow", "Slow"}});
    const auto id = lib.id("Inst");
    struct Case {
        const char* folder;
        fs::path opened;
    };
    // Set-up writes only instance.json and none of the folders below it, so finding a directory
    // afterwards shows that it is made before it is opened.
    const Case cases[] = {
        {"Root", lib.instance_dir("inst")},
        {"Data", lib.instance_dir("inst") / "instance"},
        {"Mods", lib.instance_dir("inst") / "instance" / "mods"},
        {"Configs", lib.instance_dir("inst") / "instance" / "config"},
        {"CrashReports", lib.instance_dir("inst") / "instance" / "crash-reports"},
        {"ShaderPacks", lib.instance_dir("inst") / "instance" / "shaderpacks"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_TRUE(lib.data("mutation", "instance.openInstanceFolder", Json{{"instance_id", id}, {"folder", c.folder}}).is_null());
        EXPECT_TRUE(fs::is_directory(c.opened)) << c.folder;
        expected.push_back(c.opened.string());
    }
    // Compares the whole record, so a folder opened twice or in another order fails as well.
    EXPECT_EQ(lib.opened(), expected);

    // A file stands where the folder belongs, so it can be neither created nor opened as one.
    put_file(lib.instance_dir("inst") / "instance" / "screenshots", "a file");
    EXPECT_EQ(lib.error("mutation", "instance.openInstanceFolder", Json{{"instance_id", id}, {"folder", "Screenshots"}}),
              "Path is a file, not a directory");
    fs::create_directory_symlink(lib.root() / "nowhere", lib.instance_dir("inst") / "instance" / "logs");
    // The link points to nothing, so a look through it finds no folder, yet creating one fails
    // because the name is taken. On Linux that is error 17, EEXIST.
    const auto logs = lib.instance_dir("inst") / "instance" / "logs";
    EXPECT_EQ(lib.error("mutation", "instance.openInstanceFolder", Json{{"instance_id", id}, {"folder", "Logs"}}),
              "Creating instance folder at `" + logs.string() + "`: File exists (os error 17)");
    // The registry is free while the file manager runs: a favourite changes meanwhile.
    {
        // A second socket, because the one of the library has to stay free for the favourite. The
        // word "slow" in the path makes the script wait until the file "release" exists, for 300
        // rounds of 0.1 s, about 30 seconds, at most.
        auto slow = lib.svc().websocket("/rspc/ws");
        const Json params = {{"path", "instance.openInstanceFolder"}, {"input", {{"instance_id", lib.id("Slow")}, {"folder", "Root"}}}};
        slow.send_text(Json{{"id", 7}, {"method", "mutation"}, {"params", params}}.dump());
        // The script notes the path before it waits, so the longer record shows that it is running
        // now.
        testkit::eventually([&] { return lib.opened().size() >= expected.size() + 1; }, 10s, 50ms);
        ASSERT_EQ(lib.opened().size(), expected.size() + 1) << "the file manager was not started";
        // If the open call held the registry, this would be stuck until the script ended.
        lib.data("mutation", "instance.setFavorite", Json{{"instance", lib.id("Slow")}, {"favorite", true}});
        // Here the absence of an answer is the expected result. It makes sure that the favourite
        // really was changed while the script still ran.
        EXPECT_FALSE(slow.read(100ms)) << "the folder opener answered before its file manager ended";
        // Creating this file ends the loop of the script, and with it the pending call.
        put_file(lib.root() / "release", "");
        const auto answer = slow.read(30s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(Json::parse(*answer)["result"]["type"], "response") << *answer;
        // Noted as opened, so the count after the failing case below is right.
        expected.push_back(lib.instance_dir("slow").string());
    }
    // The file manager's failure is the procedure's.
    const auto failing = lib.call("mutation", "instance.openInstanceFolder", Json{{"instance_id", lib.id("Failing")}, {"folder", "Root"}});
    EXPECT_EQ(failing["type"], "error") << failing.dump();
    // The failing run counts too, since the script records the path before it exits with 3.
    EXPECT_EQ(lib.opened().size(), expected.size() + 1);
}

// Each instance stands for one kind of icon path. Escape and Linked both lead to the real image of
// Pic, so they are refused for where or what the file is and not because no image is there.
TEST(InstanceLibraryE2E, IconRoutesServeOnlyImagesInsideTheInstance) {
    LibraryService lib({{"pic", "Pic", "icon.png"},
                        {"plain", "Plain"},
                        {"text", "Text", "icon.png"},
                        {"escape", "Escape", "../pic/icon.png"},
                        {"linked", "Linked", "icon.png"},
                        {"piped", "Piped", "icon.png"},
                        {"huge", "Huge", "icon.png"}});
    put_file(lib.instance_dir("pic") / "icon.png", kIconPng);
    put_file(lib.instance_dir("text") / "icon.png", "not an image");
    // An icon that is a link out of its folder, a named pipe, or far past any picture.
    fs::create_symlink(lib.instance_dir("pic") / "icon.png", lib.instance_dir("linked") / "icon.png");
    // A route that opened this without checking the type would wait for a writer and never answer.
    ASSERT_EQ(::mkfifo((lib.instance_dir("piped") / "icon.png").c_str(), 0600), 0);
    put_file(lib.instance_dir("huge") / "icon.png", kIconPng);
    // Grows the file to 64 << 20 = 67,108,864 bytes, above the limit of 26,214,400. It still
    // begins like a PNG, so its size is the one reason to refuse it.
    fs::resize_file(lib.instance_dir("huge") / "icon.png", 64u << 20);
    const std::string id = std::to_string(lib.id("Pic"));
    const std::string pic_path = text::percent_encode((lib.instance_dir("pic") / "icon.png").string());

    // The extra rev parameter does not get in the way; the image comes back whole, with its file
    // name in a header.
    auto r = lib.get("/instance/instanceIcon?id=" + id + "&rev=7");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, kIconPng);
    EXPECT_EQ(r.header("content-type"), "application/octet-stream");
    EXPECT_EQ(r.header("filename"), "icon.png");

    struct Case {
        std::string target;
        unsigned status;
        std::string body_part;
    };
    // The statuses fall into three groups: 204 when there is no icon to show, 400 when the query
    // itself is faulty, and 500 when the request is understood but cannot be met. The platform
    // name is matched with its case, so "Metadata" is unsupported while "metadata" gets as far as
    // the instance.
    const Case cases[] = {
        {"/instance/instanceIcon?id=" + std::to_string(lib.id("Plain")), 204, ""},
        {"/instance/instanceIcon?id=4242", 500, "attempted to use invalid InstanceId 4242"},
        {"/instance/instanceIcon?id=" + std::to_string(lib.id("Text")), 500, "not a recognised image"},
        {"/instance/instanceIcon?id=" + std::to_string(lib.id("Escape")), 500, "outside the instance folder"},
        {"/instance/instanceIcon?id=" + std::to_string(lib.id("Linked")), 500, "is not a regular file but a symbolic link"},
        {"/instance/instanceIcon?id=" + std::to_string(lib.id("Piped")), 500, "is not a regular file but a named pipe"},
        {"/instance/instanceIcon?id=" + std::to_string(lib.id("Huge")), 500, "is larger than 26214400 bytes"},
        {"/instance/instanceIcon?rev=1", 400, "Failed to deserialize query string: missing field `id`"},
        {"/instance/instanceIcon?id=x", 400, "Failed to deserialize query string: "},
        {"/instance/modpackIcon?instance_id=" + id, 204, ""},
        {"/instance/modpackIcon?instance_id=4242", 500, "attempted to use invalid InstanceId 4242"},
        {"/instance/modIcon?instance_id=" + id + "&mod_id=abc", 400, "missing field `platform`"},
        {"/instance/modIcon?instance_id=" + id + "&mod_id=abc&platform=Metadata", 500, "unsupported platform"},
        {"/instance/modIcon?instance_id=4242&mod_id=abc&platform=metadata", 500, "attempted to use invalid InstanceId 4242"},
        {"/instance/modIcon?instance_id=" + id + "&mod_id=no-such-file&platform=curseforge", 500, "no-such-file"},
        {"/instance/loadIcon?path=" + text::percent_encode((lib.instance_dir("text") / "icon.png").string()), 500,
         "not a recognised image"},
        {"/instance/loadIcon?path=" + text::percent_encode((lib.root() / "missing.png").string()), 500, "Reading file `"},
        {"/instance/loadIcon?path=" + text::percent_encode(lib.root().string()), 500, "not a regular file"},
        // The system would read the path only up to the NUL and serve icon.png for "icon.png%00.jpg".
        {"/instance/loadIcon?path=" + pic_path + "%00.jpg", 400, "`path` contains a NUL character"},
        {"/instance/loadIcon?path=" + pic_path + "%FF", 400, "`path` is not valid UTF-8"},
        {"/instance/loadIcon?path=icon.png", 400, "`path` is not an absolute path"},
        {"/instance/loadIcon?path=", 400, "`path` is not an absolute path"},
    };
    for (const auto& c : cases) {
        const auto got = lib.get(c.target);
        EXPECT_EQ(got.status, c.status) << c.target << ": " << got.body;
        // The text is looked for anywhere in the body, because some messages contain paths that
        // differ on each run.
        EXPECT_NE(got.body.find(c.body_part), std::string::npos) << c.target << ": " << got.body;
        // A 204 has no content by definition, so its body is checked on its own.
        if (c.status == 204) { EXPECT_TRUE(got.body.empty()); }
        if (c.status == 500) { EXPECT_EQ(got.header("content-type"), "text/plain; charset=utf-8"); }
    }
    // A local image is served back as it is.
    r = lib.get("/instance/loadIcon?path=" + text::percent_encode((lib.instance_dir("pic") / "icon.png").string()));
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, kIconPng);
    EXPECT_NE(lib.svc().request("POST", "/instance/instanceIcon?id=" + id).status, 200u) << "routes answer GET only";
}

TEST(InstanceLibraryE2E, IconAddressesAndModpackFacts) {
    LibraryService lib({{"plain", "Plain"}});
    lib.events();
    FakeHttpServer images;
    // The bytes begin like a PNG while the name and the content type say WebP, so the address is
    // accepted in spite of that difference.
    images.route("GET", "/logo.webp", FakeResponse::with_status(200, kIconPng).header("content-type", "image/webp"));
    images.route("GET", "/gone.png", FakeResponse::with_status(404, "<html>Not Found</html>"));
    EXPECT_TRUE(lib.data("mutation", "instance.loadIconUrl", images.base_url() + "/logo.webp").is_null());
    // An error page is never staged as an icon.
    const auto failed = lib.call("mutation", "instance.loadIconUrl", images.base_url() + "/gone.png");
    EXPECT_EQ(failed["type"], "error") << failed.dump();
    // The status of the image server has to be found in the error, so that the cause can be seen.
    EXPECT_NE(failed.dump().find("404"), std::string::npos) << failed.dump();

    // A null input is left out of the request, so this asks without an instance. The answer is
    // null, as it is for an instance that comes from no modpack.
    EXPECT_TRUE(lib.data("query", "instance.getModpackInfo", nullptr).is_null());
    EXPECT_TRUE(lib.data("query", "instance.getModpackInfo", lib.id("Plain")).is_null());
    // Neither loading an icon nor asking for modpack facts announces a change of the library.
    EXPECT_TRUE(lib.events().empty());
}

// The content and modpack icons come from the cache tables, one per source.
TEST(InstanceLibraryE2E, ContentAndModpackIconsComeFromTheCache) {
    // The ids 10 and 20 return in the modpack rows inserted below; without the match the modpack
    // route would find no icon for this instance.
    const domain::ModpackInfo cf_pack{domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{10, 20}}, false};
    const domain::ModpackInfo mr_pack{domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"P", "V"}}, false};
    LibraryService lib({{"cf", "Cf", std::nullopt, 1700000000, cf_pack}, {"mr", "Mr", std::nullopt, 1700000000, mr_pack}, {"other", "Other"}});
    // Writes bytes as an SQLite blob literal: two bytes 01 and ff become x'01ff'. This lets the
    // image be part of the SQL text.
    const auto blob = [](const std::string& bytes) { return "x'" + text::hex_encode(bytes) + "'"; };
    // Three images that start alike and end differently, so the body of an answer shows which
    // table it came from.
    const std::string local = kIconPng + "local", curseforge = kIconPng + "curseforge", modrinth = kIconPng + "modrinth";
    const std::string cf = std::to_string(lib.id("Cf"));
    // Each instance's content scan ends first: it drops the rows of files that are not on disk.
    for (const char* name : {"Cf", "Mr", "Other"}) {
        const std::string done = "Completed local mod caching for instance " + std::to_string(lib.id(name));
        // The rows added below name jars that are not on disk. If a scan were still running it
        // could remove them, so the log is watched for the end of each.
        testkit::eventually([&] { return read_logs(lib.root()).find(done) != std::string::npos; }, 20s, 50ms);
    }
    // m1 has an image in each of the three image tables. m2 has a CurseForge row without data and
    // no image elsewhere, so its file f2 is expected to answer 204 on each platform. The files f1
    // and f2 link the ids used in the addresses to m1 and m2.
    lib.sql("INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('m1', 0, x'', x'', 'fabric'), ('m2', 0, x'', x'', 'fabric');"
            "INSERT INTO LocalModImageCache (metadataId, data) VALUES ('m1', " + blob(local) + ");"
            "INSERT INTO CurseForgeModCache (metadataId, murmur2, projectId, fileId, name, version, urlslug, summary, authors,"
            " releaseType, updatePaths, cachedAt) VALUES ('m1', 0, 1, 2, 'n', 'v', 's', 's', 'a', 0, '', '2024-01-01 00:00:00'),"
            " ('m2', 0, 3, 4, 'n', 'v', 's', 's', 'a', 0, '', '2024-01-01 00:00:00');"
            "INSERT INTO CurseForgeModImageCache (metadataId, url, data) VALUES ('m1', 'u', " + blob(curseforge) + "), ('m2', 'u', NULL);"
            "INSERT INTO ModrinthModCache (metadataId, sha512, projectId, versionId, title, version, urlslug, description, authors,"
            " releaseType, updatePaths, filename, fileUrl, cachedAt) VALUES ('m1', '', 'p', 'v', 't', 'v', 's', 'd', 'a', 0, '', 'f', 'u',"
            " '2024-01-01 00:00:00');"
            "INSERT INTO ModrinthModImageCache (metadataId, url, data) VALUES ('m1', 'u', " + blob(modrinth) + ");"
            "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId) VALUES ('f1', " + cf +
            ", 'a.jar', 1, 1, 'm1'), ('f2', " + cf + ", 'b.jar', 1, 1, 'm2');"
            "INSERT INTO CurseForgeModpackCache (projectId, fileId, modpackName, versionName, urlSlug, updatedAt)"
            " VALUES (10, 20, 'Pack', 'Pack 1', 'pack', '2024-01-01 00:00:00');"
            "INSERT INTO CurseForgeModpackImageCache (projectId, fileId, url, data) VALUES (10, 20, 'u', " + blob(kIconPng) + ");");
    struct Case {
        std::string target;
        unsigned status;
        std::string body;
    };
    const std::string other = std::to_string(lib.id("Other"));
    const Case cases[] = {
        {"/instance/modIcon?instance_id=" + cf + "&mod_id=f1&platform=metadata", 200, local},
        {"/instance/modIcon?instance_id=" + cf + "&mod_id=f1&platform=curseforge", 200, curseforge},
        {"/instance/modIcon?instance_id=" + cf + "&mod_id=f1&platform=modrinth", 200, modrinth},
        {"/instance/modIcon?instance_id=" + other + "&mod_id=f1&platform=modrinth", 200, modrinth},
        {"/instance/modIcon?instance_id=" + cf + "&mod_id=f2&platform=metadata", 204, ""},
        {"/instance/modIcon?instance_id=" + cf + "&mod_id=f2&platform=curseforge", 204, ""},
        {"/instance/modIcon?instance_id=" + cf + "&mod_id=f2&platform=modrinth", 204, ""},
        {"/instance/modpackIcon?instance_id=" + cf, 200, kIconPng},
    };
    for (const auto& c : cases) {
        const auto got = lib.get(c.target);
        EXPECT_EQ(got.status, c.status) << c.target << ": " << got.body;
        EXPECT_EQ(got.body, c.body) << c.target;
        EXPECT_EQ(got.header("content-type"), "application/octet-stream") << c.target;
        // Images from the database have no file behind them, so the header that instanceIcon sends
        // is absent.
        EXPECT_FALSE(got.header("filename")) << c.target;
    }
    // Mr comes from a modpack, but no icon was cached for it, and that is an error. An instance
    // without a modpack gets an empty 204 from the same route.
    const auto missing = lib.get("/instance/modpackIcon?instance_id=" + std::to_string(lib.id("Mr")));
    EXPECT_EQ(missing.status, 500u);
    EXPECT_NE(missing.body.find("No icon found for modpack"), std::string::npos) << missing.body;
}

}  // namespace
}  // namespace tarnel::testing

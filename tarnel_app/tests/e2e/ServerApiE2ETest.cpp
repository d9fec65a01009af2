// The server procedures and the /server routes through the real binary: the
// library, record editing and run control on servers created by the service
// itself, run by the fake dedicated server of the server manager's tests as a
// custom Java newer than any installed one. The version-metadata service
// answers nothing, so every install fails, each server is left stopped with
// its failed task, and the newest Java runs the servers.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testkit::FakeResponse;

const std::string kBadArguments = "error deserializing procedure arguments";

std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
}

struct ServerService {
    TempDir dir;
    testkit::FakeHttpServer product;
    testkit::FakeHttpServer meta;  // answers 404 to everything
    std::unique_ptr<ServiceProcess> svc;
    fs::path java = dir.path() / "bin" / "java";

    ServerService() {
        product.route("POST", "/v1/metrics/event", FakeResponse::with_status(204));
        std::string script = server_test::kFakeServer;
        script.insert(script.find('\n') + 1,
                      "if [ \"$3\" = JavaCheck ]; then printf 'os.arch=amd64\\njava.version=30.0.1\\njava.vendor=Fake\\n'; "
                      "exit 0; fi\n");
        put_file(java, script);
        ::chmod(java.c_str(), 0755);
        svc = std::make_unique<ServiceProcess>(
            dir.path(), ServiceProcess::Options{.args = {"--runtime_path", dir.path().string(), "--base_api",
                                                         product.base_url()},
                                                .env = {{"TARNEL_VXL_META_BASE", meta.url("/meta/")},
                                                        {"TARNEL_LOG", "trace"}}});
        EXPECT_EQ(data(mutation("java.createCustomJavaVersion", java.string())), nullptr);
    }

    // The whole answer: {"type": "response" | "error", "data": ...}.
    json query(const std::string& key, const json& input = nullptr) const {
        const std::string target = "/rspc/" + key + "?input=" + text::percent_encode(input.dump());
        return json::parse(svc->request("GET", target).body)["result"];
    }
    json mutation(const std::string& key, const json& input = nullptr) const {
        return json::parse(
            svc->request("POST", "/rspc/" + key, {{"content-type", "application/json"}}, input.dump()).body)["result"];
    }

    static json data(const json& answer) {
        EXPECT_EQ(answer["type"], "response") << answer.dump();
        return answer["data"];
    }
    // The FeError of a failed procedure; its last cause names the endpoint.
    static json fe_error(const json& answer, const std::string& key) {
        EXPECT_EQ(answer["type"], "error") << answer.dump();
        if (answer["type"] != "error") return json::object({{"cause", json::array({json::object({{"display", ""}})})}});
        EXPECT_EQ(answer["data"]["code"], 500) << answer.dump();
        json fe = json::parse(answer["data"]["message"].get<std::string>());
        const json& last = fe["cause"].back();
        EXPECT_EQ(last["display"], "endpoint " + key) << fe.dump();
        EXPECT_EQ(last["debug"], "");
        return fe;
    }
    static std::string error_text(const json& answer, const std::string& key) {
        return fe_error(answer, key)["cause"][0]["display"].get<std::string>();
    }

    json details(int id) const { return data(query("server.getServerDetails", id)); }
    std::string status(int id) const { return details(id)["state"]["status"].get<std::string>(); }

    // A new server in the default group, waited for until its install has ended.
    int create(const std::string& name) {
        const json created = data(mutation("server.createServer", {{"name", name}, {"gameVersion", "1.20.1"}}));
        const int id = created.get<int>();
        for (int i = 0; i < 1500 && status(id) == "installing"; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_EQ(status(id), "stopped");
        return id;
    }
    fs::path server_dir(const std::string& name) const {
        for (const auto& e : fs::directory_iterator(dir.path() / "servers"))
            if (e.path().filename().string().starts_with(name + "_")) return e.path();
        ADD_FAILURE() << "no folder for " << name;
        return {};
    }
    // A server ready to run: its jar, and its EULA when asked.
    int runnable(const std::string& name, bool eula = true) {
        const int id = create(name);
        put_file(server_dir(name) / "server" / "server.jar", "jar");
        if (eula) put_file(server_dir(name) / "server" / "eula.txt", "eula=true\n");
        return id;
    }

    // Whether the service's log shows `text` (the log is written behind the calls).
    bool log_has(const std::string& text) const {
        return eventually([&] { return read_logs(dir.path()).find(text) != std::string::npos; });
    }

    bool eventually(const std::function<bool()>& done) const {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }
};

TEST(ServerApiE2E, ArgumentsThatDoNotDecodeNeverReachTheProcedure) {
    ServerService s;
    struct Case {
        const char* method;
        const char* key;
        json input;
    } cases[] = {
        {"query", "getAllServers", json::object()},
        {"query", "getAllServers", 0},
        {"query", "getServerDetails", 7.5},
        {"query", "getServerDetails", "7"},
        {"query", "getServerDetails", 2147483648LL},
        {"mutation", "setFavorite", {{"id", 1}, {"favorite", "yes"}}},
        {"mutation", "setFavorite", json::array({1})},
        {"mutation", "createServer", {{"gameVersion", "1.20.1"}}},
        {"mutation", "createServerFromModpack", {{"name", "p"}, {"modpackSource", "modrinth"}}},
        {"mutation", "createServerFromModpack",
         {{"name", "p"}, {"modpackSource", {{"Modrinth", {{"project_id", "a"}, {"version_id", "b"}}}}}}},
        {"mutation", "createServerFromModpack",
         {{"name", "p"}, {"modpackSource", {{"curseforge", {{"project_id", 1}, {"file_id", 2}}}}}}},
        {"mutation", "moveServer", {{"server", 1}, {"target", "beforeServer"}}},
        {"mutation", "moveServerGroup", {{"group", 2}, {"target", {{"endOfLibrary", 1}}}}},
        {"mutation", "banIp", {{"serverId", 1}, {"reason", "x"}}},
        {"mutation", "installServerMod", {{"serverId", 1}, {"modSource", "Curseforge"}}},
        {"mutation", "installServerMod",
         {{"serverId", 1}, {"modSource", {{"curseforge", {{"project_id", 1}, {"file_id", 2}}}}}}},
        {"mutation", "installLatestServerMod", {{"serverId", 1}, {"modSource", {{"Modrinth", 5}}}}},
        {"mutation", "enableServerAddon", {{"serverId", 1}, {"addonId", "a"}}},
        {"mutation", "updateServerProperties", {{"id", 1}, {"properties", {{"motd", 1}}}}},
        {"mutation", "createFolderFromServers", {{"targetServerId", 1}}},
    };
    for (const auto& c : cases) {
        const std::string key = std::string("server.") + c.key;
        const json answer = std::string(c.method) == "query" ? s.query(key, c.input) : s.mutation(key, c.input);
        EXPECT_EQ(answer["type"], "error") << key << " " << c.input.dump();
        EXPECT_EQ(answer["data"]["code"], 400) << key << " " << c.input.dump();
        EXPECT_EQ(answer["data"]["message"], kBadArguments) << key;
    }
    // A query is not found as a mutation, nor a mutation as a query.
    for (const json& answer : {s.mutation("server.getAllServers"), s.query("server.killServer", 1)}) {
        EXPECT_EQ(answer["data"]["code"], 404) << answer.dump();
        EXPECT_EQ(answer["data"]["message"], "the requested operation is not supported by this server");
    }
    // None of them ran; a call that decodes writes its entry line.
    EXPECT_TRUE(s.data(s.query("server.getAllServers")).empty()) << "nothing was created";
    ASSERT_TRUE(s.log_has("Running endpoint \"server.getAllServers\" with args: ()"));
    const std::string logs = read_logs(s.dir.path());
    for (const char* key : {"getServerDetails", "setFavorite", "createServer\"", "moveServer\"", "banIp"})
        EXPECT_EQ(logs.find("Running endpoint \"server." + std::string(key)), std::string::npos) << key;
}

TEST(ServerApiE2E, TheLibraryIsListedArrangedAndEdited) {
    ServerService s;
    const int group = s.data(s.query("server.getDefaultGroup")).get<int>();
    EXPECT_EQ(s.data(s.query("server.getGroups")), json::parse(R"([{"id":)" + std::to_string(group) +
                                                                R"(,"name":"Default","libraryPosition":null}])"));

    EXPECT_EQ(s.error_text(s.mutation("server.createServer", {{"name", ""}, {"gameVersion", "1.20.1"}}),
                           "server.createServer"),
              "server name cannot be empty");
    const int beta = s.create("beta");
    const int alpha = s.create("Alpha");

    // Newest first; every key present, in order, the failed install's task kept.
    json all = s.data(s.query("server.getAllServers"));
    ASSERT_EQ(all.size(), 2u) << all.dump();
    EXPECT_EQ(all[0]["id"], alpha);
    EXPECT_EQ(keys_of(all[0]), (std::vector<std::string>{"id", "groupId", "index", "libraryPosition", "name",
                                                         "favorite", "serverType", "gameVersion", "port",
                                                         "dateCreated", "lastStarted", "state", "iconRevision",
                                                         "modloaderType", "modloaderVersion", "modpackInfo"}));
    EXPECT_EQ(all[0]["serverType"], "vanilla");
    EXPECT_EQ(all[0]["port"], 25565);
    EXPECT_TRUE(all[0]["lastStarted"].is_null());
    EXPECT_TRUE(all[0]["modpackInfo"].is_null());
    EXPECT_TRUE(all[0]["dateCreated"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(keys_of(all[0]["state"]), (std::vector<std::string>{"status", "failed_task"}));

    json details = s.details(alpha);
    EXPECT_EQ(keys_of(details),
              (std::vector<std::string>{"id", "name", "favorite", "serverType", "gameVersion", "port", "motd",
                                        "maxPlayers", "onlineMode", "xmx", "xms", "extraJavaArgs", "autoRestart",
                                        "dateCreated", "lastStarted", "state", "iconRevision", "modloaderType",
                                        "modloaderVersion", "modpackInfo"}));
    EXPECT_EQ(details["motd"], "A Minecraft Server");
    EXPECT_TRUE(s.log_has("Running endpoint \"server.getServerDetails\" with args: FEServerId(" +
                          std::to_string(alpha) + ")"));

    // Edits: favourite, name and launch settings (a left-out member keeps its value).
    EXPECT_EQ(s.data(s.mutation("server.setFavorite", {{"id", alpha}, {"favorite", true}})), nullptr);
    EXPECT_EQ(s.data(s.mutation("server.updateServer", json::array({alpha, "Alpha 2", 4096, nullptr, "-Dx=1", true}))),
              nullptr);
    details = s.details(alpha);
    EXPECT_EQ(details["favorite"], true);
    EXPECT_EQ(details["name"], "Alpha 2");
    EXPECT_EQ(details["xmx"], 4096);
    EXPECT_EQ(details["xms"], 1024);
    EXPECT_EQ(details["extraJavaArgs"], "-Dx=1");
    EXPECT_EQ(details["autoRestart"], true);

    // A folder of both, renamed, moved, arranged and deleted.
    const int folder = s.data(s.mutation("server.createFolderFromServers", {{"servers", {beta, alpha}}})).get<int>();
    EXPECT_EQ(s.data(s.mutation("server.renameServerGroup", {{"group", folder}, {"name", ""}})), nullptr);
    json groups = s.data(s.query("server.getGroups"));
    ASSERT_EQ(groups.size(), 2u) << groups.dump();
    EXPECT_EQ(groups[1]["id"], folder);
    EXPECT_EQ(groups[1]["name"], "");
    for (const json& target : {json("endOfLibrary"), json({{"endOfLibrary", nullptr}})})
        EXPECT_EQ(s.data(s.mutation("server.moveServerGroup", {{"group", folder}, {"target", target}})), nullptr)
            << target.dump();
    EXPECT_EQ(s.data(s.mutation("server.moveServer", {{"server", alpha}, {"target", {{"beforeServer", beta}}}})),
              nullptr);
    all = s.data(s.query("server.getAllServers"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["id"], alpha);
    EXPECT_EQ(all[0]["groupId"], folder);
    EXPECT_EQ(s.data(s.mutation("server.arrangeServerLibrary")), nullptr);
    EXPECT_EQ(s.data(s.mutation("server.deleteServerGroup", folder)), nullptr);
    groups = s.data(s.query("server.getGroups"));
    EXPECT_EQ(groups.size(), 1u) << groups.dump();
    for (const auto& server : s.data(s.query("server.getAllServers"))) EXPECT_EQ(server["groupId"], group);

    // Deletion removes the row, the entry and the folder.
    const fs::path folder_of_beta = s.server_dir("beta");
    EXPECT_EQ(s.data(s.mutation("server.deleteServer", beta)), nullptr);
    all = s.data(s.query("server.getAllServers"));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["id"], alpha);
    EXPECT_FALSE(fs::exists(folder_of_beta));

    struct Failure {
        const char* key;
        json input;
        std::string text;
    } failures[] = {
        {"moveServer", {{"server", 999}, {"target", {{"endOfGroup", group}}}}, "Server not found in database"},
        {"moveServer", {{"server", alpha}, {"target", {{"beforeGroup", group}}}}, "Target folder has no libraryPosition"},
        {"moveServerGroup", {{"group", group}, {"target", "endOfLibrary"}}, "Group has no libraryPosition - cannot move"},
        {"createFolderFromServers", {{"servers", json::array()}}, "Cannot create folder from empty list of servers"},
    };
    for (const auto& f : failures) {
        const std::string key = std::string("server.") + f.key;
        EXPECT_EQ(s.error_text(s.mutation(key, f.input), key), f.text) << key;
    }
    EXPECT_EQ(s.error_text(s.query("server.getServerDetails", beta), "server.getServerDetails"), "Server not found");
}

TEST(ServerApiE2E, AServerIsStartedFollowedAndStopped) {
    ServerService s;
    const int id = s.runnable("runner", false);

    // Without the EULA the start is refused with its code; after acceptEula it passes.
    const json refused = s.fe_error(s.mutation("server.startServer", id), "server.startServer");
    EXPECT_EQ(refused["cause"][0]["code"], "EULA_NOT_ACCEPTED") << refused.dump();
    EXPECT_EQ(refused["cause"][0]["data"], json({{"server_id", id}}));
    EXPECT_EQ(refused["cause"][0]["display"], "Minecraft server EULA has not been accepted for server " + std::to_string(id));
    EXPECT_EQ(s.data(s.mutation("server.acceptEula", id)), nullptr);
    EXPECT_EQ(slurp_file(s.server_dir("runner") / "server" / "eula.txt"), "eula=true\n");

    // Before any run the console stream says so.
    auto never_run = s.svc->websocket("/server/log?id=" + std::to_string(id));
    EXPECT_EQ(never_run.read(10s), R"({"error":"Server not running"})");
    EXPECT_FALSE(never_run.read(5s));

    EXPECT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
    json details = s.details(id);
    ASSERT_EQ(details["state"]["status"], "running") << details.dump() << slurp_file(s.server_dir("runner") / "server" / "starts.txt");
    EXPECT_EQ(keys_of(details["state"]), (std::vector<std::string>{"status", "uptime_seconds", "process_id"}));
    const auto pid = details["state"]["process_id"].get<std::uint32_t>();
    EXPECT_FALSE(details["lastStarted"].is_null());
    EXPECT_EQ(s.error_text(s.mutation("server.startServer", id), "server.startServer"), "Server is already running");

    // The console: the whole buffer first, then again after each change.
    auto console = s.svc->websocket("/server/log?id=" + std::to_string(id));
    auto first = console.read(10s);
    ASSERT_TRUE(first);
    ASSERT_TRUE(json::parse(*first).is_array()) << *first;
    EXPECT_EQ(s.data(s.mutation("server.sendConsoleCommand", {{"id", id}, {"command", "hello"}})), nullptr);
    bool echoed = false;
    while (!echoed) {
        auto next = console.read(10s);
        ASSERT_TRUE(next) << "no update with the echo";
        const json lines = json::parse(*next);
        ASSERT_TRUE(lines.is_array());
        for (const auto& line : lines) echoed = echoed || line.get<std::string>().find("got: hello") != std::string::npos;
    }

    // Metrics: by query and by stream, the same three keys.
    auto metrics_stream = s.svc->websocket("/server/metrics?id=" + std::to_string(id));
    auto frame = metrics_stream.read(10s);
    ASSERT_TRUE(frame) << "no metrics message";
    EXPECT_EQ(keys_of(json::parse(*frame)), (std::vector<std::string>{"cpuPercent", "memoryMb", "uptimeSeconds"}));
    const json metrics = s.data(s.query("server.getServerMetrics", id));
    EXPECT_EQ(keys_of(metrics), (std::vector<std::string>{"cpuPercent", "memoryMb", "uptimeSeconds"}));

    // Stop: stopping at once or stopped already, then stopped; the process is gone.
    EXPECT_EQ(s.data(s.mutation("server.stopServer", id)), nullptr);
    EXPECT_TRUE(s.eventually([&] { return s.status(id) == "stopped"; }));
    EXPECT_TRUE(s.eventually([&] { return !server_test::process_alive(pid); }));
    EXPECT_FALSE(metrics_stream.read(10s)) << "the metrics stream ends with the process";
    EXPECT_TRUE(s.data(s.query("server.getServerMetrics", id)).is_null());
    EXPECT_EQ(keys_of(s.details(id)["state"]), (std::vector<std::string>{"status"}));
    // A stopped server's console is its last run's.
    auto last_run = s.svc->websocket("/server/log?id=" + std::to_string(id));
    const auto replay = last_run.read(10s);
    ASSERT_TRUE(replay);
    EXPECT_NE(replay->find("got: hello"), std::string::npos) << *replay;

    // Started again and killed.
    EXPECT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
    const auto second_pid = s.details(id)["state"]["process_id"].get<std::uint32_t>();
    EXPECT_EQ(s.data(s.mutation("server.killServer", id)), nullptr);
    EXPECT_EQ(s.status(id), "stopped");
    EXPECT_TRUE(s.eventually([&] { return !server_test::process_alive(second_pid); }));

    struct Failure {
        const char* method;
        const char* key;
        json input;
        std::string text;
    } failures[] = {
        {"mutation", "stopServer", id, "Server is not running"},
        {"mutation", "stopServer", 999, "Server not found"},
        {"mutation", "startServer", 999, "Server not found"},
        {"mutation", "sendConsoleCommand", {{"id", id}, {"command", "x"}}, "Server is not running"},
        {"mutation", "sendConsoleCommand", {{"id", 999}, {"command", "x"}}, "Server not found"},
        {"mutation", "acceptEula", 999, "Server not found"},
        {"query", "getServerMetrics", 999, "Server not found"},
    };
    for (const auto& f : failures) {
        const std::string key = std::string("server.") + f.key;
        const json answer = std::string(f.method) == "query" ? s.query(key, f.input) : s.mutation(key, f.input);
        EXPECT_EQ(s.error_text(answer, key), f.text) << key << " " << f.input.dump();
    }
    EXPECT_EQ(s.data(s.mutation("server.killServer", 999)), nullptr) << "an unknown id is no error";
}

TEST(ServerApiE2E, TheStreamRoutesRefuseWhatTheyCannotFollow) {
    ServerService s;
    const int id = s.create("quiet");

    auto unknown = s.svc->websocket("/server/log?id=999");
    EXPECT_EQ(unknown.read(10s), R"({"error":"Server not found"})");
    EXPECT_FALSE(unknown.read(5s));

    auto stopped = s.svc->websocket("/server/metrics?id=" + std::to_string(id) + "&_token=" + s.svc->token());
    EXPECT_FALSE(stopped.read(10s)) << "closed without a message";

    const HttpResult plain = s.svc->request("GET", "/server/log?id=" + std::to_string(id));
    EXPECT_NE(plain.status, 101u);
    EXPECT_GE(plain.status, 400u);

    for (const char* route : {"/server/log", "/server/metrics"}) {
        const HttpResult bad = s.svc->request("GET", std::string(route) + "?id=abc");
        EXPECT_EQ(bad.status, 400u) << route;
        EXPECT_TRUE(bad.body.starts_with("Failed to deserialize query string: ")) << bad.body;
    }
    EXPECT_EQ(s.svc->request("GET", "/server/log?id=1", {}, {}, false).status, 401u);
}

TEST(ServerApiE2E, TheIconRoutesAnswerWithTheStoredBytes) {
    ServerService s;
    const int id = s.create("iconic");
    const std::string icon_target = "/server/serverIcon?id=" + std::to_string(id);

    HttpResult none = s.svc->request("GET", icon_target);
    EXPECT_EQ(none.status, 204u);
    EXPECT_EQ(none.header("content-type"), "application/octet-stream");
    EXPECT_TRUE(none.body.empty());
    EXPECT_FALSE(none.header("filename"));

    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    put_file(s.server_dir("iconic") / "icon.png", png);
    for (const char* rev : {"", "&rev=1", "&rev=99", "&other=x"}) {
        const HttpResult icon = s.svc->request("GET", icon_target + rev);
        EXPECT_EQ(icon.status, 200u) << rev;
        EXPECT_EQ(icon.header("content-type"), "application/octet-stream");
        EXPECT_EQ(icon.header("filename"), "icon.png");
        EXPECT_EQ(icon.body, png);
    }

    struct BadQuery {
        std::string target;
        std::string message;
    } bad_queries[] = {
        {"/server/serverIcon", "missing field `id`"},
        {"/server/serverIcon?id=abc", "invalid digit found in string"},
        {"/server/serverIcon?id=2147483648", "number too large to fit in target type"},
        {"/server/serverIcon?id=1&id=1", "duplicate field `id`"},
        {icon_target + "&rev=abc", "invalid digit found in string"},
        {"/server/serverModIcon?mod_id=a&platform=x", "missing field `server_id`"},
        {"/server/serverModIcon?server_id=1&mod_id=a", "missing field `platform`"},
    };
    for (const auto& b : bad_queries) {
        const HttpResult r = s.svc->request("GET", b.target);
        EXPECT_EQ(r.status, 400u) << b.target;
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(r.body, "Failed to deserialize query string: " + b.message) << b.target;
    }

    // Errors carry the chain only, no endpoint.
    auto causes_of = [&](const std::string& target) {
        const HttpResult r = s.svc->request("GET", target);
        EXPECT_EQ(r.status, 500u) << target;
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        std::vector<std::string> out;
        const json fe = json::parse(r.body);
        for (const auto& c : fe["cause"]) out.push_back(c["display"].get<std::string>());
        return out;
    };
    EXPECT_EQ(causes_of("/server/serverIcon?id=999"), std::vector<std::string>{"Server not found"});
    EXPECT_EQ(causes_of("/server/serverModIcon?server_id=1&mod_id=nope&platform=curseforge"),
              std::vector<std::string>{"Server mod not found: nope"});
    fs::remove(s.server_dir("iconic") / "icon.png");
    fs::create_directories(s.server_dir("iconic") / "icon.png");
    const auto unreadable = causes_of(icon_target);
    ASSERT_EQ(unreadable.size(), 2u);
    EXPECT_EQ(unreadable[0], "Failed to read server icon");
}

// Content files of a server as the metadata cache stores them, written into
// the service's database while it runs.
void exec_sql(const fs::path& runtime, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((runtime / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n" << sql;
    sqlite3_free(message);
    sqlite3_close(db);
}

TEST(ServerApiE2E, AContentIconComesFromTheFirstSourceWithBytes) {
    ServerService s;
    const int id = s.create("modded");
    // Sources per file: CurseForge logo, Modrinth logo, local logo; "null" is a logo row without bytes.
    struct File {
        std::string mod_id;
        std::string curseforge, modrinth, local;  // empty: no row
        unsigned status;
        std::string body;
    } files[] = {
        {"all", "CF", "MR", "LO", 200, "CF"},
        {"cf-null", "null", "MR", "LO", 200, "MR"},
        {"local", "", "", "LO", 200, "LO"},
        {"nulls", "null", "null", "", 204, ""},
        {"none", "", "", "", 204, ""},
    };
    auto blob = [](const std::string& v) { return v == "null" ? std::string("NULL") : "CAST('" + v + "' AS BLOB)"; };
    std::string sql = "BEGIN;";
    int n = 0;
    for (const auto& f : files) {
        const std::string m = "'meta-" + f.mod_id + "'";
        const std::string k = std::to_string(++n);
        sql += "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES (" + m + ", 0, x'00', x'00', '');";
        sql += "INSERT INTO ServerModFileCache (id, serverId, filename, filesize, metadataId) VALUES ('" + f.mod_id +
               "', " + std::to_string(id) + ", '" + f.mod_id + ".jar', 1, " + m + ");";
        if (!f.curseforge.empty())
            sql += "INSERT INTO CurseForgeModCache VALUES (" + m +
                   ", 0, " + k + ", " + k + ", 'n', 'v', 's', 's', 'a', 1, '', '2024-01-01T00:00:00Z');"
                   "INSERT INTO CurseForgeModImageCache (metadataId, url, data) VALUES (" + m + ", 'u', " +
                   blob(f.curseforge) + ");";
        if (!f.modrinth.empty())
            sql += "INSERT INTO ModrinthModCache VALUES (" + m +
                   ", 's" + k + "', 'p" + k + "', 'v" + k + "', 't', 'v', 's', 'd', 'a', 1, '', 'f', 'u', '2024-01-01T00:00:00Z');"
                   "INSERT INTO ModrinthModImageCache (metadataId, url, data) VALUES (" + m + ", 'u', " +
                   blob(f.modrinth) + ");";
        if (!f.local.empty())
            sql += "INSERT INTO LocalModImageCache (metadataId, data) VALUES (" + m + ", " + blob(f.local) + ");";
    }
    exec_sql(s.dir.path(), sql + "COMMIT;");

    for (const auto& f : files)
        for (const char* platform : {"curseforge", "modrinth", ""}) {
            // The server id and the platform do not choose anything.
            const HttpResult r = s.svc->request("GET", "/server/serverModIcon?server_id=999&mod_id=" + f.mod_id +
                                                           "&platform=" + platform);
            EXPECT_EQ(r.status, f.status) << f.mod_id << " " << platform;
            EXPECT_EQ(r.body, f.body) << f.mod_id;
            EXPECT_EQ(r.header("content-type"), "application/octet-stream");
            EXPECT_FALSE(r.header("filename"));
        }
}

TEST(ServerApiE2E, FileProceduresDecodeAndReportWhatIsNotAvailable) {
    ServerService s;
    const int id = s.create("files");
    EXPECT_EQ(s.data(s.mutation("server.prioritizeServerCache", id)), nullptr);
    EXPECT_EQ(s.data(s.mutation("server.prioritizeServerCache")), nullptr);

    // An address is checked before it can reach the console command.
    struct Ip {
        std::string ip;
        bool valid;
    } ips[] = {
        {"10.0.0.1", true},        {"::1", true},          {"2001:db8::7", true},     {"", false},
        {"10.0.0.1 op Steve", false}, {"10.0.0.1\nop Steve", false}, {"10.0.0.256", false}, {" 10.0.0.1", false},
        {"example.org", false},
    };
    for (const auto& ip : ips) {
        for (const char* key : {"server.banIp", "server.unbanIp"}) {
            const json input = std::string(key) == "server.banIp"
                                   ? json{{"serverId", id}, {"ip", ip.ip}, {"reason", "r"}}
                                   : json{{"serverId", id}, {"ip", ip.ip}};
            const std::string text = s.error_text(s.mutation(key, input), key);
            if (ip.valid) EXPECT_EQ(text, "The IP ban list is not available") << key << " " << ip.ip;
            else EXPECT_TRUE(text.starts_with("Invalid IP address")) << key << " " << ip.ip << ": " << text;
        }
    }

    const json player = {{"serverId", id}, {"username", "Steve"}};
    const json uuid = {{"serverId", id}, {"uuid", "u"}};
    struct Call {
        const char* method;
        const char* key;
        json input;
        std::string text;
    } calls[] = {
        {"mutation", "createServerFromModpack",
         {{"name", "pack"}, {"modpackSource", {{"modrinth", {{"project_id", "p"}, {"version_id", "v"}}}}}},
         "Server creation from a modpack is not available"},
        {"mutation", "createServerFromModpack",
         json::array({"pack", nullptr, nullptr,
                      {{"curseforge", {{"project_id", 1}, {"file_id", 2}, {"server_pack_file_id", 3}}}}, nullptr}),
         "Server creation from a modpack is not available"},
        {"mutation", "createServerFromModpack",
         {{"name", ""}, {"modpackSource", {{"modrinth", {{"project_id", "p"}, {"version_id", "v"}}}}}},
         "server name cannot be empty"},
        {"mutation", "reinstallServer", id, "Server reinstall is not available"},
        {"mutation", "setServerIcon", {{"id", id}, {"base64Data", "AAAA"}}, "Server icon upload is not available"},
        {"query", "getServerProperties", id, "server.properties reading is not available"},
        {"mutation", "updateServerProperties", {{"id", id}, {"properties", {{"motd", "hi"}}}},
         "server.properties editing is not available"},
        {"query", "getWhitelist", id, "The whitelist is not available"},
        {"mutation", "addToWhitelist", player, "The whitelist is not available"},
        {"mutation", "removeFromWhitelist", uuid, "The whitelist is not available"},
        {"query", "getOps", id, "The operator list is not available"},
        {"mutation", "addOp", {{"serverId", id}, {"username", "Steve"}, {"level", 4}}, "The operator list is not available"},
        {"mutation", "removeOp", uuid, "The operator list is not available"},
        {"query", "getBannedPlayers", id, "The player ban list is not available"},
        {"mutation", "banPlayer", player, "The player ban list is not available"},
        {"mutation", "unbanPlayer", uuid, "The player ban list is not available"},
        {"query", "getBannedIps", id, "The IP ban list is not available"},
        {"query", "getServerAddons", id, "Server content is not available"},
        {"mutation", "enableServerAddon", {{"serverId", id}, {"addonId", "a"}, {"enabled", true}},
         "Server content is not available"},
        {"mutation", "deleteServerAddon", {{"serverId", id}, {"addonId", "a"}}, "Server content is not available"},
        {"mutation", "installServerMod",
         {{"serverId", id}, {"modSource", {{"Curseforge", {{"project_id", 1}, {"file_id", 2}}}}}},
         "Server mod installation is not available"},
        {"mutation", "installServerMod",
         {{"serverId", id}, {"modSource", {{"Modrinth", {{"project_id", "p"}, {"version_id", "v"}}}}}},
         "Server mod installation is not available"},
        {"mutation", "installLatestServerMod", {{"serverId", id}, {"modSource", {{"Curseforge", 5}}}},
         "Server mod installation is not available"},
        {"mutation", "installLatestServerMod", {{"serverId", id}, {"modSource", {{"Modrinth", "p"}}}},
         "Server mod installation is not available"},
        {"mutation", "openServerFolder", 999, "Server not found in database"},
    };
    for (const auto& c : calls) {
        const std::string key = std::string("server.") + c.key;
        const json answer = std::string(c.method) == "query" ? s.query(key, c.input) : s.mutation(key, c.input);
        EXPECT_EQ(s.error_text(answer, key), c.text) << key << " " << c.input.dump();
    }
}

}  // namespace
}  // namespace tarnel::testing

// The server procedures and the /server routes through the real binary: the
// library, record editing and run control on servers created by the service
// itself, run by the fake dedicated server of the server manager's tests as a
// custom Java newer than any installed one. The version-metadata service
// answers nothing, so every plain install fails, each server is left stopped
// with its failed task, and the newest Java runs the servers. Modpacks, mods
// and players come from loopback fakes of the platforms and the profile
// service; files, properties and player lists are real files in the folders.

#include "tarnel_app/tests/e2e/ServerService.hpp"

#include <functional>

namespace tarnel::testing {
namespace {

// Drives the service through procedure calls, plain HTTP requests and websockets, then checks the
// answers against the log, the folders, the database and the running processes. Each test builds
// its own ServerService, so no state passes from one test to the next. Inside a test the steps do
// depend on each other: ids returned by earlier calls feed later ones, and the refusal tables near
// the end rely on the state those steps left behind. Answers go through `data` when success is
// expected and through `error_text` or `fe_error` when a failure is, so a step that turns out the
// other way shows up where it happens.
TEST(ServerApiE2E, ArgumentsThatDoNotDecodeNeverReachTheProcedure) {
    ServerService s;
    // The rows cover wrong types, missing members and misspelt variants. 2147483648 is one past
    // the largest signed 32-bit id. Platform tags are case-sensitive and differ by procedure:
    // createServerFromModpack takes `modrinth` and `curseforge`, while installServerMod takes
    // `Modrinth` and `Curseforge`, so the opposite spelling is refused in both places.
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
    // Table keys lack the `server.` prefix, which is added here. The row with 7.5 becomes a query
    // of `server.getServerDetails` and must come back as an error with code 400 and the shared
    // text. The input is printed on failure because several rows use the same key.
    for (const auto& c : cases) {
        const std::string key = std::string("server.") + c.key;
        const json answer = std::string(c.method) == "query" ? s.query(key, c.input) : s.mutation(key, c.input);
        EXPECT_EQ(answer["type"], "error") << key << " " << c.input.dump();
        EXPECT_EQ(answer["data"]["code"], 400) << key << " " << c.input.dump();
        EXPECT_EQ(answer["data"]["message"], kBadArguments) << key;
    }
    // A query is not found as a mutation, nor a mutation as a query.
    for (const json& answer : {s.mutation("server.getAllServers"), s.query("server.killServer", 1)}) {
        // The input 1 would decode for killServer, so a 404 here can come from the kind of call
        // alone and not from bad arguments.
        EXPECT_EQ(answer["data"]["code"], 404) << answer.dump();
        EXPECT_EQ(answer["data"]["message"], "the requested operation is not supported by this server");
    }
    // None of them ran; a call that decodes writes its entry line.
    EXPECT_TRUE(s.data(s.query("server.getAllServers")).empty()) << "nothing was created";
    // This entry has to be found before the absence checks below mean anything: with an empty or
    // unread log they would pass without proving a thing.
    ASSERT_TRUE(s.log_has("Running endpoint \"server.getAllServers\" with args: ()"));
    const std::string logs = read_logs(s.dir.path());
    // The closing quote in two of the names limits the match to exactly that procedure. Without it
    // `createServer` would also match createServerFromModpack, and `moveServer` would match
    // moveServerGroup.
    for (const char* key : {"getServerDetails", "setFavorite", "createServer\"", "moveServer\"", "banIp"})
        EXPECT_EQ(logs.find("Running endpoint \"server." + std::string(key)), std::string::npos) << key;
}

TEST(ServerApiE2E, TheLibraryIsListedArrangedAndEdited) {
    ServerService s;
    // The id is asked for and not assumed. It is needed again further down, where the servers of a
    // deleted folder must be back in this group.
    const int group = s.data(s.query("server.getDefaultGroup")).get<int>();
    // The default group has a null libraryPosition. Two refusals further down rest on that: it can
    // neither be moved nor serve as the target of `beforeGroup`.
    EXPECT_EQ(s.data(s.query("server.getGroups")), json::parse(R"([{"id":)" + std::to_string(group) +
                                                                R"(,"name":"Default","libraryPosition":null}])"));

    EXPECT_EQ(s.error_text(s.mutation("server.createServer", {{"name", ""}, {"gameVersion", "1.20.1"}}),
                           "server.createServer"),
              "server name cannot be empty");
    // Creation order matters: Alpha is made second, so the newest-first listing has it at index 0.
    const int beta = s.create("beta");
    const int alpha = s.create("Alpha");

    // Newest first; every key present, in order, the failed install's task kept.
    json all = s.data(s.query("server.getAllServers"));
    // Besides guarding the indexing below, the count shows that the refused empty name left no
    // server behind.
    ASSERT_EQ(all.size(), 2u) << all.dump();
    EXPECT_EQ(all[0]["id"], alpha);
    // The comparison is against an ordered vector, so a key that is added, dropped or moved fails
    // here. Whoever changes the listing must update this list too.
    EXPECT_EQ(keys_of(all[0]), (std::vector<std::string>{"id", "groupId", "index", "libraryPosition", "name",
                                                         "favorite", "serverType", "gameVersion", "port",
                                                         "dateCreated", "lastStarted", "state", "iconRevision",
                                                         "modloaderType", "modloaderVersion", "modpackInfo"}));
    EXPECT_EQ(all[0]["serverType"], "vanilla");
    EXPECT_EQ(all[0]["port"], 25565);
    EXPECT_TRUE(all[0]["lastStarted"].is_null());
    EXPECT_TRUE(all[0]["modpackInfo"].is_null());
    // The time itself varies from run to run, so only the UTC suffix is pinned.
    EXPECT_TRUE(all[0]["dateCreated"].get<std::string>().ends_with("Z"));
    // `failed_task` is there because the install failed. A server that has run and stopped has
    // `status` alone, as the run control test shows.
    EXPECT_EQ(keys_of(all[0]["state"]), (std::vector<std::string>{"status", "failed_task"}));

    // Compared with the listing, the details leave out `groupId`, `index` and `libraryPosition`
    // and add the launch settings along with `motd`, `maxPlayers` and `onlineMode`.
    json details = s.details(alpha);
    EXPECT_EQ(keys_of(details),
              (std::vector<std::string>{"id", "name", "favorite", "serverType", "gameVersion", "port", "motd",
                                        "maxPlayers", "onlineMode", "xmx", "xms", "extraJavaArgs", "autoRestart",
                                        "dateCreated", "lastStarted", "state", "iconRevision", "modloaderType",
                                        "modloaderVersion", "modpackInfo"}));
    EXPECT_EQ(details["motd"], "A Minecraft Server");
    // The logged argument appears in its decoded, wrapped form, where a call without arguments
    // logs `()`.
    EXPECT_TRUE(s.log_has("Running endpoint \"server.getServerDetails\" with args: FEServerId(" +
                          std::to_string(alpha) + ")"));

    // Edits: favourite, name and launch settings (a left-out member keeps its value).
    EXPECT_EQ(s.data(s.mutation("server.setFavorite", {{"id", alpha}, {"favorite", true}})), nullptr);
    // The input may also be a positional array: id, name, xmx, xms, extra Java arguments,
    // autoRestart. The null in fourth place counts as left out, so xms is still 1024 below while
    // xmx becomes 4096. The refusal table sends the same procedure an object with named members.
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
    EXPECT_EQ(s.data(s.mutation("server.renameServerGroup", {{"group", folder}, {"name", " Folder "}})), nullptr);
    json groups = s.data(s.query("server.getGroups"));
    ASSERT_EQ(groups.size(), 2u) << groups.dump();
    EXPECT_EQ(groups[1]["id"], folder);
    // Surrounding spaces are kept as sent. A name made of nothing but spaces is refused, but one
    // with visible text is not trimmed.
    EXPECT_EQ(groups[1]["name"], " Folder ");
    // A target that carries no value can be written as a bare string or as an object whose value
    // is null. With a value such as 1 it does not decode, which the argument test covers.
    for (const json& target : {json("endOfLibrary"), json({{"endOfLibrary", nullptr}})})
        EXPECT_EQ(s.data(s.mutation("server.moveServerGroup", {{"group", folder}, {"target", target}})), nullptr)
            << target.dump();
    // Both servers are in the folder at this point, so alpha must come out ahead of beta and still
    // belong to the folder.
    EXPECT_EQ(s.data(s.mutation("server.moveServer", {{"server", alpha}, {"target", {{"beforeServer", beta}}}})),
              nullptr);
    all = s.data(s.query("server.getAllServers"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["id"], alpha);
    EXPECT_EQ(all[0]["groupId"], folder);
    EXPECT_EQ(s.data(s.mutation("server.arrangeServerLibrary")), nullptr);
    // The folder is deleted while it still holds both servers. They survive and return to the
    // default group, which the loop below checks by group id.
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

    // These rows run with alpha as the one server left. Limits are tried one step past their edge:
    // port 65536, a name of 1025 bytes, texts of 65537 bytes. The NUL name is built with an
    // explicit length of 3, since a plain literal would end after `a`. The row with name `other`
    // and xms 0 pairs a valid change with a bad one.
    const Refusal refusals[] = {
        {"moveServer", {{"server", 999}, {"target", {{"endOfGroup", group}}}}, "Server not found in database"},
        {"moveServer", {{"server", alpha}, {"target", {{"beforeGroup", group}}}}, "Target folder has no libraryPosition"},
        {"moveServerGroup", {{"group", group}, {"target", "endOfLibrary"}}, "Group has no libraryPosition - cannot move"},
        {"createFolderFromServers", {{"servers", json::array()}}, "Cannot create folder from empty list of servers"},
        {"deleteServerGroup", group, "The default group cannot be deleted"},
        {"createServer", {{"name", "p"}, {"gameVersion", "1.20.1"}, {"port", 0}}, "Port must be between 1 and 65535, not 0"},
        {"createServer", {{"name", "p"}, {"gameVersion", "1.20.1"}, {"port", 65536}},
         "Port must be between 1 and 65535, not 65536"},
        {"createServerFromModpack",
         {{"name", "p"}, {"port", -1}, {"modpackSource", {{"modrinth", {{"project_id", "x"}, {"version_id", "y"}}}}}},
         "Port must be between 1 and 65535, not -1"},
        {"updateServerProperties", {{"id", alpha}, {"properties", {{"server-port", "70000"}}}},
         "Port must be between 1 and 65535, not 70000"},
        // Names that show nothing or are no text, memory that cannot work, texts past their bounds.
        {"createServer", {{"name", "   "}, {"gameVersion", "1.20.1"}}, "server name cannot be blank"},
        {"createServer", {{"name", std::string(1025, 'n')}, {"gameVersion", "1.20.1"}}, "`name` is longer than 1024 bytes"},
        {"createServerFromModpack",
         {{"name", "\t"}, {"modpackSource", {{"modrinth", {{"project_id", "x"}, {"version_id", "y"}}}}}},
         "server name cannot be blank"},
        {"updateServer", {{"id", alpha}, {"name", ""}}, "server name cannot be empty"},
        {"updateServer", {{"id", alpha}, {"name", "\t "}}, "server name cannot be blank"},
        {"updateServer", {{"id", alpha}, {"name", std::string("a\0b", 3)}}, "`name` contains a NUL character"},
        {"updateServer", {{"id", alpha}, {"xmx", -5}}, "xmx must be a positive number of MiB"},
        {"updateServer", {{"id", alpha}, {"name", "other"}, {"xms", 0}}, "xms must be a positive number of MiB"},
        {"updateServer", {{"id", alpha}, {"extraJavaArgs", std::string(65537, 'a')}},
         "`extraJavaArgs` is longer than 65536 bytes"},
        {"renameServerGroup", {{"group", group}, {"name", "  "}}, "group name cannot be blank"},
        {"renameServerGroup", {{"group", group}, {"name", ""}}, "group name cannot be empty"},
        {"updateServerProperties", {{"id", alpha}, {"properties", {{"motd", std::string(65537, 'm')}}}},
         "`motd` is longer than 65536 bytes"},
        {"banIp", {{"serverId", alpha}, {"ip", "10.0.0.1"}, {"reason", std::string(65537, 'r')}},
         "`reason` is longer than 65536 bytes"},
    };
    s.expect_refusals(refusals);
    // Had the row with name `other` and xms 0 been applied in part, the name would differ here. An
    // update is refused as a whole, so the values set earlier in the test remain.
    const json kept = s.details(alpha);
    EXPECT_EQ(kept["name"], "Alpha 2");
    EXPECT_EQ(kept["xmx"], 4096);
    EXPECT_EQ(kept["xms"], 1024);
    EXPECT_EQ(s.error_text(s.query("server.getServerDetails", beta), "server.getServerDetails"), "Server not found");
}

TEST(ServerApiE2E, AServerIsStartedFollowedAndStopped) {
    ServerService s;
    // The `false` leaves the EULA unaccepted, which the refusal below depends on.
    const int id = s.runnable("runner", false);

    // Without the EULA the start is refused with its code; after acceptEula it passes.
    const json refused = s.fe_error(s.mutation("server.startServer", id), "server.startServer");
    // The code lets a client recognise this refusal without parsing its text, and the data names
    // the server the EULA has to be accepted for.
    EXPECT_EQ(refused["cause"][0]["code"], "EULA_NOT_ACCEPTED") << refused.dump();
    EXPECT_EQ(refused["cause"][0]["data"], json({{"server_id", id}}));
    EXPECT_EQ(refused["cause"][0]["display"], "Minecraft server EULA has not been accepted for server " + std::to_string(id));
    EXPECT_EQ(s.data(s.mutation("server.acceptEula", id)), nullptr);
    EXPECT_EQ(slurp_file(s.server_dir("runner") / "server" / "eula.txt"), "eula=true\n");

    // Before any run the console stream says so.
    auto never_run = s.svc->websocket("/server/log?id=" + std::to_string(id));
    EXPECT_EQ(never_run.read(10s), R"({"error":"Server not running"})");
    // Nothing follows the error message, so a client gets a single message for a server without a
    // run.
    EXPECT_FALSE(never_run.read(5s));

    EXPECT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
    json details = s.details(id);
    // The state is read once, with no polling: startServer answers when the server already counts
    // as running. The fake server's `starts.txt` is printed on failure to show what it recorded.
    ASSERT_EQ(details["state"]["status"], "running") << details.dump() << slurp_file(s.server_dir("runner") / "server" / "starts.txt");
    EXPECT_EQ(keys_of(details["state"]), (std::vector<std::string>{"status", "uptime_seconds", "process_id"}));
    // The pid is kept now because the stopped state no longer has it, and the check that the
    // process is gone needs it.
    const auto pid = details["state"]["process_id"].get<std::uint32_t>();
    EXPECT_FALSE(details["lastStarted"].is_null());
    EXPECT_EQ(s.error_text(s.mutation("server.startServer", id), "server.startServer"), "Server is already running");

    // The console: the whole buffer first, then again after each change.
    auto console = s.svc->websocket("/server/log?id=" + std::to_string(id));
    auto first = console.read(10s);
    ASSERT_TRUE(first);
    ASSERT_TRUE(json::parse(*first).is_array()) << *first;
    // A byte that is not UTF-8 reaches the console as a replacement character and ends nothing.
    EXPECT_EQ(s.data(s.mutation("server.sendConsoleCommand", {{"id", id}, {"command", "bad-byte"}})), nullptr);
    // The order of the two commands matters. `bad-byte` goes first, so once the echo of `hello` is
    // in the buffer the line with the replaced byte is there as well.
    EXPECT_EQ(s.data(s.mutation("server.sendConsoleCommand", {{"id", id}, {"command", "hello"}})), nullptr);
    bool echoed = false, replaced = false;
    // The loop waits for the echo alone. Both flags accumulate over the messages, and a read that
    // brings nothing within 10 seconds ends the test through the ASSERT, so a silent console
    // cannot hang it.
    while (!echoed) {
        auto next = console.read(10s);
        ASSERT_TRUE(next) << "no update with the echo";
        const json lines = json::parse(*next);
        ASSERT_TRUE(lines.is_array());
        for (const auto& line : lines) {
            echoed = echoed || line.get<std::string>().find("got: hello") != std::string::npos;
            // Equality, not a search: the one bad byte must turn into exactly one U+FFFD with the
            // text on both sides intact.
            replaced = replaced || line.get<std::string>() == "bad \uFFFD byte";
        }
    }
    EXPECT_TRUE(replaced);

    // Metrics: by query and by stream, the same three keys.
    auto metrics_stream = s.svc->websocket("/server/metrics?id=" + std::to_string(id));
    auto frame = metrics_stream.read(10s);
    ASSERT_TRUE(frame) << "no metrics message";
    EXPECT_EQ(keys_of(json::parse(*frame)), (std::vector<std::string>{"cpuPercent", "memoryMb", "uptimeSeconds"}));
    const json metrics = s.data(s.query("server.getServerMetrics", id));
    EXPECT_EQ(keys_of(metrics), (std::vector<std::string>{"cpuPercent", "memoryMb", "uptimeSeconds"}));

    // Stop: stopping at once or stopped already, then stopped; the process is gone.
    EXPECT_EQ(s.data(s.mutation("server.stopServer", id)), nullptr);
    // A stop may still be in progress when the call answers, hence the polling. The process is
    // then checked separately by pid, because the status is merely what the service reports.
    EXPECT_TRUE(s.eventually([&] { return s.status(id) == "stopped"; }));
    EXPECT_TRUE(s.eventually([&] { return !server_test::process_alive(pid); }));
    EXPECT_FALSE(metrics_stream.read(10s)) << "the metrics stream ends with the process";
    // A known server that is stopped has null metrics. An unknown id is an error instead, as the
    // refusal table shows.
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
    // Read once without polling, unlike after stopServer: a kill has set the status by the time it
    // answers. The process may take a moment longer to disappear, so that check still polls.
    EXPECT_EQ(s.status(id), "stopped");
    EXPECT_TRUE(s.eventually([&] { return !server_test::process_alive(second_pid); }));

    // Runs after the kill, so `id` is a known but stopped server and 999 is unknown, which keeps
    // the two refusal texts apart.
    const Refusal refusals[] = {
        {"stopServer", id, "Server is not running"},
        {"stopServer", 999, "Server not found"},
        {"startServer", 999, "Server not found"},
        {"sendConsoleCommand", {{"id", id}, {"command", "x"}}, "Server is not running"},
        {"sendConsoleCommand", {{"id", 999}, {"command", "x"}}, "Server not found"},
        {"acceptEula", 999, "Server not found"},
        {"getServerMetrics", 999, "Server not found", Call::Query},
    };
    s.expect_refusals(refusals);
    EXPECT_EQ(s.data(s.mutation("server.killServer", 999)), nullptr) << "an unknown id is no error";
}

TEST(ServerApiE2E, TheStreamRoutesRefuseWhatTheyCannotFollow) {
    ServerService s;
    const int id = s.create("quiet");

    auto unknown = s.svc->websocket("/server/log?id=999");
    EXPECT_EQ(unknown.read(10s), R"({"error":"Server not found"})");
    EXPECT_FALSE(unknown.read(5s));

    // An extra `_token` parameter does not upset the decoding of the query. Where the log route
    // explains itself with an error message, the metrics route ends without one.
    auto stopped = s.svc->websocket("/server/metrics?id=" + std::to_string(id) + "&_token=" + s.svc->token());
    EXPECT_FALSE(stopped.read(10s)) << "closed without a message";

    const HttpResult plain = s.svc->request("GET", "/server/log?id=" + std::to_string(id));
    // Status 101 would mean the connection was upgraded, but a plain GET has asked for no upgrade
    // and must get an error status.
    EXPECT_NE(plain.status, 101u);
    EXPECT_GE(plain.status, 400u);

    for (const char* route : {"/server/log", "/server/metrics"}) {
        const HttpResult bad = s.svc->request("GET", std::string(route) + "?id=abc");
        EXPECT_EQ(bad.status, 400u) << route;
        // The answer is about the query and not about the absent websocket upgrade, so a bad id is
        // reported first.
        EXPECT_TRUE(bad.body.starts_with("Failed to deserialize query string: ")) << bad.body;
    }
    EXPECT_EQ(s.svc->request("GET", "/server/log?id=1", {}, {}, false).status, 401u);
}

TEST(ServerApiE2E, TheIconRoutesAnswerWithTheStoredBytes) {
    ServerService s;
    const int id = s.create("iconic");
    const std::string icon_target = "/server/serverIcon?id=" + std::to_string(id);

    // A server without an icon is not an error: the status is 204 with an empty body, and no
    // `filename` header is sent.
    HttpResult none = s.svc->request("GET", icon_target);
    EXPECT_EQ(none.status, 204u);
    EXPECT_EQ(none.header("content-type"), "application/octet-stream");
    EXPECT_TRUE(none.body.empty());
    EXPECT_FALSE(none.header("filename"));

    // Only the 8-byte signature is genuine PNG. The route hands out the stored bytes as they are,
    // so the rest need not be an image.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    put_file(s.server_dir("iconic") / "icon.png", png);
    // The revision does not select or check anything: 1 and 99 get the same bytes although no icon
    // was set through the service. It must still decode as a number, and `rev=abc` is refused
    // below.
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
    // Only the icon file itself is read: not a folder, a named pipe (which would hold the request), a link
    // (which could lead out of the server) or a file past the icon bound.
    const fs::path icon = s.server_dir("iconic") / "icon.png";
    // The link's target is a good PNG inside the same server folder, so what gets refused is the
    // link itself and not what it points to.
    put_file(s.server_dir("iconic") / "elsewhere.png", png);
    const std::pair<std::function<void()>, std::string> odd_icons[] = {
        {[&] { fs::create_directories(icon); }, "is not a regular file but a directory"},
        {[&] { ASSERT_EQ(::mkfifo(icon.c_str(), 0600), 0); }, "is not a regular file but a named pipe"},
        {[&] { fs::create_symlink(s.server_dir("iconic") / "elsewhere.png", icon); },
         "is not a regular file but a symbolic link"},
        {[&] {
             put_file(icon, png);
             // 8 << 20 is 8388608, the bound, so the file ends up at 8388609 bytes. It still
             // starts with a PNG signature, which leaves its size as the one reason to refuse it.
             fs::resize_file(icon, (8u << 20) + 1);
         },
         "is larger than 8388608 bytes"},
    };
    for (const auto& [make, cause] : odd_icons) {
        // Clears what the previous row made, be it a folder, pipe or link, so the next one can be
        // created at the same path. Removing the link leaves its target in place.
        fs::remove_all(icon);
        make();
        const auto unreadable = causes_of(icon_target);
        ASSERT_EQ(unreadable.size(), 2u) << cause;
        EXPECT_EQ(unreadable[0], "Failed to read server icon");
        EXPECT_NE(unreadable[1].find(cause), std::string::npos) << unreadable[1];
    }
}

TEST(ServerApiE2E, AContentIconComesFromTheFirstSourceWithBytes) {
    ServerService s;
    const int id = s.create("modded");
    // Sources per file: CurseForge logo, Modrinth logo, local logo; "null" is a logo row without bytes.
    struct File {
        // This is the id of the file's cache row, which the `mod_id` parameter looks up. With
        // `meta-` in front it is also the id of the metadata row that the logo rows refer to.
        std::string mod_id;
        std::string curseforge, modrinth, local;  // empty: no row
        // 204 is expected where no source has bytes, whether its rows are absent or hold NULL. In
        // `cf-null` the CurseForge row exists without data, so the search goes on and the answer
        // is `MR`.
        unsigned status;
        std::string body;
    } files[] = {
        {"all", "CF", "MR", "LO", 200, "CF"},
        {"cf-null", "null", "MR", "LO", 200, "MR"},
        {"local", "", "", "LO", 200, "LO"},
        {"nulls", "null", "null", "", 204, ""},
        {"none", "", "", "", 204, ""},
    };
    // `CF` becomes `CAST('CF' AS BLOB)`, stored as bytes and not as text, while the word `null`
    // becomes an SQL NULL.
    auto blob = [](const std::string& v) { return v == "null" ? std::string("NULL") : "CAST('" + v + "' AS BLOB)"; };
    std::string sql = "BEGIN;";
    int n = 0;
    for (const auto& f : files) {
        const std::string m = "'meta-" + f.mod_id + "'";
        // A running number keeps the platform ids of the rows apart: the second file gets `s2`,
        // `p2` and `v2`.
        const std::string k = std::to_string(++n);
        sql += "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES (" + m + ", 0, x'00', x'00', '');";
        sql += "INSERT INTO ServerModFileCache (id, serverId, filename, filesize, metadataId) VALUES ('" + f.mod_id +
               "', " + std::to_string(id) + ", '" + f.mod_id + ".jar', 1, " + m + ");";
        // An empty source adds neither the mod row nor its image row. A `null` source adds both,
        // with no data in the image row, so the two cases reach the service differently.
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
    // Committed in one transaction before the first request, so the route finds the complete set
    // of rows.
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


}  // namespace
}  // namespace tarnel::testing

// Server rows whose folder name is no plain name, and a server folder that is
// a link, through the real binary. The column is the one the schema says names
// a folder of `servers`; each hostile name is written into a copy of a sound
// server's row before a start. Every server operation on those rows then
// answers (a clear error, or success for a row left out), and nothing outside
// the rows' own folders changes: not a sentinel folder beside the runtime
// folder, not one inside it, not the sound server's folder, not the servers
// folder itself.

#include "tarnel_app/tests/e2e/ServerService.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "tarnel_repos/engine/Schema.hpp"

namespace tarnel::testing {
namespace {

// The table and the column that name a server's folder, from the schema.
std::pair<std::string, std::string> server_folder_column() {
    for (const auto& table : repos::all_tables())
        for (const auto& field : table.fields)
            if (field.folder_in == "servers") return {table.name, field.name};
    ADD_FAILURE() << "no column of the schema names a folder of servers";
    return {};
}

// Every entry below `root` (links not followed) with its kind, size, time and bytes.
using Snapshot = std::map<std::string, std::tuple<int, std::uintmax_t, std::int64_t, std::string>>;
Snapshot snapshot(const fs::path& root) {
    Snapshot out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status();
        const std::int64_t time = fs::last_write_time(it->path(), ec).time_since_epoch().count();
        std::string bytes;
        std::uintmax_t size = 0;
        if (fs::is_regular_file(status)) {
            bytes = slurp_file(it->path());
            size = bytes.size();
        } else if (fs::is_symlink(status)) {
            bytes = fs::read_symlink(it->path(), ec).string();
        }
        out[fs::relative(it->path(), root).string()] = {static_cast<int>(status.type()), size, time, bytes};
    }
    return out;
}

// A folder of a few files that must outlive everything the service does.
void fill_sentinel(const fs::path& folder) {
    put_file(folder / "keep.txt", "the user's file");
    put_file(folder / "server" / "server.properties", "motd=mine\n");
    put_file(folder / "server" / "eula.txt", "eula=true\n");
    put_file(folder / "deep" / "er" / "world.dat", std::string(4096, 'w'));
}

struct Hostile {
    const char* what;
    std::string name;
};

// Copies the row of `sound` under `name` and `folder`; the new row's id.
int copy_server_row(const fs::path& runtime, int sound, const std::string& name, const std::string& folder) {
    const auto [table, column] = server_folder_column();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((runtime / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    auto exec = [&](const std::string& sql) {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << sql;
        sqlite3_free(message);
    };
    exec("DROP TABLE IF EXISTS temp.copied; CREATE TEMP TABLE copied AS SELECT * FROM \"" + table +
         "\" WHERE id = " + std::to_string(sound) + ";");
    sqlite3_stmt* st = nullptr;
    const std::string update = "UPDATE temp.copied SET id = NULL, name = ?1, \"" + column + "\" = ?2";
    EXPECT_EQ(sqlite3_prepare_v2(db, update.c_str(), -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, folder.data(), static_cast<int>(folder.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    exec("INSERT INTO \"" + table + "\" SELECT * FROM temp.copied;");
    const int id = static_cast<int>(sqlite3_last_insert_rowid(db));
    sqlite3_close(db);
    return id;
}

std::vector<int> listed_ids(const ServerService& s) {
    std::vector<int> ids;
    for (const auto& server : s.data(s.query("server.getAllServers"))) ids.push_back(server["id"].get<int>());
    return ids;
}

// An answer of the service to an operation on a row it must not follow:
// success, or an error that says something.
void expect_answered(const json& answer, const std::string& what) {
    ASSERT_TRUE(answer.is_object()) << what;
    if (answer["type"] == "response") return;
    ASSERT_EQ(answer["type"], "error") << what << ": " << answer.dump();
    const json fe = json::parse(answer["data"]["message"].get<std::string>());
    EXPECT_FALSE(fe["cause"][0]["display"].get<std::string>().empty()) << what << ": " << answer.dump();
}

TEST(ServerFolderNamesE2E, ARowNamingNoPlainFolderIsNeverFollowed) {
    ServerService s;
    const int sound = s.runnable("sound");
    const fs::path runtime = s.dir.path();
    const fs::path sound_folder = s.server_dir("sound");
    const std::string sound_name = sound_folder.filename().string();
    TempDir outside("tarnel-sentinel");
    fill_sentinel(outside.path());
    fill_sentinel(runtime / "victim");
    s.svc.reset();

    const std::vector<Hostile> names = {
        {"one folder up", "../victim"},
        {"two folders up, beside the runtime folder", "../../" + outside.path().filename().string()},
        {"an absolute path", outside.path().string()},
        {"a folder below another", "a/b"},
        {"the servers folder", "."},
        {"the runtime folder", ".."},
        {"empty", ""},
        {"a trailing slash on the sound server's folder", sound_name + "/"},
        {"a NUL", std::string("../victim\0x", 11)},
        {"300 bytes", std::string(300, 'n')},
    };
    std::vector<std::pair<std::string, int>> rows;
    for (const auto& h : names) rows.emplace_back(h.what, copy_server_row(runtime, sound, h.what, h.name));

    const Snapshot outside_before = snapshot(outside.path());
    const Snapshot victim_before = snapshot(runtime / "victim");
    const Snapshot sound_before = snapshot(sound_folder);
    auto servers_entries = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(runtime / "servers")) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto entries_before = servers_entries();
    auto nothing_else_changed = [&](const std::string& after) {
        EXPECT_EQ(snapshot(outside.path()), outside_before) << "the folder beside the runtime folder, after " << after;
        EXPECT_EQ(snapshot(runtime / "victim"), victim_before) << "a folder of the runtime folder, after " << after;
        EXPECT_EQ(snapshot(sound_folder), sound_before) << "the sound server's folder, after " << after;
        EXPECT_EQ(servers_entries(), entries_before) << "the servers folder, after " << after;
        EXPECT_TRUE(fs::exists(runtime / "vxl_conf.db")) << after;
    };

    s.start_service();
    nothing_else_changed("the start");
    const auto listed = listed_ids(s);
    EXPECT_NE(std::find(listed.begin(), listed.end(), sound), listed.end()) << "the sound server is listed";

    const std::string png = "iVBORw0KGgpwaXhlbHM=";
    for (const auto& [what, id] : rows) {
        SCOPED_TRACE(what);
        // Left out of the listing (or repaired away before it).
        EXPECT_EQ(std::find(listed.begin(), listed.end(), id), listed.end()) << "a row with a hostile folder name is listed";
        const std::vector<std::tuple<Call, std::string, json>> operations = {
            {Call::Query, "server.getServerDetails", id},
            {Call::Query, "server.getServerProperties", id},
            {Call::Mutation, "server.updateServerProperties", {{"id", id}, {"properties", {{"motd", "hostile"}}}}},
            {Call::Query, "server.getWhitelist", id},
            {Call::Mutation, "server.acceptEula", id},
            {Call::Mutation, "server.startServer", id},
            {Call::Mutation, "server.setServerIcon", {{"id", id}, {"base64Data", png}}},
            {Call::Query, "server.getServerAddons", id},
            {Call::Mutation, "server.enableServerAddon", {{"serverId", id}, {"addonId", "a"}, {"enabled", true}}},
            {Call::Mutation, "server.deleteServerAddon", {{"serverId", id}, {"addonId", "a"}}},
            {Call::Mutation, "server.reinstallServer", id},
            {Call::Mutation, "server.openServerFolder", id},
            {Call::Mutation, "server.killServer", id},
            {Call::Mutation, "server.prioritizeServerCache", id},
        };
        for (const auto& [call, key, input] : operations) {
            expect_answered(call == Call::Query ? s.query(key, input) : s.mutation(key, input), key);
            nothing_else_changed(key);
        }
        const HttpResult icon = s.svc->request("GET", "/server/serverIcon?id=" + std::to_string(id));
        EXPECT_NE(icon.status, 200u) << "an icon read from outside the server's folder";
        nothing_else_changed("the icon route");
        expect_answered(s.mutation("server.deleteServer", id), "server.deleteServer");
        nothing_else_changed("server.deleteServer");
    }
    EXPECT_EQ(s.status(sound), "stopped");

    // The next start finds the same: nothing of the hostile rows is followed then either.
    s.start_service();
    nothing_else_changed("a second start");
    EXPECT_EQ(listed_ids(s), (std::vector<int>{sound}));
}

TEST(ServerFolderNamesE2E, DeletingAServerWhoseFolderIsALinkRemovesTheLinkOnly) {
    ServerService s;
    const int linked = s.runnable("linked");
    const fs::path folder = s.server_dir("linked");
    s.svc.reset();

    // The user moved the server's folder to another disk and left a link in its place.
    TempDir outside("tarnel-sentinel");
    const fs::path moved = outside.path() / "moved";
    fs::rename(folder, moved);
    fs::create_directory_symlink(moved, folder);
    put_file(moved / "server" / "world" / "level.dat", "the user's world");
    const Snapshot before = snapshot(outside.path());

    s.start_service();
    const auto listed = listed_ids(s);
    ASSERT_NE(std::find(listed.begin(), listed.end(), linked), listed.end());
    EXPECT_EQ(s.data(s.mutation("server.deleteServer", linked)), nullptr);

    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder, ec))) << "the link stays";
    EXPECT_EQ(snapshot(outside.path()), before) << "the folder the link led to changed";
    EXPECT_TRUE(listed_ids(s).empty());
    EXPECT_EQ(s.error_text(s.query("server.getServerDetails", linked), "server.getServerDetails"), "Server not found");
    s.start_service();
    EXPECT_TRUE(listed_ids(s).empty()) << "the row came back";
    EXPECT_EQ(snapshot(outside.path()), before);
}

}  // namespace
}  // namespace tarnel::testing

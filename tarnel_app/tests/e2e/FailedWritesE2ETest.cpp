// Every operation that changes more than one place (rows, files, folders),
// through the real binary while another program holds the database past the
// service's wait: each one fails, and what the user sees (the listings, the
// details, the files) is what it was before, also after a restart.

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "tarnel_app/tests/e2e/ServerService.hpp"
#include "tarnel_app/tests/support/OutsideWriter.hpp"

namespace tarnel::testing {
namespace {

const std::string kIconPng = std::string("\x89PNG\r\n\x1a\n", 8) + "instance icon";
const std::string kServerPngBase64 = "iVBORw0KGgppY29u";  // a PNG signature and "icon"

json new_instance(const std::string& name) {
    return {{"name", name},          {"use_loaded_icon", false}, {"notes", ""}, {"icon_url", nullptr},
            {"version", {{"Version", {{"Standard", {{"release", "1.20.1"}, {"modloaders", json::array()}}}}}}}};
}

// Every entry below `root`, a file with its content; folders only from `depth` on.
void add_tree(json& out, const fs::path& root, const std::string& label, int depth = 0) {
    std::error_code ec;
    if (!fs::exists(root, ec)) return;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = label + "/" + fs::relative(it->path(), root).string();
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (!it->is_directory()) out[rel] = slurp_file(it->path());
        else if (it.depth() >= depth) out[rel] = "<dir>";
    }
}

// The same without what only the running process knows (the failed install
// task a server shows until a restart).
json lasting(json seen) {
    for (auto& listed : seen["servers"]) listed["state"].erase("failed_task");
    for (auto& [key, value] : seen.items())
        if (key.starts_with("server ") && value.contains("state")) value["state"].erase("failed_task");
    return seen;
}

// The service's data home, which holds the trash: made before the service starts.
struct DataHome {
    TempDir xdg;
};

struct World : DataHome, ServerService {
    std::map<std::string, int> instances;  // by name
    std::map<std::string, int> servers;

    World() : ServerService({{"XDG_DATA_HOME", xdg.path().string()}, service_lock_wait()}) {}

    fs::path db() const { return dir.path() / "vxl_conf.db"; }
    fs::path instance_dir(const std::string& name) const { return dir.path() / "instances" / name; }

    int instance(const std::string& name) {
        const int id = data(mutation("instance.createInstance", new_instance(name))).get<int>();
        instances[name] = id;
        return id;
    }

    // What the user is shown, and every file of the library.
    json seen() const {
        json out;
        out["instance groups"] = data(query("instance.getGroups"));
        for (const auto& [name, id] : instances) {
            out["instance " + name] = data(query("instance.getInstanceDetails", id));
            out["mods of " + name] = data(query("instance.getInstanceMods", id));
        }
        out["server groups"] = data(query("server.getGroups"));
        out["servers"] = data(query("server.getAllServers"));
        for (const auto& [name, id] : servers) {
            out["server " + name] = data(query("server.getServerDetails", id));
            out["properties of " + name] = data(query("server.getServerProperties", id));
            out["addons of " + name] = data(query("server.getServerAddons", id));
        }
        out["settings"] = data(query("settings.getSettings"));
        json files = json::object();
        add_tree(files, dir.path() / "instances", "instances");
        add_tree(files, dir.path() / "servers", "servers");
        // The trash's own folders aside, which stay once made.
        add_tree(files, xdg.path() / "Trash", "trash", 1);
        out["files"] = std::move(files);
        return out;
    }
};

void expect_unchanged(const json& before, const json& now, const std::string& when) {
    EXPECT_TRUE(now == before) << when << ", what differs: " << json::diff(before, now).dump(1);
}

// What an operation answers: an error, or (a deletion in the background) at
// once, its failure told afterwards.
enum class Answer { Error, Later };

struct Operation {
    std::string key;
    json input;
    Answer answer = Answer::Error;
};

TEST(FailedWritesE2E, EveryChangeOfSeveralPlacesIsAllOrNothing) {
    World w;
    // Deletions go to the trash, which a failed one must leave as it was.
    ASSERT_EQ(w.data(w.mutation("settings.setSettings", json::parse(R"({"deletionThroughRecycleBin":{"Set":true}})"))),
              nullptr);

    const int renamed = w.instance("Before");
    const int source = w.instance("Source");
    const int doomed = w.instance("Doomed");
    const int content = w.instance("Content");
    const json grouped = w.data(w.mutation("instance.createFolderFromInstances",
                                           {{"instances", {w.instance("GroupedA"), w.instance("GroupedB")}}}));
    const int mover = w.instance("Mover");
    const json pair = w.data(w.mutation("instance.createFolderFromInstances", {{"instances", {mover, w.instance("Partner")}}}));
    const int loose_a = w.instance("LooseA");
    const int loose_b = w.instance("LooseB");
    ASSERT_TRUE(grouped.is_number_integer() && pair.is_number_integer());
    const int root_group = w.data(w.query("instance.getGroups"))[0]["id"].get<int>();

    const fs::path mods = w.instance_dir("Content") / "instance" / "mods";
    put_file(mods / "toggled.jar", "toggled");
    put_file(mods / "removed.jar", "removed");
    ASSERT_EQ(w.data(w.mutation("instance.prioritizeInstanceCache", content)), nullptr);
    std::map<std::string, std::string> mod_ids;
    ASSERT_TRUE(w.eventually([&] {
        mod_ids.clear();
        for (const auto& m : w.data(w.query("instance.getInstanceMods", content)))
            mod_ids[m["filename"].get<std::string>()] = m["id"].get<std::string>();
        return mod_ids.size() == 2;
    })) << "the content scan did not list both files";

    const int server = w.create("Hosted");
    w.servers["Hosted"] = server;
    w.servers["Removed"] = w.create("Removed");
    const fs::path server_mods = w.server_dir("Hosted") / "server" / "mods";
    put_file(server_mods / "toggled.jar", "toggled");
    put_file(server_mods / "removed.jar", "removed");
    ASSERT_EQ(w.data(w.mutation("server.prioritizeServerCache", server)), nullptr);
    std::map<std::string, std::string> addon_ids;
    ASSERT_TRUE(w.eventually([&] {
        addon_ids.clear();
        for (const auto& a : w.data(w.query("server.getServerAddons", server)))
            addon_ids[a["filename"].get<std::string>()] = a["id"].get<std::string>();
        return addon_ids.size() == 2;
    })) << "the server scan did not list both files";

    // The rename stages an icon to use, which stays staged when it fails.
    put_file(w.dir.path() / "picked.png", kIconPng);
    ASSERT_EQ(w.svc->request("GET", "/instance/loadIcon?path=" + text::percent_encode((w.dir.path() / "picked.png").string()))
                  .status,
              200u);

    const std::vector<Operation> operations = {
        {"instance.updateInstance",
         {{"instance", renamed},
          {"name", {{"Set", "After"}}},
          {"notes", {{"Set", "new notes"}}},
          {"memory", {{"Set", {{"min_mb", 1024}, {"max_mb", 4096}}}}},
          {"useLoadedIcon", {{"Set", true}}}}},
        {"instance.createInstance", new_instance("Refused")},
        {"instance.duplicateInstance", {{"instance", source}, {"new_name", "Copy"}}},
        {"instance.deleteInstance", doomed, Answer::Later},
        {"instance.deleteGroupWithInstances", grouped},
        {"instance.moveInstance", {{"instance", mover}, {"target", {{"EndOfGroup", root_group}}}}},
        {"instance.createFolderFromInstances", {{"instances", {loose_a, loose_b}}}},
        {"instance.disableMod", {{"instance_id", content}, {"mod_id", mod_ids.at("toggled.jar")}}},
        {"instance.deleteMod", {{"instance_id", content}, {"mod_id", mod_ids.at("removed.jar")}}},
        {"server.createServer", {{"name", "Refused"}, {"gameVersion", "1.20.1"}}},
        {"server.deleteServer", w.servers.at("Removed")},
        {"server.updateServerProperties", {{"id", server}, {"properties", {{"motd", "changed"}, {"max-players", "7"}}}}},
        {"server.setServerIcon", {{"id", server}, {"base64Data", kServerPngBase64}}},
        {"server.enableServerAddon", {{"serverId", server}, {"addonId", addon_ids.at("toggled.jar")}, {"enabled", false}}},
        {"server.deleteServerAddon", {{"serverId", server}, {"addonId", addon_ids.at("removed.jar")}}},
        {"settings.setSettings", json::parse(R"({"autoManageJavaSystemProfiles":{"Set":true},"theme":{"Set":"dark"}})")},
    };

    const json before = w.seen();
    {
        // Every write waits out the service's lock wait in turn; the other program lets go once each has failed.
        OutsideWriter outside(w.db(), 400s);
        std::vector<std::future<json>> answers;
        for (const auto& op : operations)
            answers.push_back(std::async(std::launch::async, [&w, op] { return w.mutation(op.key, op.input); }));
        for (std::size_t i = 0; i < operations.size(); ++i) {
            const auto& op = operations[i];
            const json answer = answers[i].get();
            if (op.answer == Answer::Later) {
                EXPECT_EQ(answer["type"], "response") << op.key << ": " << answer.dump();
                EXPECT_TRUE(log_contains(w.dir.path(), "Failed to delete instance " + op.input.dump(), 300s)) << op.key;
                continue;
            }
            EXPECT_EQ(answer["type"], "error") << op.key << ": " << answer.dump();
            EXPECT_NE(answer.dump().find("database is locked"), std::string::npos) << op.key << ": " << answer.dump();
        }
        outside.release();
    }
    expect_unchanged(before, w.seen(), "after the answers");
    w.start_service();
    expect_unchanged(lasting(before), lasting(w.seen()), "after a restart");
}

}  // namespace
}  // namespace tarnel::testing

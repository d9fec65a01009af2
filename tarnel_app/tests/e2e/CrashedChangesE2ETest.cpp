// Every change of several places, cut short by a kill of the service
// (SIGKILL) at a random moment of the change, through the real binary: after
// the next start every place of the change (the listing, the details, the
// files, the folder names, the row's copies) shows the state before it or the
// state after it, and no kept, removed or temporary copy is left beside a file.
//
// The two states of each change are learned from the change run whole (and
// reset whole) before the kills, so a case names only where to look. The kill
// moments are drawn from a seeded generator (the seed is printed;
// TARNEL_CRASH_SEED replays one) across the change's measured duration.

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>
#include <random>

#include "tarnel_app/tests/e2e/ServerService.hpp"
#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"

namespace tarnel::testing {
namespace {

constexpr int kRounds = 20;

const std::string kIconPng = std::string("\x89PNG\r\n\x1a\n", 8) + "instance icon";
const std::string kFirstPngBase64 = "iVBORw0KGgppY29u";    // a PNG signature and "icon"
const std::string kSecondPngBase64 = "iVBORw0KGgpvdGhlcg==";  // a PNG signature and "other"

const std::vector<std::string_view> kCopySuffixes = {".__vxl_kept~", ".__vxl_removed~", ".__vxl_tmp~"};

json new_instance(const std::string& name) {
    return {{"name", name},          {"use_loaded_icon", false}, {"notes", ""}, {"icon_url", nullptr},
            {"version", {{"Version", {{"Standard", {{"release", "1.20.1"}, {"modloaders", json::array()}}}}}}}};
}

// Entry names below `root`, sorted, folders marked with a trailing "/".
json names_below(const fs::path& root) {
    json out = json::array();
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        names.push_back(fs::relative(it->path(), root).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
    std::sort(names.begin(), names.end());
    for (auto& n : names) out.push_back(std::move(n));
    return out;
}

// instance.json without its time stamps.
json instance_json(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder / "instance.json", ec)) return "<none>";
    json j = json::parse(slurp_file(folder / "instance.json"), nullptr, false);
    if (j.is_object()) {
        j.erase("date_created");
        j.erase("date_updated");
        j.erase("created_at");
        j.erase("updated_at");
    }
    return j;
}

// The package service a managed Java is installed from, made before the service starts.
struct JavaPackages {
    TempDir archives;
    java::test::FakeAzul azul;
    JavaPackages() {
        const fs::path archive = archives.path() / "zulu17.zip";
        java::test::write_zip(archive, java::test::fake_runtime("zulu17", "17.0.9"));
        azul.packages.push_back({"u17", "zulu17-linux_x64.zip", {17, 0, 9}, archive, java::test::sha256_of(archive)});
        azul.serve();
    }
};

std::string hex_of(digest::Algorithm algorithm, std::string_view text) {
    digest::Hasher h(algorithm);
    h.update(text);
    return h.finish_hex();
}

// A server pack on a fake of the pack platform, with its archive on a file host.
struct ServerPack {
    TempDir scratch;
    testkit::FakeHttpServer platform{"127.0.0.3"};
    testkit::FakeHttpServer files{"127.0.0.6"};
    ServerPack() {
        const fs::path archive = scratch.path() / "pack.mrpack";
        auto zip = compression::ZipWriter::create(archive);
        if (!zip.ok() ||
            !zip->add_bytes("modrinth.index.json",
                            R"({"formatVersion":1,"game":"minecraft","versionId":"v","name":"Pack","files":[],)"
                            R"("dependencies":{"minecraft":"1.20.1"}})")
                 .ok() ||
            !zip->add_bytes("server-overrides/server.jar", "pack jar").ok() ||
            !zip->add_bytes("overrides/config/o.toml", "o").ok() || !zip->finish().ok())
            throw std::runtime_error("the pack archive could not be written");
        const std::string bytes = slurp_file(archive);
        files.route("GET", "/files/pack.mrpack", FakeResponse::text(bytes));
        platforms::modrinth::VersionFile file;
        file.filename = "pack.mrpack";
        file.url = files.url("/files/pack.mrpack");
        file.primary = true;
        file.size = static_cast<std::uint32_t>(bytes.size());
        file.hashes.sha1 = hex_of(digest::Algorithm::Sha1, bytes);
        file.hashes.sha512 = hex_of(digest::Algorithm::Sha512, bytes);
        platforms::modrinth::Version version;
        version.id = "v";
        version.project_id = "proj";
        version.name = "Version v";
        version.game_versions = {"1.20.1"};
        version.files = {file};
        platform.route("GET", "/v2/version/v", FakeResponse::json(serde::to_string(version)));
    }
};

struct Crashable : JavaPackages, ServerPack, ServerService {
    std::mt19937 rng;
    std::size_t instances = 0;  // listed after a start

    explicit Crashable(unsigned seed)
        : ServerService({{"TARNEL_AZUL_API_BASE", azul.server.base_url()},
                         {"TARNEL_MODRINTH_API_BASE", platform.url("/v2/")}}),
          rng(seed) {}

    // The managed Javas listed (path and whether valid) and their folders.
    json managed_javas() const {
        std::map<std::string, json> listed;
        const json javas = data(query("java.getAvailableJavas"));
        for (const auto& [major, list] : javas.items())
            for (const auto& j : list)
                if (j["type"] == "managed") listed[j["path"].get<std::string>()] = j["isValid"];
        return {{"listed", listed}, {"folders", names_below(dir.path() / "managed_javas")}};
    }
    std::string managed_java_id() const {
        const json javas = data(query("java.getAvailableJavas"));
        for (const auto& [major, list] : javas.items())
            for (const auto& j : list)
                if (j["type"] == "managed") return j["id"].get<std::string>();
        ADD_FAILURE() << "no managed Java";
        return {};
    }

    fs::path instances_dir() const { return dir.path() / "instances"; }

    int instance(const std::string& name) {
        const int id = data(mutation("instance.createInstance", new_instance(name))).get<int>();
        ++instances;
        return id;
    }
    // The listed instance of that id, or null.
    json listed_instance(int id) const {
        for (const auto& i : data(query("instance.getAllInstances")))
            if (i["id"] == id) return i;
        return nullptr;
    }
    json listed_server(int id) const {
        for (const auto& s : data(query("server.getAllServers")))
            if (s["id"] == id) return s;
        return nullptr;
    }

    // Starts the service again; READY's background status comes once the
    // instances are scanned and the servers loaded.
    void restart() { start_service(); }

    int instance_id(const std::string& name) const {
        for (const auto& i : data(query("instance.getAllInstances")))
            if (i["name"] == name) return i["id"].get<int>();
        ADD_FAILURE() << "no instance " << name;
        return -1;
    }
    // Deletes the instance and waits until it is gone from the listing and
    // its folder with it (the next folder name depends on the names taken).
    void delete_instance(const std::string& name) {
        const json answer = mutation("instance.deleteInstance", instance_id(name));
        EXPECT_EQ(answer["type"], "response") << answer.dump();
        EXPECT_TRUE(testkit::eventually([&] {
            for (const auto& i : data(query("instance.getAllInstances")))
                if (i["name"] == name) return false;
            for (const auto& e : fs::directory_iterator(instances_dir())) {
                const json j = instance_json(e.path());
                if (j.is_object() && j.value("name", "") == name) return false;
            }
            return true;
        }, 30s, 10ms)) << name << " is still listed or in the instances folder";
    }
    int server_id(const std::string& name) const {
        for (const auto& s : data(query("server.getAllServers")))
            if (s["name"] == name) return s["id"].get<int>();
        ADD_FAILURE() << "no server " << name;
        return -1;
    }

    // What the library shows of its instances, by name: the listing, each
    // one's details, the folders and each folder's instance.json.
    json instance_library() const {
        json listed = json::array();
        json details = json::object();
        for (const auto& i : data(query("instance.getAllInstances"))) {
            listed.push_back(i["name"]);
            const json answer = query("instance.getInstanceDetails", i["id"]);
            const json& d = answer["data"];
            details[i["name"].get<std::string>()] =
                answer["type"] == "response" ? json{{"name", d["name"]}, {"notes", d["notes"]}, {"memory", d["memory"]}}
                                             : json(answer.dump());
        }
        std::sort(listed.begin(), listed.end());
        std::map<std::string, json> folders;
        std::error_code ec;
        if (fs::exists(instances_dir(), ec))
            for (const auto& e : fs::directory_iterator(instances_dir())) {
                const json j = instance_json(e.path());
                folders[e.path().filename().string()] = j.is_object() ? j.value("name", json("<unnamed>")) : j;
            }
        std::map<std::string, json> by_name;
        for (const auto& [k, v] : details.items()) by_name[k] = v;
        return {{"listed", listed}, {"details", by_name}, {"folders", folders}};
    }

    // What the library shows of its servers, by name: the listing with each
    // one's port and the folders (without the number a folder name ends in).
    json server_library() const {
        std::map<std::string, json> listed;
        for (const auto& s : data(query("server.getAllServers")))
            listed[s["name"].get<std::string>()] = {{"port", s["port"]}, {"state", s["state"]["status"]}};
        json folders = json::array();
        std::error_code ec;
        if (fs::exists(dir.path() / "servers", ec))
            for (const auto& e : fs::directory_iterator(dir.path() / "servers")) {
                std::string name = e.path().filename().string();
                folders.push_back(name.substr(0, name.rfind('_')));
            }
        std::sort(folders.begin(), folders.end());
        return {{"listed", listed}, {"folders", folders}};
    }

    // The content files of `folder` and the listing `listing` gives of them
    // (filename and whether enabled), once the content scan that follows a
    // start has caught up with the files (or after 15 s, as it is then).
    json content(const fs::path& folder, const std::function<std::map<std::string, bool>()>& listing) const {
        std::map<std::string, bool> on_disk, listed;
        auto disk = [&] {
            on_disk.clear();
            std::error_code ec;
            if (fs::exists(folder, ec))
                for (const auto& e : fs::directory_iterator(folder)) {
                    std::string name = e.path().filename().string();
                    const bool disabled = name.ends_with(".disabled");
                    if (disabled) name.resize(name.size() - 9);
                    on_disk[name] = !disabled;
                }
            return on_disk;
        };
        (void)testkit::eventually([&] {
            listed = listing();
            return listed == disk();
        }, 15s, 50ms);
        return {{"files", on_disk}, {"listed", listed}};
    }

    // The copies a change may leave beside a file, anywhere in the library.
    std::vector<std::string> copies() const {
        std::vector<std::string> out;
        for (const char* root : {"instances", "servers", "managed_javas"}) {
            std::error_code ec;
            if (!fs::exists(dir.path() / root, ec)) continue;
            for (auto it = fs::recursive_directory_iterator(dir.path() / root); it != fs::recursive_directory_iterator(); ++it)
                for (auto suffix : kCopySuffixes)
                    if (it->path().filename().string().ends_with(suffix)) out.push_back(it->path().string());
        }
        std::error_code ec;
        if (fs::exists(dir.path() / "change_journals", ec))
            for (const auto& e : fs::directory_iterator(dir.path() / "change_journals"))
                out.push_back(e.path().string());
        return out;
    }
};

// One change: its request from the state before to the state after, the
// request (or the work) that puts the state before back, and its places.
struct Change {
    std::string name;
    std::function<void(Crashable&)> setup;
    std::function<std::pair<std::string, json>(Crashable&)> forward;
    std::function<void(Crashable&)> reset;
    std::function<json(Crashable&)> places;
    // For a change answered before it is done: whether it is done.
    std::function<bool(Crashable&)> done = {};
};

// A request sent from a thread of its own, as the killed rounds send it, so
// that the kill moments are drawn in the frame the change was timed in.
std::future<json> send(Crashable& w, std::pair<std::string, json> call) {
    return std::async(std::launch::async, [&w, call = std::move(call)] {
        try {
            return w.mutation(call.first, call.second);
        } catch (const std::exception&) {
            return json(nullptr);  // the service was killed
        }
    });
}

// A request that must succeed.
void run_whole(Crashable& w, const std::pair<std::string, json>& call) {
    const json answer = w.mutation(call.first, call.second);
    ASSERT_EQ(answer["type"], "response") << call.first << " " << call.second.dump() << ": " << answer.dump();
}

std::vector<Change> changes() {
    std::vector<Change> out;

    // A rename moves the folder and rewrites instance.json before the row.
    auto renamed = std::make_shared<int>(0);
    out.push_back(Change{
        "instance rename",
        [renamed](Crashable& w) { *renamed = w.instance("Alpha"); },
        [renamed](Crashable&) {
            return std::pair<std::string, json>{
                "instance.updateInstance",
                {{"instance", *renamed}, {"name", {{"Set", "Beta"}}}, {"notes", {{"Set", "renamed"}}},
                 {"memory", {{"Set", {{"min_mb", 1024}, {"max_mb", 4096}}}}}}};
        },
        [renamed](Crashable& w) {
            run_whole(w, {"instance.updateInstance",
                          {{"instance", *renamed}, {"name", {{"Set", "Alpha"}}}, {"notes", {{"Set", ""}}},
                           {"memory", {{"Set", nullptr}}}}});
        },
        [renamed](Crashable& w) {
            const json details = w.data(w.query("instance.getInstanceDetails", *renamed));
            const json listed = w.listed_instance(*renamed);
            json folders = json::array();
            std::map<std::string, json> files;
            for (const auto& e : fs::directory_iterator(w.instances_dir())) {
                folders.push_back(e.path().filename().string());
                files[e.path().filename().string()] = instance_json(e.path());
            }
            std::sort(folders.begin(), folders.end());
            return json{{"listed name", listed.is_null() ? json(nullptr) : listed["name"]},
                        {"details name", details["name"]},
                        {"details notes", details["notes"]},
                        {"details memory", details["memory"]},
                        {"folders", folders},
                        {"instance.json", files}};
        }});

    // The properties are written to server.properties, then the row's copies.
    auto hosted = std::make_shared<int>(0);
    auto reset_properties = [hosted](Crashable& w) {
        run_whole(w, {"server.updateServerProperties",
                      {{"id", *hosted},
                       {"properties", {{"motd", "A Minecraft Server"}, {"max-players", "20"}, {"server-port", "25565"}}}}});
    };
    out.push_back(Change{
        "server properties",
        [hosted, reset_properties](Crashable& w) {
            *hosted = w.create("Hosted");
            reset_properties(w);
        },
        [hosted](Crashable&) {
            return std::pair<std::string, json>{
                "server.updateServerProperties",
                {{"id", *hosted}, {"properties", {{"motd", "changed"}, {"max-players", "7"}, {"server-port", "25570"}}}}};
        },
        reset_properties,
        [hosted](Crashable& w) {
            const json listed = w.listed_server(*hosted);
            const json details = w.details(*hosted);
            const json file = w.data(w.query("server.getServerProperties", *hosted));
            auto pick = [](const json& j, std::initializer_list<const char*> keys) {
                json o = json::object();
                for (const char* k : keys) o[k] = j.contains(k) ? j[k] : json("<absent>");
                return o;
            };
            return json{{"listed", pick(listed, {"port", "motd", "maxPlayers", "max_players"})},
                        {"details", pick(details, {"port", "motd", "maxPlayers", "max_players"})},
                        {"server.properties", pick(file, {"motd", "max-players", "server-port"})},
                        {"files", names_below(w.server_dir("Hosted") / "server")}};
        }});


    // An update without a rename: the icon (one picture in place of another)
    // and instance.json.
    auto iconic = std::make_shared<int>(0);
    const auto pick_icon = [](Crashable& w, const std::string& picture) {
        put_file(w.dir.path() / "picked.png", kIconPng + picture);
        const std::string path = (w.dir.path() / "picked.png").string();
        EXPECT_EQ(w.svc->request("GET", "/instance/loadIcon?path=" + text::percent_encode(path)).status, 200u);
    };
    const auto icon_back = [iconic, pick_icon](Crashable& w) {
        pick_icon(w, "first");
        run_whole(w, {"instance.updateInstance",
                      {{"instance", *iconic}, {"notes", {{"Set", ""}}}, {"useLoadedIcon", {{"Set", true}}}}});
    };
    out.push_back(Change{
        "instance update with its icon",
        [iconic, icon_back](Crashable& w) {
            *iconic = w.instance("Iconic");
            icon_back(w);
        },
        [iconic, pick_icon](Crashable& w) {
            pick_icon(w, "second");
            return std::pair<std::string, json>{
                "instance.updateInstance",
                {{"instance", *iconic}, {"notes", {{"Set", "with another icon"}}}, {"useLoadedIcon", {{"Set", true}}}}};
        },
        icon_back,
        [](Crashable& w) {
            const fs::path folder = w.instances_dir() / "Iconic";
            const json named = instance_json(folder).value("icon", json(nullptr));
            std::error_code ec;
            const bool there = named.is_string() && fs::exists(folder / named.get<std::string>(), ec);
            return json{{"library", w.instance_library()},
                        {"icon", named},
                        {"icon file", there ? slurp_file(folder / named.get<std::string>()) : "<none>"}};
        }});

    out.push_back(Change{
        "instance creation",
        [](Crashable& w) { (void)w.instance("Existing"); },
        [](Crashable&) { return std::pair<std::string, json>{"instance.createInstance", new_instance("Fresh")}; },
        [](Crashable& w) { w.delete_instance("Fresh"); },
        [](Crashable& w) { return w.instance_library(); }});

    out.push_back(Change{
        "instance duplicate",
        [](Crashable& w) { (void)w.instance("Source"); },
        [](Crashable& w) {
            return std::pair<std::string, json>{"instance.duplicateInstance",
                                                {{"instance", w.instance_id("Source")}, {"new_name", "Copy"}}};
        },
        [](Crashable& w) { w.delete_instance("Copy"); },
        [](Crashable& w) { return w.instance_library(); }});

    for (const bool trash : {false, true})
        out.push_back(Change{
            trash ? "instance deletion to the trash" : "instance deletion",
            [trash](Crashable& w) {
                (void)w.instance("Kept");
                (void)w.instance("Doomed");
                run_whole(w, {"settings.setSettings", {{"deletionThroughRecycleBin", {{"Set", trash}}}}});
            },
            [](Crashable& w) { return std::pair<std::string, json>{"instance.deleteInstance", w.instance_id("Doomed")}; },
            [](Crashable& w) { (void)w.instance("Doomed"); },
            [](Crashable& w) { return w.instance_library(); },
            [](Crashable& w) {
                for (const auto& i : w.data(w.query("instance.getAllInstances")))
                    if (i["name"] == "Doomed") return false;
                return !fs::exists(w.instances_dir() / "Doomed");
            }});

    out.push_back(Change{
        "server creation",
        [](Crashable& w) { (void)w.create("Existing"); },
        [](Crashable&) {
            return std::pair<std::string, json>{"server.createServer", {{"name", "Fresh"}, {"gameVersion", "1.20.1"}}};
        },
        [](Crashable& w) { run_whole(w, {"server.deleteServer", w.server_id("Fresh")}); },
        [](Crashable& w) { return w.server_library(); },
        [](Crashable& w) { return w.status(w.server_id("Fresh")) != "installing"; }});

    out.push_back(Change{
        "server deletion",
        [](Crashable& w) {
            (void)w.create("Existing");
            (void)w.create("Doomed");
        },
        [](Crashable& w) { return std::pair<std::string, json>{"server.deleteServer", w.server_id("Doomed")}; },
        [](Crashable& w) { (void)w.create("Doomed"); },
        [](Crashable& w) { return w.server_library(); }});

    // Two icons taking turns: the file and the row's revision.
    auto pictured = std::make_shared<int>(0);
    out.push_back(Change{
        "server icon",
        [pictured](Crashable& w) {
            *pictured = w.create("Pictured");
            run_whole(w, {"server.setServerIcon", {{"id", *pictured}, {"base64Data", kFirstPngBase64}}});
        },
        [pictured](Crashable&) {
            return std::pair<std::string, json>{"server.setServerIcon", {{"id", *pictured}, {"base64Data", kSecondPngBase64}}};
        },
        [pictured](Crashable& w) {
            run_whole(w, {"server.setServerIcon", {{"id", *pictured}, {"base64Data", kFirstPngBase64}}});
        },
        [pictured](Crashable& w) {
            return json{{"icon", slurp_file(w.server_dir("Pictured") / "icon.png")},
                        {"files", names_below(w.server_dir("Pictured"))}};
        }});

    // The instance's content: a file renamed (disabled) or set aside (deleted), and its row.
    const auto mods_of = [](Crashable& w) { return w.instances_dir() / "Content" / "instance" / "mods"; };
    const auto listed_mods = [](Crashable& w) {
        return [&w] {
            std::map<std::string, bool> out;
            for (const auto& m : w.data(w.query("instance.getInstanceMods", w.instance_id("Content"))))
                out[m["filename"].get<std::string>()] = m["enabled"].get<bool>();
            return out;
        };
    };
    const auto mod_id = [](Crashable& w, const std::string& file) {
        std::string id;
        EXPECT_TRUE(testkit::eventually([&] {
            for (const auto& m : w.data(w.query("instance.getInstanceMods", w.instance_id("Content"))))
                if (m["filename"] == file) id = m["id"].get<std::string>();
            return !id.empty();
        }, 30s, 20ms)) << "the content scan did not list " << file;
        return id;
    };
    const auto content_setup = [mods_of, mod_id](Crashable& w) {
        (void)w.instance("Content");
        put_file(mods_of(w) / "toggled.jar", "toggled");
        put_file(mods_of(w) / "removed.jar", "removed");
        run_whole(w, {"instance.prioritizeInstanceCache", w.instance_id("Content")});
        (void)mod_id(w, "toggled.jar");
        (void)mod_id(w, "removed.jar");
    };
    const auto content_places = [mods_of, listed_mods](Crashable& w) { return w.content(mods_of(w), listed_mods(w)); };
    out.push_back(Change{
        "content disabled",
        content_setup,
        [mod_id](Crashable& w) {
            return std::pair<std::string, json>{"instance.disableMod",
                                                {{"instance_id", w.instance_id("Content")}, {"mod_id", mod_id(w, "toggled.jar")}}};
        },
        [mod_id](Crashable& w) {
            run_whole(w, {"instance.enableMod", {{"instance_id", w.instance_id("Content")}, {"mod_id", mod_id(w, "toggled.jar")}}});
        },
        content_places});
    out.push_back(Change{
        "content deleted",
        content_setup,
        [mod_id](Crashable& w) {
            return std::pair<std::string, json>{"instance.deleteMod",
                                                {{"instance_id", w.instance_id("Content")}, {"mod_id", mod_id(w, "removed.jar")}}};
        },
        [mods_of, mod_id](Crashable& w) {
            put_file(mods_of(w) / "removed.jar", "removed");
            run_whole(w, {"instance.prioritizeInstanceCache", w.instance_id("Content")});
            (void)mod_id(w, "removed.jar");
        },
        content_places});

    // A server's add-ons, the same way.
    const auto addons_of = [](Crashable& w) { return w.server_dir("Hosting") / "server" / "mods"; };
    const auto addon_id = [](Crashable& w, const std::string& file) {
        std::string id;
        EXPECT_TRUE(testkit::eventually([&] {
            for (const auto& a : w.data(w.query("server.getServerAddons", w.server_id("Hosting"))))
                if (a["filename"] == file) id = a["id"].get<std::string>();
            return !id.empty();
        }, 30s, 20ms)) << "the server scan did not list " << file;
        return id;
    };
    const auto addon_setup = [addons_of, addon_id](Crashable& w) {
        (void)w.create("Hosting");
        put_file(addons_of(w) / "toggled.jar", "toggled");
        put_file(addons_of(w) / "removed.jar", "removed");
        run_whole(w, {"server.prioritizeServerCache", w.server_id("Hosting")});
        (void)addon_id(w, "toggled.jar");
        (void)addon_id(w, "removed.jar");
    };
    const auto addon_places = [addons_of](Crashable& w) {
        return w.content(addons_of(w), [&w] {
            std::map<std::string, bool> out;
            for (const auto& a : w.data(w.query("server.getServerAddons", w.server_id("Hosting"))))
                out[a["filename"].get<std::string>()] = a["enabled"].get<bool>();
            return out;
        });
    };
    out.push_back(Change{
        "server add-on disabled",
        addon_setup,
        [addon_id](Crashable& w) {
            return std::pair<std::string, json>{
                "server.enableServerAddon",
                {{"serverId", w.server_id("Hosting")}, {"addonId", addon_id(w, "toggled.jar")}, {"enabled", false}}};
        },
        [addon_id](Crashable& w) {
            run_whole(w, {"server.enableServerAddon",
                          {{"serverId", w.server_id("Hosting")}, {"addonId", addon_id(w, "toggled.jar")}, {"enabled", true}}});
        },
        addon_places});
    out.push_back(Change{
        "server add-on deleted",
        addon_setup,
        [addon_id](Crashable& w) {
            return std::pair<std::string, json>{"server.deleteServerAddon",
                                                {{"serverId", w.server_id("Hosting")}, {"addonId", addon_id(w, "removed.jar")}}};
        },
        [addons_of, addon_id](Crashable& w) {
            put_file(addons_of(w) / "removed.jar", "removed");
            run_whole(w, {"server.prioritizeServerCache", w.server_id("Hosting")});
            (void)addon_id(w, "removed.jar");
        },
        addon_places});

    // Settings and the Java profiles they sync, in one transaction.
    const auto settings_back = [](Crashable& w) {
        run_whole(w, {"settings.setSettings",
                      json::parse(R"({"autoManageJavaSystemProfiles":{"Set":false},"theme":{"Set":"main"}})")});
    };
    out.push_back(Change{
        "settings with the profiles they sync",
        settings_back,
        [](Crashable&) {
            return std::pair<std::string, json>{
                "settings.setSettings", json::parse(R"({"autoManageJavaSystemProfiles":{"Set":true},"theme":{"Set":"dark"}})")};
        },
        settings_back,
        [](Crashable& w) {
            const json settings = w.data(w.query("settings.getSettings"));
            return json{{"theme", settings["theme"]},
                        {"auto", settings["autoManageJavaSystemProfiles"]},
                        {"profiles", w.data(w.query("java.getJavaProfiles"))}};
        }});


    // A managed Java: its folder is set aside until its row and the profiles that used it are gone.
    const json managed = {{"os", "linux"}, {"arch", "x64"}, {"vendor", "azul"}, {"id", "u17"}};
    out.push_back(Change{
        "managed Java deleted",
        [managed](Crashable& w) { run_whole(w, {"java.setupManagedJava", managed}); },
        [](Crashable& w) { return std::pair<std::string, json>{"java.deleteJavaVersion", w.managed_java_id()}; },
        [managed](Crashable& w) { run_whole(w, {"java.setupManagedJava", managed}); },
        [](Crashable& w) {
            // A profile names its Java by id, which each install makes anew: by path here.
            std::map<std::string, std::string> paths;
            const json javas = w.data(w.query("java.getAvailableJavas"));
            for (const auto& [major, list] : javas.items())
                for (const auto& j : list) paths[j["id"].get<std::string>()] = j["path"].get<std::string>();
            json profiles = w.data(w.query("java.getJavaProfiles"));
            for (auto& p : profiles)
                if (p["javaId"].is_string()) {
                    auto it = paths.find(p["javaId"].get<std::string>());
                    p["javaId"] = it == paths.end() ? "<a Java not listed>" : it->second;
                }
            return json{{"javas", w.managed_javas()}, {"profiles", profiles}};
        }});

    // Several instances and their group at once.
    auto group = std::make_shared<int>(0);
    const auto make_group = [group](Crashable& w) {
        const json made = w.data(w.mutation("instance.createFolderFromInstances",
                                            {{"instances", {w.instance("GroupedA"), w.instance("GroupedB")}}}));
        ASSERT_TRUE(made.is_number_integer()) << made.dump();
        *group = made.get<int>();
    };
    out.push_back(Change{
        "group deleted with its instances",
        [make_group](Crashable& w) {
            (void)w.instance("Outside");
            make_group(w);
        },
        [group](Crashable&) { return std::pair<std::string, json>{"instance.deleteGroupWithInstances", *group}; },
        make_group,
        [](Crashable& w) {
            return json{{"library", w.instance_library()}, {"groups", w.data(w.query("instance.getGroups")).size()}};
        }});


    // A change of the game version: instance.json and the `.setup` marker of the game files.
    auto versioned = std::make_shared<int>(0);
    out.push_back(Change{
        "instance version change",
        [versioned](Crashable& w) { *versioned = w.instance("Versioned"); },
        [versioned](Crashable&) {
            return std::pair<std::string, json>{"instance.updateInstance",
                                                {{"instance", *versioned}, {"version", {{"Set", "1.19.4"}}}}};
        },
        [versioned](Crashable& w) {
            run_whole(w, {"instance.updateInstance", {{"instance", *versioned}, {"version", {{"Set", "1.20.1"}}}}});
        },
        [](Crashable& w) {
            const json j = instance_json(w.instances_dir() / "Versioned");
            return json{{"library", w.instance_library()},
                        {"version in instance.json", j.is_object() ? j.value("game_configuration", json(nullptr)) : j}};
        }});

    // An import of a pack archive, run as a task: a folder placed before its row.
    out.push_back(Change{
        "instance import",
        [](Crashable& w) {
            (void)w.instance("Existing");
            auto zip = compression::ZipWriter::create(w.dir.path() / "Imported.mrpack");
            ASSERT_TRUE(zip.ok());
            ASSERT_TRUE(zip->add_bytes("modrinth.index.json",
                                       R"({"formatVersion":1,"game":"minecraft","versionId":"2.0","name":"Imported Pack",)"
                                       R"("files":[],"dependencies":{"minecraft":"1.20.1"}})")
                            .ok());
            ASSERT_TRUE(zip->finish().ok());
        },
        [](Crashable& w) {
            run_whole(w, {"instance.setImportScanTarget",
                          json::array({"MRPack", (w.dir.path() / "Imported.mrpack").string()})});
            EXPECT_TRUE(testkit::eventually([&] {
                const json status = w.data(w.query("instance.getImportScanStatus"));
                return !status["scanning"].get<bool>() && status.dump().find("Imported Pack") != std::string::npos;
            }, 30s, 20ms)) << "the pack was not found";
            return std::pair<std::string, json>{"instance.importInstance", {{"index", 0}, {"name", nullptr}}};
        },
        [](Crashable& w) { w.delete_instance("Imported Pack"); },
        [](Crashable& w) { return w.instance_library(); },
        [](Crashable& w) {
            for (const auto& i : w.data(w.query("instance.getAllInstances")))
                if (i["name"] == "Imported Pack") return true;
            return false;
        }});


    // A server made from a pack: its folder placed before its row. The pack's
    // files land afterwards, in the server's install, a job of its own that a
    // kill leaves unfinished (as a failed install), so they are not a place here.
    out.push_back(Change{
        "server from a pack",
        [](Crashable& w) { (void)w.create("Existing"); },
        [](Crashable&) {
            return std::pair<std::string, json>{
                "server.createServerFromModpack",
                {{"name", "Packed"}, {"modpackSource", {{"modrinth", {{"project_id", "proj"}, {"version_id", "v"}}}}}}};
        },
        [](Crashable& w) { run_whole(w, {"server.deleteServer", w.server_id("Packed")}); },
        [](Crashable& w) { return w.server_library(); },
        [](Crashable& w) { return w.status(w.server_id("Packed")) != "installing"; }});


    // A new name that gives the same folder name: instance.json, then the row.
    auto in_place = std::make_shared<int>(0);
    out.push_back(Change{
        "instance renamed within its folder",
        [in_place](Crashable& w) { *in_place = w.instance("Odd:Name"); },
        [in_place](Crashable&) {
            return std::pair<std::string, json>{"instance.updateInstance",
                                                {{"instance", *in_place}, {"name", {{"Set", "Odd?Name"}}}}};
        },
        [in_place](Crashable& w) {
            run_whole(w, {"instance.updateInstance", {{"instance", *in_place}, {"name", {{"Set", "Odd:Name"}}}}});
        },
        [](Crashable& w) { return w.instance_library(); }});

    return out;
}

unsigned seed_of_run() {
    if (const char* s = std::getenv("TARNEL_CRASH_SEED")) return static_cast<unsigned>(std::stoul(s));
    return std::random_device{}();
}

class CrashedChanges : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CrashedChanges, EveryPlaceShowsTheStateBeforeOrAfter) {
    const Change change = changes()[GetParam()];
    const unsigned seed = seed_of_run();
    std::cout << "[ seed ] " << change.name << ": TARNEL_CRASH_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    Crashable w(seed);
    change.setup(w);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The two states, and how long the change takes whole.
    // Each state as a start shows it (a start derives some places, the Java
    // profiles for one), and the longest run, so that the kills reach past
    // the change's end.
    w.restart();
    const json before = change.places(w);
    std::chrono::nanoseconds duration{0};
    json after;
    for (int i = 0; i < 2; ++i) {
        const auto call = change.forward(w);
        const auto t0 = std::chrono::steady_clock::now();
        const json answer = send(w, call).get();
        ASSERT_EQ(answer["type"], "response") << change.name << ": " << answer.dump();
        if (change.done) ASSERT_TRUE(testkit::eventually([&] { return change.done(w); }, 30s, 5ms)) << change.name;
        duration = std::max(duration, std::chrono::steady_clock::now() - t0);
        w.restart();
        after = change.places(w);
        change.reset(w);
        w.restart();
        ASSERT_EQ(change.places(w), before) << change.name << ": the reset does not give the state before back";
    }
    ASSERT_NE(before, after) << change.name << ": the change shows in none of its places";

    std::uniform_int_distribution<std::int64_t> moment(0, duration.count() * 3 / 2);
    int old_state = 0, new_state = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto delay = std::chrono::nanoseconds(moment(w.rng));
        auto answer = send(w, change.forward(w));
        std::this_thread::sleep_for(delay);
        ASSERT_EQ(::kill(w.svc->pid(), SIGKILL), 0);
        (void)w.svc->wait_exit(30s);
        (void)answer.get();
        w.restart();
        const json seen = change.places(w);
        const std::string when = change.name + ", round " + std::to_string(round) + ", killed after " +
                                 std::to_string(delay.count() / 1000) + " us";
        if (seen == before) {
            ++old_state;
        } else if (seen == after) {
            ++new_state;
            change.reset(w);
        } else {
            ADD_FAILURE() << when << ": neither before nor after.\nbefore: " << before.dump(1) << "\nafter: " << after.dump(1)
                          << "\nseen: " << seen.dump(1);
            return;
        }
        EXPECT_EQ(w.copies(), std::vector<std::string>{}) << when;
        if (::testing::Test::HasFailure()) return;
    }
    std::cout << "[ kills ] " << change.name << ": " << old_state << " before, " << new_state << " after" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(EveryChange, CrashedChanges, ::testing::Range<std::size_t>(0, changes().size()),
                         [](const auto& info) {
                             std::string n = changes()[info.param].name;
                             for (auto& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace tarnel::testing

// The record and content procedures of the instance module through the real
// binary: a library of instances on disk, the version-metadata service and
// both platforms as loopback fakes, and the content the metadata cache records
// from real archives in the content folders.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <map>
#include <set>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/VanillaHost.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/SourceTree.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// A decoding error carries this plain text as its message. A handler's error has JSON text there
// instead, which is what Library::causes() takes apart.
constexpr const char* kDecodeError = "error deserializing procedure arguments";

std::string platform_fixture(const std::string& relative) {
    return testkit::read_source_file("tarnel_platforms/tests/fixtures/" + relative);
}

// Builds a standard version; without loaders it stands for plain vanilla.
domain::GameVersion release(const std::string& id, std::set<domain::ModLoader> loaders = {}) {
    return domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{id, std::move(loaders)}};
}

// A jar whose fabric.mod.json declares `modid`.
void put_jar(const fs::path& path, const std::string& modid) {
    // Creates the parent folders too, so a test can fill a content folder before anything else has
    // made it. `modid` goes into the JSON unescaped and serves as both id and name, so it must not
    // contain quotes or backslashes.
    fs::create_directories(path.parent_path());
    auto zip = compression::ZipWriter::create(path);
    (void)zip->add_bytes("fabric.mod.json",
                         R"({"schemaVersion": 1, "id": ")" + modid + R"(", "version": "1.0.0", "name": ")" + modid + "\"}");
    (void)zip->finish();
}

// The fixture works in a fixed order: add() writes instance folders, start() launches the service
// and fills `ids`, and then query() and mutation() talk to it. Fake routes may be set before or
// after the start. The servers and the directory are declared before `svc`, so the process is
// destroyed before the things it depends on.
class Library {
public:
    TempDir dir;
    FakeHttpServer meta;
    // The fakes listen on separate loopback addresses, so each platform and the file host is a
    // host of its own and records its own requests.
    FakeHttpServer curseforge{"127.0.0.2"};
    FakeHttpServer modrinth{"127.0.0.3"};
    FakeHttpServer files{"127.0.0.4"};
    std::unique_ptr<ServiceProcess> svc;
    // Tests look ids up here and do not assume them, since the numbers depend on the order in
    // which the start-up scan meets the folders. The key is the instance's name, which add() makes
    // equal to the folder name.
    std::map<std::string, int> ids;  // by folder name

    Library() {
        // One release is known. Its javaProfile, "java-runtime-gamma", is what the details test
        // later sees as the required profile ending in "gamma".
        meta.route("GET", "/meta/minecraft/v2/manifest.json",
                   FakeResponse::json(R"({"latest": {"release": "1.20.1", "snapshot": "1.20.1"}, "versions": [
                       {"id": "1.20.1", "type": "release", "url": "u", "time": "2023-06-12T13:25:51+00:00",
                        "releaseTime": "2023-06-12T13:25:51+00:00", "sha1": "s", "complianceLevel": 1,
                        "javaProfile": "java-runtime-gamma"}]})"));
        // The entry for 1.20.1 lists no loaders; they are in the placeholder entry that applies to
        // all releases. Its first loader is an unstable beta and its second, 0.14.21, is stable,
        // so a choice that simply took the first one would be noticed.
        meta.route("GET", "/meta/fabric/v2/manifest.json",
                   FakeResponse::json(R"({"gameVersions": [{"id": "1.20.1", "stable": true, "loaders": []},
                       {"id": "${vexlar.gameVersion}", "stable": true, "loaders": [
                           {"id": "0.15.0-beta", "url": "", "stable": false},
                           {"id": "0.14.21", "url": "", "stable": true}]}]})"));
    }

    fs::path folder(const std::string& name) const { return dir.path() / "instances" / name; }

    // Writes the folder and its instance.json as a finished instance, without a `.setup` marker.
    // It has to run before start() for the scan to find it. An empty `version` gives an instance
    // that has no game version at all.
    void add(const std::string& name, std::optional<domain::GameVersion> version,
             std::optional<domain::ModpackInfo> pack = std::nullopt) {
        domain::info::Instance cfg;
        cfg.name = name;
        cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
        cfg.game_configuration.version = std::move(version);
        cfg.modpack = std::move(pack);
        fs::create_directories(folder(name) / "instance");
        put_file(folder(name) / "instance.json", *instance::schema::make_instance_config(cfg));
    }

    // Starts the process with the platform and metadata addresses pointed at the fakes, then polls
    // until the expected number of instances can be queried. On a second call the caller must
    // reset `svc` first, or two processes would briefly share the runtime directory.
    void start(std::size_t instances) {
        svc = std::make_unique<ServiceProcess>(
            dir.path(), ServiceProcess::Options{.args = {"--runtime_path", dir.path().string()},
                                                .env = {{"TARNEL_VXL_META_BASE", meta.url("/meta/")},
                                                        {"TARNEL_CURSEFORGE_API_BASE", curseforge.url("/v1/")},
                                                        {"TARNEL_MODRINTH_API_BASE", modrinth.url("/v2/")},
                                                        {"TARNEL_CURSEFORGE_API_KEY", "e2e-key"}}});
        // Ids follow the start-up scan: find each folder's by its details.
        testkit::eventually(
            [&] {
                // Cleared on each attempt, so that the map holds just what the latest round of
                // queries returned.
                ids.clear();
                // Probes two ids more than expected: with four instances it asks for 1 to 6. An
                // instance too many therefore shows up and fails the exact count below, although
                // the polling itself is content with "at least".
                for (int id = 1; id <= static_cast<int>(instances) + 2; ++id) {
                    const auto r = query("instance.getInstanceDetails", id);
                    if (r["type"] == "response") ids[r["data"]["name"].get<std::string>()] = id;
                }
                return ids.size() >= instances;
            },
            10s, 50ms);
        std::string seen;
        for (const auto& [name, id] : ids) seen += name + "=" + std::to_string(id) + " ";
        // A fatal assertion inside a helper leaves just the helper. The test goes on, and its
        // first ids.at() for a missing name throws.
        ASSERT_EQ(ids.size(), instances) << seen << query("instance.getInstanceDetails", 5).dump()
                                         << query("instance.getInstanceDetails", 1).dump();
    }

    // The "result" member of the answer: {"type": "response", "data": ...} or an error.
    Json query(const std::string& key, const Json& input) const {
        const auto r = svc->request("GET", "/rspc/" + key + "?input=" + text::percent_encode(input.dump()));
        return answer(r.body);
    }
    // Same answer handling as query(), but the input is the body of a POST and needs no
    // percent-encoding.
    Json mutation(const std::string& key, const Json& input) const {
        const auto r = svc->request("POST", "/rspc/" + key, {{"content-type", "application/json"}}, input.dump());
        return answer(r.body);
    }
    // Expects success but does not stop the test: for an error the failure is recorded with the
    // full answer, and the error's own data is returned.
    Json data(const Json& result) const {
        EXPECT_EQ(result["type"], "response") << result.dump();
        return result["data"];
    }

    // An answer that is not JSON or has no "result" becomes an object of type "unparsed" holding
    // the raw body. Checks for "response" or "error" then fail with readable text, and no
    // exception is thrown.
    static Json answer(const std::string& body) {
        auto parsed = Json::parse(body, nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("result")) return Json{{"type", "unparsed"}, {"data", body}};
        return parsed["result"];
    }
    // The first and last cause texts of an error answer.
    static std::string first_cause(const Json& r) { return causes(r).empty() ? "" : causes(r).front(); }
    // The message of a handler's error is itself JSON text with a `cause` array, so it is parsed a
    // second time. The list runs from the innermost reason to the outermost context: the first
    // item is the refusal, the last "endpoint instance.x". It is empty for a success and for a
    // decoding error, whose message is plain text.
    static std::vector<std::string> causes(const Json& r) {
        std::vector<std::string> out;
        if (r["type"] != "error" || !r["data"].contains("message")) return out;
        auto fe = Json::parse(r["data"]["message"].get<std::string>(), nullptr, false);
        if (fe.is_discarded()) return out;
        for (const auto& c : fe["cause"]) out.push_back(c["display"].get<std::string>());
        return out;
    }
};

// Keys (and arguments) published on the invalidation stream within `wait`.
std::vector<std::string> invalidations(WsClient& inv, std::chrono::milliseconds wait = 500ms) {
    // Collects until the stream has been silent for `wait`; the time starts again after each
    // event, so the call can take longer than `wait`. It also serves to drain old events. An event
    // with arguments reads "instance.getInstanceMods 3", one without them is just the key.
    std::vector<std::string> out;
    while (auto e = inv.read(wait)) {
        auto j = Json::parse(*e);
        // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        out.push_back(j["key"].get<std::string>() + (j["args"].is_null() ? "" : " " + j["args"].dump()));
#pragma GCC diagnostic pop
    }
    return out;
}

// Compares whole strings, so a key without arguments does not match the same key announced for a
// particular instance.
bool has(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Four instances cover the states that refusals depend on: a normal release, a custom version, no
// version, and a locked modpack. The test checks the error texts first and then that the refused
// calls left nothing behind on disk or in the records.
TEST(InstanceRecordE2E, RefusalsNameTheirCauseAndTheEndpoint) {
    Library lib;
    lib.add("vanilla", release("1.20.1"));
    lib.add("custom", domain::GameVersion{serde::kind<domain::GameVersionKind::Custom>, std::string("my-version")});
    lib.add("nover", std::nullopt);
    lib.add("packed", release("1.20.1"),
            domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"P", "V"}},
                                true});
    lib.start(4);
    // Uses at(), so a misspelt name throws and does not quietly add an id of 0 to the map.
    const auto id = [&](const char* name) { return lib.ids.at(name); };
    const Json default_group = lib.data(lib.query("instance.getDefaultGroup", nullptr));
    // Builds a creation request that is valid apart from the name or the notes passed in, so a
    // refusal can be traced to that one field.
    const auto create_named = [](std::string name, std::string notes = "") {
        return Json{{"name", std::move(name)}, {"use_loaded_icon", false}, {"notes", std::move(notes)},
                    {"version", Json{{"Version", Json{{"Standard", Json{{"release", "1.20.1"}, {"modloaders", Json::array()}}}}}}}};
    };

    struct Case {
        const char* kind;
        const char* key;
        Json input;
        std::string cause;
    };
    // The extra braces around the loader matter: a brace list of key-value pairs becomes an
    // object, and one more pair turns it into an array with that object as its single element.
    const Json no_loader_version = {{"name", "x"}, {"use_loaded_icon", false}, {"notes", ""},
                                    {"version", {{"Version", {{"Standard", {{"release", "1.20.1"},
                                                                            {"modloaders", {{{"type_", "fabric"}, {"version", ""}}}}}}}}}}};
    // The over-long texts are one byte past their limits: 1025 for a name of 1024, 1,048,577 for
    // notes of 1,048,576, and 65,537 for the texts of 65,536. The strings with a NUL are built
    // with an explicit length, because a bare literal would end at the NUL. The case with the long
    // wrapperCommand also sets a valid new name, which must not be applied.
    const std::vector<Case> cases = {
        {"query", "getInstanceDetails", 999, "attempted to use invalid InstanceId 999"},
        {"query", "getInstanceMods", 999, "attempted to use invalid InstanceId 999"},
        {"query", "checkShaderRequirements", id("custom"), "custom versions are not supported for shader detection"},
        {"mutation", "installFabricLoaderDefault", 999, "attempted to use invalid InstanceId 999"},
        {"mutation", "installFabricLoaderDefault", id("custom"), "custom versions are not supported"},
        {"mutation", "changeModpack",
         Json{{"instance", id("vanilla")}, {"modpack", Json{{"type", "curseforge"}, {"value", Json{{"project_id", 1}, {"file_id", 2}}}}}},
         "Instance does not have an associated modpack"},
        {"mutation", "reinstallModpack", id("vanilla"), "Instance does not have an associated modpack to reinstall"},
        {"mutation", "createInstance",
         Json{{"name", ""}, {"use_loaded_icon", false}, {"notes", ""}, {"version", Json{{"Version", Json{{"Standard", Json{{"release", "1"}, {"modloaders", Json::array()}}}}}}}},
         "instance name cannot be empty"},
        {"mutation", "createInstance", no_loader_version, "modloader version cannot be empty"},
        // A NUL would cut the folder name short ("a") while the record keeps the whole name.
        {"mutation", "createInstance",
         Json{{"name", std::string("a\0b", 3)}, {"use_loaded_icon", false}, {"notes", ""}, {"version", Json{{"Version", Json{{"Standard", Json{{"release", "1.20.1"}, {"modloaders", Json::array()}}}}}}}},
         "`name` contains a NUL character"},
        {"mutation", "updateInstance", Json{{"instance", id("vanilla")}, {"name", Json{{"Set", std::string("v\0x", 3)}}}},
         "`name` contains a NUL character"},
        {"mutation", "duplicateInstance", Json{{"instance", id("vanilla")}, {"new_name", ""}}, "instance name cannot be empty"},
        {"mutation", "updateInstance", Json{{"instance", id("vanilla")}, {"name", Json{{"Set", ""}}}},
         "instance name cannot be empty"},
        // Names that show nothing, or longer than a name; texts longer than instance.json can hold.
        {"mutation", "createInstance", create_named("   "), "instance name cannot be blank"},
        {"mutation", "createInstance", create_named(std::string(1025, 'n')), "`name` is longer than 1024 bytes"},
        {"mutation", "createInstance", create_named("x", std::string((1u << 20) + 1, 'n')),
         "`notes` is longer than 1048576 bytes"},
        {"mutation", "duplicateInstance", Json{{"instance", id("vanilla")}, {"new_name", "\t"}}, "instance name cannot be blank"},
        {"mutation", "updateInstance", Json{{"instance", id("vanilla")}, {"name", Json{{"Set", "\r\n "}}}},
         "instance name cannot be blank"},
        {"mutation", "updateInstance", Json{{"instance", id("vanilla")}, {"notes", Json{{"Set", std::string((1u << 20) + 1, 'n')}}}},
         "`notes` is longer than 1048576 bytes"},
        {"mutation", "updateInstance",
         Json{{"instance", id("vanilla")}, {"name", Json{{"Set", "renamed"}}}, {"wrapperCommand", Json{{"Set", std::string(65537, 'w')}}}},
         "`wrapperCommand` is longer than 65536 bytes"},
        {"mutation", "updateInstance", Json{{"instance", id("vanilla")}, {"version", Json{{"Set", std::string(65537, 'v')}}}},
         "`version` is longer than 65536 bytes"},
        {"mutation", "updateInstance",
         Json{{"instance", id("vanilla")}, {"memory", Json{{"Set", Json{{"min_mb", 0}, {"max_mb", 2048}}}}}},
         "memory must be a positive number of MiB"},
        // Java would refuse -Xms4096m -Xmx1024m before the game starts.
        {"mutation", "updateInstance",
         Json{{"instance", id("vanilla")}, {"memory", Json{{"Set", Json{{"min_mb", 4096}, {"max_mb", 1024}}}}}},
         "the minimum memory (4096 MiB) is above the maximum memory (1024 MiB)"},
        {"mutation", "renameGroup", Json{{"group", default_group}, {"name", " \t"}}, "group name cannot be blank"},
        {"mutation", "renameGroup", Json{{"group", default_group}, {"name", ""}}, "group name cannot be empty"},
        {"mutation", "updateInstance",
         Json{{"instance", id("custom")}, {"modloader", Json{{"Set", Json{{"type_", "fabric"}, {"version", "1"}}}}}},
         "custom versions are not yet supported"},
        {"mutation", "updateInstance", Json{{"instance", 999}}, "attempted to use invalid InstanceId 999"},
        {"mutation", "deleteMod", Json{{"instance_id", id("vanilla")}, {"mod_id", "nope"}},
         "invalid mod id 'nope' given for instance '" + std::to_string(id("vanilla")) + "'"},
        {"mutation", "enableMod", Json{{"instance_id", id("packed")}, {"mod_id", "nope"}}, "Modpack is locked"},
        {"mutation", "installMod",
         Json{{"instance_id", id("packed")}, {"mod_source", Json{{"Modrinth", Json{{"project_id", "p"}, {"version_id", "v"}}}}},
          {"install_deps", false}},
         "Modpack is locked"},
        {"mutation", "installLatestMod", Json{{"instance_id", id("nover")}, {"mod_source", Json{{"Curseforge", 12}}}},
         "Can't find valid version"},
        {"mutation", "updateMod", Json{{"instance_id", id("vanilla")}, {"mod_id", "nope"}},
         "invalid mod id 'nope' given for instance '" + std::to_string(id("vanilla")) + "'"},
        {"mutation", "updateMod", Json{{"instance_id", id("custom")}, {"mod_id", "nope"}},
         "Instance uses a custom game version file. Cannot resolve minecraft version for mod installation"},
    };
    for (const auto& c : cases) {
        const std::string key = std::string("instance.") + c.key;
        const auto r = std::string(c.kind) == "query" ? lib.query(key, c.input) : lib.mutation(key, c.input);
        // Fatal, because the checks that follow read members which a successful answer does not
        // have.
        ASSERT_EQ(r["type"], "error") << key << " " << c.input.dump() << " -> " << r.dump();
        // Refusals by a handler have code 500; the arguments further down that fail to decode have
        // 400.
        EXPECT_EQ(r["data"]["code"], 500) << key;
        const auto causes = Library::causes(r);
        // Two entries are the least an error can have here: the refusal itself and the endpoint
        // added around it. With a single entry the first and last checks below would look at the
        // same text.
        ASSERT_GE(causes.size(), 2u) << key << " -> " << r.dump();
        EXPECT_EQ(causes.front(), c.cause) << key << " " << c.input.dump();
        EXPECT_EQ(causes.back(), "endpoint " + key);
    }
    // None of the refusals wrote a setup marker, made a folder or renamed one.
    EXPECT_FALSE(fs::exists(lib.folder("vanilla") / ".setup"));
    // A set, because a directory iterator gives no fixed order. A creation that failed only after
    // making its folder, or a name cut short at the NUL, would add an entry here.
    std::set<std::string> folders;
    for (const auto& e : fs::directory_iterator(lib.dir.path() / "instances")) folders.insert(e.path().filename().string());
    EXPECT_EQ(folders, (std::set<std::string>{"custom", "nover", "packed", "vanilla"}));
    // One refused patch paired the name "renamed" with an over-long wrapperCommand. The old name
    // shows that a patch is checked as a whole before a part of it is stored.
    EXPECT_EQ(lib.data(lib.query("instance.getInstanceDetails", id("vanilla")))["name"], "vanilla");
    // Both refused memory settings, 0 to 2048 and 4096 to 1024, must have left the field unset.
    EXPECT_EQ(lib.data(lib.query("instance.getInstanceDetails", id("vanilla")))["memory"], nullptr);

    // Arguments that do not decode never reach a handler.
    const std::vector<std::tuple<const char*, const char*, Json>> undecodable = {
        {"query", "getInstanceDetails", "5"},
        {"query", "getInstanceMods", nullptr},
        {"mutation", "changeModpack",
         Json{{"instance", 1}, {"modpack", Json{{"type", "Curseforge"}, {"value", Json{{"project_id", 1}, {"file_id", 2}}}}}}},
        {"mutation", "changeModpack",
         Json{{"instance", 1}, {"modpack", Json{{"type", "modrinth"}, {"value", Json{{"project_id", 1}, {"version_id", 2}}}}}}},
        {"mutation", "installMod",
         Json{{"instance_id", 1}, {"mod_source", Json{{"curseforge", Json{{"project_id", 1}, {"file_id", 2}}}}}, {"install_deps", false}}},
        {"mutation", "installMod", Json{{"instance_id", 1}, {"mod_source", Json{{"Curseforge", 12}}}, {"install_deps", false}}},
        {"mutation", "installLatestMod", Json{{"instance_id", 1}, {"mod_source", Json{{"Curseforge", -1}}}}},
        {"mutation", "updateInstance", Json{{"instance", 1}, {"name", "bare"}}},
        {"mutation", "updateInstance", Json{{"instance", 1}, {"name", Json{{"Set", nullptr}}}}},
        {"mutation", "updateInstance", Json{{"instance", 1}, {"gameResolution", Json{{"Set", Json{{"type", "custom"}, {"value", {1, 2}}}}}}}},
        {"mutation", "createInstance", Json{{"name", "x"}, {"use_loaded_icon", false}, {"version", Json{{"Version", Json{{"Standard", Json{{"release", "1"}, {"modloaders", Json::array()}}}}}}}}},
        {"mutation", "enableMod", Json{{"instance_id", "1"}, {"mod_id", "m"}}},
    };
    // Most of these inputs differ from a valid one in a single detail. changeModpack wants a
    // lower-case tag beside a `value`, while installMod wants the capitalised platform name as the
    // key. An id in quotes, a patch value without its "Set" wrapper, and a creation without
    // `notes` are refused as well.
    for (const auto& [kind, key, input] : undecodable) {
        const std::string full = std::string("instance.") + key;
        const auto r = std::string(kind) == "query" ? lib.query(full, input) : lib.mutation(full, input);
        EXPECT_EQ(r["type"], "error") << full << " " << input.dump();
        EXPECT_EQ(r["data"]["code"], 400) << full << " " << input.dump() << " -> " << r.dump();
        // The message is compared as a whole, so no endpoint or cause may be attached to a
        // decoding error.
        EXPECT_EQ(r["data"]["message"], kDecodeError) << full;
    }
}

// The longest texts the UI may give an instance, of bytes that take six each
// in instance.json, are kept across a restart: the file stays under its cap.
TEST(InstanceRecordE2E, TextsAtTheirBoundsAreKeptAcrossARestart) {
    Library lib;
    lib.add("vanilla", release("1.20.1"));
    lib.start(1);
    const int id = lib.ids.at("vanilla");
    const std::string notes(instance::schema::kMaxInstanceNotesBytes, '\x01');
    const std::string text(instance::schema::kMaxInstanceTextBytes, '\x02');
    const Json set = Json{{"Set", text}};
    EXPECT_EQ(lib.data(lib.mutation("instance.updateInstance",
                                    Json{{"instance", id}, {"notes", Json{{"Set", notes}}}, {"extraJavaArgs", set},
                                         {"preLaunchHook", set}, {"postExitHook", set}, {"wrapperCommand", set}})),
              nullptr);
    const auto size = fs::file_size(lib.folder("vanilla") / "instance.json");
    // The lower bound shows that the escaping really took place: the notes alone take six times
    // their length, and four more texts follow. Without it, the upper bound could hold for a file
    // that never came near the worst case.
    EXPECT_GT(size, 6 * notes.size());
    EXPECT_LT(size, instance::schema::kMaxInstanceConfigBytes);

    // The old process is ended first, so the second start reads the instance from instance.json
    // and not from the first process's memory. start() then builds `ids` anew.
    lib.svc.reset();
    lib.start(1);
    const auto details = lib.data(lib.query("instance.getInstanceDetails", lib.ids.at("vanilla")));
    EXPECT_EQ(details["notes"], notes);
    for (const char* key : {"extraJavaArgs", "preLaunchHook", "postExitHook", "wrapperCommand"})
        EXPECT_EQ(details[key], text) << key;
}

// The steps build on one another: the vanilla instance begins with Forge, is patched twice and at
// last gets Fabric, so later expectations depend on what the earlier calls left in place.
TEST(InstanceRecordE2E, DetailsCreationUpdateAndTheFabricDefault) {
    Library lib;
    lib.add("vanilla", release("1.20.1", {domain::ModLoader{domain::ModLoaderType::Forge, "47.1.0"}}));
    lib.add("nover", std::nullopt);
    lib.add("packed", release("1.20.1"),
            domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"P", "V"}},
                                true});
    lib.start(3);
    const int vanilla = lib.ids.at("vanilla");
    // Opened once and read at several points. Each read has to drain what came before it, or an
    // earlier event could answer a later check.
    auto inv = lib.svc->websocket("/invalidations");

    // A null id is a valid argument and gives null data, unlike an unknown number, which is an
    // error.
    EXPECT_TRUE(lib.data(lib.query("instance.getInstanceDetails", nullptr)).is_null());
    const auto details = lib.data(lib.query("instance.getInstanceDetails", vanilla));
    std::vector<std::string> keys;
    for (const auto& item : details.items()) keys.push_back(item.key());
    // The order counts as well as the names; `Json` is ordered_json, so the keys come out as the
    // service wrote them.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "favorite", "version", "modpack", "globalJavaArgs",
                                              "extraJavaArgs", "memory", "gameResolution", "lastPlayed",
                                              "secondsPlayed", "modloaders", "javaOverride", "requiredJavaProfile",
                                              "preLaunchHook", "postExitHook", "wrapperCommand", "notes", "state",
                                              "iconRevision", "hasPackUpdate"}));
    EXPECT_EQ(details["version"], "1.20.1");
    EXPECT_EQ(details["modloaders"], Json::parse(R"([{"type_":"forge","version":"47.1.0"}])"));
    // Derived from the version manifest: "java-runtime-gamma" of release 1.20.1 becomes the system
    // profile that ends in "gamma".
    EXPECT_EQ(details["requiredJavaProfile"], "__vxl_system_java_profile__gamma");
    EXPECT_EQ(details["state"], Json::parse(R"({"state":"inactive","value":{"failed_task":null}})"));
    EXPECT_TRUE(details["modpack"].is_null());
    EXPECT_TRUE(details["iconRevision"].is_null());

    const auto nover = lib.data(lib.query("instance.getInstanceDetails", lib.ids.at("nover")));
    // Without a version there is nothing to look up in the manifest, so the profile is null, while
    // the loaders are an empty array and not null.
    EXPECT_TRUE(nover["version"].is_null());
    EXPECT_EQ(nover["modloaders"], Json::array());
    EXPECT_TRUE(nover["requiredJavaProfile"].is_null());
    EXPECT_EQ(lib.data(lib.query("instance.getInstanceDetails", lib.ids.at("packed")))["modpack"],
              Json::parse(R"({"modpack":{"type":"modrinth","value":{"project_id":"P","version_id":"V"}},"locked":true})"));

    // Creation lands in the default group; the library is announced.
    invalidations(inv, 200ms);
    // The same Fabric loader is named twice on purpose; the details read back below must list it
    // once.
    const auto created = lib.data(lib.mutation(
        "instance.createInstance",
        Json::parse(R"({"name":"Fresh","use_loaded_icon":true,"notes":"n","icon_url":null,
                        "version":{"Version":{"Standard":{"release":"1.20.1","modloaders":[
                          {"type_":"fabric","version":"0.14.21"},{"type_":"fabric","version":"0.14.21"}]}}}})")));
    ASSERT_TRUE(created.is_number_integer()) << created.dump();
    auto events = invalidations(inv);
    EXPECT_TRUE(has(events, "instance.getGroups") && has(events, "instance.getAllInstances")) << ::testing::PrintToString(events);
    const auto fresh = lib.data(lib.query("instance.getInstanceDetails", created));
    EXPECT_EQ(fresh["name"], "Fresh");
    EXPECT_EQ(fresh["notes"], "n");
    EXPECT_EQ(fresh["modloaders"], Json::parse(R"([{"type_":"fabric","version":"0.14.21"}])"));
    // A new instance starts with a setup marker, which stands for a setup that is still to be
    // done.
    EXPECT_TRUE(fs::exists(lib.folder("Fresh") / ".setup"));

    // A patch: set, clear and leave alone.
    EXPECT_TRUE(lib.data(lib.mutation("instance.updateInstance",
                                      Json::parse(R"({"instance":)" + std::to_string(vanilla) + R"(,"notes":{"Set":"hi"},
                                          "memory":{"Set":{"min_mb":512,"max_mb":2048}},"extraJavaArgs":{"Set":"-Xss2m"},
                                          "gameResolution":{"Set":{"value":[1280,720],"type":"Custom"}},
                                          "javaOverride":{"Set":{"Profile":null}}})")))
                    .is_null());
    events = invalidations(inv);
    // The announcement carries the instance's id, so just this instance's details need fetching
    // again. The patched fields do not appear in the group list, and getGroups is not announced.
    EXPECT_TRUE(has(events, "instance.getInstanceDetails " + std::to_string(vanilla))) << ::testing::PrintToString(events);
    EXPECT_FALSE(has(events, "instance.getGroups"));
    auto updated = lib.data(lib.query("instance.getInstanceDetails", vanilla));
    EXPECT_EQ(updated["notes"], "hi");
    EXPECT_EQ(updated["memory"], Json::parse(R"({"min_mb":512,"max_mb":2048})"));
    // The request put `value` before `type`; the tagged form is accepted in either order and is
    // written back with `type` first.
    EXPECT_EQ(updated["gameResolution"], Json::parse(R"({"type":"Custom","value":[1280,720]})"));
    EXPECT_EQ(updated["javaOverride"], Json::parse(R"({"Profile":null})"));
    // The two nulls mean different things. {"Set": null} clears the extra Java arguments, while a
    // bare null for the memory counts as no change, so 512 and 2048 are still there afterwards.
    lib.data(lib.mutation("instance.updateInstance",
                          Json::parse(R"({"instance":)" + std::to_string(vanilla) + R"(,"extraJavaArgs":{"Set":null},"memory":null})")));
    updated = lib.data(lib.query("instance.getInstanceDetails", vanilla));
    EXPECT_TRUE(updated["extraJavaArgs"].is_null());
    EXPECT_EQ(updated["memory"], Json::parse(R"({"min_mb":512,"max_mb":2048})"));

    // The default Fabric loader: the first stable loader of the entry for every release, Forge replaced.
    const auto task = lib.data(lib.mutation("instance.installFabricLoaderDefault", vanilla));
    EXPECT_TRUE(task.is_number_integer()) << task.dump();
    // 0.15.0-beta comes first in the manifest but is not stable, so 0.14.21 is chosen. The list
    // has one entry: Forge 47.1.0 was replaced and not kept beside it.
    EXPECT_EQ(lib.data(lib.query("instance.getInstanceDetails", vanilla))["modloaders"],
              Json::parse(R"([{"type_":"fabric","version":"0.14.21"}])"));
    EXPECT_TRUE(fs::exists(lib.folder("vanilla") / ".setup"));
}

// Both mutations answer with a task at once and work in the background. The fakes of the two
// platforms have no routes in this test, so what is checked is which requests arrive, not a
// finished setup.
TEST(InstanceRecordE2E, ModpackChangeAndReinstallLeaveTheVersionForTheSetup) {
    Library lib;
    // The last member is false, so the pack is not locked.
    const auto pack = domain::ModpackInfo{
        domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"P", "V"}}, false};
    lib.add("changed", release("1.20.1"), pack);
    lib.add("reinstalled", release("1.20.1"),
            domain::ModpackInfo{domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"Q", "W"}},
                                false});
    lib.start(2);

    // The preparation asks the platform for the pack version the file names.
    const auto task = lib.data(lib.mutation("instance.changeModpack",
                                            Json::parse(R"({"instance":)" + std::to_string(lib.ids.at("changed")) +
                                                        R"(,"modpack":{"value":{"file_id":456,"project_id":123},"type":"curseforge"}})")));
    EXPECT_TRUE(task.is_number_integer()) << task.dump();
    // The mutation returns before the platform is asked, so the test waits up to 20 seconds for a
    // first request to arrive.
    ASSERT_TRUE(lib.curseforge.wait_for_requests(1, 20s));
    // Either request is enough, the project's or the file's, as the first one to arrive may be one
    // or the other.
    EXPECT_FALSE(lib.curseforge.requests_to("/v1/mods/123/files/456").empty() &&
                 lib.curseforge.requests_to("/v1/mods/123").empty());
    // An unfinished setup refuses a further change.
    const auto again = lib.mutation("instance.changeModpack",
                                    Json::parse(R"({"instance":)" + std::to_string(lib.ids.at("changed")) +
                                                R"(,"modpack":{"type":"modrinth","value":{"project_id":"P","version_id":"W"}}})"));
    // The pack cannot be fetched from a fake without routes, so the setup begun above is still
    // open, and a second change is refused even though it names a different platform.
    EXPECT_EQ(Library::first_cause(again),
              "Instance has not completed the setup phase, attempting to change the modpack may irreparably damage it.");

    // Reinstall clears an unfinished setup and names the configured version.
    const fs::path setup = lib.folder("reinstalled") / ".setup";
    // Written while the service runs, to stand for the remains of an interrupted setup.
    put_file(setup / "leftover", "x");
    EXPECT_TRUE(lib.data(lib.mutation("instance.reinstallModpack", lib.ids.at("reinstalled"))).is_number_integer());
    // Checked without waiting: the old setup folder has to be cleared before the mutation answers,
    // not later by the task.
    EXPECT_FALSE(fs::exists(setup / "leftover"));
    EXPECT_TRUE(testkit::eventually(
        [&] {
            // Version W is the one configured for this instance, so a request for it shows that
            // the preparation took the pack from the record; the call itself passes just the
            // instance id.
            for (const auto& r : lib.modrinth.requests())
                if (r.target.starts_with("/v2/version/W")) return true;
            return false;
        },
        20s, 50ms));
}

// Runs two jars and a world through the whole content life: found by the scan, switched off and
// on, and deleted. The shader check is asked at different points because its answer follows from
// which jars are enabled.
TEST(InstanceContentE2E, ListingTogglingDeletionAndTheShaderCheck) {
    Library lib;
    lib.add("fab", release("1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, "0.14.21"}}));
    const fs::path mods = lib.folder("fab") / "instance" / "mods";
    put_jar(mods / "sodium.jar", "sodium");
    put_jar(mods / "iris.jar", "iris");
    put_file(lib.folder("fab") / "instance" / "saves" / "World" / "level.dat", "level");
    lib.add("plain", release("1.20.1"));
    lib.start(2);
    const int fab = lib.ids.at("fab");
    // Without a mod loader the answer names only its kind: the loader comes first.
    EXPECT_EQ(lib.data(lib.query("instance.checkShaderRequirements", lib.ids.at("plain"))),
              Json::parse(R"({"kind":"RequiresModloader"})"));

    Json listed;
    testkit::eventually(
        [&] {
            // Entries may be listed before their metadata has been read, so the loop waits for
            // three entries that all have it: the two jars and the world.
            listed = lib.data(lib.query("instance.getInstanceMods", fab));
            return listed.size() == 3 &&
                   std::all_of(listed.begin(), listed.end(), [](const Json& m) { return !m["metadata"].is_null(); });
        },
        20s, 50ms);
    // Stops the test here if the listing is incomplete; the at() calls below would otherwise throw
    // with no sign of what was listed.
    ASSERT_EQ(listed.size(), 3u) << listed.dump();
    std::map<std::string, Json> by_name;
    for (const auto& m : listed) by_name[m["filename"].get<std::string>()] = m;
    const auto& sodium = by_name.at("sodium.jar");
    std::vector<std::string> keys;
    for (const auto& item : sodium.items()) keys.push_back(item.key());
    // Key order is part of the check, as for the instance details.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "filename", "enabled", "addon_type", "metadata", "curseforge",
                                              "modrinth", "has_update", "is_duplicate", "file_size"}));
    EXPECT_EQ(sodium["addon_type"], "mods");
    EXPECT_EQ(sodium["metadata"]["modid"], "sodium");
    // Both hashes are hexadecimal text, two characters a byte: 20 bytes of SHA-1 give 40 and 64
    // bytes of SHA-512 give 128.
    EXPECT_EQ(sodium["metadata"]["sha_1"].get<std::string>().size(), 40u);
    EXPECT_EQ(sodium["metadata"]["sha_512"].get<std::string>().size(), 128u);
    EXPECT_TRUE(sodium["curseforge"].is_null() && sodium["modrinth"].is_null());
    // The size is sent as a floating-point number, so the file's size is converted to double for
    // the comparison.
    EXPECT_TRUE(sodium["file_size"].is_number_float());
    EXPECT_EQ(sodium["file_size"].get<double>(), static_cast<double>(fs::file_size(mods / "sodium.jar")));

    EXPECT_EQ(lib.data(lib.query("instance.checkShaderRequirements", fab)), Json::parse(R"({"kind":"LoaderPresent","loader":"Iris"})"));

    auto inv = lib.svc->websocket("/invalidations");
    // The id is taken once and used for both switching off and on. It must therefore stay valid
    // while the file is renamed.
    const Json iris = {{"instance_id", fab}, {"mod_id", by_name.at("iris.jar")["id"]}};
    EXPECT_TRUE(lib.data(lib.mutation("instance.disableMod", iris)).is_null());
    EXPECT_TRUE(has(invalidations(inv), "instance.getInstanceMods " + std::to_string(fab)));
    // Disabling is a rename on disk: the suffix ".disabled" is appended, and enabling takes it off
    // again.
    EXPECT_TRUE(fs::exists(mods / "iris.jar.disabled"));
    EXPECT_EQ(Library::first_cause(lib.mutation("instance.disableMod", iris)), "mod is already disabled");
    // A disabled jar does not count as a loader. The answer changes from "present" to a
    // recommendation that carries the instance's mod loader and game version.
    EXPECT_EQ(lib.data(lib.query("instance.checkShaderRequirements", fab)),
              Json::parse(R"({"kind":"RecommendLoader","recommended":"Iris","modloader_type":"Fabric","mc_version":"1.20.1","loader_modrinth_id":"YL57xq9U"})"));
    EXPECT_TRUE(lib.data(lib.mutation("instance.enableMod", iris)).is_null());
    EXPECT_TRUE(fs::exists(mods / "iris.jar"));

    EXPECT_TRUE(lib.data(lib.mutation("instance.deleteMod", Json{{"instance_id", fab}, {"mod_id", sodium["id"]}})).is_null());
    EXPECT_TRUE(has(invalidations(inv), "instance.getInstanceMods " + std::to_string(fab)));
    EXPECT_FALSE(fs::exists(mods / "sodium.jar"));
    // A world is a folder: deleting its entry deletes the folder.
    const auto& world = by_name.at("World");
    EXPECT_EQ(world["addon_type"], "worlds");
    EXPECT_TRUE(lib.data(lib.mutation("instance.deleteMod", Json{{"instance_id", fab}, {"mod_id", world["id"]}})).is_null());
    EXPECT_FALSE(fs::exists(lib.folder("fab") / "instance" / "saves" / "World"));
    const auto after = lib.data(lib.query("instance.getInstanceMods", fab));
    // Of the three entries the world and sodium.jar are deleted, which leaves iris.jar, enabled
    // again by then.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["filename"], "iris.jar");

    const auto sources = lib.data(lib.query("instance.getModSources", fab));
    // Three channels are listed for an instance that has never set its own sources.
    ASSERT_EQ(sources["channels"].size(), 3u) << sources.dump();
    for (const auto& c : sources["channels"]) EXPECT_TRUE(c.contains("channel") && c["allow_updates"].is_boolean());
    EXPECT_TRUE(sources["platform_blacklist"].is_array());
    lib.data(lib.mutation("instance.updateInstance",
                          Json::parse(R"({"instance":)" + std::to_string(fab) + R"(,"modSources":{"Set":{
                              "channels":[{"channel":"Beta","allow_updates":true}],"platform_blacklist":["Curseforge"]}}})")));
    // The setting replaces the lists as a whole and does not merge them: three channels become the
    // single one that was sent.
    EXPECT_EQ(lib.data(lib.query("instance.getModSources", fab)),
              Json::parse(R"({"channels":[{"channel":"Beta","allow_updates":true}],"platform_blacklist":["Curseforge"]})"));

    // Cache priority accepts any id, and none.
    EXPECT_TRUE(lib.data(lib.mutation("instance.prioritizeInstanceCache", fab)).is_null());
    EXPECT_TRUE(lib.data(lib.mutation("instance.prioritizeInstanceCache", 999)).is_null());
    EXPECT_TRUE(lib.data(lib.mutation("instance.prioritizeInstanceCache", nullptr)).is_null());
}

// A Modrinth version of project P7dR8mSH serving `jar` from the file host.
Json modrinth_version(const Library& lib, const std::string& id, const std::string& filename, const std::string& jar,
                      const std::string& date, const std::string& type = "release") {
    // Starts from a recorded platform answer, so the fields not set below keep a realistic form.
    // The dependencies are emptied because an install could otherwise ask for projects these tests
    // do not serve.
    auto v = Json::parse(platform_fixture("modrinth/versions.json"))[0];
    v["id"] = id;
    v["version_type"] = type;
    v["date_published"] = date;
    v["dependencies"] = Json::array();
    // The SHA-1 and the size are computed from the bytes given in `jar`. The route for `filename`
    // on the file host must serve exactly those bytes, or the entry would describe a different
    // file.
    v["files"] = Json::array({Json{{"hashes", {{"sha1", sha1_hex(jar)}, {"sha512", ""}}},
                                   {"url", lib.files.url("/files/" + filename)},
                                   {"filename", filename},
                                   {"primary", true},
                                   {"size", jar.size()},
                                   {"file_type", nullptr}}});
    return v;
}

// Entries of a content folder under a content name that are not files (a named
// pipe, a link to a device that never ends) are passed over with a warning: the
// scan of their instance completes, and so does the next instance's.
TEST(InstanceContentE2E, OddEntriesDoNotHoldTheContentScan) {
    Library lib;
    lib.add("odd", release("1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, "0.14.21"}}));
    lib.add("next", release("1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, "0.14.21"}}));
    const fs::path mods = lib.folder("odd") / "instance" / "mods";
    put_jar(mods / "sodium.jar", "sodium");
    // Opening a named pipe for reading blocks until a writer comes, and none ever does here.
    // /dev/zero is the opposite case: it opens at once and never reaches an end. A scan that
    // simply read files by their extension would hang on either.
    ASSERT_EQ(::mkfifo((mods / "pipe.jar").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", mods / "zero.jar");
    fs::create_directories(lib.folder("odd") / "instance" / "resourcepacks");
    ASSERT_EQ(::mkfifo((lib.folder("odd") / "instance" / "resourcepacks" / "pack.zip").c_str(), 0600), 0);
    put_jar(lib.folder("next") / "instance" / "mods" / "iris.jar", "iris");
    lib.start(2);

    // Polls until the named file is listed with metadata and returns the last listing even when
    // time runs out, so that the checks after it can print what was there.
    auto wait_listed = [&](int id, const std::string& file) {
        Json listed;
        testkit::eventually(
            [&] {
                listed = lib.data(lib.query("instance.getInstanceMods", id));
                for (const auto& m : listed)
                    if (m["filename"] == file && !m["metadata"].is_null()) return true;
                return false;
            },
            20s, 50ms);
        return listed;
    };
    const Json odd = wait_listed(lib.ids.at("odd"), "sodium.jar");
    std::set<std::string> names;
    for (const auto& m : odd) names.insert(m["filename"].get<std::string>());
    // The pipe and the link are missing from the list altogether; they are not shown as entries
    // without metadata.
    EXPECT_EQ(names, (std::set<std::string>{"sodium.jar"})) << odd.dump();
    const Json next = wait_listed(lib.ids.at("next"), "iris.jar");
    ASSERT_EQ(next.size(), 1u) << next.dump();
    // Metadata for the other instance shows that its scan was not held up by the odd entries.
    EXPECT_EQ(next[0]["metadata"]["modid"], "iris");

    const std::string odd_id = std::to_string(lib.ids.at("odd"));
    std::string logs;
    testkit::eventually(
        [&] {
            // The log is read again on each attempt, and the last copy is kept for the checks
            // below. The completion line comes after the scan, so once it is present the warnings
            // have been written too.
            logs = read_logs(lib.dir.path());
            return logs.find("Completed local mod caching for instance " + odd_id) != std::string::npos;
        },
        10s, 50ms);
    EXPECT_NE(logs.find("Completed local mod caching for instance " + odd_id), std::string::npos);
    EXPECT_NE(logs.find("Skipping `pipe.jar` of instance " + odd_id), std::string::npos);
    // The message names the target's kind, which shows that the link is followed before the type
    // is judged.
    EXPECT_NE(logs.find("zero.jar is not a regular file but a character device"), std::string::npos);
}

// Goes through three ways a file arrives: the latest fitting version, an update and an exact
// version. The version list starts with V1 alone and gains V2 later, so that "no update" and
// "update" are both seen with the same installed file.
TEST(InstanceContentE2E, InstallsAndAnUpdateFromModrinth) {
    Library lib;
    lib.add("fab", release("1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, "0.14.21"}}));
    TempDir scratch;
    put_jar(scratch.path() / "old.jar", "lantern");
    put_jar(scratch.path() / "new.jar", "lantern");
    const std::string old_jar = slurp_file(scratch.path() / "old.jar");
    // Both jars declare the same mod. The 16 extra zero bytes give the second a different hash and
    // size, so the two can be told apart as files.
    const std::string new_jar = slurp_file(scratch.path() / "new.jar") + std::string(16, '\0');
    lib.files.route("GET", "/files/lantern-1.jar", FakeResponse{200, {{"content-type", "application/java-archive"}}, old_jar});
    lib.files.route("GET", "/files/lantern-2.jar", FakeResponse{200, {{"content-type", "application/java-archive"}}, new_jar});
    const auto v1 = modrinth_version(lib, "V1", "lantern-1.jar", old_jar, "2023-08-14T18:22:05Z");
    const auto v2 = modrinth_version(lib, "V2", "lantern-2.jar", new_jar, "2023-09-01T10:00:00Z");
    lib.modrinth.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(platform_fixture("modrinth/project.json")));
    lib.modrinth.route("GET", "/v2/version/V1", FakeResponse::json(v1.dump()));
    lib.modrinth.route("GET", "/v2/version/V2", FakeResponse::json(v2.dump()));
    lib.modrinth.route("GET", "/v2/project/P7dR8mSH/version", FakeResponse::json(Json::array({v1}).dump()));
    lib.start(1);
    const int fab = lib.ids.at("fab");
    const fs::path mods = lib.folder("fab") / "instance" / "mods";

    // The latest file that fits the instance.
    const auto task = lib.data(lib.mutation("instance.installLatestMod",
                                            Json{{"instance_id", fab}, {"mod_source", {{"Modrinth", "P7dR8mSH"}}}}));
    ASSERT_TRUE(task.is_number_integer()) << task.dump();
    // The mutation answers with a task number while the download is still to come, hence the wait
    // before the file is checked.
    testkit::eventually([&] { return fs::exists(mods / "lantern-1.jar"); }, 20s, 50ms);
    ASSERT_TRUE(fs::exists(mods / "lantern-1.jar"));
    const auto versions = lib.modrinth.requests_to("/v2/project/P7dR8mSH/version");
    ASSERT_FALSE(versions.empty());
    // The encoded text is ["fabric"]: %5B and %5D are the brackets and %22 the quotes. The loader
    // comes from the instance's own configuration, as the call names just the project.
    EXPECT_NE(versions[0].target.find("loaders=%5B%22fabric%22%5D"), std::string::npos) << versions[0].target;

    // Its row, once recorded, with the match the platform cache would store.
    std::string row_id, metadata_id;
    testkit::eventually(
        [&] {
            // Waits for metadata and not merely for the row, because the cache entry inserted
            // below is keyed by the metadata id.
            for (const auto& m : lib.data(lib.query("instance.getInstanceMods", fab)))
                if (m["filename"] == "lantern-1.jar" && !m["metadata"].is_null()) {
                    row_id = m["id"];
                    metadata_id = m["metadata"]["id"];
                }
            return !metadata_id.empty();
        },
        20s, 50ms);
    ASSERT_FALSE(metadata_id.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((lib.dir.path() / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    // The service has the same database open. With a busy timeout the insert waits up to 5 seconds
    // for a lock, where it would otherwise fail at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    // Ties the installed file to project P7dR8mSH and version V1. updateMod needs this link to
    // know which project to ask and what counts as newer.
    const std::string insert =
        "INSERT OR REPLACE INTO ModrinthModCache (metadataId, sha512, projectId, versionId, title, version, urlslug, "
        "description, authors, releaseType, updatePaths, filename, fileUrl, cachedAt) VALUES ('" + metadata_id +
        "', '', 'P7dR8mSH', 'V1', 'Lantern', '1', 'lantern', '', '', 2, '', 'lantern-1.jar', '', 1692037325000)";
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);

    // Nothing newer than the installed version: no update.
    EXPECT_EQ(Library::first_cause(lib.mutation("instance.updateMod", Json{{"instance_id", fab}, {"mod_id", row_id}})),
              "unable to find newer mod version in availible update channels");
    // A newer release replaces the file.
    lib.modrinth.route("GET", "/v2/project/P7dR8mSH/version", FakeResponse::json(Json::array({v2, v1}).dump()));
    // The list now holds V2, published on 1 September, before V1 of 14 August, so a newer version
    // is found where the same call failed a moment ago.
    const auto update = lib.data(lib.mutation("instance.updateMod", Json{{"instance_id", fab}, {"mod_id", row_id}}));
    ASSERT_TRUE(update.is_number_integer()) << update.dump();
    // Waits for the old file to disappear and then expects the new one without a further wait: the
    // replacement has to be in place before the old file is removed.
    testkit::eventually([&] { return !fs::exists(mods / "lantern-1.jar"); }, 20s, 50ms);
    EXPECT_TRUE(fs::exists(mods / "lantern-2.jar"));
    EXPECT_FALSE(fs::exists(mods / "lantern-1.jar"));

    // An exact version, installed beside it.
    lib.files.route("GET", "/files/extra.jar", FakeResponse{200, {}, old_jar});
    // V3 is dated before both other versions. Asking for it by its id installs it all the same,
    // since the choice of the newest applies just to the "latest" and update calls.
    auto v3 = modrinth_version(lib, "V3", "extra.jar", old_jar, "2023-08-01T00:00:00Z");
    lib.modrinth.route("GET", "/v2/version/V3", FakeResponse::json(v3.dump()));
    const auto exact = lib.data(lib.mutation(
        "instance.installMod",
        Json{{"instance_id", fab}, {"mod_source", {{"Modrinth", {{"project_id", "P7dR8mSH"}, {"version_id", "V3"}}}}},
             {"install_deps", false}, {"replaces_mod", nullptr}}));
    ASSERT_TRUE(exact.is_number_integer()) << exact.dump();
    testkit::eventually([&] { return fs::exists(mods / "extra.jar"); }, 20s, 50ms);
    EXPECT_TRUE(fs::exists(mods / "extra.jar"));
}

// The content list the UI fetches again when an install announces it already
// holds the installed file, with what the metadata cache read from it.
TEST(InstanceContentE2E, TheContentListAnInstallAnnouncesHoldsTheNewFile) {
    Library lib;
    lib.add("fab", release("1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, "0.14.21"}}));
    TempDir scratch;
    put_jar(scratch.path() / "lantern.jar", "lantern");
    const std::string jar = slurp_file(scratch.path() / "lantern.jar");
    lib.files.route("GET", "/files/lantern-1.jar", FakeResponse{200, {}, jar});
    lib.modrinth.route("GET", "/v2/version/V1",
                       FakeResponse::json(modrinth_version(lib, "V1", "lantern-1.jar", jar, "2023-08-14T18:22:05Z").dump()));
    lib.modrinth.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(platform_fixture("modrinth/project.json")));
    lib.start(1);
    const int fab = lib.ids.at("fab");
    auto inv = lib.svc->websocket("/invalidations");
    (void)invalidations(inv);

    // The stream was drained just before this call, so an announcement left over from the start-up
    // scan is unlikely to be taken for the one the install makes.
    const auto task = lib.data(lib.mutation(
        "instance.installMod",
        Json{{"instance_id", fab}, {"mod_source", {{"Modrinth", {{"project_id", "P7dR8mSH"}, {"version_id", "V1"}}}}},
             {"install_deps", false}, {"replaces_mod", nullptr}}));
    ASSERT_TRUE(task.is_number_integer()) << task.dump();
    // Fetched again at once, as the UI does on the announcement.
    bool seen = false;
    // Other keys and other instances are passed over. The loop ends at the first matching
    // announcement, or with `seen` still false when nothing arrives for 20 seconds.
    while (!seen) {
        const auto event = inv.read(20s);
        if (!event) break;
        const auto j = Json::parse(*event);
        seen = j["key"] == "instance.getInstanceMods" && j["args"] == fab;
    }
    ASSERT_TRUE(seen);
    // Asked exactly once, with no polling. A retry would hide the very gap between announcement
    // and content that this test is about.
    const auto listed = lib.data(lib.query("instance.getInstanceMods", fab));
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["filename"], "lantern-1.jar");
    EXPECT_EQ(listed[0]["metadata"]["modid"], "lantern");
}

}  // namespace
}  // namespace tarnel::testing

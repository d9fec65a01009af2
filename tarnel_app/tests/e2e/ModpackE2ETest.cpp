// Modpack instances through the real binary against fakes of both platform
// APIs: the start-up update checks set the update flags, and the modpack facts
// are fetched once, stored with the scaled logo and then answered from the store.
// A CurseForge pack on the Fabric loader installs from the platform and the
// version-metadata service and launches; its update badge follows the pack and
// the platform. A pack imported from a slow file host keeps its one folder
// while a rename is tried.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/VanillaHost.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::FakeResponse;

// Handed to the service through its environment. The first test checks that it reaches CurseForge
// in `x-api-key` and that Modrinth does not get it.
constexpr const char* kKey = "e2e-curseforge-key";

// Read from the source tree of another module. Names, ids and even the indentation of these files
// matter to the tests below.
std::string fixture(const std::string& relative) {
    return testkit::read_source_file("tarnel_platforms/tests/fixtures/" + relative);
}

// Changes the first occurrence only and returns the text as it was when `from` is not found. A
// fixture edited so that the search text no longer matches gives no error here; the failure shows
// up later, for example as a logo request that never reaches the fake.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A 1 x 1 PNG.
const std::string kLogoPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80"
    "\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// Lays an instance out on disk as the service expects to find it, so it has to run before the
// service starts. `shortpath` serves as both the folder name and the shown name.
void write_instance(const fs::path& runtime, const std::string& shortpath, std::optional<domain::Modpack> pack) {
    domain::info::Instance cfg;
    cfg.name = shortpath;
    // A fixed time keeps the written file the same from run to run.
    cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    cfg.game_configuration.version =
        domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.20.1", {}}};
    if (pack) cfg.modpack = domain::ModpackInfo{*pack, false};
    const auto dir = runtime / "instances" / shortpath;
    // Creates the missing parents too, so the first instance also makes the "instances" folder.
    fs::create_directories(dir / "instance");
    put_file(dir / "instance.json", *instance::schema::make_instance_config(cfg));
}

// Puts the input into the address unescaped, which suits the ids and the null its callers pass: 1
// becomes `?input=1` and nullptr becomes `?input=null`. An input with spaces or `&` would need
// encoding, as FabricPackWorld::query does.
nlohmann::json query_json(const ServiceProcess& svc, const std::string& procedure, const nlohmann::json& input) {
    auto r = svc.request("GET", "/rspc/" + procedure + "?input=" + input.dump());
    EXPECT_EQ(r.status, 200u) << procedure << ": " << r.body;
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    // Drops `type`, so an error's data comes back the same way as a response's. Callers expecting
    // a failure look for `code` and `message` in it, since the HTTP status is 200 in both cases.
    return body.is_object() && body.contains("result") ? body["result"]["data"] : body;
}

// Three instances, one per platform and one without a pack, are written before the start. The test
// first finds out which id each one got, then checks the flags, the requests behind them, and the
// stored pack facts.
TEST(ModpackE2E, UpdateFlagsAndModpackFactsFromThePlatforms) {
    testkit::FakeHttpServer curseforge("127.0.0.2"), modrinth("127.0.0.3"), images("127.0.0.4");
    images.route("GET", "/logo.png", FakeResponse{200, {{"content-type", "image/png"}}, kLogoPng});

    // Points the logo at the local image server. Left as it is, the address would lead to an
    // outside host, and the count of logo requests below would stay at zero.
    const std::string mod = replaced(fixture("curseforge/mod.json"), "https://media.forgecdn.net/avatars/811/244/logo.png",
                                     images.url("/logo.png"));
    curseforge.route("GET", "/v1/mods/715572", FakeResponse::json(mod));
    // Cuts a file object out of the fixture as text, starting at the first brace after
    // "latestFiles".
    const auto start = mod.find('{', mod.find("\"latestFiles\""));
    // The search text is a newline, six spaces, a closing brace and then the array's end. Adding 8
    // (1 + 6 + 1) moves `end` just past that brace, so the piece is a whole object. This depends
    // on the fixture's indentation and on the array holding one file.
    const auto end = mod.find("\n      }\n    ]", start) + 8;
    curseforge.route("GET", "/v1/mods/715572/files/4400000", FakeResponse::json("{\"data\":" + mod.substr(start, end - start) + "}"));
    // The pack's file list: the installed file (4400000) is not the first.
    curseforge.route("GET", "/v1/mods/715572/files",
                     FakeResponse::json(replaced(fixture("curseforge/files.json"), "\"id\": 4101232", "\"id\": 4400000")));
    // The Modrinth pack's installed version is the first listed.
    modrinth.route("GET", "/v2/project/P7dR8mSH/version", FakeResponse::json(fixture("modrinth/versions.json")));

    TempDir dir;
    // Project 715572 with file 4400000 installed. The list route above has that id further down,
    // which makes this the pack with an update to offer.
    write_instance(dir.path(), "cf-pack",
                   domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{715572, 4400000}});
    write_instance(dir.path(), "mr-pack",
                   domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"P7dR8mSH", "Xc1v4Bnd"}});
    write_instance(dir.path(), "plain", std::nullopt);

    // Starts after the instances are written, because the start-up scan is what brings them into
    // the library.
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"},
                                            {"TARNEL_CURSEFORGE_API_BASE", curseforge.url("/v1/")},
                                            {"TARNEL_MODRINTH_API_BASE", modrinth.url("/v2/")},
                                            {"TARNEL_CURSEFORGE_API_KEY", kKey}}});

    // The checks run in the background after the start-up scan; the ids follow the scan.
    std::optional<int> cf_id, mr_id, plain_id;
    // The result is not used here: the ASSERT after the loop repeats the condition and stops the
    // test before an empty optional is read.
    testkit::eventually(
        [&] {
            // An instance is recognised by its flags, not by its place. A boolean under
            // `curseforge` or `modrinth` marks that platform's pack. With neither, it could still
            // be a pack waiting for its check, so it counts as the plain one only when both packs
            // are known. If the plain one has id 1, it is therefore found in a later round of
            // polling.
            for (int id = 1; id <= 3; ++id) {
                const auto flags = query_json(svc, "test.modpackUpdates", id);
                if (flags.value("curseforge", nlohmann::json()).is_boolean()) cf_id = id;
                else if (flags.value("modrinth", nlohmann::json()).is_boolean()) mr_id = id;
                else if (flags.contains("curseforge") && cf_id && mr_id) plain_id = id;  // checked, no flag
            }
            return cf_id && mr_id && plain_id;
        },
        20s, 50ms);
    ASSERT_TRUE(cf_id && mr_id && plain_id) << svc.stderr_text();
    // Each pack has a flag for its own platform and null for the other. True here because another
    // file is listed before the installed one; false for Modrinth because the installed version is
    // listed first.
    EXPECT_EQ(query_json(svc, "test.modpackUpdates", *cf_id), (nlohmann::json{{"curseforge", true}, {"modrinth", nullptr}}));
    EXPECT_EQ(query_json(svc, "test.modpackUpdates", *mr_id), (nlohmann::json{{"curseforge", nullptr}, {"modrinth", false}}));
    EXPECT_EQ(query_json(svc, "test.modpackUpdates", *plain_id), (nlohmann::json{{"curseforge", nullptr}, {"modrinth", nullptr}}));

    const auto file_lists = curseforge.requests_to("/v1/mods/715572/files");
    // However often the flags were polled above, the list was fetched once: reading a flag does
    // not start a check.
    ASSERT_EQ(file_lists.size(), 1u);
    EXPECT_EQ(file_lists[0].target, "/v1/mods/715572/files");
    EXPECT_EQ(file_lists[0].header("x-api-key"), kKey);
    const auto versions = modrinth.requests_to("/v2/project/P7dR8mSH/version");
    ASSERT_EQ(versions.size(), 1u);
    // `%5B%5D` is an encoded `[]`, so both filters are sent as empty lists.
    EXPECT_EQ(versions[0].target, "/v2/project/P7dR8mSH/version?project_id=P7dR8mSH&game_versions=%5B%5D&loaders=%5B%5D");
    EXPECT_FALSE(versions[0].header("x-api-key"));

    // The first answer comes from the platform, the second from the stored row:
    // both name the version by the file's display name.
    const nlohmann::json cf_facts{{"name", "Lantern Hollow"}, {"version_name", "Lantern Hollow 1.4.2"},
                                  {"url_slug", "lantern-hollow"}, {"has_image", true}};
    // Asked twice on purpose. The request counts that follow cover both calls, so a count of one
    // shows that the second answer needed neither the platform nor the image host.
    EXPECT_EQ(query_json(svc, "test.modpackInfo", *cf_id), cf_facts);
    EXPECT_EQ(query_json(svc, "test.modpackInfo", *cf_id), cf_facts);
    EXPECT_EQ(curseforge.requests_to("/v1/mods/715572").size(), 1u);
    EXPECT_EQ(images.requests_to("/logo.png").size(), 1u);
    // An instance without a pack gives null, not an error.
    EXPECT_TRUE(query_json(svc, "test.modpackInfo", *plain_id).is_null());

    // A Modrinth pack whose project cannot be fetched and has no stored row fails.
    const auto failed = query_json(svc, "test.modpackInfo", *mr_id);
    // The Modrinth fake has a route for the version list but none for the project itself. Its 404
    // reaches the caller as code 500 with the platform's status in the message.
    EXPECT_EQ(failed.value("code", 0), 500) << failed.dump();
    EXPECT_NE(failed.value("message", "").find("404 Not Found"), std::string::npos) << failed.dump();
}

// The vanilla game of VanillaHost with the Fabric loader on the version-metadata
// service, the CurseForge pack 100 whose files 200 and 300 (and later 400) name
// `fabric-0.15.7`, and the instance "pack" installed from file 200 whose Java is
// a fake `java` that writes the game's arguments to `argv.txt`.
struct FabricPackWorld {
    // Written over the fixture's own project id in each document about the pack, so that the
    // instance, the routes and the files agree.
    static constexpr std::int32_t kProject = 100;
    static constexpr const char* kLoader = "0.15.7";

    // The fakes and the folder are declared before `svc` and so outlive the process that uses
    // them.
    VanillaHost host;
    testkit::FakeHttpServer curseforge{"127.0.0.3"};
    testkit::FakeHttpServer product{"127.0.0.4"};  // receives the usage events
    TempDir dir;
    // Built from `dir`, so it must stay declared after it.
    fs::path argv_file = dir.path() / "argv.txt";
    // Guards `listed`, which publish() changes on the test thread while the CurseForge fake may be
    // reading it for an answer.
    std::mutex listed_mutex;
    // The first entry counts as the newest. With 200 installed and 300 in front, an update is on
    // offer from the start.
    std::vector<std::int32_t> listed{300, 200};  // the pack's files as the platform lists them, newest first
    std::unique_ptr<ServiceProcess> svc;

    // Only prepares files and routes; no process runs until start(). A test can therefore still
    // change the folder or the fakes in between.
    FabricPackWorld() {
        host.meta.route("GET", "/meta/minecraft/v2/manifest.json", testkit::FakeResponse::json(R"({
            "latest": {"release": "1.20.1", "snapshot": "1.20.1"}, "versions": [
            {"id": "1.20.1", "type": "release", "url": "https://meta.vexlar.example/minecraft/v2/versions/1.20.1.json",
             "time": "2023-06-12T13:25:51+00:00", "releaseTime": "2023-06-12T13:25:51+00:00",
             "sha1": "b0c2ac62d59bc0bb4a2fb73b0c3d8ccdb6f3a9b1", "complianceLevel": 1, "javaProfile": "java-runtime-gamma"}]})"));
        product.route("POST", "/v1/metrics/event", testkit::FakeResponse::with_status(204));
        serve_fabric();
        serve_pack();
        const fs::path java = dir.path() / "fake-java";
        // The script plays two parts. With JavaCheck as its third argument it prints the three
        // properties of a Java 17 and leaves. Otherwise it takes itself for the game, writes its
        // arguments one per line and ends at once, so a launched game is over almost immediately.
        put_file(java, "#!/bin/sh\n"
                       "if [ \"$3\" = JavaCheck ]; then printf 'os.arch=amd64\\njava.version=17.0.2\\njava.vendor=Fake\\n'; exit 0; fi\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argv_file.string() + "'\n");
        ::chmod(java.c_str(), 0755);
        domain::info::Instance cfg;
        cfg.name = "pack";
        cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
        cfg.game_configuration.version = domain::GameVersion{
            serde::kind<domain::GameVersionKind::Standard>,
            domain::StandardVersion{"1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, kLoader}}}};
        // The instance names its Java by path, so both the check and the game run the script
        // above.
        cfg.game_configuration.java_override =
            domain::JavaOverride{serde::kind<domain::JavaOverrideKind::Path>, std::optional(java.string())};
        // The instance starts out on file 200 as far as its configuration goes; nothing of that
        // pack has been put into its folder.
        cfg.modpack = domain::ModpackInfo{
            domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{kProject, 200}}, true};
        fs::create_directories(folder() / "instance");
        put_file(folder() / "instance.json", *instance::schema::make_instance_config(cfg));
    }

    fs::path folder() const { return dir.path() / "instances" / "pack"; }

    // Accepts the terms as part of starting, so a test can go straight on to installing and
    // launching.
    void start() {
        svc = std::make_unique<ServiceProcess>(
            dir.path(), ServiceProcess::Options{.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()},
                                                .env = {{"TARNEL_TEST_PROCEDURES", "1"},
                                                        {"TARNEL_CURSEFORGE_API_BASE", curseforge.url("/v1/")},
                                                        {"TARNEL_CURSEFORGE_API_KEY", kKey}}});
        mutation("settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}});
    }

    // Unlike query_json, keeps `type` beside `data`, so that mutation() can tell an error from a
    // response. A body that is not in this form comes back as a JSON string.
    nlohmann::json result(const HttpResult& r) const {
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        return body.is_object() && body.contains("result") ? body["result"] : nlohmann::json(r.body);
    }
    // Encodes the input, so objects and strings can be passed as well as ids.
    nlohmann::json query(const std::string& key, const nlohmann::json& input) const {
        return result(svc->request("GET", "/rspc/" + key + "?input=" + text::percent_encode(input.dump())));
    }
    // A failed call is recorded with its answer, but the test goes on and gets the error's data
    // back.
    nlohmann::json mutation(const std::string& key, const nlohmann::json& input) const {
        const auto r = result(svc->request("POST", "/rspc/" + key, {{"content-type", "application/json"}}, input.dump()));
        EXPECT_EQ(r["type"], "response") << key << ": " << r.dump();
        return r["data"];
    }
    // The folder holds a single instance, whose id is 1.
    nlohmann::json details() const { return query("instance.getInstanceDetails", 1)["data"]; }

    // Moves the instance to `file` and waits for the preparation; its error, or "".
    std::string change_to(std::int32_t file) {
        mutation("instance.changeModpack",
                 {{"instance", 1}, {"modpack", {{"type", "curseforge"}, {"value", {{"project_id", kProject}, {"file_id", file}}}}}});
        nlohmann::json state;
        const bool ended = testkit::eventually(
            [&] {
                state = details()["state"];
                // Inactive alone does not mean finished. The wait also needs either a failed task
                // or the `.setup` folder to be gone, so an instance whose setup is still pending
                // is not taken for an installed one.
                return state["state"] == "inactive" && (!state["value"]["failed_task"].is_null() || !fs::exists(folder() / ".setup"));
            },
            120s, 50ms);
        // Callers compare the result with "", so any text returned here fails the test and
        // explains why.
        if (!ended) return "the preparation did not end: " + state.dump() + svc->stderr_text();
        if (state["value"]["failed_task"].is_null()) return "";
        // Returns the whole task, which carries the error, for the failure message.
        const auto task = query("vtask.getTask", state["value"]["failed_task"]);
        return task.dump();
    }

    // The platform's list of the pack's files now begins with `file`.
    void publish(std::int32_t file) {
        // `file` must be one of the ids serve_pack() built, 200, 300 or 400: the list handler
        // looks it up with at(), which throws for any other.
        std::lock_guard lock(listed_mutex);
        listed.insert(listed.begin(), file);
    }

private:
    // The loader manifest and the loader's version document in the service's form.
    void serve_fabric() {
        // The entry for 1.20.1 has no loaders of its own. They are listed under the placeholder
        // entry, so 0.15.7 can be found only by looking there too.
        host.meta.route("GET", "/meta/fabric/v2/manifest.json", testkit::FakeResponse::json(R"({"gameVersions": [
            {"id": "1.20.1", "stable": true, "loaders": []},
            {"id": "${vexlar.gameVersion}", "stable": true, "loaders": [
                {"id": "0.15.7", "url": "https://meta.vexlar.example/fabric/v2/versions/0.15.7.json", "stable": true},
                {"id": "0.15.6", "url": "https://meta.vexlar.example/fabric/v2/versions/0.15.6.json", "stable": true}]}]})"));
        const std::string maven = host.files.url("/files/maven/");
        // The document speaks of the game version through the placeholder, while the files below
        // lie under the real one. `net.fabricmc:intermediary:${vexlar.gameVersion}` has to become
        // `intermediary/1.20.1/intermediary-1.20.1.jar`, or the download finds nothing.
        nlohmann::json loader = {
            {"id", "fabric-loader-0.15.7-${vexlar.gameVersion}"},
            {"inheritsFrom", "${vexlar.gameVersion}"},
            {"releaseTime", "2024-02-17T12:38:54+00:00"},
            {"time", "2024-02-17T12:38:54+00:00"},
            {"type", "release"},
            {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
            {"arguments", {{"game", nlohmann::json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
            {"libraries",
             {{{"name", "net.fabricmc:intermediary:${vexlar.gameVersion}"}, {"url", maven}},
              {{"name", "net.fabricmc:fabric-loader:0.15.7"}, {"url", maven}}}}};
        host.serve_loader("fabric", kLoader, loader);
        // Plain text is enough for a jar here, because the fake Java never opens its class path.
        put_file(host.host / "maven/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar", "intermediary classes");
        put_file(host.host / "maven/net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar", "loader classes");
    }

    // The pack's files on CurseForge: each archive holds the manifest, one mod and an override.
    void serve_pack() {
        // Full platform documents serve as templates. Only the fields that matter to the tests are
        // replaced, and the rest keeps the shape the service has to read.
        const auto mod_template = nlohmann::json::parse(fixture("curseforge/mod.json"))["data"];
        const auto file_template = nlohmann::json::parse(fixture("curseforge/files.json"))["data"][0];
        const auto pack_template = mod_template["latestFiles"][0];

        const std::string jar = "itemlens classes";
        // Keeps the template's `id` and `modId`. The mod document and the pack's manifest below
        // take their ids from here, so the three cannot drift apart.
        auto mod_file = file_template;
        mod_file["downloadUrl"] = host.files.url("/files/cf/itemlens-fabric-1.20.1-15.2.0.27.jar");
        mod_file["fileName"] = mod_file["displayName"] = "itemlens-fabric-1.20.1-15.2.0.27.jar";
        // Length and hash come from the bytes that are served, so changing `jar` keeps the
        // document consistent with the download.
        mod_file["fileLength"] = jar.size();
        mod_file["hashes"] = {{{"value", sha1_hex(jar)}, {"algo", 1}}};
        put_file(host.host / "cf/itemlens-fabric-1.20.1-15.2.0.27.jar", jar);
        auto mod = mod_template;
        mod["id"] = mod_file["modId"];
        mod["classId"] = 6;
        mod["name"] = "ItemLens";
        mod["slug"] = "itemlens";
        // Without a logo there is no image to fetch from the outside address in the template. The
        // pack below is treated the same way.
        mod["logo"] = nullptr;
        // Bulk lookup: the answer is the same single mod whatever ids the request names. A second
        // mod in the manifest would need a handler that reads the request.
        curseforge.route("POST", "/v1/mods", testkit::FakeResponse::json(nlohmann::json{{"data", {mod}}}.dump()));
        curseforge.route("POST", "/v1/mods/files", testkit::FakeResponse::json(nlohmann::json{{"data", {mod_file}}}.dump()));

        auto pack = mod_template;
        pack["id"] = kProject;
        pack["logo"] = nullptr;
        curseforge.route("GET", "/v1/mods/" + std::to_string(kProject), testkit::FakeResponse::json(nlohmann::json{{"data", pack}}.dump()));
        nlohmann::json manifest = nlohmann::json::parse(fixture("packs/manifest.json"));
        // The loader is named as type and version in one string, "fabric-0.15.7". It must match
        // the version offered by the loader manifest in serve_fabric().
        manifest["minecraft"]["modLoaders"] = {{{"id", std::string("fabric-") + kLoader}, {"primary", true}}};
        manifest["files"] = {{{"projectID", mod_file["modId"]}, {"fileID", mod_file["id"]}, {"required", true}}};
        // All three archives are alike but for the override, which carries the file's own id. A
        // config reading `brightness = 300` thus proves which file was installed.
        for (std::int32_t id : {200, 300, 400}) {
            const std::string zip = host.zip_bytes({{"manifest.json", manifest.dump(2)},
                                                    {"overrides/config/lanterns.toml", "brightness = " + std::to_string(id) + "\n"}});
            const std::string name = "LanternHollow-" + std::to_string(id) + ".zip";
            put_file(host.host / "cf" / name, zip);
            auto file = pack_template;
            file["id"] = id;
            file["modId"] = kProject;
            file["displayName"] = "Lantern Hollow " + std::to_string(id);
            file["fileName"] = name;
            file["fileLength"] = zip.size();
            // The file entry lists two hashes, SHA-1 under `algo` 1 and MD5 under `algo` 2, both
            // taken from the archive's bytes.
            digest::Hasher md5(digest::Algorithm::Md5);
            md5.update(zip);
            file["hashes"] = {{{"value", sha1_hex(zip)}, {"algo", 1}}, {{"value", md5.finish_hex()}, {"algo", 2}}};
            file["downloadUrl"] = host.files.url("/files/cf/" + name);
            // File 400 is stored here and has its own route as well, but the list leaves it out
            // until publish(400).
            files_by_id[id] = file;
            curseforge.route("GET", "/v1/mods/" + std::to_string(kProject) + "/files/" + std::to_string(id),
                             testkit::FakeResponse::json(nlohmann::json{{"data", file}}.dump()));
        }
        // Built anew for each request, unlike the fixed answers of the other routes, so a
        // published file shows up in the next listing.
        curseforge.route("GET", "/v1/mods/" + std::to_string(kProject) + "/files", [this](const testkit::RecordedRequest&) {
            std::lock_guard lock(listed_mutex);
            nlohmann::json data = nlohmann::json::array();
            for (auto id : listed) data.push_back(files_by_id.at(id));
            // The total equals the number of entries sent, so the first page is the complete list.
            return testkit::FakeResponse::json(nlohmann::json{
                {"data", data},
                {"pagination", {{"index", 0}, {"pageSize", 50}, {"resultCount", data.size()}, {"totalCount", data.size()}}}}
                                                   .dump());
        });
    }

    std::map<std::int32_t, nlohmann::json> files_by_id;
};

// The configuration names file 200 and the test moves it to 300, so the whole preparation runs:
// pack, mod, override, loader and game.
TEST(ModpackE2E, ACurseforgePackOnTheFabricLoaderInstallsAndLaunches) {
    FabricPackWorld world;
    world.start();
    ASSERT_EQ(world.change_to(300), "");

    // The pack's mod and override landed, the loader was resolved in the loader manifest.
    EXPECT_EQ(slurp_file(world.folder() / "instance/mods/itemlens-fabric-1.20.1-15.2.0.27.jar"), "itemlens classes");
    // The number is the pack file's id: 200 here would mean that the old archive was unpacked.
    EXPECT_EQ(slurp_file(world.folder() / "instance/config/lanterns.toml"), "brightness = 300\n");
    const auto details = world.details();
    EXPECT_EQ(details["modpack"]["modpack"], nlohmann::json::parse(R"({"type":"curseforge","value":{"project_id":100,"file_id":300}})"))
        << details.dump();
    // Read from the pack's manifest, where "fabric-0.15.7" is split into type and version.
    EXPECT_EQ(details["modloaders"], nlohmann::json::parse(R"([{"type_":"fabric","version":"0.15.7"}])"));
    EXPECT_EQ(slurp_file(world.dir.path() / "libraries/net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar"),
              "loader classes");

    // It launches with the loader's main class and libraries.
    const auto launched = [&] { return world.svc->count_lines("_INSTANCE_STATE_:GAME_LAUNCHED"); };
    world.mutation("test.launchInstance", {{"instance", 1}, {"username", "Alex"}});
    // Waits for the log line and for the file, which come from two processes and in no fixed
    // order.
    testkit::eventually([&] { return launched() != 0 && fs::exists(world.argv_file); }, 60s, 50ms);
    ASSERT_EQ(launched(), 1u) << world.svc->stderr_text();
    // The script creates argv.txt before it has written all of it. Once the instance is inactive
    // the script has ended, and the file can be read whole.
    ASSERT_TRUE(testkit::eventually(
        [&] { return world.query("test.launchState", 1)["data"] == "Inactive"; }, 30s, 50ms));
    const std::string argv = slurp_file(world.argv_file);
    // The script writes one argument per line, so the newline shows that the class name is an
    // argument of its own and not part of a longer one.
    EXPECT_NE(argv.find("net.fabricmc.loader.impl.launch.knot.KnotClient\n"), std::string::npos) << argv;
    // No newline here: the jar is one entry somewhere in the class path. Its name also shows that
    // the placeholder was replaced by 1.20.1.
    EXPECT_NE(argv.find("intermediary-1.20.1.jar"), std::string::npos) << argv;
}

// Follows one instance through four states: behind the platform, up to date, behind again after a
// new file, and unlinked.
TEST(ModpackE2E, TheUpdateBadgeFollowsThePackAndThePlatform) {
    FabricPackWorld world;
    world.start();
    // Gives the JSON value itself, so a missing or null field equals neither true nor false and
    // cannot pass for either.
    auto badge = [&] { return world.details()["hasPackUpdate"]; };
    // The start-up check: file 300 is newer than the installed 200.
    EXPECT_TRUE(testkit::eventually([&] { return badge() == true; }, 30s, 50ms));

    // Moved to the newest file: no update to offer.
    ASSERT_EQ(world.change_to(300), "");
    // Polled, because the flag may change a little after the preparation has ended.
    EXPECT_TRUE(testkit::eventually([&] { return badge() == false; }, 30s, 50ms));

    // A file published while the service runs is offered once the instance's platform data is refreshed.
    auto invalidations = world.svc->websocket("/invalidations");
    // The socket is already open at this point, so the message caused by the refresh cannot slip
    // past before anyone listens. Publishing by itself tells the service nothing; the call after
    // it does.
    world.publish(400);
    world.mutation("instance.prioritizeInstanceCache", 1);
    EXPECT_TRUE(testkit::eventually([&] { return badge() == true; }, 30s, 50ms));
    bool announced = false;
    // Other invalidations may come first and are skipped. The loop ends at the right one, or when
    // nothing arrives for 5 s.
    while (!announced) {
        const auto event = invalidations.read(5s);
        if (!event) break;
        const auto e = nlohmann::json::parse(*event);
        announced = e["key"] == "instance.getInstanceDetails" && e["args"] == 1;
    }
    EXPECT_TRUE(announced);

    // An unlinked pack offers nothing.
    world.mutation("instance.updateInstance", {{"instance", 1}, {"modpackLocked", {{"Set", nullptr}}}});
    // Checked once and without polling: after the unlinking call has returned, the badge must
    // already be off.
    EXPECT_EQ(badge(), false);
}

// Returns the result with its `type` and expects nothing itself, because the rename test sends
// calls that should fail as well as calls that should succeed.
nlohmann::json post_json(const ServiceProcess& svc, const std::string& procedure, const nlohmann::json& input) {
    auto r = svc.request("POST", "/rspc/" + procedure, {{"content-type", "application/json"}}, input.dump());
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    return body.is_object() && body.contains("result") ? body["result"] : body;
}

std::string hex_digest(digest::Algorithm algorithm, std::string_view bytes) {
    digest::Hasher h(algorithm);
    h.update(bytes);
    return h.finish_hex();
}

// The names of the folders in the library's folder.
std::vector<std::string> instance_folders(const fs::path& runtime) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(runtime / "instances")) out.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no particular order; sorting lets callers compare
    // the whole list.
    std::sort(out.begin(), out.end());
    return out;
}

// A rename asked for while an imported pack's files still come in is refused:
// the files land in the instance's one folder, which after a restart is still
// the library's only instance. (Before, the folder moved, the downloads made
// the old one again and a restart listed both.)
TEST(ModpackE2E, ARenameDuringASlowPackImportIsRefusedAndTheImportStaysOneInstance) {
    // Every outside service on loopback: the file host answers each file of the
    // pack after a while; the others know nothing, so the preparation ends
    // after the pack, at the game version.
    testkit::FakeHttpServer files("127.0.0.5"), nothing("127.0.0.6");
    // Answers 404 to everything, whatever the method, and stands in for the product, metadata,
    // Modrinth and CurseForge services at once.
    nothing.route_prefix("*", "/", FakeResponse::with_status(404));
    const std::vector<std::pair<std::string, std::string>> mods = {
        {"mods/alpha.jar", "alpha classes"}, {"mods/beta.jar", "beta classes"}, {"mods/gamma.jar", "gamma classes"}};
    // The index asks for the game alone, with no loader, so once the pack's files are in, the next
    // thing the preparation needs is the version that no fake knows.
    nlohmann::json index = {{"formatVersion", 1},
                            {"game", "minecraft"},
                            {"versionId", "1.0"},
                            {"name", "Slow Pack"},
                            {"files", nlohmann::json::array()},
                            {"dependencies", {{"minecraft", "1.20.1"}}}};
    for (const auto& [path, bytes] : mods) {
        const std::string url_path = "/files/" + fs::path(path).filename().string();
        // "mods/alpha.jar" is served as "/files/alpha.jar". The 4 s before each answer are the
        // window in which the rename has to arrive; a much shorter delay could let the import
        // finish first.
        files.route("GET", url_path, FakeResponse{200, {}, bytes, std::chrono::milliseconds(4000)});
        // Hashes and size are taken from the served bytes, so the files match what the index says
        // about them.
        index["files"].push_back({{"path", path},
                                  {"hashes",
                                   {{"sha1", hex_digest(digest::Algorithm::Sha1, bytes)},
                                    {"sha512", hex_digest(digest::Algorithm::Sha512, bytes)}}},
                                  {"downloads", {files.url(url_path)}},
                                  {"fileSize", bytes.size()}});
    }
    TempDir dir;
    // Lies beside the "instances" folder and not in it, so instance_folders() does not count it.
    const fs::path pack = dir.path() / "slow.mrpack";
    {
        auto zip = compression::ZipWriter::create(pack);
        ASSERT_TRUE(zip.ok());
        ASSERT_TRUE(zip->add_bytes("modrinth.index.json", index.dump()).ok());
        // A zip's directory stands at its end, so the archive can be read only after this. The
        // block also closes the writer before the service starts.
        ASSERT_TRUE(zip->finish().ok());
    }
    // Used for both starts, so the restarted service sees the same folder and the same fakes.
    const ServiceProcess::Options options{
        .args = {"--runtime_path", dir.path().string(), "--base_api", nothing.base_url()},
        .env = {{"TARNEL_TEST_PROCEDURES", "1"},
                {"TARNEL_VXL_META_BASE", nothing.url("/meta/")},
                {"TARNEL_MODRINTH_API_BASE", nothing.url("/v2/")},
                {"TARNEL_CURSEFORGE_API_BASE", nothing.url("/v1/")}}};
    // An optional, so that start() can drop one process and build the next in its place.
    std::optional<ServiceProcess> svc;
    // The importer listens once the start-up background tasks are under way.
    const auto start = [&] {
        // The first process is gone before the second one starts; two services never share the
        // folder.
        svc.reset();
        svc.emplace(dir.path(), options);
        return svc->wait_for_line([](const std::string& l) { return l == "_STATUS_:LaunchBackgroundTasks"; }, 60s)
            .has_value();
    };
    ASSERT_TRUE(start());

    EXPECT_EQ(post_json(*svc, "instance.setImportScanTarget", nlohmann::json::array({"MRPack", pack.string()}))["type"],
              "response");
    testkit::eventually(
        [&] {
            const auto status = query_json(*svc, "instance.getImportScanStatus", nullptr);
            // An idle scanner is not enough: the import below takes result 0, so the status must
            // also have moved on from "NoResults". A missing `scanning` field counts as still
            // scanning.
            return !status.value("scanning", true) && status.value("status", nlohmann::json()) != "NoResults";
        },
        30s, 50ms);
    // With no name given, the instance takes the pack's own, which is why the folder is later
    // expected to be "Slow Pack".
    const auto task = post_json(*svc, "instance.importInstance", {{"index", 0}, {"name", nullptr}});
    ASSERT_EQ(task["type"], "response") << task.dump();

    // The preparation fetches the pack's files: the rename comes while they are on their way.
    ASSERT_TRUE(files.wait_for_requests(1, 60s)) << svc->stderr_text();
    // At least one file has been asked for and is being held back by the host. This query and the
    // rename after it must fit into that delay.
    const auto listed = query_json(*svc, "instance.getAllInstances", nullptr);
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    // Taken from the answer because the refusal message contains it.
    const int id = listed[0]["id"].get<int>();
    const auto renamed = post_json(*svc, "instance.updateInstance", {{"instance", id}, {"name", {{"Set", "Renamed"}}}});
    EXPECT_EQ(renamed["type"], "error") << renamed.dump();
    // value() throws on anything but an object, hence the test first. Other data leaves the
    // message empty, and the check below then fails with a readable result.
    const std::string message = renamed["data"].is_object() ? renamed["data"].value("message", "") : "";
    EXPECT_NE(message.find("Instance " + std::to_string(id) +
                           " cannot be renamed while its pack is being installed; try again once that has ended"),
              std::string::npos)
        << message;

    // The preparation ends (at the game version, which no fake knows).
    testkit::eventually([&] { return query_json(*svc, "test.launchState", id).dump().find("Inactive") != std::string::npos; },
                        60s, 100ms);
    // The wait's result was not used, so the state is asked for once more. The folder must not be
    // examined while files may still be landing in it.
    ASSERT_NE(query_json(*svc, "test.launchState", id).dump().find("Inactive"), std::string::npos);
    // The whole list is compared: a second folder, under the new name or any other, would fail as
    // surely as a missing one.
    EXPECT_EQ(instance_folders(dir.path()), std::vector<std::string>{"Slow Pack"});
    for (const auto& [path, bytes] : mods) EXPECT_EQ(slurp_file(dir.path() / "instances/Slow Pack/instance" / path), bytes) << path;

    ASSERT_TRUE(start());
    const auto after_restart = query_json(*svc, "instance.getAllInstances", nullptr);
    // The restart builds the library from what is on disk, so a leftover folder would show up here
    // as a second instance.
    ASSERT_EQ(after_restart.size(), 1u) << after_restart.dump();
    EXPECT_EQ(after_restart[0]["name"], "Slow Pack");
    EXPECT_EQ(instance_folders(dir.path()), std::vector<std::string>{"Slow Pack"});

    // Nothing runs on it any more: the rename goes through, the files with it.
    const auto second = post_json(*svc, "instance.updateInstance", {{"instance", after_restart[0]["id"]}, {"name", {{"Set", "Renamed"}}}});
    // The same kind of call that was refused before, sent with the id the restarted service gave.
    EXPECT_EQ(second["type"], "response") << second.dump();
    // One entry shows both halves of the move: the new folder is there and the old one is gone.
    EXPECT_EQ(instance_folders(dir.path()), std::vector<std::string>{"Renamed"});
    EXPECT_EQ(slurp_file(dir.path() / "instances/Renamed/instance/mods/gamma.jar"), "gamma classes");
}

}  // namespace
}  // namespace tarnel::testing

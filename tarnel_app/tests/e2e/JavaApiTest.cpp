// The Java procedures through the real binary: managed packages from a fake
// vendor, custom Javas answered by small scripts, and the Java profiles.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::FakeResponse;

// Drives a running service over HTTP and judges it by its JSON answers and by the files it leaves
// on disk. Each test starts a process on a temporary runtime folder, with environment variables
// pointing it at local fake servers. Calls go out through JavaApi, and the helpers below unwrap a
// success or an error answer, marking the test failed when the other kind came back. Changes are
// checked by reading the lists again, so the steps inside a test build on one another and their
// order matters.
const std::string kPrefix = "__vxl_system_java_profile__";

// Calls `java.<key>` on a running service.
struct JavaApi {
    // Held by reference, so the process must outlive this object. A test that restarts the service
    // has to build a new JavaApi for the new process.
    const ServiceProcess& svc;

    // The input travels as percent-encoded JSON in the URL, so the string azul is sent with its
    // JSON quotes, as %22azul%22. A null input leaves the parameter out entirely. The HTTP status
    // is not looked at; a body that is not JSON throws and ends the test.
    json query(const std::string& key, const json& input = nullptr) const {
        std::string target = "/rspc/java." + key;
        if (!input.is_null()) target += "?input=" + text::percent_encode(input.dump());
        return json::parse(svc.request("GET", target).body);
    }
    // Unlike a query, a mutation without input still sends a body, the JSON text null.
    json mutation(const std::string& key, const json& input = nullptr) const {
        return json::parse(
            svc.request("POST", "/rspc/java." + key, {{"content-type", "application/json"}}, input.dump()).body);
    }
};

// The answer's data; fails the test on an error answer.
json data(const json& answer) {
    // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. The test
    // is marked failed but runs on with whatever data the error carried.
    EXPECT_EQ(answer["result"]["type"], "response") << answer.dump();
    return answer["result"]["data"];
}

// The cause segments of an error answer (500, the FeError as its message).
json causes(const json& answer) {
    EXPECT_EQ(answer["result"]["type"], "error") << answer.dump();
    EXPECT_EQ(answer["result"]["data"]["code"], 500) << answer.dump();
    // The message is a string that itself holds JSON, so it is parsed a second time to reach the
    // cause array.
    return json::parse(answer["result"]["data"]["message"].get<std::string>())["cause"];
}

// The first cause's text; the last cause names the endpoint.
std::string error_text(const json& answer, const std::string& key) {
    const json c = causes(answer);
    // front() and back() are undefined on an empty array, so that case gets a text that matches
    // none of the expected errors.
    if (c.empty()) return "<no cause>";
    EXPECT_EQ(c.back()["display"], "endpoint java." + key) << answer.dump();
    EXPECT_EQ(c.back()["debug"], "");
    return c.front()["display"].get<std::string>();
}

// For answers expected to be errors. A success whose data is an object without a code gives 0, but
// value() throws when the data is not an object, such as a list.
int rpc_code(const json& answer) { return answer["result"]["data"].value("code", 0); }

// Works on its own copy, so one set of good arguments serves several cases. Keys in the patch
// replace or add, and the others stay: patching the id with nope keeps os, arch and vendor.
json patched(json base, const json& patch) {
    base.update(patch);
    return base;
}

// The entry of `getAvailableJavas` with this id, null when absent.
json available(const JavaApi& api, const std::string& id) {
    // items() refers into the json it is called on, so the answer is kept in a named value for the
    // whole loop. The answer is an object of lists keyed by major version.
    const json javas = data(api.query("getAvailableJavas"));
    for (const auto& [major, list] : javas.items())
        for (const auto& j : list)
            if (j["id"] == id) return json{{"major", major}, {"entry", j}};
    return nullptr;
}

// Compares the path as an exact string, so callers must pass it in the form the service reports.
// Empty when no Java has that path.
std::string id_of_path(const JavaApi& api, const std::string& path) {
    const json javas = data(api.query("getAvailableJavas"));
    for (const auto& [major, list] : javas.items())
        for (const auto& j : list)
            if (j["path"] == path) return j["id"];
    return {};
}

// The profile with this name, null when absent. Profiles come as one flat list, not grouped as the
// Javas are.
json profile(const JavaApi& api, const std::string& name) {
    const json profiles = data(api.query("getJavaProfiles"));
    for (const auto& p : profiles)
        if (p["name"] == name) return p;
    return nullptr;
}

TEST(JavaApi, ManagedPackagesAreListedInstalledAndFollowed) {
    TempDir dir;
    java::test::FakeAzul azul;
    // The zip has to be written before its hash is taken for the catalogue entry.
    const fs::path archive = dir.path() / "zulu17.zip";
    java::test::write_zip(archive, java::test::fake_runtime("zulu17", "17.0.9"));
    azul.packages.push_back({"u17", "zulu17-linux_x64.zip", {17, 0, 9}, archive, java::test::sha256_of(archive)});
    azul.serve();
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_AZUL_API_BASE", azul.server.base_url()}}});
    const JavaApi api{svc};

    // The fixed choices, the same on every machine.
    EXPECT_EQ(data(api.query("getManagedOS")), json({"windows", "linux", "macOs"}));
    EXPECT_EQ(data(api.query("getManagedArch")), json({"x64", "x86", "arm32", "arm64"}));
    EXPECT_EQ(data(api.query("getManagedVendors")), json({"azul"}));
    EXPECT_EQ(data(api.query("getSetupManagedJavaProgress")), "idle");

    const json catalogue = data(api.query("getManagedVersionsByVendor", "azul"));
    ASSERT_EQ(catalogue.size(), 3u) << catalogue.dump();
    // Every system carries all four architectures, so a combination without packages is an empty
    // list and not a missing key, as macOs with arm64 shows below.
    for (const auto& [os, arches] : catalogue.items()) EXPECT_EQ(arches.size(), 4u) << os;
    EXPECT_EQ(catalogue["macOs"]["arm64"], json::array());
    EXPECT_EQ(catalogue["linux"]["x64"],
              json::array({{{"id", "u17"},
                            {"name", "zulu17-linux_x64.zip"},
                            {"downloadUrl", azul.server.url("/files/zulu17-linux_x64.zip")},
                            {"javaVersion", "17.0.9"}}}));

    // Lookups that fail before anything is downloaded leave the progress alone.
    const json args = {{"os", "linux"}, {"arch", "x64"}, {"vendor", "azul"}, {"id", "u17"}};
    // Each patch spoils one argument. The second keeps the valid id u17 but asks for it under
    // arm32, which shows that the id is looked up within the chosen system and architecture, not
    // across the whole catalogue.
    struct Case {
        json patch;
        std::string error;
    } refused[] = {
        {{{"id", "nope"}}, "No version for id: nope"},
        {{{"arch", "arm32"}}, "No version for id: u17"},  // listed, without packages
    };
    for (const auto& c : refused)
        EXPECT_EQ(error_text(api.mutation("setupManagedJava", patched(args, c.patch)), "setupManagedJava"), c.error);
    EXPECT_EQ(data(api.query("getSetupManagedJavaProgress")), "idle");
    EXPECT_EQ(azul.archive_requests(), 0u);

    // The call is answered once the setup has ended: the progress query right after it already
    // reads done, without waiting.
    const json id = data(api.mutation("setupManagedJava", args));
    // The id is converted to std::string in the lookup below, which would throw on any other JSON
    // type.
    ASSERT_TRUE(id.is_string());
    EXPECT_EQ(data(api.query("getSetupManagedJavaProgress")), "done");
    const json found = available(api, id);
    ASSERT_FALSE(found.is_null());
    EXPECT_EQ(found["major"], "17");
    EXPECT_EQ(found["entry"]["type"], "managed");
    EXPECT_EQ(found["entry"]["version"], "17.0.9");
    EXPECT_EQ(found["entry"]["isValid"], true);
    // The service reports paths with symbolic links resolved, so the expected path starts from the
    // canonical folder. The raw temporary path could differ where it leads through a link.
    EXPECT_EQ(found["entry"]["path"], (fs::canonical(dir.path()) / "managed_javas/zulu17/bin/java").string());

    // Deleting it takes its folder along.
    EXPECT_EQ(data(api.mutation("deleteJavaVersion", id)), nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / "managed_javas/zulu17"));
    EXPECT_TRUE(available(api, id).is_null());
}

TEST(JavaApi, ArgumentsAndKindsAreCheckedBeforeAnyBodyRuns) {
    TempDir dir;
    testkit::FakeHttpServer azul;  // answers nothing the catalogue can read
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string()},
                                    .env = {{"TARNEL_AZUL_API_BASE", azul.base_url()}}});
    const JavaApi api{svc};
    const json good = {{"os", "linux"}, {"arch", "x64"}, {"vendor", "azul"}, {"id", "u17"}};
    // Filling the table makes the calls, in the order written. The loop afterwards only compares
    // the stored answers.
    struct Case {
        const char* what;
        json answer;
        int code;
    } cases[] = {
        {"os in the stored spelling", api.mutation("setupManagedJava", patched(good, {{"os", "macos"}})), 400},
        {"without id", api.mutation("setupManagedJava", {{"os", "linux"}, {"arch", "x64"}, {"vendor", "azul"}}), 400},
        {"vendor in capitals", api.query("getManagedVersionsByVendor", "Azul"), 400},
        {"profile without a name", api.mutation("createJavaProfile", {{"javaId", "x"}}), 400},
        {"an argument where none is taken", api.query("getJavaProfiles", 1), 400},
        {"a mutation asked as a query", api.query("validateCustomJavaPath", "/x"), 404},
        {"a query asked as a mutation", api.mutation("getJavaProfiles"), 404},
    };
    // An argument that does not fit gives 400: macos is refused where macOs is accepted. A
    // procedure asked for as the wrong kind gives 404, as if it did not exist.
    for (const auto& c : cases) EXPECT_EQ(rpc_code(c.answer), c.code) << c.what << ": " << c.answer.dump();
    // Must be checked before the calls below, whose arguments are good and which therefore do
    // reach the vendor.
    EXPECT_EQ(azul.request_count(), 0u);

    // A body's failure: the service's error, then the endpoint.
    EXPECT_EQ(error_text(api.query("getManagedVersionsByVendor", "azul"), "getManagedVersionsByVendor"),
              "No pagination header");
    // Setup reads the catalogue before it looks for the id, so it fails with the same text as the
    // listing.
    EXPECT_EQ(error_text(api.mutation("setupManagedJava", good), "setupManagedJava"), "No pagination header");
}

// Members are initialised in the order declared: the folder, its canonical path, then the scripts
// inside it. A service held by a test body is destroyed before these members, so the process ends
// before its folder and the fake server go.
struct CustomJava : ::testing::Test {
    TempDir dir;
    // Canonical because the tests compare paths as strings with those the service reports.
    fs::path home = fs::canonical(dir.path());
    fs::path good = java::test::write_fake_java(home / "jdk/bin/java", "17.0.2");
    // Exits with status 0 and prints nothing, so its refusal comes from the missing output and not
    // from a failed run.
    fs::path silent = java::test::write_script(home / "silent/bin/java", "exit 0\n");
    // No test registers this one. start() names its folder in VXL_JAVA_PATH, and the service lists
    // it by itself as a local Java.
    fs::path local = java::test::write_fake_java(home / "localjdk/bin/java", "17.0.1", "amd64", "Local");
    testkit::FakeHttpServer meta;

    // Returns a pointer so that a test can stop the service and start another on the same folder,
    // keeping what the first one stored.
    std::unique_ptr<ServiceProcess> start() {
        return std::make_unique<ServiceProcess>(
            home, ServiceProcess::Options{.args = {"--runtime_path", home.string()},
                                          .env = {{"VXL_JAVA_PATH", (home / "localjdk").string()},
                                                  {"TARNEL_VXL_META_BASE", meta.url("/meta/")}}});
    }
};

TEST_F(CustomJava, PathsAreValidatedRegisteredAndDeleted) {
    auto svc = start();
    const JavaApi api{*svc};

    // The NUL case gives the length 5, the NUL and four letters, because building a string from
    // the bare literal would stop at the NUL and add nothing.
    struct Validation {
        std::string path;
        bool valid;
    } validations[] = {
        {good.string(), true},
        {silent.string(), false},            // runs, but does not answer the probe
        {(home / "jdk").string(), false},    // a folder
        {(home / "nothing").string(), false},
        {"", false},
        // The same Java named relative to the service's working folder (the test's), or followed by a NUL
        // that the system would stop at: neither is a path the UI could mean.
        {fs::relative(good, fs::current_path()).string(), false},
        {good.string() + std::string("\0tail", 5), false},
    };
    // An unusable path is an ordinary answer of false, not an error, so data() applies to the
    // refused paths too.
    for (const auto& v : validations)
        EXPECT_EQ(data(api.mutation("validateCustomJavaPath", v.path)), v.valid) << v.path;
    EXPECT_TRUE(id_of_path(api, good.string()).empty()) << "validation records nothing";

    // Registering answers null and not the new id, which is why the id is then looked up by path.
    EXPECT_EQ(data(api.mutation("createCustomJavaVersion", good.string())), nullptr);
    const std::string custom = id_of_path(api, good.string());
    const json found = available(api, custom);
    ASSERT_FALSE(found.is_null());
    EXPECT_EQ(found["major"], "17");
    // Compares the whole object, so a field added to the entry or dropped from it fails here.
    EXPECT_EQ(found["entry"], json({{"id", custom},
                                    {"path", good.string()},
                                    {"version", "17.0.2"},
                                    {"type", "custom"},
                                    {"isValid", true}}));
    const std::string local_id = id_of_path(api, local.string());
    ASSERT_FALSE(local_id.empty()) << data(api.query("getAvailableJavas")).dump();

    // Relies on the steps above: good is a duplicate because it was just registered, and local
    // because the service had already listed it. The key serves twice, to make the call and to
    // check the endpoint named in the last cause.
    struct Refusal {
        std::string key;
        json input;
        std::string error;
    } refusals[] = {
        {"createCustomJavaVersion", (home / "nothing").string(), "Java binary not found at " + (home / "nothing").string()},
        {"createCustomJavaVersion", good.string(), "Java with path " + good.string() + " already exists"},
        {"createCustomJavaVersion", local.string(), "Java with path " + local.string() + " already exists"},
        {"createCustomJavaVersion", fs::relative(good, fs::current_path()).string(), "`path` is not an absolute path"},
        {"createCustomJavaVersion", good.string() + std::string("\0tail", 5), "`path` contains a NUL character"},
        {"deleteJavaVersion", "no-such-id", "Java with id no-such-id not found"},
        {"deleteJavaVersion", local_id, "Java with id " + local_id + " is local. Cannot delete."},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(error_text(api.mutation(r.key, r.input), r.key), r.error) << r.key << " " << r.input;
    const std::string unanswered = error_text(api.mutation("createCustomJavaVersion", silent.string()),
                                              "createCustomJavaVersion");
    // rfind from position 0 tests for a prefix. Only the start of this message is fixed here,
    // which keeps the case out of the table of exact texts.
    EXPECT_EQ(unanswered.rfind("Cannot parse java checker output", 0), 0u) << unanswered;

    // A Java the user's profile uses stays until the profile lets go of it.
    EXPECT_EQ(data(api.mutation("createJavaProfile", {{"profileName", "mine"}, {"javaId", custom}})), nullptr);
    EXPECT_EQ(error_text(api.mutation("deleteJavaVersion", custom), "deleteJavaVersion"),
              "Java with id " + custom + " is used by the Java profile \"mine\". Assign another Java to it first.");
    // An update without javaId clears the assignment instead of leaving it alone, and that frees
    // the Java for deletion.
    EXPECT_EQ(data(api.mutation("updateJavaProfile", {{"profileName", "mine"}})), nullptr);
    EXPECT_EQ(profile(api, "mine")["javaId"], nullptr);
    EXPECT_EQ(data(api.mutation("deleteJavaVersion", custom)), nullptr);
    EXPECT_TRUE(available(api, custom).is_null());
    EXPECT_TRUE(fs::exists(good)) << "a custom Java's files are the user's";
}

TEST_F(CustomJava, ProfilesFollowTheAutomaticManagementRule) {
    // Five versions: a and b name the delta runtime, c the legacy one, d names none, and e names
    // zeta. The route is set before the service starts, so the manifest is there whenever it is
    // asked for.
    meta.route("GET", "/meta/minecraft/v2/manifest.json", [](const testkit::RecordedRequest&) {
        json versions = json::array();
        for (auto [id, profile] : std::vector<std::pair<const char*, const char*>>{
                 {"a", "java-runtime-delta"}, {"b", "java-runtime-delta"}, {"c", "jre-legacy"}, {"d", nullptr},
                 {"e", "java-runtime-zeta"}}) {
            json v = {{"id", id}, {"type", "release"}, {"url", "u"}, {"time", "2023-06-12T13:25:51+00:00"},
                      {"releaseTime", "2023-06-12T13:25:51+00:00"}, {"sha1", "s"}, {"complianceLevel", 1}};
            // For d the field is left out altogether, not sent as null.
            if (profile) v["javaProfile"] = profile;
            versions.push_back(v);
        }
        return FakeResponse::json(json{{"latest", {{"release", "a"}, {"snapshot", "a"}}}, {"versions", versions}}.dump());
    });
    auto svc = start();
    const JavaApi api{*svc};
    // java-runtime-delta becomes the prefix plus delta, and jre-legacy the prefix plus legacy.
    // Neither d, without a runtime, nor e, whose zeta has no place among the system profiles,
    // appears.
    EXPECT_EQ(data(api.query("systemJavaProfileAssignments")),
              json({{kPrefix + "delta", {"a", "b"}}, {kPrefix + "legacy", {"c"}}}));

    ASSERT_EQ(data(api.mutation("createCustomJavaVersion", good.string())), nullptr);
    const std::string custom = id_of_path(api, good.string());
    const std::string local_id = id_of_path(api, local.string());
    const std::string gamma = kPrefix + "gamma";
    const json system = profile(api, gamma);
    ASSERT_FALSE(system.is_null());
    EXPECT_EQ(system["isSystem"], true);

    // The steps run in order and share state. They also fix which check wins: gamma without a Java
    // is refused for its name, and a second mine without a Java for the missing Java, before the
    // duplicate is noticed. A null javaId counts as absent. The prefix has 27 characters, so a
    // name made of its first 26 does not start with it and is accepted.
    struct Case {
        std::string key;
        json input;
        std::string error;  // empty: accepted
    } steps[] = {
        {"createJavaProfile", {{"profileName", kPrefix}, {"javaId", custom}}, "Profile name cannot start with " + kPrefix},
        {"createJavaProfile", {{"profileName", gamma}}, "Profile name cannot start with " + kPrefix},
        {"createJavaProfile", {{"profileName", "mine"}, {"javaId", nullptr}}, "java_id is required"},
        {"createJavaProfile", {{"profileName", kPrefix.substr(0, 26)}, {"javaId", local_id}}, ""},
        {"createJavaProfile", {{"profileName", "mine"}, {"javaId", custom}}, ""},
        {"createJavaProfile", {{"profileName", "mine"}}, "java_id is required"},
        {"createJavaProfile", {{"profileName", "mine"}, {"javaId", custom}}, "Profile with name mine already exists"},
        {"updateJavaProfile", {{"profileName", gamma}, {"javaId", custom}}, "Auto manage java is enabled"},
        {"deleteJavaProfile", gamma, "Auto manage java is enabled"},
        {"updateJavaProfile", {{"profileName", "mine"}, {"javaId", nullptr}}, ""},
        {"deleteJavaProfile", "mine", ""},
    };
    for (const auto& s : steps) {
        const json answer = api.mutation(s.key, s.input);
        if (s.error.empty()) EXPECT_EQ(data(answer), nullptr) << s.key << " " << s.input;
        else EXPECT_EQ(error_text(answer, s.key), s.error) << s.key << " " << s.input;
    }
    // Failures of the database reach the UI as its errors.
    for (const auto& [key, input] : std::vector<std::pair<std::string, json>>{
             {"createJavaProfile", {{"profileName", "orphan"}, {"javaId", "no-such-java"}}},
             {"updateJavaProfile", {{"profileName", "nobody"}}},
             {"deleteJavaProfile", "nobody"}}) {
        const json answer = api.mutation(key, input);
        // Only the presence of a text is checked, since its wording comes from the database.
        EXPECT_FALSE(error_text(answer, key).empty()) << key;
    }
    // A refused creation must leave no profile behind.
    EXPECT_TRUE(profile(api, "orphan").is_null());
    EXPECT_TRUE(profile(api, "mine").is_null());
    EXPECT_EQ(profile(api, kPrefix.substr(0, 26))["isSystem"], false);

    // With automatic management off, the system profiles are the user's.
    svc.reset();
    // The setting is changed in the file while the service is stopped, and the connection is
    // closed before the next start, which then reads the new value.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE AppConfiguration SET autoManageJavaSystemProfiles = 0", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Same folder as before, so the custom Java and its id are still known.
    svc = start();
    const JavaApi manual{*svc};
    // The same update was refused above while automatic management was on.
    EXPECT_EQ(data(manual.mutation("updateJavaProfile", {{"profileName", gamma}, {"javaId", custom}})), nullptr);
    EXPECT_EQ(profile(manual, gamma)["javaId"], custom);
    // A system profile holds on to its Java just as a user's profile does. The update above is
    // what assigned it.
    EXPECT_EQ(error_text(manual.mutation("deleteJavaVersion", custom), "deleteJavaVersion"),
              "Java with id " + custom + " is used by the Java profile \"" + gamma +
                  "\". Assign another Java to it first.");
    EXPECT_EQ(data(manual.mutation("deleteJavaProfile", gamma)), nullptr);
    EXPECT_TRUE(profile(manual, gamma).is_null());
}

}  // namespace
}  // namespace tarnel::testing

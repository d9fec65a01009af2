#pragma once
// A running service for the server procedure tests: a custom Java that runs the
// fake dedicated server, a version-metadata service that answers nothing, and
// helpers to call procedures and wait for installs.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <thread>

#include "tarnel_app/managers/server/tests/PackHosts.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testkit::FakeResponse;

inline const std::string kBadArguments = "error deserializing procedure arguments";

// The listings a start must answer whatever the database holds.
inline const std::vector<std::string> kEveryListing = {
    "settings.getSettings", "java.getAvailableJavas", "java.getJavaProfiles", "instance.getGroups",
    "instance.getAllInstances", "server.getGroups", "server.getAllServers", "account.getAccounts",
    "settings.getSeenOnboardingTips",
};

inline std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
}

// Runs `sql` on the service's database while it runs (content rows written as
// the metadata cache stores them).
inline void exec_sql(const fs::path& runtime, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((runtime / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n" << sql;
    sqlite3_free(message);
    sqlite3_close(db);
}

// A call the service must refuse, and the text of the first error it gives.
enum class Call { Mutation, Query };
struct Refusal {
    const char* key;  // the procedure, under "server."
    json input;
    std::string text;
    Call call = Call::Mutation;
};

struct ServerService {
    TempDir dir;
    testkit::FakeHttpServer product;
    testkit::FakeHttpServer meta;  // answers 404 to everything
    std::unique_ptr<ServiceProcess> svc;
    fs::path java = dir.path() / "bin" / "java";

    std::vector<std::pair<std::string, std::string>> env;

    explicit ServerService(std::vector<std::pair<std::string, std::string>> outside = {}) {
        product.route("POST", "/v1/metrics/event", FakeResponse::with_status(204));
        std::string script = server_test::kFakeServer;
        script.insert(script.find('\n') + 1,
                      "if [ \"$3\" = JavaCheck ]; then printf 'os.arch=amd64\\njava.version=30.0.1\\njava.vendor=Fake\\n'; "
                      "exit 0; fi\n");
        put_file(java, script);
        ::chmod(java.c_str(), 0755);
        env = {{"TARNEL_VXL_META_BASE", meta.url("/meta/")}, {"TARNEL_LOG", "trace"}};
        env.insert(env.end(), outside.begin(), outside.end());
        start_service();
        EXPECT_EQ(data(mutation("java.createCustomJavaVersion", java.string())), nullptr);
    }

    // A new service process on the same runtime folder (the old one must have
    // ended), once it knows the servers of the library: it loads them after
    // READY, and until then a server it has not loaded is not found. With a
    // `starter`, that program starts it (ServiceProcess::Options::starter).
    void start_service(std::vector<std::string> starter = {}) {
        svc.reset();
        svc = std::make_unique<ServiceProcess>(
            dir.path(), ServiceProcess::Options{.args = {"--runtime_path", dir.path().string(), "--base_api",
                                                         product.base_url()},
                                                .env = env,
                                                .starter = std::move(starter)});
        ASSERT_TRUE(svc->wait_for_line([](const std::string& l) { return l == "_STATUS_:LaunchBackgroundTasks"; }, 30s))
            << "the servers of the library were never loaded";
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

    void expect_refusals(std::span<const Refusal> refusals) const {
        for (const auto& r : refusals) {
            const std::string key = std::string("server.") + r.key;
            const json answer = r.call == Call::Query ? query(key, r.input) : mutation(key, r.input);
            EXPECT_EQ(error_text(answer, key), r.text) << key << " " << r.input.dump();
        }
    }

    json details(int id) const { return data(query("server.getServerDetails", id)); }
    std::string status(int id) const { return details(id)["state"]["status"].get<std::string>(); }

    // A new server in the default group, waited for until its install has ended.
    int create(const std::string& name) {
        const json created = data(mutation("server.createServer", {{"name", name}, {"gameVersion", "1.20.1"}}));
        const int id = created.get<int>();
        testkit::eventually([&] { return status(id) != "installing"; }, 30s, 20ms);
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

    bool eventually(const std::function<bool()>& done) const { return testkit::eventually(done); }
};

}  // namespace tarnel::testing

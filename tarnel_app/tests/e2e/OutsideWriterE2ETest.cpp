// The service beside another program that holds its database for a moment (a
// database browser the user opened), through the real binary: writes during
// the other program's write transaction land once it ends, a start during it
// waits for it and becomes ready, and a creation whose row cannot be written within the wait
// leaves nothing behind, also after a restart.

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "tarnel_app/tests/support/OutsideWriter.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// One write after the other on the service's writing connection: past the
// waits of the two writes below and of two more of its own.
constexpr auto kPastTheWaits = past_the_waits(4);

const Json kNewInstance = Json::parse(R"({"name":"Fresh","use_loaded_icon":false,"notes":"","icon_url":null,
    "version":{"Version":{"Standard":{"release":"1.20.1","modloaders":[]}}}})");

struct Service {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> env;
    std::unique_ptr<ServiceProcess> svc;

    explicit Service(std::vector<std::pair<std::string, std::string>> env_ = {}) : env(std::move(env_)) { start(); }
    void start() {
        svc.reset();
        svc = std::make_unique<ServiceProcess>(dir.path(), ServiceProcess::Options{.env = env});
    }
    fs::path db() const { return dir.path() / "vxl_conf.db"; }

    // The "result" member of the answer: {"type": "response", "data": ...} or an error.
    Json query(const std::string& key, const Json& input = nullptr) const {
        const auto r = svc->request("GET", "/rspc/" + key + "?input=" + text::percent_encode(input.dump()));
        return Json::parse(r.body)["result"];
    }
    Json mutation(const std::string& key, const Json& input) const {
        const auto r = svc->request("POST", "/rspc/" + key, {{"content-type", "application/json"}}, input.dump());
        return Json::parse(r.body)["result"];
    }
    std::set<std::string> instance_folders() const {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.path() / "instances", ec)) out.insert(e.path().filename());
        return out;
    }
    std::set<std::string> listed_instances() const {
        std::set<std::string> out;
        const Json listed = query("instance.getAllInstances");
        EXPECT_EQ(listed["type"], "response") << listed.dump();
        for (const auto& i : listed["data"]) out.insert(i["name"].get<std::string>());
        return out;
    }
};

TEST(OutsideWriterE2E, WritesDuringAnOutsideTransactionLandOnceItEnds) {
    Service s;
    std::vector<std::pair<std::string, Json>> writes = {
        {"settings.setSettings", Json::parse(R"({"theme":{"Set":"dark"}})")},
        {"instance.createInstance", kNewInstance},
    };
    std::vector<std::future<std::pair<Json, Clock::duration>>> answers;
    {
        OutsideWriter outside(s.db(), 2s);
        for (const auto& [key, input] : writes)
            answers.push_back(std::async(std::launch::async, [&s, key, input] {
                const auto started = Clock::now();
                Json answer = s.mutation(key, input);
                return std::make_pair(std::move(answer), Clock::now() - started);
            }));
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        auto [answer, took] = answers[i].get();
        EXPECT_EQ(answer["type"], "response") << writes[i].first << ": " << answer.dump();
        EXPECT_GE(took, 1s) << writes[i].first << " did not wait for the outside transaction";
    }
    EXPECT_EQ(s.query("settings.getSettings")["data"]["theme"], "dark");
    EXPECT_EQ(s.listed_instances(), (std::set<std::string>{"Fresh"}));
}

// A start waits longer for the other program than a write does (5 s), and
// says so once.
TEST(OutsideWriterE2E, AStartDuringAnOutsideTransactionWaitsForItAndBecomesReady) {
    Service s;
    s.svc.reset();
    OutsideWriter outside(s.db(), 8s);
    s.start();  // throws when it never becomes ready
    EXPECT_TRUE(s.svc->running());
    EXPECT_EQ(s.query("settings.getSettings")["type"], "response");
    const std::string line = "The database \"" + (fs::canonical(s.dir.path()) / "vxl_conf.db").string() +
                             "\" is in use by another program; waiting up to 30 s for it\n";
    const std::string err = s.svc->stderr_text();
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << err;
}

// A creation and a duplication while the other program holds the file past the
// wait: both fail, no folder stays, and a restart finds none either.
TEST(OutsideWriterE2E, CreationsWhoseRowCannotBeWrittenLeaveNothingAfterARestart) {
    Service s({service_lock_wait()});
    const Json original = s.mutation("instance.createInstance", kNewInstance);
    ASSERT_EQ(original["type"], "response") << original.dump();
    const std::set<std::string> before = s.instance_folders();
    ASSERT_EQ(before.size(), 1u);

    Json refused = kNewInstance;
    refused["name"] = "Refused";
    std::vector<std::pair<std::string, Json>> creations = {
        {"instance.createInstance", refused},
        {"instance.duplicateInstance", Json{{"instance", original["data"]}, {"new_name", "Copy"}}},
    };
    std::vector<std::future<Json>> answers;
    {
        OutsideWriter outside(s.db(), kPastTheWaits);
        for (const auto& [key, input] : creations)
            answers.push_back(std::async(std::launch::async, [&s, key, input] { return s.mutation(key, input); }));
        for (std::size_t i = 0; i < creations.size(); ++i) {
            const Json answer = answers[i].get();
            EXPECT_EQ(answer["type"], "error") << creations[i].first << ": " << answer.dump();
            EXPECT_NE(answer.dump().find("database is locked"), std::string::npos) << answer.dump();
        }
        EXPECT_EQ(s.instance_folders(), before);
    }
    EXPECT_EQ(s.listed_instances(), (std::set<std::string>{"Fresh"}));
    s.start();
    EXPECT_EQ(s.listed_instances(), (std::set<std::string>{"Fresh"}));  // answered once the scan is done
    EXPECT_EQ(s.instance_folders(), before);
}

}  // namespace
}  // namespace tarnel::testing

/*
 * Runs track_event against a real app and a local fake HTTP server, then checks what reached the
 * server. Each harness owns its own server, app and settings database, so consent and routes set
 * in one do not show in another. Tests switch consent through SQL on the settings row, send an
 * event and inspect the recorded requests. They cover consent, the record's exact form, the
 * outcome of failed exchanges, how the address is built and the run id.
 */
#include "tarnel_app/managers/metrics/MetricsManager.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"
#include "tarnel_app/tests/support/AppHarness.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::metrics {
namespace {

using namespace std::chrono_literals;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// Member order matters: the constructor asks `product` for its address while building `base`, and
// the two references point into `base`, so each must be declared after what it uses.
struct Harness {
    FakeHttpServer product;
    tarnel::testing::AppHarness base;
    rt::Runtime& runtime = base.runtime;
    AppHandle& app = base.app;

    // An empty base means this harness's own server; another value sends the events elsewhere
    // while `product` still runs.
    explicit Harness(std::string product_base = {})
        : base({.product_base = product_base.empty() ? product.base_url() : std::move(product_base)}) {
        product.route("POST", "/v1/metrics/event", FakeResponse::with_status(204));
    }

    Result<void> track(Json event) {
        return testkit::block_on(runtime, track_event(app->metrics_manager(app), std::move(event)));
    }
    // ASSERT_TRUE returns from this helper alone, so a failed statement marks the test as failed
    // but the test body runs on.
    void sql(const std::string& s) { ASSERT_TRUE(testkit::block_on(runtime, app->db_client->_raw_execute(s)).ok()) << s; }
    void accept(bool v) { sql(std::string("UPDATE AppConfiguration SET termsAndPrivacyAccepted = ") + (v ? "1" : "0")); }
};

Json event(const char* name, std::optional<Json> data = std::nullopt) {
    Json e = {{"event_name", name}};
    if (data) e["data"] = *data;
    return e;
}

TEST(Metrics, SentOnlyWhileTheTermsAreAccepted) {
    Harness h;
    ASSERT_TRUE(h.track(event("launcher_started")).ok());
    // A fresh harness has the terms not accepted, so the call succeeds without a request.
    EXPECT_TRUE(h.product.requests().empty());

    h.accept(true);
    ASSERT_TRUE(h.track(event("launcher_started")).ok());
    auto sent = h.product.requests_to("/v1/metrics/event");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].header("user-agent"), app::kUserAgent);
    EXPECT_EQ(sent[0].body.find_first_of(" \n"), std::string::npos);  // compact

    const Json body = Json::parse(sent[0].body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    // Compared as a list, so the order of the keys is checked along with their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "domain", "domain_version", "screen_resolutions", "cpus_count", "ram_mb",
                                              "os", "os_version", "event_name"}));  // no "data" at all
    // The fixed 4 is the UUID version digit, and [89ab] holds the variant bits 10 (binary 1000 to
    // 1011).
    EXPECT_TRUE(std::regex_match(body["id"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(body["id"], h.app->metrics_manager(h.app)->id());
    EXPECT_EQ(body["domain"], "vxl-tarnel-app");
    EXPECT_EQ(body["domain_version"], "2.0.40");
    EXPECT_EQ(body["screen_resolutions"], Json::array());  // a service sees no display
    EXPECT_EQ(body["os"], "linux");
    EXPECT_TRUE(body["os_version"].is_string());
    EXPECT_EQ(body["event_name"], "launcher_started");
    auto system = h.app->system_info_manager(h.app);
    EXPECT_EQ(body["cpus_count"], testkit::block_on(h.runtime, system_info::get_cpus(system)));
    // Shifting by 20 turns bytes into whole MiB: 8589934592 >> 20 is 8192.
    EXPECT_EQ(body["ram_mb"], testkit::block_on(h.runtime, system_info::get_total_ram(system)) >> 20);

    // Data passes unchanged, in its order; the run's id stays.
    const Json data = Json::parse(R"({"mods_count":3,"modloader_name":"fabric","version":"1.20.1","seconds_taken":12})");
    ASSERT_TRUE(h.track(event("instance_installed", data)).ok());
    sent = h.product.requests_to("/v1/metrics/event");
    // The server keeps its earlier requests, so the count grows from one to two here and must
    // still be two after consent is withdrawn.
    ASSERT_EQ(sent.size(), 2u);
    const Json second = Json::parse(sent[1].body);
    // Comparing the dumped text makes the order of the keys count.
    EXPECT_EQ(second["data"].dump(), data.dump());
    EXPECT_EQ(second["id"], body["id"]);

    h.accept(false);
    ASSERT_TRUE(h.track(event("changelog_viewed")).ok());
    EXPECT_EQ(h.product.requests_to("/v1/metrics/event").size(), 2u);
}

TEST(Metrics, OutcomesOfTheExchange) {
    struct Case {
        const char* name;
        std::function<void(FakeHttpServer&)> answer;
        bool ok;
    } cases[] = {
        {"refused by the service", [](FakeHttpServer& p) { p.route("POST", "/v1/metrics/event", FakeResponse::with_status(500)); },
         true},
        {"connection reset",
         [](FakeHttpServer& p) {
             auto r = FakeResponse::text("");
             r.fault = testkit::FakeFault::Reset;
             p.route("POST", "/v1/metrics/event", r);
         },
         false},
    };
    // A new harness per case keeps one case's route from answering the next. The answer is set
    // after construction, so it takes the place of the default 204.
    for (const auto& c : cases) {
        Harness h;
        h.accept(true);
        c.answer(h.product);
        EXPECT_EQ(h.track(event("page_view", Json{{"page_url", "/home"}})).ok(), c.ok) << c.name;
    }

    Harness closed("http://127.0.0.1:1");  // nothing listens there
    closed.accept(true);
    EXPECT_FALSE(closed.track(event("launcher_started")).ok());

    Harness h;
    h.accept(true);
    EXPECT_FALSE(h.track(Json{{"data", 1}}).ok());  // no kind
    h.sql("DELETE FROM AppConfiguration");
    EXPECT_TRUE(h.track(event("launcher_started")).ok());
    // Covers both calls above: neither the event without a name nor the one without a settings row
    // reached the server.
    EXPECT_TRUE(h.product.requests().empty());
}

// A base ending in a slash gives a double slash in the target, as nothing is normalised. The
// second harness posts to the first one's server, so `probe` is declared first and outlives it.
TEST(Metrics, AddressIsPlainConcatenation) {
    Harness probe;
    Harness h(probe.product.base_url() + "/");
    h.accept(true);
    ASSERT_TRUE(h.track(event("launcher_started")).ok());
    auto sent = probe.product.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "//v1/metrics/event");
}

TEST(Metrics, RunIds) {
    const auto a = new_run_id(), b = new_run_id();
    EXPECT_NE(a, b);
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(a.size(), 36u);
}

}  // namespace
}  // namespace tarnel::metrics

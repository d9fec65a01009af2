#include "tarnel_app/managers/app/CorvaneClient.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnel_net/http/HttpClient.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeResponse;
using testkit::ScopedEnv;

FakeResponse redirect_to(const std::string& location) { return FakeResponse::with_status(302).header("Location", location); }

// The key reaches the CurseForge API's own origin only, on every hop of a
// request; a hop to another host or port, and every other host, go without it.
TEST(CorvaneClient, TheCurseForgeKeyStaysWithTheApiOrigin) {
    FakeHttpServer api("127.0.0.3");
    FakeHttpServer other_port("127.0.0.3");
    FakeHttpServer elsewhere("127.0.0.4");
    ScopedEnv base("TARNEL_CURSEFORGE_API_BASE", api.base_url());
    ScopedEnv key("TARNEL_CURSEFORGE_API_KEY", "cf-secret");

    api.route("GET", "/v1/mods/1", FakeResponse::json("{}"));
    api.route("GET", "/v1/moved", redirect_to("/v1/mods/1"));
    api.route("GET", "/v1/away", redirect_to(elsewhere.url("/files/1")));
    api.route("GET", "/v1/other-port", redirect_to(other_port.url("/files/1")));
    api.route("POST", "/v1/search", FakeResponse::with_status(303).header("Location", "/v1/mods/1"));
    elsewhere.route("GET", "/files/1", FakeResponse::json("{}"));
    other_port.route("GET", "/files/1", FakeResponse::json("{}"));

    auto config = app::WebConfig::from_environment();
    ASSERT_TRUE(config.ok()) << config.error().display();
    auto web = app::WebClients::create(std::move(config).value());
    ASSERT_TRUE(web.ok()) << web.error().display();
    auto builder = web->get_client("https://api.vexlar.example");
    ASSERT_TRUE(builder.ok());
    net::HttpClient client = builder->build();
    rt::Runtime runtime(2);

    using Hops = std::vector<std::string>;
    struct Case {
        const char* name;
        net::HttpRequest request;
        std::string final_url;
        Hops api_hops;           // what the API origin received, each with the key
        FakeHttpServer* target;  // the server a redirect ends at, which must see no key
    };
    Case cases[] = {
        {"direct", net::HttpRequest::get(api.url("/v1/mods/1")), api.url("/v1/mods/1"), {"GET /v1/mods/1"}, nullptr},
        {"redirect within the origin", net::HttpRequest::get(api.url("/v1/moved")), api.url("/v1/mods/1"),
         {"GET /v1/moved", "GET /v1/mods/1"}, nullptr},
        {"POST answered with 303", net::HttpRequest::post(api.url("/v1/search"), "{}"), api.url("/v1/mods/1"),
         {"POST /v1/search", "GET /v1/mods/1"}, nullptr},
        {"redirect to another host", net::HttpRequest::get(api.url("/v1/away")), elsewhere.url("/files/1"),
         {"GET /v1/away"}, &elsewhere},
        {"redirect to another port", net::HttpRequest::get(api.url("/v1/other-port")), other_port.url("/files/1"),
         {"GET /v1/other-port"}, &other_port},
        {"another port of the API host", net::HttpRequest::get(other_port.url("/files/1")), other_port.url("/files/1"),
         {}, &other_port},
    };
    for (auto& c : cases) {
        for (auto* server : {&api, &other_port, &elsewhere}) server->clear_requests();
        auto response = testkit::block_on(runtime, client.send(std::move(c.request)));
        ASSERT_TRUE(response.ok()) << c.name << ": " << response.error().display();
        EXPECT_EQ(response->status, 200) << c.name;
        EXPECT_EQ(response->url, c.final_url) << c.name;
        Hops hops;
        for (const auto& r : api.requests()) {
            hops.push_back(r.method + " " + r.path);
            EXPECT_EQ(r.header("x-api-key"), "cf-secret") << c.name << " " << r.target;
            EXPECT_EQ(r.header("accept"), "application/json") << c.name << " " << r.target;
        }
        EXPECT_EQ(hops, c.api_hops) << c.name;
        if (c.target) {
            ASSERT_EQ(c.target->requests().size(), 1u) << c.name;
            EXPECT_EQ(c.target->requests()[0].header("x-api-key"), std::nullopt) << c.name;
        }
    }
}

}  // namespace
}  // namespace tarnel

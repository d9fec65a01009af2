/*
 * Gives a test a migrated database, an HTTP client, a fake server and a runtime, and builds the
 * JSON documents the tests serve or parse. db_ and base_ are empty until SetUp has run, so src()
 * and whatever else uses them come after it. Answers are routed under /meta/ on server_, and base_
 * sends the code under test there. run() drives a task to its end on runtime_, which lets a test
 * body read as plain sequential steps.
 */
#pragma once
// A real database in a temporary runtime folder and a fake version-metadata
// service on loopback, for the fetcher tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_app/managers/minecraft/Fetchers.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::minecraft::test {

class MetaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        repos::LoadOptions options;
        options.print_line = [](std::string_view) {};
        auto db = run(repos::load_and_migrate(root_, std::nullopt, options));
        // A failure leaves SetUp here, with db_ still empty.
        ASSERT_TRUE(db.ok()) << db.error().display();
        db_.emplace(std::move(db).value());
        // The trailing slash is needed because paths are appended as they are: base_ +
        // "minecraft/v2/manifest.json" asks for /meta/minecraft/v2/manifest.json.
        base_ = server_.url("/meta/");
    }
    // The fetches that answered and still write their rows end first: they
    // use the database, and the runtime would abandon their frames.
    void TearDown() override {
        EXPECT_TRUE(testkit::eventually([&] { return state_.running() == 0; }));
        db_.reset();
    }

    template <class T>
    T run(rt::Task<T> task) {
        return testkit::block_on(runtime_, std::move(task));
    }
    void run(rt::Task<void> task) { runtime_.block_on(std::move(task)); }
    MetaSource src() { return MetaSource{*db_, http_, base_, state_}; }

public:
    static std::string version_doc(std::string_view id, Json extra = Json::object()) {
        Json j = {{"assetIndex", {{"id", "5"}, {"sha1", "aa"}, {"size", 1}, {"totalSize", 2}, {"url", "u"}}},
                  {"assets", "5"},
                  {"downloads", {{"client", {{"sha1", "cc"}, {"size", 3}, {"url", "https://files.example/c.jar"}}}}},
                  {"id", id},
                  {"libraries", Json::array()},
                  {"mainClass", "net.minecraft.client.main.Main"},
                  {"minimumLauncherVersion", 21},
                  {"releaseTime", "2023-06-12T13:25:51+00:00"},
                  {"time", "2023-06-12T13:25:51+00:00"},
                  {"type", "release"},
                  {"requires", Json::array({{{"uid", "org.lwjgl3"}, {"equals", "3.3.1"}}})}};
        // Replaces the whole top-level value and merges nothing: an extra "libraries" takes the
        // place of the empty array above.
        for (auto& [k, v] : extra.items()) j[k] = v;
        return j.dump();
    }
    static std::string loader_doc(std::string_view id) {
        Json j = {{"id", id},
                  {"inheritsFrom", "${vexlar.gameVersion}"},
                  {"releaseTime", "2023-06-12T13:25:51+00:00"},
                  {"time", "2023-06-12T13:25:51+00:00"},
                  {"libraries", Json::array({{{"name", "net.fabricmc:fabric-loader:0.14.21"}}})},
                  {"type", "release"}};
        return j.dump();
    }
    // The uid is the one version_doc requires; with version "3.3.1" the document satisfies that
    // requirement.
    static std::string lwjgl_doc(std::string_view version, Json libraries = Json::array()) {
        Json j = {{"id", "LWJGL 3"},   {"version", version}, {"uid", "org.lwjgl3"},
                  {"releaseTime", "2022-05-09T13:15:51+00:00"}, {"type", "release"}, {"libraries", libraries}};
        return j.dump();
    }

protected:
    testkit::TempDir folder_{"tarnel-meta"};  // removed last
    // Refers into folder_, so folder_ has to be declared above it.
    const std::filesystem::path& root_ = folder_.path();
    rt::Runtime runtime_{2};
    std::optional<repos::DbClient> db_;
    net::HttpClient http_;
    testkit::FakeHttpServer server_;
    std::string base_;
    FetchState state_;
};

}  // namespace tarnel::minecraft::test

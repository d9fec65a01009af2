#pragma once
// An in-process shared state with a real database in a temporary runtime
// directory, the product's web services at a loopback fake, and the published
// invalidations.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::settings::testing {

struct SettingsHarness {
    rt::Runtime runtime{2};
    testkit::FakeHttpServer product;
    std::filesystem::path dir;
    AppHandle app;
    std::optional<rt::Broadcast<InvalidationEvent>::Receiver> events;

    explicit SettingsHarness(std::optional<std::string> consent_sha = std::nullopt) {
        dir = std::filesystem::temp_directory_path() /
              ("tarnel-settings-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        auto db = testkit::block_on(runtime, repos::load_and_migrate(dir, consent_sha, {.print_line = [](std::string_view) {}}));
        if (!db.ok()) throw std::runtime_error(db.error().display_chain());
        auto [tx, rx] = rt::Broadcast<InvalidationEvent>::channel(1000);
        events.emplace(std::move(rx));
        auto client = tarnel::testing::test_web_clients()->get_client(product.base_url());
        if (!client.ok()) throw std::runtime_error(client.error().display());
        app = tarnel::testing::make_test_app(std::move(tx), std::make_shared<repos::DbClient>(std::move(db).value()), dir,
                                             client->build(), product.base_url());
        if (consent_sha) {
            // The manager as start-up builds it, with the checksum it fetched.
            auto m = std::make_shared<SettingsManager>(dir, app->web_client, app->vxl_base_api, consent_sha);
            m->java_profile_sync = manager()->java_profile_sync;
            app->install(std::move(m));
        }
    }
    ~SettingsHarness() {
        runtime.shutdown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    ManagerRef<SettingsManager> manager() { return app->settings_manager(app); }
    const repos::DbClient& db() const { return *app->db_client; }

    template <class T>
    T run(rt::Task<T> task) {
        return testkit::block_on(runtime, std::move(task));
    }
    void run(rt::Task<void> task) { runtime.block_on(std::move(task)); }

    // Full keys published so far.
    std::vector<std::string> drain_events() {
        std::vector<std::string> out;
        while (auto e = events->try_recv()) {
            if (!e->ok()) break;
            out.push_back((*e)->key);
        }
        return out;
    }

    repos::db::app_configuration::Data row() {
        auto r = run(get_settings(manager()));
        if (!r.ok()) throw std::runtime_error(r.error().display());
        return std::move(r).value();
    }

    void sql(const std::string& statement) {
        auto r = run(db()._raw_execute(statement));
        if (!r.ok()) throw std::runtime_error(statement + ": " + r.error().display());
    }
};

inline void write_file(const std::filesystem::path& p, std::size_t bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

}  // namespace tarnel::settings::testing

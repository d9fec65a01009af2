/*
 * Gives the settings tests a complete app to call from plain synchronous code: tasks are run to
 * completion on the app's runtime, and rows, raw SQL and published event keys are reachable
 * through small helpers. Given a consent checksum, it replaces the settings manager with one that
 * knows that checksum.
 */
#pragma once
// An in-process shared state with a real database in a temporary runtime
// directory, the product's web services at a loopback fake, and the published
// invalidations.

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/tests/support/AppHarness.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::settings::testing {

struct SettingsHarness {
    // Must stay declared before base, whose initializer asks it for its address; it is also
    // destroyed after base.
    testkit::FakeHttpServer product;
    tarnel::testing::AppHarness base;
    // These three refer into base, so they must follow it.
    rt::Runtime& runtime = base.runtime;
    const std::filesystem::path& dir = base.root;
    AppHandle& app = base.app;

    explicit SettingsHarness(std::optional<std::string> consent_sha = std::nullopt)
        : base({.consent_sha = consent_sha, .product_base = product.base_url()}) {
        if (consent_sha) {
            // The manager as start-up builds it, with the checksum it fetched.
            auto m = std::make_shared<SettingsManager>(dir, app->web_client(), app->vxl_base_api, consent_sha);
            // Read from the manager still installed, so it has to happen before install puts the
            // new one in its place.
            m->set_java_profile_sync(manager()->java_profile_sync());
            app->install(std::move(m));
        }
    }

    ManagerRef<SettingsManager> manager() { return app->settings_manager(app); }
    const repos::DbClient& db() const { return *app->db_client; }

    template <class T>
    T run(rt::Task<T> task) {
        return testkit::block_on(runtime, std::move(task));
    }
    // Chosen over the template for a task without a result, since a non-template overload wins.
    void run(rt::Task<void> task) { runtime.block_on(std::move(task)); }

    // Full keys published so far.
    std::vector<std::string> drain_events() {
        std::vector<std::string> out;
        while (auto e = base.events->try_recv()) {
            // A receive error ends the drain, and the keys collected up to then are returned.
            if (!e->ok()) break;
            out.push_back((*e)->key);
        }
        return out;
    }

    repos::db::app_configuration::Data row() {
        // Throws when the row is missing, which fails the running test.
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

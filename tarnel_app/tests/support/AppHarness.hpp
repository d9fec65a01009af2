#pragma once
// The shared state of the service over a fresh runtime folder and a migrated
// database file, for tests of managers against the real database: a runtime,
// the folder (removed with everything in it), the state with the managers the
// test executable installs, and a receiver of its invalidations.

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/ScopedEnv.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::testing {

struct AppHarness {
    struct Options {
        std::vector<std::string> folders;  // made inside the runtime folder
        std::size_t threads = 2;
        // The consent checksum the database is seeded with, as start-up fetched it.
        std::optional<std::string> consent_sha;
        // The product's web services: the state's web client and address for them.
        std::string product_base;
    };

    rt::Runtime runtime;
    testkit::TempDir folder;
    std::filesystem::path root = folder.path();
    // XDG_DATA_HOME inside the folder (the trash), until the harness goes.
    testkit::ScopedEnv data_home{"XDG_DATA_HOME", (root / "xdg").string()};
    AppHandle app;
    std::optional<rt::Broadcast<InvalidationEvent>::Receiver> events;

    // Makes the `folders` of the runtime folder and migrates a database there.
    explicit AppHarness(std::initializer_list<std::string_view> folders, std::size_t threads = 2);
    explicit AppHarness(Options options);
    // The state goes first, then the runtime stops, then the folder goes.
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    template <class T>
    T run(rt::Task<T> task) {
        return testkit::block_on(runtime, std::move(task));
    }
    void run(rt::Task<void> task) { runtime.block_on(std::move(task)); }

    // The keys (with arguments) published since the last call.
    std::vector<std::string> drain_events() { return drain_invalidations(*events); }
};

}  // namespace tarnel::testing

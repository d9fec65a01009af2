#pragma once
// The shared state over a fresh runtime folder and a migrated database file,
// for tests of one manager against the real database.

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::testing {

// Empties `root`, makes its `folders`, points XDG_DATA_HOME inside it, migrates
// a database there and returns the shared state over it; `events` receives
// its invalidations.
inline AppHandle make_migrated_test_app(rt::Runtime& runtime, const std::filesystem::path& root,
                                        std::initializer_list<std::string_view> folders,
                                        std::optional<rt::Broadcast<InvalidationEvent>::Receiver>& events) {
    std::filesystem::remove_all(root);
    for (auto folder : folders) std::filesystem::create_directories(root / folder);
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    auto db = testkit::block_on(runtime, repos::load_and_migrate(root, std::nullopt));
    if (!db.ok()) throw std::runtime_error(db.error().display());
    auto [tx, rx] = rt::Broadcast<InvalidationEvent>::channel(1000);
    events.emplace(std::move(rx));
    return make_test_app(std::move(tx), std::make_shared<repos::DbClient>(std::move(db).value()), root);
}

}  // namespace tarnel::testing

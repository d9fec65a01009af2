#include "tarnel_app/tests/support/AppHarness.hpp"

#include <cstdlib>
#include <stdexcept>

#include "tarnel_repos/DatabaseManager.hpp"

namespace tarnel::testing {

AppHarness::AppHarness(std::initializer_list<std::string_view> folders, std::size_t threads) : runtime(threads) {
    for (auto folder : folders) std::filesystem::create_directories(root / folder);
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    auto db = run(repos::load_and_migrate(root, std::nullopt));
    if (!db.ok()) throw std::runtime_error(db.error().display());
    auto [tx, rx] = rt::Broadcast<InvalidationEvent>::channel(1000);
    events.emplace(std::move(rx));
    app = make_test_app(std::move(tx), std::make_shared<repos::DbClient>(std::move(db).value()), root);
}

AppHarness::~AppHarness() {
    app.reset();
    runtime.shutdown();
}

}  // namespace tarnel::testing

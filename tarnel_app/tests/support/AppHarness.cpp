/*
 * Builds the state in steps that feed each other: folders, migrated database, invalidation
 * channel, optional web client, then the app that takes them over. A database or client error
 * throws out of the constructor.
 */
#include "tarnel_app/tests/support/AppHarness.hpp"

#include <cstdlib>
#include <stdexcept>

#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DatabaseManager.hpp"

namespace tarnel::testing {

namespace {

AppHarness::Options with_folders(std::initializer_list<std::string_view> folders, std::size_t threads) {
    AppHarness::Options options;
    for (auto folder : folders) options.folders.emplace_back(folder);
    options.threads = threads;
    return options;
}

}  // namespace

AppHarness::AppHarness(std::initializer_list<std::string_view> folders, std::size_t threads)
    : AppHarness(with_folders(folders, threads)) {}

AppHarness::AppHarness(Options options) : runtime(options.threads) {
    for (const auto& folder : options.folders) std::filesystem::create_directories(root / folder);
    repos::LoadOptions load;
    load.print_line = [](std::string_view) {};
    auto db = run(repos::load_and_migrate(root, options.consent_sha, std::move(load)));
    if (!db.ok()) throw std::runtime_error(db.error().display_chain());
    // The receiver is stored before the app gets the sender, so invalidations published while the
    // app is being made can reach drain_events too.
    auto [tx, rx] = rt::Broadcast<InvalidationEvent>::channel(1000);
    events.emplace(std::move(rx));
    net::HttpClient web_client;
    if (!options.product_base.empty()) {
        auto client = test_web_clients()->get_client(options.product_base);
        if (!client.ok()) throw std::runtime_error(client.error().display_chain());
        web_client = client->build();
    }
    app = make_test_app(std::move(tx), std::make_shared<repos::DbClient>(std::move(db).value()), root,
                        std::move(web_client), std::move(options.product_base));
}

// After this body the members go in reverse order of declaration, so data_home is destroyed before
// the folder its path lies in.
AppHarness::~AppHarness() {
    app.reset();
    runtime.shutdown();
}

}  // namespace tarnel::testing

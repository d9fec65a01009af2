/*
 * Assembles an AppInner from the caller's sender, database and paths, with web clients configured
 * from the environment, and turns the events it broadcasts into plain strings that tests can
 * compare. Configuration errors surface as exceptions, so a test never continues with a half-built
 * state.
 */
#include "tarnel_app/tests/support/TestApp.hpp"

#include <stdexcept>

#include "tarnel_net/http/HttpClient.hpp"

namespace tarnel::testing {

std::shared_ptr<const app::WebClients> test_web_clients(std::optional<app::WebBounds> bounds) {
    auto config = app::WebConfig::from_environment();
    if (!config.ok()) throw std::runtime_error(config.error().display_chain());
    // The bounds are replaced before create consumes the configuration; a bad environment still
    // throws, even when bounds are given.
    if (bounds) config->bounds = *bounds;
    auto made = app::WebClients::create(std::move(config).value());
    if (!made.ok()) throw std::runtime_error(made.error().display_chain());
    return std::make_shared<const app::WebClients>(std::move(made).value());
}

AppHandle make_test_app(InvalidationSender sender, std::shared_ptr<repos::DbClient> db,
                        std::filesystem::path runtime_path) {
    return make_test_app(std::move(sender), std::move(db), std::move(runtime_path), net::HttpClient());
}

AppHandle make_test_app(InvalidationSender sender, std::shared_ptr<repos::DbClient> db,
                        std::filesystem::path runtime_path, net::HttpClient web_client, std::string vxl_base_api) {
    auto app = std::make_shared<AppInner>(std::move(sender), std::move(web_client), std::move(db));
    app->web_clients = test_web_clients();
    app->runtime_path = std::move(runtime_path);
    app->vxl_base_api = std::move(vxl_base_api);
    // Runs last, so that the managers find the web clients, runtime path and base address already
    // set.
    install_test_managers(app);
    return app;
}

std::vector<std::string> drain_invalidations(rt::Broadcast<InvalidationEvent>::Receiver& events) {
    std::vector<std::string> out;
    while (auto e = events.try_recv()) {
        // An error ends the loop just as an empty channel does; the result then holds only the
        // events read before it.
        if (!e->ok()) break;
        std::string line = (*e)->key;
        if ((*e)->args) line += ' ' + (*e)->args->dump();
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace tarnel::testing

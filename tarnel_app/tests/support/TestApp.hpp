#pragma once
// The shared state for tests, with the managers the test executable installs.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"

namespace tarnel::testing {

// The web clients as start-up makes them, from the environment as it is now
// (with `bounds` instead of the environment's, when given).
std::shared_ptr<const app::WebClients> test_web_clients(std::optional<app::WebBounds> bounds = std::nullopt);

// Installs the managers the executable's tests reach, and those they use, into
// a state that has none yet; each test executable defines it.
void install_test_managers(const AppHandle& app);

// An install that returns a Result, for `install_in_order`: a failure throws.
template <auto Install>
void or_throw(const AppHandle& app) {
    if (auto installed = Install(app); !installed.ok()) throw std::runtime_error(installed.error().display_chain());
}

// The state's other web clients come from test_web_clients(); its managers
// come from install_test_managers(). Without `web_client`, its web client has
// the default settings.
AppHandle make_test_app(InvalidationSender sender, std::shared_ptr<repos::DbClient> db,
                        std::filesystem::path runtime_path = {});
AppHandle make_test_app(InvalidationSender sender, std::shared_ptr<repos::DbClient> db,
                        std::filesystem::path runtime_path, net::HttpClient web_client, std::string vxl_base_api = "");

// The invalidations received so far, as their full keys followed by the
// argument when there is one ("instance.getInstanceDetails 3").
std::vector<std::string> drain_invalidations(rt::Broadcast<InvalidationEvent>::Receiver& events);

}  // namespace tarnel::testing

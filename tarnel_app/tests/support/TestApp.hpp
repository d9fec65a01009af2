#pragma once
// The shared state for tests: every manager of the service installed.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/AppInner.hpp"

namespace tarnel::testing {

AppHandle make_test_app(InvalidationSender sender, std::shared_ptr<repos::DbClient> db,
                        std::filesystem::path runtime_path = {}, net::HttpClient web_client = {},
                        std::string vxl_base_api = "");

// The invalidations received so far, as their full keys followed by the
// argument when there is one ("instance.getInstanceDetails 3").
std::vector<std::string> drain_invalidations(rt::Broadcast<InvalidationEvent>::Receiver& events);

}  // namespace tarnel::testing

#pragma once
// The shared state for tests: every manager of the service installed.

#include <filesystem>
#include <memory>
#include <string>

#include "tarnel_app/managers/app/AppInner.hpp"

namespace tarnel::testing {

AppHandle make_test_app(InvalidationSender sender, std::shared_ptr<repos::DbClient> db,
                        std::filesystem::path runtime_path = {}, net::HttpClient web_client = {},
                        std::string vxl_base_api = "");

}  // namespace tarnel::testing

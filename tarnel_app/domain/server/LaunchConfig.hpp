#pragma once
// `modloader_config.json`: how a dedicated server with a mod loader is started.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::domain::server {

struct LaunchConfig {
    std::optional<std::string> jar_path;
    std::optional<std::string> main_class;
    std::vector<std::string> classpath;
    std::vector<std::string> extra_jvm_args;
    std::vector<std::string> extra_game_args;
    bool operator==(const LaunchConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(LaunchConfig, (), (jar_path, main_class, classpath, extra_jvm_args, extra_game_args))

// The record, or the JSON reading error of the first problem (line and column).
Result<LaunchConfig> read_launch_config(std::string_view text);
std::string write_launch_config(const LaunchConfig& config);

}  // namespace tarnel::domain::server

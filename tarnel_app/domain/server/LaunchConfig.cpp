/*
 * Converts the launch configuration from JSON text, reporting malformed input through the Result,
 * and back to indented JSON.
 */
#include "tarnel_app/domain/server/LaunchConfig.hpp"

#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::domain::server {

Result<LaunchConfig> read_launch_config(std::string_view text) { return serde::from_str<LaunchConfig>(text); }
std::string write_launch_config(const LaunchConfig& config) { return serde::to_string_pretty(config); }

}  // namespace tarnel::domain::server

#pragma once
// instance.json: the file form of an instance's configuration.

#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::instance::schema {

// The canonical text: pretty-printed (two blanks), `_version` "1" first, the
// known members in order, then the kept unknown root members; no final line break.
Result<std::string> make_instance_config(domain::info::Instance instance);

// Reads the text; errors are serde::JsonError with category and position
// (no position for errors inside the members).
Result<domain::info::Instance> parse_instance_config(std::string_view text);

// "standard:1920x1080" / "custom:800x600".
Result<domain::GameResolution> deserialize_resolution(std::string_view text);
std::string serialize_resolution(const domain::GameResolution& r);

// Parses `text` (read from `path`) and, when its canonical form differs,
// rewrites the file atomically (through a temporary sibling).
rt::Task<Result<domain::info::Instance>> parse_and_update_instance_config(std::filesystem::path path,
                                                                          std::string text);

}  // namespace tarnel::instance::schema

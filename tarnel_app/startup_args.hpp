#pragma once
// Reading the process arguments at start-up: the runtime directory and the base
// address of the product's web services.

#include <filesystem>
#include <string>
#include <vector>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::app {

// The value after the first `flag` that has one. Every argument examined must be
// valid UTF-8; the walk stops at the match. Absent: no error and no value.
Result<std::optional<std::string>> flag_value(const std::vector<std::string>& args, std::string_view flag);

// `--runtime_path DIR`: created with its parents and made canonical.
Result<std::filesystem::path> runtime_path_from_args(const std::vector<std::string>& args);

// The production or test address by the release channel; `--base_api ADDR` overrides.
Result<std::string> base_api_from_args(const std::vector<std::string>& args);

// The process arguments, recorded once by `main`.
void set_process_args(int argc, char** argv);
const std::vector<std::string>& process_args();

// Path in quoted debug form ("/a/b").
std::string quoted_path(const std::filesystem::path& p);

}  // namespace tarnel::app

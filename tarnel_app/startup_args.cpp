/*
 * Keeps the process arguments in one place and reads start-up settings out of such a list.
 * set_process_args has to run before process_args is read, since an earlier reader sees an empty
 * vector. The runtime path and the base address both go through flag_value, whose UTF-8 error ends
 * the lookup before a directory is created or an address returned.
 */
#include "tarnel_app/startup_args.hpp"

#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::app {

namespace {
std::vector<std::string>& args_store() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

void set_process_args(int argc, char** argv) { args_store().assign(argv, argv + argc); }

const std::vector<std::string>& process_args() { return args_store(); }

std::string quoted_path(const std::filesystem::path& p) {
    std::string out = "\"";
    for (char c : p.string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A flag that is the last argument has no value to give and is passed over, so the result is
// empty, not an error. The next argument is taken as it stands: {"--base_api", "--runtime_path",
// "/d"} gives "--runtime_path" as the base address.
Result<std::optional<std::string>> flag_value(const std::vector<std::string>& args, std::string_view flag) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (!text::valid_utf8(args[i])) return Error::msg("invalid UTF-8 in command-line argument " + std::to_string(i));
        if (args[i] == flag && i + 1 < args.size()) {
            if (!text::valid_utf8(args[i + 1]))
                return Error::msg("invalid UTF-8 in command-line argument " + std::to_string(i + 1));
            return std::optional<std::string>(args[i + 1]);
        }
    }
    return std::optional<std::string>();
}

Result<std::filesystem::path> runtime_path_from_args(const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    auto value = TRY(flag_value(args, "--runtime_path"));
    if (!value) return Error::msg("Runtime path not found");
    fs::path path(*value);
    std::error_code ec;
    // canonical needs an existing path, hence the creation first. The error code decides, because
    // create_directories also returns false for a directory that is already there.
    if (!path.empty()) {
        fs::create_directories(path, ec);
        if (ec) return Error::msg("Failed to create data directory: " + quoted_path(path) + ": " + ec.message());
    }
    fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return Error::msg("Failed to canonicalize runtime path " + quoted_path(path) + ": " + ec.message() +
                          ". Please ensure the path exists and is accessible.");
    return canonical;
}

Result<std::string> base_api_from_args(const std::vector<std::string>& args) {
    // Every channel but "snapshot" starts from the production address.
    std::string base = build::release_channel() == "snapshot" ? build::vxl_test_api() : build::vxl_production_api();
    auto value = TRY(flag_value(args, "--base_api"));
    if (value) base = *value;
    TLOG_INFO("tarnel_app::base_api_override", "Using base api: {}", base);
    return base;
}

}  // namespace tarnel::app

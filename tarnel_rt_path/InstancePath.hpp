#pragma once
// The folder of one instance: <root>/instances/<shortpath>. It holds
// instance.json, the icon, the `.setup` folder, the launcher's `logs` of the
// instance and the game directory `instance`. Getters compute paths only.

#include <filesystem>
#include <string>

namespace tarnel::rt_path {

class InstancePath {
public:
    explicit InstancePath(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& to_path() const { return path_; }
    bool operator==(const InstancePath&) const = default;
    // Diagnostic form for log lines: InstancePath("<path>").
    std::string debug_string() const;

    std::filesystem::path get_instance_json_path() const { return path_ / "instance.json"; }
    std::filesystem::path get_setup_path() const { return path_ / ".setup"; }
    // The game directory.
    std::filesystem::path get_data_path() const { return path_ / "instance"; }
    // The launcher's log files of this instance, beside the game directory.
    std::filesystem::path get_vxl_logs_path() const { return path_ / "logs"; }

    std::filesystem::path get_mods_path() const { return game("mods"); }
    std::filesystem::path get_resourcepacks_path() const { return game("resourcepacks"); }
    std::filesystem::path get_shaderpacks_path() const { return game("shaderpacks"); }
    std::filesystem::path get_datapacks_path() const { return game("datapacks"); }
    std::filesystem::path get_saves_path() const { return game("saves"); }
    std::filesystem::path get_config_path() const { return game("config"); }
    std::filesystem::path get_screenshots_path() const { return game("screenshots"); }
    // The game's own log folder.
    std::filesystem::path get_logs_path() const { return game("logs"); }
    std::filesystem::path get_crash_reports_path() const { return game("crash-reports"); }
    std::filesystem::path get_texturepacks_path() const { return game("texturepacks"); }
    std::filesystem::path get_resources_path() const { return game("resources"); }

private:
    std::filesystem::path game(const char* name) const { return path_ / "instance" / name; }
    std::filesystem::path path_;
};

}  // namespace tarnel::rt_path

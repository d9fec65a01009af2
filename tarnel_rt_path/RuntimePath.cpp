/*
 * Builds by plain joining the layout paths that the header leaves undefined; the disk is not
 * touched.
 */
#include "tarnel_rt_path/RuntimePath.hpp"

#include <string>

#include "tarnel_rt_path/TempPath.hpp"

namespace tarnel::rt_path {

// The id names both folder and jar: "1.20" gives net/minecraft/client/1.20/1.20.jar.
std::filesystem::path LibrariesPath::get_mc_client(std::string_view version_id) const {
    return path_ / "net" / "minecraft" / "client" / version_id / (std::string(version_id) + ".jar");
}

TempPath RuntimePath::get_temp() const { return TempPath(path_ / "temp"); }

// Callers turn each entry into a real folder, so the path of a file, such as get_lock_file, must
// stay out.
std::vector<std::filesystem::path> RuntimePath::layout_folders() const {
    return {get_instances().to_path(), get_servers().to_path(),  get_temp().to_path(),
            get_libraries().to_path(), get_assets().to_path(),   get_natives().to_path(),
            get_logging_configs().to_path(), get_managed_javas().to_path(), get_vxl_logs(),
            get_landing_journals(),    get_java_check(),  get_change_journals()};
}

}  // namespace tarnel::rt_path

#include "tarnel_rt_path/RuntimePath.hpp"

#include <string>

#include "tarnel_rt_path/TempPath.hpp"

namespace tarnel::rt_path {

std::filesystem::path LibrariesPath::get_mc_client(std::string_view version_id) const {
    return path_ / "net" / "minecraft" / "client" / version_id / (std::string(version_id) + ".jar");
}

TempPath RuntimePath::get_temp() const { return TempPath(path_ / "temp"); }

}  // namespace tarnel::rt_path

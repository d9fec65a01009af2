#include "tarnel_app/managers/server/Files.hpp"

#include <sys/stat.h>

namespace tarnel::server {

Result<void> check_server_file_size(std::string_view text, std::string_view name) {
    if (text.size() > kMaxServerFileBytes)
        return Error::msg(std::string(name) + " would be larger than " + std::to_string(kMaxServerFileBytes) + " bytes");
    return ok();
}

Result<std::string> read_file_blocking(const std::filesystem::path& path, std::size_t max_bytes,
                                       rt_path::FinalLink links) {
    return rt_path::read_regular_file(path, max_bytes, links);
}

bool exists_blocking(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tarnel::server

#pragma once
// multipart/form-data bodies with one file part, and the media type of a file
// name by its extension.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::account::clients {

struct MultipartBody {
    std::string content_type;  // "multipart/form-data; boundary=..."
    std::string body;
};

// One part named `name` holding `data`; a fresh random boundary that `data` does not contain.
MultipartBody multipart_file_part(std::string_view name, const std::optional<std::string>& file_name,
                                  std::string_view media_type, std::string_view data);

// The media type of a file by the extension of its last component (any case);
// "application/octet-stream" when it has none or an unknown one.
std::string media_type_for(const std::filesystem::path& path);

}  // namespace tarnel::account::clients

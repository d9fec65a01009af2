#include "tarnel_app/managers/account/vxl/Multipart.hpp"

#include <algorithm>
#include <random>

namespace tarnel::account::clients {
namespace {

std::string random_boundary() {
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof(kAlphabet) - 2);
    std::string out = "tarnel-";
    for (int i = 0; i < 32; ++i) out += kAlphabet[pick(rng)];
    return out;
}

// Quotes and line breaks cannot end the quoted file name of the part header.
std::string part_header_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

}  // namespace

MultipartBody multipart_file_part(std::string_view name, const std::optional<std::string>& file_name,
                                  std::string_view media_type, std::string_view data) {
    std::string boundary;
    do boundary = random_boundary();
    while (data.find(boundary) != std::string_view::npos);
    MultipartBody out;
    out.content_type = "multipart/form-data; boundary=" + boundary;
    out.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part_header_text(name) + "\"";
    if (file_name) out.body += "; filename=\"" + part_header_text(*file_name) + "\"";
    out.body += "\r\nContent-Type: " + std::string(media_type) + "\r\n\r\n";
    out.body += data;
    out.body += "\r\n--" + boundary + "--\r\n";
    return out;
}

std::string media_type_for(const std::filesystem::path& path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"png", "image/png"},   {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"webp", "image/webp"}, {"bmp", "image/bmp"},      {"svg", "image/svg+xml"}, {"ico", "image/x-icon"},
        {"tif", "image/tiff"},  {"tiff", "image/tiff"},    {"avif", "image/avif"},   {"json", "application/json"},
        {"txt", "text/plain"},  {"zip", "application/zip"},
    };
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "application/octet-stream";
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

}  // namespace tarnel::account::clients

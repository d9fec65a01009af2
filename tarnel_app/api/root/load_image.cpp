#include "tarnel_app/api/root/load_image.hpp"

#include "tarnel_app/error/FeError.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::api {
namespace {

struct LoadImageQuery {
    std::filesystem::path path;
};

// The query string as a LoadImageQuery: "path" exactly once, other keys ignored.
Result<LoadImageQuery> decode_query(std::string_view query) {
    std::optional<std::string> path;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view pair = query.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        std::string key = text::form_decode(pair.substr(0, eq));
        if (key != "path") continue;
        if (path) return Error::msg("duplicate field `path`");
        path = eq == std::string_view::npos ? std::string() : text::form_decode(pair.substr(eq + 1));
    }
    if (!path) return Error::msg("missing field `path`");
    auto checked = rt_path::absolute_path_from_ui(*path, "path");
    if (!checked.ok()) return Error::msg("invalid value: " + checked.error().display());
    return LoadImageQuery{std::move(checked).value()};
}

std::uint32_t le32(std::string_view s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Reads the file, bounded by the limit, so that one that grows after the size
// check is refused rather than sent whole; blocking.
Result<std::string> read_image_blocking(const std::filesystem::path& path) {
    auto bytes = rt_path::read_regular_file(path, kImageSizeLimit);
    if (!bytes.ok()) {
        if (bytes.error().is<rt_path::NotRegularFileError>()) return Error::msg("Path is not a regular file");
        if (bytes.error().is<rt_path::FileTooLargeError>())
            return Error::msg("Image too large (>" + std::to_string(kImageSizeLimit) + " bytes)");
        return std::move(bytes).error();
    }
    if (!image_format(*bytes)) return Error::msg("File is not a recognised image format");
    return bytes;
}

}  // namespace

std::optional<std::string_view> image_format(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (head.starts_with("\xFF\xD8\xFF")) return "jpeg";
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "gif";
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return "webp";
    if (head.size() >= 18 && head.starts_with("BM")) {
        // The size of the header that follows the file header names the BMP variant.
        switch (le32(head, 14)) {
            case 12: case 40: case 52: case 56: case 64: case 108: case 124: return "bmp";
            default: break;
        }
    }
    if (head.size() >= 6 && head.substr(0, 4) == std::string_view("\0\0\1\0", 4) && (head[4] != 0 || head[5] != 0))
        return "ico";
    return std::nullopt;
}

rt::Task<Result<std::string>> load_image_bounded(std::filesystem::path path) {
    auto job = [path = std::move(path)]() -> Result<std::string> { return read_image_blocking(path); };
    try {
        co_return co_await rt::spawn_blocking(std::move(job));
    } catch (...) {
        co_return Error::msg("background task failed");
    }
}

http::Handler load_image_route() {
    return [](http::Request& req) -> rt::Task<http::Reply> {
        auto query = decode_query(req.query.value_or(""));
        if (!query.ok())
            co_return http::Reply(http::Response::text(400, "Failed to deserialize query string: " + query.error().display()));
        auto bytes = co_await load_image_bounded(std::move(query->path));
        if (!bytes.ok()) co_return http::Reply(FeError::from_error_chain(bytes.error()).make_http_response());
        http::Response response;
        response.status = 200;
        response.body = std::move(bytes).value();
        response.set("Content-Type", "application/octet-stream");
        co_return http::Reply(std::move(response));
    };
}

}  // namespace tarnel::api

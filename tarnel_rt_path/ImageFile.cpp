/*
 * Loads an image file only if its size and leading bytes are acceptable. `read_image_file` reads
 * with the limit first and then checks the signature, so a wrong format is noticed only after the
 * read; `load_image_file` does this on a blocking worker.
 */
#include "tarnel_rt_path/ImageFile.hpp"

#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::rt_path {
namespace {

// Reads four bytes, lowest first, so 28 00 00 00 in hex gives 40. The caller must ensure `at + 4`
// bytes exist. Going through `unsigned char` keeps bytes from 0x80 up from being sign-extended
// into the higher bits.
std::uint32_t le32(std::string_view s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

}  // namespace

std::optional<std::string_view> image_format(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (head.starts_with("\xFF\xD8\xFF")) return "jpeg";
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "gif";
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return "webp";
    // The field read below covers bytes 14 to 17, hence at least 18 bytes.
    if (head.size() >= 18 && head.starts_with("BM")) {
        // The size of the header that follows the file header names the BMP variant.
        switch (le32(head, 14)) {
            case 12: case 40: case 52: case 56: case 64: case 108: case 124: return "bmp";
            default: break;
        }
    }
    // The explicit length is needed because the signature starts with a NUL, which would end a
    // plain literal at once.
    if (head.size() >= 6 && head.substr(0, 4) == std::string_view("\0\0\1\0", 4) && (head[4] != 0 || head[5] != 0))
        return "ico";
    return std::nullopt;
}

rt::Task<Result<std::string>> load_image_file(std::filesystem::path path) {
    auto job = [path = std::move(path)]() -> Result<std::string> { return read_image_file(path); };
    try {
        co_return co_await rt::spawn_blocking(std::move(job));
    } catch (...) {
        co_return Error::msg("background task failed");
    }
}

Result<std::string> read_image_file(const std::filesystem::path& path) {
    auto bytes = read_regular_file(path, kImageSizeLimit);
    if (!bytes.ok()) {
        // These two kinds get fixed texts without the path; other reading errors pass through
        // unchanged.
        if (bytes.error().is<NotRegularFileError>()) return Error::msg("Path is not a regular file");
        if (bytes.error().is<FileTooLargeError>())
            return Error::msg("Image too large (>" + std::to_string(kImageSizeLimit) + " bytes)");
        return std::move(bytes).error();
    }
    if (!image_format(*bytes)) return Error::msg("File is not a recognised image format");
    return bytes;
}

}  // namespace tarnel::rt_path

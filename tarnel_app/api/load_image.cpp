/*
 * Serves an image file named by the query's path, after checking that it is a regular file, within
 * the size limit and of a known format. The handler decodes the query, then load_image_bounded
 * runs the blocking read on a blocking task and turns a thrown exception into an error. A bad
 * query gets status 400; a failed load goes out as an FeError response. The bytes are sent as
 * application/octet-stream, whichever format was recognised.
 */
#include "tarnel_app/api/load_image.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarnel_app/error/FeError.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::api {
namespace {

struct LoadImageQuery {
    std::string path;
};

// The query string as a LoadImageQuery: "path" exactly once, other keys ignored.
Result<LoadImageQuery> decode_query(std::string_view query) {
    std::optional<std::string> path;
    std::size_t start = 0;
    // The <= lets an empty query or a trailing & run one more round with an empty pair, which is
    // skipped. For "a=1&path=x" start goes 0, 4, 11, and the loop ends past the size of 10.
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
        // A bare path key counts as an empty path, not as a missing one. The pair is split at its
        // first =, so later ones stay in the value.
        path = eq == std::string_view::npos ? std::string() : text::form_decode(pair.substr(eq + 1));
    }
    if (!path) return Error::msg("missing field `path`");
    // The system would read a path only up to a NUL ("ok.png%00.jpg" opens
    // "ok.png"); a path is text, so bytes that are not UTF-8 name no path the UI has.
    if (path->find('\0') != std::string::npos) return Error::msg("invalid value: `path` contains a NUL byte");
    if (!text::valid_utf8(*path)) return Error::msg("invalid value: `path` is not UTF-8 text");
    return LoadImageQuery{std::move(*path)};
}

// Needs at + 4 <= s.size(). The unsigned char casts keep a byte such as 0x80 from being
// sign-extended over the higher bits.
std::uint32_t le32(std::string_view s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

Error not_regular() { return Error::msg("Path is not a regular file"); }
Error too_large() { return Error::msg("Image too large (>" + std::to_string(kImageSizeLimit) + " bytes)"); }

// Opens, checks and reads the file; blocking. The read is bounded by the limit
// too, so a file that grows after the check is refused rather than sent whole.
Result<std::string> read_image_blocking(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Error(rt_path::last_os_error());
    if (!S_ISREG(st.st_mode)) return not_regular();
    if (static_cast<std::uint64_t>(st.st_size) > kImageSizeLimit) return too_large();

    // Non-blocking open: the entry may have been swapped for a FIFO since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Error(rt_path::last_os_error());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Checks again through the descriptor: the path may name another file by now, and this result
    // describes the one that is read.
    if (::fstat(fd, &st) != 0) return Error(rt_path::last_os_error());
    if (!S_ISREG(st.st_mode)) return not_regular();

    std::string bytes;
    // One byte more than the reported size leaves room for the read that finds the end: a
    // 1000-byte file fills 1000 of 1001 bytes, and the next read returns 0 without growing the
    // buffer. The cap holds the allocation to the limit plus one.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), kImageSizeLimit)) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // A full buffer of limit + 1 bytes proves the file too large; a file of exactly the
            // limit leaves one byte free and passes.
            if (bytes.size() > kImageSizeLimit) return too_large();
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, kImageSizeLimit + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error(rt_path::last_os_error());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    if (!image_format(bytes)) return Error::msg("File is not a recognised image format");
    return bytes;
}

}  // namespace

std::optional<std::string_view> image_format(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (head.starts_with("\xFF\xD8\xFF")) return "jpeg";
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "gif";
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return "webp";
    // 18 bytes cover the four read at offset 14; the bytes 28 00 00 00 there give 40, a bmp.
    if (head.size() >= 18 && head.starts_with("BM")) {
        // The size of the header that follows the file header names the BMP variant.
        switch (le32(head, 14)) {
            case 12: case 40: case 52: case 56: case 64: case 108: case 124: return "bmp";
            default: break;
        }
    }
    // The length is given because the literal starts with a NUL and would otherwise count as
    // empty. Bytes 4 and 5 are the ICO image count, and a count of zero is not accepted.
    if (head.size() >= 6 && head.substr(0, 4) == std::string_view("\0\0\1\0", 4) && (head[4] != 0 || head[5] != 0))
        return "ico";
    return std::nullopt;
}

rt::Task<Result<std::string>> load_image_bounded(std::string path) {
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

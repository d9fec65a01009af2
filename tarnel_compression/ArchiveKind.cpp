/*
 * Tells zip, tar and gzip apart by their first bytes, ignoring the file name. The path overload
 * reads up to 512 bytes and hands them to the overload that compares signatures, so both follow
 * the same rules.
 */
#include "tarnel_compression/ArchiveKind.hpp"

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::compression {

std::string_view to_string(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::Zip: return "zip";
        case ArchiveKind::Tar: return "tar";
        case ArchiveKind::TarGz: return "tar.gz";
    }
    return "unknown";
}

std::optional<ArchiveKind> detect_archive_kind(std::string_view head) {
    // Each length test comes before its comparison, so a short or empty head matches nothing.
    if (head.size() >= 4 && head.substr(0, 2) == "PK" &&
        (head.substr(2, 2) == std::string_view("\x03\x04", 2) || head.substr(2, 2) == std::string_view("\x05\x06", 2)))
        return ArchiveKind::Zip;
    if (head.size() >= 2 && head.substr(0, 2) == "\x1f\x8b") return ArchiveKind::TarGz;
    // The mark fills bytes 257 to 261, hence at least 262 bytes.
    if (head.size() >= 262 && head.substr(257, 5) == "ustar") return ArchiveKind::Tar;
    return std::nullopt;
}

Result<ArchiveKind> detect_archive_kind(const std::filesystem::path& path) {
    auto file = TRY(rt_path::open_regular_file(path, rt_path::FinalLink::Follow));
    char buffer[512];
    std::size_t have = 0;
    // A read may return fewer bytes than asked for, so it goes on until the buffer is full or the
    // file ends; a file shorter than 512 bytes is judged by what it has.
    while (have < sizeof buffer) {
        const ssize_t n = io::read_some(file.fd.get(), buffer + have, sizeof buffer - have);
        if (n < 0) return rt_path::last_os_error();
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (auto kind = detect_archive_kind(std::string_view(buffer, have))) return *kind;
    return ArchiveError(ArchiveErrorKind::UnknownFormat,
                        "unsupported archive format (expected zip, tar or tar.gz): " + path.string());
}

}  // namespace tarnel::compression

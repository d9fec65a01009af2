/*
 * Decides from the text alone whether a path from a pack archive can stay inside its folder,
 * without touching the file system, and reports the first rule broken as an ArchivePathError.
 */
#include "tarnel_platforms/lib/ArchivePath.hpp"

#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::platforms {

std::string ArchivePathError::display() const {
    return "archive path " + text::debug_quote(path) + " " + reason;
}

Result<void> validate_archive_path(std::string_view path) {
    auto refuse = [&](const char* reason) { return ArchivePathError(std::string(path), reason); };
    // Has to come first, since front() below needs a character.
    if (path.empty()) return refuse("is empty");
    if (path.find('\0') != std::string_view::npos) return refuse("contains a NUL byte");
    if (path.front() == '/') return refuse("is absolute");
    if (path.find('\\') != std::string_view::npos) return refuse("contains a backslash");
    // "C:foo", "C:/foo", and colons anywhere else (alternate streams, URL-like forms).
    if (path.find(':') != std::string_view::npos) return refuse("contains a drive or colon form");
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view name = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        // Whole names are compared, so `a..b` passes, while `a/../b` yields `a`, then `..`, and is
        // refused although it would end inside.
        if (name == "..") return refuse("leaves its folder");
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return ok();
}

}  // namespace tarnel::platforms

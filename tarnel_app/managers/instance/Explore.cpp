/*
 * Lists one folder below an instance's game directory. The instance's folder is looked up under
 * the registry's read guard, then each path segment is checked as text, and only then does a
 * blocking task touch the disk. That task resolves the links of both paths and compares the
 * results, which catches a link leading outside that the text check cannot see. The first failure
 * ends the listing with an error, so a partial list is never returned.
 */
#include "tarnel_app/managers/instance/Explore.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <system_error>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_core/io/OsError.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::instance {
namespace {

namespace fs = std::filesystem;

// One folder name below the game directory: UI text (no NUL, UTF-8), no separator, no step up or in place.
bool refused_segment(std::string_view s) {
    // Because a segment holds no separator and no step up, each one adds exactly one level to the
    // target.
    return !rt_path::check_ui_text(s, "path").ok() || s.empty() || s == "." || s == ".." ||
           s.find_first_of("/\\") != std::string_view::npos;
}

Error io_error(const std::error_code& ec) { return Error::msg(io::os_error_text(ec.value())); }

Error reading_error(const fs::path& target, const std::error_code& ec) {
    return io_error(ec).context("Reading instance data path: " + text::debug_quote_os(target.string()));
}

// Compares whole components, not characters: "/a/bc" is not within "/a/b", though its text begins
// with it. A path counts as within itself, which the listing of the game directory relies on.
bool within(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p)
        if (p == path.end() || *p != *b) return false;
    return true;
}

Result<std::vector<ExploreEntry>> list_folder(const fs::path& base, const fs::path& target) {
    std::error_code ec;
    // Both must resolve: a folder that cannot be resolved cannot be shown to
    // lie inside the game directory.
    const fs::path canonical_base = fs::canonical(base, ec);
    if (ec) return reading_error(base, ec);
    const fs::path canonical_target = fs::canonical(target, ec);
    if (ec) return reading_error(target, ec);
    if (!within(canonical_target, canonical_base))
        return Error::msg("Resolved path " + text::debug_quote_os(canonical_target.string()) +
                          " is not within instance dir " + text::debug_quote_os(canonical_base.string()));

    fs::directory_iterator it(target, ec);
    if (ec) return reading_error(target, ec);
    std::vector<ExploreEntry> out;
    // A failed increment turns the iterator into the end iterator and so leaves the loop; the
    // check after the loop is what tells that failure from a finished listing.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return io_error(ec);
        const fs::path& entry = it->path();
        struct stat st {};
        // lstat describes a link itself, so a link to a folder fails S_ISDIR below and is listed
        // as a file. An entry that vanishes before this call fails the listing.
        if (::lstat(entry.c_str(), &st) != 0) return io_error(std::error_code(errno, std::generic_category()));
        ExploreEntry e;
        e.name = text::utf8_lossy(entry.filename().string());
        if (S_ISDIR(st.st_mode)) {
            e.type = ExploreEntryType{serde::kind<ExploreEntryTypeKind::Directory>};
        } else {
            // Clamped before narrowing, since a plain cast would wrap: a file of 5 GiB is reported
            // as 4294967295 bytes, not as 1 GiB.
            const auto size = static_cast<std::uint64_t>(st.st_size);
            e.type = ExploreEntryType{serde::kind<ExploreEntryTypeKind::File>,
                                      ExploreFile{static_cast<std::uint32_t>(
                                          std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()))}};
        }
        out.push_back(std::move(e));
    }
    if (ec) return io_error(ec);
    return out;
}

}  // namespace

rt::Task<Result<std::vector<ExploreEntry>>> explore_data(InstanceManagerRef self, InstanceId id,
                                                         std::vector<std::string> path) {
    const AppHandle app = self.app;
    fs::path base;
    {
        // The guard covers only the lookup and the building of the path, so slow disk work does
        // not hold up writers of the registry.
        auto guard = co_await self->instances.read();
        CO_TRY(auto* entry, find_instance(*guard, id));
        base = instance_folder(self, *entry) / "instance";
    }
    for (const auto& segment : path)
        if (refused_segment(segment))
            co_return Error::msg("Invalid path segment in explore_data: " + text::debug_quote(segment));
    // An empty list of segments leaves the game directory itself as the target.
    fs::path target = base;
    for (const auto& segment : path) target /= segment;
    // Both paths are captured by value, so the blocking task owns what it reads.
    auto listing = [base, target] { return list_folder(base, target); };
    auto listed = rt::spawn_blocking(std::move(listing));
    co_return co_await std::move(listed);
}

}  // namespace tarnel::instance

/*
 * Selects what a share contains and judges its size in two stages. build_share_filter lists the
 * game directory, compute_share_breakdown measures the selected entries on disk, and
 * check_share_tree tests their sum before any export. Once a pack exists, check_share_archive
 * tests its length and reuses the same breakdown to tell the user which entries are large. Nothing
 * here keeps state, so the caller must carry the breakdown from one check to the next.
 */
#include "tarnel_app/managers/exports/ShareFilter.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::exports {

namespace fs = std::filesystem;

std::string InstanceTooLargeError::display() const {
    return "instance is too large to share: " + std::to_string(total_bytes) + " bytes exceeds the " +
           std::to_string(limit_bytes) + " byte limit";
}

std::string InstanceTooLargeError::debug() const {
    std::string rows;
    for (const auto& r : largest_folders) {
        if (!rows.empty()) rows += ", ";
        rows += "ShareFolderSize { name: \"" + r.name + "\", bytes: " + std::to_string(r.bytes) + " }";
    }
    return "InstanceTooLargeError { total_bytes: " + std::to_string(total_bytes) +
           ", limit_bytes: " + std::to_string(limit_bytes) + ", largest_folders: [" + rows + "] }";
}

Result<ExportEntry> build_share_filter(const fs::path& game_dir, SharedSaves saves) {
    ExportEntry filter;
    std::error_code ec;
    fs::directory_iterator it(game_dir, ec);
    if (ec) return rt_path::io_error(ec, "could not list " + game_dir.string());
    // A failing increment turns the iterator into the end iterator, so the loop simply stops. The
    // check after it is what keeps a half-read listing from passing as a complete filter.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = text::utf8_lossy(it->path().filename().native());
        if (name == "saves" && saves == SharedSaves::Excluded) continue;
        if (name == "Distant_Horizons_server_data") continue;
        filter.take(std::move(name));
    }
    if (ec) return rt_path::io_error(ec, "could not list " + game_dir.string());
    return filter;
}

std::uint64_t entry_size(const fs::path& path) {
    // lstat looks at a link itself instead of its target, so a link to a parent folder cannot send
    // the recursion round in circles.
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISLNK(st.st_mode)) return 0;
    if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    std::uint64_t sum = 0;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return 0;
    // An error part way through ends the loop and keeps the sum gathered so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) sum += entry_size(it->path());
    return sum;
}

ShareBreakdown compute_share_breakdown(const ExportEntry& filter, const fs::path& root) {
    ShareBreakdown out;
    for (const auto& [name, nested] : filter.entries) {
        const std::uint64_t size = entry_size(root / name);
        // An entry without a row still stays in the filter, so an empty folder remains selected.
        if (size == 0) continue;
        out.rows.push_back({name, size});
        out.total += size;
    }
    std::stable_sort(out.rows.begin(), out.rows.end(),
                     [](const ShareFolderSize& a, const ShareFolderSize& b) { return a.bytes > b.bytes; });
    return out;
}

Result<ShareBreakdown> check_share_tree(ShareBreakdown breakdown) {
    // Trimming leaves `total` alone, so the limit still applies to all entries. Exactly 1 GiB
    // passes.
    if (breakdown.rows.size() > 5) breakdown.rows.resize(5);
    if (breakdown.total > kShareTreeLimitBytes) return InstanceTooLargeError(breakdown.total, breakdown.rows);
    return breakdown;
}

Result<void> check_share_archive(std::uint64_t length, const ShareBreakdown& tree) {
    // The error reports the size of the measured tree, not `length`.
    if (length > kShareArchiveLimitBytes) return InstanceTooLargeError(tree.total, tree.rows);
    return ok();
}

}  // namespace tarnel::exports

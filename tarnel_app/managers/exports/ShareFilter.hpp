#pragma once
// What a share takes of an instance and the size limits it must meet.
//   - the share filter: every top-level entry of the game directory, without
//     "saves" (unless asked for) and never "Distant_Horizons_server_data";
//   - the breakdown: each selected entry measured whole (symbolic links and
//     whatever cannot be read measure 0), largest first;
//   - the tree check refuses a tree above 1 GiB before anything is exported,
//     the archive check a written pack above 512 MiB; both with
//     InstanceTooLargeError naming the 512 MiB limit and the largest entries.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/managers/account/vxl/ShareRecords.hpp"
#include "tarnel_app/managers/exports/ExportEntry.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::exports {

inline constexpr std::uint64_t kShareArchiveLimitBytes = account::clients::kShareArchiveLimit;
inline constexpr std::uint64_t kShareTreeLimitBytes = 1ull << 30;

struct ShareFolderSize {
    std::string name;
    std::uint64_t bytes = 0;
    bool operator==(const ShareFolderSize&) const = default;
};

class InstanceTooLargeError final : public ErrorValue {
public:
    InstanceTooLargeError(std::uint64_t total, std::vector<ShareFolderSize> largest)
        : total_bytes(total), largest_folders(std::move(largest)) {}
    std::uint64_t total_bytes;
    std::uint64_t limit_bytes = kShareArchiveLimitBytes;
    std::vector<ShareFolderSize> largest_folders;

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "InstanceTooLargeError"; }
};

enum class SharedSaves { Excluded, Included };

// Lists the game directory itself; a listing error is returned as it came.
Result<ExportEntry> build_share_filter(const std::filesystem::path& game_dir, SharedSaves saves);
// The bytes below `path`, never failing.
std::uint64_t entry_size(const std::filesystem::path& path);

struct ShareBreakdown {
    std::uint64_t total = 0;
    std::vector<ShareFolderSize> rows;  // largest first; entries of 0 bytes have none
};
ShareBreakdown compute_share_breakdown(const ExportEntry& filter, const std::filesystem::path& root);

// The tree check: the breakdown's five largest rows kept; a total above 1 GiB refused.
Result<ShareBreakdown> check_share_tree(ShareBreakdown breakdown);
// The archive check of a written pack of `length` bytes.
Result<void> check_share_archive(std::uint64_t length, const ShareBreakdown& tree);

}  // namespace tarnel::exports

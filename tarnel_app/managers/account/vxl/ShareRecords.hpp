#pragma once
// Request bodies and answer records of the account service's instance-share
// endpoints. Optional request members are left out when empty; answers ignore
// unknown members, and a missing `mods` list reads as empty (null does not).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "tarnel_core/serde/Config.hpp"

namespace tarnel::account::clients {

// The largest pack the share storage takes (and a download by share code may bring).
inline constexpr std::uint64_t kShareArchiveLimit = 512ull << 20;
// The largest download address the account service's answer may hold.
inline constexpr std::size_t kMaxShareAddressBytes = 8192;

using ShareTime = std::chrono::system_clock::time_point;

// One piece of platform content of a shared instance.
struct SharedMod {
    std::string name;
    std::optional<std::int32_t> curseforge_project_id;
    std::optional<std::int32_t> curseforge_file_id;
    std::optional<std::string> curseforge_slug;
    std::optional<std::string> modrinth_project_id;
    std::optional<std::string> modrinth_version_id;
    std::optional<std::string> modrinth_slug;
};
BOOST_DESCRIBE_STRUCT(SharedMod, (),
                      (name, curseforge_project_id, curseforge_file_id, curseforge_slug, modrinth_project_id,
                       modrinth_version_id, modrinth_slug))
TARNEL_SERDE_CONFIG(SharedMod, c) {
    c.field(&SharedMod::curseforge_project_id).skip_if_none();
    c.field(&SharedMod::curseforge_file_id).skip_if_none();
    c.field(&SharedMod::curseforge_slug).skip_if_none();
    c.field(&SharedMod::modrinth_project_id).skip_if_none();
    c.field(&SharedMod::modrinth_version_id).skip_if_none();
    c.field(&SharedMod::modrinth_slug).skip_if_none();
}

// The game setup of a shared instance, sent with the upload slot request.
struct ShareMetadata {
    std::optional<std::string> minecraft_version;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
    std::vector<SharedMod> mods;
};

struct GetPresignedUploadUrlBody {
    std::uint64_t content_length = 0;
    std::string sha256_checksum;
    std::optional<std::string> title;
    std::optional<std::int32_t> expiration_days;
    std::optional<std::int32_t> max_downloads;
    std::optional<std::string> minecraft_version;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
    std::vector<SharedMod> mods;
};
BOOST_DESCRIBE_STRUCT(GetPresignedUploadUrlBody, (),
                      (content_length, sha256_checksum, title, expiration_days, max_downloads, minecraft_version,
                       modloader_type, modloader_version, mods))
TARNEL_SERDE_CONFIG(GetPresignedUploadUrlBody, c) {
    c.field(&GetPresignedUploadUrlBody::title).skip_if_none();
    c.field(&GetPresignedUploadUrlBody::expiration_days).skip_if_none();
    c.field(&GetPresignedUploadUrlBody::max_downloads).skip_if_none();
    c.field(&GetPresignedUploadUrlBody::minecraft_version).skip_if_none();
    c.field(&GetPresignedUploadUrlBody::modloader_type).skip_if_none();
    c.field(&GetPresignedUploadUrlBody::modloader_version).skip_if_none();
    c.field(&GetPresignedUploadUrlBody::mods).skip_if_empty();
}

struct RequestShareInstanceBody {
    std::string file_key;
};
BOOST_DESCRIBE_STRUCT(RequestShareInstanceBody, (), (file_key))

struct GetPresignedDownloadUrlBody {
    std::string share_code;
};
BOOST_DESCRIBE_STRUCT(GetPresignedDownloadUrlBody, (), (share_code))

// `max_downloads`: absent (left out: the limit stays), present without a
// number (null: no limit) or a number.
struct UpdateShareBody {
    std::optional<std::string> title;
    std::optional<std::optional<std::int32_t>> max_downloads;
};
BOOST_DESCRIBE_STRUCT(UpdateShareBody, (), (title, max_downloads))
TARNEL_SERDE_CONFIG(UpdateShareBody, c) {
    c.field(&UpdateShareBody::title).skip_if_none();
    c.field(&UpdateShareBody::max_downloads).skip_if_none();
}

struct ReportShareBody {
    std::string report_type;
    std::optional<std::string> reason;
};
BOOST_DESCRIBE_STRUCT(ReportShareBody, (), (report_type, reason))
TARNEL_SERDE_CONFIG(ReportShareBody, c) { c.field(&ReportShareBody::reason).skip_if_none(); }

struct GetPresignedUploadUrlResponse {
    std::string url;
    std::string file_key;
};
BOOST_DESCRIBE_STRUCT(GetPresignedUploadUrlResponse, (), (url, file_key))

struct WaitForShareInstanceResponse {
    std::string share_code;
    ShareTime expires_at;
};
BOOST_DESCRIBE_STRUCT(WaitForShareInstanceResponse, (), (share_code, expires_at))

struct BackgroundResponse {
    std::string background_url;
};
BOOST_DESCRIBE_STRUCT(BackgroundResponse, (), (background_url))

struct RegenerateShareCodeResponse {
    std::string new_share_code;
};
BOOST_DESCRIBE_STRUCT(RegenerateShareCodeResponse, (), (new_share_code))

struct QuotaInfo {
    std::int64_t used_kilobytes = 0;
    std::int64_t total_kilobytes = 0;
};
BOOST_DESCRIBE_STRUCT(QuotaInfo, (), (used_kilobytes, total_kilobytes))

struct ShareInfo {
    std::string share_code;
    std::optional<std::string> title;
    std::int32_t download_count = 0;
    std::optional<std::int32_t> max_downloads;
    ShareTime expires_at;
    std::int32_t size_kilobytes = 0;
    ShareTime created_at;
    bool is_expired = false;
    std::optional<std::string> minecraft_version;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
    std::vector<SharedMod> mods;
    std::optional<std::string> background_url;
};
BOOST_DESCRIBE_STRUCT(ShareInfo, (),
                      (share_code, title, download_count, max_downloads, expires_at, size_kilobytes, created_at,
                       is_expired, minecraft_version, modloader_type, modloader_version, mods, background_url))
TARNEL_SERDE_CONFIG(ShareInfo, c) { c.field(&ShareInfo::mods).use_default(); }

struct PaginatedShares {
    std::vector<ShareInfo> items;
    std::int64_t total_count = 0;
    std::int64_t limit = 0;
    std::int64_t offset = 0;
};
BOOST_DESCRIBE_STRUCT(PaginatedShares, (), (items, total_count, limit, offset))

struct SharePreview {
    std::string share_code;
    std::optional<std::string> title;
    std::optional<std::string> minecraft_version;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
    std::vector<SharedMod> mods;
    std::int32_t size_kilobytes = 0;
    std::optional<std::string> background_url;
    ShareTime expires_at;
    std::int32_t download_count = 0;
    std::optional<std::int32_t> max_downloads;
    std::string sharer_display_name;
    std::string sharer_friend_code;
};
BOOST_DESCRIBE_STRUCT(SharePreview, (),
                      (share_code, title, minecraft_version, modloader_type, modloader_version, mods, size_kilobytes,
                       background_url, expires_at, download_count, max_downloads, sharer_display_name,
                       sharer_friend_code))
TARNEL_SERDE_CONFIG(SharePreview, c) { c.field(&SharePreview::mods).use_default(); }

}  // namespace tarnel::account::clients

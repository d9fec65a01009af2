#pragma once
// The display facts of an instance's modpack (name, version, page slug, logo
// presence): from the pack cache row while it is younger than seven days,
// otherwise fetched from the platform, falling back to a stale row.

#include <chrono>
#include <optional>
#include <string>

#include "tarnel_app/managers/instance/InstanceManager.hpp"

namespace tarnel::repos {
class DbClient;
}

namespace tarnel::instance {

struct FEInstanceModpackInfo {
    std::string name;
    std::string version_name;
    std::string url_slug;
    bool has_image = false;
    bool operator==(const FEInstanceModpackInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(FEInstanceModpackInfo, (), (name, version_name, url_slug, has_image))

// A pack cache row (CurseForgeModpackCache / ModrinthModpackCache) with its logo row.
struct CachedModpack {
    std::string modpack_name;
    std::string version_name;
    std::string url_slug;
    std::chrono::system_clock::time_point updated_at;
    bool has_logo_row = false;
    bool has_image = false;  // the logo row holds image data
};

inline constexpr std::chrono::seconds kModpackInfoFreshness{604800};

// Fresh while now < updated_at + seven days, in whole seconds.
bool modpack_row_is_fresh(std::chrono::system_clock::time_point updated_at, std::chrono::system_clock::time_point now);

// The pack cache row of `pack` with its logo row, read in one query.
rt::Task<Result<std::optional<CachedModpack>>> read_modpack_cache(const repos::DbClient& db, const domain::Modpack& pack);

rt::Task<Result<std::optional<FEInstanceModpackInfo>>> get_modpack_info(InstanceManagerRef self, InstanceId id);
// None without an id.
rt::Task<Result<std::optional<FEInstanceModpackInfo>>> get_modpack_info(InstanceManagerRef self,
                                                                        std::optional<InstanceId> id);

}  // namespace tarnel::instance

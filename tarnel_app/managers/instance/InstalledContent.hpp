#pragma once
// The installed content of an instance: the files of its content folders as
// the metadata cache records them (one ModFileCache row per file, the file
// name kept without the ".disabled" suffix of a disabled file).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::instance {

class InstanceManager;

// One installed content file of an instance, as the launch lists it.
struct InstalledModEntry {
    std::string filename;
    bool enabled = true;
};

struct ModFileMetadata {
    std::string id;
    std::optional<std::string> modid;
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> authors;
    std::vector<domain::ModLoaderType> modloaders;
    std::vector<std::uint8_t> sha_1;
    std::vector<std::uint8_t> sha_512;
    std::int32_t murmur_2 = 0;
    bool has_image = false;
};
BOOST_DESCRIBE_STRUCT(ModFileMetadata, (),
                      (id, modid, name, version, description, authors, modloaders, sha_1, sha_512, murmur_2, has_image))

// CurseForge's ids are unsigned, as the UI reads them; the cache keeps them signed.
struct CurseForgeModMetadata {
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
    std::string name, version, urlslug, summary, authors;
    bool has_image = false;
};
BOOST_DESCRIBE_STRUCT(CurseForgeModMetadata, (), (project_id, file_id, name, version, urlslug, summary, authors, has_image))

struct ModrinthModMetadata {
    std::string project_id, version_id, title, version, urlslug, description, authors;
    bool has_image = false;
};
BOOST_DESCRIBE_STRUCT(ModrinthModMetadata, (),
                      (project_id, version_id, title, version, urlslug, description, authors, has_image))

struct Mod {
    std::string id;
    std::string filename;
    bool enabled = true;
    domain::AddonType addon_type = domain::AddonType::Mods;
    std::optional<ModFileMetadata> metadata;
    std::optional<CurseForgeModMetadata> curseforge;
    std::optional<ModrinthModMetadata> modrinth;
    bool has_update = false;
    bool is_duplicate = false;
    std::int64_t file_size = 0;
};
BOOST_DESCRIBE_STRUCT(Mod, (),
                      (id, filename, enabled, addon_type, metadata, curseforge, modrinth, has_update, is_duplicate,
                       file_size))

class InvalidInstanceModIdError final : public ErrorValue {
public:
    InvalidInstanceModIdError(domain::InstanceId instance, std::string mod_id)
        : instance(instance), mod_id(std::move(mod_id)) {}
    domain::InstanceId instance;
    std::string mod_id;
    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "InvalidInstanceModIdError"; }
};

// The instance's content, in database order; only `addon_type` rows when given.
rt::Task<Result<std::vector<Mod>>> list_mods(ManagerRef<InstanceManager> self, domain::InstanceId id,
                                             std::optional<domain::AddonType> addon_type = std::nullopt);
// Renames the file to or from its ".disabled" name and records the state.
rt::Task<Result<void>> enable_mod(ManagerRef<InstanceManager> self, domain::InstanceId id, std::string mod_id,
                                  bool enabled);
// Removes the file (enabled or disabled name) and its row.
rt::Task<Result<void>> delete_mod(ManagerRef<InstanceManager> self, domain::InstanceId id, std::string mod_id);
// "Modpack is locked" when the instance's pack is locked.
rt::Task<Result<void>> ensure_modpack_not_locked(ManagerRef<InstanceManager> self, domain::InstanceId id);
// The instance's own mod sources, or those of the settings.
rt::Task<Result<domain::ModSources>> instance_cfg_mod_sources(AppHandle app, const domain::info::Instance& config);

// Whether a row's update paths ("release,loader,channel" joined by ";") offer
// an update for one of the (release, loader) pairs through an allowed channel.
bool update_paths_offer_update(std::string_view update_paths,
                               const std::vector<std::pair<std::string, std::string>>& version_pairs,
                               const std::vector<domain::ModChannelWithUsage>& channels);

}  // namespace tarnel::instance

#pragma once
// Wire types of an instance's installed content: the listed file with its
// metadata and the arguments of the content procedures.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/api/instance/library_types.hpp"
#include "tarnel_app/api/shared/update_records.hpp"
#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/installer/ContentInstalls.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::api::instance {

struct ModFileMetadata {
    std::string id;
    std::optional<std::string> modid;
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> authors;
    std::vector<FEInstanceModloaderType> modloaders;
    std::string sha_1;     // lowercase hexadecimal
    std::string sha_512;   // lowercase hexadecimal
    std::string murmur_2;  // signed decimal
    bool has_image = false;
};
TARNEL_DESCRIBE_STRUCT(ModFileMetadata, (),
                       (id, modid, name, version, description, authors, modloaders, sha_1, sha_512, murmur_2,
                       has_image))

// The manager's, written as they are (named below for the descriptions).
using CurseForgeModMetadata = ::tarnel::instance::CurseForgeModMetadata;
using ModrinthModMetadata = ::tarnel::instance::ModrinthModMetadata;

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
    double file_size = 0;
};
TARNEL_DESCRIBE_STRUCT(Mod, (),
                       (id, filename, enabled, addon_type, metadata, curseforge, modrinth, has_update, is_duplicate,
                       file_size))

struct InstanceMod {
    FEInstanceId instance_id;
    std::string mod_id;
};
TARNEL_DESCRIBE_STRUCT(InstanceMod, (), (instance_id, mod_id))

struct UpdateMod {
    FEInstanceId instance_id;
    std::string mod_id;
};
TARNEL_DESCRIBE_STRUCT(UpdateMod, (), (instance_id, mod_id))

// The content sources of an install: the installer's, named below.
using CurseforgeMod = ::tarnel::installer::CurseforgeMod;
using ModrinthMod = ::tarnel::installer::ModrinthMod;
using ModSourceKind = ::tarnel::installer::ModSourceKind;
using ModSource = ::tarnel::installer::ModSource;
using LatestModSource = ::tarnel::installer::LatestModSource;

struct InstallMod {
    FEInstanceId instance_id;
    ModSource mod_source;
    bool install_deps = false;
    std::optional<std::string> replaces_mod;
};
TARNEL_DESCRIBE_STRUCT(InstallMod, (), (instance_id, mod_source, install_deps, replaces_mod))

struct InstallLatestMod {
    FEInstanceId instance_id;
    LatestModSource mod_source;
};
TARNEL_DESCRIBE_STRUCT(InstallLatestMod, (), (instance_id, mod_source))

}  // namespace tarnel::api::instance

TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::CurseForgeModMetadata, "CurseForgeModMetadata")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::ModrinthModMetadata, "ModrinthModMetadata")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::CurseforgeMod, "CurseforgeMod")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::ModrinthMod, "ModrinthMod")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::ModSource, "ModSource")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::LatestModSource, "LatestModSource")

#pragma once
// A content install as the UI asks for it: a platform file by its ids, or the
// newest fitting file of a project, installed with the platform's installer.

#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::instance {
class InstanceManager;
}

namespace tarnel::installer {

struct CurseforgeMod {
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
};
TARNEL_DESCRIBE_STRUCT(CurseforgeMod, (), (project_id, file_id))

struct ModrinthMod {
    std::string project_id;
    std::string version_id;
};
TARNEL_DESCRIBE_STRUCT(ModrinthMod, (), (project_id, version_id))

// {"Curseforge": {"project_id": 1, "file_id": 2}} or {"Modrinth": {...}}
enum class ModSourceKind { Curseforge, Modrinth };
TARNEL_DESCRIBE_ENUM(ModSourceKind, Curseforge, Modrinth)
struct ModSource : serde::Sum<ModSourceKind, CurseforgeMod, ModrinthMod> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(ModSource, c) { c.name("ModSource"); }

// {"Curseforge": 123} or {"Modrinth": "AABBCCDD"}
struct LatestModSource : serde::Sum<ModSourceKind, std::uint32_t, std::string> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(LatestModSource, c) { c.name("LatestModSource"); }

// The platform's install of the file; CurseForge ids past 2^31 - 1 are refused
// ("out of range integral type conversion attempted").
rt::Task<Result<domain::VisualTaskId>> install_mod(ManagerRef<instance::InstanceManager> self, domain::InstanceId id,
                                                   ModSource source, bool install_deps,
                                                   std::optional<std::string> replaces_mod);
rt::Task<Result<domain::VisualTaskId>> install_latest_mod(ManagerRef<instance::InstanceManager> self, domain::InstanceId id,
                                                          LatestModSource source);

}  // namespace tarnel::installer

#pragma once
// The patch records built on Set and the records nested in them: the settings
// update (declared with the settings manager), the mod sources of settings and
// instances, an instance's memory range and mod loader, and the payload of the
// "featured_modpack_installed" metrics event. Read from procedure arguments;
// unknown members are ignored, a missing required member refuses the whole
// record.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/api/shared/set.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/metrics/UiEvent.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"

namespace tarnel::api {

// The settings enumerations and update, declared with the settings manager.
using ::tarnel::settings::FELauncherActionOnGameLaunch;
using ::tarnel::settings::FEReleaseChannel;
using ::tarnel::settings::FESettingsUpdate;
using ::tarnel::settings::InstancesGroupBy;
using ::tarnel::settings::InstancesSortBy;

// Shared with the instance configuration.
using domain::GameResolution;
using domain::GameResolutionKind;
using domain::MemoryRange;
using domain::ModChannel;
using domain::ModChannelWithUsage;
using domain::ModPlatform;
using domain::ModSources;

// The domain's mod loader kind and loader, named below for the descriptions:
// "neoforge", "forge", "fabric", "quilt"; {"type_": ..., "version": ...}.
using FEInstanceModloaderType = domain::ModLoaderType;
using ModLoader = domain::ModLoader;

// The data of the metrics event "featured_modpack_installed", declared with the
// metrics manager; read only from an object.
using ::tarnel::metrics::FeaturedModpackInstalled;

}  // namespace tarnel::api

TARNEL_SERDE_DESCRIBED_AS(tarnel::api::FEInstanceModloaderType, "FEInstanceModloaderType")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::ModLoader, "ModLoader")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::FeaturedModpackInstalled, "FeaturedModpackInstalled")

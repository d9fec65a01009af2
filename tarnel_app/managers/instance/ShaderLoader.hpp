#pragma once
// Whether an instance has a shader loader, and which one to install for its
// mod loader.

#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/Spelled.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::instance {

enum class ShaderLoaderKind { Iris, Oculus, OptiFine };
TARNEL_DESCRIBE_ENUM(ShaderLoaderKind, Iris, Oculus, OptiFine)

// The instance's loader as a recommendation names it: "Neoforge", "Forge",
// "Fabric", "Quilt", where the domain writes it in lower case.
using ApiModLoaderType = serde::Spelled<domain::ModLoaderType, serde::Case::Pascal>;

struct LoaderPresent {
    ShaderLoaderKind loader = ShaderLoaderKind::Iris;
    bool operator==(const LoaderPresent&) const = default;
};
BOOST_DESCRIBE_STRUCT(LoaderPresent, (), (loader))

struct RecommendLoader {
    ShaderLoaderKind recommended = ShaderLoaderKind::Iris;
    ApiModLoaderType modloader_type = domain::ModLoaderType::Fabric;
    std::string mc_version;
    std::string loader_modrinth_id;
    bool operator==(const RecommendLoader&) const = default;
};
BOOST_DESCRIBE_STRUCT(RecommendLoader, (), (recommended, modloader_type, mc_version, loader_modrinth_id))

// No shader loader and no mod loader: the kind alone.
struct RequiresModloader {
    bool operator==(const RequiresModloader&) const = default;
};
BOOST_DESCRIBE_STRUCT(RequiresModloader, (), ())

enum class ShaderRecommendationKind { LoaderPresent, RecommendLoader, RequiresModloader };
TARNEL_DESCRIBE_ENUM(ShaderRecommendationKind, LoaderPresent, RecommendLoader, RequiresModloader)

struct ShaderRecommendation
    : serde::Sum<ShaderRecommendationKind, LoaderPresent, RecommendLoader, RequiresModloader> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(ShaderRecommendation, c) { c.internal("kind").name("ShaderRecommendation"); }

inline constexpr std::string_view kIrisModrinthId = "YL57xq9U";
inline constexpr std::string_view kOculusModrinthId = "GchcoXML";

// "iris", "oculus", "optifine", "optifabric", in any ASCII case; nothing else.
std::optional<ShaderLoaderKind> match_shader_loader_modid(std::string_view modid);

// The first enabled file whose mod id names a shader loader.
rt::Task<Result<std::optional<ShaderLoaderKind>>> detect_shader_loader(InstanceManagerRef self, InstanceId id);
rt::Task<Result<ShaderRecommendation>> check_shader_requirements(InstanceManagerRef self, InstanceId id);

// Makes Fabric, at the first stable loader of the manifest's entry for every
// release (else its first loader), the instance's only mod loader, through an
// instance update; the update's setup task.
rt::Task<Result<domain::VisualTaskId>> install_fabric_loader_default(InstanceManagerRef self, InstanceId id);

}  // namespace tarnel::instance

TARNEL_SERDE_DESCRIBED_AS(tarnel::instance::ApiModLoaderType, "ApiModLoaderType")

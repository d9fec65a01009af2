#include "tarnel_app/api/mc/mc.hpp"

#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"

namespace tarnel::rpc {
// Both travel as their text: an RFC 3339 time and a Java profile name.
template <>
struct Describer<pelmora::UtcDateTime> {
    static TypeDesc describe(TypeRegistry&) { return TypeDesc::primitive("string"); }
};
template <>
struct Describer<pelmora::MinecraftJavaProfile> {
    static TypeDesc describe(TypeRegistry&) { return TypeDesc::primitive("string"); }
};
}  // namespace tarnel::rpc

namespace tarnel::api::mc {
namespace {

using LoaderVersions = std::vector<pelmora::modded::Version>;

template <class F>
rt::Task<Result<LoaderVersions>> loader_versions(AppHandle app, F fetch) {
    auto manifest = co_await fetch(app->minecraft_manager(app));
    if (!manifest.ok()) co_return std::move(manifest).error();
    co_return std::move(manifest->gameVersions);
}

}  // namespace

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::mc");
    r.query("getMinecraftVersions", [](AppHandle app) -> rt::Task<Result<std::vector<pelmora::minecraft::Version>>> {
        auto manifest = co_await minecraft::get_minecraft_manifest(app->minecraft_manager(app));
        if (!manifest.ok()) co_return std::move(manifest).error();
        co_return std::move(manifest->versions);
    });
    r.query("getForgeVersions", [](AppHandle app) { return loader_versions(std::move(app), &minecraft::get_forge_manifest); });
    r.query("getNeoforgeVersions", [](AppHandle app) { return loader_versions(std::move(app), &minecraft::get_neoforge_manifest); });
    r.query("getFabricVersions", [](AppHandle app) { return loader_versions(std::move(app), &minecraft::get_fabric_manifest); });
    r.query("getQuiltVersions", [](AppHandle app) { return loader_versions(std::move(app), &minecraft::get_quilt_manifest); });
    return r;
}

}  // namespace tarnel::api::mc

/*
 * Builds the router for the game-version queries. Each handler takes the Minecraft manager from
 * the app handle and passes it to a free function; the four loader queries share one such function
 * and differ only in the ModLoaderType constant. The describers at the top declare two library
 * types as strings.
 */
#include "tarnel_app/api/mc/mc.hpp"

#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"

namespace tarnel::rpc {
// Both travel as their text: an RFC 3339 time and a Java profile name.
template <>
struct Describer<pelmora::UtcDateTime> {
    // Nothing is looked up in the registry, as a primitive needs no named entry. The
    // specialization has to stand before the first use that would instantiate Describer for this
    // type, hence its place above mount().
    static TypeDesc describe(TypeRegistry&) { return TypeDesc::primitive("string"); }
};
template <>
struct Describer<pelmora::MinecraftJavaProfile> {
    static TypeDesc describe(TypeRegistry&) { return TypeDesc::primitive("string"); }
};
}  // namespace tarnel::rpc

namespace tarnel::api::mc {

namespace mm = ::tarnel::minecraft;

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::mc");
    r.query("getMinecraftVersions", [](AppHandle app) { return mm::get_minecraft_versions(app->minecraft_manager(app)); });
    r.query("getForgeVersions", [](AppHandle app) {
        return mm::get_loader_versions(app->minecraft_manager(app), domain::ModLoaderType::Forge);
    });
    r.query("getNeoforgeVersions", [](AppHandle app) {
        return mm::get_loader_versions(app->minecraft_manager(app), domain::ModLoaderType::Neoforge);
    });
    r.query("getFabricVersions", [](AppHandle app) {
        return mm::get_loader_versions(app->minecraft_manager(app), domain::ModLoaderType::Fabric);
    });
    r.query("getQuiltVersions", [](AppHandle app) {
        return mm::get_loader_versions(app->minecraft_manager(app), domain::ModLoaderType::Quilt);
    });
    return r;
}

}  // namespace tarnel::api::mc

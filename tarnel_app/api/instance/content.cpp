// The procedures on an instance's installed content: listing, toggling,
// deleting, installing and updating files, the content sources, the shader
// check and the metadata cache's priority.

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/content_types.hpp"
#include "tarnel_app/api/instance/describe.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/instance/ShaderLoader.hpp"
#include "tarnel_app/managers/installer/ContentInstalls.hpp"
#include "tarnel_app/managers/installer/ModUpdates.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/text/Hex.hpp"

namespace tarnel::api::instance {
namespace {

namespace mi = ::tarnel::instance;
using ::tarnel::domain::InstanceId;

// The listed file's leaves as the UI reads them: hashes in lowercase
// hexadecimal, the Murmur2 fingerprint in signed decimal, the size as a JSON
// number.
constexpr auto hex = [](const std::vector<std::uint8_t>& bytes) { return text::hex_encode(bytes); };
constexpr auto decimal = [](std::int32_t fingerprint) { return std::to_string(fingerprint); };
constexpr auto number = [](std::int64_t size) { return static_cast<double>(size); };

}  // namespace

void mount_content(rpc::RouterBuilder& r) {
    r.query("getInstanceMods", [](AppHandle app, FEInstanceId id) {
        return rpc::converted<std::optional<std::vector<Mod>>>(mi::list_mods(app->instance_manager(app), InstanceId{id.value}),
                                                               hex, decimal, number);
    });
    r.mutation("enableMod", [](AppHandle app, InstanceMod args) {
        return mi::enable_mod(app->instance_manager(app), InstanceId{args.instance_id.value}, std::move(args.mod_id), true);
    });
    r.mutation("disableMod", [](AppHandle app, InstanceMod args) {
        return mi::enable_mod(app->instance_manager(app), InstanceId{args.instance_id.value}, std::move(args.mod_id), false);
    });
    r.mutation("deleteMod", [](AppHandle app, InstanceMod args) {
        return mi::delete_mod(app->instance_manager(app), InstanceId{args.instance_id.value}, std::move(args.mod_id));
    });
    r.mutation("installMod", [](AppHandle app, InstallMod args) {
        return rpc::converted<FETaskId>(installer::install_mod(app->instance_manager(app), InstanceId{args.instance_id.value},
                                                        std::move(args.mod_source), args.install_deps,
                                                        std::move(args.replaces_mod)));
    });
    r.mutation("installLatestMod", [](AppHandle app, InstallLatestMod args) {
        return rpc::converted<FETaskId>(installer::install_latest_mod(app->instance_manager(app),
                                                               InstanceId{args.instance_id.value},
                                                               std::move(args.mod_source)));
    });
    r.mutation("updateMod", [](AppHandle app, UpdateMod args) {
        return rpc::converted<FETaskId>(
            installer::update_mod(app->instance_manager(app), InstanceId{args.instance_id.value}, std::move(args.mod_id)));
    });
    r.query("getModSources", [](AppHandle app, FEInstanceId id) {
        return installer::get_instance_mod_sources(app->instance_manager(app), InstanceId{id.value});
    });
    r.query("checkShaderRequirements", [](AppHandle app, FEInstanceId id) {
        return mi::check_shader_requirements(app->instance_manager(app), InstanceId{id.value});
    });
    r.mutation("prioritizeInstanceCache", [](AppHandle app, std::optional<FEInstanceId> id) {
        return metadata::prioritize_instance(app->meta_cache_manager(app), serde::convert<std::optional<InstanceId>>(id));
    });
}

}  // namespace tarnel::api::instance

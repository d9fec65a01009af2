/*
 * Builds paths from a root of "/rt" through the chain of path types and compares each with the
 * full path written out, so that a changed folder name in the layout shows up as a failed
 * comparison. Only paths are compared, so "/rt" need not exist.
 */
#include "tarnel_rt_path/RuntimePath.hpp"

#include <gtest/gtest.h>

#include "tarnel_rt_path/TempPath.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;

TEST(RuntimePathTest, LayoutBelowTheRoot) {
    const RuntimePath root(fs::path("/rt"));
    // The space in the name must come through unchanged into the paths below.
    const auto instance = root.get_instances().get_instance_path(FolderName::literal("Pack 1"));
    const auto server = root.get_servers().get_server_path(FolderName::literal("srv"));

    // An instance has two log folders that are easy to mix up: `logs` beside instance.json, and
    // `logs` in the inner `instance` folder. The inner folder of a server is called `server`.
    const std::pair<fs::path, const char*> cases[] = {
        {root.get_temp().to_path(), "/rt/temp"},
        {root.get_libraries().get_mc_client("1.20.1"), "/rt/libraries/net/minecraft/client/1.20.1/1.20.1.jar"},
        {root.get_assets().get_indexes_path(), "/rt/assets/indexes"},
        {root.get_assets().get_objects_path(), "/rt/assets/objects"},
        {root.get_assets().get_virtual_path(), "/rt/assets/virtual"},
        {root.get_natives().get_versioned("1.8.9"), "/rt/natives/1.8.9"},
        {root.get_logging_configs().get_client_path("client-1.12.xml"), "/rt/logging_configs/client-1.12.xml"},
        {root.get_managed_javas().to_path(), "/rt/managed_javas"},
        {root.get_vxl_logs(), "/rt/__vxl_logs__"},
        {instance.to_path(), "/rt/instances/Pack 1"},
        {instance.get_instance_json_path(), "/rt/instances/Pack 1/instance.json"},
        {instance.get_vxl_logs_path(), "/rt/instances/Pack 1/logs"},
        {instance.get_logs_path(), "/rt/instances/Pack 1/instance/logs"},
        {instance.get_config_path(), "/rt/instances/Pack 1/instance/config"},
        {instance.get_crash_reports_path(), "/rt/instances/Pack 1/instance/crash-reports"},
        {instance.get_resources_path(), "/rt/instances/Pack 1/instance/resources"},
        {server.get_mods_path(), "/rt/servers/srv/server/mods"},
        {server.get_datapacks_path(), "/rt/servers/srv/server/world/datapacks"},
        {server.get_eula_path(), "/rt/servers/srv/server/eula.txt"},
    };
    // Compared as paths, so element by element and not as raw text.
    for (const auto& [got, want] : cases) EXPECT_EQ(got, fs::path(want));
    EXPECT_EQ(instance.debug_string(), "InstancePath(\"/rt/instances/Pack 1\")");
}

}  // namespace
}  // namespace tarnel::rt_path

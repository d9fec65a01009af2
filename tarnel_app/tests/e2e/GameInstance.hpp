#pragma once
// An instance folder the start-up scan registers, with a fake `java` that
// answers the Java probe and otherwise plays the game, and the plain calls of
// the end-to-end tests that launch it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"

namespace tarnel::testing {

// The folder `shortpath` of a standard 1.20.1 instance whose Java is chosen by `java`.
inline void write_instance(const std::filesystem::path& runtime, const std::string& shortpath,
                           domain::JavaOverride java) {
    domain::info::Instance cfg;
    cfg.name = shortpath;
    cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    cfg.game_configuration.version =
        domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.20.1", {}}};
    cfg.game_configuration.java_override = std::move(java);
    const auto dir = runtime / "instances" / shortpath;
    std::filesystem::create_directories(dir / "instance");
    put_file(dir / "instance.json", *instance::schema::make_instance_config(cfg));
}

// The instance `shortpath` ("vanilla") whose Java is a fake `java` in
// `runtime`: it answers the Java probe and otherwise runs `game` (shell lines)
// as the game.
inline void write_game_instance(const std::filesystem::path& runtime, const std::string& game,
                                const std::string& shortpath = "vanilla") {
    const std::filesystem::path java = runtime / "fake-java";
    put_file(java, "#!/bin/sh\n"
                   "if [ \"$3\" = JavaCheck ]; then printf 'os.arch=amd64\\njava.version=17.0.2\\njava.vendor=Fake\\n'; exit 0; fi\n" +
                       game);
    ::chmod(java.c_str(), 0755);
    write_instance(runtime, shortpath,
                   domain::JavaOverride{serde::kind<domain::JavaOverrideKind::Path>, std::optional(java.string())});
}

inline std::string call_raw(const ServiceProcess& svc, const std::string& procedure, const nlohmann::json& input) {
    return svc.request("POST", "/rspc/" + procedure, {{"content-type", "application/json"}}, input.dump()).body;
}
// A mutation that must succeed.
inline std::string call(const ServiceProcess& svc, const std::string& procedure, const nlohmann::json& input) {
    auto r = svc.request("POST", "/rspc/" + procedure, {{"content-type", "application/json"}}, input.dump());
    EXPECT_EQ(r.status, 200u) << procedure << ": " << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body)["result"]["type"], "response") << procedure << ": " << r.body;
    return r.body;
}
inline std::string query(const ServiceProcess& svc, const std::string& procedure, const nlohmann::json& input) {
    return svc.request("GET", "/rspc/" + procedure + "?input=" + input.dump()).body;
}

}  // namespace tarnel::testing

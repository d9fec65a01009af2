#pragma once
// A real instance library with the launch road: fake game scripts, fake
// preparation steps that hand such a script to the real launch, captured
// standard output and the service log.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tarnel_app/managers/instance/Scan.hpp"
#include "tarnel_app/managers/launch/LaunchRequest.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/launch/PrepareSequence.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/instance/tests/RegistryFixture.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/tests/support/StdoutCapture.hpp"
#include "tarnel_scheduler/Timeout.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::instance_test {

using testing::lines_of;
using testing::slurp_file;
using testing::StdoutCapture;

// Every entry of a log, read through in batches.
inline std::vector<launch::LogEntry> all_entries(const launch::GameLog& log) {
    std::vector<launch::LogEntry> out;
    auto reader = log.read(launch::ReadBound::Now);
    for (auto b = reader->next(1 << 20); !b.empty(); b = reader->next(1 << 20)) out.insert(out.end(), b.begin(), b.end());
    return out;
}

struct LaunchLibrary : Library {
    // What the fake steps hand to the launch.
    fs::path java_path = "/bin/sh";
    std::vector<std::string> command;
    std::vector<std::string> calls;  // steps run, in order
    std::mutex calls_mutex;

    LaunchLibrary() {
        auto& timings = app->launch_manager(app)->timings;
        timings.hook_limit = std::chrono::seconds(10);
        timings.drain_limit = std::chrono::seconds(2);
        auto steps = std::make_shared<launch::PrepareSteps>(*launch::default_prepare_steps());
        steps->get_minecraft_version = [this](AppHandle, std::string release)
            -> rt::Task<Result<pelmora::VersionInfo>> {
            note("version " + release);
            pelmora::VersionInfo info;
            info.id = release;
            co_return info;
        };
        steps->check_and_install = [this](launch::PrepareContext&, const pelmora::VersionInfo&,
                                          const domain::StandardVersion&)
            -> rt::Task<Result<domain::java::JavaComponent>> {
            note("java");
            domain::java::JavaComponent java;
            java.path = java_path.string();
            co_return java;
        };
        steps->process_minecraft = [this](launch::PrepareContext&, pelmora::VersionInfo info,
                                          const domain::StandardVersion&, const domain::java::JavaComponent&,
                                          std::vector<net::Downloadable>&) -> rt::Task<Result<launch::GameFiles>> {
            note("files");
            co_return launch::GameFiles{{}, {}, std::move(info)};
        };
        steps->generate_startup_command = [this](launch::PrepareContext&, const launch::GameFiles&,
                                                 const domain::java::JavaComponent&)
            -> rt::Task<Result<std::vector<std::string>>> {
            note("command");
            co_return command;
        };
        app->launch_manager(app)->prepare_steps = steps;
    }

    void note(std::string s) {
        std::lock_guard lock(calls_mutex);
        calls.push_back(std::move(s));
    }

    // A registered instance with a standard version; `setup` leaves a `.setup` folder.
    InstanceId add_instance(const std::string& shortpath, bool setup = false,
                            std::function<void(domain::info::Instance&)> edit = {}) {
        domain::info::Instance cfg;
        cfg.name = shortpath;
        cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
        cfg.game_configuration.version =
            domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.20.1", {}}};
        if (edit) edit(cfg);
        const auto dir = root / "instances" / shortpath;
        fs::create_directories(dir / "instance");
        if (setup) fs::create_directories(dir / ".setup");
        std::ofstream(dir / "instance.json", std::ios::binary) << *instance::schema::make_instance_config(cfg);
        EXPECT_TRUE(run(instance::scan_instances(manager())).ok());
        for (const auto& [id, entry] : *registry())
            if (entry.shortpath == shortpath) return id;
        ADD_FAILURE() << shortpath << " was not registered";
        return InstanceId{};
    }

    // An executable shell script in the runtime folder.
    fs::path script(const std::string& name, const std::string& body) {
        const auto p = root / name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        ::chmod(p.c_str(), 0755);
        return p;
    }

    static account::FullAccount account(std::optional<std::string> token = std::nullopt) {
        account::FullAccount a;
        a.username = "Steve";
        a.uuid = "00000000-0000-0000-0000-000000000001";
        if (token) {
            a.microsoft.emplace();
            a.microsoft->access_token = account::Token(*token);
        }
        return a;
    }

    Result<launch::LaunchHandle> request(InstanceId id, std::optional<account::FullAccount> acc,
                                               std::optional<launch::CallbackTask> callback = std::nullopt) {
        return run(launch::prepare_game(manager(), id, std::move(acc), std::move(callback), false));
    }

    // Waits for the launch task to end.
    void finish(launch::LaunchHandle& handle) {
        auto waited = run([](launch::LaunchHandle* h) -> rt::Task<bool> {
            auto receiving = h->done.recv();
            auto r = co_await rt::with_timeout(std::move(receiving), std::chrono::seconds(20));
            co_return r.ok() || !(r.error().is<rt::TimeoutError>());
        }(&handle));
        ASSERT_TRUE(waited) << "the launch task did not end";
    }

    domain::LaunchState state(InstanceId id) {
        return run([](instance::InstanceManagerRef m, InstanceId id) -> rt::Task<domain::LaunchState> {
            auto guard = co_await m->instances.read();
            co_return guard->at(id).data()->state;
        }(manager(), id));
    }

    // Polls until `pred` holds (at most 10 s).
    template <class F>
    bool eventually(F pred) {
        return testkit::eventually(pred);
    }

    fs::path logs_dir(const std::string& shortpath) { return root / "instances" / shortpath / "logs"; }
    std::string only_log_file(const std::string& shortpath) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(logs_dir(shortpath))) files.push_back(e.path());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::string() : slurp_file(files.front());
    }
};

}  // namespace tarnel::instance_test

#pragma once
// A real instance library with the launch road: fake game scripts, fake
// preparation steps that hand such a script to the real launch, captured
// standard output and the service log.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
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

// A step of a test's own, named as the step it replaces.
class TestStep final : public launch::PrepareStep {
public:
    using Run = std::function<rt::Task<Result<void>>(launch::PrepareContext&)>;
    TestStep(std::string_view name, Run run) : name_(name), run_(std::move(run)) {}
    std::string_view name() const override { return name_; }
    rt::Task<Result<void>> run(launch::PrepareContext& ctx) const override { return run_(ctx); }

private:
    std::string name_;
    Run run_;
};

// `steps` with the step named `name` replaced by `run`; a list without one is a fault of the test.
inline launch::PrepareSteps with_step(launch::PrepareSteps steps, std::string_view name, TestStep::Run run) {
    auto found = std::find_if(steps.begin(), steps.end(), [&](const auto& step) { return step->name() == name; });
    if (found == steps.end()) throw std::logic_error("no preparation step named " + std::string(name));
    *found = std::make_shared<const TestStep>(name, std::move(run));
    return steps;
}

struct LaunchLibrary : Library {
    // What the fake steps hand to the launch.
    fs::path java_path = "/bin/sh";
    std::vector<std::string> command;
    std::vector<std::string> calls;  // steps run, in order
    std::mutex calls_mutex;
    // What the launch manager is built with (install_launch): short limits and
    // fake_steps(); a test changes them and installs again.
    launch::RunTimings timings{.hook_limit = std::chrono::seconds(10), .drain_limit = std::chrono::seconds(2)};
    launch::PrepareSteps steps;

    LaunchLibrary() {
        steps = fake_steps();
        install_launch();
    }

    // Places a launch manager with `steps` and `timings` in the state, in
    // place of the one the state was built with.
    void install_launch() { app->install(std::make_shared<launch::LaunchManager>(steps, timings)); }
    launch::LaunchManagerRef launch_manager() { return app->launch_manager(app); }

    // The real steps, but the version's description, the Java, the game files
    // and the command: the description is only named, the Java is
    // `java_path`, no file is fetched and the game runs `command`.
    launch::PrepareSteps fake_steps() {
        auto fakes = with_step(launch::default_prepare_steps(), launch::kVersionInfoStep,
                               [this](launch::PrepareContext& ctx) -> rt::Task<Result<void>> {
                                   note("version " + ctx.version->release);
                                   pelmora::VersionInfo info;
                                   info.id = ctx.version->release;
                                   ctx.version_info = std::move(info);
                                   co_return ok();
                               });
        fakes = with_step(std::move(fakes), launch::kJavaStep, fake_java());
        fakes = with_step(std::move(fakes), launch::kGameFilesStep,
                          [this](launch::PrepareContext& ctx) -> rt::Task<Result<void>> {
                              note("files");
                              ctx.files = launch::GameFiles{{}, {}, std::move(*ctx.version_info)};
                              co_return ok();
                          });
        return with_step(std::move(fakes), launch::kCommandStep,
                         [this](launch::PrepareContext& ctx) -> rt::Task<Result<void>> {
                             note("command");
                             ctx.args = command;
                             co_return ok();
                         });
    }
    // The Java step that chooses `java_path`.
    TestStep::Run fake_java() {
        return [this](launch::PrepareContext& ctx) -> rt::Task<Result<void>> {
            note("java");
            domain::java::JavaComponent java;
            java.path = java_path.string();
            ctx.java = std::move(java);
            co_return ok();
        };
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
            if (entry.shortpath.str() == shortpath) return id;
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
        return run(launch::prepare_game(launch_manager(), id, std::move(acc), std::move(callback), false));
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

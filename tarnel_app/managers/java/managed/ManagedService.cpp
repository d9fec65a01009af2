/*
 * Installs a managed Java chosen by id from the Azul catalogue and keeps the latest step for
 * anyone who asks. A setup looks up its package, waits for its turn, registers itself as running
 * work and then lets the provider download and unpack. Steps travel from the provider's sink
 * through a forwarder, which stores each under a mutex, passes it to the caller and invalidates
 * the query that reads it.
 */
#include "tarnel_app/managers/java/managed/ManagedService.hpp"

#include <chrono>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_rt_path/TempPath.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"

namespace tarnel::java::managed {
namespace {

namespace dj = domain::java;

constexpr QueryKey kSetupProgressKey{"getSetupManagedJavaProgress", "java.getSetupManagedJavaProgress"};
constexpr auto kForwardPause = std::chrono::milliseconds(100);

// Each step of a setup: kept for `setup_progress`, passed to the caller, announced.
auto show_step(std::optional<StepSender> caller, AppHandle app, std::shared_ptr<ManagedService::Progress> progress) {
    // The lambda owns the caller's sender, the app handle and a share of the progress state, so
    // none of them depends on the setup's frame.
    return [caller = std::move(caller), app = std::move(app), progress = std::move(progress)](Step latest) mutable
           -> rt::Task<void> {
        auto guard = co_await progress->mutex.lock();
        // Stored before the invalidation, so a reader that asks again finds this step or a later
        // one.
        progress->value = latest;
        // A failed send is ignored: a caller that stopped listening does not end the setup.
        if (caller) (void)caller->send(latest);
        app->invalidate(kSetupProgressKey);
    };
}

}  // namespace

ManagedService::ManagedService(std::string azul_api_base, net::HttpClient client)
    : azul_(std::move(azul_api_base), std::move(client)), progress_(std::make_shared<Progress>()) {}

rt::Task<Result<ManagedJavaOsMap>> ManagedService::get_versions_for_vendor(ManagedJavaVendor) {
    co_return co_await azul_.fetch_all_versions();
}

// Gives `Idle` until a first step has been forwarded, and after that the last step, also once the
// setup is over.
rt::Task<Step> ManagedService::setup_progress() {
    auto progress = progress_;
    auto guard = co_await progress->mutex.lock();
    co_return progress->value;
}

rt::Task<Result<std::string>> ManagedService::setup_managed(dj::JavaOs os, dj::JavaArch arch, ManagedJavaVendor,
                                                            std::string id, AppHandle app,
                                                            std::optional<StepSender> progress) {
    // Lookup errors return before the lock is taken, so an unknown id does not wait behind a
    // running setup.
    CO_TRY(auto catalogue, co_await azul_.fetch_all_versions());
    auto by_os = catalogue.find(os);
    if (by_os == catalogue.end()) co_return Error::msg("No versions for os: " + std::string(dj::debug_name(os)));
    auto by_arch = by_os->second.find(arch);
    if (by_arch == by_os->second.end())
        co_return Error::msg("No versions for arch: " + std::string(dj::debug_name(arch)));
    // Points into `catalogue`, which lives in this coroutine until it returns, so the pointer
    // holds across the awaits below.
    const ManagedJavaVersion* chosen = nullptr;
    for (const auto& v : by_arch->second)
        if (v.id == id) {
            chosen = &v;
            break;
        }
    if (!chosen) co_return Error::msg("No version for id: " + id);

    const rt_path::RuntimePath root(app->runtime_path);
    const auto tmp_path = root.get_temp().to_path();
    const auto managed_path = root.get_managed_javas().to_path();
    repos::DbClient db = *app->db_client;
    auto checker = app->java_manager(app)->checker(app);

    // Taken before the work is registered: a setup that is still queued does not count as running.
    auto one_at_a_time = co_await setup_lock_.lock();
    // The archive is fetched and unpacked below `temp`: no cache cleanup empties it meanwhile.
    auto beginning = app->settings_manager(app)->runtime_work.begin("a Java download");
    auto busy = co_await std::move(beginning);
    rt::ChildProgress<Step> steps(Step::Idle, show_step(std::move(progress), app, progress_), kForwardPause,
                                  "managed_java_progress");
    auto installed = co_await azul_.setup(*chosen, tmp_path, managed_path, std::move(checker), std::move(db),
                                          app->downloader(), steps.sink());
    // The setup has dropped its sink: the last step is passed on and the
    // caller's channel closed before this call returns.
    (void)co_await steps.finish();
    // Returned only now, so success and failure alike wait for the forwarder to finish.
    co_return installed;
}

}  // namespace tarnel::java::managed

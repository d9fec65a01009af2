#include "tarnel_app/managers/importer/ShareCodeImport.hpp"

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/importer/ImportSupport.hpp"
#include "tarnel_app/managers/importer/vxlpack/VxlpackImporter.hpp"
#include "tarnel_app/managers/settings/RuntimeWork.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_net/http/HttpClientBuilder.hpp"
#include "tarnel_net/http/HttpRequest.hpp"
#include "tarnel_net/http/HttpResponse.hpp"
#include "tarnel_scheduler/Oneshot.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::importer {

namespace fs = std::filesystem;

namespace {

using ProgressSender = rt::Mpsc<ImportShareCodeProgress>::Sender;

bool is_single_file_name(std::string_view code) {
    return !code.empty() && code != "." && code != ".." && code.find('/') == std::string_view::npos &&
           code.find('\\') == std::string_view::npos && code.find('\0') == std::string_view::npos;
}

Error cancelled_error() { return Error::msg("Import cancelled"); }

// Waits for room; a reader that went away is no failure.
rt::Task<void> report(const ProgressSender& progress, ImportShareCodeProgress value) {
    (void)co_await progress.send(value);
}

// The pack written as it arrives, with the download values sent on the way.
struct DownloadSink {
    DownloadSink(ProgressSender progress, rt::CancellationToken cancel)
        : progress(std::move(progress)), cancel(std::move(cancel)) {}

    std::ofstream file;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    bool head_seen = false;
    ProgressSender progress;
    rt::CancellationToken cancel;

    Result<void> operator()(const net::HttpResponse& head, std::string_view chunk) {
        if (cancel.is_cancelled()) return cancelled_error();
        if (head.status >= 400) return ok();  // the status is the error; the body is not the pack
        if (!head_seen) {
            head_seen = true;
            if (auto length = head.headers.get("content-length")) {
                try {
                    total = std::stoull(*length);
                } catch (...) {
                    total.reset();
                }
            }
        }
        received += chunk.size();
        if (received > kMaxSharedPackBytes)
            return Error::msg("shared pack larger than " + std::to_string(kMaxSharedPackBytes) + " bytes");
        file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!file) return Error::msg("cannot write the shared pack");
        // Never waits for the reader: with the channel full, the value replaces the newest one queued.
        if (total) (void)progress.send_latest(download_progress(received, *total));
        return ok();
    }
};

struct Finished {
    Result<VisualTaskId> result;
};

// The pack's import, run to its end on a task of its own; owns the temporary
// folder and the job, which the service's stop waits for.
rt::Task<void> finish_import(AppHandle app, settings::TempWork temp, fs::path pack, ProgressSender progress,
                             rt::CancellationToken cancel, rt::RunningJobs::Ticket job,
                             rt::Oneshot<Finished>::Sender done) {
    // The folder goes before the answer: whoever waits for it finds `temp` as it was.
    auto finish = [&temp, &done](Finished finished) {
        { settings::TempWork gone = std::move(temp); }
        (void)done.send(std::move(finished));
    };
    auto importer = std::make_shared<vxlpack::VxlpackImporter>();
    AppHandle shared = app;
    auto scanned = co_await importer->scan(std::move(shared), pack);
    if (!scanned.ok()) {
        finish(Finished{std::move(scanned).error()});
        co_return;
    }
    co_await report(progress, 95);
    // The last moment a cancel is seen: nothing has been created yet.
    if (cancel.is_cancelled()) {
        finish(Finished{cancelled_error()});
        co_return;
    }
    auto imported = co_await importer->begin_import(app, 0, std::nullopt);
    finish(Finished{std::move(imported)});
}

}  // namespace

ImportShareCodeProgress download_progress(std::uint64_t received, std::uint64_t total) {
    const double value = std::floor(static_cast<double>(received) / static_cast<double>(total) * 85.0 + 5.0);
    if (std::isnan(value)) return 0;
    return static_cast<ImportShareCodeProgress>(std::clamp(value, 5.0, 90.0));
}

rt::Task<Result<void>> import_instance_share_code_with_progress(AppHandle app, std::string share_code,
                                                                ProgressSender progress, rt::CancellationToken cancel) {
    // The service's stop cancels the import as the stream's end does, and waits for it.
    auto job = app->jobs().begin("an import by share code");
    cancel = cancel.child_token_with(job.token());
    co_await report(progress, 0);
    if (!is_single_file_name(share_code)) co_return Error::msg("invalid share code");
    if (cancel.is_cancelled()) co_return cancelled_error();

    std::string code = share_code;
    auto accounts = app->account_manager(app);
    auto url = co_await account::get_presigned_download_url(accounts, std::move(code));
    if (!url.ok()) co_return std::move(url).error();
    co_await report(progress, 5);
    if (cancel.is_cancelled()) co_return cancelled_error();

    // The pack goes below `temp`: no cache cleanup empties it while the import runs.
    auto beginning = settings::begin_temp_work(app, "an import", rt_path::TempKind::Dir);
    auto temp = co_await std::move(beginning);
    if (!temp.ok()) co_return std::move(temp).error();
    const fs::path pack = temp->path() / (share_code + ".vxlpack");
    TLOG_INFO(kImportLog, "downloading instance share code {} to {} ({})", share_code,
              text::debug_quote_os(pack.native()), text::debug_quote_os(temp->path().native()));

    auto sink = std::make_shared<DownloadSink>(progress, cancel);
    sink->file.open(pack, std::ios::binary | std::ios::trunc);
    if (!sink->file) co_return Error::msg("cannot create " + pack.string());

    net::HttpRequest request = net::HttpRequest::get(*url);
    request.sink = [sink](const net::HttpResponse& head, std::string_view chunk) { return (*sink)(head, chunk); };
    const net::HttpClient client = app->web_clients->transfer().build();
    // A cancel stops the transfer at once, also while the server sends nothing.
    auto sending = client.send(std::move(request));
    auto cancelling = cancel.cancelled();
    auto raced = rt::race(std::move(sending), std::move(cancelling));
    auto outcome = co_await std::move(raced);
    if (outcome.index() == 1 || cancel.is_cancelled()) co_return cancelled_error();
    auto& response = std::get<0>(outcome);
    if (!response.ok()) co_return std::move(response).error();
    if (auto status = response->error_for_status(); !status.ok()) co_return std::move(status).error();
    sink->file.flush();
    sink->file.close();
    if (!sink->file) co_return Error::msg("cannot write the shared pack");
    co_await report(progress, 90);
    if (cancel.is_cancelled()) co_return cancelled_error();

    // From here the instance is made whole or not at all, whatever becomes of this task.
    auto [done, result] = rt::Oneshot<Finished>::channel();
    rt::spawn(finish_import(app, std::move(*temp), pack, progress, cancel, std::move(job), std::move(done)),
              "share code import");
    auto imported = co_await result.recv();
    if (!imported.ok()) co_return std::move(imported).error();
    if (!imported->result.ok()) co_return std::move(imported->result).error();
    co_await report(progress, 100);
    co_return ok();
}

}  // namespace tarnel::importer

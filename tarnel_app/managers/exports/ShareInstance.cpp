/*
 * Runs a share in the background, from the instance folder to the uploaded pack. share_instance
 * gathers everything the run needs into one ShareTask and hands it to run_share, which exports,
 * checksums, asks for an upload address and uploads, strictly in that order because each phase
 * uses results of the one before. The phases share the progress channel and one cancellation
 * token. The first error ends the run and becomes the result of the returned handle.
 */
#include "tarnel_app/managers/exports/ShareInstance.hpp"

#include <openssl/evp.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cmath>
#include <limits>

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/exports/Archives.hpp"
#include "tarnel_app/managers/exports/ExportJob.hpp"
#include "tarnel_app/managers/exports/ShareMetadata.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_rt_path/TempPath.hpp"
#include "tarnel_scheduler/BufferedDigest.hpp"
#include "tarnel_scheduler/FileReader.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::exports {

using instance::InstanceLeases;
using instance::InstanceWork;

namespace fs = std::filesystem;

namespace {

using ProgressSender = rt::Mpsc<ShareProgress>::Sender;

// The weights add up to 100. run_share adds each one to `base` when its phase ends, so the phases
// start at 0, 25, 50 and 60; changing one weight means changing another to keep the end at 100.
constexpr float kExportWeight = 25.0f;
constexpr float kChecksumWeight = 25.0f;
constexpr float kAddressWeight = 10.0f;
constexpr float kUploadWeight = 40.0f;
// Also the longest pause before export_phase looks at the cancellation token again.
constexpr auto kExportPoll = std::chrono::milliseconds(100);

// Truncated toward zero, 0 for NaN, saturated at the 32-bit limits.
ShareProgress to_progress(double value) {
    // NaN must be tested first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<ShareProgress>::max()))
        return std::numeric_limits<ShareProgress>::max();
    if (value <= static_cast<double>(std::numeric_limits<ShareProgress>::min()))
        return std::numeric_limits<ShareProgress>::min();
    return static_cast<ShareProgress>(value);
}

// Every 3 bytes, or part of them, become 4 characters: a 32-byte SHA-256 gives 4 * (34 / 3) = 44.
// EVP_EncodeBlock also writes a terminating zero, which lands on the string's own terminator, and
// returns the length without it.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Turns a cancelled token into an error, so that CO_TRY_VOID at the call leaves the whole share.
// `where` only goes to the log.
Result<void> checkpoint(const rt::CancellationToken& cancel, const char* where) {
    if (!cancel.is_cancelled()) return ok();
    TLOG_INFO(kExportLog, "ShareInstance: cancelled {}", where);
    return Error::msg("Share cancelled");
}

// Everything a running share owns. It lives in run_share's coroutine frame, so finishing, failing
// or destroying the coroutine releases all of it.
struct ShareTask {
    AppHandle app;
    ShareRequest request;
    fs::path game_dir;
    rt_path::TempEntry folder;
    ExportEntry filter;
    ProgressSender progress;
    rt::CancellationToken cancel;  // the stream's, and the service's stop
    rt::RunningJobs::Ticket job;   // the stop waits for the share's end
    // Keeps the folder in place until the pack is written.
    InstanceLeases::Lease lease;
};

// Phase 1: the own-pack export, followed through its task and ended by its outcome.
rt::Task<Result<void>> export_phase(ShareTask& s, const fs::path& pack) {
    auto starting = start_vexlar_export(s.app, s.request.id, pack, AddonBundling::Reference, s.filter, s.cancel);
    CO_TRY(auto started, co_await std::move(starting));
    auto& [task_id, outcome] = started;
    // The outcome is asked before the visual task, so a finished export is noticed even when its
    // task can no longer be found. The task serves only to show progress.
    for (;;) {
        CO_TRY_VOID(checkpoint(s.cancel, "during phase 1 (export)"));
        if (auto ended = outcome.try_recv()) {
            // Two results are nested: the outer one fails when the job ended without reporting,
            // the inner one is the export's own success or error.
            if (!ended->ok()) co_return Error::msg("Export task failed: the export job ended without a result");
            auto result = std::move(*ended).value();
            if (!result.ok())
                co_return result.error().context("Export task failed: " + result.error().display_chain());
            co_return ok();
        }
        auto view = co_await vtask::get_task(s.app->visual_task_manager(s.app), task_id);
        if (view) {
            // A fraction of 0.5 gives 12.5, sent as 12. A fraction of 1.0 would give 25 and is
            // held at 24; run_share sends 25 after this phase has returned.
            if (const auto* known = std::get_if<domain::ProgressKnown>(&view->progress)) {
                // The archive is complete only when the job says so, whatever the fraction shows.
                const ShareProgress value = std::min(to_progress(kExportWeight * known->value), 24);
                CO_TRY_VOID(co_await s.progress.send(value));
            }
        }
        co_await rt::sleep(kExportPoll);
    }
}

// Phase 2: the SHA-256 of the pack in Base64; progress between `base` and base + 25.
rt::Task<Result<std::string>> checksum_phase(ShareTask& s, const fs::path& pack, std::uint64_t length, float base) {
    auto opening = rt::FileReader::open(pack);
    CO_TRY(auto reader, co_await std::move(opening));
    // `sha256` and `hashed` are changed by the callback through references, so the digesting must
    // be awaited to its end before finish() is called.
    digest::Hasher sha256(digest::Algorithm::Sha256);
    std::uint64_t hashed = 0;
    const ProgressSender& progress = s.progress;
    // The pool thread never waits for the reader of the progress: with the
    // channel full, the value replaces the one queued.
    auto update = [&](std::span<const std::byte> chunk) {
        sha256.update(chunk);
        hashed += chunk.size();
        // An empty pack counts as fully hashed, which avoids dividing by zero. With `base` 25 and
        // half the bytes hashed the value is 12.5 + 25, sent as 37.
        const float fraction = length == 0 ? 1.0f : static_cast<float>(static_cast<double>(hashed) / length);
        (void)progress.send_latest(to_progress(fraction * kChecksumWeight + base));
    };
    auto digesting = rt::buffered_digest(reader, std::move(update));
    CO_TRY_VOID(co_await std::move(digesting));
    co_return base64(sha256.finish());
}

rt::Task<Result<std::string>> run_share(ShareTask s) {
    // The pack is written below `temp`: no cache cleanup empties it meanwhile.
    auto settings = s.app->settings_manager(s.app);
    auto beginning = settings->runtime_work.begin("a share");
    // `busy` is not used again but must stay in scope: it marks the runtime folder as in use until
    // the share ends.
    auto busy = co_await std::move(beginning);

    // The blocking closure gets its own copies, so it does not depend on this coroutine's frame
    // while it runs on another thread.
    ExportEntry measured = s.filter;
    fs::path root = s.game_dir;
    auto measure = [measured, root] { return compute_share_breakdown(measured, root); };
    auto measuring = rt::spawn_blocking(std::move(measure));
    auto breakdown = co_await std::move(measuring);
    // An oversized tree is refused before the first progress value is sent. `tree` is kept for the
    // archive check further down.
    CO_TRY(auto tree, check_share_tree(std::move(breakdown)));
    CO_TRY_VOID(co_await s.progress.send(0));

    const fs::path pack = s.folder.path() / (boost::uuids::to_string(boost::uuids::random_generator()()) + ".vxlpack");
    float base = 0.0f;
    CO_TRY_VOID(co_await export_phase(s, pack));
    // The pack now holds all that is needed from the instance folder, so the instance is freed
    // before the long checksum and upload.
    s.lease.release();
    base += kExportWeight;
    CO_TRY_VOID(co_await s.progress.send(to_progress(base)));
    CO_TRY_VOID(checkpoint(s.cancel, "between phase 1 (export) and phase 2 (checksum)"));

    auto extract = [pack] { return extract_vxlpack_metadata(pack); };
    auto extracting = rt::spawn_blocking(std::move(extract));
    auto extracted = co_await std::move(extracting);
    // Metadata is optional for a share: if the manifest cannot be read, the share goes on with an
    // empty record, which enrich_share_metadata still fills with mods.
    account::clients::ShareMetadata metadata = extracted.ok() ? std::move(extracted).value() : account::clients::ShareMetadata{};
    auto enriching = enrich_share_metadata(s.app, s.request.id, std::move(metadata));
    metadata = co_await std::move(enriching);
    auto stat_pack = [pack]() -> Result<std::uint64_t> {
        std::error_code ec;
        const auto size = fs::file_size(pack, ec);
        if (ec) return rt_path::io_error(ec, "could not read the metadata of " + pack.string());
        return static_cast<std::uint64_t>(size);
    };
    auto stating = rt::spawn_blocking(std::move(stat_pack));
    auto measured_pack = co_await std::move(stating);
    CO_TRY(auto length, std::move(measured_pack));
    // Checked before hashing, so a pack that is too large costs neither a checksum nor a request
    // for an address.
    CO_TRY_VOID(check_share_archive(length, tree));
    CO_TRY(auto checksum, co_await checksum_phase(s, pack, length, base));
    base += kChecksumWeight;
    CO_TRY_VOID(co_await s.progress.send(to_progress(base)));
    CO_TRY_VOID(checkpoint(s.cancel, "between phase 2 (checksum) and phase 3 (presigned URL)"));

    CO_TRY(auto row, co_await settings::read_settings(settings));
    // The linked account is first needed here, so a share without one fails only after export and
    // checksum.
    if (!row.vxl_account_id)
        co_return Error::msg("no vxl account found for instance " + domain::to_string(s.request.id));
    const std::string uuid = *row.vxl_account_id;
    auto accounts = s.app->account_manager(s.app);
    // The upload below passes the same `length` and `checksum`, so the pack must not change after
    // it was measured.
    auto asked = account::get_presigned_upload_url(accounts, uuid, length, checksum, s.request.title,
                                                   s.request.expiration_days, s.request.max_downloads,
                                                   std::move(metadata));
    CO_TRY(auto slot, co_await std::move(asked));
    base += kAddressWeight;
    CO_TRY_VOID(co_await s.progress.send(to_progress(base)));
    CO_TRY_VOID(checkpoint(s.cancel, "between phase 3 (presigned URL) and phase 4 (upload)"));

    // Called on the transfer thread: never waits for the reader, the latest value wins.
    ProgressSender upload_progress = s.progress;
    // Sender and base are captured by value because the callback runs on another thread. At 50
    // percent it sends 50 * 40 / 100 + 60 = 80.
    auto on_percent = [upload_progress, base](std::uint32_t percent) {
        (void)upload_progress.send_latest(to_progress(static_cast<float>(percent) * kUploadWeight / 100.0f + base));
    };
    auto uploading = account::upload_share_instance(accounts, uuid, slot.url, pack, length, checksum,
                                                    std::move(on_percent), s.cancel);
    CO_TRY_VOID(co_await std::move(uploading));
    CO_TRY_VOID(co_await s.progress.send(100));
    co_return std::move(slot.file_key);
}

}  // namespace

// Whatever was acquired before a failing step, such as the temporary folder or the lease, is
// released by its destructor on return.
rt::Task<Result<StartedShare>> share_instance(ExportManagerRef self, ShareRequest request,
                                              rt::CancellationToken cancel) {
    const AppHandle app = self.app;
    const rt_path::RuntimePath runtime(app->runtime_path);
    CO_TRY(auto folder, runtime.get_temp().maketmpdir());
    auto holding = hold_instance(app->instance_manager(app), request.id, InstanceWork::Export);
    // The lease is taken before the folder is listed, so the filter describes the same folder the
    // export reads later.
    CO_TRY(auto held, co_await std::move(holding));
    fs::path game_dir = held.folder / "instance";
    CO_TRY(auto filter, build_share_filter(game_dir, request.saves));
    // With room for one value, `send` waits for the reader while `send_latest` overwrites what is
    // queued.
    auto [tx, rx] = rt::Mpsc<ShareProgress>::channel(1);
    auto job = app->jobs().begin("a share");
    // Must be derived before `job` is moved into the task below. The child token follows both the
    // caller's cancellation and the stop of the service.
    rt::CancellationToken stopped = cancel.child_token_with(job.token());
    // The values are assigned by position, so their order must match the members of ShareTask.
    ShareTask task{app,           std::move(request), std::move(game_dir), std::move(folder), std::move(filter),
                   std::move(tx), std::move(stopped), std::move(job),    std::move(held.lease)};
    auto body = run_share(std::move(task));
    rt::JoinHandle<Result<std::string>> handle(std::move(body), "instance share");
    co_return StartedShare{std::move(rx), std::move(handle)};
}

}  // namespace tarnel::exports

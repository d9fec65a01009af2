// The completion of an uploaded share.

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/account/vxl/InstanceShareError.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/exports/ExportJob.hpp"
#include "tarnel_app/managers/exports/ShareInstance.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::exports {

namespace {

using account::clients::InstanceShareError;

std::string debug_id(std::optional<InstanceId> id) {
    return id ? "Some(" + domain::debug_string(*id) + ")" : std::string("None");
}

// Looks for an InstanceShareError in the error; without one the answer is false. Unavailable or
// rate-limited moderation counts like a rejection, so the share is deleted in those cases too.
bool moderation_refusal(const Error& error) {
    const auto* share = error.find<InstanceShareError>();
    if (!share) return false;
    using Kind = InstanceShareError::Kind;
    const auto k = share->kind();
    return k == Kind::ImageRejectedByModeration || k == Kind::ModerationUnavailable || k == Kind::ModerationRateLimited;
}

// A missing custom icon counts as success. app is taken by reference and used after a suspension,
// so the caller must keep its handle alive until this task is finished.
rt::Task<Result<void>> upload_instance_background(const AppHandle& app, std::string uuid, std::string share_code,
                                                  InstanceId id) {
    TLOG_INFO(kExportLog, "Attempting to upload background for share {} from instance {}", share_code,
              domain::debug_string(id));
    CO_TRY(auto icon, co_await instance_icon(app->instance_manager(app), id));
    if (!icon) {
        TLOG_INFO(kExportLog, "Instance {} has no custom icon, skipping background upload", domain::debug_string(id));
        co_return ok();
    }
    std::string bytes(icon->second.begin(), icon->second.end());
    auto uploading = account::upload_share_background(app->account_manager(app), std::move(uuid), share_code,
                                                      std::move(bytes));
    CO_TRY_VOID(co_await std::move(uploading));
    TLOG_INFO(kExportLog, "Uploaded background for share {} from instance {}", share_code, domain::to_string(id));
    co_return ok();
}

}  // namespace

// Completes the share first and adds the instance's icon as its background afterwards. Without an
// id the share is returned as it is. A background refused by moderation undoes the share; another
// background failure leaves it standing, with a warning.
rt::Task<Result<account::clients::WaitForShareInstanceResponse>> wait_for_share_instance(ExportManagerRef self,
                                                                                     std::string file_key,
                                                                                     std::optional<InstanceId> id) {
    const AppHandle app = self.app;
    TLOG_INFO(kExportLog, "wait_for_share_instance called with file_key={}, instance_id={}", file_key, debug_id(id));
    CO_TRY(const std::string uuid, co_await account::linked_account_uuid(app->account_manager(app)));
    auto completing = account::wait_for_share_instance(app->account_manager(app), uuid, std::move(file_key));
    CO_TRY(auto share, co_await std::move(completing));
    if (!id) co_return share;

    auto uploading = upload_instance_background(app, uuid, share.share_code, *id);
    auto background = co_await std::move(uploading);
    if (background.ok()) co_return share;
    const Error error = background.error();
    if (moderation_refusal(error)) {
        // A failed deletion is only logged: the caller gets the moderation error either way, not
        // the deletion's.
        auto deleting = account::delete_share(app->account_manager(app), uuid, share.share_code);
        if (auto deleted = co_await std::move(deleting); !deleted.ok())
            TLOG_ERROR(kExportLog, "Failed to roll back share {} after background rejection: {}", share.share_code,
                       deleted.error().display_chain());
        co_return error;
    }
    TLOG_WARN(kExportLog, "Failed to upload instance background for share {}: {}", share.share_code,
              error.display_chain());
    co_return share;
}

// Hands callers with the same key the same entry, and so the same lock, as long as the key is
// kept. Being shared, an entry dropped from the map lives on for callers that still hold it.
std::shared_ptr<ShareCompletions::Entry> ShareCompletions::entry(const std::string& file_key) {
    auto kept = kept_.lock();
    auto& slot = kept->entries[file_key];
    if (!slot) {
        slot = std::make_shared<Entry>();
        kept->order.push_back(file_key);
        // The key added first goes out, and a later lookup does not renew it. With a limit of 2,
        // the calls a, b, a, c drop a.
        if (kept->order.size() > kKept) {
            kept->entries.erase(kept->order.front());
            kept->order.pop_front();
        }
    }
    return slot;
}

rt::Task<Result<account::clients::WaitForShareInstanceResponse>> complete_share(ExportManagerRef self,
                                                                            std::string file_key,
                                                                            std::optional<InstanceId> id) {
    auto entry = self->share_completions->entry(file_key);
    // Held through the whole completion: a second call holding the same entry waits here, then
    // finds done filled and returns that share without completing it again, whatever id it passes.
    auto guard = co_await entry->lock.write();
    if (entry->done) co_return *entry->done;
    auto completing = wait_for_share_instance(self, std::move(file_key), id);
    // An error leaves before done is set, so failures are not kept and the next call tries again.
    CO_TRY(auto share, co_await std::move(completing));
    entry->done = share;
    co_return share;
}

}  // namespace tarnel::exports

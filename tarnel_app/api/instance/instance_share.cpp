// The share procedures: the user's shares and quota, editing, preview,
// validation and deletion of a share, and the completion of an upload.

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/instance/instance_describe.hpp"
#include "tarnel_app/api/instance/instance_transfer.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/export/ShareInstance.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/serde/Decoder.hpp"
#include "tarnel_core/serde/Encoder.hpp"

namespace tarnel::api::instance {
namespace {

namespace acc = ::tarnel::account;
namespace ex = ::tarnel::instance::exports;
using ::tarnel::domain::InstanceId;

// Connects the share procedures to two managers: completing an upload goes to the export manager,
// the rest to the account manager. Arguments are moved into the call, and successful answers are
// converted to the frontend's types. The adapter at the end of the file lets a share update tell
// an absent download limit from one set to null, which updateShare relies on.
rt::Task<Result<FEWaitForInstanceShareResponse>> wait_for_share(AppHandle app, FEWaitForShareInstanceArgs args) {
    std::optional<InstanceId> id;
    // Without an instance id the share is completed with an empty optional.
    if (args.instance_id) id = InstanceId{*args.instance_id};
    auto completing = ex::complete_share(app->instance_export_manager(app), std::move(args.file_key), id);
    CO_TRY(auto share, co_await std::move(completing));
    co_return serde::convert<FEWaitForInstanceShareResponse>(std::move(share));
}

}  // namespace

void mount_share(rpc::RouterBuilder& r) {
    r.query("waitForShareInstance", [](AppHandle app, FEWaitForShareInstanceArgs args) {
        // A plain lambda that moves its arguments into wait_for_share, whose coroutine frame then
        // owns them.
        return wait_for_share(std::move(app), std::move(args));
    });
    r.query("getSharePreview", [](AppHandle app, std::string code) -> rt::Task<Result<FESharePreview>> {
        auto fetching = acc::get_share_preview(app->account_manager(app), std::move(code));
        CO_TRY(auto preview, co_await std::move(fetching));
        co_return serde::convert<FESharePreview>(std::move(preview));
    });
    r.query("validateShareCode", [](AppHandle app, std::string code) -> rt::Task<Result<bool>> {
        auto validating = acc::validate_share_code(app->account_manager(app), std::move(code));
        // Result<bool> keeps two outcomes apart: false is an answer about the code, an error means
        // the check itself failed.
        co_return co_await std::move(validating);
    });
    r.query("getUserShares", [](AppHandle app, FEGetUserSharesArgs args) -> rt::Task<Result<FEPaginatedShares>> {
        // Limit and offset are independent: either may be left out, and it then reaches the
        // manager as an empty optional instead of a number chosen here.
        std::optional<std::int64_t> limit, offset;
        if (args.limit) limit = *args.limit;
        if (args.offset) offset = *args.offset;
        auto fetching = acc::get_linked_user_shares(app->account_manager(app), limit, offset);
        CO_TRY(auto page, co_await std::move(fetching));
        co_return serde::convert<FEPaginatedShares>(std::move(page));
    });
    r.query("getUserQuota", [](AppHandle app) -> rt::Task<Result<FEQuotaInfo>> {
        auto fetching = acc::get_linked_quota(app->account_manager(app));
        CO_TRY(auto quota, co_await std::move(fetching));
        co_return serde::convert<FEQuotaInfo>(std::move(quota));
    });
    r.mutation("deleteShare", [](AppHandle app, std::string code) -> rt::Task<Result<void>> {
        auto deleting = acc::delete_linked_share(app->account_manager(app), std::move(code));
        co_return co_await std::move(deleting);
    });
    r.mutation("updateShare", [](AppHandle app, FEUpdateShareArgs args) -> rt::Task<Result<void>> {
        acc::api::UpdateShareBody body;
        body.title = std::move(args.title);
        // Copied only when the caller sent the field. Otherwise body.max_downloads keeps its
        // initial value, so an edit of the title alone does not touch the limit.
        if (args.max_downloads.given) body.max_downloads = args.max_downloads.limit;
        auto updating =
            acc::update_linked_share(app->account_manager(app), std::move(args.share_code), std::move(body));
        co_return co_await std::move(updating);
    });
    r.mutation("reportShare", [](AppHandle app, FEReportShareArgs args) -> rt::Task<Result<void>> {
        // Filled by position, type first and reason second.
        acc::api::ReportShareBody body{std::move(args.report_type), std::move(args.reason)};
        auto reporting =
            acc::report_linked_share(app->account_manager(app), std::move(args.share_code), std::move(body));
        co_return co_await std::move(reporting);
    });
    r.mutation("regenerateShareCode",
               [](AppHandle app, std::string code) -> rt::Task<Result<FERegenerateShareCodeResponse>> {
                   auto regenerating = acc::regenerate_linked_share_code(app->account_manager(app), std::move(code));
                   CO_TRY(auto answer, co_await std::move(regenerating));
                   // Only the new code is taken from the answer.
                   co_return FERegenerateShareCodeResponse{std::move(answer.new_share_code)};
               });
}

}  // namespace tarnel::api::instance

namespace tarnel::serde {

// Running at all means the field was sent, so given is set even for null. The number 5 gives limit
// 5, and null gives an empty limit with given still true. On a false return, out may already be
// changed and should not be used.
bool Adapter<api::instance::DownloadLimitChange>::decode(Decoder& d, api::instance::DownloadLimitChange& out) {
    out.given = true;
    bool present = false;
    // emplace creates the number that the inner decode then writes into.
    if (!d.read_option(present, [&](Decoder& inner) { return serde::decode(inner, out.limit.emplace()); }))
        return false;
    // Clears a limit that out may have held before the call, so null does not leave an old number
    // behind.
    if (!present) out.limit.reset();
    return true;
}

// given is not written: a field never sent and a limit set to null both encode as null.
void Adapter<api::instance::DownloadLimitChange>::encode(Encoder& e, const api::instance::DownloadLimitChange& v) {
    if (v.limit) e.write_i64(*v.limit);
    else e.write_null();
}

// Shows the three states that encode cannot separate: not given prints None, given as null prints
// Some(None), and a limit of 5 prints Some(Some(5)).
void Adapter<api::instance::DownloadLimitChange>::debug(std::string& out, const api::instance::DownloadLimitChange& v) {
    if (!v.given) out += "None";
    else if (!v.limit) out += "Some(None)";
    else out += "Some(Some(" + std::to_string(*v.limit) + "))";
}

}  // namespace tarnel::serde

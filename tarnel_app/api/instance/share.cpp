// The share procedures: the user's shares and quota, editing, preview,
// validation and deletion of a share, and the completion of an upload.

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/instance/describe.hpp"
#include "tarnel_app/api/instance/transfer.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/exports/ShareInstance.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/serde/Decoder.hpp"
#include "tarnel_core/serde/Encoder.hpp"

namespace tarnel::api::instance {
namespace {

namespace acc = ::tarnel::account;
namespace ex = ::tarnel::exports;
using ::tarnel::domain::InstanceId;

}  // namespace

void mount_share(rpc::RouterBuilder& r) {
    // The instance id is optional and is converted as a whole, so an empty one stays empty instead
    // of becoming id 0. The file key is moved, as nothing else needs it.
    r.query("waitForShareInstance", [](AppHandle app, FEWaitForShareInstanceArgs args) {
        return rpc::converted<FEWaitForInstanceShareResponse>(
            ex::complete_share(app->instance_export_manager(app), std::move(args.file_key),
                               serde::convert<std::optional<InstanceId>>(args.instance_id)));
    });
    r.query("getSharePreview", [](AppHandle app, std::string code) {
        return rpc::converted<FESharePreview>(acc::get_share_preview(app->account_manager(app), std::move(code)));
    });
    r.query("validateShareCode", [](AppHandle app, std::string code) {
        return acc::validate_share_code(app->account_manager(app), std::move(code));
    });
    // Limit and offset are both optional and are widened to 64 bits where needed; an empty one is
    // passed on as empty, so no default page is chosen here.
    r.query("getUserShares", [](AppHandle app, FEGetUserSharesArgs args) {
        return rpc::converted<FEPaginatedShares>(
            acc::get_linked_user_shares(app->account_manager(app), serde::convert<std::optional<std::int64_t>>(args.limit),
                                        serde::convert<std::optional<std::int64_t>>(args.offset)));
    });
    r.query("getUserQuota", [](AppHandle app) {
        return rpc::converted<FEQuotaInfo>(acc::get_linked_quota(app->account_manager(app)));
    });
    r.mutation("deleteShare", [](AppHandle app, std::string code) {
        return acc::delete_linked_share(app->account_manager(app), std::move(code));
    });
    // args is used twice, once for the code that selects the share and once as the source of the
    // request body. It is not moved, because the order in which arguments are evaluated is
    // unspecified and share_code has to stay intact.
    r.mutation("updateShare", [](AppHandle app, FEUpdateShareArgs args) {
        return acc::update_linked_share(app->account_manager(app), args.share_code,
                                        serde::convert<acc::clients::UpdateShareBody>(args));
    });
    // Follows updateShare: the code picks the share and the body is converted from the same,
    // unmoved arguments.
    r.mutation("reportShare", [](AppHandle app, FEReportShareArgs args) {
        return acc::report_linked_share(app->account_manager(app), args.share_code,
                                        serde::convert<acc::clients::ReportShareBody>(args));
    });
    // Takes the current code and replies with the converted response, so a caller should go on
    // with what the reply holds and not with the code it sent.
    r.mutation("regenerateShareCode", [](AppHandle app, std::string code) {
        return rpc::converted<FERegenerateShareCodeResponse>(
            acc::regenerate_linked_share_code(app->account_manager(app), std::move(code)));
    });
}

}  // namespace tarnel::api::instance

namespace tarnel::serde {

// Keeps three cases apart. A 5 gives given = true with limit 5, and null gives given = true with
// no limit. When the key is absent this does not run, so given keeps its earlier value.
bool Adapter<api::instance::DownloadLimitChange>::decode(Decoder& d, api::instance::DownloadLimitChange& out) {
    out.given = true;
    bool present = false;
    // emplace creates the number first so that the inner decoder has somewhere to write; on
    // failure out may be half filled and must not be used.
    if (!d.read_option(present, [&](Decoder& inner) { return serde::decode(inner, out.limit.emplace()); }))
        return false;
    // Clears a limit that out may have held before, otherwise null would leave the old number
    // standing.
    if (!present) out.limit.reset();
    return true;
}

// given is not consulted: a change that was not given and a removed limit both write null, so
// leaving out the key is up to the code that encodes the enclosing record.
void Adapter<api::instance::DownloadLimitChange>::encode(Encoder& e, const api::instance::DownloadLimitChange& v) {
    if (v.limit) e.write_i64(*v.limit);
    else e.write_null();
}

// Shows the three cases as nested options: not given is None, a removed limit is Some(None), and a
// limit of 5 is Some(Some(5)). given is tested first, since an empty limit alone does not tell the
// first two apart.
void Adapter<api::instance::DownloadLimitChange>::debug(std::string& out, const api::instance::DownloadLimitChange& v) {
    if (!v.given) out += "None";
    else if (!v.limit) out += "Some(None)";
    else out += "Some(Some(" + std::to_string(*v.limit) + "))";
}

}  // namespace tarnel::serde

// The plain routes of the account module (nested under "/account").

#include "tarnel_app/api/account/account.hpp"
#include "tarnel_app/api/rpc/replies.hpp"
#include "tarnel_app/managers/account/AccountKeys.hpp"
#include "tarnel_app/managers/account/skin/SkinManager.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_core/serde/Query.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::api::account {
namespace {

namespace acc = ::tarnel::account;

struct UuidQuery {
    std::string uuid;
};
BOOST_DESCRIBE_STRUCT(UuidQuery, (), (uuid))

// The one `uuid` of a query string, UTF-8 text; other keys are ignored.
Result<std::string> decode_uuid_query(std::string_view query) {
    auto decoded = TRY(serde::from_query<UuidQuery>(query));
    if (!text::valid_utf8(decoded.uuid)) return Error::msg("invalid value: `uuid` is not UTF-8 text");
    return std::move(decoded.uuid);
}

rt::Task<http::Reply> head_image(AppHandle app, http::Request& req) {
    auto uuid = decode_uuid_query(req.query.value_or(""));
    if (!uuid.ok()) co_return rpc::bad_query(uuid.error());
    auto self = app->account_manager(app);
    auto skin = co_await acc::get_skin(self, std::move(uuid).value());
    if (!skin.ok()) co_return rpc::error_reply(skin.error());
    auto head = co_await acc::make_head(std::move(skin).value());
    if (!head.ok()) co_return rpc::error_reply(head.error());
    co_return rpc::image_reply(*head);
}

// Waits until the product account of the game account is verified: "ok", or
// 500 with the FeError.
rt::Task<http::Reply> await_verification(AppHandle app, http::Request& req) {
    auto uuid = decode_uuid_query(req.query.value_or(""));
    if (!uuid.ok()) co_return rpc::bad_query(uuid.error());
    auto waited = co_await acc::wait_for_account_verification(app->account_manager(app), uuid.value());
    if (!waited.ok()) co_return rpc::error_reply(waited.error());
    app->invalidate(acc::keys::kPeekVxlAccount, Json(uuid.value()));
    app->invalidate(acc::keys::kGetVxlAccount);
    auto r = http::Response::text(200, "ok");
    r.set("Content-Type", "text/plain; charset=utf-8");
    co_return r;
}

}  // namespace

http::Router mount_plain_router(AppHandle app) {
    http::Router router;
    router.get("/headImage", [app](http::Request& req) { return head_image(app, req); });
    router.get("/awaitForAccountVerification", [app](http::Request& req) { return await_verification(app, req); });
    return router;
}

}  // namespace tarnel::api::account

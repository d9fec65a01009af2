#include "tarnel_app/api/account_routes.hpp"

#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/managers/account/skin/SkinManager.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::api {
namespace {

http::Response bad_query(std::string text) {
    auto r = http::Response::text(400, "Failed to deserialize query string: " + std::move(text));
    r.set("Content-Type", "text/plain; charset=utf-8");
    return r;
}

rt::Task<http::Reply> head_image(AppHandle app, http::Request& req) {
    std::optional<std::string> uuid;
    for (auto& [key, value] : text::parse_form(req.query.value_or(""))) {
        if (key != "uuid") continue;
        if (uuid) co_return bad_query("duplicate field `uuid`");
        uuid = std::move(value);
    }
    if (!uuid) co_return bad_query("missing field `uuid`");
    auto self = app->account_manager(app);
    auto skin = co_await account::get_skin(self, std::move(*uuid));
    if (!skin.ok()) co_return FeError::from_error_chain(skin.error()).make_http_response();
    auto head = co_await account::make_head(std::move(skin).value());
    if (!head.ok()) co_return FeError::from_error_chain(head.error()).make_http_response();
    http::Response r;
    r.status = 200;
    r.set("Content-Type", "application/octet-stream");
    r.body.assign(head->begin(), head->end());
    co_return r;
}

}  // namespace

http::Router account_router(AppHandle app) {
    http::Router router;
    router.get("/headImage", [app](http::Request& req) { return head_image(app, req); });
    return router;
}

}  // namespace tarnel::api

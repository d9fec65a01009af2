#include "tarnel_app/api/rpc/app.hpp"

#include "tarnel_app/api/account/account.hpp"
#include "tarnel_app/api/rpc/auth.hpp"
#include "tarnel_app/api/rpc/cors.hpp"
#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/rpc/invalidations.hpp"
#include "tarnel_app/api/root/load_image.hpp"
#include "tarnel_app/api/server/server.hpp"

namespace tarnel::api {
namespace {

http::Handler fixed_text(std::string body) {
    return [body](http::Request&) -> rt::Task<http::Reply> { co_return http::Reply(http::Response::text(200, body)); };
}

}  // namespace

http::Router build_vanilla_router(AppHandle app) {
    http::Router router;
    router.get("/", fixed_text("Hello 'rspc'!"));
    router.get("/invalidations", invalidations_route(app));
    router.get("/health", fixed_text("OK"));
    router.get("/loadImage", load_image_route());
    router.nest("/account", account::mount_plain_router(app));
    router.nest("/instance", instance::mount_plain_router(app));
    router.nest("/server", server::mount_http_router(app));
    return router;
}

http::Handler build_app(SharedRouter rpc_router, AppHandle app, ApiToken token) {
    http::Router rspc;
    rspc.route("/:id", {"GET", "POST"}, rspc_endpoint(std::move(rpc_router), [app] { return app; }));

    http::Router root;
    root.nest("/", build_vanilla_router(app));
    root.nest("/rspc", rspc);
    root.layer(require_token(std::move(token)));
    root.layer(cors_layer);
    return root.into_handler();
}

}  // namespace tarnel::api

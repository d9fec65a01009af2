#include "tarnel_app/api/instance/instance.hpp"

namespace tarnel::api::instance {

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::instance");
    // An argument that repeats a key anywhere does not decode.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    mount_run(r);
    mount_logs(r);
    mount_config(r);
    mount_content(r);
    mount_library(r);
    mount_import(r);
    mount_export(r);
    mount_share(r);
    return r;
}

http::Router mount_plain_router(AppHandle app) {
    http::Router router;
    mount_icon_routes(router, app);
    router.get("/shareInstance", share_instance_route(app));
    router.get("/importShareInstance", import_share_instance_route(app));
    router.get("/log", log_route(std::move(app)));
    return router;
}

}  // namespace tarnel::api::instance

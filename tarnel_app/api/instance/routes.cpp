// GET /instanceIcon, /modIcon, /modpackIcon and /loadIcon under /instance:
// image bytes as stored ("application/octet-stream"), 204 when there is
// nothing to show, the FeError (500) on failure, 400 for a bad query string.
// Only image files are served: an icon file of an instance must be a plain
// file name inside the instance's folder, and a local file must be an image.

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/rpc/replies.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_core/serde/Query.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::api::instance {
namespace {

namespace mgr = ::tarnel::instance;
using ::tarnel::domain::InstanceId;

struct InstanceIconQuery {
    std::int32_t id = 0;
    // A value that does not parse, such as rev=abc, still makes the whole query a bad one,
    // although a good value changes nothing in the reply.
    std::optional<std::int32_t> rev;  // checked, not used
};
BOOST_DESCRIBE_STRUCT(InstanceIconQuery, (), (id, rev))

struct ModIconQuery {
    std::int32_t instance_id = 0;
    std::string mod_id;
    // Kept as text here and turned into a source by mod_icon_source, so an unknown platform is an
    // error of the lookup and not of the query string.
    std::string platform;
};
BOOST_DESCRIBE_STRUCT(ModIconQuery, (), (instance_id, mod_id, platform))

struct ModpackIconQuery {
    std::int32_t instance_id = 0;
};
BOOST_DESCRIBE_STRUCT(ModpackIconQuery, (), (instance_id))

struct LoadIconQuery {
    std::string path;
};
BOOST_DESCRIBE_STRUCT(LoadIconQuery, (), (path))

http::Handler instance_icon_route(AppHandle app) {
    // The captured app lives in the handler object and not in the coroutine's frame, so the
    // handler has to outlive the replies it has started.
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto query = serde::from_query<InstanceIconQuery>(req.query.value_or(""));
        if (!query.ok()) co_return rpc::bad_query(query.error());
        auto reading = mgr::instance_icon_image(app->instance_manager(app), InstanceId{query->id});
        auto icon = co_await std::move(reading);
        if (!icon.ok()) co_return rpc::error_reply(icon.error());
        // Two layers: the Result says whether the read worked, the optional inside it whether
        // there is an icon. The error test has to come first, since *icon may be read only on
        // success.
        if (!*icon) co_return rpc::no_image();
        // The names refer into icon, which stays in the frame until the reply is built; the file
        // name is moved out and not used afterwards.
        auto& [name, bytes] = **icon;
        co_return rpc::image_reply(bytes, std::move(name));
    };
}

http::Handler mod_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto query = serde::from_query<ModIconQuery>(req.query.value_or(""));
        if (!query.ok()) co_return rpc::bad_query(query.error());
        // Settled before any icon is looked up, so a platform that is not accepted ends here with
        // the error reply, not with a 400.
        auto source = mgr::mod_icon_source(query->platform);
        if (!source.ok()) co_return rpc::error_reply(source.error());
        // mod_id is moved out of the query here, so later lines must not read it.
        auto reading = mgr::get_mod_icon(app->instance_manager(app), InstanceId{query->instance_id},
                                         std::move(query->mod_id), *source);
        auto icon = co_await std::move(reading);
        if (!icon.ok()) co_return rpc::error_reply(icon.error());
        if (!*icon) co_return rpc::no_image();
        co_return rpc::image_reply(**icon);
    };
}

http::Handler modpack_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto query = serde::from_query<ModpackIconQuery>(req.query.value_or(""));
        if (!query.ok()) co_return rpc::bad_query(query.error());
        // The instance id alone selects the icon; the reply gets only bytes, without the file name
        // the instance icon passes along.
        auto reading = mgr::get_modpack_icon(app->instance_manager(app), InstanceId{query->instance_id});
        auto icon = co_await std::move(reading);
        if (!icon.ok()) co_return rpc::error_reply(icon.error());
        if (!*icon) co_return rpc::no_image();
        co_return rpc::image_reply(**icon);
    };
}

http::Handler load_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto query = serde::from_query<LoadIconQuery>(req.query.value_or(""));
        if (!query.ok()) co_return rpc::bad_query(query.error());
        // The path arrives as the UI writes it and has to convert to an absolute one. A failure
        // counts as a bad query (400) with "invalid value: " in front, since the fault lies in the
        // request and no file has been touched yet.
        auto path = rt_path::absolute_path_from_ui(query->path, "path");
        if (!path.ok()) co_return rpc::bad_query(Error::msg("invalid value: " + path.error().display()));
        // A regular file of bounded size whose content is an image; nothing else is read out.
        auto staging = mgr::stage_image_file(app->instance_manager(app), std::move(*path));
        // Unlike the other three routes there is no empty case: a path that yields no image is an
        // error reply, never a 204.
        auto bytes = co_await std::move(staging);
        if (!bytes.ok()) co_return rpc::error_reply(bytes.error());
        co_return rpc::image_reply(std::move(bytes).value());
    };
}

}  // namespace

// Paths are relative to where the router is mounted. Each factory takes the handle by value, so
// the handlers keep their own copy and do not depend on the reference passed in.
void mount_icon_routes(http::Router& router, const AppHandle& app) {
    router.get("/instanceIcon", instance_icon_route(app));
    router.get("/modIcon", mod_icon_route(app));
    router.get("/modpackIcon", modpack_icon_route(app));
    router.get("/loadIcon", load_icon_route(app));
}

}  // namespace tarnel::api::instance

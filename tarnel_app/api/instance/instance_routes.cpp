// GET /instanceIcon, /modIcon, /modpackIcon and /loadIcon under /instance:
// image bytes as stored ("application/octet-stream"), 204 when there is
// nothing to show, the FeError (500) on failure, 400 for a bad query string.
// Only image files are served: an icon file of an instance must be a plain
// file name inside the instance's folder, and a local file must be an image.

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_core/serde/Query.hpp"
#include "tarnel_rt_path/ImageFile.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::api::instance {
namespace {

namespace mgr = ::tarnel::instance;
using ::tarnel::domain::InstanceId;

// Answers HTTP requests for icons by parsing the query string into a small described struct,
// asking the instance manager for the bytes and wrapping them in a reply. The icon routes share
// one order of checks: a bad query ends with 400, a manager error becomes an FeError reply, and,
// for the three routes whose icon may be absent, an empty result becomes 204. The reply helpers
// are shared so that status and content type stay the same across routes.
struct InstanceIconQuery {
    std::int32_t id = 0;
    std::optional<std::int32_t> rev;  // checked, not used
};
// Boost.Describe makes the listed members visible to the query parser. A new field must be added
// to this list as well as to the struct.
BOOST_DESCRIBE_STRUCT(InstanceIconQuery, (), (id, rev))

struct ModIconQuery {
    std::int32_t instance_id = 0;
    std::string mod_id;
    // Kept as text here; mod_icon_source turns it into a source inside the route.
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

http::Reply icon_bad_query(const Error& e) {
    return http::Response::text(400, "Failed to deserialize query string: " + e.display());
}

// Builds the reply from the whole error chain, not just the outermost message.
http::Reply icon_failed(const Error& e) { return FeError::from_error_chain(e).make_http_response(); }

http::Reply icon_image(std::string bytes) {
    auto r = http::Response::empty(200);
    r.set("content-type", "application/octet-stream");
    r.body = std::move(bytes);
    return r;
}

http::Reply icon_nothing() {
    auto r = http::Response::empty(204);
    r.set("content-type", "application/octet-stream");
    return r;
}

// The iterator range copies the full length, so zero bytes inside the image do not cut it short.
std::string icon_bytes_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

Error icon_not_an_image() { return Error::msg("File is not a recognised image format"); }

// A header value: visible characters, blanks, tabs and bytes from 128 on.
bool icon_header_value_ok(std::string_view v) {
    // unsigned char matters: with a signed char, bytes from 128 on would be negative and fail the
    // test below 32. The bytes 195 and 169 of a UTF-8 "é" pass, while a line feed (10) is refused.
    for (unsigned char c : v)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

http::Handler instance_icon_route(AppHandle app) {
    // The coroutine reads app through the closure and req by reference, so both the handler and
    // the request must outlive the running task.
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        // A request without a query string is parsed as an empty one, so it takes the same path as
        // other queries.
        auto query = serde::from_query<InstanceIconQuery>(req.query.value_or(""));
        if (!query.ok()) co_return icon_bad_query(query.error());
        auto reading = mgr::instance_icon(app->instance_manager(app), InstanceId{query->id});
        auto icon = co_await std::move(reading);
        if (!icon.ok()) co_return icon_failed(icon.error());
        // The Result is tested before the optional inside it: an error gives a failure reply, an
        // empty optional gives 204.
        if (!*icon) co_return icon_nothing();
        // References into icon, which must stay alive until the name has been written to the
        // reply.
        auto& [name, bytes] = **icon;
        std::string body = icon_bytes_text(bytes);
        // The format is judged from the content, not from the file name.
        if (!rt_path::image_format(body)) co_return icon_failed(icon_not_an_image());
        // The name becomes a header value below, and a control character such as a line break
        // would corrupt the header block. It must be checked before set.
        if (!icon_header_value_ok(name)) co_return icon_failed(Error::msg("failed to parse header value"));
        auto reply = icon_image(std::move(body));
        reply.response.set("filename", name);
        co_return reply;
    };
}

http::Handler mod_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto query = serde::from_query<ModIconQuery>(req.query.value_or(""));
        if (!query.ok()) co_return icon_bad_query(query.error());
        // A platform that gives no source is answered through icon_failed, not with the 400 used
        // for a query that cannot be parsed.
        auto source = mgr::mod_icon_source(query->platform);
        if (!source.ok()) co_return icon_failed(source.error());
        auto reading = mgr::get_mod_icon(app->instance_manager(app), InstanceId{query->instance_id},
                                         std::move(query->mod_id), *source);
        auto icon = co_await std::move(reading);
        if (!icon.ok()) co_return icon_failed(icon.error());
        if (!*icon) co_return icon_nothing();
        co_return icon_image(icon_bytes_text(**icon));
    };
}

// Same steps as the mod icon route, with the instance id as the only input.
http::Handler modpack_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto query = serde::from_query<ModpackIconQuery>(req.query.value_or(""));
        if (!query.ok()) co_return icon_bad_query(query.error());
        auto reading = mgr::get_modpack_icon(app->instance_manager(app), InstanceId{query->instance_id});
        auto icon = co_await std::move(reading);
        if (!icon.ok()) co_return icon_failed(icon.error());
        if (!*icon) co_return icon_nothing();
        co_return icon_image(icon_bytes_text(**icon));
    };
}

http::Handler load_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto query = serde::from_query<LoadIconQuery>(req.query.value_or(""));
        if (!query.ok()) co_return icon_bad_query(query.error());
        // A path that cannot be made absolute counts as a bad query and gives 400. Failures while
        // reading the file go through icon_failed instead.
        auto path = rt_path::absolute_path_from_ui(query->path, "path");
        if (!path.ok()) co_return icon_bad_query(Error::msg("invalid value: " + path.error().display()));
        // A regular file of bounded size whose content is an image; nothing else is read out.
        auto staging = mgr::stage_image_file(app->instance_manager(app), std::move(*path));
        auto bytes = co_await std::move(staging);
        if (!bytes.ok()) co_return icon_failed(bytes.error());
        // The result holds no optional, so this route has no 204 answer: it gives bytes or an
        // error.
        co_return icon_image(std::move(bytes).value());
    };
}

}  // namespace

// Each route function takes its own copy of the handle, so the handlers do not depend on the
// caller's reference.
void mount_icon_routes(http::Router& router, const AppHandle& app) {
    router.get("/instanceIcon", instance_icon_route(app));
    router.get("/modIcon", mod_icon_route(app));
    router.get("/modpackIcon", modpack_icon_route(app));
    router.get("/loadIcon", load_icon_route(app));
}

}  // namespace tarnel::api::instance

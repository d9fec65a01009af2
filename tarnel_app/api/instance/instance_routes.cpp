// GET /instanceIcon, /modIcon, /modpackIcon and /loadIcon under /instance:
// image bytes as stored ("application/octet-stream"), 204 when there is
// nothing to show, the FeError (500) on failure, 400 for a bad query string.
// Only image files are served: an icon file of an instance must be a plain
// file name inside the instance's folder, and a local file must be an image.

#include <charconv>
#include <map>

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/root/load_image.hpp"
#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::api::instance {
namespace {

namespace mgr = ::tarnel::instance;
using ::tarnel::domain::InstanceId;

using IconQueryFields = std::map<std::string, std::string, std::less<>>;

// The named keys of the query string, each at most once; other keys ignored.
Result<IconQueryFields> icon_query_fields(const http::Request& req, std::initializer_list<std::string_view> keys) {
    IconQueryFields out;
    for (auto& [key, value] : text::parse_form(req.query.value_or(""))) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
        if (out.contains(key)) return Error::msg("duplicate field `" + key + "`");
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

Result<std::string> icon_query_text(const IconQueryFields& fields, std::string_view key) {
    auto it = fields.find(key);
    if (it == fields.end()) return Error::msg("missing field `" + std::string(key) + "`");
    return it->second;
}

Result<std::int32_t> icon_query_parse_i32(std::string_view digits) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int32_t out = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec == std::errc::result_out_of_range) return Error::msg("number too large to fit in target type");
    if (digits.empty()) return Error::msg("cannot parse integer from empty string");
    if (ec != std::errc() || end != digits.data() + digits.size()) return Error::msg("invalid digit found in string");
    return out;
}

Result<std::int32_t> icon_query_i32(const IconQueryFields& fields, std::string_view key) {
    auto text = icon_query_text(fields, key);
    if (!text.ok()) return std::move(text).error();
    return icon_query_parse_i32(*text);
}

http::Reply icon_bad_query(const Error& e) {
    return http::Response::text(400, "Failed to deserialize query string: " + e.display());
}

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

std::string icon_bytes_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

Error icon_not_an_image() { return Error::msg("File is not a recognised image format"); }

// A header value: visible characters, blanks, tabs and bytes from 128 on.
bool icon_header_value_ok(std::string_view v) {
    for (unsigned char c : v)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

http::Handler instance_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto fields = icon_query_fields(req, {"id", "rev"});
        if (!fields.ok()) co_return icon_bad_query(fields.error());
        auto id = icon_query_i32(*fields, "id");
        if (!id.ok()) co_return icon_bad_query(id.error());
        if (fields->contains("rev")) {
            auto rev = icon_query_parse_i32(fields->at("rev"));
            if (!rev.ok()) co_return icon_bad_query(rev.error());
        }
        auto reading = mgr::instance_icon(app->instance_manager(app), InstanceId{*id});
        auto icon = co_await std::move(reading);
        if (!icon.ok()) co_return icon_failed(icon.error());
        if (!*icon) co_return icon_nothing();
        auto& [name, bytes] = **icon;
        std::string body = icon_bytes_text(bytes);
        if (!image_format(body)) co_return icon_failed(icon_not_an_image());
        if (!icon_header_value_ok(name)) co_return icon_failed(Error::msg("failed to parse header value"));
        auto reply = icon_image(std::move(body));
        reply.response.set("filename", name);
        co_return reply;
    };
}

http::Handler mod_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto fields = icon_query_fields(req, {"instance_id", "mod_id", "platform"});
        if (!fields.ok()) co_return icon_bad_query(fields.error());
        auto id = icon_query_i32(*fields, "instance_id");
        if (!id.ok()) co_return icon_bad_query(id.error());
        auto mod_id = icon_query_text(*fields, "mod_id");
        if (!mod_id.ok()) co_return icon_bad_query(mod_id.error());
        auto platform = icon_query_text(*fields, "platform");
        if (!platform.ok()) co_return icon_bad_query(platform.error());
        auto source = mgr::mod_icon_source(*platform);
        if (!source.ok()) co_return icon_failed(source.error());
        auto reading = mgr::get_mod_icon(app->instance_manager(app), InstanceId{*id}, std::move(*mod_id), *source);
        auto icon = co_await std::move(reading);
        if (!icon.ok()) co_return icon_failed(icon.error());
        if (!*icon) co_return icon_nothing();
        co_return icon_image(icon_bytes_text(**icon));
    };
}

http::Handler modpack_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto fields = icon_query_fields(req, {"instance_id"});
        if (!fields.ok()) co_return icon_bad_query(fields.error());
        auto id = icon_query_i32(*fields, "instance_id");
        if (!id.ok()) co_return icon_bad_query(id.error());
        auto reading = mgr::get_modpack_icon(app->instance_manager(app), InstanceId{*id});
        auto icon = co_await std::move(reading);
        if (!icon.ok()) co_return icon_failed(icon.error());
        if (!*icon) co_return icon_nothing();
        co_return icon_image(icon_bytes_text(**icon));
    };
}

http::Handler load_icon_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto fields = icon_query_fields(req, {"path"});
        if (!fields.ok()) co_return icon_bad_query(fields.error());
        auto text = icon_query_text(*fields, "path");
        if (!text.ok()) co_return icon_bad_query(text.error());
        auto path = rt_path::absolute_path_from_ui(*text, "path");
        if (!path.ok()) co_return icon_bad_query(Error::msg("invalid value: " + path.error().display()));
        // A regular file of bounded size whose content is an image; nothing else is read out.
        auto reading = load_image_bounded(*path);
        auto bytes = co_await std::move(reading);
        if (!bytes.ok()) co_return icon_failed(std::move(bytes).error().context("Reading file `" + *text + "`"));
        mgr::StagedIcon icon{mgr::loaded_icon_name(*path), std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
        auto staging = mgr::set_loaded_icon(app->instance_manager(app), std::optional<mgr::StagedIcon>(std::move(icon)));
        co_await std::move(staging);
        co_return icon_image(std::move(bytes).value());
    };
}

}  // namespace

void mount_icon_routes(http::Router& router, const AppHandle& app) {
    router.get("/instanceIcon", instance_icon_route(app));
    router.get("/modIcon", mod_icon_route(app));
    router.get("/modpackIcon", modpack_icon_route(app));
    router.get("/loadIcon", load_icon_route(app));
}

}  // namespace tarnel::api::instance

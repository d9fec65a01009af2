// The plain routes under "/server": the console and metrics streams of a
// server (one-way WebSockets), the server icon and a content file's icon.
// Image answers pass the stored bytes on unchanged.

#include <charconv>
#include <chrono>
#include <filesystem>

#include "tarnel_app/api/server/server.hpp"
#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/http/WebSocket.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/IconDownload.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"

namespace tarnel::api::server {
namespace {

namespace fs = std::filesystem;
namespace sm = ::tarnel::server;
namespace db = repos::db;
using namespace std::chrono_literals;

// Passed on to next_metrics_frame as the wait between samples; the loop in stream_metrics has no
// delay of its own.
constexpr auto kMetricsInterval = 2s;

// One query string read by field name; each named field at most once.
class QueryFields {
public:
    explicit QueryFields(std::string_view query) : fields_(text::parse_form(query)) {}

    // Scans the whole list instead of stopping at the first match, because only a full pass can
    // find a repeat: id=1&id=2 is refused as a duplicate, not read as 1 or 2. A field that is
    // present with an empty value counts as found and gives an empty string.
    Result<std::string> text(std::string_view key) const {
        std::optional<std::string> found;
        for (const auto& [k, v] : fields_) {
            if (k != key) continue;
            if (found) return Error::msg("duplicate field `" + std::string(key) + "`");
            found = v;
        }
        if (!found) return Error::msg("missing field `" + std::string(key) + "`");
        return std::move(*found);
    }
    // Says nothing about repeats. A caller that finds an optional field here still reads it
    // through int32 or text, which refuses a second occurrence.
    bool has(std::string_view key) const {
        for (const auto& [k, v] : fields_)
            if (k == key) return true;
        return false;
    }
    // Reads the whole value as a decimal number: 42, +42 and -42 parse, while 42x and a value with
    // a leading space do not. Errors from text, for a missing or repeated field, pass through as
    // they are.
    Result<std::int32_t> int32(std::string_view key) const {
        auto value = text(key);
        if (!value.ok()) return std::move(value).error();
        std::string_view digits = *value;
        // from_chars takes a leading minus but no plus, so the plus is removed first.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::int32_t out = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        // Tested before ec, since from_chars reports an empty range as an invalid argument and the
        // value would otherwise get the invalid digit message.
        if (digits.empty()) return Error::msg("cannot parse integer from empty string");
        // 2147483648 is one above the 32-bit maximum and is called too large; -2147483649 is one
        // below the minimum and is called too small. The sign picks the wording because from_chars
        // gives the same code for both.
        if (ec == std::errc::result_out_of_range)
            return Error::msg(digits.starts_with('-') ? "number too small to fit in target type"
                                                      : "number too large to fit in target type");
        // from_chars stops quietly at the first character it can't use, so 12x yields 12 with end
        // pointing at the x. Comparing end with the end of the text turns that into an error.
        if (ec != std::errc() || end != digits.data() + digits.size()) return Error::msg("invalid digit found in string");
        return out;
    }

private:
    text::FormFields fields_;
};

// Used for failures found while reading the query, before the app's data is touched, so they
// answer with 400.
http::Reply bad_query(const Error& error) {
    auto r = http::Response::text(400, "Failed to deserialize query string: " + error.display());
    r.set("Content-Type", "text/plain; charset=utf-8");
    return http::Reply(std::move(r));
}

// Used once the query has been accepted; status and body come from FeError, only the content type
// is set here.
http::Reply error_reply(const Error& error) {
    auto r = FeError::from_error_chain(error).make_http_response();
    r.set("Content-Type", "text/plain; charset=utf-8");
    return http::Reply(std::move(r));
}

// The image format isn't examined, hence the generic content type. The name travels in a header
// called filename, and is left out when the caller passes none.
http::Reply image_reply(std::string bytes, std::optional<std::string> filename) {
    http::Response r;
    r.status = 200;
    r.set("Content-Type", "application/octet-stream");
    if (filename) r.set("filename", std::move(*filename));
    r.body = std::move(bytes);
    return http::Reply(std::move(r));
}

// Separates "looked up, but there is no image" from a failure, which goes through error_reply.
http::Reply no_image() {
    auto r = http::Response::empty(204);
    r.set("Content-Type", "application/octet-stream");
    return http::Reply(std::move(r));
}

struct StreamError {
    std::string error;
};
BOOST_DESCRIBE_STRUCT(StreamError, (), (error))

// The whole console at once and after every change, until the console closes.
rt::Task<void> stream_console(AppHandle app, std::int32_t id, http::WebSocket ws) {
    // The socket is already open at this point, so a failed subscription can't become an HTTP
    // status. It is sent as a single message with an error field, and the stream ends.
    auto subscribed = co_await sm::subscribe_console(app->server_manager(app), id);
    if (!subscribed.ok()) {
        std::string message = serde::to_string(StreamError{subscribed.error().display()});
        (void)co_await ws.send_text(std::move(message));
        co_return;
    }
    auto console = std::move(subscribed).value();
    // first is true for the opening frame alone and tells next_console_frame to deliver without a
    // previous frame behind it. A missing frame or a failed send leaves the loop, which also drops
    // the subscription held in console.
    for (bool first = true;; first = false) {
        auto frame = co_await sm::next_console_frame(console, first);
        if (!frame) co_return;
        auto sent = co_await ws.send_text(std::move(*frame));
        if (!sent.ok()) co_return;
    }
}

// A metrics object every interval, while the server runs.
rt::Task<void> stream_metrics(AppHandle app, std::int32_t id, http::WebSocket ws) {
    for (;;) {
        // Asks the manager anew each round and keeps no subscription. An empty frame ends the
        // stream without a message to the client.
        auto frame = co_await sm::next_metrics_frame(app->server_manager(app), id, kMetricsInterval);
        if (!frame) co_return;
        auto sent = co_await ws.send_text(std::move(*frame));
        if (!sent.ok()) co_return;
    }
}

template <rt::Task<void> (*Stream)(AppHandle, std::int32_t, http::WebSocket)>
http::Handler stream_route(AppHandle app) {
    // The id is checked before the upgrade, so a bad query is answered with a plain 400 and no
    // socket is opened.
    return [app](http::Request& req) -> rt::Task<http::Reply> {
        auto id = QueryFields(req.query.value_or("")).int32("id");
        if (!id.ok()) co_return bad_query(id.error());
        // app and id are copied into the closure because req is only a reference to the caller's
        // request. The coroutine reads them through the closure, which must therefore still exist
        // when the coroutine starts running.
        co_return http::Reply::upgrade([app, id = *id](http::WebSocket ws) -> rt::Task<void> {
            co_await Stream(app, id, std::move(ws));
        });
    };
}

// servers/<shortpath>/icon.png: none when it cannot be looked at.
rt::Task<Result<std::optional<std::string>>> read_server_icon(AppHandle app, std::int32_t id) {
    auto manager = app->server_manager(app);
    std::optional<std::string> shortpath;
    {
        // The inner block ends the read access to the server map before any disk work, so only the
        // copied shortpath is carried on.
        auto servers = co_await manager->servers.read();
        if (auto found = servers->find(id); found != servers->end()) shortpath = found->second.shortpath;
    }
    // An unknown id is an error, while a known server without an icon gives an empty optional;
    // server_icon answers the two differently.
    if (!shortpath) co_return Error::msg("Server not found");
    const fs::path icon = sm::server_root(app, *shortpath) / "icon.png";
    // File access blocks, so it runs through spawn_blocking. The job owns a copy of the path and
    // refers to nothing in this coroutine.
    auto job = [icon]() -> Result<std::optional<std::string>> {
        std::error_code ec;
        (void)fs::status(icon, ec);
        // The error code overload keeps a missing file from throwing. status follows links, so a
        // link with a live target passes here and is left to the stricter read below.
        if (ec) return std::optional<std::string>{};
        // The icon file itself, never what a link there leads to.
        auto bytes = sm::read_file_blocking(icon, sm::kMaxIconBytes, rt_path::FinalLink::Refuse);
        if (!bytes.ok()) return std::move(bytes).error().context("Failed to read server icon");
        return std::optional<std::string>(std::move(bytes).value());
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

rt::Task<http::Reply> server_icon(AppHandle app, http::Request& req) {
    QueryFields query(req.query.value_or(""));
    auto id = query.int32("id");
    if (!id.ok()) co_return bad_query(id.error());
    // rev may be absent, but when sent it must be a valid number: rev=abc gives a 400 even with a
    // good id. Its value doesn't affect which icon is read.
    if (query.has("rev")) {
        auto rev = query.int32("rev");
        if (!rev.ok()) co_return bad_query(rev.error());
    }
    auto icon = co_await read_server_icon(app, *id);
    if (!icon.ok()) co_return error_reply(icon.error());
    if (!*icon) co_return no_image();
    co_return image_reply(std::move(**icon), "icon.png");
}

// Copies byte for byte, zero bytes included, because a reply body is a std::string.
std::string to_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The three fields are required and checked in this order, so the first bad one decides the 400.
// The row itself is looked up by mod_id.
rt::Task<http::Reply> server_mod_icon(AppHandle app, http::Request& req) {
    QueryFields query(req.query.value_or(""));
    auto server_id = query.int32("server_id");
    if (!server_id.ok()) co_return bad_query(server_id.error());
    auto mod_id = query.text("mod_id");
    if (!mod_id.ok()) co_return bad_query(mod_id.error());
    auto platform = query.text("platform");
    if (!platform.ok()) co_return bad_query(platform.error());

    namespace sf = db::server_mod_file_cache;
    namespace mm = db::mod_metadata;
    // Names the relations that are read below: the metadata, its own logo, and the logo of each
    // platform's entry.
    auto fetch = sf::metadata.fetch({mm::logo_image.fetch(),
                                     mm::curseforge.fetch({db::curse_forge_mod_cache::logo_image.fetch()}),
                                     mm::modrinth.fetch({db::modrinth_mod_cache::logo_image.fetch()})});
    auto finding = app->db_client->server_mod_file_cache().find_unique(sf::id.equals(*mod_id)).with(std::move(fetch));
    auto row = co_await finding.exec();
    if (!row.ok()) co_return error_reply(row.error());
    if (!*row) co_return error_reply(Error::msg("Server mod not found: " + *mod_id));
    const auto& file = **row;
    // A cached file is expected to have metadata, so its absence is reported as an error and not
    // as a missing image.
    if (!file.metadata || !*file.metadata) co_return error_reply(Error::msg("broken db state"));
    const auto& meta = **file.metadata;
    // The first source with image bytes wins: CurseForge, then Modrinth, then the metadata's own
    // logo. A CurseForge entry whose logo has no data falls through, so a Modrinth logo can still
    // be sent.
    if (meta.curseforge && *meta.curseforge) {
        const auto& cf = **meta.curseforge;
        if (cf.logo_image && *cf.logo_image && (*cf.logo_image)->data)
            co_return image_reply(to_text(*(*cf.logo_image)->data), std::nullopt);
    }
    if (meta.modrinth && *meta.modrinth) {
        const auto& mr = **meta.modrinth;
        if (mr.logo_image && *mr.logo_image && (*mr.logo_image)->data)
            co_return image_reply(to_text(*(*mr.logo_image)->data), std::nullopt);
    }
    if (meta.logo_image && *meta.logo_image) co_return image_reply(to_text((*meta.logo_image)->data), std::nullopt);
    co_return no_image();
}

}  // namespace

http::Router mount_http_router(AppHandle app) {
    http::Router router;
    router.get("/log", stream_route<stream_console>(app));
    router.get("/metrics", stream_route<stream_metrics>(app));
    // This lambda and the next are no coroutines: they pass app by value into the task, which then
    // doesn't depend on the closure. The request goes by reference and must outlive the task.
    router.get("/serverIcon", [app](http::Request& req) { return server_icon(app, req); });
    router.get("/serverModIcon", [app](http::Request& req) { return server_mod_icon(app, req); });
    return router;
}

}  // namespace tarnel::api::server

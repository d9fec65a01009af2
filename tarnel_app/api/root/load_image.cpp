/*
 * Answers an image request in two stages: the query is checked first and refused as a bad query,
 * then the file is loaded and its failure becomes an error reply.
 */
#include "tarnel_app/api/root/load_image.hpp"

#include "tarnel_app/api/rpc/replies.hpp"
#include "tarnel_core/serde/Query.hpp"
#include "tarnel_rt_path/ImageFile.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::api {
namespace {

struct LoadImageQuery {
    std::string path;
};
BOOST_DESCRIBE_STRUCT(LoadImageQuery, (), (path))

// The absolute path of the query string's one "path"; other keys are ignored.
Result<std::filesystem::path> decode_query(std::string_view query) {
    auto decoded = TRY(serde::from_query<LoadImageQuery>(query));
    auto checked = rt_path::absolute_path_from_ui(decoded.path, "path");
    // The prefix marks a path that was present but unacceptable.
    if (!checked.ok()) return Error::msg("invalid value: " + checked.error().display());
    return std::move(checked).value();
}

}  // namespace

http::Handler load_image_route() {
    return [](http::Request& req) -> rt::Task<http::Reply> {
        // A request with no query string is decoded as an empty one, so it is refused for its
        // missing path.
        auto query = decode_query(req.query.value_or(""));
        if (!query.ok()) co_return rpc::bad_query(query.error());
        auto bytes = co_await rt_path::load_image_file(std::move(query).value());
        if (!bytes.ok()) co_return rpc::error_reply(bytes.error());
        co_return rpc::image_reply(std::move(bytes).value());
    };
}

}  // namespace tarnel::api

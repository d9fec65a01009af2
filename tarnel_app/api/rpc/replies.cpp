#include "tarnel_app/api/rpc/replies.hpp"

#include <utility>

#include "tarnel_app/error/FeError.hpp"

namespace tarnel::rpc {
namespace {

http::Response typed(unsigned status, const char* type, std::string body) {
    auto r = http::Response::empty(status);
    r.set("Content-Type", type);
    r.body = std::move(body);
    return r;
}

constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kImage = "application/octet-stream";

}  // namespace

http::Reply bad_query(const Error& error) {
    return typed(400, kText, "Failed to deserialize query string: " + FeError::display_of(error));
}

http::Reply error_reply(const Error& error) {
    auto r = FeError::from_error_chain(error).make_http_response();
    r.set("Content-Type", kText);
    return r;
}

http::Reply image_reply(std::string bytes, std::optional<std::string> filename) {
    auto r = typed(200, kImage, std::move(bytes));
    if (filename) r.set("filename", std::move(*filename));
    return r;
}

http::Reply image_reply(const std::vector<std::uint8_t>& bytes, std::optional<std::string> filename) {
    return image_reply(std::string(bytes.begin(), bytes.end()), std::move(filename));
}

http::Reply no_image() { return typed(204, kImage, {}); }

}  // namespace tarnel::rpc

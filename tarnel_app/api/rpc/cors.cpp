#include "tarnel_app/api/rpc/cors.hpp"

namespace tarnel::api {
namespace {

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

void decorate(const http::Request& req, http::Response& res) {
    res.headers.emplace_back("vary", std::string(kVary));
    if (auto origin = req.header("origin"); origin && origin_allowed(*origin))
        res.set("access-control-allow-origin", std::string(*origin));
}

}  // namespace

bool origin_allowed(std::string_view origin) {
    for (unsigned char c : origin)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
    if (origin == "null" || origin == "http://localhost" || origin == "http://127.0.0.1") return true;
    return origin.starts_with("http://localhost:") || origin.starts_with("http://127.0.0.1:");
}

rt::Task<http::Reply> cors_layer(http::Request& req, const http::Next& next) {
    if (req.method == "OPTIONS") {
        http::Response res = http::Response::empty(200);
        res.set("access-control-allow-methods", "*");
        res.set("access-control-allow-headers", "*");
        decorate(req, res);
        co_return http::Reply(std::move(res));
    }
    http::Reply reply = co_await next(req);
    decorate(req, reply.response);  // for an upgrade: the answer when it cannot be made
    co_return reply;
}

}  // namespace tarnel::api

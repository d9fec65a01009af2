#include "tarnel_app/api/rpc/auth.hpp"

#include <memory>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace tarnel::api {
namespace {

bool visible_ascii_or_tab(std::string_view v) {
    for (unsigned char c : v)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
    return true;
}

http::Reply refuse(unsigned status, std::string body) { return http::Reply(http::Response::text(status, std::move(body))); }

rt::Task<http::Reply> check_token(std::shared_ptr<const ApiToken> expected, http::Request& req, const http::Next& next) {
    if (req.path == "/" || req.path == "/health" || req.refusal) co_return co_await next(req);
    auto carried = token_from_request(req);
    if (!carried) {
        auto reply = refuse(401, "missing api token");
        reply.response.set("WWW-Authenticate", "X-API-Token, Bearer");
        co_return reply;
    }
    if (!tokens_equal(*carried, expected->expose())) co_return refuse(401, "invalid api token");
    co_return co_await next(req);
}

}  // namespace

ApiToken generate_api_token() {
    boost::uuids::random_generator gen;
    std::string token;
    for (int i = 0; i < 2; ++i) {
        std::string s = boost::uuids::to_string(gen());
        std::erase(s, '-');
        token += s;
    }
    return ApiToken(std::move(token));
}

std::optional<std::string> token_from_request(const http::Request& req) {
    if (auto v = req.header("x-api-token"); v && visible_ascii_or_tab(*v)) return std::string(*v);
    if (auto v = req.header("authorization"); v && visible_ascii_or_tab(*v) && v->starts_with("Bearer "))
        return std::string(v->substr(7));
    if (req.query) {
        std::string_view q = *req.query;
        size_t start = 0;
        for (;;) {
            size_t amp = q.find('&', start);
            std::string_view piece = q.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
            size_t eq = piece.find('=');
            std::string_view name = piece.substr(0, eq);
            if (name == "_token") return std::string(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
    }
    return std::nullopt;
}

bool tokens_equal(std::string_view carried, std::string_view expected) {
    if (carried.size() != expected.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < carried.size(); ++i)
        diff |= static_cast<unsigned char>(carried[i]) ^ static_cast<unsigned char>(expected[i]);
    return diff == 0;
}

http::Middleware require_token(ApiToken expected) {
    auto token = std::make_shared<const ApiToken>(std::move(expected));
    return [token](http::Request& req, const http::Next& next) { return check_token(token, req, next); };
}

}  // namespace tarnel::api

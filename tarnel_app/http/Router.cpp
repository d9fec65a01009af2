#include "tarnel_app/http/Router.hpp"

#include <algorithm>
#include <memory>

namespace tarnel::http {
namespace {

std::vector<std::string_view> split_view(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    if (!path.empty() && path[0] == '/') i = 1;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::string join_paths(std::string_view prefix, std::string_view path) {
    std::string p(prefix);
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (path.empty() || path == "/") return p.empty() ? "/" : p;
    return p + std::string(path);
}

}  // namespace

std::vector<std::string> Router::split_path(std::string_view path) {
    std::vector<std::string> out;
    for (auto s : split_view(path)) out.emplace_back(s);
    return out;
}

Router& Router::route(std::string_view path, std::vector<std::string> methods, Handler handler) {
    routes_.push_back(Route{split_path(path), std::move(methods), std::move(handler)});
    return *this;
}

Router& Router::nest(std::string_view prefix, const Router& child) {
    for (const auto& r : child.routes_) {
        std::string path = "/";
        for (size_t i = 0; i < r.segments.size(); ++i) path += (i ? "/" : "") + r.segments[i];
        Handler h = r.handler;
        if (!child.layers_.empty()) {
            auto layers = child.layers_;
            h = [layers, inner = std::move(h)](Request& req) -> rt::Task<Reply> {
                Next next = inner;
                for (const auto& l : layers) next = [l, next](Request& rq) { return l(rq, next); };
                co_return co_await next(req);
            };
        }
        routes_.push_back(Route{split_path(join_paths(prefix, path)), r.methods, std::move(h)});
    }
    return *this;
}

Router& Router::fallback(Handler handler) {
    fallback_ = std::move(handler);
    return *this;
}

Router& Router::layer(Middleware middleware) {
    layers_.push_back(std::move(middleware));
    return *this;
}

bool Router::match(const Route& route, const std::vector<std::string_view>& segments, Request& req) {
    if (route.segments.size() != segments.size()) return false;
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& pat = route.segments[i];
        if (!pat.empty() && pat[0] == ':') {
            if (segments[i].empty()) return false;
            continue;
        }
        if (pat != segments[i]) return false;
    }
    for (size_t i = 0; i < segments.size(); ++i)
        if (!route.segments[i].empty() && route.segments[i][0] == ':')
            req.params[route.segments[i].substr(1)] = std::string(segments[i]);
    return true;
}

rt::Task<Reply> Router::dispatch(Request& req) const {
    if (req.refusal) co_return Reply(std::move(*req.refusal));
    // A handler that throws is answered here, inside the layers, like any other.
    try {
        co_return co_await route(req);
    } catch (...) {
        co_return handler_fault(req);
    }
}

rt::Task<Reply> Router::route(Request& req) const {
    auto segments = split_view(req.path);
    bool path_known = false;
    for (const auto& r : routes_) {
        if (!match(r, segments, req)) continue;
        path_known = true;
        if (std::find(r.methods.begin(), r.methods.end(), req.method) != r.methods.end())
            co_return co_await r.handler(req);
    }
    if (path_known) co_return Reply(Response::empty(405));
    if (fallback_) co_return co_await fallback_(req);
    co_return Reply(Response::empty(404));
}

Handler Router::into_handler() const {
    auto self = std::make_shared<const Router>(*this);
    Next next = [self](Request& r) { return self->dispatch(r); };
    for (const auto& l : layers_) next = [l, next](Request& r) { return l(r, next); };
    return next;
}

rt::Task<Reply> Router::handle(Request& req) const { co_return co_await into_handler()(req); }

}  // namespace tarnel::http

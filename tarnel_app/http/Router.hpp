#pragma once
// Routing by method and path pattern ("/rspc/:id"), nested routers, a fallback
// and middleware layers (the layer added last is the outermost).

#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/http/HttpTypes.hpp"

namespace tarnel::http {

class Router {
public:
    Router& route(std::string_view path, std::vector<std::string> methods, Handler handler);
    Router& get(std::string_view path, Handler handler) { return route(path, {"GET"}, std::move(handler)); }
    Router& post(std::string_view path, Handler handler) { return route(path, {"POST"}, std::move(handler)); }
    // Mounts every route of `child` under `prefix` ("/" keeps the child's paths).
    Router& nest(std::string_view prefix, const Router& child);
    Router& fallback(Handler handler);
    // Wraps every route and the fallback of this router.
    Router& layer(Middleware middleware);

    // The composed application: layers around the dispatch (built once for serving).
    Handler into_handler() const;

    // Dispatches through the layers: the server's refusal if the request has
    // one, else the route, 405 for a known path with another method, else the
    // fallback (404 with an empty body by default). A handler that throws is
    // answered with 500.
    rt::Task<Reply> handle(Request& req) const;

private:
    struct Route {
        std::vector<std::string> segments;  // ":name" captures one segment
        std::vector<std::string> methods;
        Handler handler;
    };
    static std::vector<std::string> split_path(std::string_view path);
    static bool match(const Route& route, const std::vector<std::string_view>& segments, Request& req);
    rt::Task<Reply> dispatch(Request& req) const;
    rt::Task<Reply> route(Request& req) const;

    std::vector<Route> routes_;
    Handler fallback_;
    std::vector<Middleware> layers_;
};

}  // namespace tarnel::http

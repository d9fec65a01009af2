#pragma once
// A request layer of the HTTP client. Layers run in the order they were added;
// each gets `next`, the rest of the chain ending in the transfer itself. A layer
// may change the request, call `next` any number of times (retries), or answer
// without calling it (a cache).

#include <cstddef>
#include <memory>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/Extensions.hpp"
#include "tarnel_net/http/HttpRequest.hpp"
#include "tarnel_net/http/HttpResponse.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::net {

namespace detail {
struct ClientState;
}

class Next {
public:
    // Runs the layers after this one, then the transfer. `req` and `ext` must
    // stay alive until the returned task completes.
    rt::Task<tarnel::Result<HttpResponse>> operator()(HttpRequest& req, Extensions& ext) const;

private:
    friend class HttpClient;
    Next(std::shared_ptr<const detail::ClientState> state, std::size_t index)
        : state_(std::move(state)), index_(index) {}

    static rt::Task<tarnel::Result<HttpResponse>> run(std::shared_ptr<const detail::ClientState> state,
                                                      std::size_t index, HttpRequest& req, Extensions& ext);

    std::shared_ptr<const detail::ClientState> state_;
    std::size_t index_;
};

class HttpMiddleware {
public:
    virtual ~HttpMiddleware() = default;
    virtual rt::Task<tarnel::Result<HttpResponse>> handle(HttpRequest& req, Extensions& ext, Next next) = 0;
};

}  // namespace tarnel::net

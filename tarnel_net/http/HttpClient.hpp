#pragma once
// The HTTP client. Its transfers run on a libcurl multi handle driven by one
// thread: the process-wide one, or the client's own (`own_connection_pool`);
// the awaiting coroutine resumes on its own executor. Copies share the
// options, the layers and the connection pool.
// Cancelling the awaiting operation (asio per-operation cancellation) stops
// the transfer and completes it with an `HttpError` of kind Aborted; so does
// the owner's stop, for a client built `stopped_by` it, whoever waits.

#include <memory>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/Extensions.hpp"
#include "tarnel_net/http/HttpClientBuilder.hpp"
#include "tarnel_net/http/HttpClientOptions.hpp"
#include "tarnel_net/http/HttpError.hpp"
#include "tarnel_net/http/HttpMiddleware.hpp"
#include "tarnel_net/http/HttpRequest.hpp"
#include "tarnel_net/http/HttpResponse.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::net {

class HttpClient {
public:
    // Default options, no layers.
    HttpClient();
    static HttpClientBuilder builder();

    // Runs the request through the layers and the transfer. A response with
    // any status is a success here; failures are `HttpError`s (or a layer's own).
    rt::Task<tarnel::Result<HttpResponse>> send(HttpRequest req) const;
    // Same, with extensions the caller hands to the layers and reads back
    // afterwards; `ext` must outlive the returned task.
    rt::Task<tarnel::Result<HttpResponse>> send(HttpRequest req, Extensions& ext) const;

    const HttpClientOptions& options() const;

private:
    friend class HttpClientBuilder;
    explicit HttpClient(std::shared_ptr<const detail::ClientState> state) : state_(std::move(state)) {}
    static rt::Task<tarnel::Result<HttpResponse>> run(std::shared_ptr<const detail::ClientState> state,
                                                      HttpRequest req, Extensions* ext);

    std::shared_ptr<const detail::ClientState> state_;
};

}  // namespace tarnel::net

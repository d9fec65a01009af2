#include "tarnel_net/http/HttpClient.hpp"

#include "tarnel_net/http/ClientState.hpp"

namespace tarnel::net {
namespace {

void apply_defaults(const HttpClientOptions& options, HttpRequest& req) {
    for (const auto& [name, value] : options.default_headers) req.headers.set_default(name, value);
    if (!options.user_agent.empty()) req.headers.set_default("User-Agent", options.user_agent);
}

}  // namespace

rt::Task<tarnel::Result<HttpResponse>> Next::operator()(HttpRequest& req, Extensions& ext) const {
    return run(state_, index_, req, ext);
}

rt::Task<tarnel::Result<HttpResponse>> Next::run(std::shared_ptr<const detail::ClientState> state, std::size_t index,
                                                 HttpRequest& req, Extensions& ext) {
    if (index < state->layers.size())
        co_return co_await state->layers[index]->handle(req, ext, Next(state, index + 1));
    co_return co_await detail::perform(*state, req);
}

HttpClient::HttpClient() : state_(std::make_shared<const detail::ClientState>()) {}

HttpClientBuilder HttpClient::builder() { return HttpClientBuilder(); }

const HttpClientOptions& HttpClient::options() const { return state_->options; }

rt::Task<tarnel::Result<HttpResponse>> HttpClient::send(HttpRequest req) const {
    return run(state_, std::move(req), nullptr);
}

rt::Task<tarnel::Result<HttpResponse>> HttpClient::send(HttpRequest req, Extensions& ext) const {
    return run(state_, std::move(req), &ext);
}

rt::Task<tarnel::Result<HttpResponse>> HttpClient::run(std::shared_ptr<const detail::ClientState> state,
                                                       HttpRequest req, Extensions* ext) {
    Extensions local;
    apply_defaults(state->options, req);
    co_return co_await Next(state, 0)(req, ext ? *ext : local);
}

}  // namespace tarnel::net

#include "tarnel_net/http/HttpClient.hpp"

#include "tarnel_net/http/ClientState.hpp"
#include "tarnel_scheduler/Race.hpp"

namespace tarnel::net {
namespace {

void apply_defaults(const HttpClientOptions& options, HttpRequest& req) {
    for (const auto& [name, value] : options.default_headers) req.headers.set_default(name, value);
    if (!options.user_agent.empty()) req.headers.set_default("User-Agent", options.user_agent);
}

HttpError stopped(const HttpRequest& req) {
    return HttpError(HttpErrorKind::Aborted, req.url, "the request was stopped: its client's owner is stopping");
}

// The transfer, raced against the client's stop: the stop cancels the wait,
// which aborts the transfer.
rt::Task<tarnel::Result<HttpResponse>> until_stopped(std::shared_ptr<const detail::ClientState> state,
                                                     const HttpRequest& req) {
    if (state->stop->is_cancelled()) co_return stopped(req);
    auto transfer = detail::perform(*state, req);
    auto racing = rt::race(std::move(transfer), state->stop->cancelled());
    auto outcome = co_await std::move(racing);
    if (outcome.index() == 1) co_return stopped(req);
    co_return std::move(std::get<0>(outcome));
}

}  // namespace

rt::Task<tarnel::Result<HttpResponse>> Next::operator()(HttpRequest& req, Extensions& ext) const {
    return run(state_, index_, req, ext);
}

rt::Task<tarnel::Result<HttpResponse>> Next::run(std::shared_ptr<const detail::ClientState> state, std::size_t index,
                                                 HttpRequest& req, Extensions& ext) {
    if (index < state->layers.size())
        co_return co_await state->layers[index]->handle(req, ext, Next(state, index + 1));
    if (state->stop) {
        auto stoppable = until_stopped(state, req);
        co_return co_await std::move(stoppable);
    }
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

#include "tarnel_net/http/HttpClientBuilder.hpp"

#include "tarnel_net/http/ClientState.hpp"
#include "tarnel_net/http/CurlEngine.hpp"
#include "tarnel_net/http/HttpClient.hpp"

namespace tarnel::net {

HttpClientBuilder& HttpClientBuilder::user_agent(std::string text) {
    options_.user_agent = std::move(text);
    return *this;
}

HttpClientBuilder& HttpClientBuilder::default_header(std::string name, std::string value) {
    options_.default_headers.set(std::move(name), std::move(value));
    return *this;
}

HttpClientBuilder& HttpClientBuilder::no_proxy() {
    options_.proxy = ProxyMode::None;
    return *this;
}

HttpClientBuilder& HttpClientBuilder::connect_timeout(std::chrono::milliseconds d) {
    options_.connect_timeout = d;
    return *this;
}

HttpClientBuilder& HttpClientBuilder::timeout(std::chrono::milliseconds d) {
    options_.timeout = d;
    return *this;
}

HttpClientBuilder& HttpClientBuilder::stall_limit(StallLimit limit) {
    options_.stall = limit;
    return *this;
}

HttpClientBuilder& HttpClientBuilder::max_redirects(unsigned limit) {
    options_.max_redirects = limit;
    return *this;
}

HttpClientBuilder& HttpClientBuilder::decompression(Decompression mode) {
    options_.decompression = mode;
    return *this;
}

HttpClientBuilder& HttpClientBuilder::max_body_size(std::size_t bytes) {
    options_.max_body_size = bytes;
    return *this;
}

HttpClientBuilder& HttpClientBuilder::with(std::shared_ptr<HttpMiddleware> layer) {
    layers_.push_back(std::move(layer));
    return *this;
}

HttpClientBuilder& HttpClientBuilder::own_connection_pool(unsigned max_host_connections, TransferThread thread) {
    own_pool_ = max_host_connections;
    own_pool_thread_ = thread;
    return *this;
}

HttpClientBuilder& HttpClientBuilder::stopped_by(rt::CancellationToken stop) {
    stop_ = std::move(stop);
    return *this;
}

HttpClient HttpClientBuilder::build() const {
    std::shared_ptr<detail::CurlEngine> engine;
    if (own_pool_) engine = std::make_shared<detail::CurlEngine>(*own_pool_, own_pool_thread_);
    return HttpClient(
        std::make_shared<const detail::ClientState>(detail::ClientState{options_, layers_, std::move(engine), stop_}));
}

}  // namespace tarnel::net

#pragma once
// Client of the product's own account service: trades a Microsoft id token for
// the service's token.

#include <string>

#include "tarnel_app/managers/account/api/Records.hpp"
#include "tarnel_net/http/HttpClient.hpp"

namespace tarnel::account::api {

class TokenExchangeError final : public ErrorValue {
public:
    enum class Kind { InvalidToken, ServiceUnavailable, Network, RequestFailed };

    static TokenExchangeError invalid_token() { return TokenExchangeError(Kind::InvalidToken, 401, {}); }
    static TokenExchangeError service_unavailable(int status) { return {Kind::ServiceUnavailable, status, {}}; }
    static TokenExchangeError network(std::string error) { return {Kind::Network, 0, std::move(error)}; }
    static TokenExchangeError request_failed(int status, std::string body) {
        return {Kind::RequestFailed, status, std::move(body)};
    }

    Kind kind() const { return kind_; }
    // True only when the service said the token is no longer valid; the other
    // kinds are transient and say nothing about the stored token.
    bool is_rejection() const { return kind_ == Kind::InvalidToken; }

    std::string display() const override;
    std::string_view type_name() const override { return "TokenExchangeError"; }

private:
    TokenExchangeError(Kind kind, int status, std::string text) : kind_(kind), status_(status), text_(std::move(text)) {}
    Kind kind_;
    int status_;
    std::string text_;
};

struct VxlTokenAnswer {
    Token access_token;
};
BOOST_DESCRIBE_STRUCT(VxlTokenAnswer, (), (access_token))

class VXLAccountTask {
public:
    VXLAccountTask() = default;
    VXLAccountTask(net::HttpClient client, std::string base_url)
        : client_(std::move(client)), base_url_(std::move(base_url)) {}

    // POST "/v1/auth/token" with the id token as bearer. Fails with a
    // TokenExchangeError (on top of the transport error for Network).
    rt::Task<Result<VxlTokenAnswer>> exchange_token(Token id_token) const;

private:
    net::HttpClient client_;
    std::string base_url_;
};

}  // namespace tarnel::account::api

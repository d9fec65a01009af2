/*
 * Builds requests and gives HTTP methods their wire names. The get and post factories go through
 * make, which fills in method, URL and body and leaves the other fields at their defaults.
 */
#include "tarnel_net/http/HttpRequest.hpp"

namespace tarnel::net {

TARNEL_DEFAULT_SPECIAL_MEMBERS(HttpRequest);

std::string_view to_string(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Head: return "HEAD";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Patch: return "PATCH";
        case HttpMethod::Delete: return "DELETE";
        case HttpMethod::Options: return "OPTIONS";
    }
    return "GET";
}

HttpRequest HttpRequest::make(HttpMethod method, std::string url, std::string body) {
    HttpRequest req;
    req.method = method;
    req.url = std::move(url);
    req.body = std::move(body);
    return req;
}

HttpRequest HttpRequest::get(std::string url) { return make(HttpMethod::Get, std::move(url)); }

HttpRequest HttpRequest::post(std::string url, std::string body) {
    return make(HttpMethod::Post, std::move(url), std::move(body));
}

// The two overloads let a chain start from a named request or from a temporary, as in
// HttpRequest::get(url).header(name, value).
HttpRequest& HttpRequest::header(std::string name, std::string value) & {
    headers.set(std::move(name), std::move(value));
    return *this;
}

HttpRequest&& HttpRequest::header(std::string name, std::string value) && {
    headers.set(std::move(name), std::move(value));
    // Refers to the same object rather than a new one, so a chain on a temporary must be moved
    // into a request within the same full expression.
    return std::move(*this);
}

HttpRequest& HttpRequest::with_body(std::string data) & {
    body = std::move(data);
    return *this;
}

HttpRequest&& HttpRequest::with_body(std::string data) && {
    body = std::move(data);
    return std::move(*this);
}

}  // namespace tarnel::net

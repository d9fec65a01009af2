#pragma once
// Typed errors of the HTTP client.

#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::net {

enum class HttpErrorKind { Connect, Timeout, Resolve, Tls, Io, TooLarge, Aborted, Other };

std::string_view to_string(HttpErrorKind kind);

// A request that got no complete response.
// Displays as "error sending request for url (<url>): <message>".
class HttpError final : public ErrorValue {
public:
    HttpError(HttpErrorKind kind, std::string url, std::string message, std::string detail = {});

    HttpErrorKind kind() const { return kind_; }
    const std::string& url() const { return url_; }
    const std::string& message() const { return message_; }
    // curl's own description, when it says more than `message`.
    const std::string& detail() const { return detail_; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "HttpError"; }

private:
    HttpErrorKind kind_;
    std::string url_;
    std::string message_;
    std::string detail_;
};

// A response whose status is 400 or more, for callers that treat it as a failure.
// Displays as "HTTP status client error (404 Not Found) for url (<url>)".
class HttpStatusError final : public ErrorValue {
public:
    HttpStatusError(int status, std::string url) : status_(status), url_(std::move(url)) {}

    int status() const { return status_; }
    const std::string& url() const { return url_; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "HttpStatusError"; }

private:
    int status_;
    std::string url_;
};

// Canonical reason phrase of a status code ("" when unknown).
std::string_view reason_phrase(int status);
// The status with its reason phrase: "404 Not Found", "599 <unknown status code>".
std::string status_text(int status);

}  // namespace tarnel::net

#pragma once
// The error of a failed request to an outside HTTP service, naming the address
// and what went wrong, and the decoding of JSON answers into typed values. An
// answer that is not the expected JSON shows an excerpt around the failure
// point, and is reported to crash reporting a limited number of times per call
// site (three, then two after every 24-hour block).
//
//   auto project = json_with_context_reporting<Project>(std::move(response), "modrinth::get_project");

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_net/http/HttpResponse.hpp"

namespace tarnel {

struct RequestContext {
    std::optional<std::string> url;  // absent when the failure carries no address

    // The URL, or "<no url>".
    std::string display() const;
};

// The HTTP client itself reported a body decoding failure.
struct UnknownDecodeError {};
struct JsonDecodeError {
    std::string ctx;  // excerpt around the failure point
    std::size_t line = 0;
    std::size_t column = 0;
    std::string source;  // the JSON reader's message with its position
};
using DecodeDetails = std::variant<UnknownDecodeError, JsonDecodeError>;

struct UnexpectedStatus {
    std::uint16_t status = 0;
    std::optional<std::string> details;
};
struct TimedOut {};
struct ConnectionFailed {};
struct MalformedResponse {
    DecodeDetails details;
};
struct UnknownRequestFailure {
    std::string text;  // what the client said (curl's own words), never a debug record
};
using RequestErrorKind = std::variant<UnexpectedStatus, TimedOut, ConnectionFailed, MalformedResponse, UnknownRequestFailure>;

class RequestError final : public ErrorValue {
public:
    RequestError(RequestContext context, RequestErrorKind error) : context(std::move(context)), error(std::move(error)) {}

    // For an answer whose status the caller rejects.
    static RequestError from_status(const net::HttpResponse& response);
    // From a failure of the HTTP client (found anywhere in `error`'s chain).
    static RequestError from_error(const Error& error);
    static RequestError from_json_decode_error(const serde::JsonError& error, std::string_view text,
                                               const RequestContext& context);

    bool is_malformed() const { return std::holds_alternative<MalformedResponse>(error); }

    // "request error for <url>: <kind>"
    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "RequestError"; }

    RequestContext context;
    RequestErrorKind error;
};

// Reports a malformed-answer error to crash reporting under `label` (rate
// limited per label) and returns it unchanged; other kinds pass untouched.
RequestError report_volatile_malformed(RequestError error, std::string_view label);

namespace detail {
// The rate limit of report_volatile_malformed: true when an occurrence of
// `label` at `now` is to be reported (and counts towards the limit).
bool volatile_report_allowed(std::string_view label, std::chrono::system_clock::time_point now);

Result<std::string> checked_json_body(net::HttpResponse& response);
RequestError decode_failure(const Error& error, std::string_view body, const RequestContext& context);
}  // namespace detail

// Decodes the answer as JSON into T: a 400 to 599 status fails as UnexpectedStatus,
// a body that does not decode as MalformedResponse with an excerpt.
template <class T>
Result<T> json_with_context(net::HttpResponse response) {
    auto body = detail::checked_json_body(response);
    if (!body.ok()) return std::move(body).error();
    auto decoded = serde::from_str<T>(*body);
    if (!decoded.ok()) return Error(detail::decode_failure(decoded.error(), *body, RequestContext{response.url}));
    return decoded;
}

// json_with_context, reporting a malformed answer under `label` (a fixed text of the call site).
template <class T>
Result<T> json_with_context_reporting(net::HttpResponse response, std::string_view label) {
    auto decoded = json_with_context<T>(std::move(response));
    if (decoded.ok()) return decoded;
    if (const auto* failure = decoded.error().template find<RequestError>())
        return Error(report_volatile_malformed(*failure, label));
    return decoded;
}

}  // namespace tarnel

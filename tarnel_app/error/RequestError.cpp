#include "tarnel_app/error/RequestError.hpp"

#include <map>

#include "tarnel_app/error/JsonContext.hpp"
#include "tarnel_core/crash/CrashReporter.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/http/HttpError.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel {
namespace {

constexpr std::string_view kRequestErrorLog = "tarnel_app::error::request";
constexpr std::size_t kExcerptLimit = 400;
constexpr auto kBlockLength = std::chrono::seconds(86400);

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

std::string quote_text(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string status_text(std::uint16_t status) {
    auto reason = net::reason_phrase(status);
    return std::to_string(status) + " " + (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

std::string display_details(const DecodeDetails& details) {
    return std::visit(Overload{
                          [](const UnknownDecodeError&) -> std::string { return "Unknown decode error"; },
                          [](const JsonDecodeError& j) {
                              return "Unable to deserialise json object at " + std::to_string(j.line) + ":" +
                                     std::to_string(j.column) + ". Context (failure point marked by `<~~`) `" + j.ctx +
                                     "` Caused by: " + j.source;
                          },
                      },
                      details);
}

std::string display_kind(const RequestErrorKind& kind) {
    return std::visit(
        Overload{
            [](const UnexpectedStatus& s) {
                return "unexpected status received: " + status_text(s.status) +
                       ": details: " + (s.details ? "Some(" + quote_text(*s.details) + ")" : std::string("None"));
            },
            [](const TimedOut&) -> std::string { return "connection timed out"; },
            [](const ConnectionFailed&) -> std::string { return "connection failed"; },
            [](const MalformedResponse& m) { return "malformed response: " + display_details(m.details); },
            [](const UnknownRequestFailure& u) { return "unknown curl error: " + u.text; },
        },
        kind);
}

std::string debug_kind(const RequestErrorKind& kind) {
    return std::visit(
        Overload{
            [](const UnexpectedStatus& s) {
                return "UnexpectedStatus { status: " + std::to_string(s.status) +
                       ", details: " + (s.details ? "Some(" + quote_text(*s.details) + ")" : std::string("None")) + " }";
            },
            [](const TimedOut&) -> std::string { return "Timeout"; },
            [](const ConnectionFailed&) -> std::string { return "ConnectionFailed"; },
            [](const MalformedResponse& m) -> std::string {
                if (std::holds_alternative<UnknownDecodeError>(m.details))
                    return "MalformedResponse { details: UnknownDecodeError }";
                const auto& j = std::get<JsonDecodeError>(m.details);
                return "MalformedResponse { details: JsonDecodeError { ctx: " + quote_text(j.ctx) +
                       ", line: " + std::to_string(j.line) + ", column: " + std::to_string(j.column) +
                       ", source: " + quote_text(j.source) + " } }";
            },
            [](const UnknownRequestFailure& u) { return "Unknown(" + quote_text(u.text) + ")"; },
        },
        kind);
}

struct TrackerEntry {
    std::uint8_t count = 0;
    std::chrono::system_clock::time_point blocked_until{};  // the epoch: never blocked yet
};

using Tracker = rt::Locked<std::map<std::string, TrackerEntry, std::less<>>>;

Tracker& tracker() {
    static Tracker* t = new Tracker();  // lives for the whole process
    return *t;
}

}  // namespace

std::string RequestContext::display() const { return url ? *url : std::string("<no url>"); }

std::string RequestError::display() const { return "request error for " + context.display() + ": " + display_kind(error); }

std::string RequestError::debug() const {
    return "RequestError { context: RequestContext { url: " + (context.url ? "Some(" + quote_text(*context.url) + ")" : std::string("None")) +
           " }, error: " + debug_kind(error) + " }";
}

RequestError RequestError::from_status(const net::HttpResponse& response) {
    return RequestError(RequestContext{response.url}, UnexpectedStatus{static_cast<std::uint16_t>(response.status), std::nullopt});
}

RequestError RequestError::from_error(const Error& error) {
    if (const auto* status = error.find<net::HttpStatusError>())
        return RequestError(RequestContext{status->url()},
                            UnexpectedStatus{static_cast<std::uint16_t>(status->status()), std::nullopt});
    const auto* http = error.find<net::HttpError>();
    RequestContext context{http && !http->url().empty() ? std::optional<std::string>(http->url()) : std::nullopt};
    if (http && http->kind() == net::HttpErrorKind::Timeout) return RequestError(std::move(context), TimedOut{});
    if (http && (http->kind() == net::HttpErrorKind::Connect || http->kind() == net::HttpErrorKind::Resolve ||
                 http->kind() == net::HttpErrorKind::Tls))
        return RequestError(std::move(context), ConnectionFailed{});
    // The context names the address; the client's words say what went wrong.
    return RequestError(std::move(context), UnknownRequestFailure{http ? http->message() : error.display_chain()});
}

RequestError RequestError::from_json_decode_error(const serde::JsonError& error, std::string_view text,
                                                  const RequestContext& context) {
    return RequestError(context, MalformedResponse{JsonDecodeError{get_json_context(error, text, kExcerptLimit), error.line,
                                                                   error.column, error.display()}});
}

namespace detail {

bool volatile_report_allowed(std::string_view label, std::chrono::system_clock::time_point now) {
    auto entries = tracker().lock();
    auto it = entries->find(label);
    if (it == entries->end()) it = entries->emplace(std::string(label), TrackerEntry{}).first;
    TrackerEntry& entry = it->second;
    if (entry.blocked_until > now) return false;
    if (entry.count == 2) {
        entry.count = 0;
        entry.blocked_until = now + kBlockLength;
    }
    ++entry.count;
    return true;
}

Result<std::string> checked_json_body(net::HttpResponse& response) {
    if (response.status >= 400 && response.status <= 599) return Error(RequestError::from_status(response));
    return std::move(response.body);
}

RequestError decode_failure(const Error& error, std::string_view body, const RequestContext& context) {
    if (const auto* json = error.find<serde::JsonError>()) return RequestError::from_json_decode_error(*json, body, context);
    return RequestError(context, MalformedResponse{UnknownDecodeError{}});
}

}  // namespace detail

RequestError report_volatile_malformed(RequestError error, std::string_view label) {
    if (!error.is_malformed()) return error;
    const Error chain = Error(RequestError(error)).context("Caught volatile error: '" + std::string(label) + "'");
    if (!detail::volatile_report_allowed(label, std::chrono::system_clock::now())) {
        TLOG_EVENT_ERROR(kRequestErrorLog, {log::msg("Did not report volatile error (type: '{}') due to too many repeated occurances", label),
                                   {"error", log::Display{chain.debug()}}});
        return error;
    }
    const std::string id = crash::capture_error(chain);
    TLOG_EVENT_WARN(kRequestErrorLog, {log::msg("Reported volatile error (type '{}') with id {}", label, id),
                              {"error", log::Display{chain.debug()}}});
    return error;
}

}  // namespace tarnel

/*
 * Turns failed requests and error statuses into text. An HttpError covers a request that got no
 * complete response, an HttpStatusError one that was answered with a failing status. Both offer a
 * one-line display and a multi-line debug form. The status wording comes from reason_phrase, which
 * yields an empty view for codes it doesn't list, so its callers choose their own fallback.
 */
#include "tarnel_net/http/HttpError.hpp"

namespace tarnel::net {

std::string_view to_string(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::Connect: return "Connect";
        case HttpErrorKind::Timeout: return "Timeout";
        case HttpErrorKind::Resolve: return "Resolve";
        case HttpErrorKind::Tls: return "Tls";
        case HttpErrorKind::Io: return "Io";
        case HttpErrorKind::TooLarge: return "TooLarge";
        case HttpErrorKind::Aborted: return "Aborted";
        case HttpErrorKind::Other: return "Other";
    }
    // Reached only by a value outside the enumerators. With no default label above, compilers can
    // warn when a new kind lacks a case.
    return "Other";
}

HttpError::HttpError(HttpErrorKind kind, std::string url, std::string message, std::string detail)
    : kind_(kind), url_(std::move(url)), message_(std::move(message)), detail_(std::move(detail)) {}

// Leaves out detail_, which only debug() shows.
std::string HttpError::display() const { return "error sending request for url (" + url_ + "): " + message_; }

std::string HttpError::debug() const {
    std::string out = "HttpError {\n    kind: " + std::string(to_string(kind_)) + ",\n    url: \"" + url_ +
                      "\",\n    message: \"" + message_ + "\",\n";
    // The detail line appears only when there is something to show, so an empty detail leaves
    // three fields.
    if (!detail_.empty()) out += "    detail: \"" + detail_ + "\",\n";
    return out + "}";
}

std::string HttpStatusError::display() const {
    // Splits at 500 alone: 499 reads as client, 500 and everything above as server.
    std::string_view klass = status_ < 500 ? "client" : "server";
    std::string out = "HTTP status ";
    out.append(klass).append(" error (").append(std::to_string(status_));
    // The space belongs to the phrase, so an unlisted code leaves no gap: 599 gives "HTTP status
    // server error (599) for url (...)".
    if (auto reason = reason_phrase(status_); !reason.empty()) out.append(" ").append(reason);
    out.append(") for url (").append(url_).append(")");
    return out;
}

std::string HttpStatusError::debug() const {
    return "HttpStatusError {\n    status: " + std::to_string(status_) + ",\n    url: \"" + url_ + "\",\n}";
}

// The views point at string literals, so callers may keep them without copying.
std::string_view reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

std::string status_text(int status) {
    const auto phrase = reason_phrase(status);
    // Unlike HttpStatusError::display, this puts a placeholder where the phrase is unknown.
    return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

}  // namespace tarnel::net

#pragma once
// An outgoing HTTP request: what middleware layers see and may change.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpHeaders.hpp"
#include "tarnel_core/OutOfLine.hpp"

namespace tarnel::net {

struct HttpResponse;
class TransferLimit;

enum class HttpMethod { Get, Head, Post, Put, Patch, Delete, Options };

std::string_view to_string(HttpMethod method);

// Receives the body chunk by chunk instead of buffering it. `head` holds the
// final status, headers and URL (its body stays empty). Runs on the transfer
// thread: keep it short and never block on the async runtime. Returning an
// error aborts the transfer; the send then fails with that error as the cause.
using BodySink = std::function<tarnel::Result<void>(const HttpResponse& head, std::string_view chunk)>;

// Supplies the request body chunk by chunk (an upload): stores up to `size`
// bytes in `buffer` and yields how many, 0 at the end. Runs on the transfer
// thread like a BodySink; returning an error aborts the transfer, which then
// fails with that error as the cause.
using BodySource = std::function<tarnel::Result<std::size_t>(char* buffer, std::size_t size)>;

struct HttpRequest {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(HttpRequest);

    HttpMethod method = HttpMethod::Get;
    std::string url;
    HttpHeaders headers;
    std::string body;
    // Per-request overrides of the client's time-outs.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::chrono::milliseconds> connect_timeout;
    // Redirects followed (the client's limit when unset); 0: none, the 3xx answer is returned.
    std::optional<unsigned> max_redirects;
    // Limit of a buffered body (the client's limit when unset); ignored with a sink.
    std::optional<std::size_t> max_body_size;
    BodySink sink;
    // How many body bytes the sink should get, when known: small bodies are
    // then received in a small buffer instead of one sized for large files.
    std::optional<std::uint64_t> expected_body_size;
    // Streams the body instead of sending `body`; `source_length`, when known,
    // is sent as its Content-Length (otherwise the body is chunked).
    BodySource source;
    std::optional<std::uint64_t> source_length;
    // Runs the request within the group's cap (see TransferLimit); none: at once.
    std::shared_ptr<TransferLimit> limit;

    static HttpRequest get(std::string url);
    static HttpRequest post(std::string url, std::string body);
    static HttpRequest make(HttpMethod method, std::string url, std::string body = {});

    // Fluent setters; `header` replaces any entry of the same name.
    HttpRequest& header(std::string name, std::string value) &;
    HttpRequest&& header(std::string name, std::string value) &&;
    HttpRequest& with_body(std::string data) &;
    HttpRequest&& with_body(std::string data) &&;
};

}  // namespace tarnel::net

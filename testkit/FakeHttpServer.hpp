#pragma once
// A loopback HTTP/1.1 server for tests of code that calls outside services.
// Runs on its own thread; routes map a method and a path (or path prefix) to a
// fixed answer, a file or a handler; every request is recorded; faults can be
// injected per route. Fakes of different services bind different loopback
// addresses (127.0.0.2, 127.0.0.3, ...) so their host names differ.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel::testkit {

enum class FakeFault {
    None,
    Reset,              // close the connection without answering (TCP reset)
    Hang,               // never answer; the connection stays open until the server stops
    TruncateBody,       // announce the full length, send half of the body, close
    CorruptBody,        // full length, but every byte of the body flipped
    LongContentLength,  // the whole body, with a Content-Length 100 bytes larger, then close
    Trickle,            // the head at once, then the body 64 bytes every 100 ms (above any stall floor)
};

struct FakeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // before answering
    FakeFault fault = FakeFault::None;
    // Sent with chunked transfer coding: no Content-Length announces its size.
    bool chunked = false;
    // A handler's 200 answers Range requests from its body as file routes do
    // (fixed answers always do), honouring If-Range against its ETag or
    // Last-Modified header.
    bool ranges = false;

    static FakeResponse text(std::string body, int status = 200);
    static FakeResponse json(std::string body, int status = 200);
    static FakeResponse with_status(int status, std::string body = {});
    FakeResponse& header(std::string name, std::string value) &;
    FakeResponse&& header(std::string name, std::string value) &&;
    FakeResponse& unsized() &;
    FakeResponse&& unsized() &&;
    FakeResponse& with_ranges() &;
    FakeResponse&& with_ranges() &&;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    std::string query;  // after '?', undecoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::size_t connection = 0;  // serial number of the connection it came on

    // First value of a header (name without case).
    std::optional<std::string> header(std::string_view name) const;
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;
    struct Impl;

    // Handle to adjust one route; the route lives as long as the server.
    class Route {
    public:
        Route& delay(std::chrono::milliseconds d);
        Route& fault(FakeFault f);
        // Answers with `status` (and no body) instead of the route's answer.
        Route& fail_with(int status);
        // The delay, fault and status set on the route apply to the next
        // `count` requests only, then the route answers normally again.
        Route& times(unsigned count);
        // Clears the delay, fault and status set on the route.
        Route& heal();
        // Answers Range requests with the whole body (200).
        Route& ignore_ranges();
        // Answers carry a strong ETag of their body; an If-Range naming
        // another one gets the whole body (200), as after a change.
        Route& with_etag();

    private:
        friend class FakeHttpServer;
        Route(Impl* impl, std::size_t index) : impl_(impl), index_(index) {}
        Impl* impl_;
        std::size_t index_;
    };

    // Binds `host` (a loopback address) on an ephemeral port and starts serving.
    explicit FakeHttpServer(std::string host = "127.0.0.1");
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    const std::string& host() const;
    unsigned short port() const;
    std::string base_url() const;  // "http://127.0.0.2:40123"
    std::string url(std::string_view path) const;

    // Method "*" matches any method; a GET route also answers HEAD. Exact routes
    // win over prefix routes, longer prefixes over shorter ones, later over earlier.
    Route route(std::string method, std::string path, FakeResponse response);
    Route route(std::string method, std::string path, Handler handler);
    Route route_prefix(std::string method, std::string prefix, FakeResponse response);
    Route route_prefix(std::string method, std::string prefix, Handler handler);
    // Serves a file (read at request time), with Range support.
    Route route_file(std::string method, std::string path, std::filesystem::path file);
    // Serves `dir`/<rest of path> for GET requests under `prefix` (404 when missing).
    Route route_dir(std::string prefix, std::filesystem::path dir);

    // Stops listening (connections are refused) / listens again on the same port.
    void refuse_connections();
    void accept_connections();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    std::size_t request_count() const;
    // Waits until at least `count` requests have arrived.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
    void clear_requests();

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnel::testkit

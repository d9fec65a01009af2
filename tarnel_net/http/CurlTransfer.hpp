#pragma once
// Internal: one request on a curl easy handle. Built on the caller's thread,
// then touched only by the curl thread until it completes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClientOptions.hpp"
#include "tarnel_net/http/HttpError.hpp"
#include "tarnel_net/http/HttpRequest.hpp"
#include "tarnel_net/http/HttpResponse.hpp"

namespace tarnel::net::detail {

// Receives the outcome of a transfer exactly once (or never, if dropped).
class TransferCompletion {
public:
    virtual ~TransferCompletion() = default;
    virtual void complete(tarnel::Result<HttpResponse> result) = 0;
};

class CurlTransfer {
public:
    // Prepares the easy handle; fails only when curl cannot make one.
    static tarnel::Result<std::shared_ptr<CurlTransfer>> create(const HttpClientOptions& options,
                                                               const HttpRequest& req);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    std::uint64_t id() const { return id_; }
    CURL* easy() const { return easy_; }
    const std::string& url() const { return url_; }
    const std::shared_ptr<TransferLimit>& limit() const { return limit_; }
    // The answer's status and headers so far (transfer thread).
    int status() const;
    const HttpHeaders& headers() const { return response_.headers; }
    void set_completion(std::shared_ptr<TransferCompletion> completion) { completion_ = std::move(completion); }
    // Marks the transfer cancelled (any thread); the engine checks it when adding.
    void request_cancel() { cancelled_.store(true); }
    bool cancel_requested() const { return cancelled_.load(); }

    // Called on the curl thread once curl is done with the handle.
    void finish(CURLcode code);
    // Completes with an error without consulting curl.
    void fail(HttpErrorKind kind, std::string message);

private:
    CurlTransfer() = default;
    void configure(const HttpClientOptions& options, const HttpRequest& req);
    tarnel::Error error_for(CURLcode code) const;
    void complete(tarnel::Result<HttpResponse> result);
    void capture_head();
    void reserve_body(std::string_view name, std::string_view value);

    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_body(char* data, size_t size, size_t count, void* self);
    static size_t on_read(char* data, size_t size, size_t count, void* self);

    std::uint64_t id_ = 0;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    std::string url_;
    std::shared_ptr<TransferLimit> limit_;
    std::string body_;
    std::string method_;
    BodySink sink_;
    BodySource source_;
    std::optional<tarnel::Error> source_error_;
    std::size_t max_body_ = 0;
    HttpResponse response_;
    bool head_captured_ = false;
    bool too_large_ = false;
    std::optional<tarnel::Error> sink_error_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    std::shared_ptr<TransferCompletion> completion_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace tarnel::net::detail

#include "tarnel_net/http/CurlTransfer.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Descriptors.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_net/http/HttpError.hpp"

namespace tarnel::net::detail {
namespace {

constexpr long kSinkBufferSize = 256 * 1024;
constexpr long kMinBufferSize = 16 * 1024;  // curl's default

long sink_buffer_size(std::optional<std::uint64_t> expected) {
    if (!expected || *expected >= static_cast<std::uint64_t>(kSinkBufferSize)) return kSinkBufferSize;
    const auto rounded = (static_cast<long>(*expected) + kMinBufferSize - 1) / kMinBufferSize * kMinBufferSize;
    return std::max(rounded, kMinBufferSize);
}

std::atomic<std::uint64_t> g_next_id{1};

// libcurl wants the process-wide init before the first handle.
void global_init() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

HttpErrorKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT: return HttpErrorKind::Connect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpErrorKind::Resolve;
        case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::Timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT: return HttpErrorKind::Tls;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_READ_ERROR:
        case CURLE_WRITE_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_WEIRD_SERVER_REPLY: return HttpErrorKind::Io;
        case CURLE_FILESIZE_EXCEEDED: return HttpErrorKind::TooLarge;
        case CURLE_ABORTED_BY_CALLBACK: return HttpErrorKind::Aborted;
        default: return HttpErrorKind::Other;
    }
}

// Easy handles of finished transfers, reset, for the next ones: a fresh
// handle costs its setup and, on its first transfer, its receive buffer.
class EasyPool {
public:
    CURL* take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                CURL* e = free_.back();
                free_.pop_back();
                return e;
            }
        }
        return curl_easy_init();
    }

    void give(CURL* e) {
        curl_easy_reset(e);
        {
            std::lock_guard lock(mutex_);
            if (free_.size() < kKept) {
                free_.push_back(e);
                return;
            }
        }
        curl_easy_cleanup(e);
    }

private:
    static constexpr std::size_t kKept = 32;
    std::mutex mutex_;
    std::vector<CURL*> free_;
};

// Never destroyed: transfers may end during the exit.
EasyPool& easy_pool() {
    static EasyPool* pool = new EasyPool();
    return *pool;
}

int keep_socket_from_children(void*, curl_socket_t fd, curlsocktype) {
    return platform::set_close_on_exec(fd).ok() ? CURL_SOCKOPT_OK : CURL_SOCKOPT_ERROR;
}

}  // namespace

tarnel::Result<std::shared_ptr<CurlTransfer>> CurlTransfer::create(const HttpClientOptions& options,
                                                                  const HttpRequest& req) {
    global_init();
    std::shared_ptr<CurlTransfer> t(new CurlTransfer());
    t->id_ = g_next_id.fetch_add(1);
    t->url_ = req.url;
    t->limit_ = req.limit;
    t->easy_ = easy_pool().take();
    if (!t->easy_) return HttpError(HttpErrorKind::Other, req.url, "could not create a transfer handle");
    t->configure(options, req);
    return t;
}

CurlTransfer::~CurlTransfer() {
    if (easy_) easy_pool().give(easy_);
    if (header_list_) curl_slist_free_all(header_list_);
}

void CurlTransfer::configure(const HttpClientOptions& options, const HttpRequest& req) {
    CURL* e = easy_;
    body_ = req.body;
    sink_ = req.sink;
    source_ = req.source;
    max_body_ = req.max_body_size.value_or(options.max_body_size);
    method_ = std::string(to_string(req.method));

    curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    // curl opens its sockets without close-on-exec; pooled ones live long.
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &keep_socket_from_children);

    if (const unsigned redirects = req.max_redirects.value_or(options.max_redirects); redirects > 0) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(redirects));
    }
    if (options.proxy == ProxyMode::None) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    }
    const auto connect = req.connect_timeout.value_or(options.connect_timeout);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, connect.count())));
    if (auto d = req.timeout ? req.timeout : options.timeout)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, d->count())));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<std::size_t>(1, options.stall.floor)));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<long long>(1, options.stall.period.count())));
    if (!sink_) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_));
    // Bodies streamed to a sink (downloads) are read in large pieces: each
    // piece costs a wake-up of the transfer loop, a write and a digest update.
    // A body of known length gets a buffer just large enough to take it in
    // one piece (up to the limit): a large buffer for a small body, allocated
    // and freed per transfer, costs page faults and the return of its pages.
    if (sink_) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, sink_buffer_size(req.expected_body_size));

    // A ranged request must get the stored bytes; an explicit Accept-Encoding
    // means the caller decodes.
    if (options.decompression == Decompression::On && !req.headers.contains("Range") &&
        !req.headers.contains("Accept-Encoding"))
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

    bool sends_body = !body_.empty() || req.method == HttpMethod::Post || req.method == HttpMethod::Put ||
                      req.method == HttpMethod::Patch;
    if (req.method == HttpMethod::Head) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (req.method == HttpMethod::Get && !sends_body) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (req.method == HttpMethod::Post) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    if (source_) {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &CurlTransfer::on_read);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        if (req.source_length)
            curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*req.source_length));
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_.c_str());
    } else if (sends_body && req.method != HttpMethod::Head) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.data());
    }

    for (const auto& [name, value] : req.headers) {
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        header_list_ = curl_slist_append(header_list_, line.c_str());
    }
    // No implicit form content type and no 100-continue round trip.
    if (sends_body && !req.headers.contains("Content-Type"))
        header_list_ = curl_slist_append(header_list_, "Content-Type:");
    if (!req.headers.contains("Expect")) header_list_ = curl_slist_append(header_list_, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list_);
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const size_t len = size * count;
    std::string_view line = text::trim_ascii(std::string_view(data, len));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response starts (after a redirect or an interim 1xx answer).
        t->response_.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        const std::string_view name = text::trim_ascii(line.substr(0, colon));
        const std::string_view value = text::trim_ascii(line.substr(colon + 1));
        if (!t->sink_) t->reserve_body(name, value);
        t->response_.headers.add(std::string(name), std::string(value));
    }
    return len;
}

// A body kept in memory is grown once to its announced length (within the
// limit) rather than piece by piece as curl hands it over.
void CurlTransfer::reserve_body(std::string_view name, std::string_view value) {
    if (!iequals(name, "content-length")) return;
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec != std::errc() || end != value.data() + value.size() || length > max_body_) return;
    response_.body.reserve(static_cast<std::size_t>(length));
}

int CurlTransfer::status() const {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

void CurlTransfer::capture_head() {
    response_.status = status();
    char* effective = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
    response_.url = effective ? effective : url_;
    head_captured_ = true;
}

size_t CurlTransfer::on_body(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const size_t len = size * count;
    if (t->sink_) {
        if (!t->head_captured_) t->capture_head();
        try {
            auto r = t->sink_(t->response_, std::string_view(data, len));
            if (!r) {
                t->sink_error_ = std::move(r).error();
                return 0;
            }
        } catch (const std::exception& ex) {
            t->sink_error_ = tarnel::Error::msg(std::string("body sink failed: ") + ex.what());
            return 0;
        } catch (...) {
            t->sink_error_ = tarnel::Error::msg("body sink failed");
            return 0;
        }
        return len;
    }
    if (t->response_.body.size() + len > t->max_body_) {
        t->too_large_ = true;
        return 0;
    }
    t->response_.body.append(data, len);
    return len;
}

size_t CurlTransfer::on_read(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    try {
        auto r = t->source_(data, size * count);
        if (r) return *r;
        t->source_error_ = std::move(r).error();
    } catch (const std::exception& ex) {
        t->source_error_ = tarnel::Error::msg(std::string("body source failed: ") + ex.what());
    } catch (...) {
        t->source_error_ = tarnel::Error::msg("body source failed");
    }
    return CURL_READFUNC_ABORT;
}

tarnel::Error CurlTransfer::error_for(CURLcode code) const {
    if (source_error_)
        return tarnel::Error::wrap(HttpError(HttpErrorKind::Aborted, url_, "the body source stopped the transfer"),
                                   *source_error_);
    if (sink_error_) return tarnel::Error::wrap(HttpError(HttpErrorKind::Aborted, url_, "the body sink stopped the transfer"), *sink_error_);
    if (too_large_ || code == CURLE_FILESIZE_EXCEEDED)
        return HttpError(HttpErrorKind::TooLarge, url_,
                         "response body is larger than " + std::to_string(max_body_) + " bytes");
    const HttpErrorKind kind = kind_of(code);
    std::string detail = error_buffer_[0] ? std::string(error_buffer_) : std::string(curl_easy_strerror(code));
    if (kind == HttpErrorKind::Connect) {
        long os_errno = 0;
        curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
        if (os_errno != 0) return HttpError(kind, url_, std::strerror(static_cast<int>(os_errno)), std::move(detail));
    }
    return HttpError(kind, url_, std::move(detail));
}

void CurlTransfer::finish(CURLcode code) {
    if (code != CURLE_OK) return complete(error_for(code));
    capture_head();
    complete(std::move(response_));
}

void CurlTransfer::fail(HttpErrorKind kind, std::string message) { complete(HttpError(kind, url_, std::move(message))); }

void CurlTransfer::complete(tarnel::Result<HttpResponse> result) {
    if (auto c = std::move(completion_)) c->complete(std::move(result));
}

}  // namespace tarnel::net::detail

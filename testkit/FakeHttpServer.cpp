/*
 * Serves HTTP/1.1 from coroutines on a single I/O thread. The accept loop starts a session per
 * connection, which parses a request, records it, works out the answer from the route table, then
 * waits, applies the fault and writes. Routes and recorded requests are shared with the test
 * threads under one mutex. The acceptor and the session map have no lock: once the thread runs,
 * they are touched there, through run_on_io when a test asks, until the destructor has joined it.
 */
#include "testkit/FakeHttpServer.hpp"

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "tarnel_net/http/HttpError.hpp"
#include "tarnel_net/http/HttpHeaders.hpp"

namespace tarnel::testkit {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
// Awaited operations return their error code in a tuple instead of throwing, so a session can
// break out of its loop and still reach its cleanup.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

enum class RouteKind { Fixed, Handler, File, Dir };

// One row of the route table: what to match, where the answer comes from, and the behaviour
// injected through a Route handle. The kind decides which of fixed, handler and file is used; for
// Dir, file holds the root directory.
struct RouteEntry {
    std::string method;
    std::string path;
    bool prefix = false;
    RouteKind kind = RouteKind::Fixed;
    FakeResponse fixed;
    FakeHttpServer::Handler handler;
    std::filesystem::path file;
    // Injected behaviour.
    std::chrono::milliseconds delay{0};
    FakeFault fault = FakeFault::None;
    std::optional<int> fail_status;
    // Requests left before the injected delay, fault and status are cleared; with no value they
    // stay until changed.
    std::optional<unsigned> remaining;
    bool ignore_ranges = false;
    bool etag = false;
};

RouteEntry entry(std::string method, std::string path, bool prefix, RouteKind kind) {
    RouteEntry e;
    e.method = std::move(method);
    e.path = std::move(path);
    e.prefix = prefix;
    e.kind = kind;
    return e;
}

// The HEAD rule goes one way: a GET route answers HEAD, but a HEAD route does not answer GET.
bool method_matches(const std::string& route, const std::string& request) {
    return route == "*" || route == request || (request == "HEAD" && route == "GET");
}

// A file that cannot be opened gives nullopt, an empty one an empty string: inserting no
// characters only sets the failbit of os, and str() still works.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// Applies a single "bytes=" range to a 200 answer (206 or 416); other forms are ignored.
void apply_range(const std::string& range, FakeResponse& res) {
    // Another unit or a list of ranges leaves the answer as a full 200.
    if (range.rfind("bytes=", 0) != 0 || range.find(',') != std::string::npos) return;
    const std::string bounds = range.substr(6);
    const auto dash = bounds.find('-');
    if (dash == std::string::npos) return;
    const std::size_t len = res.body.size();
    std::size_t first = 0;
    // Last is an inclusive position. The check for an empty body keeps len - 1 from wrapping
    // around to the largest size_t.
    std::size_t last = len == 0 ? 0 : len - 1;
    try {
        if (dash == 0) {
            // A suffix range counts from the end: "bytes=-3" on a 10-byte body gives first = 7 and
            // keeps last = 9. A suffix longer than the body selects all of it.
            const std::size_t suffix = std::stoull(bounds.substr(1));
            first = suffix >= len ? 0 : len - suffix;
        } else {
            first = std::stoull(bounds.substr(0, dash));
            // An end past the body is clamped: "bytes=2-99" on 10 bytes becomes 2-9. An open end,
            // "bytes=2-", keeps last at 9 too.
            if (dash + 1 < bounds.size()) last = std::min<std::size_t>(last, std::stoull(bounds.substr(dash + 1)));
        }
    } catch (const std::exception&) {
        // stoull throws on text without a leading number and on overflow. Nothing in res has been
        // changed yet, so the full 200 stands.
        return;
    }
    if (first >= len || first > last) {
        res.status = 416;
        res.body.clear();
        res.headers.emplace_back("Content-Range", "bytes */" + std::to_string(len));
        return;
    }
    res.status = 206;
    res.headers.emplace_back("Content-Range",
                             "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(len));
    // Both ends are inclusive, hence the + 1: 2-4 takes three bytes from offset 2.
    res.body = res.body.substr(first, last - first + 1);
}

std::optional<std::string> header_of(const FakeResponse& res, std::string_view name) {
    for (const auto& [k, v] : res.headers)
        if (net::iequals(k, name)) return v;
    return std::nullopt;
}

bool has_header(const FakeResponse& res, std::string_view name) { return header_of(res, name).has_value(); }

// A Range request is served from the body unless its If-Range names another
// version than the answer's ETag (or Last-Modified).
bool range_applies(const RecordedRequest& req, const FakeResponse& res) {
    auto condition = req.header("If-Range");
    if (!condition) return true;
    // A value starting with a quote or W/ is an entity tag; anything else is taken as a date and
    // compared with Last-Modified as plain text, without parsing it.
    auto current = header_of(res, condition->rfind("\"", 0) == 0 || condition->rfind("W/", 0) == 0 ? "ETag" : "Last-Modified");
    // Without a matching header in the answer the condition fails and the whole body is sent. A
    // weak tag fails even when the texts are equal, since ranges need a strong match.
    return current && *current == *condition && condition->rfind("W/", 0) != 0;
}

// A strong ETag of the body.
// The standard library's hash, compiled optimized: megabytes of body cost a
// sanitized test little.
std::string etag_of(const std::string& body) {
    // std::hash is only required to give equal results within one run of the program, so these
    // tags should not be stored as expected values in a test.
    const std::uint64_t h = std::hash<std::string_view>{}(body);
    // Needs 19 bytes: two quotes, 16 hex digits and the terminating NUL.
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
    return text;
}

constexpr std::size_t kTrickleBytes = 64;
constexpr auto kTricklePause = std::chrono::milliseconds(100);

// Without a length: chunked transfer coding.
std::string serialize_head(const FakeResponse& res, std::optional<std::size_t> content_length, bool keep_alive) {
    std::string reason(net::reason_phrase(res.status));
    if (reason.empty()) reason = "Unknown";
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason + "\r\n";
    // Framing headers set by a route or handler are dropped, because the lines below write the
    // ones that fit what is really sent; two differing lengths would make the message ambiguous.
    for (const auto& [k, v] : res.headers)
        if (!net::iequals(k, "Content-Length") && !net::iequals(k, "Transfer-Encoding")) out += k + ": " + v + "\r\n";
    if (content_length) out += "Content-Length: " + std::to_string(*content_length) + "\r\n";
    else out += "Transfer-Encoding: chunked\r\n";
    if (!keep_alive) out += "Connection: close\r\n";
    return out + "\r\n";
}

// Splits the body into chunks of at most 16384 bytes with their sizes in hex. 20000 bytes become a
// chunk "4000" and a chunk "e20" (3616 bytes), then the closing "0". An empty body yields just
// that closing chunk, as a zero-sized one earlier would end the message.
std::string chunked(std::string_view body) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 16384) {
        const auto piece = body.substr(at, 16384);
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size;
        out.append(piece);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

// State behind the server and its Route handles. It sits at a fixed heap address, which the
// coroutines and handles point to.
struct FakeHttpServer::Impl {
    std::string host;
    // Zero lets the system choose a port on the first listen(), which stores the choice here; a
    // later listen() then binds the same one and URLs already handed out stay valid.
    unsigned short port = 0;
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
    // Keeps io->run() from returning when no operation is pending, as after refuse_connections()
    // with no session open.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;

    // I/O thread only.
    std::optional<tcp::acceptor> acceptor;
    // Points at sockets owned by the session coroutine frames. A session adds its entry at the
    // start and erases it before its frame goes away.
    std::map<std::size_t, tcp::socket*> sessions;
    std::size_t next_connection = 0;

    // Guards routes and requests; mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::vector<RouteEntry> routes;
    std::vector<RecordedRequest> requests;

    // Called by the constructor before the I/O thread exists, and afterwards only on that thread.
    void listen() {
        tcp::endpoint ep(asio::ip::make_address(host), port);
        acceptor.emplace(*io);
        acceptor->open(ep.protocol());
        // Lets the same port be bound again while earlier connections on it are still in
        // TIME_WAIT.
        acceptor->set_option(asio::socket_base::reuse_address(true));
        acceptor->bind(ep);
        acceptor->listen();
        port = acceptor->local_endpoint().port();
        asio::co_spawn(*io, accept_loop(), asio::detached);
    }

    // Runs f on the I/O thread and blocks until it is done, which is what makes capturing f and
    // done by reference valid. It must not be called from a route handler: that already occupies
    // the I/O thread, so the posted job could never start.
    void run_on_io(std::function<void()> f) {
        std::promise<void> done;
        asio::post(*io, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

    awaitable<void> accept_loop() {
        for (;;) {
            if (!acceptor || !acceptor->is_open()) co_return;
            auto [ec, socket] = co_await acceptor->async_accept(use_tuple);
            // Closing the acceptor completes the pending accept with an error, which ends this
            // loop. listen() starts a fresh one when connections are accepted again.
            if (ec) co_return;
            asio::co_spawn(*io, session(std::move(socket), ++next_connection), asio::detached);
        }
    }

    // Call with the mutex held and use the pointer only while holding it: adding a route may
    // reallocate the vector. Exact routes are searched from the back, so the latest one wins and a
    // test can override an earlier answer.
    RouteEntry* find_route(const std::string& method, const std::string& path) {
        for (auto it = routes.rbegin(); it != routes.rend(); ++it)
            if (!it->prefix && it->path == path && method_matches(it->method, method)) return &*it;
        RouteEntry* best = nullptr;
        // Prefixes are compared as plain text, so "/a" also matches "/ab". For "/a/b/c" the route
        // "/a/b" beats "/a"; the >= lets the later of two equally long ones win.
        for (auto& r : routes)
            if (r.prefix && path.rfind(r.path, 0) == 0 && method_matches(r.method, method) &&
                (!best || r.path.size() >= best->path.size()))
                best = &r;
        return best;
    }

    // Works out the answer; handlers run without the lock held.
    FakeResponse answer(const RecordedRequest& req) {
        RouteEntry route;
        {
            std::lock_guard lock(mutex);
            RouteEntry* found = find_route(req.method, req.path);
            if (!found) return FakeResponse::text("no route for " + req.method + " " + req.path, 404);
            // The copy lets the lock go before a handler runs, so the handler may call locking
            // methods such as requests(). It also keeps the injected behaviour for this request
            // when the table entry is cleared just below.
            route = *found;
            // With times(2) the first request lowers the counter to 1. The second brings it to 0
            // and clears the table entry, yet is still answered from the faulty copy; the third
            // finds a normal route.
            if (found->remaining && *found->remaining > 0 && --*found->remaining == 0) {
                found->delay = std::chrono::milliseconds(0);
                found->fault = FakeFault::None;
                found->fail_status.reset();
                found->remaining.reset();
            }
        }
        FakeResponse res;
        switch (route.kind) {
            case RouteKind::Fixed: res = route.fixed; break;
            case RouteKind::Handler:
                try {
                    res = route.handler(req);
                } catch (const std::exception& ex) {
                    res = FakeResponse::text(std::string("handler failed: ") + ex.what(), 500);
                }
                break;
            case RouteKind::File:
            case RouteKind::Dir: {
                // For prefix "/files/" the path "/files/a/b.txt" leaves "a/b.txt", which is
                // appended to the directory.
                auto file = route.kind == RouteKind::File ? route.file : route.file / req.path.substr(route.path.size());
                auto data = read_file(file);
                // This returns before the steps below, so a missing fixture shows up as a plain
                // 404 without the route's delay, fault or status.
                if (!data) return FakeResponse::text("missing fixture " + file.string(), 404);
                res.body = std::move(*data);
                res.headers = {{"Content-Type", "application/octet-stream"}, {"Accept-Ranges", "bytes"}};
                break;
            }
        }
        // The tag has to be computed before a range cuts the body: it identifies the whole
        // content, and range_applies compares If-Range with it.
        if (route.etag && res.status == 200 && !has_header(res, "ETag")) res.headers.emplace_back("ETag", etag_of(res.body));
        // A handler's answer is cut only if it asked for that with with_ranges(); otherwise the
        // handler deals with Range itself. Answers other than 200 are left whole.
        if ((route.kind != RouteKind::Handler || res.ranges) && res.status == 200 && !route.ignore_ranges)
            if (auto range = req.header("Range"); range && range_applies(req, res)) apply_range(*range, res);
        // Delays add up: 50 ms from a handler and 100 ms from its route give 150 ms. A fault set
        // on the route replaces the answer's own.
        res.delay += route.delay;
        if (route.fault != FakeFault::None) res.fault = route.fault;
        // Applied last so that it overrides a 206 or 416 too. The headers gathered so far are
        // kept.
        if (route.fail_status) {
            res.status = *route.fail_status;
            res.body.clear();
        }
        return res;
    }

    void record(const RecordedRequest& req) {
        std::lock_guard lock(mutex);
        requests.push_back(req);
        cv.notify_all();
    }

    // Reads one request through the parser over plain reads (Beast's composed
    // read costs a great deal to compile and adds nothing here).
    static awaitable<boost::system::error_code> read_request(tcp::socket& socket, boost::beast::flat_buffer& buffer,
                                                             http::request_parser<http::string_body>& parser) {
        // Lets one put() go on from the header into the body instead of stopping after the header.
        parser.eager(true);
        boost::system::error_code ec;
        while (!parser.is_done()) {
            // The buffer outlives a single request, so bytes that arrived together with the
            // previous one are parsed before the socket is read again.
            if (buffer.size() > 0) {
                const auto used = parser.put(buffer.data(), ec);
                buffer.consume(used);
                if (!ec && used > 0) continue;
                // need_more only says that the buffered part is incomplete. The unconsumed bytes
                // stay in the buffer and the next read appends to them.
                if (ec && ec != http::error::need_more) co_return ec;
                ec = {};
            }
            auto [rec, n] = co_await socket.async_read_some(buffer.prepare(65536), use_tuple);
            buffer.commit(n);
            // The peer closed in the middle of a request: put_eof decides whether the message may
            // end there. A close before any byte of a request returns eof below, the normal end of
            // a kept-alive connection.
            if (rec == asio::error::eof && parser.got_some() && n == 0) {
                parser.put_eof(ec);
                if (ec) co_return ec;
                continue;
            }
            if (rec) co_return rec;
        }
        co_return ec;
    }

    awaitable<void> session(tcp::socket socket, std::size_t connection) {
        // The socket is a parameter held in the coroutine frame, so this address stays valid until
        // the session ends.
        sessions[connection] = &socket;
        boost::beast::flat_buffer buffer;
        asio::steady_timer timer(socket.get_executor());
        for (;;) {
            // A parser handles a single message, so each round makes a new one, while buffer stays
            // outside the loop to keep bytes read ahead.
            http::request_parser<http::string_body> parser;
            // 256 MiB, well above Beast's default for request bodies, so large uploads can be
            // tested.
            parser.body_limit(std::uint64_t{256} << 20);
            const auto ec = co_await read_request(socket, buffer, parser);
            if (ec) break;
            const auto& msg = parser.get();
            RecordedRequest req;
            req.method = std::string(msg.method_string());
            req.target = std::string(msg.target());
            const auto q = req.target.find('?');
            // For "/a?b=1" the path is "/a" and the query "b=1". Without '?' q is npos and substr
            // returns the whole target.
            req.path = req.target.substr(0, q);
            if (q != std::string::npos) req.query = req.target.substr(q + 1);
            for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
            req.body = msg.body();
            req.connection = connection;
            // Recorded before the answer is worked out, so a request that is later reset or left
            // hanging still counts, and a handler finds its own request in the list.
            record(req);

            FakeResponse res = answer(req);
            if (res.delay.count() > 0) {
                timer.expires_after(res.delay);
                co_await timer.async_wait(use_tuple);
            }
            // refuse_connections() may have closed the socket during the delay.
            if (!socket.is_open()) break;
            if (res.fault == FakeFault::Hang) {
                // The pending wait holds the frame, and with it the socket, until the destructor
                // destroys the io_context.
                timer.expires_after(std::chrono::hours(24));
                co_await timer.async_wait(use_tuple);
                break;
            }
            if (res.fault == FakeFault::Reset) {
                boost::system::error_code ignored;
                // Lingering for zero seconds makes close() drop the connection with a TCP reset
                // instead of an orderly end.
                socket.set_option(asio::socket_base::linger(true, 0), ignored);
                socket.close(ignored);
                break;
            }
            const bool head_only = req.method == "HEAD";
            // With these faults the client waits for bytes that never come, so only the close
            // shows it that the body is short.
            const bool closes = res.fault == FakeFault::TruncateBody || res.fault == FakeFault::LongContentLength;
            const bool keep_alive = msg.keep_alive() && !closes;
            // Taken before the body is altered: a truncated 1000-byte body is announced as 1000
            // and sent as 500, while LongContentLength announces 1100 and sends 1000.
            std::size_t length = res.body.size();
            if (res.fault == FakeFault::TruncateBody) res.body.resize(res.body.size() / 2);
            if (res.fault == FakeFault::LongContentLength) length += 100;
            if (res.fault == FakeFault::CorruptBody)
                for (char& c : res.body) c = static_cast<char>(~c);
            if (!has_header(res, "Content-Type") && !res.body.empty())
                res.headers.emplace_back("Content-Type", "text/plain");
            std::string bytes = serialize_head(res, res.chunked ? std::nullopt : std::optional(length), keep_alive);
            // HEAD gets the same head as GET, including the length of the body it does not
            // receive.
            std::string body = head_only ? std::string() : res.chunked ? chunked(res.body) : std::move(res.body);
            // Head and body normally go out in one write; for Trickle the head goes alone and the
            // loop below sends the body.
            if (res.fault != FakeFault::Trickle) bytes += body;
            auto [wec, written] = co_await asio::async_write(socket, asio::buffer(bytes), use_tuple);
            if (wec) break;
            if (res.fault == FakeFault::Trickle) {
                bool sent = true;
                // Each piece follows a pause: 200 bytes go out as 64, 64, 64 and 8 over about 400
                // ms. A failed write, as when the client gives up, ends the session.
                for (std::size_t at = 0; at < body.size() && sent; at += kTrickleBytes) {
                    timer.expires_after(kTricklePause);
                    co_await timer.async_wait(use_tuple);
                    const std::size_t n = std::min(kTrickleBytes, body.size() - at);
                    auto [tec, tn] = co_await asio::async_write(socket, asio::buffer(body.data() + at, n), use_tuple);
                    sent = !tec;
                }
                if (!sent) break;
            }
            if (!keep_alive) break;
        }
        boost::system::error_code ignored;
        // Reached from every break, also after the socket was closed elsewhere, hence the ignored
        // errors. Erasing the entry before the frame ends keeps refuse_connections() from
        // following a dangling pointer.
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        socket.close(ignored);
        sessions.erase(connection);
    }

    // Routes are only ever appended, so the returned index stays valid for the Route handle, where
    // a pointer would not survive a reallocation.
    std::size_t add_route(RouteEntry entry) {
        std::lock_guard lock(mutex);
        routes.push_back(std::move(entry));
        return routes.size() - 1;
    }

    template <class F>
    void edit(std::size_t index, F f) {
        // f runs under the lock, so it must not call anything that locks the mutex again. A
        // request that has already copied its route keeps the old settings.
        std::lock_guard lock(mutex);
        f(routes[index]);
    }
};

FakeResponse FakeResponse::text(std::string body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return r;
}

FakeResponse FakeResponse::json(std::string body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", "application/json");
    return r;
}

FakeResponse FakeResponse::with_status(int status, std::string body) { return text(std::move(body), status); }

// Appends without replacing, so a repeated name is sent twice, while lookups find the first. The
// two overloads let a chain on a temporary move the response along instead of copying it.
FakeResponse& FakeResponse::header(std::string name, std::string value) & {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

FakeResponse&& FakeResponse::header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

FakeResponse& FakeResponse::unsized() & {
    chunked = true;
    return *this;
}

// Inside the body *this is an lvalue, so this calls the & overload and not itself.
FakeResponse&& FakeResponse::unsized() && { return std::move(unsized()); }

FakeResponse& FakeResponse::with_ranges() & {
    ranges = true;
    return *this;
}

FakeResponse&& FakeResponse::with_ranges() && { return std::move(with_ranges()); }

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (net::iequals(k, name)) return v;
    return std::nullopt;
}

// A setter takes effect at once and locks separately, so a request arriving in the middle of a
// chain of setters may see only part of it.
FakeHttpServer::Route& FakeHttpServer::Route::delay(std::chrono::milliseconds d) {
    impl_->edit(index_, [&](RouteEntry& r) { r.delay = d; });
    return *this;
}

FakeHttpServer::Route& FakeHttpServer::Route::fault(FakeFault f) {
    impl_->edit(index_, [&](RouteEntry& r) { r.fault = f; });
    return *this;
}

FakeHttpServer::Route& FakeHttpServer::Route::fail_with(int status) {
    impl_->edit(index_, [&](RouteEntry& r) { r.fail_status = status; });
    return *this;
}

// When the count runs out, delay, fault and status are cleared, as heal() does at once;
// ignore_ranges and with_etag stay in force.
FakeHttpServer::Route& FakeHttpServer::Route::times(unsigned count) {
    impl_->edit(index_, [&](RouteEntry& r) { r.remaining = count; });
    return *this;
}

FakeHttpServer::Route& FakeHttpServer::Route::heal() {
    impl_->edit(index_, [&](RouteEntry& r) {
        r.delay = std::chrono::milliseconds(0);
        r.fault = FakeFault::None;
        r.fail_status.reset();
        r.remaining.reset();
    });
    return *this;
}

FakeHttpServer::Route& FakeHttpServer::Route::ignore_ranges() {
    impl_->edit(index_, [&](RouteEntry& r) { r.ignore_ranges = true; });
    return *this;
}

FakeHttpServer::Route& FakeHttpServer::Route::with_etag() {
    impl_->edit(index_, [&](RouteEntry& r) { r.etag = true; });
    return *this;
}

// The order matters: the work guard exists before run() starts, and listening on the calling
// thread means that port() is valid on return and that a failed bind throws before there is a
// thread to join.
FakeHttpServer::FakeHttpServer(std::string host) : impl_(std::make_unique<Impl>()) {
    impl_->host = std::move(host);
    impl_->work.emplace(impl_->io->get_executor());
    impl_->listen();
    impl_->thread = std::thread([io = impl_->io.get()] { io->run(); });
}

// stop() makes run() return without waiting for open sessions. Only after the join may this thread
// touch the acceptor and sessions, and the acceptor has to go before the io_context it uses.
FakeHttpServer::~FakeHttpServer() {
    impl_->work.reset();
    impl_->io->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->acceptor.reset();
    impl_->sessions.clear();
    impl_->io.reset();  // drops the suspended sessions and their sockets
}

const std::string& FakeHttpServer::host() const { return impl_->host; }
unsigned short FakeHttpServer::port() const { return impl_->port; }
std::string FakeHttpServer::base_url() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port); }
std::string FakeHttpServer::url(std::string_view path) const { return base_url() + std::string(path); }

FakeHttpServer::Route FakeHttpServer::route(std::string method, std::string path, FakeResponse response) {
    RouteEntry e = entry(std::move(method), std::move(path), false, RouteKind::Fixed);
    e.fixed = std::move(response);
    return Route(impl_.get(), impl_->add_route(std::move(e)));
}

FakeHttpServer::Route FakeHttpServer::route(std::string method, std::string path, Handler handler) {
    RouteEntry e = entry(std::move(method), std::move(path), false, RouteKind::Handler);
    e.handler = std::move(handler);
    return Route(impl_.get(), impl_->add_route(std::move(e)));
}

FakeHttpServer::Route FakeHttpServer::route_prefix(std::string method, std::string prefix, FakeResponse response) {
    RouteEntry e = entry(std::move(method), std::move(prefix), true, RouteKind::Fixed);
    e.fixed = std::move(response);
    return Route(impl_.get(), impl_->add_route(std::move(e)));
}

FakeHttpServer::Route FakeHttpServer::route_prefix(std::string method, std::string prefix, Handler handler) {
    RouteEntry e = entry(std::move(method), std::move(prefix), true, RouteKind::Handler);
    e.handler = std::move(handler);
    return Route(impl_.get(), impl_->add_route(std::move(e)));
}

FakeHttpServer::Route FakeHttpServer::route_file(std::string method, std::string path, std::filesystem::path file) {
    RouteEntry e = entry(std::move(method), std::move(path), false, RouteKind::File);
    e.file = std::move(file);
    return Route(impl_.get(), impl_->add_route(std::move(e)));
}

FakeHttpServer::Route FakeHttpServer::route_dir(std::string prefix, std::filesystem::path dir) {
    // Registered for GET, which by method_matches covers HEAD as well.
    RouteEntry e = entry("GET", std::move(prefix), true, RouteKind::Dir);
    e.file = std::move(dir);
    return Route(impl_.get(), impl_->add_route(std::move(e)));
}

// Returns once the acceptor and the open connections are closed, so a client that connects
// afterwards is refused.
void FakeHttpServer::refuse_connections() {
    impl_->run_on_io([impl = impl_.get()] {
        boost::system::error_code ignored;
        if (impl->acceptor) impl->acceptor->close(ignored);
        impl->acceptor.reset();
        // Pooled keep-alive connections would bypass the refusal.
        for (auto& [id, socket] : impl->sessions) socket->close(ignored);
    });
}

void FakeHttpServer::accept_connections() {
    impl_->run_on_io([impl = impl_.get()] {
        // Does nothing while already listening.
        if (!impl->acceptor) impl->listen();
    });
}

// Returns a copy, because the I/O thread may append to the list as soon as the lock is released.
std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<RecordedRequest> FakeHttpServer::requests_to(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->requests)
        if (r.path == path) out.push_back(r);
    return out;
}

std::size_t FakeHttpServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

// The condition is checked before waiting, so requests that came earlier count and the call can
// return at once; false means the timeout passed. It tells that requests arrived, not that they
// were answered.
bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->cv.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

// Counting for wait_for_requests() starts again from zero; connection numbers and the counters set
// with times() go on.
void FakeHttpServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace tarnel::testkit

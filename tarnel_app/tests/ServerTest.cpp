#include "tarnel_app/http/Server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <thread>
#include <vector>

#include "platform/UsableCores.hpp"
#include "tarnel_app/api/rpc/cors.hpp"
#include "tarnel_app/http/Router.hpp"
#include "tarnel_app/http/WebSocket.hpp"
#include "tarnel_app/tests/support/RawClient.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/log/LogSetup.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel::http {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using testing::client_frame;
using testing::RawClient;
using testing::server_frame;
using testing::status_of;

// Plain answers, one that throws, a slow one, an event stream and a WebSocket that describes
// each message it receives ("text 5"), behind the CORS layer.
Handler test_app() {
    Router r;
    r.get("/", [](Request&) -> rt::Task<Reply> { co_return Reply(Response::text(200, "hello")); });
    r.post("/echo", [](Request& req) -> rt::Task<Reply> { co_return Reply(Response::text(200, req.body)); });
    r.get("/throws", [](Request&) -> rt::Task<Reply> {
        throw std::runtime_error("the handler's own fault");
        co_return Reply(Response::text(200, "unreachable"));
    });
    r.get("/slow", [](Request&) -> rt::Task<Reply> {
        co_await rt::sleep(1s);
        co_return Reply(Response::text(200, "late"));
    });
    r.get("/events", [](Request&) -> rt::Task<Reply> {
        co_return Reply::stream([](EventStream& events) -> rt::Task<void> {
            co_await rt::sleep(1s);
            auto sent = co_await events.send("tick", "1");
            if (!sent.ok()) co_return;
            co_await rt::sleep(1h);
        });
    });
    r.get("/ws", [](Request&) -> rt::Task<Reply> {
        co_return Reply::upgrade([](WebSocket ws) -> rt::Task<void> {
            for (;;) {
                auto msg = co_await ws.read();
                if (!msg.ok()) co_return;
                std::string kind = msg->kind == WsMessage::Kind::Text ? "text " : "binary ";
                auto sent = co_await ws.send_text(kind + std::to_string(msg->data.size()));
                if (!sent.ok()) co_return;
            }
        });
    });
    r.layer(api::cors_layer);
    return r.into_handler();
}

// The test application served in-process until the fixture stops it.
struct TestServer {
    rt::Runtime runtime{2};
    rt::TaskGroup serving{runtime.executor()};
    std::uint16_t port = 0;

    explicit TestServer(ServerLimits limits = {}) {
        tcp::acceptor acceptor(runtime.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = acceptor.local_endpoint().port();
        serving.spawn([](tcp::acceptor a, ServerLimits l) -> rt::Task<void> {
            (void)co_await serve(std::move(a), test_app(), l);
        }(std::move(acceptor), limits), "serve");
    }
    ~TestServer() { stop(); }
    // Ends serving; returns once serve() has returned.
    void stop() {
        serving.cancel();
        runtime.block_on(serving.wait());
    }
};

ServerLimits short_limits() {
    ServerLimits limits;
    limits.first_byte_timeout = limits.idle_timeout = limits.header_timeout = limits.body_timeout = 300ms;
    return limits;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string close_payload(std::uint16_t code, std::string_view reason = {}) {
    std::string out{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return out.append(reason);
}

TEST(Server, SlowOrIdleConnectionsAreClosed) {
    TestServer server(short_limits());
    struct Case {
        const char* name;
        std::string sent;
        std::string answer;  // before the close
    } cases[] = {
        {"nothing sent", "", ""},
        {"headers unfinished", "GET / HTTP/1.1\r\nHost: a\r\n", ""},
        {"body unfinished", "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nabc", ""},
        {"kept alive, then idle", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
    };
    for (const auto& c : cases) {
        RawClient client(server.port);
        client.send(c.sent);
        auto received = client.until_closed();
        ASSERT_TRUE(received) << c.name << ": still open";
        EXPECT_TRUE(received->starts_with(c.answer)) << c.name << ": " << *received;
        if (c.answer.empty()) {
            EXPECT_EQ(*received, "") << c.name;
        }
    }
}

TEST(Server, RequestLimitsHoldOnAConnectionWaitingUnderTheLongerIdleLimit) {
    // Kept alive under a one-minute idle limit, a request that stalls is closed
    // at its own short limit all the same; nor is the connection, once it has
    // spoken, held to the short limit of a new connection's first byte.
    ServerLimits limits;
    limits.first_byte_timeout = limits.header_timeout = limits.body_timeout = 300ms;
    TestServer server(limits);
    struct Case {
        const char* name;
        std::string stalled;
    } cases[] = {
        {"headers unfinished", "GET / HTTP/1.1\r\nHost: a\r\n"},
        {"body unfinished", "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nabc"},
    };
    for (const auto& c : cases) {
        RawClient client(server.port);
        client.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
        ASSERT_EQ(status_of(client.read_head().value_or("")), 200u) << c.name;
        ASSERT_EQ(client.read_exactly(5), "hello") << c.name;
        client.send(c.stalled);
        EXPECT_EQ(client.until_closed(10s), "") << c.name << ": still open";
    }

    // A request whose headers came in two reads ran under the short limit: the
    // quiet spell after its answer is held to the idle limit, not to that one.
    RawClient client(server.port);
    client.send("GET / HTTP/1.1\r\nHost: a\r\n");
    std::this_thread::sleep_for(50ms);
    client.send("\r\n");
    ASSERT_EQ(status_of(client.read_head().value_or("")), 200u);
    ASSERT_EQ(client.read_exactly(5), "hello");
    std::this_thread::sleep_for(900ms);
    client.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(status_of(client.read_head().value_or("")), 200u) << "closed while idle";
    EXPECT_EQ(client.read_exactly(5), "hello");
}

TEST(Server, SlowHandlersWebSocketsAndEventStreamsOutlastTheLimits) {
    TestServer server(short_limits());
    RawClient slow(server.port);
    slow.send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");
    RawClient ws(server.port);
    ASSERT_EQ(status_of(ws.upgrade("/ws").value_or("")), 101u);
    RawClient events(server.port);
    events.send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");

    EXPECT_EQ(status_of(slow.read_head().value_or("")), 200u);
    EXPECT_EQ(slow.read_exactly(4), "late");
    auto head = events.read_head();
    ASSERT_TRUE(head);
    EXPECT_NE(lower(*head).find("content-type: text/event-stream"), std::string::npos) << *head;
    const std::string tick = "event: tick\ndata: 1\n\n";
    EXPECT_EQ(events.read_exactly(tick.size()), tick);
    // The WebSocket has been quiet for longer than any HTTP limit.
    ws.send(client_frame(0x81, "still"));
    EXPECT_EQ(ws.read_exactly(server_frame(0x81, "text 5").size()), server_frame(0x81, "text 5"));
}

TEST(Server, RefusalsPassThroughTheApplicationLayers) {
    ServerLimits limits;
    limits.max_body = 1024;
    TestServer server(limits);
    const std::string origin = "Origin: http://localhost:1420\r\n";
    struct Case {
        const char* name;
        std::string sent;
        unsigned status;
        std::vector<std::string> headers;  // lower case
        bool closes = true;
    } cases[] = {
        {"body too large", "POST /echo HTTP/1.1\r\nHost: a\r\n" + origin + "Content-Length: 2048\r\n\r\n" + std::string(2048, 'x'),
         413, {"connection: close"}},
        {"chunked body too large",
         "POST /echo HTTP/1.1\r\nHost: a\r\n" + origin + "Transfer-Encoding: chunked\r\n\r\n800\r\n" + std::string(2048, 'x') + "\r\n0\r\n\r\n",
         413, {"connection: close"}},
        {"upgrade path without upgrade", "GET /ws HTTP/1.1\r\nHost: a\r\n" + origin + "\r\n", 400, {}, false},
        {"unsupported WebSocket version",
         "GET /ws HTTP/1.1\r\nHost: a\r\n" + origin +
             "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n",
         426, {"sec-websocket-version: 13", "connection: close"}},
        {"upgrade without key",
         "GET /ws HTTP/1.1\r\nHost: a\r\n" + origin + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n",
         400, {"connection: close"}},
    };
    for (const auto& c : cases) {
        RawClient client(server.port);
        client.send(c.sent);
        auto head = client.read_head();
        ASSERT_TRUE(head) << c.name;
        EXPECT_EQ(status_of(*head), c.status) << c.name << ": " << *head;
        const std::string h = lower(*head);
        EXPECT_NE(h.find("access-control-allow-origin: http://localhost:1420\r\n"), std::string::npos) << c.name << ": " << *head;
        EXPECT_NE(h.find("vary: origin, access-control-request-method, access-control-request-headers\r\n"), std::string::npos)
            << c.name;
        for (const auto& expected : c.headers) EXPECT_NE(h.find(expected + "\r\n"), std::string::npos) << c.name << ": " << expected;
        if (c.closes) {
            EXPECT_TRUE(client.until_closed()) << c.name << ": not closed";
        }
    }
}

TEST(Server, AThrowingHandlerAnswers500AndIsLoggedWithItsRoute) {
    testing::TempDir dir;
    // Only errors are written: the line is there at error level or not at all.
    const testkit::ScopedEnv log_filter("TARNEL_TEST_LOG", "error");
    auto guard = log::setup_logger(dir.path(), "TARNEL_TEST_LOG");
    ASSERT_TRUE(guard.ok());
    TestServer server;
    RawClient client(server.port);
    client.send("GET /throws?x=1 HTTP/1.1\r\nHost: a\r\n\r\n");
    auto head = client.read_head();
    ASSERT_TRUE(head);
    EXPECT_EQ(status_of(*head), 500u) << *head;
    log::flush_logs();
    const std::string logs = testing::read_logs(dir.path());
    EXPECT_NE(logs.find("The handler of GET /throws failed: the handler's own fault"), std::string::npos) << logs;
}

TEST(Server, WebSocketMessages) {
    ServerLimits limits;
    limits.max_ws_message = 64;
    TestServer server(limits);
    RawClient client(server.port);
    auto head = client.upgrade("/ws");
    ASSERT_TRUE(head);
    ASSERT_EQ(status_of(*head), 101u) << *head;
    // The sample handshake of RFC 6455.
    EXPECT_NE(head->find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << *head;
    struct Exchange {
        const char* name;
        std::string sent;
        std::string answer;
    } exchanges[] = {
        {"text", client_frame(0x81, "hello"), server_frame(0x81, "text 5")},
        {"binary", client_frame(0x82, "ab"), server_frame(0x81, "binary 2")},
        {"empty", client_frame(0x81, ""), server_frame(0x81, "text 0")},
        {"text that is not UTF-8", client_frame(0x81, "\xff\xfe{"), server_frame(0x81, "text 3")},
        {"fragments with a ping between", client_frame(0x01, "he") + client_frame(0x89, "p") + client_frame(0x80, "llo"),
         server_frame(0x8A, "p") + server_frame(0x81, "text 5")},
        {"at the size limit", client_frame(0x82, std::string(64, 'x')), server_frame(0x81, "binary 64")},
        {"unsolicited pong ignored", client_frame(0x8A, "") + client_frame(0x81, "a"), server_frame(0x81, "text 1")},
    };
    for (const auto& e : exchanges) {
        client.send(e.sent);
        EXPECT_EQ(client.read_exactly(e.answer.size()), e.answer) << e.name;
    }
}

TEST(Server, WebSocketCloseIsAnsweredWithAValidCode) {
    TestServer server;
    struct Case {
        const char* name;
        std::string payload;
        std::uint16_t answer;
    } cases[] = {
        {"no code", "", 1000},
        {"normal", close_payload(1000), 1000},
        {"going away with reason", close_payload(1001, "bye"), 1001},
        {"internal error", close_payload(1011), 1011},
        {"application range start", close_payload(3000), 3000},
        {"application range end", close_payload(4999), 4999},
        {"one byte", std::string(1, '\x03'), 1002},
        {"below range", close_payload(999), 1002},
        {"reserved 1004", close_payload(1004), 1002},
        {"no status 1005", close_payload(1005), 1002},
        {"abnormal 1006", close_payload(1006), 1002},
        {"reserved 1015", close_payload(1015), 1002},
        {"unassigned 2999", close_payload(2999), 1002},
        {"beyond range 5000", close_payload(5000), 1002},
        {"largest 65535", close_payload(65535), 1002},
        {"reason not UTF-8", close_payload(1000, "\xff"), 1007},
    };
    for (const auto& c : cases) {
        RawClient client(server.port);
        ASSERT_EQ(status_of(client.upgrade("/ws").value_or("")), 101u) << c.name;
        client.send(client_frame(0x88, c.payload));
        EXPECT_EQ(client.until_closed(), server_frame(0x88, close_payload(c.answer))) << c.name;
    }
}

TEST(Server, WebSocketProtocolErrorsFailTheConnection) {
    ServerLimits limits;
    limits.max_ws_message = 64;
    TestServer server(limits);
    struct Case {
        const char* name;
        std::string sent;
        std::uint16_t code;
    } cases[] = {
        {"unmasked frame", "\x81\x02hi", 1002},
        {"reserved bit", client_frame(0xC1, "hi"), 1002},
        {"unknown opcode", client_frame(0x83, ""), 1002},
        {"continuation first", client_frame(0x80, "x"), 1002},
        {"new message inside a message", client_frame(0x01, "a") + client_frame(0x81, "b"), 1002},
        {"fragmented control frame", client_frame(0x09, ""), 1002},
        {"control frame over 125 bytes", client_frame(0x89, std::string(126, 'x')), 1002},
        {"message over the limit", client_frame(0x02, std::string(40, 'x')) + client_frame(0x80, std::string(40, 'x')), 1009},
    };
    for (const auto& c : cases) {
        RawClient client(server.port);
        ASSERT_EQ(status_of(client.upgrade("/ws").value_or("")), 101u) << c.name;
        client.send(c.sent);
        EXPECT_EQ(client.until_closed(), server_frame(0x88, close_payload(c.code))) << c.name;
    }
}

TEST(Server, QuietWebSocketIsPingedAndClosedOnlyWhenThePeerIsGone) {
    ServerLimits limits;
    limits.ws_idle_timeout = 2s;  // pinged after 1 s of quiet
    TestServer server(limits);
    const std::string ping = server_frame(0x89, "");
    RawClient live(server.port);
    ASSERT_EQ(status_of(live.upgrade("/ws").value_or("")), 101u);
    for (int i = 0; i < 2; ++i) {  // two quiet periods, each answered
        EXPECT_EQ(live.read_exactly(ping.size()), ping) << i;
        live.send(client_frame(0x8A, ""));
    }
    live.send(client_frame(0x81, "a"));
    EXPECT_EQ(live.read_exactly(server_frame(0x81, "text 1").size()), server_frame(0x81, "text 1"));

    RawClient gone(server.port);
    ASSERT_EQ(status_of(gone.upgrade("/ws").value_or("")), 101u);
    EXPECT_EQ(gone.until_closed(), ping);
}

TEST(Server, ConnectionsBeyondOnePerCoreAreServedBesideRequestsInProgress) {
    // Connections are spread over a loop per core: twice as many as cores puts
    // a request in progress on every loop before the others on it are answered.
    TestServer server;
    const unsigned cores = platform::usable_core_count();
    std::vector<std::unique_ptr<RawClient>> slow;
    for (unsigned i = 0; i < cores; ++i) {
        slow.push_back(std::make_unique<RawClient>(server.port));
        slow.back()->send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");
    }
    for (unsigned i = 0; i < cores; ++i) {
        RawClient quick(server.port);
        quick.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
        EXPECT_EQ(status_of(quick.read_head().value_or("")), 200u) << "connection " << cores + i;
        EXPECT_EQ(quick.read_exactly(5), "hello") << "connection " << cores + i;
    }
    for (unsigned i = 0; i < cores; ++i) {
        EXPECT_EQ(status_of(slow[i]->read_head().value_or("")), 200u) << "connection " << i;
        EXPECT_EQ(slow[i]->read_exactly(4), "late") << "connection " << i;
    }
}

// The connections a peer opens without sending anything: at the limit each new
// connection pushes out the one that has waited longest, never one that is
// busy; with every connection busy, a new one is closed at once.
TEST(Server, ConnectionsBeyondTheLimitPushOutTheLongestWaiting) {
    ServerLimits limits;
    limits.max_connections = 8;
    // Only the limit closes a silent connection here, however slow the machine.
    limits.first_byte_timeout = std::chrono::minutes(5);
    TestServer server(limits);
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 20; ++i) silent.push_back(std::make_unique<RawClient>(server.port));

    // Each silent connection beyond the eighth closes the longest waiting one, without an answer.
    std::vector<bool> closed(silent.size(), false);
    const auto count_closed = [&] {
        for (std::size_t i = 0; i < silent.size(); ++i)
            if (!closed[i]) {
                auto received = silent[i]->until_closed(5ms);
                if (received) {
                    EXPECT_EQ(*received, "") << "silent connection " << i;
                    closed[i] = true;
                }
            }
        return std::count(closed.begin(), closed.end(), true);
    };
    const auto wait_closed = [&](long expected) {
        testkit::eventually([&] { return count_closed() >= expected; });
        std::this_thread::sleep_for(300ms);  // and no more than that
        EXPECT_EQ(count_closed(), expected);
    };
    wait_closed(12);

    // A connection that asks is answered; arriving, it pushes out one more silent one.
    RawClient talker(server.port);
    talker.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(status_of(talker.read_head(5s).value_or("")), 200u);
    EXPECT_EQ(talker.read_exactly(5, 5s), "hello");
    wait_closed(13);

    // Eight WebSockets, busy for as long as they last, push out everything else.
    std::vector<std::unique_ptr<RawClient>> sockets;
    for (std::size_t i = 0; i < limits.max_connections; ++i) {
        sockets.push_back(std::make_unique<RawClient>(server.port));
        ASSERT_EQ(status_of(sockets.back()->upgrade("/ws").value_or("")), 101u) << i;
    }
    EXPECT_EQ(talker.until_closed(5s), "") << "the waiting kept-alive connection";
    RawClient refused(server.port);
    refused.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(refused.until_closed(5s), "");
    for (auto& ws : sockets) {
        ws->send(client_frame(0x81, "still"));
        EXPECT_EQ(ws->read_exactly(server_frame(0x81, "text 5").size(), 5s), server_frame(0x81, "text 5"));
    }
}

TEST(Server, StoppingEndsEveryConnection) {
    TestServer server;
    RawClient kept(server.port);
    kept.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_EQ(status_of(kept.read_head().value_or("")), 200u);
    ASSERT_EQ(kept.read_exactly(5), "hello");
    RawClient ws(server.port);
    ASSERT_EQ(status_of(ws.upgrade("/ws").value_or("")), 101u);
    RawClient events(server.port);
    events.send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_EQ(status_of(events.read_head().value_or("")), 200u);
    RawClient busy(server.port);
    busy.send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");

    server.stop();
    EXPECT_TRUE(kept.until_closed()) << "kept-alive connection";
    EXPECT_TRUE(ws.until_closed()) << "WebSocket";
    EXPECT_TRUE(events.until_closed()) << "event stream";
    EXPECT_TRUE(busy.until_closed()) << "request in progress";
}

}  // namespace
}  // namespace tarnel::http

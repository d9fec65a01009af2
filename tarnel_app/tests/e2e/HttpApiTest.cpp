/*
 * Drives a running service process over HTTP and WebSocket and compares status codes, headers and
 * response bodies. The tests of the fixture share one process and two fake upstream servers,
 * started once for the suite, so whatever a test leaves in the service or in the recorded upstream
 * requests is met by the tests after it. Most direct calls go through the request helper, while
 * malformed input is written to raw sockets that nothing tidies up on the way. The test of silent
 * connections starts a service of its own, because it needs a lowered file limit at the moment of
 * launch.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Descriptors.hpp"
#include "tarnel_app/tests/support/RawClient.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeResponse;

using namespace std::chrono_literals;

// Brackets are opened and closed in equal number, so a depth of one or more gives valid JSON:
// nested(2) is [[]]. A refusal of a deep value is then due to its depth and not to its syntax.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// {"k0":0,"k1":1,...}
std::string object_with_keys(std::size_t n) {
    std::string out = "{";
    // The comma goes before each key but the first, so n = 2 gives {"k0":0,"k1":1} and n = 0 gives
    // {}. The index in the name keeps the keys distinct, so the duplicate-key check has to go
    // through all of them.
    for (std::size_t i = 0; i < n; ++i) out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return out + "}";
}

// gtest builds a new fixture object for each test, so what the suite shares has to be static. A
// new test must cope with settings, cached answers and recorded requests that earlier tests left
// behind.
class HttpApi : public ::testing::Test {
protected:
    // The order matters: the folder and both fake servers must exist before the service starts,
    // because their path and addresses are handed to it on the command line and in the
    // environment.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        product_ = new FakeHttpServer();
        // The second announcement asks for version 3 or later while the service reports 2.0.40, so
        // getAnnouncements is expected to return the first one alone.
        product_->route("GET", "/v1/announcements",
                        FakeResponse::json(R"([{"title":"hello","content":"c","type":"info"},
                                                   {"title":"later","content":"c","type":"info","version_req":">=3"}])"));
        // CurseForge and the game's profile service: every request is recorded and refused.
        outside_ = new FakeHttpServer();
        // The refusal itself is of no interest to the tests. They look at the path that was asked
        // for, and the prefixes /cf/ and /mc given below tell the two upstreams apart on one
        // server.
        outside_->route_prefix("GET", "/", FakeResponse::json(R"({"error":"no"})", 404));
        svc_ = new ServiceProcess(dir_->path(),
                                  {.args = {"--runtime_path", dir_->path().string(), "--base_api", product_->base_url()},
                                   .env = {{"TARNEL_CURSEFORGE_API_BASE", outside_->url("/cf/")},
                                           {"TARNEL_MC_SERVICES_BASE", outside_->url("/mc")}}});
    }
    // Taken down in the reverse order of use: the service ends while the servers it calls still
    // listen and its runtime folder still exists, and the folder goes last.
    static void TearDownTestSuite() {
        delete svc_;
        delete outside_;
        delete product_;
        delete dir_;
    }
    static TempDir* dir_;
    static FakeHttpServer* product_;
    static FakeHttpServer* outside_;
    static ServiceProcess* svc_;
};
// These stay null until SetUpTestSuite has run, so they cannot be used in static initialisers or
// in code that runs before the suite starts.
TempDir* HttpApi::dir_ = nullptr;
FakeHttpServer* HttpApi::product_ = nullptr;
FakeHttpServer* HttpApi::outside_ = nullptr;
ServiceProcess* HttpApi::svc_ = nullptr;

// The token column tells the request helper whether to add the API token, so credentials given in
// a header or in the query can be tried on their own. The rows show that access is checked before
// routing: /nowhere gives 401 without the token and 404 with it. The open path is matched exactly,
// as /health is open and /health/ is not.
TEST_F(HttpApi, PlainRoutesAndAccessControl) {
    struct Case {
        const char* name;
        std::string method, target;
        std::vector<std::pair<std::string, std::string>> headers;
        bool token;
        unsigned status;
        std::string body;
    } cases[] = {
        {"health open", "GET", "/health", {}, false, 200, "OK"},
        {"health with query open", "GET", "/health?x=1", {}, false, 200, "OK"},
        {"greeting open", "GET", "/", {}, false, 200, "Hello 'rspc'!"},
        {"health trailing slash", "GET", "/health/", {}, false, 401, "missing api token"},
        {"unknown without token", "GET", "/nowhere", {}, false, 401, "missing api token"},
        {"unknown with token", "GET", "/nowhere", {}, true, 404, ""},
        {"wrong method", "POST", "/health", {}, true, 405, ""},
        {"wrong token", "GET", "/rspc/echo", {{"x-api-token", std::string(64, '0')}}, false, 401, "invalid api token"},
        {"query token", "GET", "/rspc/getAppVersion?_token=" + svc_->token(), {}, false, 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"2.0.40"}})"},
        {"bearer token", "GET", "/rspc/getAppVersion", {{"authorization", "Bearer " + svc_->token()}}, false, 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"2.0.40"}})"},
        {"preflight without token", "OPTIONS", "/rspc/echo", {{"origin", "http://localhost:1420"}}, false, 200, ""},
    };
    for (const auto& c : cases) {
        auto r = svc_->request(c.method, c.target, c.headers, {}, c.token);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        // Expected on refusals and 404 answers too. It tells a cache that the answer depends on
        // the origin, so an answer given to one origin is not reused for another.
        EXPECT_EQ(r.header("vary"), "origin, access-control-request-method, access-control-request-headers") << c.name;
    }
    // A 401 names the schemes a client may use and is plain text, unlike the JSON that the
    // procedures answer with.
    auto refused = svc_->request("GET", "/rspc/echo", {}, {}, false);
    EXPECT_EQ(refused.header("WWW-Authenticate"), "X-API-Token, Bearer");
    EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
    // Browsers send the word null as the origin of pages that have no ordinary one. It is accepted
    // here and echoed as it came.
    auto cors = svc_->request("GET", "/health", {{"origin", "null"}}, {}, false);
    EXPECT_EQ(cors.header("access-control-allow-origin"), "null");
    // An origin is scheme, host and port together. With http the same host and port is accepted,
    // as the test of the oversized body shows; with https it is another origin and gets no allow
    // header.
    auto foreign = svc_->request("GET", "/health", {{"origin", "https://localhost:1420"}}, {}, false);
    EXPECT_FALSE(foreign.header("access-control-allow-origin"));
}

// Two kinds of failure are kept apart. Input that cannot be parsed gives HTTP 404 with the body []
// and no envelope. Input that parses but does not suit the procedure, or a key unknown for that
// method, gives HTTP 200 with the error code inside the envelope.
TEST_F(HttpApi, ProcedureEnvelopesOverHttp) {
    // GET looks up queries and POST looks up mutations, so getAppVersion by POST is not supported.
    // %22 is a double quote: input=%22hi%22 is the JSON string "hi", while input=hi is no JSON. At
    // depth 100 the input still parses and fails on its type with code 400; at depth 5000 the
    // parser gives up and the answer is 404.
    struct Case {
        const char* name;
        std::string method, target, body;
        unsigned status;
        std::string answer;
    } cases[] = {
        {"query", "GET", "/rspc/getAppVersion", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"2.0.40"}})"},
        {"query input", "GET", "/rspc/echo?input=%22hi%22", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"hi"}})"},
        {"input not JSON", "GET", "/rspc/echo?input=hi", "", 404, "[]"},
        {"input not UTF-8", "GET", "/rspc/echo?input=%22%FF%22", "", 404, "[]"},
        {"query key as mutation", "POST", "/rspc/getAppVersion", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"error","data":{"code":404,"message":"the requested operation is not supported by this server","data":null}}})"},
        {"wrong argument type", "GET", "/rspc/echo?input=5", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}}})"},
        {"object for no argument", "GET", "/rspc/getAppVersion?input=%7B%7D", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}}})"},
        {"status enum", "GET", "/rspc/fake", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"AccountRefreshComplete"}})"},
        {"input nested within the limit", "GET", "/rspc/echo?input=" + nested(100), "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}}})"},
        {"input nested beyond the limit", "POST", "/rspc/echo", nested(5000), 404, "[]"},
        {"query input nested beyond the limit", "GET", "/rspc/echo?input=" + std::string(5000, '[') + std::string(5000, ']'), "",
         404, "[]"},
        {"announcements filtered", "GET", "/rspc/getAnnouncements", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":[{"title":"hello","content":"c","type":"info","version_req":null,"start_date":null,"end_date":null}]}})"},
    };
    // The content type is checked on every row, so the bare [] of a 404 has to be announced as
    // JSON as well.
    for (const auto& c : cases) {
        auto r = svc_->request(c.method, c.target, {}, c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body, c.answer) << c.name;
        EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
    }
}

TEST_F(HttpApi, OversizedBodyIsRefusedWithoutHarm) {
    // The refusal goes through the CORS layer, so the UI can read it.
    auto big = svc_->request("POST", "/rspc/echo", {{"origin", "http://localhost:1420"}}, std::string(17u << 20, 'x'));
    // The body is 17 << 20 = 17,825,792 bytes. The status must arrive as an answer; a connection
    // that is merely dropped would fail here.
    EXPECT_EQ(big.status, 413u);
    EXPECT_EQ(big.header("access-control-allow-origin"), "http://localhost:1420");
    EXPECT_EQ(big.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    // The process is shared, so it has to go on serving after the refusal. A crash or a stuck
    // reader would otherwise show up in unrelated tests.
    auto after = svc_->request("GET", "/rspc/echo?input=%22still%22");
    EXPECT_EQ(after.body, R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"still"}})");
}

// The bytes are written to a socket directly, since an ordinary client would not send such
// requests. The connection has to be closed after the answer, because once the framing is broken
// the server cannot tell where a next request would begin.
TEST_F(HttpApi, MalformedRequestsAreAnsweredThenClosed) {
    std::string many_fields, too_many_fields;
    // These 200 fields are short: 10 of 14 bytes, 90 of 15 and 100 of 16 make 3,090 bytes. The 431
    // expected for them is therefore about their number and not about their size.
    for (int i = 0; i < 200; ++i) many_fields += "X-Field-" + std::to_string(i) + ": v\r\n";
    for (int i = 0; i < 10000; ++i) too_many_fields += "X-Field-" + std::to_string(i) + ": v\r\n";
    struct Case {
        const char* name;
        std::string sent;
        unsigned status;
    } cases[] = {
        {"not a request line", "HELLO\r\n\r\n", 400},
        {"unknown protocol", "GET /health HTTX/1.1\r\nHost: a\r\n\r\n", 400},
        {"field without colon", "GET /health HTTP/1.1\r\nHost a\r\n\r\n", 400},
        {"length not a number", "POST /rspc/echo HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n", 400},
        {"broken chunk", "POST /rspc/echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"request line of 100 KB", "GET /" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414},
        {"field of 1 MB", "GET /health HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n", 431},
        {"10,000 fields", "GET /health HTTP/1.1\r\nHost: a\r\n" + too_many_fields + "\r\n", 431},
        {"200 small fields", "GET /health HTTP/1.1\r\nHost: a\r\n" + many_fields + "\r\n", 431},
    };
    for (const auto& c : cases) {
        // Each case needs a connection of its own, as the server closes it after the answer.
        RawClient client(svc_->port());
        client.send(c.sent);
        auto head = client.read_head();
        // Fatal, because the checks below dereference the head.
        ASSERT_TRUE(head) << c.name << ": no answer";
        EXPECT_EQ(status_of(*head), c.status) << c.name << ": " << head->substr(0, 200);
        // The line break in front ties the match to the start of a header line, so the word cannot
        // be found inside another header's value.
        EXPECT_NE(head->find("\r\nvary: origin"), std::string::npos) << c.name << ": not through the CORS layer";
        EXPECT_TRUE(client.until_closed()) << c.name << ": not closed";
    }
    // Asks the shared service once more after all the malformed input, without a token since
    // /health needs none.
    EXPECT_EQ(svc_->request("GET", "/health", {}, {}, false).status, 200u);
}

TEST_F(HttpApi, ObjectsWithManyKeysAreAnswered) {
    // Parsing and the duplicate-key check are linear: 200,000 keys are answered
    // well within the request's bound (quadratic work took minutes).
    const std::string body = object_with_keys(200000);
    struct Case {
        const char* key;
        const char* error;
    } cases[] = {
        {"vtask.dismissTask", "error deserializing procedure arguments"},
        {"echo", "the requested operation is not supported by this server"},  // a query: the body is still parsed
    };
    // Both calls are meant to fail, the first on the type of its argument and the second because
    // echo is no mutation. What counts is that an answer comes at all, since both have to get
    // through the large body first.
    for (const auto& c : cases) {
        auto r = svc_->request("POST", std::string("/rspc/") + c.key, {}, body);
        EXPECT_EQ(r.status, 200u) << c.key;
        EXPECT_NE(r.body.find(c.error), std::string::npos) << c.key << ": " << r.body.substr(0, 300);
    }
}

// The import, export and share procedures refuse input that repeats a key; the
// others keep the last occurrence.
TEST_F(HttpApi, InputRepeatingAKeyIsRefusedByTheProceduresThatRefuseRepeats) {
    // Neither the envelope nor the id is part of this text, so the same constant matches an HTTP
    // body, whose id is null, and a WebSocket message with its own number.
    const std::string refused = R"({"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}})";
    // The repeated key sits at filter.entries.mods.entries, so a check that looked at the top
    // level alone would let it through.
    const std::string filter_repeated =
        R"({"instance_id":1,"target":"Vexlar","save_path":"/nowhere","self_contained_addons_bundling":false,)"
        R"("filter":{"entries":{"mods":{"entries":{"a.jar":null,"a.jar":null}}}},"version":"1"})";
    // The last member says whether a refusal is expected, not whether the input repeats a key. The
    // two modplatforms rows do repeat one and are still false, because that module reads the last
    // value.
    struct Case {
        const char* name;
        const char* method;  // "query" or "mutation"
        std::string key, input;
        bool repeats;
    } cases[] = {
        {"query", "query", "instance.getUserShares", R"({"limit":1,"offset":0,"limit":2})", true},
        {"query without repeat", "query", "instance.getUserShares", R"({"limit":1,"offset":0})", false},
        {"mutation", "mutation", "instance.updateShare", R"({"shareCode":"a","shareCode":"a"})", true},
        {"mutation without repeat", "mutation", "instance.updateShare", R"({"shareCode":"a"})", false},
        {"deep in a nested object", "mutation", "instance.export", filter_repeated, true},
        {"another module keeps the last", "query", "modplatforms.curseforge.getMod", R"({"modId":1,"modId":2})", false},
        {"inside another module's nested record", "query", "modplatforms.curseforge.getModFiles",
         R"({"modId":1,"query":{"index":0,"index":1}})", false},
    };
    // One socket serves all rows, with one request under way at a time. The ids count up, so an
    // answer left over from an earlier row would be noticed by its number.
    auto ws = svc_->websocket("/rspc/ws");
    int id = 0;
    for (const auto& c : cases) {
        const bool query = std::string(c.method) == "query";
        auto http = query ? svc_->request("GET", "/rspc/" + c.key + "?input=" + text::form_encode_component(c.input))
                          : svc_->request("POST", "/rspc/" + c.key, {}, c.input);
        ++id;
        // Put together as text on purpose: a JSON object would merge the repeated key before
        // anything was sent.
        ws.send_text(R"({"id":)" + std::to_string(id) + R"(,"method":")" + c.method + R"(","params":{"path":")" + c.key +
                     R"(","input":)" + c.input + "}}");
        auto answer = ws.read(30s);
        ASSERT_TRUE(answer) << c.name << ": no WebSocket answer";
        EXPECT_EQ(http.status, 200u) << c.name;
        for (const auto& [carrier, body] : {std::pair{"HTTP", http.body}, std::pair{"WebSocket", *answer}}) {
            // Nothing but the refusal of the arguments is compared. A call that is let through may
            // still fail later, for instance on the upstream's 404, and the row passes.
            const bool was_refused = body.find(refused) != std::string::npos;
            EXPECT_EQ(was_refused, c.repeats) << c.name << " over " << carrier << ": " << body.substr(0, 300);
        }
        // The comma closes the number, so id 1 does not match an answer with id 10.
        EXPECT_NE(answer->find(R"("id":)" + std::to_string(id) + ","), std::string::npos) << c.name << ": " << *answer;
    }

    // In a batch only the request whose input repeats a key is refused; a key
    // repeated in an envelope itself keeps its last value.
    ws.send_text(R"([{"id":"a","method":"query","params":{"path":"echo","input":"x"}},)"
                 R"({"id":"b","method":"query","params":{"path":"instance.getUserShares","input":{"limit":1,"limit":1}}}])");
    // Each request of the batch gets a message of its own. The first must succeed although its
    // neighbour is refused.
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":"a","result":{"type":"response","data":"x"}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":"b","result":)" + refused + "}");
    ws.send_text(R"({"id":1,"id":2,"method":"query","params":{"path":"echo","input":"x"}})");
    // The answer carries id 2, the later of the two. In the next message the later path, echo, and
    // the later input, y, win in the same way.
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":2,"result":{"type":"response","data":"x"}})");
    ws.send_text(R"({"id":3,"method":"query","params":{"path":"nothing","path":"echo","input":"x","input":"y"}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":3,"result":{"type":"response","data":"y"}})");
    // A procedure that does not exist is still not found.
    auto missing = svc_->request("POST", "/rspc/instance.noSuchThing", {}, R"({"a":1,"a":2})");
    // The input repeats a key too, so this answer shows that the procedure is looked up before its
    // arguments are judged.
    EXPECT_NE(missing.body.find("the requested operation is not supported by this server"), std::string::npos)
        << missing.body;
}

// "Max open files" of /proc/<pid>/limits: the soft and the hard limit.
std::pair<std::string, std::string> open_file_limits(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Max open files")) {
            // The name of the limit contains spaces, so it is cut off before the rest is split at
            // white space. The rest "1024 4096 files" gives the pair 1024 and 4096. The values
            // stay text because a limit may also read "unlimited".
            std::istringstream fields(line.substr(std::string_view("Max open files").size()));
            std::string soft, hard;
            fields >> soft >> hard;
            return {soft, hard};
        }
    return {};
}

// Any local program can connect without the token. Connections that never
// send a byte cannot hold the service off: the UI's call on a new connection
// is answered at once. The service is started with the usual soft limit of
// 1024 open files, which it raises to the hard limit.
TEST(HttpLimits, SilentConnectionsDoNotHoldOffTheUi) {
    // More than the 1024 files the service may open at its start, so it could not hold all these
    // connections without raising its limit.
    constexpr int kSilent = 1500;
    ASSERT_TRUE(platform::raise_open_file_limit().ok());  // for this process's own sockets
    // This process needs one descriptor per connection, and 200 are kept for everything else.
    // Where the system does not allow 1,700, the test is skipped and not failed.
    if (platform::open_file_limit() < kSilent + 200) GTEST_SKIP() << "the hard limit of open files is too low";
    TempDir dir;
    FakeHttpServer product;
    // Declared outside the block, so the service outlives the lowered limit, and after the folder
    // and the server, so it is destroyed before them.
    std::unique_ptr<ServiceProcess> svc;
    {
        struct rlimit usual {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &usual), 0);
        // A child process inherits the limits of its parent, so the soft limit is lowered here for
        // the launch. The hard limit stays, which leaves the service room to raise its own.
        usual.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
        struct Restore {
            // Runs however the block is left. The sockets opened below need the higher limit in
            // this process again.
            ~Restore() { (void)platform::raise_open_file_limit(); }
        } restore;
        svc = std::make_unique<ServiceProcess>(
            dir.path(), ServiceProcess::Options{.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()}});
    }
    const auto [soft, hard] = open_file_limits(svc->pid());
    // Read from the running process, so it is the raised limit that counts and not a message about
    // it.
    EXPECT_EQ(soft, hard);

    std::vector<int> silent;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(svc->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kSilent; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << i;
        silent.push_back(fd);
        // The kernel completes a connect as soon as the listener's queue takes it, so success here
        // does not yet mean that the service has accepted the connection.
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << i;
    }
    const auto started = std::chrono::steady_clock::now();
    auto echo = svc->request("GET", "/rspc/echo?input=%22hi%22");
    // The clock starts after the last silent connection is made, so the three seconds cover the
    // echo call alone.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(echo.status, 200u);
    EXPECT_EQ(echo.body, R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"hi"}})");
    // Closed only after the measurement; closing them earlier would hand the service its
    // descriptors back.
    for (int fd : silent) ::close(fd);
}

// Each module keeps its own rule for an argument that repeats a key, on both
// carriers: refused before the body runs, or read with the key's last value.
TEST_F(HttpApi, RepeatedKeysFollowEachModulesRule) {
    const std::string refused = R"({"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}})";
    // The rows cover one procedure from each of several modules. Each repeated key has two
    // different values, so the value that was read can be recognised in the outside request.
    struct Case {
        const char* method;  // "query" or "mutation"
        std::string key, input;
        std::string last_path;  // empty: refused; else the outside request the last value makes
    } cases[] = {
        {"mutation", "instance.setFavorite", R"({"instance":1,"favorite":true,"favorite":false})", ""},
        {"mutation", "server.setFavorite", R"({"id":1,"favorite":true,"id":2})", ""},
        {"mutation", "java.setupManagedJava", R"({"os":"linux","arch":"x64","vendor":"azul","id":"a","id":"b"})", ""},
        {"mutation", "settings.setSettings", R"({"theme":{"Set":"light"},"theme":{"Set":"dark"}})", ""},
        {"mutation", "metrics.sendEvent", R"({"event_name":"page_view","data":"a","data":"b"})", ""},
        {"mutation", "account.registerVxlAccount", R"({"email":"a","displayName":"b","uuid":"c","uuid":"d"})", ""},
        {"mutation", "account.checkUsernameAvailable", R"({"accessToken":"t","username":"first","username":"last"})",
         "/mc/minecraft/profile/name/last/available"},
        {"query", "modplatforms.curseforge.getMod", R"({"modId":11,"modId":22})", "/cf/mods/22"},
    };
    auto ws = svc_->websocket("/rspc/ws");
    int id = 0;
    for (const auto& c : cases) {
        const bool query = std::string(c.method) == "query";
        const std::string message_id = std::to_string(++id);
        // The record is emptied before each carrier, so each of the two lists holds the requests
        // of a single call.
        outside_->clear_requests();
        auto http = query ? svc_->request("GET", "/rspc/" + c.key + "?input=" + text::form_encode_component(c.input))
                          : svc_->request("POST", "/rspc/" + c.key, {}, c.input);
        const auto over_http = outside_->requests();
        outside_->clear_requests();
        ws.send_text(R"({"id":)" + message_id + R"(,"method":")" + c.method + R"(","params":{"path":")" + c.key +
                     R"(","input":)" + c.input + "}}");
        auto answer = ws.read(30s);
        ASSERT_TRUE(answer) << c.key << ": no WebSocket answer";
        const auto over_ws = outside_->requests();
        EXPECT_NE(answer->find(R"("id":)" + message_id + ","), std::string::npos) << c.key << ": " << *answer;
        for (const auto& [carrier, body, requests] :
             {std::tuple{"HTTP", http.body, over_http}, std::tuple{"WebSocket", *answer, over_ws}}) {
            const bool was_refused = body.find(refused) != std::string::npos;
            // For a refused row no recorded path can equal the empty last_path, so the loop below
            // also demands that a refused call asks nothing of the outside.
            EXPECT_EQ(was_refused, c.last_path.empty()) << c.key << " over " << carrier << ": " << body.substr(0, 300);
            // The second carrier may find the answer cached; no request ever names the first value.
            for (const auto& r : requests) EXPECT_EQ(r.path, c.last_path) << c.key << " over " << carrier;
        }
        // Asked of HTTP alone, because it runs first. The mod id 22 is not looked up by the other
        // tests of this shared service, so its answer cannot be cached yet.
        if (!c.last_path.empty()) {
            EXPECT_FALSE(over_http.empty()) << c.key;
        }
    }
    // The refused settings patch changed nothing.
    auto settings = svc_->request("GET", "/rspc/settings.getSettings");
    // The refused call carried light and then dark, so finding dark here would mean that the last
    // value was stored in spite of the refusal.
    EXPECT_EQ(settings.body.find(R"("theme":"dark")"), std::string::npos) << settings.body.substr(0, 300);
}

TEST_F(HttpApi, LongRunningAnswersAfterTenSeconds) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = svc_->request("POST", "/rspc/longRunning");
    // Only the lower bound is checked, so the test takes ten seconds at least and a slow machine
    // does not fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_EQ(r.body, R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":true}})");
}

}  // namespace
}  // namespace tarnel::testing

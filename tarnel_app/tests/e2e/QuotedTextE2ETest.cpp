// What an error text or a log line quotes of a value the user sent, or of
// what a host answered, stays short, through the real binary: a 10 MiB value
// and a 10 MiB answer each fail with a short text that names the cause.

#include "tarnel_app/tests/e2e/ServerService.hpp"

#include <sstream>

namespace tarnel::testing {
namespace {

// Far above any text that names its cause, far below the values quoted.
constexpr std::size_t kShort = 16u << 10;

TEST(QuotedTextE2E, HugeValuesAndAnswersComeBackShortInErrorsAndLogs) {
    const std::string huge(10u << 20, 'x');
    std::string garbage(10u << 20, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>("{[\"<\xff\x01 a"[i % 8]);
    testkit::FakeHttpServer host{"127.0.0.2"};
    host.route("GET", "/v2/project/P", FakeResponse::json(garbage));
    host.route("GET", "/v2/project/Q", FakeResponse::text(garbage, 400));
    host.route("GET", "/icon-error.png", FakeResponse::text(garbage, 403));
    host.route("GET", "/icon-huge.png", FakeResponse::text(garbage));
    ServerService s({{"TARNEL_MODRINTH_API_BASE", host.url("/v2/")}});
    const int server = s.create("srv");

    struct Case {
        const char* name;
        Call call;
        std::string key;
        json input;
        std::string cause;  // in the first level's text
    };
    const std::vector<Case> cases = {
        {"a 10 MiB address to ban", Call::Mutation, "server.banIp", {{"serverId", server}, {"ip", huge}},
         "Invalid IP address: \"xxxx"},
        {"a 10 MiB address to unban", Call::Mutation, "server.unbanIp", {{"serverId", server}, {"ip", huge}},
         "Invalid IP address: \"xxxx"},
        {"a 10 MiB icon address", Call::Mutation, "instance.loadIconUrl", host.url("/" + huge + ".png"), ""},
        {"an icon host answering 10 MiB of garbage with an error", Call::Mutation, "instance.loadIconUrl",
         host.url("/icon-error.png"), ""},
        {"an icon host answering 10 MiB of garbage", Call::Mutation, "instance.loadIconUrl",
         host.url("/icon-huge.png"), ""},
        {"a platform answering 10 MiB of garbage", Call::Query, "modplatforms.modrinth.getProject", "P", ""},
        {"a platform answering 10 MiB of garbage with an error", Call::Query, "modplatforms.modrinth.getProject", "Q",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json answer = c.call == Call::Query ? s.query(c.key, c.input) : s.mutation(c.key, c.input);
        ASSERT_EQ(answer["type"], "error") << answer.dump().substr(0, 2000);
        const std::string message = answer["data"]["message"].get<std::string>();
        EXPECT_LT(message.size(), kShort) << message.substr(0, 2000);
        const json fe = ServerService::fe_error(answer, c.key);
        const std::string first = fe["cause"][0]["display"].get<std::string>();
        EXPECT_FALSE(first.empty());
        EXPECT_NE(first.find(c.cause), std::string::npos) << first;
    }
    // Every procedure's arguments and failures are logged (at trace and
    // debug), each line quoting them short.
    s.svc.reset();
    std::istringstream logs(read_logs(s.dir.path()));
    std::size_t lines = 0;
    for (std::string line; std::getline(logs, line); ++lines) ASSERT_LT(line.size(), kShort) << line.substr(0, 300);
    EXPECT_GT(lines, 0u);
}

}  // namespace
}  // namespace tarnel::testing

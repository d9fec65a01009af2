// The run and log procedures and the log stream through the real binary: a
// vanilla instance against the fake version-metadata service and file host,
// with a fake `java` that plays a game writing both kinds of output.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/VanillaHost.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Sends a mutation: the input travels as the JSON body of a POST, and the whole answer comes back,
// so callers pick out ["result"]["type"] or ["result"]["data"] themselves. A body that is not JSON
// makes json::parse throw, which ends the calling test.
json rpc(const ServiceProcess& svc, const std::string& procedure, const json& input) {
    auto r = svc.request("POST", "/rspc/" + procedure, {{"content-type", "application/json"}}, input.dump());
    return json::parse(r.body);
}
// The input is JSON inside a URL, so it is percent-encoded after dumping: the number 1 stays
// "?input=1", while the quotes and braces of an object would not be valid in a query string.
std::string query_target(const std::string& procedure, const json& input) {
    return "/rspc/" + procedure + "?input=" + text::percent_encode(input.dump());
}
// Parses without exceptions, unlike rpc(): a plain-text refusal becomes a failed expectation that
// shows the status and the body, and the discarded value is still returned to the caller.
json rpc_query(const ServiceProcess& svc, const std::string& procedure, const json& input) {
    const auto r = svc.request("GET", query_target(procedure, input));
    auto answer = json::parse(r.body, nullptr, false);
    EXPECT_FALSE(answer.is_discarded()) << procedure << ": " << r.status << " " << r.body;
    return answer;
}
// The answer's data, or the error's text.
std::string text_of(const json& answer) { return answer.dump(); }

// One runtime directory with a single vanilla instance and a running service. The member order
// matters: `host` must exist before the process starts, `release` is built from `dir`, and `svc`
// comes last so that it is destroyed first, while the directory and the fake servers it uses still
// exist.
struct GameService {
    VanillaHost host;  // sets the base addresses the service inherits
    TempDir dir;
    fs::path release = dir.path() / "release";
    std::unique_ptr<testkit::FakeHttpServer> product = std::make_unique<testkit::FakeHttpServer>();
    std::unique_ptr<ServiceProcess> svc;

    GameService() {
        const fs::path java = dir.path() / "fake-java";
        // The script has two roles. With JavaCheck as its third argument it prints Java properties
        // and exits; otherwise it plays the game. After "line one" it polls for the release file,
        // at most 300 times 0.1 s, so about 30 seconds pass before it goes on by itself if a test
        // stops early. The short sleeps make the parts of the stack trace arrive as separate
        // writes, and the log4j event goes to stderr.
        put_file(java, "#!/bin/sh\n"
                       "if [ \"$3\" = JavaCheck ]; then printf 'os.arch=amd64\\njava.version=17.0.2\\njava.vendor=Fake\\n'; exit 0; fi\n"
                       "printf '[10:00:00] [main/INFO]: \\033[1mline one\\033[0m\\n'\n"
                       "i=0; while [ ! -e '" + release.string() + "' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                       // A stack trace written line by line, the way Java prints one, then a line of Forge's form.
                       "printf '[10:00:01] [Render thread/WARN]: line two\\n'; sleep 0.05\n"
                       "printf 'java.lang.IllegalStateException: x\\n'; sleep 0.05; printf '\\tat x.Y.z(Y.java:1)\\n'\n"
                       "printf '[10:00:02] [main/ERROR] [ne.mi.fm.ModLoader/LOADING]: line four\\n'\n"
                       "printf '<log4j:Event logger=\"net.minecraft\" timestamp=\"1714567890001\" level=\"ERROR\" thread=\"main\">"
                       "<log4j:Message><![CDATA[line three]]></log4j:Message></log4j:Event>\\n' >&2\n");
        ::chmod(java.c_str(), 0755);
        domain::info::Instance cfg;
        cfg.name = "vanilla";
        cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
        cfg.game_configuration.version =
            domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.20.1", {}}};
        // Points the instance at the script, so that launching it runs the fake game and not a
        // Java found on the machine.
        cfg.game_configuration.java_override =
            domain::JavaOverride{serde::kind<domain::JavaOverrideKind::Path>, std::optional(java.string())};
        const auto inst = dir.path() / "instances" / "vanilla";
        fs::create_directories(inst / "instance");
        // The record has to be on disk before start() below, because the service learns of the
        // instance from its folder.
        put_file(inst / "instance.json", *instance::schema::make_instance_config(cfg));
        product->route("POST", "/v1/metrics/event", testkit::FakeResponse::with_status(204));
        start();
        rpc(*svc, "settings.setSettings", {{"termsAndPrivacyAccepted", {{"Set", true}}}});
    }
    // Starts the service (again) on the same runtime; the trash is the runtime's own.
    void start() {
        // The old process must be gone before the new one starts on the same runtime directory.
        // Assigning the new pointer directly would construct the second process while the first
        // was still running.
        svc.reset();
        svc = std::make_unique<ServiceProcess>(
            dir.path(), ServiceProcess::Options{.args = {"--runtime_path", dir.path().string(), "--base_api", product->base_url()},
                                                .env = {{"TARNEL_TEST_PROCEDURES", "1"},
                                                        {"XDG_DATA_HOME", (dir.path() / "xdg").string()}}});
    }
    fs::path logs_dir() const { return dir.path() / "instances" / "vanilla" / "logs"; }
    // Launches the game; the id of its live log.
    int launch() {
        // The library holds one instance, so its id is 1. The log is looked up right after the
        // launch, while the script still waits for the release file.
        auto started = rpc(*svc, "test.launchInstance", {{"instance", 1}, {"username", "Alex"}});
        EXPECT_EQ(started["result"]["type"], "response") << started.dump();
        auto logs = rpc_query(*svc, "instance.getLogs", 1)["result"]["data"];
        EXPECT_EQ(logs.size(), 1u) << logs.dump();
        // Returns -1 when no log is listed, which avoids indexing an empty array; the failed
        // expectation above has already recorded the reason.
        return logs.empty() ? -1 : logs[0]["id"].get<int>();
    }
};


// Every entry of every message, as "sourceKind|level|logger|message".
std::vector<std::string> entries_of(const std::vector<std::string>& messages) {
    // Flattens the messages, because how many entries share one message depends on timing. The
    // timestamp and the thread are left out of the text, so the comparisons do not cover them. The
    // stderr event of the fake game becomes "StdErr|Error|net.minecraft|line three".
    std::vector<std::string> out;
    for (const auto& m : messages)
        for (const auto& e : json::parse(m))
            out.push_back(e["sourceKind"].get<std::string>() + "|" + e["level"].get<std::string>() + "|" +
                          e["logger"].get<std::string>() + "|" + e["message"].get<std::string>());
    return out;
}

// Follows one log through its whole life: live stream, closed file, replay, search, deletion and
// restart. Each stage uses the log id of the launch, so the order of the blocks cannot be changed
// freely.
TEST(InstanceLogsE2E, TheLogStreamFollowsARunningGame) {
    GameService g;
    auto& svc = *g.svc;
    const auto log_id = g.launch();
    auto logs = rpc_query(svc, "instance.getLogs", 1)["result"]["data"];
    ASSERT_EQ(logs.size(), 1u) << logs.dump();
    EXPECT_TRUE(logs[0]["active"].get<bool>());
    // The size is null as long as the log is active; the same field is checked for a positive
    // number once the game has ended.
    EXPECT_TRUE(logs[0]["file_size"].is_null());
    const std::string timestamp = logs[0]["timestamp"].get<std::string>();
    EXPECT_EQ(timestamp.find_first_not_of("0123456789"), std::string::npos) << timestamp;

    auto ws = svc.websocket("/instance/log?id=" + std::to_string(log_id));
    std::vector<std::string> messages;
    // Until the game's first line has arrived; then let it go on.
    for (int i = 0; i < 200; ++i) {
        // The game is blocked after its first line, so receiving "line one" here proves that the
        // stream delivers output while the game runs and not just at its end.
        auto m = ws.read(10s);
        ASSERT_TRUE(m) << "the stream ended early";
        messages.push_back(*m);
        if (m->find("line one") != std::string::npos) break;
    }
    // The file's existence is the signal, its content does not matter. The script notices it at
    // its next poll, about 0.1 s later.
    put_file(g.release, "");
    for (;;) {
        // An empty read ends the loop, whether the stream closed or 20 seconds passed in silence.
        // The later check that the log is no longer active tells the two apart.
        auto m = ws.read(20s);
        if (!m) break;
        messages.push_back(*m);
    }
    // At least one message came before the release file existed and at least one after it, since
    // the remaining output was not yet written when the first loop stopped.
    ASSERT_GE(messages.size(), 2u);
    for (const auto& m : messages) {
        EXPECT_TRUE(m.starts_with("[") && m.find('\n') == std::string::npos) << m;
        // The keys of every entry, in the order they were written.
        for (const auto& e : nlohmann::ordered_json::parse(m)) {
            // Parsed as ordered_json because plain json sorts its keys, which would hide a change
            // in the order they were written.
            std::vector<std::string> keys;
            for (const auto& item : e.items()) keys.push_back(item.key());
            EXPECT_EQ(keys, (std::vector<std::string>{"sourceKind", "logger", "timestamp", "thread", "level", "message"}))
                << e.dump();
        }
    }
    // The two streams are read apart, so only the order within each one is fixed.
    std::vector<std::string> out, err;
    for (const auto& e : entries_of(messages)) {
        if (e.starts_with("StdOut")) out.push_back(e);
        if (e.starts_with("StdErr")) err.push_back(e);
    }
    // Four printed pieces become one entry here: the exception and its "\tat" line have no header
    // of their own and join "line two". "line four" has a header and starts a new entry. The
    // colour codes around "line one" are gone, and the levels come from the headers, for example
    // WARN to Warn.
    EXPECT_EQ(out, (std::vector<std::string>{
                       "StdOut|Info|N/A|[10:00:00] [main/INFO]: line one\n",
                       "StdOut|Warn|N/A|[10:00:01] [Render thread/WARN]: line two\njava.lang.IllegalStateException: "
                       "x\n\tat x.Y.z(Y.java:1)\n",
                       "StdOut|Error|N/A|[10:00:02] [main/ERROR] [ne.mi.fm.ModLoader/LOADING]: line four\n",
                   }));
    // For a log4j event the logger and the level come from the attributes and the text from the
    // CDATA section, so there is no trailing newline as on the stdout entries.
    EXPECT_EQ(err, (std::vector<std::string>{"StdErr|Error|net.minecraft|line three"}));

    // Once closed, the log lists with its file, and a new stream sends it all and ends.
    logs = rpc_query(svc, "instance.getLogs", 1)["result"]["data"];
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_FALSE(logs[0]["active"].get<bool>());
    EXPECT_GT(logs[0]["file_size"].get<std::uint64_t>(), 0u);
    auto replay = svc.websocket("/instance/log?id=" + std::to_string(log_id) + "&_token=" + svc.token(), false);
    std::vector<std::string> again;
    while (auto m = replay.read(10s)) again.push_back(*m);
    // A small closed log arrives whole in one message, followed by an empty array. The first
    // message must hold the same entries in the same order as the live stream delivered them.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(entries_of({again[0]}), entries_of(messages));
    EXPECT_EQ(again[1], "[]");

    // Search, locate and delete.
    auto found = rpc_query(svc, "instance.searchLogs",
                           {{"log_id", log_id}, {"query", "LINE T"}, {"match_case", false}, {"match_whole_word", false},
                            {"use_regex", false}, {"extra", 1}})["result"]["data"];
    std::size_t hits = 0;
    // "LINE T" is six characters long and, with case ignored, matches "line two" and "line three"
    // but not "line one" or "line four", hence two hits. The unknown field `extra` in the request
    // is accepted.
    for (const auto& r : found) hits += r["len"].get<int>() == 6 ? 1 : 0;
    EXPECT_EQ(hits, 2u) << found.dump();
    // Without `use_regex` the argument does not decode and the search never runs.
    const json partial{{"log_id", log_id}, {"query", "x"}, {"match_case", false}, {"match_whole_word", false}};
    auto undecodable = rpc_query(svc, "instance.searchLogs", partial)["result"];
    EXPECT_EQ(undecodable["type"], "error") << undecodable.dump();
    EXPECT_EQ(undecodable["data"]["message"], "error deserializing procedure arguments") << undecodable.dump();
    // A regular expression with capitals finds the lower-case text when case is ignored.
    auto regex = rpc_query(svc, "instance.searchLogs", json::array({log_id, "LINE T[A-Z]+", false, false, true}));
    // The arguments may also be given as an array in field order: log id, query, match case, match
    // whole word, use regex.
    EXPECT_EQ(regex["result"]["data"].size(), 2u) << regex.dump();
    // A pattern that does not compile is an error that says so.
    auto bad_regex = rpc_query(svc, "instance.searchLogs", json::array({log_id, "[", false, false, true}))["result"];
    EXPECT_EQ(bad_regex["type"], "error") << bad_regex.dump();
    EXPECT_NE(text_of(bad_regex).find("Invalid regular expression"), std::string::npos) << bad_regex.dump();
    auto path = rpc(svc, "instance.openLogInFolder", {{"instance_id", 1}, {"log_id", log_id}})["result"]["data"];
    EXPECT_TRUE(path.get<std::string>().ends_with(".log")) << path;
    EXPECT_TRUE(fs::exists(path.get<std::string>()));
    EXPECT_EQ(rpc(svc, "instance.deleteLog", log_id)["result"]["data"], nullptr);
    // The id is no longer valid after the first deletion, so repeating the call is an error and
    // not a silent success.
    EXPECT_NE(text_of(rpc(svc, "instance.deleteLog", log_id)).find("log id does not refer to a valid game log"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(path.get<std::string>()));
    EXPECT_EQ(rpc_query(svc, "instance.getLogs", 1)["result"]["data"], json::array());
    // A deleted log stays deleted after a restart.
    g.start();
    EXPECT_EQ(rpc_query(*g.svc, "instance.getLogs", 1)["result"]["data"], json::array());
}

TEST(InstanceLogsE2E, AStreamEndsWhenItsClientLeaves) {
    GameService g;
    auto& svc = *g.svc;
    const auto log_id = g.launch();
    {
        auto ws = svc.websocket("/instance/log?id=" + std::to_string(log_id));
        // Reading one message first makes sure the stream is really running when the client closes
        // it.
        ASSERT_TRUE(ws.read(10s));
        ws.close();
    }
    // Noticed while the game still runs, not at its next line.
    EXPECT_TRUE(log_contains(g.dir.path(), "log stream client left"));
    put_file(g.release, "");
    // The game now writes its remaining lines with no client attached. Waiting until the log is
    // inactive gives a failed send the chance to be logged before the check below looks for it.
    testkit::eventually([&] { return !rpc_query(svc, "instance.getLogs", 1)["result"]["data"][0]["active"].get<bool>(); }, 30s, 100ms);
    EXPECT_EQ(read_logs(g.dir.path()).find("Failed to send log entry"), std::string::npos);
}

// A stored log far larger than one message: it streams in several bounded
// messages, all of it, in order, and searches find its last line.
TEST(InstanceLogsE2E, ALargeStoredLogStreamsInBoundedMessages) {
    GameService g;
    constexpr int kLines = 40'000;
    {
        fs::create_directories(g.logs_dir());
        // The service is already running, so getLogs has to find this file without a restart. The
        // enclosing block closes the stream, which flushes the last buffered lines before the list
        // is requested.
        std::ofstream out(g.logs_dir() / "2024-05-01_13-45-07.log", std::ios::binary);
        for (int i = 0; i < kLines; ++i)
            out << "[13:45:07] [Render thread/" << (i % 10 ? "INFO" : "WARN") << "]: line " << i
                << " of a long stored log, padded to be about a hundred bytes long......\n";
    }
    auto logs = rpc_query(*g.svc, "instance.getLogs", 1)["result"]["data"];
    ASSERT_EQ(logs.size(), 1u) << logs.dump();
    const auto log_id = logs[0]["id"].get<int>();
    auto ws = g.svc->websocket("/instance/log?id=" + std::to_string(log_id));
    std::size_t messages = 0, largest = 0;
    int next = 0;
    while (auto m = ws.read(20s)) {
        ++messages;
        largest = std::max(largest, m->size());
        for (const auto& e : json::parse(*m)) {
            std::istringstream lines(e["message"].get<std::string>());
            for (std::string line; std::getline(lines, line);) {
                EXPECT_NE(line.find("]: line " + std::to_string(next) + " "), std::string::npos) << line;
                // GCC 12 misreads the bounds of a JSON value compared with a literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
                EXPECT_EQ(e["level"], next % 10 ? "Info" : "Warn") << line;
#pragma GCC diagnostic pop
                ++next;
            }
        }
    }
    EXPECT_EQ(next, kLines);
    EXPECT_GE(messages, 3u);
    // The bound is 3 MiB, 3,145,728 bytes, measured on the JSON text of a message and not on the
    // log lines inside it.
    EXPECT_LE(largest, 3u << 20);
    auto found = rpc_query(*g.svc, "instance.searchLogs",
                           {{"log_id", log_id}, {"query", "line 39999 "}, {"match_case", true},
                            {"match_whole_word", false}, {"use_regex", false}})["result"]["data"];
    ASSERT_EQ(found.size(), 1u) << found.dump();
    EXPECT_EQ(found[0]["entry_index"], kLines - 1);
}

TEST(InstanceLogsE2E, StreamAndRunProcedureRefusals) {
    GameService g;
    auto& svc = *g.svc;
    // An id that names no log: upgraded, then closed without a message.
    auto none = svc.websocket("/instance/log?id=4242");
    EXPECT_EQ(none.read(5s), std::nullopt);
    struct Case {
        const char* target;
        const char* body;
    } queries[] = {
        {"/instance/log", "Failed to deserialize query string: missing field `id`"},
        {"/instance/log?id=1&id=2", "Failed to deserialize query string: duplicate field `id`"},
        {"/instance/log?id=x", "Failed to deserialize query string: invalid digit found in string"},
    };
    // These are refused before the upgrade, as an ordinary HTTP answer with status 400, whereas an
    // unknown but well-formed id is upgraded first.
    for (const auto& q : queries) {
        auto r = svc.request("GET", q.target);
        EXPECT_EQ(r.status, 400u) << q.target;
        EXPECT_EQ(r.body, q.body) << q.target;
    }

    struct Call {
        const char* procedure;
        json input;
        const char* expected;  // in the error text; empty: a decoding error
    } calls[] = {
        {"instance.launchInstance", {{"id", 1}}, "attempted to launch instance without an account"},
        {"instance.launchInstance", json::array({1, true}), "attempted to launch instance without an account"},
        {"instance.launchInstance", json::array(), ""},
        {"instance.launchInstance", json::array({1, true, 3}), ""},
        {"instance.launchInstance", {{"id", 1}, {"skipMemoryCheck", "yes"}}, ""},
        {"instance.launchInstance", {{"id", 1}, {"skipMemoryCheck", nullptr}}, ""},
        {"instance.killInstance", 1, "kill_instance called on instance that was not running"},
        {"instance.killInstance", 77, "attempted to use invalid InstanceId 77"},
        {"instance.deleteLog", 5, "log id does not refer to a valid game log"},
        {"instance.openLogInFolder", {{"instance_id", 5}, {"log_id", 5}}, "log id does not refer to a valid game log"},
    };
    // launchInstance takes an object or an array of one form or another: {"id": 1} and [1, true]
    // both reach the handler and fail for want of an account. An empty array, a third element, or
    // a skipMemoryCheck that is a string or null fails at decoding.
    for (const auto& c : calls) {
        auto answer = rpc(svc, c.procedure, c.input);
        EXPECT_EQ(answer["result"]["type"], "error") << c.procedure << " " << answer.dump();
        const std::string text = answer.dump();
        if (*c.expected) {
            EXPECT_NE(text.find(c.expected), std::string::npos) << c.procedure << " " << text;
            // An error raised by a handler names its endpoint. A decoding error does not, since no
            // handler ran, and the other branch relies on that difference.
            EXPECT_NE(text.find(std::string("endpoint ") + c.procedure), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("endpoint"), std::string::npos) << c.procedure << " " << text;
        }
    }

    // Preparing answers with a visual task at once.
    auto prepared = rpc(svc, "instance.prepareInstance", 1);
    // The data is the task's number. This comes last because it starts real work on the instance
    // that the refusals above expect to find idle.
    EXPECT_TRUE(prepared["result"]["data"].is_number_integer()) << prepared.dump();
}

}  // namespace
}  // namespace tarnel::testing

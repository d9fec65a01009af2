// The settings, metrics and system-information procedures through the real
// binary (one service for the suite; each test leaves what it reads set by itself): every key mounted, the settings round trip with its invalidation and
// flag line, argument refusals, usage events at a fake product service, and a
// cache cleanup.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testkit::FakeHttpServer;
using testkit::FakeResponse;

// Drives a running service over its RPC WebSocket and compares the answers, the announcements on a
// second socket, the printed lines and the files on disk with what each call should cause. The
// suite shares one runtime directory, one fake product server and one service process, so a
// setting written by one test is still stored when the next begins. Tests go through call() for
// the bare result, or through data() where success is expected. The last test stands outside this
// fixture because it needs two service starts on one directory.
class SettingsApi : public ::testing::Test {
protected:
    // The order is fixed: the service gets the directory and the server's base URL on its command
    // line, so both must exist first, and the routes are in place before it can ask for them. The
    // script tag in the terms and the 404 for the privacy statement are deliberate.
    // EveryProcedureAnswers expects the tag replaced by a placeholder comment and the 404 shown as
    // a "Not Found" paragraph.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        product_ = new FakeHttpServer();
        product_->route("GET", "/v1/terms_of_service_md", FakeResponse::text("# Terms\n\n<script>x()</script>"));
        product_->route("GET", "/v1/privacy_statement_md", FakeResponse::with_status(404, "Not Found"));
        product_->route("POST", "/v1/metrics/event", FakeResponse::with_status(204));
        svc_ = new ServiceProcess(dir_->path(), {.args = {"--runtime_path", dir_->path().string(), "--base_api",
                                                          product_->base_url()}});
    }
    // Reverse of the set-up, so the directory and the product server outlast the service that was
    // started with them.
    static void TearDownTestSuite() {
        delete svc_;
        delete product_;
        delete dir_;
    }

    // One call over the RPC WebSocket: the "result" member of the answer.
    static Json call(WsClient& rpc, const std::string& method, const std::string& path, Json input = nullptr) {
        Json params = {{"path", path}};
        // Only null means "no input"; false, 0 and an empty object are sent. An explicit JSON null
        // therefore cannot be sent through this helper.
        if (!input.is_null()) params["input"] = input;
        // The id is always 1 and the next message read is taken as the answer, so a socket may
        // carry only one open call at a time.
        rpc.send_text(Json{{"id", 1}, {"method", method}, {"params", params}}.dump());
        auto answer = rpc.read(20s);
        // No answer within 20 seconds gives a null result instead of ending the test here.
        if (!answer) return nullptr;
        return Json::parse(*answer)["result"];
    }
    static Json data(WsClient& rpc, const std::string& method, const std::string& path, Json input = nullptr) {
        // A refusal is recorded as a failure but does not stop the test, and the caller then gets
        // the error's data instead. Use call() where a refusal is the expected outcome.
        auto r = call(rpc, method, path, input);
        EXPECT_EQ(r["type"], "response") << path << " " << input.dump() << " -> " << r.dump();
        return r["data"];
    }
    static std::vector<std::string> keys(WsClient& inv, std::chrono::milliseconds wait = 300ms) {
        // Reads until the socket stays quiet for the wait time, so a call takes at least that long
        // even when nothing arrives. It also drains the socket: a key returned once will not turn
        // up in the next call.
        std::vector<std::string> out;
        while (auto e = inv.read(wait)) out.push_back(Json::parse(*e)["key"]);
        return out;
    }
    static bool has(const std::vector<std::string>& list, const std::string& key) {
        return std::find(list.begin(), list.end(), key) != list.end();
    }

    static TempDir* dir_;
    static FakeHttpServer* product_;
    static ServiceProcess* svc_;
};
TempDir* SettingsApi::dir_ = nullptr;
FakeHttpServer* SettingsApi::product_ = nullptr;
ServiceProcess* SettingsApi::svc_ = nullptr;

// The rows run from top to bottom and later rows read what earlier ones stored: the tip "library"
// is marked, listed, reset, and then listed as gone. Keep a query after its mutation when adding
// rows. The getSettings row counts 28 members, so a setting added to or dropped from that answer
// must change the number here.
TEST_F(SettingsApi, EveryProcedureAnswers) {
    auto rpc = svc_->websocket("/rspc/ws");
    // The RAM amounts must arrive as decimal strings; a JSON number fails. The empty string is
    // ruled out separately because find_first_not_of returns npos for it too.
    auto digits = [](const Json& v) {
        return v.is_string() && !v.get<std::string>().empty() &&
               v.get<std::string>().find_first_not_of("0123456789") == std::string::npos;
    };
    struct Case {
        const char* method;
        const char* key;
        // nullptr here means the call is sent with no input member.
        Json input;
        std::function<bool(const Json&)> check;
    } cases[] = {
        {"query", "settings.getSettings", nullptr, [](const Json& v) { return v.size() == 28 && v["theme"].is_string(); }},
        {"mutation", "settings.setSettings", Json::object(), [](const Json& v) { return v.is_null(); }},
        {"query", "settings.getTermsOfServiceBody", nullptr,
         [](const Json& v) { return v == "<h1>Terms</h1>\n<!-- raw HTML omitted -->\n"; }},
        {"query", "settings.getPrivacyStatementBody", nullptr, [](const Json& v) { return v == "<p>Not Found</p>\n"; }},
        {"mutation", "settings.completeFirstLaunch", nullptr, [](const Json& v) { return v.is_null(); }},
        {"query", "settings.isFirstLaunch", nullptr, [](const Json& v) { return v == false; }},
        {"mutation", "settings.markChangelogSeen", nullptr, [](const Json& v) { return v.is_null(); }},
        {"query", "settings.shouldShowChangelog", nullptr, [](const Json& v) { return v == false; }},
        {"query", "settings.shouldShowBetaPrompt", nullptr, [](const Json& v) { return v.is_boolean(); }},
        {"mutation", "settings.remindBetaPromptLater", nullptr, [](const Json& v) { return v.is_null(); }},
        {"query", "settings.shouldShowBetaPrompt", nullptr, [](const Json& v) { return v == false; }},
        {"mutation", "settings.dismissBetaPromptPermanently", nullptr, [](const Json& v) { return v.is_null(); }},
        {"mutation", "settings.markOnboardingTipSeen", "library", [](const Json& v) { return v.is_null(); }},
        {"query", "settings.getSeenOnboardingTips", nullptr, [](const Json& v) { return v == Json::array({"library"}); }},
        {"mutation", "settings.resetOnboardingTips", nullptr, [](const Json& v) { return v.is_null(); }},
        {"query", "settings.getSeenOnboardingTips", nullptr, [](const Json& v) { return v == Json::array(); }},
        {"query", "settings.getDbSize", nullptr, [](const Json& v) { return v.is_number_float() && v.get<double>() > 0; }},
        {"query", "settings.getCacheSizes", nullptr,
         [](const Json& v) { return v.size() == 2 && v["vexlar"].get<double>() > 0 && v["minecraft"].is_number(); }},
        {"mutation", "settings.setSearchSidebarDocked", false, [](const Json& v) { return v.is_null(); }},
        {"query", "settings.getSearchSidebarDocked", nullptr, [](const Json& v) { return v == false; }},
        {"mutation", "settings.setMemoryWarningDismissed", true, [](const Json& v) { return v.is_null(); }},
        {"query", "settings.getMemoryWarningDismissed", nullptr, [](const Json& v) { return v == true; }},
        {"mutation", "settings.cleanupCaches", Json{{"vexlar", false}, {"minecraft", false}},
         [](const Json& v) { return v.is_number_integer(); }},
        {"mutation", "metrics.sendEvent", Json{{"event_name", "changelog_viewed"}}, [](const Json& v) { return v.is_null(); }},
        {"query", "systeminfo.getTotalRAM", nullptr, digits},
        {"query", "systeminfo.getUsedRAM", nullptr, digits},
        {"query", "systeminfo.getAvailableRAM", nullptr, digits},
    };
    // Two checks for each row: data() requires a response and not an error, then the row's own
    // predicate judges the value.
    for (const auto& c : cases) {
        const Json v = data(rpc, c.method, c.key, c.input);
        EXPECT_TRUE(c.check(v)) << c.key << " " << c.input.dump() << " -> " << v.dump();
    }
    // Total memory, unlike used or available memory, can be compared across two calls.
    EXPECT_EQ(data(rpc, "query", "systeminfo.getTotalRAM"), data(rpc, "query", "systeminfo.getTotalRAM"));
}

// The rows cover wrong JSON types, a bare "dark" where a patch needs {"Set": ...}, "Stable" where
// the stored spelling is "stable", and a cleanup request that names only one of its two caches.
// The event launcher_started is refused from a client, although the service sends it itself at
// start-up.
TEST_F(SettingsApi, ArgumentsThatDoNotDecodeAreRefused) {
    auto rpc = svc_->websocket("/rspc/ws");
    struct Case {
        const char* method;
        const char* key;
        Json input;
    } cases[] = {
        {"query", "settings.getSettings", true},
        {"mutation", "settings.setSearchSidebarDocked", "true"},
        {"mutation", "settings.markOnboardingTipSeen", 5},
        {"mutation", "settings.setSettings", Json::parse(R"({"releaseChannel":{"Set":"Stable"}})")},
        {"mutation", "settings.setSettings", Json::parse(R"({"theme":"dark"})")},
        {"mutation", "settings.setSettings",
         Json::parse(R"({"modSources":{"Set":{"channels":[{"channel":"stable","allow_updates":true}],"platform_blacklist":[]}}})")},
        {"mutation", "settings.setSettings", Json::parse(R"({"gameResolution":{"Set":{"type":"Custom","value":[70000,1]}}})")},
        {"mutation", "settings.cleanupCaches", Json{{"vexlar", true}}},
        {"mutation", "metrics.sendEvent", Json{{"event_name", "page_view"}, {"data", {{"url", "/"}}}}},
        {"mutation", "metrics.sendEvent", Json{{"event_name", "launcher_started"}}},
        {"query", "systeminfo.getUsedRAM", 1},
    };
    for (const auto& c : cases) {
        const Json r = call(rpc, c.method, c.key, c.input);
        EXPECT_EQ(r["type"], "error") << c.key << " " << c.input.dump() << " -> " << r.dump();
        // The error code sits inside the result's data, beside the message that other tests parse.
        EXPECT_EQ(r["data"]["code"], 400) << c.key << " " << c.input.dump();
    }
    // Shows that the refused "Stable" patch left the stored channel alone. It relies on no test in
    // this suite changing releaseChannel.
    EXPECT_EQ(data(rpc, "query", "settings.getSettings")["releaseChannel"], "stable");
}

TEST_F(SettingsApi, UpdatesAreStoredAnnouncedAndPrinted) {
    auto rpc = svc_->websocket("/rspc/ws");
    // Opened before the first mutation, so that no announcement can be sent before anyone listens.
    auto inv = svc_->websocket("/invalidations");

    // An empty patch succeeds but changes nothing, so it must not be announced. keys() also
    // empties the socket here, so the check after the next patch sees only that patch's
    // announcements.
    data(rpc, "mutation", "settings.setSettings", Json::object());
    EXPECT_FALSE(has(keys(inv), "settings.getSettings"));

    data(rpc, "mutation", "settings.setSettings",
         Json::parse(R"({"theme":{"Set":"dark"},"instancesSortBy":{"Set":"gameVersion"},"showAppCloseWarning":{"Set":false},)"
                     R"("gameResolution":{"Set":{"value":[1280,720],"type":"Custom","note":1}}})"));
    EXPECT_TRUE(has(keys(inv), "settings.getSettings"));
    // The line comes through the process output and not through the RPC answer, so it may show up
    // later than the answer and has to be waited for.
    EXPECT_TRUE(svc_->wait_for_line([](const std::string& l) { return l == "_SHOW_APP_CLOSE_WARNING_:false"; }, 10s));
    const Json s = data(rpc, "query", "settings.getSettings");
    EXPECT_EQ(s["theme"], "dark");
    EXPECT_EQ(s["instancesSortBy"], "gameVersion");
    EXPECT_EQ(s["showAppCloseWarning"], false);
    // The patch gave value before type and added a note. What comes back has the unknown member
    // dropped and type first; ordered_json compares members in order, so the order is checked as
    // well.
    EXPECT_EQ(s["gameResolution"], Json::parse(R"({"type":"Custom","value":[1280,720]})"));

    // Setting null clears the value, which differs from leaving the key out of the patch: a
    // missing key keeps what is stored.
    data(rpc, "mutation", "settings.setSettings", Json::parse(R"({"instancesSortBy":{"Set":null}})"));
    EXPECT_EQ(data(rpc, "query", "settings.getSettings")["instancesSortBy"], nullptr);
}

// Free text has a length bound: a value past it is refused with its name and
// bound, and the patch that carries it writes nothing at all.
TEST_F(SettingsApi, OverLongTextIsRefusedWhole) {
    auto rpc = svc_->websocket("/rspc/ws");
    // Kept for the restore at the end, since the long values would otherwise stay in the shared
    // service for the tests that follow.
    const Json before = data(rpc, "query", "settings.getSettings");
    data(rpc, "mutation", "settings.setSettings", Json::parse(R"({"theme":{"Set":"dark"}})"));
    const struct {
        const char* field;
        std::size_t limit;
    } fields[] = {{"theme", 256},          {"language", 256},       {"javaCustomArgs", 16384},
                  {"preLaunchHook", 16384}, {"wrapperCommand", 16384}, {"postExitHook", 16384}};
    for (const auto& f : fields) {
        // The bound is inclusive: 256 bytes of theme are accepted and 257 are refused.
        const Json at_limit = {{f.field, {{"Set", std::string(f.limit, 'x')}}}};
        EXPECT_EQ(call(rpc, "mutation", "settings.setSettings", at_limit)["type"], "response") << f.field;
        // With a valid change beside it, which is not written either.
        const std::string other = std::string(f.field) == "theme" ? "language" : "theme";
        // The companion is language when theme is under test and theme otherwise, so the patch
        // never names one field twice.
        const Json kept = data(rpc, "query", "settings.getSettings")[other];
        // The valid change stands first, so a service that wrote field by field would have stored
        // it before reaching the one that is too long.
        const Json past = {{other, {{"Set", "light"}}}, {f.field, {{"Set", std::string(f.limit + 1, 'y')}}}};
        const Json r = call(rpc, "mutation", "settings.setSettings", past);
        ASSERT_EQ(r["type"], "error") << f.field;
        // The message is itself JSON text and needs a second parse; the readable reason is the
        // display of its first cause.
        auto fe = Json::parse(r["data"]["message"].get<std::string>());
        EXPECT_EQ(fe["cause"][0]["display"], "the setting " + std::string(f.field) + " is longer than " +
                                                 std::to_string(f.limit) + " bytes");
        const Json s = data(rpc, "query", "settings.getSettings");
        // Still the x's of the accepted value. Any y here would mean that the refused text was
        // stored, whole or cut short.
        EXPECT_EQ(s[f.field], std::string(f.limit, 'x')) << f.field;
        EXPECT_EQ(s[other], kept) << f.field;
    }
    // A theme of 15 MiB is not stored to come back with every read of the settings.
    const auto huge = svc_->request("POST", "/rspc/settings.setSettings", {{"content-type", "application/json"}},
                                    Json{{"theme", {{"Set", std::string(15u << 20, 't')}}}}.dump());
    // The plain HTTP route must hold to the same bound as the socket. The value is 15 * 1,048,576
    // = 15,728,640 bytes, so only the first 200 characters of the answer are printed on failure,
    // in case it repeats the value.
    EXPECT_NE(huge.body.find("the setting theme is longer than 256 bytes"), std::string::npos) << huge.body.substr(0, 200);
    // The 256 x's date from the first round of the loop; the later rounds tried to set theme to
    // "light" and were refused.
    EXPECT_EQ(data(rpc, "query", "settings.getSettings")["theme"], std::string(256, 'x'));
    Json restore = Json::object();
    for (const auto& f : fields) restore[f.field] = {{"Set", before[f.field]}};
    data(rpc, "mutation", "settings.setSettings", restore);

    // Tip names are bounded too. The list is read afterwards to show that the refused name was not
    // added.
    EXPECT_EQ(call(rpc, "mutation", "settings.markOnboardingTipSeen", std::string(257, 'k'))["type"], "error");
    for (const auto& tip : data(rpc, "query", "settings.getSeenOnboardingTips")) EXPECT_NE(tip.get<std::string>().size(), 257u);
}

// Memory that Java cannot run with is refused, with the patch that carries it.
TEST_F(SettingsApi, MemoryThatCannotWorkIsRefused) {
    auto rpc = svc_->websocket("/rspc/ws");
    const Json before = data(rpc, "query", "settings.getSettings");
    const struct {
        const char* field;
        int value;
    } cases[] = {{"xmx", -5}, {"xmx", 0}, {"xms", 0}, {"xms", -1024}};
    for (const auto& c : cases) {
        // The valid theme travels along to show, once the loop is done, that a refused patch
        // leaves nothing behind.
        const Json r = call(rpc, "mutation", "settings.setSettings",
                            Json{{"theme", {{"Set", "light"}}}, {c.field, {{"Set", c.value}}}});
        ASSERT_EQ(r["type"], "error") << c.field << " " << c.value;
        auto fe = Json::parse(r["data"]["message"].get<std::string>());
        EXPECT_EQ(fe["cause"][0]["display"], "the setting " + std::string(c.field) + " must be a positive number of MiB");
    }
    const Json after = data(rpc, "query", "settings.getSettings");
    for (const char* key : {"theme", "xmx", "xms"}) EXPECT_EQ(after[key], before[key]) << key;
    // One is the smallest amount accepted, and xms may equal xmx. Both go in one patch because xmx
    // alone would be compared with whatever xms is stored.
    data(rpc, "mutation", "settings.setSettings", Json{{"xmx", {{"Set", 1}}}, {"xms", {{"Set", 1}}}});
    EXPECT_EQ(data(rpc, "query", "settings.getSettings")["xmx"], 1);

    // Java refuses an xms above the xmx: a patch is held to the stored value it does not set.
    data(rpc, "mutation", "settings.setSettings", Json{{"xmx", {{"Set", 2048}}}, {"xms", {{"Set", 1024}}}});
    // The rows build on xmx 2048 and xms 1024, and their order matters. Raising xms alone to 4096
    // fails against the stored 2048, and lowering xmx alone to 512 fails against the stored 1024.
    // Then xms 2048 passes because equal values are allowed. The last row passes only because it
    // lowers both: 256 is checked against the new 512, not the stored 2048.
    const struct {
        Json patch;
        const char* refusal;  // none: accepted
    } pairs[] = {
        {{{"xms", {{"Set", 4096}}}, {"xmx", {{"Set", 1024}}}}, "the setting xms (4096 MiB) is above the setting xmx (1024 MiB)"},
        {{{"xms", {{"Set", 4096}}}}, "the setting xms (4096 MiB) is above the setting xmx (2048 MiB)"},
        {{{"xmx", {{"Set", 512}}}}, "the setting xms (1024 MiB) is above the setting xmx (512 MiB)"},
        {{{"xms", {{"Set", 2048}}}}, nullptr},
        {{{"xmx", {{"Set", 512}}}, {"xms", {{"Set", 256}}}}, nullptr},
    };
    for (const auto& c : pairs) {
        // Read anew in each round, because an accepted row changes what the next one starts from.
        const Json stored = data(rpc, "query", "settings.getSettings");
        Json patch = c.patch;
        patch["theme"] = {{"Set", "dark"}};
        const Json r = call(rpc, "mutation", "settings.setSettings", patch);
        const Json s = data(rpc, "query", "settings.getSettings");
        if (!c.refusal) {
            EXPECT_EQ(r["type"], "response") << c.patch.dump() << " " << r.dump();
            for (const char* key : {"xmx", "xms"}) {
                // An accepted patch is compared only on the keys it names.
                if (c.patch.contains(key)) {
                    EXPECT_EQ(s[key], c.patch[key]["Set"]) << c.patch.dump();
                }
            }
            continue;
        }
        ASSERT_EQ(r["type"], "error") << c.patch.dump();
        auto fe = Json::parse(r["data"]["message"].get<std::string>());
        EXPECT_EQ(fe["cause"][0]["display"], c.refusal);
        // After a refusal all three must be unchanged, including the theme that was valid by
        // itself.
        for (const char* key : {"theme", "xmx", "xms"}) EXPECT_EQ(s[key], stored[key]) << key << " " << c.patch.dump();
    }
    Json restore = Json::object();
    // Both memory values go back in one patch, so they are checked against each other and not
    // against the 512 and 256 left by the last row.
    for (const char* key : {"theme", "xmx", "xms"}) restore[key] = {{"Set", before[key]}};
    data(rpc, "mutation", "settings.setSettings", restore);
}

TEST_F(SettingsApi, UsageEventsOnceTheTermsAreAccepted) {
    auto rpc = svc_->websocket("/rspc/ws");
    data(rpc, "mutation", "settings.setSettings", Json::parse(R"({"termsAndPrivacyAccepted":{"Set":false}})"));
    // Cleared after acceptance is switched off, so that events from earlier tests are not counted
    // here.
    product_->clear_requests();
    // The call itself still succeeds without acceptance; the event is just not passed on.
    data(rpc, "mutation", "metrics.sendEvent", Json{{"event_name", "page_view"}, {"data", "/library"}});
    // That nothing was sent cannot be waited for, so the test allows a fixed time in which a
    // wrongly sent event would arrive.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(product_->requests_to("/v1/metrics/event").empty());

    data(rpc, "mutation", "settings.setSettings", Json::parse(R"({"termsAndPrivacyAccepted":{"Set":true}})"));
    data(rpc, "mutation", "metrics.sendEvent", Json{{"event_name", "page_view"}, {"data", "/library"}});
    // Here data comes before event_name, so decoding must not depend on the name being read first.
    data(rpc, "mutation", "metrics.sendEvent",
         Json{{"data", {{"campaign_id", "spring"}, {"item_id", "pack-1"}}}, {"event_name", "featured_modpack_installed"}});
    ASSERT_TRUE(product_->wait_for_requests(2, 10s));
    std::vector<Json> sent;
    for (const auto& r : product_->requests_to("/v1/metrics/event")) sent.push_back(Json::parse(r.body));
    ASSERT_EQ(sent.size(), 2u);
    // The two events may reach the server in either order. Sorting by name puts
    // featured_modpack_installed at index 0 and page_view at index 1.
    std::sort(sent.begin(), sent.end(), [](const Json& a, const Json& b) { return a["event_name"] < b["event_name"]; });
    EXPECT_EQ(sent[0]["data"], Json::parse(R"({"campaign_id":"spring","item_id":"pack-1"})"));
    // The client passes a bare string for page_view; the service sends it on as an object with
    // page_url.
    EXPECT_EQ(sent[1]["data"], Json::parse(R"({"page_url":"/library"})"));
    // The id stays the same from one event to the next, so it does not identify a single event.
    EXPECT_EQ(sent[0]["id"], sent[1]["id"]);
    data(rpc, "mutation", "settings.setSettings", Json::parse(R"({"termsAndPrivacyAccepted":{"Set":false}})"));
}

TEST_F(SettingsApi, CacheCleanupEmptiesTheGameFiles) {
    const fs::path assets = dir_->path() / "assets" / "objects";
    fs::create_directories(assets);
    // Five one-byte files named 0 to 4, two levels down, so the cleanup has a nested tree to
    // remove.
    for (int i = 0; i < 5; ++i) std::ofstream(assets / std::to_string(i)) << "x";
    auto rpc = svc_->websocket("/rspc/ws");
    auto inv = svc_->websocket("/invalidations");
    // The answer is the id of a task; the removal may still be running when it arrives, so
    // everything below waits for it.
    const Json id = data(rpc, "mutation", "settings.cleanupCaches", Json{{"vexlar", false}, {"minecraft", true}});
    ASSERT_TRUE(id.is_number_integer());
    std::vector<std::string> seen;
    // Keys are gathered over many short reads because the task may announce others first. With 100
    // rounds of at least 100 ms each, the loop gives up after about ten seconds or more.
    for (int i = 0; i < 100 && !has(seen, "settings.getDbSize"); ++i)
        for (auto& k : keys(inv, 100ms)) seen.push_back(k);
    EXPECT_TRUE(has(seen, "settings.getDbSize"));
    Json task = data(rpc, "query", "vtask.getTask", id);
    // The task query answers null once the task is gone. Each poll stores its answer in task, so
    // after a timeout the check below prints the state in which it was stuck.
    testkit::eventually([&] { return (task = data(rpc, "query", "vtask.getTask", id)).is_null(); }, 10s, 50ms);
    EXPECT_EQ(task, nullptr);  // completed (shown finished for a moment), not failed
    // The assets directory itself must survive; only its contents go, the objects directory
    // included.
    EXPECT_TRUE(fs::is_directory(dir_->path() / "assets"));
    EXPECT_TRUE(fs::is_empty(dir_->path() / "assets"));
}

// The start-up event goes out only once the terms were accepted.
TEST(SettingsApiRestart, LauncherStartedAfterAcceptance) {
    // A directory and server of its own, because the first start has to happen before any
    // acceptance is stored.
    TempDir dir;
    FakeHttpServer product;
    product.route("POST", "/v1/metrics/event", FakeResponse::with_status(204));
    const ServiceProcess::Options options{.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()}};
    {
        // The inner block ends this process before the second one starts on the same directory.
        ServiceProcess first(dir.path(), options);
        auto rpc = first.websocket("/rspc/ws");
        rpc.send_text(R"({"id":1,"method":"mutation","params":{"path":"settings.setSettings",)"
                      R"("input":{"termsAndPrivacyAccepted":{"Set":true}}}})");
        // Waiting for the answer makes sure the acceptance was handled before the process is
        // stopped.
        ASSERT_TRUE(rpc.read(20s));
    }
    // Accepting the terms while the service runs does not send the start-up event belatedly.
    EXPECT_TRUE(product.requests_to("/v1/metrics/event").empty());
    // Started with the same options, it finds the acceptance stored by the first process and so
    // may report its start.
    ServiceProcess second(dir.path(), options);
    testkit::eventually([&] { return !product.requests_to("/v1/metrics/event").empty(); }, 10s, 50ms);
    auto sent = product.requests_to("/v1/metrics/event");
    // One event from two starts: the first process contributed none.
    ASSERT_EQ(sent.size(), 1u);
    const Json body = Json::parse(sent[0].body);
    EXPECT_EQ(body["event_name"], "launcher_started");
    // An event without details leaves the data member out altogether and does not send it as null.
    EXPECT_FALSE(body.contains("data"));
}

}  // namespace
}  // namespace tarnel::testing

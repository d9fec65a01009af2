// The account procedures and the /account routes through the real service: the
// Microsoft, Xbox Live and Minecraft services and the product's account service
// are loopback fakes; the database is the service's own file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tarnel_app/tests/support/RawClient.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testkit::FakeHttpServer;
using testkit::FakeResponse;
using testkit::RecordedRequest;

constexpr const char* kAlice = "0123456789abcdef0123456789abcdef";  // the fake profile's id
// {"alg":"RS256","typ":"JWT"} . {"email":"alice@example.com"} . signature
const std::string kIdToken =
    "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJlbWFpbCI6ImFsaWNlQGV4YW1wbGUuY29tIn0.secret-id-sig";
constexpr const char* kProfileJson =
    R"({"id":"0123456789abcdef0123456789abcdef","name":"Alice","skins":[)"
    R"({"id":"s-1","state":"ACTIVE","url":"http://127.0.0.1:9/one.png"}],"capes":[]})";
// Every secret the services and the UI hand over; none may reach a log line.
const std::vector<std::string> kSecrets = {"secret-device-code", "secret-ms-access", "secret-ms-refresh",
                                           "secret-id-sig",      "secret-xbl",       "secret-xsts",
                                           "secret-mc-access",   "secret-vxl",       "secret-auth-code",
                                           "secret-cb-code"};

// Holds a fake's answer until the test opens it. A fake serves on one thread, so
// a closed gate holds every request to that fake; it gives way after a bound so
// a failing test cannot hang.
class Gate {
public:
    void close() {
        std::lock_guard lock(m_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, 30s, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
};

std::string ms_tokens() {
    return R"({"token_type":"Bearer","access_token":"secret-ms-access","id_token":")" + kIdToken +
           R"(","refresh_token":"secret-ms-refresh","expires_in":3600})";
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool is_utc_time(const json& v) {
    static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?Z)");
    return v.is_string() && std::regex_match(v.get<std::string>(), form);
}

std::vector<std::string> keys(const json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

// The tag of a status: the bare string, or the one key of the object.
std::string tag_of(const json& status) {
    if (status.is_string()) return status.get<std::string>();
    if (status.is_object() && !status.empty()) return status.begin().key();
    return status.dump();
}

// A procedure's answer: the data, or the RPC error's code and message.
struct Answer {
    bool ok = false;
    json data;
    int code = 0;
    std::string message;

    // The cause texts of the FeError in the message, outermost first.
    std::vector<std::string> causes() const {
        std::vector<std::string> out;
        auto fe = json::parse(message, nullptr, false);
        if (fe.is_object() && fe.contains("cause"))
            for (const auto& c : fe["cause"]) out.push_back(c["display"].get<std::string>());
        return out;
    }
    std::string first_cause() const {
        auto c = causes();
        return c.empty() ? "<no FeError: " + message + ">" : c.front();
    }
};

// The service's database file, opened beside the service.
class Db {
public:
    explicit Db(const std::filesystem::path& runtime) {
        EXPECT_EQ(sqlite3_open((runtime / "vxl_conf.db").c_str(), &db_), SQLITE_OK);
        sqlite3_busy_timeout(db_, 10000);
    }
    ~Db() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) ADD_FAILURE() << sql << ": " << error;
        sqlite3_free(error);
    }
    // The first column of the first row; nullopt for NULL or no row.
    std::optional<std::string> text(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::optional<std::string> out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return out;
    }

    struct Row {
        std::string uuid;
        std::string username = "player";
        std::optional<std::string> access_token;   // set: a Microsoft account
        std::optional<std::int64_t> token_expires;  // milliseconds since the epoch
        std::optional<std::string> refresh_token;
        std::optional<std::string> id_token;
        std::int64_t last_used = 1714979289000;  // 2024-05-06T07:08:09Z
    };
    void insert(const Row& r) {
        auto text_or_null = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("NULL"); };
        exec(R"(INSERT INTO "Account" ("uuid","username","accessToken","tokenExpires","msRefreshToken","idToken","lastUsed") VALUES (')" +
             r.uuid + "','" + r.username + "'," + text_or_null(r.access_token) + "," +
             (r.token_expires ? std::to_string(*r.token_expires) : "NULL") + "," + text_or_null(r.refresh_token) + "," +
             text_or_null(r.id_token) + "," + std::to_string(r.last_used) + ")");
    }
    // A Microsoft account whose tokens last until 2030.
    static Row microsoft(std::string uuid, std::int64_t last_used = 1714979289000) {
        return Row{std::move(uuid), "player", "stored-access", 1893456000000, "stored-refresh", kIdToken, last_used};
    }

private:
    sqlite3* db_ = nullptr;
};

class AccountApi : public ::testing::Test {
protected:
    void SetUp() override {
        ms.route("GET", "/consumers/oauth2/v2.0/devicecode", [this](const RecordedRequest&) {
            device_code.pass();
            return FakeResponse::json(R"({"user_code":"ABCD-1234","device_code":"secret-device-code",)"
                                      R"("verification_uri":"https://microsoft.example/link","expires_in":900,"interval":1})");
        });
        tokens_ready();
        xbox.route("POST", "/user/authenticate", [this](const RecordedRequest&) {
            xbox_user.pass();
            return FakeResponse::json(R"({"Token":"secret-xbl","DisplayClaims":{}})");
        });
        xsts.route("POST", "/xsts/authorize",
                   FakeResponse::json(R"({"Token":"secret-xsts","DisplayClaims":{"xui":[{"uhs":"hash1"}]}})"));
        mc.route("POST", "/authentication/login_with_xbox", [this](const RecordedRequest&) {
            mc_login.pass();
            return FakeResponse::json(R"({"username":"x","access_token":"secret-mc-access","expires_in":86400})");
        });
        mc.route("GET", "/minecraft/profile", [this](const RecordedRequest&) {
            profile.pass();
            return FakeResponse::json(kProfileJson);
        });
        product.route("POST", "/v1/auth/token",
                      FakeResponse::json(R"({"access_token":"secret-vxl","expires_at":"2030-01-01T00:00:00Z","token_type":"Bearer"})"));

        svc = std::make_unique<ServiceProcess>(
            dir.path(), ServiceProcess::Options{
                            .args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()},
                            .env = {{"TARNEL_MS_AUTH_BASE", ms.base_url()},
                                    {"TARNEL_XBOX_USER_AUTH_BASE", xbox.base_url()},
                                    {"TARNEL_XBOX_XSTS_BASE", xsts.base_url()},
                                    {"TARNEL_MC_SERVICES_BASE", mc.base_url()},
                                    {"TARNEL_LOG", "trace"}}});
        events = std::make_unique<WsClient>(svc->websocket("/invalidations"));
        db = std::make_unique<Db>(dir.path());
    }

    void TearDown() override {
        for (Gate* g : {&device_code, &token, &xbox_user, &mc_login, &profile}) g->open();
        events.reset();
        svc.reset();
    }

    // The Microsoft token endpoint answers the tokens / says the user has not signed in yet.
    void tokens_ready() {
        ms.route("POST", "/consumers/oauth2/v2.0/token", [this](const RecordedRequest&) {
            token.pass();
            return FakeResponse::json(ms_tokens());
        });
    }
    void tokens_pending() {
        ms.route("POST", "/consumers/oauth2/v2.0/token", FakeResponse::json(R"({"error":"authorization_pending"})", 400));
    }

    Answer call(const std::string& method, const std::string& key, const json& input) {
        HttpResult r = method == "GET"
                           ? svc->request("GET", "/rspc/account." + key +
                                                     (input.is_null() ? "" : "?input=" + percent_encode(input.dump())))
                           : svc->request("POST", "/rspc/account." + key, {}, input.dump());
        Answer a;
        auto envelope = json::parse(r.body, nullptr, false);
        if (!envelope.is_object() || !envelope.contains("result")) {
            a.message = "HTTP " + std::to_string(r.status) + ": " + r.body;
            return a;
        }
        const auto& result = envelope["result"];
        a.ok = result["type"] == "response";
        if (a.ok) {
            a.data = result["data"];
        } else {
            a.code = result["data"]["code"].get<int>();
            a.message = result["data"]["message"].get<std::string>();
        }
        return a;
    }
    Answer query(const std::string& key, const json& input = nullptr) { return call("GET", key, input); }
    Answer mutation(const std::string& key, const json& input = nullptr) { return call("POST", key, input); }
    // The answer's data; a failed call fails the test.
    json ok(const Answer& a) {
        EXPECT_TRUE(a.ok) << a.code << " " << a.message;
        return a.data;
    }

    json status() { return ok(query("enroll.getStatus")); }
    // Waits until the sign-in's status carries `tag`.
    json wait_status(const std::string& tag) {
        json s;
        for (int i = 0; i < 1500; ++i) {
            s = status();
            if (tag_of(s) == tag) return s;
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "status stayed " << s.dump() << ", expected " << tag;
        return s;
    }

    // The next `n` invalidations of account and settings keys, as "key" or "key <args>".
    std::vector<std::string> next_events(std::size_t n) {
        std::vector<std::string> out;
        while (out.size() < n) {
            auto text = events->read(30s);
            if (!text) break;
            auto e = json::parse(*text);
            const std::string key = e["key"];
            if (!key.starts_with("account.") && !key.starts_with("settings.")) continue;
            out.push_back(key + (e["args"].is_null() ? "" : " " + e["args"].dump()));
        }
        return out;
    }
    // The invalidations a step sent: a cancel with no sign-in marks the end of them.
    std::vector<std::string> events_of_step() {
        EXPECT_EQ(mutation("enroll.cancel").first_cause(), "no active enrollment");
        std::vector<std::string> out;
        for (;;) {
            auto next = next_events(1);
            if (next.empty() || next[0] == "account.enroll.getStatus") return out;
            out.push_back(next[0]);
        }
    }

    // Waits until the log holds `text` (lines are written in the background).
    bool log_has(std::string_view text) {
        for (int i = 0; i < 500; ++i) {
            if (read_logs(dir.path()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void expect_no_secret_in_logs() {
        const std::string logs = read_logs(dir.path());
        for (const auto& secret : kSecrets) EXPECT_EQ(logs.find(secret), std::string::npos) << secret << " was logged";
    }

    Gate device_code, token, xbox_user, mc_login, profile;
    FakeHttpServer ms{"127.0.0.2"};
    FakeHttpServer xbox{"127.0.0.3"};
    FakeHttpServer xsts{"127.0.0.4"};
    FakeHttpServer mc{"127.0.0.5"};
    FakeHttpServer product{"127.0.0.6"};
    TempDir dir;
    std::unique_ptr<ServiceProcess> svc;
    std::unique_ptr<WsClient> events;
    std::unique_ptr<Db> db;
};

// The complete-stage entry of Alice; `lastUsed` is the time of the query.
constexpr const char* kAliceEntry =
    R"({"username":"Alice","uuid":"0123456789abcdef0123456789abcdef","lastUsed":"T",)"
    R"("type":{"type":"microsoft","value":{"email":"alice@example.com"}},"status":"ok"})";

json without_last_used(json entry) {
    EXPECT_TRUE(is_utc_time(entry["lastUsed"])) << entry.dump();
    entry["lastUsed"] = "T";
    return entry;
}

TEST_F(AccountApi, DeviceCodeSignInStageByStage) {
    for (Gate* g : {&device_code, &xbox_user, &mc_login, &profile}) g->close();
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    EXPECT_EQ(status(), "requestingCode");

    device_code.open();
    auto polling = wait_status("pollingCode");
    ASSERT_EQ(keys(polling), std::vector<std::string>{"pollingCode"});
    const auto& code = polling["pollingCode"];
    EXPECT_EQ(keys(code), (std::vector<std::string>{"userCode", "verificationUri", "expiresAt"}));
    EXPECT_EQ(code["userCode"], "ABCD-1234");
    EXPECT_EQ(code["verificationUri"], "https://microsoft.example/link");
    EXPECT_TRUE(is_utc_time(code["expiresAt"])) << code.dump();

    // The poll gets the tokens: Xbox Live, then the Minecraft login, then the profile.
    EXPECT_EQ(wait_status("xboxAuth"), "xboxAuth");
    xbox_user.open();
    EXPECT_EQ(wait_status("mcLogin"), "mcLogin");
    mc_login.open();
    EXPECT_EQ(wait_status("mcProfile"), "mcProfile");
    profile.open();
    auto complete = wait_status("complete");
    EXPECT_EQ(without_last_used(complete["complete"]).dump(), kAliceEntry);
    // One for the new enrollment, then one per stage the sign-in reached.
    EXPECT_EQ(next_events(6), std::vector<std::string>(6, "account.enroll.getStatus"));

    EXPECT_EQ(ok(mutation("enroll.finalize")), nullptr);
    EXPECT_EQ(next_events(4), (std::vector<std::string>{"account.getAccounts", "account.getActiveUuid",
                                                        "account.getAccounts \"" + std::string(kAlice) + "\"",
                                                        "account.enroll.getStatus"}));
    EXPECT_EQ(status(), nullptr);
    auto accounts = ok(query("getAccounts"));
    ASSERT_EQ(accounts.size(), 1u) << accounts.dump();
    EXPECT_EQ(without_last_used(accounts[0]).dump(), kAliceEntry);
    EXPECT_EQ(ok(query("getActiveUuid")), kAlice);
    EXPECT_EQ(db->text(R"(SELECT "accessToken" FROM "Account")"), "secret-mc-access");
    EXPECT_EQ(db->text(R"(SELECT "vxlToken" FROM "Account")"), "secret-vxl");
    auto exchanges = product.requests_to("/v1/auth/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].header("Authorization"), "Bearer " + kIdToken);
    EXPECT_EQ(mutation("enroll.finalize").first_cause(), "no active enrollment");

    ASSERT_TRUE(log_has("Running endpoint \"account.enroll.finalize\""));
    expect_no_secret_in_logs();
}

TEST_F(AccountApi, BrowserSignInThroughTheLoopbackCallback) {
    EXPECT_EQ(mutation("enroll.beginBrowser", "true").code, 400);
    EXPECT_EQ(ok(mutation("enroll.beginBrowser", false)), nullptr);
    auto waiting = wait_status("waitingForBrowser")["waitingForBrowser"];
    EXPECT_EQ(keys(waiting), (std::vector<std::string>{"auth_url", "redirect_uri", "expires_at"}));
    EXPECT_TRUE(is_utc_time(waiting["expires_at"])) << waiting.dump();
    const std::string redirect = waiting["redirect_uri"];
    const std::string auth_url = waiting["auth_url"];
    static const std::regex loopback(R"(http://127\.0\.0\.1:(\d+)/auth)");
    std::smatch port;
    ASSERT_TRUE(std::regex_match(redirect, port, loopback)) << redirect;
    EXPECT_TRUE(auth_url.starts_with(ms.url("/consumers/oauth2/v2.0/authorize?"))) << auth_url;
    EXPECT_NE(auth_url.find("redirect_uri=" + percent_encode(redirect)), std::string::npos) << auth_url;
    const auto at = auth_url.find("&state=");
    ASSERT_NE(at, std::string::npos);
    const std::string state = auth_url.substr(at + 7, auth_url.find('&', at + 1) - at - 7);

    RawClient browser(static_cast<std::uint16_t>(std::stoi(port[1])));
    browser.send("GET /auth?code=secret-auth-code&state=" + state +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    auto page = browser.until_closed();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(status_of(*page), 200u);

    auto complete = wait_status("complete");
    EXPECT_EQ(without_last_used(complete["complete"]).dump(), kAliceEntry);
    auto exchange = ms.requests_to("/consumers/oauth2/v2.0/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_NE(exchange[0].body.find("grant_type=authorization_code"), std::string::npos) << exchange[0].body;
    EXPECT_NE(exchange[0].body.find("code=secret-auth-code"), std::string::npos) << exchange[0].body;
    EXPECT_NE(exchange[0].body.find("code_verifier="), std::string::npos) << exchange[0].body;

    EXPECT_EQ(ok(mutation("enroll.finalize")), nullptr);
    EXPECT_EQ(ok(query("getActiveUuid")), kAlice);
    EXPECT_EQ(status(), nullptr);
    ASSERT_TRUE(log_has("Running endpoint \"account.getActiveUuid\""));
    expect_no_secret_in_logs();
}

TEST_F(AccountApi, ProfileCreationThenResume) {
    mc.route("GET", "/minecraft/profile", FakeResponse::with_status(404));
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    EXPECT_EQ(wait_status("needsProfileCreation").dump(), R"({"needsProfileCreation":{"access_token":"secret-mc-access"}})");
    EXPECT_EQ(next_events(6), std::vector<std::string>(6, "account.enroll.getStatus"));

    // The name check and the creation use the token the status handed over.
    mc.route_prefix("GET", "/minecraft/profile/name/", FakeResponse::json(R"({"status":"AVAILABLE"})"));
    EXPECT_EQ(ok(mutation("checkUsernameAvailable", {{"accessToken", "secret-mc-access"}, {"username", "New Name/1"}})),
              "available");
    auto check = mc.requests_to("/minecraft/profile/name/New%20Name%2F1/available");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].header("Authorization"), "Bearer secret-mc-access");

    mc.route("POST", "/minecraft/profile", FakeResponse::with_status(403));
    auto refused = mutation("createProfile", json::array({"secret-mc-access", "New Name/1"}));
    EXPECT_EQ(refused.first_cause(), "NameNotAvailable");
    EXPECT_EQ(refused.causes().back(), "endpoint account.createProfile");
    mc.route("POST", "/minecraft/profile", FakeResponse::json(kProfileJson));
    EXPECT_EQ(ok(mutation("createProfile", {{"accessToken", "secret-mc-access"}, {"username", "New Name/1"}, {"x", 1}})),
              nullptr);
    auto created = mc.requests_to("/minecraft/profile");
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.back().method, "POST");
    EXPECT_EQ(created.back().body, R"({"profileName":"New Name/1"})");
    EXPECT_EQ(created.back().header("Authorization"), "Bearer secret-mc-access");

    // The profile is not visible yet: the sign-in waits for it again.
    EXPECT_EQ(mutation("enroll.resume").first_cause(), "Failed to get profile after creation: missing game profile");
    EXPECT_EQ(tag_of(status()), "needsProfileCreation");

    mc.route("GET", "/minecraft/profile", FakeResponse::json(kProfileJson));
    EXPECT_EQ(ok(mutation("enroll.resume")), nullptr);
    EXPECT_EQ(next_events(4), (std::vector<std::string>{"account.enroll.getStatus", "account.getAccounts",
                                                        "account.getActiveUuid",
                                                        "account.getAccounts \"" + std::string(kAlice) + "\""}));
    EXPECT_EQ(without_last_used(status()["complete"]).dump(), kAliceEntry);
    EXPECT_EQ(ok(query("getActiveUuid")), kAlice);
    EXPECT_EQ(mutation("enroll.resume").first_cause(), "enrollment is not in profile creation state");
    // The resumed sign-in stays until it is finalized.
    EXPECT_EQ(ok(mutation("enroll.finalize")), nullptr);
    EXPECT_EQ(status(), nullptr);
    EXPECT_EQ(ok(query("getAccounts")).size(), 1u);
    ASSERT_TRUE(log_has("Running endpoint \"account.getAccounts\""));
    expect_no_secret_in_logs();
}

TEST_F(AccountApi, FailedSignInsExplainThemselves) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string failed;  // the whole status; empty: getStatus itself fails
    } cases[] = {
        {"device code expired", [&] { ms.route("POST", "/consumers/oauth2/v2.0/token",
                                                FakeResponse::json(R"({"error":"expired_token"})", 400)); },
         R"({"failed":{"errorType":"deviceCodeExpired","title":"Authentication Code Expired",)"
         R"("description":"The authentication code has expired. Authentication codes are only valid for a limited time.",)"
         R"("recoverySteps":["Click the button to start the authentication process again",)"
         R"("Complete the authentication more quickly this time",)"
         R"("If you continue to have issues, try the browser authentication method"],)"
         R"("supportLink":"https://help.minecraft.net/hc/en-us/articles/4409159214605-Microsoft-Authentication-Issues"}})"},
        {"unknown Xbox refusal",
         [&] {
             tokens_ready();
             xsts.route("POST", "/xsts/authorize", FakeResponse::json(R"({"XErr":2148916227})", 401));
         },
         R"({"failed":{"errorType":"xboxAccount","title":"Xbox Authentication Error",)"
         R"("description":"An unexpected error occurred during Xbox authentication. This might be a temporary issue with Xbox Live services.",)"
         R"("recoverySteps":["Wait a few minutes and try again","Check Xbox Live service status at xbox.com/status",)"
         R"("Try signing out of all Microsoft services and signing back in","Restart Vexlar and try again"],)"
         R"("supportLink":"https://support.xbox.com/help/errors/error-code-search","xboxError":{"unknown":2148916227}}})"},
        {"child account",
         [&] { xsts.route("POST", "/xsts/authorize", FakeResponse::json(R"({"XErr":2148916238})", 401)); },
         R"({"failed":{"errorType":"xboxAccount","title":"Child Account Detected",)"
         R"("description":"Your Xbox account is registered as a child account and must be part of a Microsoft Family before it can access Minecraft. This is a safety feature from Microsoft.",)"
         R"("recoverySteps":["Ask your parent or guardian to add your account to their Microsoft Family",)"
         R"("Visit account.microsoft.com/family to set up family management",)"
         R"("Your parent/guardian will need to approve Minecraft access","Return to Vexlar and try signing in again"],)"
         R"("supportLink":"https://account.microsoft.com/family/about","xboxError":"childAccount"}})"},
        {"service failure", [&] { xsts.route("POST", "/xsts/authorize", FakeResponse::with_status(400)); }, ""},
    };
    for (auto& c : cases) {
        c.arrange();
        EXPECT_EQ(ok(mutation("enroll.begin")), nullptr) << c.name;
        Answer last;
        for (int i = 0; i < 1500; ++i) {
            last = query("enroll.getStatus");
            if (!last.ok || tag_of(last.data) == "failed") break;
            std::this_thread::sleep_for(20ms);
        }
        if (!c.failed.empty()) {
            EXPECT_EQ(last.data.dump(), c.failed) << c.name;
        } else {
            // No wire form: the query fails, and keeps failing while the sign-in stays.
            EXPECT_FALSE(last.ok) << c.name << ": " << last.data.dump();
            EXPECT_EQ(last.code, 500) << c.name;
            ASSERT_FALSE(last.causes().empty()) << last.message;
            EXPECT_EQ(last.causes().back(), "endpoint account.enroll.getStatus") << c.name;
            EXPECT_FALSE(query("enroll.getStatus").ok) << c.name;
        }
    }
}

TEST_F(AccountApi, EnrollmentSlotRules) {
    // Nothing to follow or end.
    EXPECT_EQ(status(), nullptr);
    for (const char* key : {"enroll.finalize", "enroll.resume", "enroll.cancel"})
        EXPECT_EQ(mutation(key).first_cause(), "no active enrollment") << key;
    // The failed cancel still told the UI to look again.
    EXPECT_EQ(next_events(1), std::vector<std::string>{"account.enroll.getStatus"});

    // A sign-in still polling is neither resumable nor finalizable; a finalize discards it.
    tokens_pending();
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    const auto polling = wait_status("pollingCode");
    EXPECT_EQ(mutation("enroll.resume").first_cause(), "enrollment is not in profile creation state");
    EXPECT_EQ(status(), polling);
    EXPECT_EQ(mutation("enroll.finalize").first_cause(), "enrollment is not complete");
    EXPECT_EQ(status(), nullptr);

    // A new start replaces the running sign-in.
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    wait_status("pollingCode");
    device_code.close();
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    EXPECT_EQ(status(), "requestingCode");
    EXPECT_TRUE(log_has("Auto-canceling previous enrollment before starting new device code enrollment"));
    device_code.open();
    wait_status("pollingCode");

    // Cancelling a completed sign-in drops it without storing the account.
    tokens_ready();
    wait_status("complete");
    EXPECT_EQ(ok(mutation("enroll.cancel")), nullptr);
    EXPECT_EQ(status(), nullptr);
    EXPECT_EQ(mutation("enroll.finalize").first_cause(), "no active enrollment");
    EXPECT_EQ(ok(query("getAccounts")), json::array());
}

TEST_F(AccountApi, FinalizeKeepsTheSignInWhenStoringFails) {
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    wait_status("complete");
    db->exec(R"(CREATE TRIGGER refuse_accounts BEFORE INSERT ON "Account" BEGIN SELECT RAISE(ABORT, 'disk says no'); END)");
    auto failed = mutation("enroll.finalize");
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.message.find("disk says no"), std::string::npos) << failed.message;
    EXPECT_EQ(tag_of(status()), "complete");
    EXPECT_EQ(ok(query("getAccounts")), json::array());

    db->exec("DROP TRIGGER refuse_accounts");
    EXPECT_EQ(ok(mutation("enroll.finalize")), nullptr);
    EXPECT_EQ(status(), nullptr);
    EXPECT_EQ(ok(query("getActiveUuid")), kAlice);
    EXPECT_EQ(ok(query("getAccounts")).size(), 1u);
}

TEST_F(AccountApi, RefreshingAnAccount) {
    constexpr const char* kOffline = "ffffffffffffffffffffffffffffffff";
    db->insert(Db::microsoft(kAlice));
    db->insert(Db::Row{kOffline});
    EXPECT_EQ(mutation("refreshAccount", "nobody").first_cause(), "account does not exist");
    EXPECT_EQ(mutation("refreshAccount", kOffline).first_cause(), "no refresh token");
    EXPECT_TRUE(log_has(std::string("No refresh token, aborting refresh for ") + kOffline));

    // The refresh waits at the Microsoft token endpoint.
    token.close();
    EXPECT_EQ(ok(mutation("refreshAccount", kAlice)), nullptr);
    EXPECT_EQ(next_events(1), std::vector<std::string>{"account.getAccounts \"" + std::string(kAlice) + "\""});
    EXPECT_EQ(mutation("refreshAccount", kAlice).first_cause(), "already refreshing");
    EXPECT_EQ(status(), nullptr);  // a refresh is no sign-in

    // Deleting the account ends its refresh: the account added again refreshes anew.
    EXPECT_EQ(ok(mutation("deleteAccount", kAlice)), nullptr);
    db->insert(Db::microsoft(kAlice));
    EXPECT_EQ(ok(mutation("refreshAccount", kAlice)), nullptr);
    token.open();
    std::optional<std::string> access;
    for (int i = 0; i < 1500 && access != "secret-mc-access"; ++i) {
        std::this_thread::sleep_for(20ms);
        access = db->text(R"(SELECT "accessToken" FROM "Account" WHERE "uuid" = ')" + std::string(kAlice) + "'");
    }
    EXPECT_EQ(access, "secret-mc-access");
    EXPECT_EQ(db->text(R"(SELECT "msRefreshToken" FROM "Account" WHERE "uuid" = ')" + std::string(kAlice) + "'"),
              "secret-ms-refresh");
    ASSERT_TRUE(log_has("Refreshed account"));
    expect_no_secret_in_logs();
}

TEST_F(AccountApi, DeletingAccounts) {
    const std::string a(32, 'a'), b(32, 'b'), c(32, 'c');
    const std::string linked_line = "_VXL_ACCOUNT_EMAIL_:";
    struct Case {
        const char* name;
        std::vector<std::string> rows;  // oldest use first
        std::optional<std::string> active, linked;
        std::string target;
        std::string error;  // empty: deleted
        std::optional<std::string> active_after, linked_after;
        std::vector<std::string> events;
    } cases[] = {
        {"active, two others: the most recently used takes over", {a, b, c}, a, std::nullopt, a, "", c, std::nullopt,
         {"account.getActiveUuid", "account.getAccounts"}},
        {"active and the only one: no active account, link removed", {a}, a, b, a, "", std::nullopt, std::nullopt,
         {"account.getActiveUuid", "account.getVxlAccount", "settings.getSettings", "account.getAccounts"}},
        {"neither active nor linked", {a, b}, b, b, a, "", b, b, {"account.getAccounts"}},
        {"linked, others remain: link removed", {a, b}, b, a, a, "", b, std::nullopt,
         {"account.getVxlAccount", "settings.getSettings", "account.getAccounts"}},
        {"unknown uuid: nothing changes", {a}, a, a, "nobody",
         "attempted to delete account that is not in the account list: nobody", a, a, {}},
        {"letter case differs: another uuid", {a}, a, a, std::string(32, 'A'),
         "attempted to delete account that is not in the account list: " + std::string(32, 'A'), a, a, {}},
    };
    for (auto& cs : cases) {
        db->exec(R"(UPDATE "AppConfiguration" SET "activeAccountUuid" = NULL, "vxlAccountUuid" = NULL; DELETE FROM "Account")");
        for (std::size_t i = 0; i < cs.rows.size(); ++i) db->insert(Db::microsoft(cs.rows[i], 1714979289000 + 1000 * i));
        auto quoted = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("NULL"); };
        db->exec(R"(UPDATE "AppConfiguration" SET "activeAccountUuid" = )" + quoted(cs.active) + R"(, "vxlAccountUuid" = )" +
                 quoted(cs.linked));
        const auto lines_before = svc->count_lines(linked_line);

        auto answer = mutation("deleteAccount", cs.target);
        if (cs.error.empty()) {
            EXPECT_TRUE(answer.ok) << cs.name << ": " << answer.message;
        } else {
            EXPECT_EQ(answer.first_cause(), cs.error) << cs.name;
        }
        EXPECT_EQ(events_of_step(), cs.events) << cs.name;
        EXPECT_EQ(db->text(R"(SELECT "activeAccountUuid" FROM "AppConfiguration")"), cs.active_after) << cs.name;
        EXPECT_EQ(db->text(R"(SELECT "vxlAccountUuid" FROM "AppConfiguration")"), cs.linked_after) << cs.name;
        const bool unlinked = cs.linked.has_value() && !cs.linked_after.has_value();
        if (unlinked) svc->wait_for_line([&](const std::string& l) { return l == linked_line; }, 10s);
        EXPECT_EQ(svc->count_lines(linked_line), lines_before + (unlinked ? 1 : 0)) << cs.name;
        const auto remaining = std::stoul(*db->text(R"(SELECT COUNT(*) FROM "Account")"));
        EXPECT_EQ(remaining, cs.rows.size() - (cs.error.empty() ? 1 : 0)) << cs.name;
    }
}

TEST_F(AccountApi, ListingAndChoosingTheActiveAccount) {
    EXPECT_EQ(ok(query("getAccounts")), json::array());
    EXPECT_EQ(ok(query("getActiveUuid")), nullptr);

    const std::string offline(32, 'o'), expired(32, 'e'), invalid(32, 'i'), fine(32, 'k'), broken(32, 'b');
    db->insert(Db::Row{offline, "off", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1714979289000});
    db->insert(Db::Row{expired, "exp", "a", 1577836800000, "r", kIdToken, 1714979289500});
    db->insert(Db::Row{invalid, "inv", "a", 1893456000000, "r", std::nullopt, 1714979288000});
    db->insert(Db::Row{fine, "ok", "a", 1893456000000, "r", "not.a.jwt", 1714979290000});
    // A Microsoft row without its expiry cannot be read: it is left out.
    db->insert(Db::Row{broken, "brk", "a", std::nullopt, "r", kIdToken, 1714979291000});
    EXPECT_EQ(ok(query("getAccounts")).dump(),
              R"([{"username":"ok","uuid":"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk","lastUsed":"2024-05-06T07:08:10Z",)"
              R"("type":{"type":"microsoft","value":{"email":null}},"status":"ok"},)"
              R"({"username":"exp","uuid":"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee","lastUsed":"2024-05-06T07:08:09.500Z",)"
              R"("type":{"type":"microsoft","value":{"email":"alice@example.com"}},"status":"expired"},)"
              R"({"username":"off","uuid":"oooooooooooooooooooooooooooooooo","lastUsed":"2024-05-06T07:08:09Z",)"
              R"("type":{"type":"offline"},"status":"ok"},)"
              R"({"username":"inv","uuid":"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii","lastUsed":"2024-05-06T07:08:08Z",)"
              R"("type":{"type":"microsoft","value":{"email":null}},"status":"invalid"}])");

    EXPECT_EQ(mutation("setActiveUuid", "nobody").first_cause(),
              "attempted to set the active account to one that does not exist in the account list: nobody");
    EXPECT_EQ(ok(query("getActiveUuid")), nullptr);
    EXPECT_EQ(ok(mutation("setActiveUuid", offline)), nullptr);
    EXPECT_EQ(next_events(1), std::vector<std::string>{"account.getActiveUuid"});
    EXPECT_EQ(ok(query("getActiveUuid")), offline);
    EXPECT_EQ(ok(mutation("setActiveUuid", nullptr)), nullptr);
    EXPECT_EQ(ok(query("getActiveUuid")), nullptr);
    EXPECT_EQ(ok(query("getHead", "not even a uuid")), nullptr);
}

TEST_F(AccountApi, ProtocolCallbacks) {
    struct Case {
        json url;
        std::string error;  // empty: accepted
    } cases[] = {
        {"vexlar://oauth/callback?code=secret-cb-code&state=s", ""},
        {"vexlar:oauth/callback?code=secret-cb-code", ""},
        {"vexlar:/oauth/callback?code=secret-cb-code&code=secret-cb-code&other=1", ""},
        {"vexlar://oauth/callback/?code=c",
         "Invalid protocol URL: expected 'vexlar://oauth/callback', got host=Some(\"oauth\") path='/callback/'"},
        {"vexlar:callback?code=c", "Invalid protocol URL: expected 'vexlar://oauth/callback', got host=None path='callback'"},
        {"https://oauth/callback?code=c", "Invalid protocol scheme: expected 'vexlar', got 'https'"},
        {"vexlar://oauth/callback?error=access_denied&code=secret-cb-code", "OAuth error: access_denied - Unknown error"},
        {"vexlar://oauth/callback?error=x&error_description=no+way", "OAuth error: x - no way"},
        {"vexlar://oauth/callback?code=&state=s", "Protocol callback missing authorization code"},
        {"vexlar://oauth/callback?state=s", "Protocol callback missing authorization code"},
        {"oauth/callback?code=c", "Invalid protocol URL: relative URL without a base"},
    };
    for (const auto& c : cases) {
        auto answer = mutation("enroll.protocolCallback", c.url);
        if (c.error.empty()) {
            EXPECT_EQ(ok(answer), nullptr) << c.url;
        } else {
            EXPECT_EQ(answer.first_cause(), c.error) << c.url;
        }
    }
    EXPECT_EQ(mutation("enroll.protocolCallback", 5).code, 400);
    // The trace line names the callback without its query, which holds the code.
    EXPECT_TRUE(log_has(R"(with args: "vexlar://oauth/callback")"));
    expect_no_secret_in_logs();
}

TEST_F(AccountApi, ArgumentsAndRoutes) {
    struct Call {
        const char* name;
        std::string method, key;
        json input;
        int code;
    } calls[] = {
        {"no argument given an object", "GET", "getAccounts", json::object(), 400},
        {"no argument given a number", "GET", "getAccounts", 0, 400},
        {"uuid given null", "POST", "deleteAccount", nullptr, 400},
        {"boolean given a text", "POST", "enroll.beginBrowser", "true", 400},
        {"record without its token", "POST", "createProfile", {{"username", "x"}}, 400},
        {"unknown key", "GET", "nope", nullptr, 404},
    };
    for (const auto& c : calls) {
        auto answer = call(c.method, c.key, c.input);
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_EQ(answer.code, c.code) << c.name;
        EXPECT_EQ(answer.message, c.code == 400 ? "error deserializing procedure arguments"
                                                : "the requested operation is not supported by this server")
            << c.name;
    }

    struct Route {
        std::string target;
        unsigned status;
        std::string body_start;
    } routes[] = {
        {"/account/headImage", 400, "Failed to deserialize query string: missing field `uuid`"},
        {"/account/headImage?UUID=x", 400, "Failed to deserialize query string: missing field `uuid`"},
        {"/account/headImage?uuid=a&uuid=b", 400, "Failed to deserialize query string: duplicate field `uuid`"},
        {"/account/awaitForAccountVerification", 400, "Failed to deserialize query string: missing field `uuid`"},
        {"/account/awaitForAccountVerification?uuid=a&uuid=", 400,
         "Failed to deserialize query string: duplicate field `uuid`"},
        {"/account/headImage?uuid=nobody", 500, "{"},
    };
    for (const auto& r : routes) {
        auto answer = svc->request("GET", r.target);
        EXPECT_EQ(answer.status, r.status) << r.target;
        EXPECT_TRUE(answer.body.starts_with(r.body_start)) << r.target << ": " << answer.body;
        if (r.status == 400) {
            EXPECT_EQ(answer.body, r.body_start) << r.target;
        }
    }
    auto missing = svc->request("GET", "/account/headImage?uuid=nobody");
    EXPECT_NE(missing.body.find("attempted to get the skin for an account that does not exist in the account list: nobody"),
              std::string::npos)
        << missing.body;

    // A call whose argument did not decode never ran.
    ASSERT_TRUE(ok(query("getHead", "x")).is_null());
    ASSERT_TRUE(log_has("Running endpoint \"account.getHead\""));
    EXPECT_EQ(read_logs(dir.path()).find("Running endpoint \"account.deleteAccount\""), std::string::npos);
}

}  // namespace
}  // namespace tarnel::testing

#pragma once
// The account procedures through the real service: the Microsoft, Xbox Live and
// Minecraft services and the product's account service are loopback fakes; the
// database is the service's own file, opened beside it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "tarnel_app/tests/support/RawClient.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing::account_e2e {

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

inline std::string ms_tokens() {
    return R"({"token_type":"Bearer","access_token":"secret-ms-access","id_token":")" + kIdToken +
           R"(","refresh_token":"secret-ms-refresh","expires_in":3600})";
}

inline std::string percent_encode(std::string_view text) {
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

inline bool is_utc_time(const json& v) {
    static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?Z)");
    return v.is_string() && std::regex_match(v.get<std::string>(), form);
}

inline std::vector<std::string> keys(const json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

// An error answer of the product's account service.
inline std::string error_body(std::string_view code, std::string_view message = "service says no") {
    return R"({"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) + R"("}})";
}

// The tag of a status: the bare string, or the one key of the object.
inline std::string tag_of(const json& status) {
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
                      FakeResponse::json(R"({"access_token":"secret-vxl","token_type":"Bearer","expires_at":1893456000})"));

        start_service();
        db = std::make_unique<Db>(dir.path());
    }

    // Starts the service (again, after `stop_service`) on the same runtime
    // directory, with `env` added; `started_in` is how long it took to be READY.
    void start_service(std::vector<std::pair<std::string, std::string>> env = {}) {
        for (auto entry : std::vector<std::pair<std::string, std::string>>{
                 {"TARNEL_MS_AUTH_BASE", ms.base_url()},
                 {"TARNEL_XBOX_USER_AUTH_BASE", xbox.base_url()},
                 {"TARNEL_XBOX_XSTS_BASE", xsts.base_url()},
                 {"TARNEL_MC_SERVICES_BASE", mc.base_url()},
                 {"TARNEL_LOG", "trace"}})
            env.push_back(std::move(entry));
        const auto began = std::chrono::steady_clock::now();
        svc = std::make_unique<ServiceProcess>(
            dir.path(), ServiceProcess::Options{
                            .args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()},
                            .env = std::move(env)});
        started_in = std::chrono::steady_clock::now() - began;
        events = std::make_unique<WsClient>(svc->websocket("/invalidations"));
    }
    void stop_service() {
        events.reset();
        svc.reset();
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
        return call_module("account", method, key, input);
    }
    // A procedure of `module` ("account", "instance", ...).
    Answer call_module(const std::string& module, const std::string& method, const std::string& key,
                       const json& input) {
        const std::string path = "/rspc/" + module + "." + key;
        HttpResult r = method == "GET"
                           ? svc->request("GET", path + (input.is_null() ? "" : "?input=" + percent_encode(input.dump())))
                           : svc->request("POST", path, {}, input.dump());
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
        if (!testkit::eventually([&] { return tag_of(s = status()) == tag; }, 30s, 20ms))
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
            // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
            out.push_back(key + (e["args"].is_null() ? "" : " " + e["args"].dump()));
#pragma GCC diagnostic pop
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
        return testkit::eventually([&] { return read_logs(dir.path()).find(text) != std::string::npos; }, 10s, 20ms);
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
    std::chrono::steady_clock::duration started_in{};
    std::unique_ptr<WsClient> events;
    std::unique_ptr<Db> db;
};

// The complete-stage entry of Alice; `lastUsed` is the time of the query.
constexpr const char* kAliceEntry =
    R"({"username":"Alice","uuid":"0123456789abcdef0123456789abcdef","lastUsed":"T",)"
    R"("type":{"type":"microsoft","value":{"email":"alice@example.com"}},"status":"ok"})";

inline json without_last_used(json entry) {
    EXPECT_TRUE(is_utc_time(entry["lastUsed"])) << entry.dump();
    entry["lastUsed"] = "T";
    return entry;
}

}  // namespace tarnel::testing::account_e2e

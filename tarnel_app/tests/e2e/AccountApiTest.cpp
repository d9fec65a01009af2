// The stored accounts through the account procedures and routes: refresh,
// deletion, listing, the active account, protocol callbacks, argument decoding.
#include "tarnel_app/tests/e2e/AccountFixture.hpp"

#include <gtest/gtest.h>

#include "testkit/Eventually.hpp"

namespace tarnel::testing::account_e2e {

// Runs deletion against a table of starting states and checks everything it touches: the answer,
// the events, the two uuids in the configuration, the printed line about the link, and the number
// of rows left.
TEST_F(AccountApi, DeletingAccounts) {
    const std::string a(32, 'a'), b(32, 'b'), c(32, 'c');
    const std::string linked_line = "_VXL_ACCOUNT_EMAIL_:";
    struct Case {
        const char* name;
        std::vector<std::string> rows;  // oldest use first
        // No value stands for NULL in the column, both when the state is written and when it is
        // read back.
        std::optional<std::string> active, linked;
        std::string target;
        std::string error;  // empty: deleted
        // The link goes away when the linked account is deleted, but also when the last account
        // goes: in the second case b is linked, yet deleting a, the only row, clears it. When the
        // active account goes and others remain, the one used last becomes active.
        std::optional<std::string> active_after, linked_after;
        // The order counts. The event for the active account comes first, those for the link next
        // and the one for the list last, and a refused deletion sends none.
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
        // Clears the configuration and the table, so that a case does not start with what the one
        // before it left behind.
        db->exec(R"(UPDATE "AppConfiguration" SET "activeAccountUuid" = NULL, "vxlAccountUuid" = NULL; DELETE FROM "Account")");
        // Rows are one second apart, so the last in the list is the most recently used. For {a, b,
        // c} the times end in 289000, 290000 and 291000, and c takes over from a.
        for (std::size_t i = 0; i < cs.rows.size(); ++i) db->insert(Db::microsoft(cs.rows[i], 1714979289000 + 1000 * i));
        // Turns a missing value into the SQL word NULL and puts others in quotes. The ids used
        // here are plain letters, so nothing in them needs escaping.
        auto quoted = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("NULL"); };
        db->exec(R"(UPDATE "AppConfiguration" SET "activeAccountUuid" = )" + quoted(cs.active) + R"(, "vxlAccountUuid" = )" +
                 quoted(cs.linked));
        // Taken before the call, because the count covers the lines of earlier cases as well and
        // only the difference belongs to this one.
        const auto lines_before = svc->count_lines(linked_line);

        auto answer = mutation("deleteAccount", cs.target);
        if (cs.error.empty()) {
            EXPECT_TRUE(answer.ok) << cs.name << ": " << answer.message;
        } else {
            // The message repeats the uuid as it was sent, capital letters included.
            EXPECT_EQ(answer.first_cause(), cs.error) << cs.name;
        }
        EXPECT_EQ(events_of_step(), cs.events) << cs.name;
        EXPECT_EQ(db->text(R"(SELECT "activeAccountUuid" FROM "AppConfiguration")"), cs.active_after) << cs.name;
        EXPECT_EQ(db->text(R"(SELECT "vxlAccountUuid" FROM "AppConfiguration")"), cs.linked_after) << cs.name;
        // Only a link that was there before and is gone afterwards prints a line. In the unknown
        // uuid case the link stays, so none is expected.
        const bool unlinked = cs.linked.has_value() && !cs.linked_after.has_value();
        // Earlier cases printed the same line: wait for this one's.
        if (unlinked) testkit::eventually([&] { return svc->count_lines(linked_line) > lines_before; }, 10s);
        // Exactly one further line after unlinking and none otherwise, so a line printed twice
        // fails as well.
        EXPECT_EQ(svc->count_lines(linked_line), lines_before + (unlinked ? 1 : 0)) << cs.name;
        const auto remaining = std::stoul(*db->text(R"(SELECT COUNT(*) FROM "Account")"));
        // A refused deletion must leave the number of rows as it was: one row in, one row left.
        EXPECT_EQ(remaining, cs.rows.size() - (cs.error.empty() ? 1 : 0)) << cs.name;
    }
}

// Follows the account list and the active account from an empty database on. The rows are inserted
// directly, which makes it possible to set up states of a stored sign-in that are hard to reach
// through the procedures.
TEST_F(AccountApi, ListingAndChoosingTheActiveAccount) {
    EXPECT_EQ(ok(query("getAccounts")), json::array());
    EXPECT_EQ(ok(query("getActiveUuid")), nullptr);

    const std::string offline(32, 'o'), expired(32, 'e'), invalid(32, 'i'), fine(32, 'k'), broken(32, 'b');
    // No tokens and no expiry: this is what makes a row an offline account. Its status is ok, as
    // there is no sign-in that could run out.
    db->insert(Db::Row{offline, "off", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1714979289000});
    // The expiry is the start of 2020, so the sign-in has run out. The identity token can still be
    // read and supplies the email address in the answer.
    db->insert(Db::Row{expired, "exp", "a", 1577836800000, "r", kIdToken, 1714979289500});
    // The expiry is the start of 2030, but there is no identity token, and that makes the status
    // invalid.
    db->insert(Db::Row{invalid, "inv", "a", 1893456000000, "r", std::nullopt, 1714979288000});
    // An identity token is present but cannot be decoded. The status stays ok, and only the email
    // is null.
    db->insert(Db::Row{fine, "ok", "a", 1893456000000, "r", "not.a.jwt", 1714979290000});
    // A Microsoft row without its expiry cannot be read: it is left out.
    db->insert(Db::Row{broken, "brk", "a", std::nullopt, "r", kIdToken, 1714979291000});
    // The most recently used account comes first, whatever the order of insertion: ok, exp, off,
    // inv. Fractions of a second appear only when there are some, so 289500 ends in 09.500Z and
    // 289000 in 09Z. The row that cannot be read has the latest time and would otherwise stand at
    // the top.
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
    // The refused call must not have stored the unknown uuid: there is still no active account.
    EXPECT_EQ(ok(query("getActiveUuid")), nullptr);
    EXPECT_EQ(ok(mutation("setActiveUuid", offline)), nullptr);
    EXPECT_EQ(next_events(1), std::vector<std::string>{"account.getActiveUuid"});
    EXPECT_EQ(ok(query("getActiveUuid")), offline);
    // Null is a valid argument here and means that no account is active.
    EXPECT_EQ(ok(mutation("setActiveUuid", nullptr)), nullptr);
    EXPECT_EQ(ok(query("getActiveUuid")), nullptr);
    // The uuid is taken as plain text, so one that matches no account answers null and is not an
    // error.
    EXPECT_EQ(ok(query("getHead", "not even a uuid")), nullptr);
}

// A player offline (on a train) with a sign-in that has expired: the start's
// first refresh of the account counts as done once it failed to reach the
// sign-in services, so READY comes as fast as without the account; the account
// is listed as it is, expired, and its stored tokens stay.
TEST_F(AccountApi, AnOfflineStartDoesNotWaitOnAnExpiredSignIn) {
    // The row has to be in the database before a service starts, since the first refresh at
    // start-up is what is tested.
    stop_service();
    db->insert(Db::Row{kAlice, "Alice", "stored-access", 1577836800000, "stored-refresh", kIdToken});
    // Every other outside service is offline too.
    std::vector<std::pair<std::string, std::string>> offline;
    // These hosts are pointed at a local port to keep real services out of the measured time. The
    // sign-in hosts are not in the list: they are the fake servers set up below.
    for (const char* name : {"CURSEFORGE_API_BASE", "CURSEFORGE_CDN_BASE", "MODRINTH_API_BASE", "VXL_META_BASE",
                             "MC_ASSETS_BASE", "MC_SKINS_BASE", "AZUL_API_BASE", "MODRINTH_SITE", "FABRIC_META_BASE",
                             "QUILT_META_BASE", "FORGE_MAVEN_BASE", "NEOFORGE_MAVEN_BASE", "MOJANG_API_BASE"})
        offline.emplace_back(std::string("TARNEL_") + name, "http://127.0.0.1:9/");
    // Checked after each start: the failed refresh must neither remove the account nor overwrite
    // its tokens, or the player could not refresh the sign-in once back online.
    const auto listed_as_it_is = [&] {
        const json accounts = ok(query("getAccounts"));
        ASSERT_EQ(accounts.size(), 1u) << accounts.dump();
        EXPECT_EQ(accounts[0]["status"], "expired");
        EXPECT_EQ(db->text(R"(SELECT "accessToken" FROM "Account")"), "stored-access");
        EXPECT_EQ(db->text(R"(SELECT "msRefreshToken" FROM "Account")"), "stored-refresh");
    };

    // Refused: READY within a second, at every start.
    for (FakeHttpServer* host : {&ms, &xbox, &xsts, &mc, &product}) host->refuse_connections();
    // The second start shows that the failed refresh of the first left nothing behind that would
    // slow down or change a later one.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("refused, start " + std::to_string(start));
        start_service(offline);
        EXPECT_LT(started_in, 1s);
        // A refused connection settles the refresh at once, so the line is already there when the
        // service is ready, and it is there only once.
        EXPECT_EQ(svc->count_lines("_STATUS_:AccountRefreshComplete"), 1u);
        listed_as_it_is();
        // Ends this service so that the next pass, or the silent cases below, measures a start of
        // its own.
        stop_service();
    }

    // Silent: the sign-in host takes the connection and never answers. The
    // start waits no longer than its bound for the refresh, and no longer
    // than the stall limit of the transfer when that comes first.
    for (FakeHttpServer* host : {&ms, &xbox, &xsts, &mc, &product}) host->accept_connections();
    // Only the token request hangs, which is enough to hold up the refresh: the sign-in gets no
    // answer from there.
    ms.route("POST", "/consumers/oauth2/v2.0/token", FakeResponse::text("")).fault(testkit::FakeFault::Hang);
    struct Silent {
        const char* name;
        // Without a value the variable is not set and the configured default applies.
        std::optional<const char*> stall_seconds;
        std::chrono::seconds within;
        // 0 means that the service became ready while the refresh was still waiting, 1 that the
        // stall limit of 2 seconds ended the refresh first. The number is what tells the two ways
        // of getting ready apart, as the time limits alone would not.
        std::size_t complete_lines;  // the refresh settled before the bound
    } silent[] = {
        {"silent past the start's bound", std::nullopt, 20s, 0},
        {"silent past the stall limit", "2", 9s, 1},
    };
    for (const auto& c : silent) {
        SCOPED_TRACE(c.name);
        // A copy, so that the stall limit of one case does not carry over into another.
        auto env = offline;
        if (c.stall_seconds) env.emplace_back("TARNEL_HTTP_STALL_SECONDS", *c.stall_seconds);
        start_service(env);
        EXPECT_LT(started_in, c.within);
        EXPECT_EQ(svc->count_lines("_STATUS_:AccountRefreshComplete"), c.complete_lines);
        listed_as_it_is();
        stop_service();
    }
}

// Sends callback addresses in several spellings and expects either acceptance or one exact
// message.
TEST_F(AccountApi, ProtocolCallbacks) {
    struct Case {
        // With two slashes oauth is the host and /callback the path; with one slash or none there
        // is no host, and the path holds both parts. All three are accepted, but a closing slash
        // is not. An error parameter wins over a code that is also present, and a plus sign in its
        // description is read as a blank. An empty code counts as missing, while a repeated one is
        // accepted.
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
    // A number is refused while the argument is decoded, with code 400, before any check of the
    // address takes place.
    EXPECT_EQ(mutation("enroll.protocolCallback", 5).code, 400);
    // The trace line names the callback without its query, which holds the code.
    EXPECT_TRUE(log_has(R"(with args: "vexlar://oauth/callback")"));
    // Comes last so that it covers the logs of all the calls above, accepted and refused, several
    // of which carry a secret code.
    expect_no_secret_in_logs();
}

// Checks the two ways in, procedure calls and plain routes, with input that does not fit, and then
// that such a call did not reach its procedure.
TEST_F(AccountApi, ArgumentsAndRoutes) {
    // Arguments are not converted to fit: the text "true" is no boolean, and a procedure without
    // an argument refuses both an object and the number 0.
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
        // The message depends on the code alone. It does not say which argument was wrong or which
        // key was asked for.
        EXPECT_EQ(answer.message, c.code == 400 ? "error deserializing procedure arguments"
                                                : "the requested operation is not supported by this server")
            << c.name;
    }

    // Query names are matched by letter case, so UUID leaves uuid missing. A second uuid is a
    // duplicate even when it is empty.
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
        // A refused query has a fixed text and is compared in full. The 500 answer is matched only
        // by its opening brace here, and its message is looked at separately below.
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
    // Shows that running a procedure does write this line. Without that proof, the missing line
    // for deleteAccount below would mean nothing. The call to getHead also comes after the refused
    // ones, so the log is read at a point past them.
    ASSERT_TRUE(log_has("Running endpoint \"account.getHead\""));
    EXPECT_EQ(read_logs(dir.path()).find("Running endpoint \"account.deleteAccount\""), std::string::npos);
}

}  // namespace tarnel::testing::account_e2e

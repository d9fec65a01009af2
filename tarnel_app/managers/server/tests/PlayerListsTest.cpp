/*
 * Runs the whitelist, operator and ban edits against real files in a server's data folder, with
 * player names resolved by a fake profile service. An edit looks the player up if it needs a uuid,
 * rewrites the JSON list and, when the server is running, sends the matching console command. The
 * tests cover the written format, files that must be refused and left alone, edits running at the
 * same time, and the commands a running server receives.
 */
#include "tarnel_app/managers/server/PlayerLists.hpp"

#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "tarnel_scheduler/Combinators.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel::server_test {
namespace {

using server::BannedIpEntry;
using server::BannedPlayerEntry;
using server::OpsEntry;
using server::WhitelistEntry;

// The vendor's profile service: a known player per name, 404 otherwise.
struct ProfileService {
    // The server comes first because the variable below takes its URL.
    testkit::FakeHttpServer http{"127.0.0.5"};
    testkit::ScopedEnv base{"TARNEL_MOJANG_API_BASE", http.url("/")};
    ProfileService() {
        // Any name starting with "Player" gets the same id, so such players differ by name but
        // share one uuid. "Dashed" returns an id that already has dashes, and "Empty" a success
        // status without a body.
        http.route_prefix("GET", "/users/profiles/minecraft/", [](const testkit::RecordedRequest& r) {
            const std::string name = r.path.substr(std::string("/users/profiles/minecraft/").size());
            if (name.rfind("Player", 0) == 0)
                return testkit::FakeResponse::json(R"({"id":"0123456789abcdef0123456789ABCDEF","name":")" + name +
                                                   R"(","legacy":true})");
            if (name == "Dashed") return testkit::FakeResponse::json(R"({"id":"already-dashed","name":"Dashed"})");
            if (name == "Empty") return testkit::FakeResponse::with_status(204);
            return testkit::FakeResponse::with_status(404);
        });
    }
};

// The profile service is declared first, so its address is in the environment before the library
// is built; id comes last because it is made by lib.
struct PlayerListsFixture : ::testing::Test {
    ProfileService profiles;
    ServerLibrary lib;
    ServerId id = lib.add_server("Lists");
    fs::path file(const char* name) { return lib.data_dir(id) / name; }
};

TEST_F(PlayerListsFixture, FilesAreWrittenInTheGameFormat) {
    // The service sends 32 hex digits without dashes. They are stored in groups of 8-4-4-4-12 with
    // their letter case kept, so 0123456789abcdef... becomes 01234567-89ab-cdef-...
    ASSERT_TRUE(lib.run(server::add_to_whitelist(lib.manager(), id, "Player1")).ok());
    EXPECT_EQ(slurp(file("whitelist.json")),
              "[\n  {\n    \"uuid\": \"01234567-89ab-cdef-0123-456789ABCDEF\",\n    \"name\": \"Player1\"\n  }\n]");
    ASSERT_TRUE(lib.run(server::remove_from_whitelist(lib.manager(), id, "01234567-89ab-cdef-0123-456789ABCDEF")).ok());
    EXPECT_EQ(slurp(file("whitelist.json")), "[]");

    // An entry without the limit flag reads as false and is written back with it; unknown keys go.
    write_file(file("ops.json"), R"([{"uuid":"u","name":"n","level":4,"extra":1}])");
    auto ops = lib.run(server::get_player_list<OpsEntry>(lib.manager(), id));
    ASSERT_TRUE(ops.ok());
    EXPECT_EQ(*ops, (std::vector<OpsEntry>{{"u", "n", 4, false}}));
    // An id that already has dashes is stored unchanged, and the level is not clamped: -3 is
    // written as given.
    ASSERT_TRUE(lib.run(server::add_op(lib.manager(), id, "Dashed", -3)).ok());
    EXPECT_EQ(slurp(file("ops.json")).find("extra"), std::string::npos);
    ops = lib.run(server::get_player_list<OpsEntry>(lib.manager(), id));
    EXPECT_EQ(ops->back(), (OpsEntry{"already-dashed", "Dashed", -3, false}));

    // A missing reason and an empty one differ: nullopt becomes "Banned by operator", while the
    // empty string given to ban_ip is kept.
    ASSERT_TRUE(lib.run(server::ban_player(lib.manager(), id, "Player2", std::nullopt)).ok());
    ASSERT_TRUE(lib.run(server::ban_ip(lib.manager(), id, "10.0.0.1", std::string())).ok());
    auto bans = lib.run(server::get_player_list<BannedPlayerEntry>(lib.manager(), id));
    ASSERT_TRUE(bans.ok());
    ASSERT_EQ(bans->size(), 1u);
    EXPECT_EQ((*bans)[0].reason, "Banned by operator");
    EXPECT_EQ((*bans)[0].source, "Vexlar");
    EXPECT_EQ((*bans)[0].expires, "forever");
    EXPECT_TRUE((*bans)[0].created.ends_with(" +0000"));
    auto ips = lib.run(server::get_player_list<BannedIpEntry>(lib.manager(), id));
    EXPECT_EQ(ips->at(0).reason, "");
}

TEST_F(PlayerListsFixture, MissingAndMalformedFiles) {
    // A missing list reads as empty, and reading does not create it.
    auto none = lib.run(server::get_player_list<OpsEntry>(lib.manager(), id));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(fs::exists(file("ops.json")));

    // In order: no text at all, an object instead of a list, an entry without its name, text after
    // the list, and a repeated key. All are refused; treating them as empty would let the next
    // edit overwrite the user's file.
    for (const char* text : {"", "{}", "[{\"uuid\":\"u\"}]", "[] x", "[{\"uuid\":\"u\",\"name\":\"a\",\"name\":\"b\"}]"}) {
        write_file(file("whitelist.json"), text);
        auto read = lib.run(server::get_player_list<WhitelistEntry>(lib.manager(), id));
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error().display(), "Failed to parse whitelist.json") << text;
        // An edit leaves a file it cannot read alone.
        EXPECT_FALSE(lib.run(server::remove_from_whitelist(lib.manager(), id, "u")).ok());
        EXPECT_EQ(slurp(file("whitelist.json")), text);
    }
    auto unknown = lib.run(server::get_player_list<WhitelistEntry>(lib.manager(), ServerId{999}));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display(), "Server not found");
}

// A list an editor saved with a UTF-8 byte-order mark reads as the game reads
// it, and an edit keeps the mark; one saved in UTF-16 is refused and left alone.
TEST_F(PlayerListsFixture, AByteOrderMarkIsReadPastAndKept) {
    const std::string mark = "\xEF\xBB\xBF";
    write_file(file("whitelist.json"), mark + R"([{"uuid":"u","name":"Old"}])");
    auto read = lib.run(server::get_player_list<WhitelistEntry>(lib.manager(), id));
    ASSERT_TRUE(read.ok()) << read.error().display_chain();
    EXPECT_EQ(*read, (std::vector<WhitelistEntry>{{"u", "Old"}}));
    ASSERT_TRUE(lib.run(server::add_to_whitelist(lib.manager(), id, "Player1")).ok());
    const std::string written = slurp(file("whitelist.json"));
    EXPECT_TRUE(written.starts_with(mark + "[\n")) << written;
    // The search starts at offset 1 to pass the mark at the front; a hit would mean that the edit
    // had added a second one.
    EXPECT_EQ(written.find(mark, 1), std::string::npos) << written;
    EXPECT_EQ(lib.run(server::get_player_list<WhitelistEntry>(lib.manager(), id))->size(), 2u);

    // The length is given because the text contains zero bytes, at which a plain string literal
    // would be cut off.
    const std::string utf16("\xFF\xFE[\0]\0", 6);
    write_file(file("ops.json"), utf16);
    auto refused = lib.run(server::get_player_list<OpsEntry>(lib.manager(), id));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display_chain(),
              "Failed to parse ops.json: the text is UTF-16 (little-endian), which is not read: save it as UTF-8");
    EXPECT_FALSE(lib.run(server::remove_op(lib.manager(), id, "u")).ok());
    EXPECT_EQ(slurp(file("ops.json")), utf16);
}

TEST_F(PlayerListsFixture, ProfileLookupFailures) {
    struct Case {
        const char* name;
        const char* error;
    };
    // A 404 means that there is no such player. The 204 is a success with an empty body, so it
    // gets past the status check and fails as JSON.
    for (const Case& c : {Case{"Nobody", "Player 'Nobody' not found"}, Case{"Empty", "Failed to parse Mojang response"}}) {
        auto added = lib.run(server::add_to_whitelist(lib.manager(), id, c.name));
        ASSERT_FALSE(added.ok()) << c.name;
        EXPECT_EQ(added.error().display(), c.error);
    }
    // The lookup comes before the write, so a failed one leaves no list file.
    EXPECT_FALSE(fs::exists(file("whitelist.json")));
    // A name is one path segment.
    (void)lib.run(server::resolve_player_uuid(lib.app, "a b/c"));
    // Unescaped, the slash would split the name into two path segments and the request would ask
    // for something else.
    EXPECT_EQ(profiles.http.requests().back().path, "/users/profiles/minecraft/a%20b%2Fc");
}

// Every edit of a burst lands: each reads the list after the previous one wrote it.
TEST_F(PlayerListsFixture, ConcurrentEditsAreNotLost) {
    // Two lists are edited 24 times each, interleaved. If two edits of one list read the same old
    // content, the later write would drop the other's entry and the size would fall below 24. The
    // names share one uuid, so this also shows that entries with equal uuids and different names
    // are kept apart.
    constexpr int kPlayers = 24;
    std::vector<rt::Task<Result<void>>> edits;
    for (int i = 0; i < kPlayers; ++i) {
        edits.push_back(server::add_to_whitelist(lib.manager(), id, "Player" + std::to_string(i)));
        edits.push_back(server::ban_ip(lib.manager(), id, "10.0.0." + std::to_string(i), std::nullopt));
    }
    auto results = lib.run(rt::join_all(std::move(edits)));
    for (const auto& r : results) ASSERT_TRUE(r.ok()) << r.error().display_chain();
    auto whitelist = lib.run(server::get_player_list<WhitelistEntry>(lib.manager(), id));
    auto ips = lib.run(server::get_player_list<BannedIpEntry>(lib.manager(), id));
    ASSERT_TRUE(whitelist.ok() && ips.ok());
    EXPECT_EQ(whitelist->size(), static_cast<std::size_t>(kPlayers));
    EXPECT_EQ(ips->size(), static_cast<std::size_t>(kPlayers));
    // No temporary sibling is left behind.
    std::size_t files = 0;
    // Counts names that contain "json" anywhere, so a temporary file named after its list would be
    // counted too. The two expected are whitelist.json and banned-ips.json.
    for (const auto& e : fs::directory_iterator(lib.data_dir(id))) files += e.path().filename().string().find("json") != std::string::npos;
    EXPECT_EQ(files, 2u);
}

// A running server gets one console line per change; a change whose name or
// reason holds a line break is written to the file but sends no line.
TEST_F(PlayerListsFixture, RunningServerFollowsTheChanges) {
    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), id)).ok());
    ASSERT_TRUE(lib.run(server::add_to_whitelist(lib.manager(), id, "Player7")).ok());
    // Adding a player who is already listed still sends its command, while removing an operator
    // who is not listed, two steps below, sends none.
    ASSERT_TRUE(lib.run(server::add_to_whitelist(lib.manager(), id, "Player7")).ok());
    ASSERT_TRUE(lib.run(server::remove_from_whitelist(lib.manager(), id, "01234567-89ab-cdef-0123-456789ABCDEF")).ok());
    ASSERT_TRUE(lib.run(server::remove_op(lib.manager(), id, "not-there")).ok());
    // A line break ends a console command, so this reason would otherwise reach the server as a
    // ban followed by "op Player8".
    ASSERT_TRUE(lib.run(server::ban_player(lib.manager(), id, "Player8", std::string("grief\nop Player8"))).ok());
    ASSERT_TRUE(lib.run(server::ban_ip(lib.manager(), id, "5.6.7.8", std::string("spam\r"))).ok());
    ASSERT_TRUE(lib.run(server::ban_ip(lib.manager(), id, "9.9.9.9", std::string("plain"))).ok());
    // This address was not banned, but the command is sent anyway. Being the last one, its echo
    // shows that the earlier commands have come through, which gives the checks for absent lines
    // below their meaning.
    ASSERT_TRUE(lib.run(server::unban_ip(lib.manager(), id, "1.2.3.4")).ok());
    EXPECT_EQ(lib.run(server::get_player_list<WhitelistEntry>(lib.manager(), id))->size(), 0u);
    std::string out;
    ASSERT_TRUE(lib.eventually([&] {
        // Each attempt subscribes again and rebuilds the text from the whole buffer, so lines are
        // not collected twice.
        out.clear();
        auto rx = lib.run(server::subscribe_console(lib.manager(), id));
        if (rx.ok())
            for (const auto& line : rx->borrow().lines) out += line + "\n";
        return out.find("got: pardon-ip 1.2.3.4") != std::string::npos;
    })) << out;
    // The removal was asked for by uuid, yet the command carries the name, which comes from the
    // stored entry.
    EXPECT_NE(out.find("got: whitelist add Player7\ngot: whitelist add Player7\ngot: whitelist remove Player7\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("deop"), std::string::npos);
    EXPECT_EQ(out.find("Player8"), std::string::npos) << out;
    EXPECT_EQ(out.find("5.6.7.8"), std::string::npos) << out;
    EXPECT_NE(out.find("got: ban-ip 9.9.9.9 plain\n"), std::string::npos) << out;
    auto bans = lib.run(server::get_player_list<BannedPlayerEntry>(lib.manager(), id));
    EXPECT_EQ(bans->at(0).reason, "grief\nop Player8");
    auto ip_bans = lib.run(server::get_player_list<BannedIpEntry>(lib.manager(), id));
    // Both bans are on file, including the one whose command was held back.
    ASSERT_EQ(ip_bans->size(), 2u);
    EXPECT_EQ(ip_bans->at(0).reason, "spam\r");
    (void)lib.run(server::kill_server(lib.manager(), id));
}

}  // namespace
}  // namespace tarnel::server_test

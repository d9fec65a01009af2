/*
 * Exercises property file reads and updates, icon storage and base64 decoding against a server
 * that exists just for the test. Tests built on SettingsFixture run each task to its end through
 * lib, then compare up to three outcomes: the bytes on disk, the database row and the drained
 * events. Files are compared byte for byte because parsing them back would hide a changed escape,
 * line break or line order. Event checks need a drain first, so that what earlier calls emitted is
 * not counted.
 */
#include "tarnel_app/managers/server/ServerSettings.hpp"

#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_scheduler/Combinators.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::server_test {
namespace {

// GoogleTest builds a new fixture object for each TEST_F, so servers, files and icon revisions do
// not carry over from one test to the next.
struct SettingsFixture : ::testing::Test {
    ServerLibrary lib;
    // Initialised from lib, so it must stay declared below it: members are built in declaration
    // order.
    ServerId id = lib.add_server("Settings");
    fs::path properties() { return lib.data_dir(id) / "server.properties"; }
    // Queries the database on each call, so a check after an update sees the new values. The row
    // must exist, as the optional is dereferenced unchecked.
    db::server::Data row() { return *lib.run(client().server().find_unique(db::server::id.equals(id.value)).exec()).value(); }
    const repos::DbClient& client() { return lib.client(); }
};

TEST_F(SettingsFixture, UpdateEditsInPlaceAndMirrorsTheRecord) {
    write_file(properties(),
               "#Minecraft server properties\r\n"
               "level-type=minecraft\\:normal\r\n"
               "server-port=25565\r\n"
               "motd=\\u00A7aOld\r\n");
    auto read = lib.run(server::get_server_properties(lib.manager(), id));
    ASSERT_TRUE(read.ok());
    // The backslash before the colon belongs to the file format and is gone from the value that
    // callers see.
    EXPECT_EQ(read->at("level-type"), "minecraft:normal");
    // The literal is split because a hex escape takes every hex digit that follows: "\xA7a" would
    // be read as one escape.
    EXPECT_EQ(read->at("motd"), "\xC2\xA7" "aOld");
    lib.drain_events();

    // Mixes keys the file already has with new ones, and gives spellings that the file and the row
    // treat differently, such as "+7" and "TRUE".
    server::PropertyMap change{{"motd", "\xC2\xA7" "bNew"}, {"server-port", "25570"}, {"max-players", "+7"},
                               {"online-mode", "TRUE"}, {"pvp", "false"}};
    ASSERT_TRUE(lib.run(server::update_server_properties(lib.manager(), id, change)).ok());
    // Known keys are edited on their own line, whatever their order in the map. New keys follow at
    // the end in key order, with the CRLF breaks the file already uses.
    EXPECT_EQ(slurp(properties()),
              "#Minecraft server properties\r\n"
              "level-type=minecraft\\:normal\r\n"
              "server-port=25570\r\n"
              "motd=\\u00A7bNew\r\n"
              "max-players=+7\r\n"
              "online-mode=TRUE\r\n"
              "pvp=false\r\n");
    auto r = row();
    EXPECT_EQ(r.port, 25570);
    EXPECT_EQ(r.motd, "\xC2\xA7" "bNew");
    // The row holds the parsed number while the file keeps the text "+7".
    EXPECT_EQ(r.max_players, 7);
    // "TRUE" in capitals does not count as true for the row, though the file takes it as given.
    EXPECT_FALSE(r.online_mode);
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"server.getAllServers", "server.getServerDetails"}));

    // Values that are no 32-bit numbers go to the file only.
    ASSERT_TRUE(lib.run(server::update_server_properties(lib.manager(), id, {{"server-port", " 1"}, {"max-players", "99999999999"}})).ok());
    // The leading space keeps " 1" from being a number, and 99999999999 is above 2147483647, so
    // the row stays at 25570 and 7.
    EXPECT_EQ(row().port, 25570);
    EXPECT_EQ(row().max_players, 7);
    EXPECT_EQ(server::parse_properties(slurp(properties())).at("server-port"), " 1");
}

// Files as game servers write them, one with a MOTD byte in ISO-8859-1 and
// one with CRLF breaks and \u escapes: read whole, and written back with
// nothing but the edited lines changed.
TEST_F(SettingsFixture, RealFilesAreReadWholeAndWrittenBackAsTheyWere) {
    struct Case {
        const char* fixture;
        std::size_t keys;
        std::string motd;  // as read
        // Both texts include the line break, so "max-players=20" cannot match the start of a
        // longer value such as 200.
        std::string edited_from, edited_to;  // the one line that changes
    };
    const Case cases[] = {
        {"server-1.20.4-latin1.properties", 58, "Caf\xC3\xA9 des Joueurs \xC2\xA7" "aouvert", "max-players=20\n",
         "max-players=42\n"},
        {"server-1.12.2-crlf.properties", 35, "\xC2\xA7" "6Old \xC2\xA7rServer", "max-players=20\r\n",
         "max-players=42\r\n"},
    };
    for (const auto& c : cases) {
        const std::string original =
            testkit::read_source_file(std::string("tarnel_app/managers/server/tests/fixtures/") + c.fixture);
        // Both cases share one server, so each round starts by overwriting what the previous one
        // left.
        write_file(properties(), original);
        auto read = lib.run(server::get_server_properties(lib.manager(), id));
        ASSERT_TRUE(read.ok()) << c.fixture << ": " << read.error().display_chain();
        EXPECT_EQ(read->size(), c.keys) << c.fixture;
        EXPECT_EQ(read->at("motd"), c.motd) << c.fixture;

        ASSERT_TRUE(lib.run(server::update_server_properties(lib.manager(), id, {{"max-players", "42"}})).ok());
        std::string expected = original;
        // The expected text is the fixture with one line swapped. If the fixture lacked that line,
        // find would give npos and replace would throw, which fails the test.
        expected.replace(expected.find(c.edited_from), c.edited_from.size(), c.edited_to);
        EXPECT_EQ(slurp(properties()), expected) << c.fixture;

        // A value given as it was read changes nothing, escapes and bytes included.
        ASSERT_TRUE(lib.run(server::update_server_properties(lib.manager(), id, {{"motd", c.motd}})).ok());
        EXPECT_EQ(slurp(properties()), expected) << c.fixture;
    }

    // A new MOTD in the ISO-8859-1 file is written with escapes; every other byte stays.
    const std::string latin1 =
        testkit::read_source_file("tarnel_app/managers/server/tests/fixtures/server-1.20.4-latin1.properties");
    write_file(properties(), latin1);
    ASSERT_TRUE(lib.run(server::update_server_properties(lib.manager(), id, {{"motd", "Caf\xC3\xA9 \xE2\x98\x95"}})).ok());
    std::string expected = latin1;
    const auto motd = expected.find("motd=");
    expected.replace(motd, expected.find('\n', motd) - motd, "motd=Caf\\u00E9 \\u2615");
    EXPECT_EQ(slurp(properties()), expected);
    EXPECT_EQ(lib.run(server::get_server_properties(lib.manager(), id))->at("motd"), "Caf\xC3\xA9 \xE2\x98\x95");
}

TEST_F(SettingsFixture, NewFileAndRefusals) {
    ASSERT_TRUE(lib.run(server::update_server_properties(lib.manager(), id, {{"b", "2"}, {"a", "x:y"}})).ok());
    // A new file starts with the header line, uses plain LF and lists keys in sorted order: "b"
    // was given first, yet "a" is written first. The colon in "x:y" gains its backslash.
    EXPECT_EQ(slurp(properties()), "#Minecraft server properties\na=x\\:y\nb=2\n");

    // Each change must be refused with exactly this text. The length 3 in the NUL case is needed
    // because a std::string built from the bare literal would end after "a".
    const std::pair<server::PropertyMap, std::string> refusals[] = {
        {{{"white\rlist", "true"}}, "Property keys cannot contain line breaks"},
        {{{"motd", std::string("a\0b", 3)}}, "Property keys and values cannot contain NUL characters"},
        {{{"server-port", "65536"}, {"motd", "x"}}, "Port must be between 1 and 65535, not 65536"},
        {{{"server-port", "0"}}, "Port must be between 1 and 65535, not 0"},
    };
    for (const auto& [change, text] : refusals) {
        auto refused = lib.run(server::update_server_properties(lib.manager(), id, change));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().display(), text);
    }
    // A refusal writes nothing at all: the valid "motd" that came with port 65536 is missing from
    // the file too.
    EXPECT_EQ(slurp(properties()), "#Minecraft server properties\na=x\\:y\nb=2\n");
    // The server is looked up even when the change is empty, so an unknown id is an error and not
    // a silent success.
    EXPECT_EQ(lib.run(server::update_server_properties(lib.manager(), ServerId{999}, {})).error().display(), "Server not found");
    EXPECT_EQ(lib.run(server::get_server_properties(lib.manager(), ServerId{999})).error().display(), "Server not found");
}

// Every update rewrites the same file with one key of its own. If two of them read the same old
// content, the later write would drop the other's key and the count would fall below 30.
TEST_F(SettingsFixture, ConcurrentUpdatesAllLand) {
    std::vector<rt::Task<Result<void>>> updates;
    for (int i = 0; i < 30; ++i)
        updates.push_back(server::update_server_properties(lib.manager(), id, {{"key-" + std::to_string(i), "v"}}));
    for (const auto& r : lib.run(rt::join_all(std::move(updates)))) ASSERT_TRUE(r.ok());
    EXPECT_EQ(server::parse_properties(slurp(properties())).size(), 30u);
}

TEST(ServerIconData, Base64IsStrict) {
    EXPECT_EQ(server::decode_base64("aGk=").value(), "hi");
    EXPECT_EQ(server::decode_base64("aGlp").value(), "hii");
    EXPECT_EQ(server::decode_base64("").value(), "");
    // Among these are missing padding, white space, padding in the middle, the URL alphabet and a
    // data URL prefix. "aGl=" has the right shape, but "l" is 37 (100101), whose last two bits
    // belong to no byte and must be zero; "k" is 36 (100100) and passes.
    for (const char* bad : {"aGk", "aG k=", "aGk=\n", "aG==aGk=", "aGl=", "a-_=", "data:image/png;base64,aGk="})
        EXPECT_FALSE(server::decode_base64(bad).ok()) << bad;
}

TEST_F(SettingsFixture, IconIsAPngOfAtMost8MiB) {
    // Starts with the eight-byte PNG signature followed by plain text. That it is accepted shows
    // that the picture itself need not be decodable.
    const std::string png = "\x89PNG\r\n\x1a\n rest of the picture";
    // Plain encoder for the test's input, independent of the decoder under test. For "hi" the two
    // bytes give v = 0x686900, hence the indexes 26, 6 and 36 and the text "aGk=".
    auto b64 = [](std::string_view bytes) {
        static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        // Written as i + 2 < size because size - 2 would wrap around for input shorter than two
        // bytes.
        for (; i + 2 < bytes.size(); i += 3) {
            // The casts matter where char is signed: 0x89, the first byte of a PNG, would
            // otherwise turn negative and spill into the upper bits.
            const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
            out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
        }
        if (bytes.size() - i == 1) {
            const unsigned v = (unsigned char)bytes[i] << 16;
            out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
        } else if (bytes.size() - i == 2) {
            const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
            out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
        }
        return out;
    };
    lib.drain_events();
    ASSERT_TRUE(lib.run(server::set_server_icon(lib.manager(), id, b64(png))).ok());
    // The same picture again still counts as a new revision and emits events: two calls give
    // revision 2 and four events.
    ASSERT_TRUE(lib.run(server::set_server_icon(lib.manager(), id, b64(png))).ok());
    EXPECT_EQ(slurp(lib.data_dir(id).parent_path() / "icon.png"), png);
    EXPECT_EQ(row().icon_revision, 2);
    EXPECT_EQ(lib.drain_events().size(), 4u);

    // One byte over the limit: 8388608 + 1 in total, signature included. The message rounds that
    // to 8.0 MB.
    std::string big = png + std::string((8u << 20) + 1 - png.size(), 'x');
    struct Case {
        std::string data;
        std::string error;
    };
    const Case cases[] = {
        {"", "Icon must be a valid PNG image"},
        {b64("GIF89a...."), "Icon must be a valid PNG image"},
        {"iVBORw0KGgo=\n", "Invalid base64 image data"},
        {"data:image/png;base64," + b64(png), "Invalid base64 image data"},
        {b64(big), "Icon is too large (8.0 MB, max 8 MB)"},
    };
    for (const auto& c : cases) {
        auto refused = lib.run(server::set_server_icon(lib.manager(), id, c.data));
        ASSERT_FALSE(refused.ok()) << c.error;
        EXPECT_EQ(refused.error().display(), c.error);
    }
    big.resize(8u << 20);
    ASSERT_TRUE(lib.run(server::set_server_icon(lib.manager(), id, b64(big))).ok());
    // Exactly 8 MiB is accepted. Going from 2 to 3 also shows that the refused icons above left
    // the revision alone.
    EXPECT_EQ(row().icon_revision, 3);
    EXPECT_EQ(lib.run(server::set_server_icon(lib.manager(), ServerId{999}, b64(png))).error().display(), "Server not found");
}

}  // namespace
}  // namespace tarnel::server_test

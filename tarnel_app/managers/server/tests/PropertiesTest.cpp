/*
 * Checks how server.properties text is generated, parsed, escaped and updated, which keys and
 * values are refused, and how the file on disk is read, written and edited. The string checks lean
 * on each other: parse_properties turns text into a map and update_properties sets keys in an
 * existing text, so passing the output of one to the other shows whether a value survives. The
 * file checks drive the asynchronous read and write with block_on in a scratch folder, and compare
 * error texts as well as the bytes left behind.
 */
#include "tarnel_app/managers/server/Properties.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::server_test {
namespace {

namespace fs = std::filesystem;
using server::PropertyMap;

TEST(ServerProperties, MaxTickTimeOnlyForVersionsBefore114) {
    // The parts compare as numbers, so leading zeros and plus signs do not matter: "01.05" is 1
    // and 5, and 5 is below 14.
    for (const char* v : {"1.12.2", "1.13", "1.8.9", "1.0", "01.05", "+1.+13"})
        EXPECT_TRUE(server::wants_max_tick_time(v)) << v;
    // 2.0 has a minor below 14, so the major has to count too. A part that is not wholly a number
    // ("1.13-pre7") or is absent ("1.") gives no. 4294967296 is 2 to the power 32: wrapped to 32
    // bits it would become 0 and pass for an old version.
    for (const char* v : {"1.14", "1.20.4", "2.0", "1.13-pre7", "24w14a", "b1.7.3", "1", "1.", "", "1.4294967296"})
        EXPECT_FALSE(server::wants_max_tick_time(v)) << v;
}

TEST(ServerProperties, GeneratedFileListsTheServiceKeysInOrder) {
    // The keys come out sorted, and 1.12.2 is below 1.14, so max-tick-time is among them.
    EXPECT_EQ(server::generate_properties(25565, "A Minecraft Server", 20, true, "1.12.2"),
              "#Minecraft server properties\n"
              "enable-command-block=true\n"
              "max-players=20\n"
              "max-tick-time=-1\n"
              "motd=A Minecraft Server\n"
              "online-mode=true\n"
              "server-port=25565\n"
              "spawn-protection=0\n");
    // Written raw, the line break in this message would end the motd entry and leave "c" as a key
    // on the next line.
    const auto text = server::generate_properties(-1, "a=b\nc", 5, false, "1.20.1");
    EXPECT_EQ(text.find("max-tick-time"), std::string::npos);
    // A message of the day cannot slip in a setting of its own.
    EXPECT_EQ(server::parse_properties(text).at("motd"), "a=b\nc");
    EXPECT_EQ(server::parse_properties(text).count("c"), 0u);
    EXPECT_EQ(server::parse_properties(text).at("server-port"), "-1");
}

// Lines as the game and its users write them, read the way the game reads them.
TEST(ServerProperties, ParsingFollowsTheJavaPropertiesFormat) {
    struct Case {
        const char* text;
        PropertyMap expected;
    };
    const Case cases[] = {
        {"motd = Hello = World\n", {{"motd", "Hello = World"}}},
        {"level-type=minecraft\\:normal\n", {{"level-type", "minecraft:normal"}}},
        {"resource-pack=https\\://example.com/p.zip\n", {{"resource-pack", "https://example.com/p.zip"}}},
        {"motd=\\u00A7aGreen \\u00a7lbold\n", {{"motd", "\xC2\xA7" "aGreen \xC2\xA7lbold"}}},
        {"motd=\\uD83D\\uDE00\n", {{"motd", "\xF0\x9F\x98\x80"}}},
        {"motd=Hi\\!\n", {{"motd", "Hi!"}}},
        {"motd=caf\xC3\xA9\n", {{"motd", "caf\xC3\xA9"}}},
        {"a:b\n", {{"a", "b"}}},
        {"a b\n", {{"a", "b"}}},
        {"key\\ with\\ blanks=v\n", {{"key with blanks", "v"}}},
        {"=x\n", {{"", "x"}}},
        {"a\n", {{"a", ""}}},
        {"!a=b\n# c=d\n   # e=f\n", {}},
        {"a=1\na=2\n", {{"a", "2"}}},
        {"a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"a=1\rb=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1\n\rb=2\r\r\nc=3\r", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"a=x\\\r  y\rb=2", {{"a", "xy"}, {"b", "2"}}},
        {"a=one \\\n    two\nb=3\n", {{"a", "one two"}, {"b", "3"}}},
        {"a=ends\\\\\nb=2\n", {{"a", "ends\\"}, {"b", "2"}}},
        {"tab=\\tx\\n\n", {{"tab", "\tx\n"}}},
        {"bad=\\u00G1\n", {{"bad", "u00G1"}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(server::parse_properties(c.text), c.expected) << c.text;
}

TEST(ServerProperties, EscapedValuesSurviveARoundTrip) {
    const std::string values[] = {
        "minecraft:normal", "\xC2\xA7" "6Gold \xC2\xA7rMOTD", "https://x.example/a?b=c#d", " leading blank",
        "trailing blank ",  "back\\slash",                     "line\nbreak\r\ttab",          "emoji \xF0\x9F\x98\x80",
        "!#=:",             "",
    };
    for (const auto& value : values) {
        // The key needs escapes as well: left plain, "odd key=:" would end at its blank and read
        // back as "odd".
        const std::string text = server::update_properties("", {{"motd", value}, {"odd key=:", value}});
        const auto back = server::parse_properties(text);
        EXPECT_EQ(back.at("motd"), value) << text;
        EXPECT_EQ(back.at("odd key=:"), value) << text;
        // ASCII bytes mean the same in UTF-8 and ISO-8859-1, so the text reads alike under both.
        // The check also rules out a raw tab or carriage return, which lie below 0x20.
        for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << text;  // plain ASCII lines
    }
    EXPECT_EQ(server::escape_property_value("minecraft:normal"), "minecraft\\:normal");
    // The literal is split because a hex escape takes in the hex digits that follow it, and "a" is
    // one.
    EXPECT_EQ(server::escape_property_value("\xC2\xA7" "a"), "\\u00A7a");
}

TEST(ServerProperties, UpdateKeepsCommentsOrderAndUnchangedLines) {
    // The motd entry spans two physical lines, "#motd" is a comment that must not match the key,
    // and the last line has no break.
    const std::string file =
        "#Minecraft server properties\r\n"
        "#Mon Jan 01 00:00:00 UTC 2024\r\n"
        "level-type=minecraft\\:normal\r\n"
        "motd = Old \\\r\n"
        "   continued\r\n"
        "! gamerule note\r\n"
        "#motd=commented\r\n"
        "  spawn-monsters=true  \r\n"
        "pvp=true";
    // Both lines of the folded motd give way to one. New keys are appended in key order, not in
    // the order given, and pvp=true first gets the break it lacks; without that the next key would
    // run on into its value.
    const std::string updated =
        server::update_properties(file, {{"motd", "New \xC2\xA7" "a"}, {"b-new", "2"}, {"a-new", "1:1"}});
    // The file's CRLF breaks stay; what is appended gets them too.
    EXPECT_EQ(updated,
              "#Minecraft server properties\r\n"
              "#Mon Jan 01 00:00:00 UTC 2024\r\n"
              "level-type=minecraft\\:normal\r\n"
              "motd=New \\u00A7a\r\n"
              "! gamerule note\r\n"
              "#motd=commented\r\n"
              "  spawn-monsters=true  \r\n"
              "pvp=true\r\n"
              "a-new=1\\:1\r\n"
              "b-new=2\r\n");
    // A repeated key is set on each of its lines, not just on the last, which is the one a read
    // takes.
    EXPECT_EQ(server::update_properties("a=1\nb=2\na=3\n", {{"a", "x"}}), "a=x\nb=2\na=x\n");
    EXPECT_EQ(server::update_properties("a=1\nb=2\na=3\n", {{"a", "3"}}), "a=3\nb=2\na=3\n");
    // Saving every value as it was read changes no byte, a missing last break included.
    const server::PropertyMap same = server::parse_properties(file);
    // An entry has to be compared by the value it reads as: the folded motd reads as "Old
    // continued", and writing that anew would turn its two lines into one.
    EXPECT_EQ(server::update_properties(file, same), file);
    // An empty text with nothing to set becomes a single break. With a key to add there is no
    // blank line in front, as the "empty" case further down shows.
    EXPECT_EQ(server::update_properties("", {}), "\n");
    // Each line keeps its own break; a replaced one the break of the line it replaces.
    EXPECT_EQ(server::update_properties("a=1\r\nb=2\nc=3\rd=4", {{"b", "x"}, {"c", "y"}, {"d", "z"}}),
              "a=1\r\nb=x\nc=y\rd=z");
    // With both kinds of break present, the appended line takes the first one in the file, CRLF,
    // although the line just before it ends in LF.
    EXPECT_EQ(server::update_properties("a=1\r\nb=2\n", {{"b", "x"}, {"new", "n"}}), "a=1\r\nb=x\nnew=n\r\n");
    EXPECT_EQ(server::update_properties("a=1\rb=2", {{"new", "n"}}), "a=1\rb=2\rnew=n\r");
}

// A line break is refused in a key yet accepted in a value, where it is written as an escape; a
// NUL is refused in either.
TEST(ServerProperties, NulAndLineBreaksInKeysAreRefused) {
    struct Case {
        // These are std::string so that they can hold a NUL. The cases with one pass a length of
        // 3, since a string built from the bare literal would stop at "a".
        std::string key, value;
        const char* refusal;  // null: accepted
    } cases[] = {
        {"motd", "plain \xC2\xA7 text=:!", nullptr},
        {"motd", "two\nlines", nullptr},
        {"motd", "x\r\nop=true", nullptr},
        {"a\nb", "1", "Property keys cannot contain line breaks"},
        {"a\rb", "1", "Property keys cannot contain line breaks"},
        {"motd", std::string("a\0b", 3), "Property keys and values cannot contain NUL characters"},
        {std::string("a\0b", 3), "1", "Property keys and values cannot contain NUL characters"},
    };
    for (const auto& c : cases) {
        auto checked = server::check_property(c.key, c.value);
        if (!c.refusal) {
            EXPECT_TRUE(checked.ok()) << c.key << "=" << c.value;
            continue;
        }
        // ASSERT leaves the test when it fails, so error() is not asked of a result that
        // succeeded.
        ASSERT_FALSE(checked.ok()) << c.key << "=" << c.value;
        EXPECT_EQ(checked.error().display(), c.refusal);
    }
    // An accepted line break stays inside its value: no second setting appears.
    const std::string text = server::update_properties("white-list=true\n", {{"motd", "x\nwhite-list=false"}});
    EXPECT_EQ(text, "white-list=true\nmotd=x\\nwhite-list\\=false\n");
    EXPECT_EQ(server::parse_properties(text), (server::PropertyMap{{"motd", "x\nwhite-list=false"}, {"white-list", "true"}}));
}

TEST(ServerProperties, ReadingAndWritingFiles) {
    rt::Runtime runtime(1);
    const testkit::TempDir scratch("tarnel-props");
    const auto& dir = scratch.path();
    const auto file = dir / "server.properties";

    // A file that does not exist counts as no settings, not as a failure.
    auto missing = testkit::block_on(runtime, server::read_properties(file));
    ASSERT_TRUE(missing.ok());
    EXPECT_TRUE(missing->empty());

    // write_properties takes finished file text: the escape is already in it, and the read below
    // decodes it.
    ASSERT_TRUE(testkit::block_on(runtime, server::write_properties(file, "motd=\\u00A7x\n")).ok());
    auto read = testkit::block_on(runtime, server::read_properties(file));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->at("motd"), "\xC2\xA7x");

    // Bytes that are no UTF-8 are ISO-8859-1, as the game server reads them.
    std::ofstream(file, std::ios::binary) << "motd=\xFF\xFE\n";
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so each becomes the character of the same
    // number, U+00FF and U+00FE, which take two UTF-8 bytes each. The stream above is a temporary
    // that closes at the end of its statement, so the bytes are in the file by now.
    auto latin1 = testkit::block_on(runtime, server::read_properties(file));
    ASSERT_TRUE(latin1.ok()) << latin1.error().display_chain();
    EXPECT_EQ(latin1->at("motd"), "\xC3\xBF\xC3\xBE");

    fs::remove(file);
    // Opening a pipe for reading normally waits for a writer, and none comes here, so the read
    // must refuse the pipe without waiting or the test would hang.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    auto pipe = testkit::block_on(runtime, server::read_properties(file));
    ASSERT_FALSE(pipe.ok());
    // display() gives the outer message alone; display_chain(), compared in the next test, adds
    // the cause after a colon.
    EXPECT_EQ(pipe.error().display(), "Failed to read server.properties");

    auto no_folder = testkit::block_on(runtime, server::write_properties(dir / "none" / "server.properties", "a=b\n"));
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().display(), "Failed to write server.properties");
}

// Every way the file can be found damaged or out of place, with what a read
// gives and what an edit of "motd" leaves: a sound value reads as written, a
// damaged one as missing, what is no text file of at most the read cap is
// refused with its reason and kept as it was, and nothing waits or crashes.
TEST(ServerProperties, DamagedFilesReadAsFarAsTheyAreSound) {
    rt::Runtime runtime(1);
    const testkit::TempDir scratch("tarnel-props-damage");
    const fs::path file = scratch.path() / "server.properties";
    const fs::path target = scratch.path() / "elsewhere.properties";
    const std::string when_missing = "#Minecraft server properties\nmotd=new\n";
    auto put = [](const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };
    auto slurp = [](const fs::path& path) { return tarnel::testing::slurp_file(path); };
    // The inner closure holds copies because it runs in the loop below, when this call's parameter
    // is gone.
    auto text = [put](std::string bytes) { return [put, bytes](const fs::path& p) { put(p, bytes); }; };
    const std::string bom = "\xEF\xBB\xBF";
    // A literal's bytes, the NULs in it included.
    auto with_nuls = []<std::size_t N>(const char (&literal)[N]) { return std::string(literal, N - 1); };
    // One comment line longer than the cap, then a sound motd: the text is 11 bytes over, and a
    // read that ignored the cap would find the key.
    const std::string huge = "#" + std::string(server::kMaxServerFileBytes, 'x') + "\nmotd=old\n";

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> place;
        std::optional<PropertyMap> read;  // none: refused with `refusal`
        std::string refusal;              // the cause, after "Failed to read server.properties: "
        std::string edited;               // the file after the edit; when refused, as placed
    };
    // In the "cut inside a character" case the lone 0xC3 at the end makes the whole text invalid
    // UTF-8, so even the sound two-byte character before it reads as two. An edit still keeps the
    // bytes of lines it does not set: level-name ends in the same 0xC3 afterwards. Likewise the
    // binary line is absent from the map but stays in the file. A byte-order mark stays in front
    // and is not part of the first key.
    const Case cases[] = {
        {"empty", text(""), PropertyMap{}, "", "motd=new\n"},
        {"a byte-order mark", text(bom + "motd=old\r\nserver-port=25565\r\n"),
         PropertyMap{{"motd", "old"}, {"server-port", "25565"}}, "", bom + "motd=new\r\nserver-port=25565\r\n"},
        {"only a byte-order mark", text(bom), PropertyMap{}, "", bom + "motd=new\n"},
        {"cut inside a line", text("motd=old\nserver-po"), PropertyMap{{"motd", "old"}, {"server-po", ""}}, "",
         "motd=new\nserver-po"},
        {"cut inside an escape", text("level-name=w\nmotd=caf\\u00"), PropertyMap{{"level-name", "w"}, {"motd", "cafu00"}},
         "", "level-name=w\nmotd=new"},
        {"cut inside a character: ISO-8859-1, as the game reads it", text("motd=caf\xC3\xA9\nlevel-name=w\xC3"),
         PropertyMap{{"level-name", "w\xC3\x83"}, {"motd", "caf\xC3\x83\xC2\xA9"}}, "", "motd=new\nlevel-name=w\xC3"},
        {"binary lines", text(with_nuls("motd=\0\0\nlevel-name=world\n\x89PNG\0\x1a\n")),
         PropertyMap{{"level-name", "world"}}, "", with_nuls("motd=new\nlevel-name=world\n\x89PNG\0\x1a\n")},
        {"wrong types stay text", text("server-port=abc\nmax-players=-5\nonline-mode=maybe\n"),
         PropertyMap{{"max-players", "-5"}, {"online-mode", "maybe"}, {"server-port", "abc"}}, "",
         "server-port=abc\nmax-players=-5\nonline-mode=maybe\nmotd=new\n"},
        {"UTF-16", text(with_nuls("\xFF\xFEm\0=\0x\0")), std::nullopt,
         "the text is UTF-16 (little-endian), which is not read: save it as UTF-8", with_nuls("\xFF\xFEm\0=\0x\0")},
        {"past the read cap", text(huge), std::nullopt,
         file.string() + " is larger than " + std::to_string(server::kMaxServerFileBytes) + " bytes", huge},
        {"a link", [&](const fs::path& p) { put(target, "motd=linked\n"); fs::create_symlink(target, p); },
         std::nullopt, file.string() + " is not a regular file but a symbolic link", "motd=linked\n"},
        {"a link to nothing: missing", [&](const fs::path& p) { fs::create_symlink(scratch.path() / "none", p); },
         PropertyMap{}, "", when_missing},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt,
         file.string() + " is not a regular file but a directory", ""},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt,
         file.string() + " is not a regular file but a named pipe", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all also clears a directory left by an earlier case. It removes a link itself and
        // not what the link points to, so the target needs its own removal.
        fs::remove_all(file);
        fs::remove(target);
        c.place(file);
        auto read = testkit::block_on(runtime, server::read_properties(file));
        if (c.read) {
            ASSERT_TRUE(read.ok()) << read.error().display_chain();
            EXPECT_EQ(*read, *c.read);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().display_chain(), "Failed to read server.properties: " + c.refusal);
        }

        // when_missing is the text the file gets when none is found, as with the link to nothing.
        auto edited = server::edit_properties_blocking(file, {{"motd", "new"}}, when_missing);
        EXPECT_EQ(edited.ok(), c.read.has_value()) << (edited.ok() ? "" : edited.error().display_chain());
        if (!edited.ok()) {
            EXPECT_EQ(edited.error().display_chain(), "Failed to read server.properties: " + c.refusal);
        }
        // symlink_status does not follow links, so a link left in place is told apart from a file
        // that took its place. The link to nothing must have become a regular file by now; the
        // refused link stays, and its target is compared instead.
        const fs::file_status kept = fs::symlink_status(file);
        if (fs::is_symlink(kept)) {
            EXPECT_FALSE(c.read) << "a link an edit can use is replaced by the file";
            EXPECT_EQ(slurp(target), c.edited);
        } else if (fs::is_regular_file(kept)) {
            EXPECT_EQ(slurp(file), c.edited);
        } else {
            // A directory or pipe still in place has no bytes to compare, so the check is that
            // this case was one to refuse.
            EXPECT_FALSE(c.read);
        }
    }
}

}  // namespace
}  // namespace tarnel::server_test

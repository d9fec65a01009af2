/*
 * Reads Modrinth pack indexes with ModpackIndex and compares the fields, the written text or the
 * exact error message. A fixture supplies the full round trip; the edge cases are cut from kIndex
 * by swapping pieces of its text, so a case differs from an accepted index just in what it is
 * about. Rejected and accepted texts both go through index_error, which turns a read into one
 * comparable string.
 */
#include "tarnel_platforms/modrinth/PackIndex.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "tarnel_platforms/tests/Fixtures.hpp"

namespace tarnel::platforms::modrinth {
namespace {

using test::at;
using test::fixture;
using test::replaced;

// The tests find their place in this text by exact pieces such as `"fileSize":3` and
// `"dependencies":{}`, so its spacing, values and key order must change together with them.
constexpr std::string_view kIndex =
    R"({"formatVersion":1,"game":"minecraft","versionId":"1","name":"P","files":[{"path":"mods/a.jar",)"
    R"("hashes":{"sha512":"x","sha1":"y"},"downloads":[],"fileSize":3}],"dependencies":{}})";

std::string index_error(std::string_view text) {
    auto r = ModpackIndex::from_bytes(text);
    return r.ok() ? std::string("<ok>") : r.error().display();
}

// The compare is byte for byte, so the fixture has to be laid out just as to_string_pretty writes
// it, with nothing after the last brace.
TEST(ModrinthPackIndexTest, RoundTripIsIdentical) {
    const std::string text = fixture("packs/modrinth.index.json");
    auto index = ModpackIndex::from_bytes(text);
    ASSERT_TRUE(index.ok()) << index.error().display();
    EXPECT_EQ(index->files.at(0).env->server, ModrinthEnvironmentSupport::Optional);
    EXPECT_FALSE(index->files.at(1).env);
    EXPECT_EQ(index->files.at(1).path, "shaderpacks/Dusk \"Glow\" \xC3\xBC.zip");
    EXPECT_EQ(index->dependencies.fabric_loader, "0.15.7");
    EXPECT_EQ(index->to_string_pretty(), text);

    std::istringstream stream(text);
    auto streamed = ModpackIndex::from_stream(stream);
    ASSERT_TRUE(streamed.ok()) << streamed.error().display();
    EXPECT_EQ(*streamed, *index);
}

TEST(ModrinthPackIndexTest, AbsentValuesAreReadFromNullAndLeftOutWhenWritten) {
    // The inner call adds a null summary, the outer one gives the dependencies five null keys; the
    // result must equal an index that lacks those keys.
    const std::string with_nulls = replaced(
        replaced(std::string(kIndex), R"("files")", R"("summary":null,"files")"), R"("dependencies":{})",
        R"("dependencies":{"minecraft":null,"forge":null,"neoforge":null,"fabric-loader":null,"quilt-loader":null})");
    auto with = ModpackIndex::from_bytes(with_nulls);
    auto without = ModpackIndex::from_bytes(kIndex);
    ASSERT_TRUE(with.ok() && without.ok()) << with_nulls;
    EXPECT_EQ(*with, *without);
    const std::string written = without->to_string_pretty();
    EXPECT_EQ(written.find("summary"), std::string::npos) << written;
    EXPECT_EQ(written.find("env"), std::string::npos) << written;
    EXPECT_EQ(written.find("null"), std::string::npos) << written;
    // Root keys are indented by two spaces, a file object by four and its keys by six; empty lists
    // and objects stay on one line.
    EXPECT_NE(written.find("  \"dependencies\": {}\n}"), std::string::npos) << written;
    EXPECT_NE(written.find("      \"downloads\": [],\n"), std::string::npos) << written;
    EXPECT_EQ(written.back(), '}');

    ModpackIndex forge;
    // The values are given by position, minecraft and forge first. The closing brace straight
    // after forge in the needle shows that the three empty loaders leave no key behind.
    forge.dependencies = {"1.20.1", "1.20.1-47.2.0", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_NE(forge.to_string_pretty().find("{\n    \"minecraft\": \"1.20.1\",\n    \"forge\": \"1.20.1-47.2.0\"\n  }"),
              std::string::npos);
}

TEST(ModrinthPackIndexTest, ReadingRules) {
    const std::string i(kIndex);
    // Keeps the size and appends members after it, so `"x":1` gives `"fileSize":3,"x":1` inside
    // the file object.
    auto file_with = [&](std::string_view members) { return replaced(i, R"("fileSize":3)", std::string(R"("fileSize":3,)") + std::string(members)); };
    const std::string env_without_server = file_with(R"("env":{"client":"required"})");
    const std::string capital_r = file_with(R"("env":{"client":"Required","server":"optional"})");
    const std::string capital_game = replaced(i, R"("game":"minecraft")", R"("game":"Minecraft")");
    // The expected position uses `}],"files"` to reach the second key, because `"files"` alone
    // also matches the first.
    const std::string files_twice = replaced(i, R"("dependencies")", R"("files":[],"dependencies")");
    const std::string trailing = i + "\n[]";
    // A wrong value is reported where it stands, a missing field at the brace that closes its
    // object. 4294967296 is 2^32, one more than a u32 holds; 1.5 fails as a wrong type and -1 as a
    // wrong value.
    const struct {
        std::string name, text, error;
    } cases[] = {
        {"env without server", env_without_server, "missing field `server`" + at(env_without_server, R"("required"})")},
        {"capital support text", capital_r,
         "unknown variant `Required`, expected one of `required`, `unsupported`, `optional`" + at(capital_r, R"("Required")")},
        {"capital game", capital_game, "unknown variant `Minecraft`, expected `minecraft`" + at(capital_game, R"("Minecraft")")},
        {"size above u32", replaced(i, R"("fileSize":3)", R"("fileSize":4294967296)"),
         "invalid value: integer `4294967296`, expected u32" + at(replaced(i, R"("fileSize":3)", R"("fileSize":4294967296)"), "4294967296")},
        {"negative size", replaced(i, R"("fileSize":3)", R"("fileSize":-1)"),
         "invalid value: integer `-1`, expected u32" + at(replaced(i, R"("fileSize":3)", R"("fileSize":-1)"), "-1")},
        {"fractional size", replaced(i, R"("fileSize":3)", R"("fileSize":1.5)"),
         "invalid type: floating point `1.5`, expected u32" + at(replaced(i, R"("fileSize":3)", R"("fileSize":1.5)"), "1.5")},
        {"files twice", files_twice, "duplicate field `files`" + at(files_twice, R"(}],"files")")},
        {"a second value", trailing, "trailing characters" + at(trailing, "\n[")},
    };
    for (const auto& c : cases) EXPECT_EQ(index_error(c.text), c.error) << c.name;

    // The format version is read but not checked against 1, and unknown keys are skipped with
    // whatever list or object they hold.
    const struct {
        std::string name, text;
    } accepted[] = {
        {"size at the u32 limit", replaced(i, R"("fileSize":3)", R"("fileSize":4294967295)")},
        {"format version 2", replaced(i, R"("formatVersion":1)", R"("formatVersion":2)")},
        {"format version 0", replaced(i, R"("formatVersion":1)", R"("formatVersion":0)")},
        {"env with a further key", file_with(R"("env":{"client":"required","server":"unsupported","other":"x"})")},
        {"unknown keys everywhere", replaced(file_with(R"("x":{"sha512":"a"},"y":[[1],{}])"), R"("name")", R"("extra":[1],"name")")},
        {"trailing white space", i + " \n \n"},
    };
    for (const auto& c : accepted) EXPECT_EQ(index_error(c.text), "<ok>") << c.name;
}

}  // namespace
}  // namespace tarnel::platforms::modrinth

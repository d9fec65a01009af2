/*
 * Pins how a CurseForge pack manifest is read from text, bytes or a stream and how it is written
 * back. Most reading cases take the minimal manifest, change one spot with `replaced` and compare
 * the full error text, with the position worked out by `at` from the changed text. The writing
 * cases compare whole strings, so key order, indentation and the explicit null version are part of
 * what is fixed.
 */
#include "tarnel_platforms/curseforge/Manifest.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "tarnel_platforms/tests/Fixtures.hpp"

namespace tarnel::platforms::curseforge {
namespace {

using test::at;
using test::fixture;
using test::replaced;

// Leaves out `version` and has an empty author, both of which must read. It is one line without
// blanks, and the edits below search for its exact spelling, so a reformatted literal would turn
// them into no-ops.
constexpr std::string_view kMinimal =
    R"({"minecraft":{"version":"1.20.1","modLoaders":[]},"manifestType":"minecraftModpack","manifestVersion":1,)"
    R"("name":"P","author":"","overrides":"overrides","files":[]})";

std::string manifest_error(std::string_view text) {
    auto r = Manifest::from_str(text);
    return r.ok() ? std::string("<ok>") : r.error().display();
}

TEST(CurseForgeManifestTest, RoundTripIsIdentical) {
    const std::string text = fixture("packs/manifest.json");
    auto manifest = Manifest::from_str(text);
    ASSERT_TRUE(manifest.ok()) << manifest.error().display();
    EXPECT_FALSE(manifest->version);
    EXPECT_EQ(manifest->files.at(1), (ManifestFileReference{306612, 4612011, false}));
    // The writer adds no final newline, so the fixture must not end in one either.
    EXPECT_EQ(manifest->to_string_pretty(), text);

    // The three inputs read alike.
    std::istringstream stream(text);
    auto streamed = Manifest::from_stream(stream);
    ASSERT_TRUE(streamed.ok()) << streamed.error().display();
    EXPECT_EQ(*streamed, *manifest);
    EXPECT_EQ(*Manifest::from_bytes(text), *manifest);
}

TEST(CurseForgeManifestTest, WrittenLayout) {
    // The manifest version, version and author are left unset, so the 1, null and "" in the
    // expected text come from the defaults.
    Manifest m;
    m.minecraft = {"1.20.1", {{"forge-47.2.0", true}}};
    m.manifest_type = std::string(kMinecraftModpack);
    m.name = "P";
    m.overrides = "overrides";
    EXPECT_EQ(m.to_string_pretty(),
              "{\n"
              "  \"minecraft\": {\n"
              "    \"version\": \"1.20.1\",\n"
              "    \"modLoaders\": [\n"
              "      {\n"
              "        \"id\": \"forge-47.2.0\",\n"
              "        \"primary\": true\n"
              "      }\n"
              "    ]\n"
              "  },\n"
              "  \"manifestType\": \"minecraftModpack\",\n"
              "  \"manifestVersion\": 1,\n"
              "  \"name\": \"P\",\n"
              "  \"version\": null,\n"
              "  \"author\": \"\",\n"
              "  \"overrides\": \"overrides\",\n"
              "  \"files\": []\n"
              "}");
}

TEST(CurseForgeManifestTest, ReadingRules) {
    const std::string text(kMinimal);
    // A missing field is noticed only when its object closes. The position is therefore the end of
    // the text for a top-level field, and just after the entry's closing brace for a field of a
    // file entry.
    const std::string no_overrides = replaced(text, R"("overrides":"overrides",)", "");
    const std::string file = R"("files":[{"projectID":1,"fileID":2,"required":true}])";
    // Keys are case-sensitive: "projectId" is skipped as an unknown key, so the error is about the
    // missing `projectID`.
    const std::string lower_d = replaced(text, R"("files":[])", R"("files":[{"projectId":1,"fileID":2,"required":true}])");
    const std::string no_required = replaced(text, R"("files":[])", R"("files":[{"projectID":1,"fileID":2}])");
    // A repeat is reported right after the second key, before its value is read, which is why the
    // marker stops at that key.
    const std::string twice = replaced(text, R"("files":[])", R"("files":[],"files":[])");
    // The minimal text has no blanks, so the marker " {" can only match the appended object.
    const std::string trailing = text + R"( {})";
    const struct {
        std::string name, text, error;
    } cases[] = {
        {"no overrides", no_overrides, "missing field `overrides`" + at(no_overrides)},
        {"projectId spelt with a lower-case d", lower_d,
         "missing field `projectID`" + at(lower_d, R"("required":true})")},
        {"no required", no_required, "missing field `required`" + at(no_required, R"("fileID":2})")},
        {"files twice", twice, "duplicate field `files`" + at(twice, R"("files":[],"files")")},
        {"project id above i32", replaced(text, R"("files":[])", R"("files":[{"projectID":2147483648,"fileID":2,"required":true}])"),
         "invalid value: integer `2147483648`, expected i32" +
             at(replaced(text, R"("files":[])", R"("files":[{"projectID":2147483648,"fileID":2,"required":true}])"), "2147483648")},
        {"project id with a fraction", replaced(text, R"("files":[])", R"("files":[{"projectID":12.0,"fileID":2,"required":true}])"),
         "invalid type: floating point `12.0`, expected i32" +
             at(replaced(text, R"("files":[])", R"("files":[{"projectID":12.0,"fileID":2,"required":true}])"), "12.0")},
        {"null author", replaced(text, R"("author":"")", R"("author":null)"),
         "invalid type: null, expected a string" + at(replaced(text, R"("author":"")", R"("author":null)"), "null")},
        {"a second value", trailing, "trailing characters" + at(trailing, " {")},
    };
    for (const auto& c : cases) EXPECT_EQ(manifest_error(c.text), c.error) << c.name;

    // Unknown keys are skipped whatever they hold. The outer "projectID":"not ours" passes because
    // that key has a meaning only inside a file entry.
    const struct {
        std::string name, text;
    } accepted[] = {
        {"minimal", text},
        {"null version", replaced(text, R"("author")", R"("version":null,"author")")},
        {"negative project id, unneeded file", replaced(text, R"("files":[])", R"("files":[{"projectID":-5,"fileID":2,"required":false}])")},
        {"capital manifest type", replaced(text, "minecraftModpack", "MinecraftModpack")},
        {"unknown keys at every level",
         replaced(replaced(replaced(text, R"("modLoaders":[])", R"("modLoaders":[{"id":"fabric-0.15.7","primary":true,"x":{"y":[1]}}],"z":[])"),
                           R"("files":[])", R"("files":[{"projectID":1,"fileID":2,"required":true,"extra":[{}]}])"),
                  R"("name")", R"("projectID":"not ours","name")")},
        {"trailing white space", text + " \n\t\r\n"},
    };
    for (const auto& c : accepted) EXPECT_EQ(manifest_error(c.text), "<ok>") << c.name;
    // The type text is kept as found and reading does not compare it, so a caller that needs a
    // Minecraft modpack has to check it against kMinecraftModpack.
    auto capital = Manifest::from_str(replaced(text, "minecraftModpack", "MinecraftModpack"));
    EXPECT_NE(capital->manifest_type, kMinecraftModpack);
}

TEST(CurseForgeManifestTest, StreamReadIsBounded) {
    // The text is 100 blanks longer than the manifest and the limit allows 10. Trailing blanks are
    // otherwise accepted, and a text cut at the limit would still parse, so the error shows that
    // excess input is refused and not silently dropped.
    std::istringstream big(std::string(kMinimal) + std::string(100, ' '));
    auto r = Manifest::from_stream(big, kMinimal.size() + 10);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().display().find("larger than"), std::string::npos);
}

}  // namespace
}  // namespace tarnel::platforms::curseforge

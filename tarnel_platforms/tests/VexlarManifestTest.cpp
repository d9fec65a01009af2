/*
 * Reads and writes the version 1 pack manifest and checks defaults, time formats and exact errors.
 * `read` goes through Manifest::from_bytes and manifest_error through Manifest::from_str; the
 * round trip test compares the two on the same text. Entries and the source are tagged objects,
 * whose kind is chosen by `type` or `platform`, and several cases concern what that does to key
 * order and error positions. The edge cases start from kManifest and replace a piece of it.
 */
#include "tarnel_platforms/vexlar/PackManifest.hpp"

#include <gtest/gtest.h>

#include "tarnel_platforms/tests/Fixtures.hpp"

namespace tarnel::platforms::vexlar::manifest::v1 {
namespace {

using test::at;
using test::fixture;
using test::replaced;

// `entries` is empty and last, so the helpers in ReadingErrors can fill it or put a source after
// it. The creation time occurs once and is replaced as a whole.
constexpr std::string_view kManifest =
    R"({"formatVersion":1,"name":"P","createdAt":"2024-01-01T00:00:00Z","dependencies":{"minecraft":"1.20.1"},)"
    R"("entries":[]})";

std::string manifest_error(std::string_view text) {
    auto r = Manifest::from_str(text);
    return r.ok() ? std::string("<ok>") : r.error().display();
}

Result<Manifest> read(std::string_view text) { return Manifest::from_bytes(text); }

TEST(VexlarManifestTest, RoundTripIsIdentical) {
    const std::string text = fixture("packs/vxlpack.json");
    auto m = read(text);
    ASSERT_TRUE(m.ok()) << m.error().display();
    ASSERT_EQ(m->entries.size(), 2u);
    EXPECT_EQ(m->entries[0].get<PackFileKind::Platform>().hashes.murmur2, 4294967295u);
    EXPECT_TRUE(m->entries[1].get<PackFileKind::Optional>().platforms.empty());
    EXPECT_EQ(m->source->get<ModpackSourceKind::Curseforge>().file_id, 4612001u);
    EXPECT_EQ(m->to_string_pretty(), text);
    EXPECT_EQ(*Manifest::from_str(text), *m);
}

TEST(VexlarManifestTest, DefaultsAndLeftOutKeys) {
    auto bare = read(kManifest);
    ASSERT_TRUE(bare.ok()) << bare.error().display();
    // A missing `overrides` takes the default and is then written out, as the text below shows; a
    // missing list of loaders is left out instead.
    EXPECT_EQ(bare->overrides, "overrides");
    EXPECT_EQ(default_overrides(), "overrides");
    EXPECT_TRUE(bare->dependencies.modloaders.empty());
    EXPECT_EQ(bare->to_string_pretty(),
              "{\n"
              "  \"formatVersion\": 1,\n"
              "  \"name\": \"P\",\n"
              "  \"createdAt\": \"2024-01-01T00:00:00Z\",\n"
              "  \"dependencies\": {\n"
              "    \"minecraft\": \"1.20.1\"\n"
              "  },\n"
              "  \"entries\": [],\n"
              "  \"overrides\": \"overrides\"\n"
              "}");

    // Null optional keys read as absent and are left out; a loader without
    // `primary` is written with false; the tag comes first whatever its place.
    auto m = read(replaced(std::string(kManifest), R"("dependencies":{"minecraft":"1.20.1"},"entries":[])",
                           R"("icon":null,"dependencies":{"minecraft":"1.20.1","modloaders":[{"type":"fabric","version":"0.15.7"}]},)"
                           R"("entries":[{"hashes":{"sha512":"a","sha1":"b","murmur2":1,"crc":"x"},"type":"platform"},)"
                           R"({"type":"optional","description":"d"}],)"
                           R"("source":{"project_id":"p","version_id":"v","platform":"modrinth","name":null},"future":{})"));
    ASSERT_TRUE(m.ok()) << m.error().display();
    EXPECT_FALSE(m->icon);
    EXPECT_FALSE(m->dependencies.modloaders.at(0).primary);
    const std::string written = m->to_string_pretty();
    EXPECT_EQ(written.find("icon"), std::string::npos);
    // Unknown keys are dropped on reading, inside the hashes as well as at the top, so they do not
    // survive a round trip.
    EXPECT_EQ(written.find("crc"), std::string::npos);
    EXPECT_EQ(written.find("future"), std::string::npos);
    EXPECT_NE(written.find("\"primary\": false"), std::string::npos);
    EXPECT_NE(written.find("{\n      \"type\": \"platform\",\n      \"hashes\""), std::string::npos) << written;
    // The brace right after the description shows that an optional entry without platforms gets no
    // key for them.
    EXPECT_NE(written.find("{\n      \"type\": \"optional\",\n      \"description\": \"d\"\n    }"), std::string::npos) << written;
    // The source was given as project_id, version_id, platform; the writer moves the tag to the
    // front and drops the null name.
    EXPECT_NE(written.find("\"source\": {\n    \"platform\": \"modrinth\",\n    \"project_id\": \"p\",\n    \"version_id\": \"v\"\n  }"),
              std::string::npos)
        << written;
}

TEST(VexlarManifestTest, CreationTimes) {
    // Times are turned into UTC: 02:30 at +02:00 becomes 00:30, and 00:30 at -01:30 becomes 02:00.
    // A fraction is written with three, six or nine digits, so .5 gives .500, and digits after the
    // ninth are cut, .1234567891 giving .123456789. Lower-case `t` and `z`, a space for the `T`,
    // and `UTC` in mixed case are accepted.
    const struct {
        std::string read, written;
    } cases[] = {
        {"2024-03-01T02:30:00+02:00", "2024-03-01T00:30:00Z"},
        {"2024-03-01T00:30:00.5Z", "2024-03-01T00:30:00.500Z"},
        {"2024-03-01t00:30:00.000001 z", "2024-03-01T00:30:00.000001Z"},
        {"2024-03-01 00:30:00.1234567891UTC", "2024-03-01T00:30:00.123456789Z"},
        {"2024-03-01T00:30:00-0130", "2024-03-01T02:00:00Z"},
        {"2024-03-01T00:30:00 uTc", "2024-03-01T00:30:00Z"},
    };
    for (const auto& c : cases) {
        auto m = read(replaced(std::string(kManifest), "2024-01-01T00:00:00Z", c.read));
        ASSERT_TRUE(m.ok()) << c.read << ": " << m.error().display();
        // The needle ends with the closing quote, so surplus fraction digits would not pass.
        EXPECT_NE(m->to_string_pretty().find("\"createdAt\": \"" + c.written + "\""), std::string::npos) << c.read;
    }
    const std::string number = replaced(std::string(kManifest), R"("2024-01-01T00:00:00Z")", "5");
    EXPECT_EQ(manifest_error(number),
              "invalid type: integer `5`, expected an RFC 3339 formatted date and time string" + at(number, R"("createdAt":5)"));
    const std::string day_only = replaced(std::string(kManifest), "2024-01-01T00:00:00Z", "2024-01-01");
    EXPECT_EQ(manifest_error(day_only), "premature end of input" + at(day_only, R"("2024-01-01")"));
    // 2024 is a leap year, but February still ends on the 29th. The form is right, so the error is
    // about range and not about an early end; its position is the closing quote.
    const std::string feb30 = replaced(std::string(kManifest), "2024-01-01T00:00:00Z", "2024-02-30T00:00:00Z");
    EXPECT_EQ(manifest_error(feb30), "input is out of range" + at(feb30, R"(00:00Z")"));
}

TEST(VexlarManifestTest, ReadingErrors) {
    const std::string m(kManifest);
    auto entry = [&](std::string_view json) { return replaced(m, R"("entries":[])", "\"entries\":[" + std::string(json) + "]"); };
    auto source = [&](std::string_view json) { return replaced(m, R"("entries":[])", "\"entries\":[],\"source\":" + std::string(json)); };
    const std::string no_dependencies = replaced(m, R"("dependencies":{"minecraft":"1.20.1"},)", "");
    // A missing key gives the default, but null does not stand for it.
    const std::string null_overrides = replaced(m, R"("entries":[])", R"("entries":[],"overrides":null)");
    const std::string capital_p = entry(R"({"type":"Platform","hashes":{"sha512":"a","sha1":"b","murmur2":1}})");
    const std::string capital_forge =
        replaced(m, R"({"minecraft":"1.20.1"})", R"({"minecraft":"1.20.1","modloaders":[{"type":"Forge","version":"1"}]})");
    // `}}` closes the hashes and then the entry, so the expected position is the end of the entry,
    // where the tag can no longer follow.
    const std::string untagged = entry(R"({"hashes":{"sha512":"a","sha1":"b","murmur2":1}})");
    const std::string no_platform = source(R"({"project_id":1,"file_id":2})");
    const std::string no_murmur = entry(R"({"type":"platform","hashes":{"sha512":"a","sha1":"b"}})");
    // The ids are reported at the source's closing brace, not at the number, because the fields
    // beside a tag are checked after the object has been read to its end.
    const std::string big_project = source(R"({"platform":"curseforge","project_id":4294967296,"file_id":2})");
    // Digits in quotes are not converted to a number.
    const std::string digits = source(R"({"platform":"curseforge","project_id":"12","file_id":2})");
    const std::string entry_number = entry("5");
    const std::string name_twice = replaced(m, R"("name":"P")", R"("name":"P","name":"Q")");
    const struct {
        std::string name, text, error;
    } cases[] = {
        {"no dependencies", no_dependencies, "missing field `dependencies`" + at(no_dependencies)},
        {"null overrides", null_overrides, "invalid type: null, expected a string" + at(null_overrides, "null")},
        {"capital tag", capital_p, "unknown variant `Platform`, expected `platform` or `optional`" + at(capital_p, R"("Platform")")},
        {"capital loader", capital_forge,
         "unknown variant `Forge`, expected one of `forge`, `neoforge`, `fabric`, `quilt`" + at(capital_forge, R"("Forge")")},
        {"entry without tag", untagged, "missing field `type`" + at(untagged, "}}")},
        {"source without tag", no_platform, "missing field `platform`" + at(no_platform, "\"file_id\":2}")},
        {"hashes without fingerprint", no_murmur, "missing field `murmur2`" + at(no_murmur, "}}")},
        {"project id above u32", big_project, "invalid value: integer `4294967296`, expected u32" + at(big_project, "\"file_id\":2}")},
        {"project id as text", digits, "invalid type: string \"12\", expected u32" + at(digits, "\"file_id\":2}")},
        {"entry that is no object", entry_number,
         "invalid type: integer `5`, expected internally tagged enum PackFile" + at(entry_number, "[5")},
        {"name twice", name_twice, "duplicate field `name`" + at(name_twice, R"("name":"P","name")")},
        {"a second value", m + "{}", "trailing characters" + at(m + "{}", "}{")},
    };
    for (const auto& c : cases) EXPECT_EQ(manifest_error(c.text), c.error) << c.name;

    // Digests are taken as plain text: neither length nor letter case is checked, so `ABC` and `D`
    // pass. The format version is not compared with 1.
    const struct {
        std::string name, text;
    } accepted[] = {
        {"project id at the u32 limit", source(R"({"platform":"curseforge","project_id":4294967295,"file_id":0})")},
        {"format version 2", replaced(m, R"("formatVersion":1)", R"("formatVersion":2)")},
        {"upper-case short digests", entry(R"({"type":"platform","hashes":{"sha512":"ABC","sha1":"D","murmur2":0}})")},
    };
    for (const auto& c : accepted) {
        auto r = read(c.text);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
        // Writing an accepted manifest and reading it again must give an equal value.
        EXPECT_EQ(*read(r->to_string_pretty()), *r) << c.name;
    }
}

}  // namespace
}  // namespace tarnel::platforms::vexlar::manifest::v1

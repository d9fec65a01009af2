/*
 * Writes small jars to a temporary folder and reads mod metadata and icons back from them, through
 * an archive reader opened on demand and through a zip directory over the jar's bytes. The parse()
 * helper demands the same result from both, so a row that uses it covers both paths. The later
 * tests skip the jar and call the icon choice and the Fabric and Quilt JSON readers directly.
 * Throughout, metadata that is absent or cannot be used gives an empty value, while a file that is
 * no archive gives an error.
 */
#include "tarnel_app/managers/metadata/mods/ModFileMetadata.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tarnel_app/managers/metadata/mods/FabricModJson.hpp"
#include "tarnel_app/managers/metadata/mods/QuiltModJson.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_compression/ZipWriter.hpp"

namespace tarnel::metadata::mods {
namespace {

using domain::ModLoaderType;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Every jar gets the next number as its name, so one test can build many jars in the same folder
// without overwriting an earlier one.
class ParseJar : public ::testing::Test {
protected:
    std::filesystem::path jar(const Entries& entries) {
        const auto path = dir_.path() / ("m" + std::to_string(++count_) + ".jar");
        auto zip = compression::ZipWriter::create(path);
        EXPECT_TRUE(zip.ok());
        // Entries are written in the order given. These checks are EXPECT and not ASSERT because
        // gtest's ASSERT macros return without a value, which a function returning a path cannot
        // do.
        for (const auto& [name, data] : entries) EXPECT_TRUE(zip->add_bytes(name, data).ok());
        EXPECT_TRUE(zip->finish().ok());
        return path;
    }
    // Gives a function instead of an open reader, so each call starts a new reader at the
    // beginning of the file. The path is captured by value and stays valid after the caller's copy
    // is gone.
    static OpenArchive opener(std::filesystem::path path) {
        return [path] { return compression::ArchiveReader::open(path, compression::ArchiveKind::Zip); };
    }
    static std::string bytes_of(const std::filesystem::path& path) {
        // Binary mode matters: the zip directory needs the exact bytes, with no newline
        // translation.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Parsed through libarchive and, from the jar's bytes, through the directory
    // reader, which must agree.
    std::optional<ModFileMetadata> parse(const Entries& entries) {
        const auto path = jar(entries);
        auto parsed = parse_metadata(opener(path));
        // The streamed error() is evaluated only when the check fails, so it is not touched on a
        // successful result.
        EXPECT_TRUE(parsed.ok()) << parsed.error().display_chain();
        const std::string bytes = bytes_of(path);
        auto zip = compression::ZipDirectory::open(bytes);
        EXPECT_TRUE(zip.ok()) << zip.error().display();
        if (parsed.ok() && zip.ok()) {
            EXPECT_EQ(parse_metadata(*zip), *parsed);
        }
        // An empty return can mean "no metadata" or "the read failed", but a failed read has
        // already been reported above. A row that expects nullopt therefore cannot pass on an
        // error.
        return parsed.ok() ? *parsed : std::nullopt;
    }

    testing::TempDir dir_;
    int count_ = 0;
};

// The version is a placeholder that is filled from the jar's manifest. Several rows below share
// this text, so a change here alters all their expected values.
const std::string kModsToml = R"(
modLoader = "javafml"
[[mods]]
modId = "lantern"
version = "${file.jarVersion}"
displayName = "Lantern"
authors = ["Ann", "Bo"]
logoFile = "logo.png"
)";

// The expected values list loaders, mod id, name, version, description, authors and icon, in that
// order. With several metadata files the loaders add up and each field keeps the first value
// found: in the row with two toml files, name "A" and version "1" come from the first and
// description "d" from the second.
TEST_F(ParseJar, EachMetadataFileKind) {
    // The placeholder is replaced only for mods.toml, and only when the manifest line has a blank
    // after the colon; otherwise the version is empty, not the raw placeholder. Failures differ by
    // format: one toml entry without displayName discards the whole file, Forge included, while a
    // malformed mcmod.info still reports Forge with empty fields.
    const struct {
        const char* name;
        Entries entries;
        std::optional<ModFileMetadata> expected;
    } cases[] = {
        {"no metadata file", {{"a.class", "x"}}, std::nullopt},
        {"mods.toml with the manifest version",
         {{"META-INF/mods.toml", kModsToml}, {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nImplementation-Version: 1.4.2\r\n"}},
         ModFileMetadata{{ModLoaderType::Forge}, "lantern", "Lantern", "1.4.2", std::nullopt, "Ann, Bo", "logo.png"}},
        {"mods.toml, manifest marker without the blank",
         {{"META-INF/mods.toml", kModsToml}, {"META-INF/MANIFEST.MF", "Implementation-Version:1.4.2\n"}},
         ModFileMetadata{{ModLoaderType::Forge}, "lantern", "Lantern", std::nullopt, std::nullopt, "Ann, Bo", "logo.png"}},
        {"neoforge.mods.toml never substitutes",
         {{"META-INF/neoforge.mods.toml", kModsToml}, {"META-INF/MANIFEST.MF", "Implementation-Version: 1.4.2\n"}},
         ModFileMetadata{{ModLoaderType::Forge}, "lantern", "Lantern", std::nullopt, std::nullopt, "Ann, Bo", "logo.png"}},
        {"both toml files: forge twice, the first wins",
         {{"META-INF/mods.toml", "[[mods]]\nversion='1'\ndisplayName='A'\n"},
          {"META-INF/neoforge.mods.toml", "[[mods]]\nversion='2'\ndisplayName='B'\ndescription='d'\n"}},
         ModFileMetadata{{ModLoaderType::Forge, ModLoaderType::Forge}, std::nullopt, "A", "1", "d", std::nullopt, std::nullopt}},
        {"mods.toml whose second entry lacks displayName",
         {{"META-INF/mods.toml", "[[mods]]\nversion='1'\ndisplayName='A'\n[[mods]]\nversion='2'\n"}},
         std::nullopt},
        {"fabric.mod.json with authors and an icon size map",
         {{"fabric.mod.json",
           R"({"id":"f","version":"2","name":"F","authors":["A",{"name":"B","contact":{"email":"b@x"}},{"name":"C"}],"icon":{"16":"s.png","64":"m.png","128":"l.png"}})"}},
         ModFileMetadata{{ModLoaderType::Fabric}, "f", "F", "2", std::nullopt, "A, B <b@x>, C", "m.png"}},
        {"fabric.mod.json list uses the first", {{"fabric.mod.json", R"([{"id":"a","version":"1"},{"id":"b","version":"2"}])"}},
         ModFileMetadata{{ModLoaderType::Fabric}, "a", std::nullopt, "1", std::nullopt, std::nullopt, std::nullopt}},
        {"fabric.mod.json empty list", {{"fabric.mod.json", "[]"}}, std::nullopt},
        {"fabric and quilt: both loaders, fabric's fields first",
         {{"fabric.mod.json", R"({"id":"f","version":"1"})"},
          {"quilt.mod.json",
           R"({"schema_version":1,"quilt_loader":{"group":"g","id":"q","version":"9","metadata":{"name":"Q","contributors":{"Zed":"Owner","Amy":["Dev"]}}}})"}},
         ModFileMetadata{{ModLoaderType::Fabric, ModLoaderType::Quilt}, "f", "Q", "1", std::nullopt, "Zed, Amy", std::nullopt}},
        {"mcmod.info list with authors", {{"mcmod.info", R"([{"modid":"old","name":"Old","authors":["X","Y"]}])"}},
         ModFileMetadata{{ModLoaderType::Forge}, "old", "Old", std::nullopt, std::nullopt, "X, Y", std::nullopt}},
        {"mcmod.info malformed still adds forge", {{"mcmod.info", "{{{"}},
         ModFileMetadata{{ModLoaderType::Forge}, {}, {}, {}, {}, {}, {}}},
        {"cccmod.info only when mcmod.info is absent",
         {{"mcmod.info", R"({"modList":[{"modid":"a"}]})"}, {"cccmod.info", R"([{"modid":"b"}])"}},
         ModFileMetadata{{ModLoaderType::Forge}, "a", {}, {}, {}, {}, {}}},
        {"control characters are dropped before parsing",
         {{"fabric.mod.json", std::string("{\"id\":\"c\",\x01\"version\":\"1\"\x0c}")}},
         ModFileMetadata{{ModLoaderType::Fabric}, "c", std::nullopt, "1", std::nullopt, std::nullopt, std::nullopt}},
    };
    // The case name is printed on a mismatch, as the rows have no other label. Contributors are
    // joined in file order with their roles left out, so the expected text is "Zed, Amy" and not a
    // sorted list.
    for (const auto& c : cases) EXPECT_EQ(parse(c.entries), c.expected) << c.name;
}

// "Not fatal" is checked by parse() itself, which requires both readers to succeed; the
// EXPECT_FALSE lines add that the value is empty. In the oversized case the version alone is as
// long as the limit, so the JSON around it takes the entry past it.
TEST_F(ParseJar, HostileMetadataIsSkippedNotFatal) {
    // Nesting far past the reader's limit, in a recursive quilt dependency and in fabric's `custom`.
    std::string unless;
    for (int i = 0; i < 20000; ++i) unless += R"({"id":"d","unless":)";
    // The closing braces match the 20000 opened above, so the text is well-formed JSON and the
    // reader meets real nesting instead of a syntax error.
    unless += "\"x\"" + std::string(20000, '}');
    const std::string quilt = R"({"schema_version":1,"quilt_loader":{"group":"g","id":"q","version":"1","depends":[)" +
                              unless + "]}}";
    std::string custom(100000, '[');
    const std::string fabric = R"({"id":"f","version":"1","custom":)" + custom + "}";
    EXPECT_FALSE(parse({{"quilt.mod.json", quilt}}));
    EXPECT_FALSE(parse({{"fabric.mod.json", fabric}}));
    // Reasonable nesting still reads.
    EXPECT_TRUE(parse({{"fabric.mod.json", R"({"id":"f","version":"1","custom":{"a":[[{"b":null}]]}})"}}));
    // An oversized entry is unreadable, as is an archive that is not one.
    EXPECT_FALSE(parse({{"fabric.mod.json", R"({"id":"f","version":")" + std::string(kMetadataEntryLimit, 'v') + "\"}"}}));
    const auto text = dir_.path() / "plain.jar";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the opener runs. This case calls parse_metadata() directly because parse() would report the
    // expected error as a failure.
    std::ofstream(text) << "plain text";
    EXPECT_FALSE(parse_metadata(opener(text)).ok());
}

// Names must match exactly: another letter case or a leading slash finds nothing. An entry past
// the bound is dropped whole, not cut short: big.png has 5000 bytes against a bound of 4096.
TEST_F(ParseJar, IconEntriesAreReadExactlyAndBounded) {
    const auto path = jar({{"assets/x/icon.png", "ICON"}, {"big.png", std::string(5000, 'b')}});
    const std::string bytes = bytes_of(path);
    auto zip = compression::ZipDirectory::open(bytes);
    ASSERT_TRUE(zip.ok()) << zip.error().display();
    const struct {
        const char* path;
        std::optional<std::string> expected;
    } cases[] = {
        {"assets/x/icon.png", "ICON"},
        {"assets/x/ICON.png", std::nullopt},
        {"/assets/x/icon.png", std::nullopt},
        {"big.png", std::nullopt},  // past the bound: no icon
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_icon_entry(opener(path), c.path, 4096), c.expected) << c.path;
        EXPECT_EQ(read_icon_entry(*zip, c.path, 4096), c.expected) << c.path;
    }
}

// The smallest sufficient size wins, so 64 is taken over 128, and 45 over 44. When all are too
// small, as with 16 and 32, the largest is used. A single key that is not a number voids the whole
// map, even beside a usable 64. A leading plus is accepted, but a minus is not, nor is 4294967296,
// which is one more than 32 unsigned bits can hold.
TEST(ModFileMetadataTest, PickBestIcon) {
    const struct {
        std::map<std::string, std::string> sizes;
        std::optional<std::string> expected;
    } cases[] = {
        {{{"16", "a"}, {"64", "b"}, {"128", "c"}}, "b"},
        {{{"16", "a"}, {"32", "b"}}, "b"},
        {{{"44", "a"}, {"45", "b"}}, "b"},
        {{{"64", "a"}, {"large", "b"}}, std::nullopt},
        {{{"+50", "a"}}, "a"},
        {{{"-5", "a"}}, std::nullopt},
        {{{"4294967296", "a"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_best_icon(c.sizes), c.expected);
}

// One wrong shape in a known field fails the whole document; nothing is read in part. Optional
// fields are still checked when present, down to a contact value that is not a string.
TEST(ModFileMetadataTest, FabricAndQuiltModelsRejectWrongShapes) {
    const struct {
        const char* text;
        bool reads;
    } fabric[] = {
        {R"({"id":"a","version":"1"})", true},
        {R"({"id":"a"})", false},
        {R"({"id":null,"version":"1"})", false},
        {R"({"id":"a","version":"1","schemaVersion":4294967295})", true},
        {R"({"id":"a","version":"1","schemaVersion":-1})", false},
        {R"({"id":"a","version":"1","authors":"A"})", false},
        {R"({"id":"a","version":"1","contact":{"email":"e","wiki":"w"}})", true},
        {R"({"id":"a","version":"1","contact":{"wiki":5}})", false},
        {R"({"id":"a","version":"1","environment":["client","server"]})", true},
        {R"({"id":"a","version":"1","environment":"both"})", false},
        {R"({"id":"a","version":"1","mixins":[{"config":"c","environment":"client"}]})", true},
        {R"({"id":"a","version":"1","depends":{"x":5}})", false},
        {R"({"id":"a","version":"1","id":"b"})", false},
        {R"({"id":"a","version":"1"} x)", false},
    };
    // Each failing row departs from the valid first one in a single point, which ties the failure
    // to one rule: for example a missing version, a repeated id, or text after the closing brace.
    for (const auto& c : fabric) EXPECT_EQ(read_fabric_mod_json(c.text).ok(), c.reads) << c.text;

    // These are the fields that the loader block needs; the rows append one optional field each.
    // Leaving `optional` or `intermediate_mappings` out is fine, but an explicit null is rejected.
    const std::string loader = R"("group":"g","id":"q","version":"1")";
    const struct {
        std::string text;
        bool reads;
    } quilt[] = {
        {R"({"schema_version":1,"quilt_loader":{)" + loader + "}}", true},
        {R"({"quilt_loader":{)" + loader + "}}", false},
        {R"({"schema_version":1,"quilt_loader":{"id":"q","version":"1"}})", false},
        {R"({"schema_version":1,"quilt_loader":{)" + loader + R"(,"provides":["x"]}})", false},
        {R"({"schema_version":1,"quilt_loader":{)" + loader + R"(,"depends":["a",{"id":"b"}]}})", true},
        {R"({"schema_version":1,"quilt_loader":{)" + loader + R"(,"depends":[{"id":"b","optional":null}]}})", false},
        {R"({"schema_version":1,"quilt_loader":{)" + loader + R"(,"depends":[{"id":"b","versions":{"any":[{"all":["1"]}]}}]}})", true},
        {R"({"schema_version":1,"quilt_loader":{)" + loader + R"(,"load_type":"if_possible"}})", true},
        {R"({"schema_version":1,"quilt_loader":{)" + loader + R"(,"load_type":"never"}})", false},
        {R"({"schema_version":1,"quilt_loader":{)" + loader + R"(,"intermediate_mappings":null}})", false},
        {R"({"schema_version":1,"quilt_loader":{)" + loader + R"(},"minecraft":{"environment":"dedicated_server"}})", true},
    };
    for (const auto& c : quilt) EXPECT_EQ(read_quilt_mod_json(c.text).ok(), c.reads) << c.text;
    // The first row names no mappings, so the value checked here is the default that the reader
    // fills in.
    auto q = read_quilt_mod_json(quilt[0].text);
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->quilt_loader.intermediate_mappings, "org.quiltmc:hashed");
}


// Contributors keep the file's order; a repeated name keeps its first place and
// takes its last role. The names are indexed: a file of tens of thousands of
// contributors reads in a moment, not in seconds of CPU.
TEST(ModFileMetadataTest, QuiltContributorsStayInOrderAtAnySize) {
    // The argument must be a complete JSON object; the braces added after it close metadata,
    // quilt_loader and the document.
    auto contributors_of = [](const std::string& map) {
        return read_quilt_mod_json(R"({"schema_version":1,"quilt_loader":{"group":"g","id":"q","version":"1",)"
                                   R"("metadata":{"contributors":)" + map + "}}}");
    };
    auto small = contributors_of(R"({"Zed":"Owner","Amy":["Dev"],"Zed":"Artist","Bo":"Tester"})");
    ASSERT_TRUE(small.ok()) << small.error().display_chain();
    const auto& entries = small->quilt_loader.metadata->contributors->entries;
    // Four pairs give three entries: the second "Zed" changes the role at index 0 to "Artist" and
    // adds nothing at the end.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "Zed");
    EXPECT_EQ(entries[0].second.get<OneOrMany::One>(), "Artist");
    EXPECT_EQ(entries[1].first, "Amy");
    EXPECT_EQ(entries[2].first, "Bo");

    constexpr std::size_t kNames = 40000;
    std::string big = "{";
    for (std::size_t i = 0; i < kNames; ++i) big += "\"contributor-" + std::to_string(i) + "\":\"Owner\",";
    // The repeat comes last, when all 40000 names are already stored, and must still find the
    // entry at index 0. It also ends the list without a trailing comma. Scanning the earlier names
    // for each new one would take about 800 million comparisons (40000 * 40000 / 2).
    big += "\"contributor-0\":\"Dev\"}";
    // The clock starts after the text is built, so only the read is measured. A steady clock is
    // not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    auto many = contributors_of(big);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(many.ok());
    const auto& listed = many->quilt_loader.metadata->contributors->entries;
    ASSERT_EQ(listed.size(), kNames);
    EXPECT_EQ(listed.front().first, "contributor-0");
    EXPECT_EQ(listed.front().second.get<OneOrMany::One>(), "Dev");
    EXPECT_EQ(listed.back().first, "contributor-" + std::to_string(kNames - 1));
    EXPECT_LT(took, std::chrono::seconds(5)) << "a map of " << kNames << " contributors";
}

}  // namespace
}  // namespace tarnel::metadata::mods

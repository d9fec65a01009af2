// The wire records of the mod-platform procedures: captured platform answers
// converted and written with every key in its place, and the argument records
// read from what the UI sends.
#include "tarnel_app/api/modplatforms/curseforge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tarnel_app/api/modplatforms/modrinth.hpp"
#include "tarnel_app/managers/modplatforms/Unified.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::api::modplatforms {
namespace {

namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;
using ::tarnel::modplatforms::all_mod_loaders;
using ::tarnel::modplatforms::all_search_types;
using ::tarnel::modplatforms::FEUnifiedBatchRequest;
using ::tarnel::modplatforms::FEUnifiedCategoryId;
using ::tarnel::modplatforms::FEUnifiedModLoaders;
using ::tarnel::modplatforms::FEUnifiedModLoaderType;
using ::tarnel::modplatforms::FEUnifiedProjectID;
using ::tarnel::modplatforms::FEUnifiedSearchParameters;

// The fixtures are the captured answers kept with the platform library's tests and are read from
// the source tree.
std::string fixture(std::string_view relative) {
    return ::tarnel::testkit::read_source_file("tarnel_platforms/tests/fixtures/" + std::string(relative));
}

// Decodes a captured answer into its platform record. If that fails, the failure is recorded and
// an empty record is returned so the test can go on, which is why T needs a default constructor.
template <class T>
T read_fixture(std::string_view relative) {
    auto value = serde::from_str<T>(fixture(relative));
    // gtest evaluates streamed text only when a check fails, so error() is not reached for a value
    // that decoded.
    EXPECT_TRUE(value.ok()) << relative << ": " << value.error().display();
    return value.ok() ? std::move(value).value() : T{};
}

// Writes the record to text and parses it again, so the checks see what is really on the wire,
// including keys that are written with null.
template <class T>
Json written(const T& value) {
    return Json::parse(serde::to_string(value));
}

// Lists the keys in the order of the text. Comparing the whole list fails for a key that is
// missing, added or moved.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

using Keys = std::vector<std::string>;

TEST(ModplatformsWire, CurseForgeModAndFileKeepEveryKeyInOrder) {
    // The answer wraps the mod in an envelope, and only its data part is converted.
    auto mod = read_fixture<cf::CurseForgeResponse<cf::Mod>>("curseforge/mod.json").data;
    const Json m = written(to_fe(mod));
    EXPECT_EQ(keys(m), (Keys{"id", "gameId", "name", "slug", "links", "summary", "status", "downloadCount", "isFeatured",
                             "primaryCategoryId", "categories", "classId", "authors", "logo", "screenshots", "mainFileId",
                             "latestFiles", "latestFilesIndexes", "dateCreated", "dateModified", "dateReleased",
                             "allowModDistribution", "gamePopularityRank", "isAvailable", "thumbsUpCount"}));
    // Links without a value keep their key, as the null issuesUrl in the table below shows.
    EXPECT_EQ(keys(m["links"]), (Keys{"websiteUrl", "wikiUrl", "issuesUrl", "sourceUrl"}));
    EXPECT_EQ(keys(m["categories"][0]), (Keys{"id", "name", "slug", "url", "iconUrl", "dateModified", "isClass", "classId",
                                              "parentCategoryId", "displayIndex"}));
    EXPECT_EQ(keys(m["logo"]), (Keys{"id", "modId", "title", "description", "thumbnailUrl", "url"}));
    EXPECT_EQ(keys(m["authors"][0]), (Keys{"id", "name", "url", "avatarUrl"}));
    EXPECT_EQ(keys(m["latestFilesIndexes"][0]),
              (Keys{"gameVersion", "fileId", "filename", "releaseType", "gameVersionTypeId", "modLoader"}));
    // Refers into m, which lives to the end of the test, so no copy of the file is needed.
    const Json& f = m["latestFiles"][0];
    EXPECT_EQ(keys(f), (Keys{"id", "gameId", "modId", "isAvailable", "displayName", "fileName", "releaseType", "fileStatus",
                             "hashes", "fileDate", "fileLength", "downloadCount", "downloadUrl", "gameVersions",
                             "sortableGameVersions", "dependencies", "exposeAsAlternative", "parentProjectFileId",
                             "alternateFileId", "isServerPack", "serverPackFileId", "isEarlyAccessContent",
                             "earlyAccessEndDate", "fileFingerprint", "modules"}));
    EXPECT_EQ(keys(f["sortableGameVersions"][0]), (Keys{"gameVersionName", "gameVersionPadded", "gameVersion",
                                                        "gameVersionReleaseDate", "gameVersionTypeId"}));

    // Platform numbers become names, and values that are absent become null instead of being left
    // out. Class names differ by place: the mod's own classId is the plural "modpacks", that of
    // its category the singular "modpack". Fingerprints are written as strings.
    const struct {
        Json actual;
        Json expected;
    } values[] = {
        {m["status"], "approved"},
        {m["classId"], "modpacks"},
        {m["categories"][0]["classId"], "modpack"},
        {m["categories"][0]["displayIndex"], nullptr},
        {m["dateCreated"], "2023-03-18T09:12:44.12Z"},
        {m["links"]["issuesUrl"], nullptr},
        {m["latestFilesIndexes"][0]["modLoader"], "forge"},
        {m["latestFilesIndexes"][1]["modLoader"], nullptr},
        {m["latestFilesIndexes"][1]["releaseType"], "beta"},
        {f["hashes"], Json::parse(R"([{"value":"2f1e0a3b4c5d6e7f8091a2b3c4d5e6f708192a3b","algo":"sha1"},
                                      {"value":"8c1f8e2d0a1b2c3d4e5f60718293a4b5","algo":"md5"}])")},
        {f["fileStatus"], "approved"},
        {f["fileDate"], "2023-07-02T19:40:11.243Z"},
        {f["fileFingerprint"], "3120559218"},
        {f["modules"], Json::parse(R"([{"name":"manifest.json","fingerprint":"1901271452"},
                                       {"name":"overrides","fingerprint":"4120558004"}])")},
        {f["exposeAsAlternative"], nullptr},
    };
    for (const auto& v : values) EXPECT_EQ(v.actual, v.expected);

    // Numbers at the edges of their types.
    cf::File file;
    // The largest 32-bit value. Fingerprints are written as text, so no digit is lost.
    file.file_fingerprint = 4294967295u;
    // The largest 64-bit value. A reader that holds numbers as doubles is exact only up to 2^53,
    // so as a JSON number this would come out changed.
    file.modules = std::vector<cf::FileModule>{{"big", 18446744073709551615ull}};
    file.hashes = {{"x", cf::HashAlgo::Md5}};
    const Json edge = written(to_fe(file));
    EXPECT_EQ(edge["fileFingerprint"], "4294967295");
    EXPECT_EQ(edge["modules"][0]["fingerprint"], "18446744073709551615");
    // A missing module list and an empty one are different on the wire: null here, [] below.
    file.modules.reset();
    EXPECT_TRUE(written(to_fe(file))["modules"].is_null());
    file.modules = std::vector<cf::FileModule>{};
    EXPECT_EQ(written(to_fe(file))["modules"], Json::array());
}

// Checks the class and loader numbers in both directions: from the platform's numbers to names,
// and from the names the UI sends back to numbers.
TEST(ModplatformsWire, CurseForgeClassesAndLoaders) {
    const struct {
        // An empty optional stands for a record without a class, which is written as null in both
        // places.
        std::optional<std::uint32_t> number;
        // The mod's field knows more classes than the category's, and it keeps unknown numbers:
        // 9999 is written as {"other":9999}. The category writes "unknown" for that and also for
        // 4546 and 4559, so the number is lost there.
        const char* mod_class;       // CFFEMod classId
        const char* category_class;  // CFFECategory classId
    } cases[] = {
        {std::nullopt, "null", "null"},
        {6, R"("mods")", R"("mod")"},
        {4546, R"("customizations")", R"("unknown")"},
        {4559, R"("addons")", R"("unknown")"},
        {6945, R"("datapacks")", R"("datapack")"},
        {9999, R"({"other":9999})", R"("unknown")"},
        {70000, R"({"other":70000})", R"("unknown")"},
    };
    for (const auto& c : cases) {
        cf::Mod mod;
        cf::Category category;
        // Sets mod and category to the same class, so the two columns show one number written in
        // two ways. Without a number both stay empty.
        if (c.number) mod.class_id = category.class_id = cf::ClassId::from_number(*c.number);
        mod.categories.push_back(category);
        const Json m = written(to_fe(mod));
        EXPECT_EQ(m["classId"].dump(), c.mod_class);
        EXPECT_EQ(m["categories"][0]["classId"].dump(), c.category_class);
    }

    // Read from the UI: a class number above 65535 reaches the platform whole.
    const struct {
        const char* json;
        // An empty optional marks input that must be refused. Names are case-sensitive, and a bare
        // 6 is not accepted in place of a name. The range is that of an unsigned 32-bit number:
        // 4294967295 passes, while 4294967296 and -1 do not.
        std::optional<std::uint32_t> number;
    } reads[] = {
        {R"("mods")", 6u},        {R"("bukkitPlugins")", 5u},    {R"({"other":4471})", 4471u},
        {R"({"other":70000})", 70000u}, {R"({"other":4294967295})", 4294967295u},
        {R"("Mods")", std::nullopt}, {R"({"other":-1})", std::nullopt}, {R"({"other":4294967296})", std::nullopt},
        {R"(6)", std::nullopt},    {R"({"other":"1"})", std::nullopt},
    };
    for (const auto& r : reads) {
        auto id = serde::from_str<CFFEClassId>(r.json);
        // Stops at the first row that decodes differently from what was expected and names its
        // JSON.
        ASSERT_EQ(id.ok(), r.number.has_value()) << r.json;
        if (id.ok()) { EXPECT_EQ(to_platform(*id).number(), *r.number) << r.json; }
    }

    // Loader names are matched exactly, so a capital letter is enough for a refusal. The unified
    // loader type is more lenient and reads such a name as "unknown".
    EXPECT_TRUE(serde::from_str<CFFEModLoaderType>(R"("forge")").ok());
    EXPECT_FALSE(serde::from_str<CFFEModLoaderType>(R"("Forge")").ok());
    // The order of the enum does not follow the platform's numbers: Neoforge is 6 and Unknown is
    // 0. Each pair is listed, since a cast from the enum could not be relied on.
    const struct {
        CFFEModLoaderType loader;
        int number;
    } loaders[] = {{CFFEModLoaderType::Forge, 1},  {CFFEModLoaderType::Neoforge, 6}, {CFFEModLoaderType::Cauldron, 2},
                   {CFFEModLoaderType::Liteloader, 3}, {CFFEModLoaderType::Fabric, 4}, {CFFEModLoaderType::Quilt, 5},
                   {CFFEModLoaderType::Unknown, 0}};
    for (const auto& l : loaders) EXPECT_EQ(to_platform(l.loader).number(), l.number);
}

// Modrinth records keep the platform's snake_case keys, unlike the camelCase ones above.
TEST(ModplatformsWire, ModrinthRecordsKeepEveryKeyInOrder) {
    auto project = read_fixture<mr::Project>("modrinth/project.json");
    const Json p = written(to_fe(project));
    EXPECT_EQ(keys(p), (Keys{"slug", "title", "description", "categories", "client_side", "server_side", "body",
                             "additional_categories", "issues_url", "source_url", "wiki_url", "discord_url", "donation_urls",
                             "project_type", "downloads", "icon_url", "color", "id", "team", "moderator_message",
                             "published", "updated", "approved", "followers", "status", "license", "versions",
                             "game_versions", "loaders", "gallery"}));
    // Times are written with the offset +00:00 and not with Z as in the CurseForge records. The
    // fraction keeps its six digits, and a time on a whole second has none.
    EXPECT_EQ(p["published"], "2022-05-30T20:40:39.528385+00:00");
    EXPECT_EQ(p["updated"], "2024-03-01T00:30:00+00:00");
    // The largest 32-bit count is still written as a number. The ordering of a gallery image, in
    // contrast, is written as a string, "-1" in the next check.
    EXPECT_EQ(p["downloads"], 4294967295u);
    EXPECT_EQ(p["gallery"], Json::parse(R"([{"url":"https://cdn.modrinth.com/data/P7dR8mSH/images/a1.png","featured":true,
        "title":"Lanterns","description":null,"created":"2022-06-02T10:00:00+00:00","ordering":"-1"}])"));
    EXPECT_EQ(p["license"], Json::parse(R"({"id":"LGPL-3.0-only","name":"GNU Lesser General Public License v3.0 only","url":null})"));
    EXPECT_TRUE(p["moderator_message"].is_null());
    // An approval date that is not set is written as null, and its key stays.
    project.approved.reset();
    EXPECT_TRUE(written(to_fe(project))["approved"].is_null());

    auto versions = read_fixture<mr::VersionsResponse>("modrinth/versions.json");
    // The lines below index the first version, so an empty list has to stop the test.
    ASSERT_FALSE(versions.empty());
    // Hashes other than the two named ones are kept in a map. They are written beside sha512 and
    // sha1 and after them, not in an object of their own.
    versions[0].files.at(0).hashes.others["sha256"] = "abc";
    versions[0].status.reset();
    // The list of versions is written as a bare array without a surrounding object.
    const Json v = written(to_fe(versions));
    ASSERT_TRUE(v.is_array());
    EXPECT_EQ(keys(v[0]), (Keys{"name", "version_number", "changelog", "dependencies", "game_versions", "version_type",
                                "loaders", "featured", "status", "requested_status", "id", "project_id", "author_id",
                                "date_published", "downloads", "files"}));
    EXPECT_TRUE(v[0]["status"].is_null());
    EXPECT_EQ(keys(v[0]["files"][0]), (Keys{"hashes", "url", "filename", "primary", "size", "file_type"}));
    EXPECT_EQ(keys(v[0]["files"][0]["hashes"]), (Keys{"sha512", "sha1", "sha256"}));

    auto search = read_fixture<mr::ProjectSearchResponse>("modrinth/search.json");
    const Json s = written(to_fe(search));
    // The search answer keeps its envelope, with the counts after the hits.
    EXPECT_EQ(keys(s), (Keys{"hits", "offset", "limit", "total_hits"}));
    EXPECT_EQ(keys(s["hits"][0]), (Keys{"slug", "title", "description", "categories", "client_side", "server_side",
                                        "project_type", "downloads", "icon_url", "color", "project_id", "author",
                                        "display_categories", "versions", "follows", "date_created", "date_modified",
                                        "latest_version", "license", "gallery", "featured_gallery"}));

    mr::TeamResponse team;
    // The user is given as username, name, id and avatar. The true that follows the role is not
    // written at all, and the ordering 5 is written as "5".
    team.members.push_back({"T", {"alice", std::nullopt, "U1", std::nullopt}, "Owner", true, 5});
    EXPECT_EQ(serde::to_string(to_fe(team)),
              R"([{"team_id":"T","user":{"username":"alice","name":null,"id":"U1","avatar_url":null},"role":"Owner","ordering":"5"}])");
    // A team without members is an empty array and not null.
    EXPECT_EQ(serde::to_string(to_fe(mr::TeamResponse{})), "[]");

    using namespace std::chrono;
    // A whole second, to which the checks below add fractions.
    const auto at = sys_days{2024y / 2 / 3} + 4h + 5min + 6s;
    EXPECT_EQ(modrinth_date_text(at), "2024-02-03T04:05:06+00:00");
    // Fractions are written in groups of three digits: none for a whole second, .250 and not .25
    // here, and six digits for the microseconds of the project above. Leading zeros stay, so one
    // millisecond is .001.
    EXPECT_EQ(modrinth_date_text(at + 250ms), "2024-02-03T04:05:06.250+00:00");
    EXPECT_EQ(modrinth_date_text(at + 1ms), "2024-02-03T04:05:06.001+00:00");
}

// What decodes, and how: the canonical JSON of the decoded record, or nullptr when it is refused.
template <class T>
void expect_reads(const std::vector<std::pair<const char*, const char*>>& cases) {
    // Comparing the text written from the decoded record shows in one string which fields were
    // filled, which were left null, what was dropped and in what order the keys are written.
    for (const auto& [input, canonical] : cases) {
        auto value = serde::from_str<T>(input);
        // Works in both directions: input with a canonical text must decode, and input paired with
        // nullptr must be refused.
        EXPECT_EQ(value.ok(), canonical != nullptr) << input << (value.ok() ? "" : " -> " + value.error().display());
        if (value.ok() && canonical) { EXPECT_EQ(serde::to_string(*value), canonical) << input; }
    }
}

TEST(ModplatformsWire, CurseForgeArguments) {
    // Unknown members are dropped, and [5] is read by position. Numbers are strict: 5.0 is refused
    // although it is whole, and 3000000000 exceeds the signed 32-bit maximum of 2147483647.
    expect_reads<CFFEModParameters>({
        {R"({"modId":5})", R"({"modId":5})"},
        {R"({"modId":5,"other":[1]})", R"({"modId":5})"},
        {R"([5])", R"({"modId":5})"},
        {R"({"modId":null})", nullptr},
        {R"({})", nullptr},
        {R"({"modId":5.0})", nullptr},
        {R"({"modId":"5"})", nullptr},
        {R"({"modId":3000000000})", nullptr},
        {R"(5)", nullptr},
    });
    // By position the array must have exactly one entry per field, so both one and three are
    // refused. In an object the order of the members is free.
    expect_reads<CFFEModFileParameters>({
        {R"([1,2])", R"({"modId":1,"fileId":2})"},
        {R"({"fileId":2,"modId":1})", R"({"modId":1,"fileId":2})"},
        {R"([1])", nullptr},
        {R"([1,2,3])", nullptr},
    });
    // Only gameId is required. A field left out or sent as null reads as null, while an empty
    // categoryIds stays an empty list. Sort names are the UI's own, so the platform's "asc" is
    // refused, and the "query" wrapper cannot be left out.
    expect_reads<CFFEModSearchParameters>({
        {R"({"query":{"gameId":432}})",
         R"({"query":{"gameId":432,"searchFilter":null,"gameVersion":null,"categoryIds":null,"sortOrder":null,"sortField":null,"classId":null,"modLoaderTypes":null,"gameVersionTypeId":null,"authorId":null,"slug":null,"index":null,"pageSize":null}})"},
        {R"({"query":{"gameId":432,"sortField":null,"categoryIds":[],"sortOrder":"descending","classId":{"other":70000},"modLoaderTypes":["neoforge","unknown"]}})",
         R"({"query":{"gameId":432,"searchFilter":null,"gameVersion":null,"categoryIds":[],"sortOrder":"descending","sortField":null,"classId":{"other":70000},"modLoaderTypes":["neoforge","unknown"],"gameVersionTypeId":null,"authorId":null,"slug":null,"index":null,"pageSize":null}})"},
        {R"({"query":{}})", nullptr},
        {R"({"query":{"gameId":432,"sortField":"downloads"}})", nullptr},
        {R"({"query":{"gameId":432,"sortOrder":"asc"}})", nullptr},
        {R"({"gameId":432})", nullptr},
    });
    // The query object has no required field but must be there itself.
    expect_reads<CFFEModFilesParameters>({
        {R"({"modId":1,"query":{}})",
         R"({"modId":1,"query":{"gameVersion":null,"modLoaderType":null,"gameVersionTypeId":null,"index":null,"pageSize":null}})"},
        {R"({"modId":1})", nullptr},
    });
    // Ids are neither sorted nor freed of repeats, and one entry of the wrong type refuses the
    // whole list.
    expect_reads<CFFEFilesParameters>({
        {R"({"body":{"fileIds":[3,1,3]}})", R"({"body":{"fileIds":[3,1,3]}})"},
        {R"({"body":{"fileIds":[]}})", R"({"body":{"fileIds":[]}})"},
        {R"({"fileIds":[3]})", nullptr},
        {R"({"body":{"fileIds":[3,"4"]}})", nullptr},
    });
    // An unknown name is answered with the names that would be accepted, so the message must
    // contain them.
    auto sort = serde::from_str<CFFEModSearchSortField>(R"("downloads")");
    ASSERT_FALSE(sort.ok());
    EXPECT_NE(sort.error().display().find("featured"), std::string::npos) << sort.error().display();
    EXPECT_NE(sort.error().display().find("gameVersion"), std::string::npos) << sort.error().display();
}

TEST(ModplatformsWire, ModrinthArguments) {
    // Facets are cut at the first colon: "versions:1.20:rc1" keeps "1.20:rc1" as its value.
    // Surrounding spaces are trimmed, and an empty value as in "categories:" is allowed. Offset
    // and limit are unsigned 32-bit numbers, so -1 and 4294967296 are refused.
    expect_reads<MRFEProjectSearchParameters>({
        {R"({})", R"({"query":null,"facets":null,"index":null,"offset":null,"limit":null,"filters":null})"},
        {R"({"facets":[],"x":1})", R"({"query":null,"facets":[],"index":null,"offset":null,"limit":null,"filters":null})"},
        {R"({"facets":[["  versions:1.20.1 ","categories:"],["versions:1.20:rc1","license:mit","project_type:mod"]]})",
         R"({"query":null,"facets":[["versions:1.20.1","categories:"],["versions:1.20:rc1","license:mit","project_type:mod"]],"index":null,"offset":null,"limit":null,"filters":null})"},
        {R"({"index":"newest","offset":40,"limit":20})",
         R"({"query":null,"facets":null,"index":"newest","offset":40,"limit":20,"filters":null})"},
        {R"({"facets":[[3]]})", nullptr},
        {R"({"facets":["categories:a"]})", nullptr},
        {R"({"offset":-1})", nullptr},
        {R"({"limit":4294967296})", nullptr},
        {R"({"index":"popular"})", nullptr},
    });
    // A facet without a colon is quoted in the message as it was sent, with its spaces. The type
    // before the colon is case-sensitive, and the message lists the four that exist.
    const struct {
        const char* json;
        const char* error;
    } facets[] = {
        {R"(" forge ")", "Improperly formatted search facet ` forge `"},
        {R"("Categories:forge")",
         "Invalid facet type `Categories`. Expected one of `categories`, `versions`, `license`, `project_type`"},
    };
    for (const auto& f : facets) {
        auto facet = serde::from_str<MRFESearchFacet>(f.json);
        ASSERT_FALSE(facet.ok()) << f.json;
        // Only a part is compared, because the message may carry more text around it.
        EXPECT_NE(facet.error().display().find(f.error), std::string::npos) << facet.error().display();
    }
    // The keys are snake_case here, so projectId counts as an unknown member and the required
    // project_id is missing.
    expect_reads<MRFEProjectVersionsFilters>({
        {R"({"project_id":"AA"})", R"({"project_id":"AA","game_versions":null,"loaders":null,"limit":null,"offset":null})"},
        {R"({"projectId":"AA"})", nullptr},
    });
    // An id is a plain string on the wire and is not accepted inside an object or an array. The
    // list in the next check is the reverse: it has to be an array even for one id.
    expect_reads<MRFEVersionID>({{R"("v1")", R"("v1")"}, {R"({"id":"v1"})", nullptr}, {R"(["v1"])", nullptr}});
    expect_reads<MRFEVersionIDs>({{R"([])", R"([])"}, {R"(["a","b"])", R"(["a","b"])"}, {R"("a")", nullptr}});
}

TEST(ModplatformsWire, UnifiedArguments) {
    // The type selects how the value is read, a number for CurseForge and a string for Modrinth.
    // It may come after the value, and an array gives type and value by position.
    expect_reads<FEUnifiedProjectID>({
        {R"({"type":"curseforge","value":5})", R"({"type":"curseforge","value":5})"},
        {R"({"value":"abc","type":"modrinth"})", R"({"type":"modrinth","value":"abc"})"},
        {R"(["modrinth","abc"])", R"({"type":"modrinth","value":"abc"})"},
        {R"({"type":"curseforge","value":"5"})", nullptr},
        {R"({"type":"modrinth","value":5})", nullptr},
        {R"({"type":"modrinth"})", nullptr},
        {R"({"type":"other","value":1})", nullptr},
    });
    // All four lists must be present, even when they are empty, as the batch procedure's empty
    // request shows.
    expect_reads<FEUnifiedBatchRequest>({
        {R"({"curseforgeIds":[],"slugs":[],"modrinthOnlyIds":[],"curseforgeOnlySlugs":[]})",
         R"({"curseforgeIds":[],"slugs":[],"modrinthOnlyIds":[],"curseforgeOnlySlugs":[]})"},
        {R"({"curseforgeIds":[],"slugs":[],"modrinthOnlyIds":[]})", nullptr},
        {R"({"curseforgeIds":[1.5],"slugs":[],"modrinthOnlyIds":[],"curseforgeOnlySlugs":[]})", nullptr},
    });
    // An unknown loader name such as "Fabric" is read as "unknown" instead of failing the request,
    // and {"quilt":null} is another spelling of "quilt". A number is still refused. Categories may
    // mix ids and names, and platformFilters needs both its platform and its filters.
    expect_reads<FEUnifiedSearchParameters>({
        {R"({})",
         R"({"searchQuery":null,"categories":null,"gameVersions":null,"modloaders":null,"projectType":null,"platformFilters":null,"index":null,"pageSize":null,"searchApi":null,"environment":null})"},
        {R"({"categories":[6,"magic"],"modloaders":["fabric","Fabric","unknown","cauldron",{"quilt":null}],"platformFilters":{"platform":"curseforge","filters":{}}})",
         R"({"searchQuery":null,"categories":[6,"magic"],"gameVersions":null,"modloaders":["fabric","unknown","unknown","cauldron","quilt"],"projectType":null,"platformFilters":{"platform":"curseforge","filters":{"sort_field":null,"sort_order":null}},"index":null,"pageSize":null,"searchApi":null,"environment":null})"},
        {R"({"modloaders":["fabric",3]})", nullptr},
        {R"({"categories":[true]})", nullptr},
        {R"({"platformFilters":{"platform":"modrinth"}})", nullptr},
        {R"({"platformFilters":{"filters":{}}})", nullptr},
        {R"({"index":-1})", nullptr},
        {R"({"pageSize":1.5})", nullptr},
        {R"({"searchApi":"both"})", nullptr},
        {R"({"environment":"desktop"})", nullptr},
        {R"({"projectType":"resourcepack"})", nullptr},
    });
    // A category is either a number or a string. Null is neither, so the message says that no
    // variant matched instead of naming one problem.
    auto category = serde::from_str<FEUnifiedCategoryId>("null");
    ASSERT_FALSE(category.ok());
    EXPECT_NE(category.error().display().find("data did not match any variant of untagged enum FEUnifiedCategoryId"),
              std::string::npos);
    // The type named in this message is the helper through which the names and their object form
    // are read, not the loader type itself.
    auto loader = serde::from_str<FEUnifiedModLoaderType>("3");
    ASSERT_FALSE(loader.ok());
    EXPECT_NE(loader.error().display().find("untagged enum __FEUnifiedModLoaderTypeDeUntagged"), std::string::npos);
}

TEST(ModplatformsWire, FixedLists) {
    // The exact text is compared, so the order of the entries is fixed along with their names.
    EXPECT_EQ(serde::to_string(all_search_types()),
              R"(["mod","modpack","resourcePack","shader","world","plugin","datapack","unknown"])");
    // The list starts with the six loaders that also have a CurseForge number, and "unknown" comes
    // last.
    EXPECT_EQ(serde::to_string(all_mod_loaders()),
              R"(["forge","neoforge","fabric","quilt","liteloader","cauldron","bukkit","bungeecord","canvas","datapack",)"
              R"("folia","iris","minecraft","modloader","optifine","paper","purpur","rift","spigot","sponge","vanilla",)"
              R"("velocity","waterfall","unknown"])");
    // The wrapper around the loaders does not show on the wire: it is written as a bare array.
    EXPECT_EQ(serde::to_string(FEUnifiedModLoaders{{FEUnifiedModLoaderType::Forge, FEUnifiedModLoaderType::Quilt}}),
              R"(["forge","quilt"])");
}

}  // namespace
}  // namespace tarnel::api::modplatforms

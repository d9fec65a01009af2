// The unified layer without the network: one search argument translated into
// each platform's request, and each platform's project turned into one row.
#include "tarnel_app/managers/modplatforms/Unified.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_platforms/lib/QueryString.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::modplatforms {
namespace {

namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;

std::string fixture_text(std::string_view relative) {
    return ::tarnel::testkit::read_source_file("tarnel_platforms/tests/fixtures/" + std::string(relative));
}

// A parse failure is recorded without stopping the test, and a default T is returned so that the
// caller still has a value to work on. T must therefore be default-constructible.
template <class T>
T parsed(std::string_view text) {
    auto value = serde::from_str<T>(text);
    EXPECT_TRUE(value.ok()) << text << ": " << value.error().display();
    return value.ok() ? std::move(value).value() : T{};
}

// Takes the JSON form of a unified search through the CurseForge request to its final query
// string. An error becomes text starting with "<error>", so it shows up as a mismatch in the
// comparison instead of needing a check of its own.
std::string curseforge_query(const char* args) {
    auto q = to_curseforge_search(parsed<FEUnifiedSearchParameters>(args)).query.into_query_parameters();
    return q.ok() ? *q : "<error> " + q.error().display();
}

// Same contract as curseforge_query, but here the request object itself is serialised. A request
// with no field set gives an empty string, which one of the cases expects.
std::string modrinth_query(const char* args) {
    auto q = platforms::to_query_string(to_modrinth_search(parsed<FEUnifiedSearchParameters>(args)));
    return q.ok() ? *q : "<error> " + q.error().display();
}

// Each row sends one argument through both translations, so a filter that one platform drops is
// seen next to what the other makes of it. The strings are compared whole, which also fixes the
// order of the parameters.
TEST(ModplatformsUnified, SearchTranslations) {
    // Facets travel as compact JSON: [["categories:magic"]] is %5B%5B%22categories%3Amagic%22%5D%5D.
    const struct {
        // Unified search as JSON. A missing list and an empty one are different inputs: without
        // gameVersions Modrinth gets no facets, while an empty gameVersions list gives the facets
        // [[]].
        const char* args;
        // CurseForge takes the first game version only and just the numeric categories, so
        // [6,"magic"] becomes [6] and ["magic"] becomes an empty list that is still sent. Loaders
        // without a number are dropped: neoforge, cauldron, unknown, fabric gives [6,2,4]. The
        // default sort disappears once CurseForge filters are given, even empty ones, but stays
        // when the filters are for Modrinth.
        const char* curseforge;
        // Modrinth takes just the text categories, each in a facet group of its own, while
        // versions share one group and so do loaders: categories a and b give
        // [["categories:a"],["categories:b"]], but two versions give one group of two. Outer
        // groups must all match; inside a group one match is enough. A loader list holding only
        // cauldron leaves an empty group. Empty Modrinth filters remove the default index.
        const char* modrinth;
    } cases[] = {
        {"{}", "gameId=432&sortOrder=desc&sortField=6", "index=downloads"},
        {R"({"searchQuery":"lantern lib","index":40,"pageSize":20})",
         "gameId=432&searchFilter=lantern+lib&sortOrder=desc&sortField=6&index=40&pageSize=20",
         "query=lantern+lib&index=downloads&offset=40&limit=20"},
        {R"({"gameVersions":["1.20.1","1.19.2"]})", "gameId=432&gameVersion=1.20.1&sortOrder=desc&sortField=6",
         "facets=%5B%5B%22versions%3A1.20.1%22%2C%22versions%3A1.19.2%22%5D%5D&index=downloads"},
        {R"({"gameVersions":[]})", "gameId=432&sortOrder=desc&sortField=6", "facets=%5B%5B%5D%5D&index=downloads"},
        {R"({"categories":[6,"magic"]})", "gameId=432&categoryIds=%5B6%5D&sortOrder=desc&sortField=6",
         "facets=%5B%5B%22categories%3Amagic%22%5D%5D&index=downloads"},
        {R"({"categories":["magic"]})", "gameId=432&categoryIds=%5B%5D&sortOrder=desc&sortField=6",
         "facets=%5B%5B%22categories%3Amagic%22%5D%5D&index=downloads"},
        {R"({"categories":[]})", "gameId=432&categoryIds=%5B%5D&sortOrder=desc&sortField=6", "index=downloads"},
        {R"({"modloaders":["bukkit"]})", "gameId=432&sortOrder=desc&sortField=6&modLoaderTypes=%5B%5D",
         "facets=%5B%5B%22categories%3Abukkit%22%5D%5D&index=downloads"},
        {R"({"modloaders":["neoforge","cauldron","unknown","fabric"]})",
         "gameId=432&sortOrder=desc&sortField=6&modLoaderTypes=%5B6%2C2%2C4%5D",
         "facets=%5B%5B%22categories%3Aneoforge%22%2C%22categories%3Afabric%22%5D%5D&index=downloads"},
        {R"({"modloaders":["cauldron"]})", "gameId=432&sortOrder=desc&sortField=6&modLoaderTypes=%5B2%5D",
         "facets=%5B%5B%5D%5D&index=downloads"},
        {R"({"projectType":"unknown"})", "gameId=432&sortOrder=desc&sortField=6&classId=0",
         "facets=%5B%5B%22project_type%3Aunknown%22%5D%5D&index=downloads"},
        {R"({"projectType":"resourcePack"})", "gameId=432&sortOrder=desc&sortField=6&classId=12",
         "facets=%5B%5B%22project_type%3Aresourcepack%22%5D%5D&index=downloads"},
        {R"({"projectType":"plugin"})", "gameId=432&sortOrder=desc&sortField=6&classId=5",
         "facets=%5B%5B%22project_type%3Aplugin%22%5D%5D&index=downloads"},
        {R"({"platformFilters":{"platform":"modrinth","filters":{"sort_index":"newest"}}})",
         "gameId=432&sortOrder=desc&sortField=6", "index=newest"},
        {R"({"platformFilters":{"platform":"modrinth","filters":{}}})", "gameId=432&sortOrder=desc&sortField=6", ""},
        {R"({"platformFilters":{"platform":"curseforge","filters":{}}})", "gameId=432", "index=downloads"},
        {R"({"platformFilters":{"platform":"curseforge","filters":{"sort_field":"lastUpdated","sort_order":"ascending"}}})",
         "gameId=432&sortOrder=asc&sortField=3", "index=downloads"},
        {R"({"environment":"client"})", "gameId=432&sortOrder=desc&sortField=6",
         "index=downloads&filters=client_side+%21%3D+%22unsupported%22"},
        {R"({"environment":"server"})", "gameId=432&sortOrder=desc&sortField=6",
         "index=downloads&filters=server_side+%21%3D+%22unsupported%22"},
        {R"({"categories":["a",1,"b"],"gameVersions":["1.20.1"],"modloaders":["quilt"],"projectType":"mod"})",
         "gameId=432&gameVersion=1.20.1&categoryIds=%5B1%5D&sortOrder=desc&sortField=6&classId=6&modLoaderTypes=%5B5%5D",
         "facets=%5B%5B%22categories%3Aa%22%5D%2C%5B%22categories%3Ab%22%5D%2C%5B%22versions%3A1.20.1%22%5D%2C"
         "%5B%22categories%3Aquilt%22%5D%2C%5B%22project_type%3Amod%22%5D%5D&index=downloads"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(curseforge_query(c.args), c.curseforge) << c.args;
        EXPECT_EQ(modrinth_query(c.args), c.modrinth) << c.args;
    }
}

// Walks the full loader list instead of a fixed few, so a loader added to that list must either
// convert under its own name or get a branch here.
TEST(ModplatformsUnified, ModrinthLoaderConversion) {
    for (auto loader : all_mod_loaders().loaders) {
        auto tag = to_modrinth_loader(loader);
        if (loader == FEUnifiedModLoaderType::Cauldron) {
            ASSERT_FALSE(tag.ok());
            EXPECT_EQ(tag.error().display(), "Modrinth does not support the `Cauldron` loader");
        } else if (loader == FEUnifiedModLoaderType::Unknown) {
            ASSERT_FALSE(tag.ok());
            EXPECT_EQ(tag.error().display(), "Can't use unknown modloader type");
        } else {
            ASSERT_TRUE(tag.ok());
            // A tag can be returned successfully and still have the Unknown kind, so ok() alone
            // would not show that the loader was recognised.
            EXPECT_NE(tag->kind, mr::LoaderKind::Unknown);
            // Serialising the loader gives a quoted JSON string, and substr cuts off both quotes:
            // "forge" with quotes has 7 characters, and 5 are taken from position 1.
            EXPECT_EQ(tag->to_string(), serde::to_string(loader).substr(1, serde::to_string(loader).size() - 2));
        }
    }
}

// Goes through the serialised text, so the tests compare field names, nulls and number or string
// forms as a reader of the JSON gets them, not the C++ members.
Json row(const FEUnifiedSearchResult& r) { return Json::parse(serde::to_string(r)); }

// Checks a complete row from the fixture first, then one hand-built mod for the edge cases, which
// is changed step by step. Later checks depend on the state that earlier ones left in it.
TEST(ModplatformsUnified, CurseForgeRows) {
    auto mod = parsed<cf::CurseForgeResponse<cf::Mod>>(fixture_text("curseforge/mod.json")).data;
    const Json r = row(to_unified(mod));
    // The keys are compared as a list, so their order is fixed along with their names. This works
    // because the Json type keeps the order in which fields were written.
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "slug", "description", "imageUrl", "highResImageUrl",
                                              "downloadsCount", "id", "releaseDate", "lastUpdated", "platform", "type",
                                              "authors", "websiteUrl", "categories", "screenshotUrls",
                                              "minecraftVersions", "versions", "mainFileId", "serverPackFileId"}));
    // Project and file ids turn into strings, while category ids stay numbers. An author without a
    // picture has a null avatarUrl, not a missing key.
    EXPECT_EQ(r, Json::parse(R"({"title":"Lantern Hollow","slug":"lantern-hollow","description":"A quiet pack about lanterns.",
        "imageUrl":"https://media.forgecdn.net/avatars/thumbnails/811/244/256/256/logo.png",
        "highResImageUrl":"https://media.forgecdn.net/avatars/811/244/logo.png","downloadsCount":1843,"id":"715572",
        "releaseDate":"2023-03-18T09:12:44.12Z","lastUpdated":"2023-07-02T19:47:30.517Z","platform":"curseforge",
        "type":"modpack","authors":[{"name":"wickwright","avatarUrl":null}],
        "websiteUrl":"https://www.curseforge.com/minecraft/modpacks/lantern-hollow","categories":[4475],
        "screenshotUrls":[],"minecraftVersions":["1.20.1","1.19.2"],"versions":["4612001","4401990"],
        "mainFileId":"4612001","serverPackFileId":"4612003"})"));

    // Only a repeat right after the same version is dropped; every file index stays in `versions`.
    cf::Mod m;
    // All four entries carry the same file number 7, so the size of 4 expected below shows that
    // file ids are not merged, even where the game version is.
    for (const char* v : {"A", "A", "B", "A"}) m.latest_files_indexes.push_back({v, 7, "f", cf::FileReleaseType::Stable, {}, {}});
    // A logo that is present but blank gives an empty imageUrl. Only a missing logo, tested after
    // the reset below, gives null.
    m.logo = cf::ModAsset{};
    m.main_file_id = 4900000;
    m.id = 123456;
    cf::File pack_itself, later, plain;
    pack_itself.is_server_pack = true;
    pack_itself.server_pack_file_id = 1;
    later.server_pack_file_id = 2;
    // The order matters: plain has no server pack id, pack_itself has one but is a server pack and
    // is passed over, so the answer is 2 from the third file and not 1.
    m.latest_files = {plain, pack_itself, later};
    const Json edge = row(to_unified(m));
    EXPECT_EQ(edge["minecraftVersions"], Json::parse(R"(["A","B","A"])"));
    EXPECT_EQ(edge["versions"].size(), 4u);
    EXPECT_EQ(edge["imageUrl"], "");
    EXPECT_EQ(edge["mainFileId"], "4900000");
    EXPECT_EQ(edge["id"], "123456");
    EXPECT_EQ(edge["serverPackFileId"], "2");
    // No class was set on this mod, which gives the unknown type instead of an error.
    EXPECT_EQ(edge["type"], "unknown");
    m.logo.reset();
    EXPECT_TRUE(row(to_unified(m))["highResImageUrl"].is_null());

    // Reading classes is not the reverse of searching by type: three class numbers read as
    // resourcePack, although a search for resourcePack sends just 12. Numbers without a type, such
    // as 4 and 9999, read as unknown.
    const struct {
        std::uint32_t class_number;
        const char* type;
    } classes[] = {{6, "mod"}, {4546, "resourcePack"}, {4559, "resourcePack"}, {12, "resourcePack"},
                   {6552, "shader"}, {17, "world"}, {5, "plugin"}, {6945, "datapack"}, {4, "unknown"}, {9999, "unknown"}};
    for (const auto& c : classes) {
        m.class_id = cf::ClassId::from_number(c.class_number);
        EXPECT_EQ(row(to_unified(m))["type"], c.type) << c.class_number;
    }
}

TEST(ModplatformsUnified, ModrinthRows) {
    // The website address is this base, then the project type and the slug. The base ends in a
    // slash, and the expected addresses contain no second one.
    const std::string site = "https://site.example/";
    auto project = parsed<mr::Project>(fixture_text("modrinth/project.json"));
    const Json p = row(to_unified(project, site));
    // The download count is the largest unsigned 32-bit value, so a signed or narrower type on the
    // way would change it. Dates are text ending in UTC, with a fraction only where the time has
    // one. Both image fields get the same icon, and mainFileId equals the first version listed.
    EXPECT_EQ(p, Json::parse(R"({"title":"Lantern Lib","slug":"lantern-lib","description":"Shared code for lantern mods",
        "imageUrl":"https://cdn.modrinth.com/data/P7dR8mSH/icon.png","highResImageUrl":"https://cdn.modrinth.com/data/P7dR8mSH/icon.png",
        "downloadsCount":4294967295,"id":"P7dR8mSH","releaseDate":"2022-05-30 20:40:39.528385 UTC",
        "lastUpdated":"2024-03-01 00:30:00 UTC","platform":"modrinth","type":"mod","authors":[],
        "websiteUrl":"https://site.example/mod/lantern-lib","categories":["library","utility"],
        "screenshotUrls":["https://cdn.modrinth.com/data/P7dR8mSH/images/a1.png"],
        "minecraftVersions":["1.19.4","1.20","1.20.1"],"versions":["Xc1v4Bnd","9sA0m2Ld"],"mainFileId":"Xc1v4Bnd",
        "serverPackFileId":null})"));

    // Without versions the list stays an empty array, but mainFileId has nothing to name and
    // becomes null.
    project.versions.clear();
    project.project_type = mr::ProjectType::ResourcePack;
    const Json pack = row(to_unified(project, site));
    EXPECT_EQ(pack["versions"], Json::array());
    EXPECT_TRUE(pack["mainFileId"].is_null());
    EXPECT_EQ(pack["type"], "resourcePack");
    // The address uses Modrinth's lower-case resourcepack, unlike the unified type name checked
    // just above.
    EXPECT_EQ(pack["websiteUrl"], "https://site.example/resourcepack/lantern-lib");

    // Modrinth rows carry a fixed marker in serverPackFileId where CurseForge rows have a file id.
    // It is set for a modpack unless its server side is Unsupported, so Unknown still gets it,
    // while a mod gets null even if the server side is Required.
    const struct {
        mr::ProjectType type;
        mr::ProjectSupportRange server;
        Json marker;
    } markers[] = {
        {mr::ProjectType::Modpack, mr::ProjectSupportRange::Unsupported, nullptr},
        {mr::ProjectType::Modpack, mr::ProjectSupportRange::Unknown, "mrpack-server"},
        {mr::ProjectType::Modpack, mr::ProjectSupportRange::Required, "mrpack-server"},
        {mr::ProjectType::Mod, mr::ProjectSupportRange::Required, nullptr},
    };
    for (const auto& m : markers) {
        project.project_type = m.type;
        project.server_side = m.server;
        EXPECT_EQ(row(to_unified(project, site))["serverPackFileId"], m.marker);
    }

    auto search = parsed<mr::ProjectSearchResponse>(fixture_text("modrinth/search.json"));
    // The first hit is indexed next, so an empty list has to end the test here.
    ASSERT_FALSE(search.hits.empty());
    auto hit = search.hits[0];
    // Both lists are optional in a hit. Removing them must give empty arrays in the row, not
    // nulls.
    hit.categories.reset();
    hit.gallery.reset();
    const Json h = row(to_unified(hit, site));
    // A search hit gives null for versions, whereas a project with no versions gives an empty
    // array, so the two cases can be told apart. The hit still fills mainFileId and, unlike a
    // project, names an author.
    EXPECT_TRUE(h["versions"].is_null());
    EXPECT_EQ(h["authors"], Json::parse(R"([{"name":"wickwright","avatarUrl":null}])"));
    EXPECT_EQ(h["categories"], Json::array());
    EXPECT_EQ(h["screenshotUrls"], Json::array());
    EXPECT_EQ(h["minecraftVersions"], Json::parse(R"(["1.19.4","1.20.1"])"));
    EXPECT_EQ(h["mainFileId"], "2.1.0+1.20.1");
    EXPECT_EQ(h["releaseDate"], "2022-05-30 20:40:39.528385 UTC");

    using namespace std::chrono;
    // A whole-second time has no fraction, and month, day, hour, minute and second are padded to
    // two digits.
    EXPECT_EQ(utc_date_text(sys_days{2023y / 1 / 5} + 14h + 3min + 22s), "2023-01-05 14:03:22 UTC");
}

TEST(ModplatformsUnified, Categories) {
    cf::Category child;
    child.id = 423;
    child.name = "Map";
    // The negative parent id shows that the sign survives the change to text: -6 becomes "-6",
    // while the category's own id stays a number.
    child.parent_category_id = -6;
    child.class_id = cf::ClassId::from_number(4559);
    EXPECT_EQ(Json::parse(serde::to_string(to_unified(child))),
              Json::parse(R"({"platform":"curseforge","id":423,"name":"Map","icon":null,"projectType":"resourcePack","parentId":"-6"})"));
    // With neither class nor parent set, the type is unknown and parentId is null. The icon
    // address is wrapped with the kind url, so a reader can tell it from embedded image text.
    cf::Category root;
    root.id = 6;
    root.name = "Mods";
    root.icon_url = "https://x.example/i.png";
    EXPECT_EQ(Json::parse(serde::to_string(to_unified(root))),
              Json::parse(R"({"platform":"curseforge","id":6,"name":"Mods","icon":{"type":"url","value":"https://x.example/i.png"},"projectType":"unknown","parentId":null})"));
    // A Modrinth category has no separate id, so its name fills both id and name. The icon is the
    // SVG text itself, marked embedded, and the last field has no place in the unified form.
    mr::Category tag{"<svg/>", "adventure", mr::ProjectType::Mod, "categories"};
    EXPECT_EQ(Json::parse(serde::to_string(to_unified(tag))),
              Json::parse(R"({"platform":"modrinth","id":"adventure","name":"adventure","icon":{"type":"embedded","value":"<svg/>"},"projectType":"mod","parentId":null})"));
}

}  // namespace
}  // namespace tarnel::modplatforms

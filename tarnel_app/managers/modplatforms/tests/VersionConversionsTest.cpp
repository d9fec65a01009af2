/*
 * Checks how loader versions are translated between the stored form and the forms used in
 * CurseForge and Modrinth packs. Imports run through the app and look loaders up in manifests that
 * a fake server provides, turning for example forge-47.2.1 for game 1.20.1 into 1.20.1-47.2.1.
 * Exports are plain functions on a stored version, so their own test needs no fixture. The last
 * test joins both directions through a serialised pack index. Several tests count requests on the
 * shared fake server, so the log has to be cleared between the steps they measure.
 */
#include "tarnel_app/managers/modplatforms/curseforge/VersionConversions.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/VersionConversions.hpp"

#include "tarnel_app/managers/modplatforms/tests/PlatformFixture.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"

namespace tarnel::modplatforms::test {
namespace {

using domain::ModLoader;
using domain::ModLoaderType;
using domain::StandardVersion;
using testkit::FakeResponse;

// Literal text used as a game-version id in the Fabric manifest below. The same string must reach
// the CurseForge conversion, or Fabric loaders would not be found for a game version such as
// 23w31a that has no entry.
constexpr const char* kPlaceholder = "${vexlar.gameVersion}";

// A loader manifest: game-version entries with their loader ids, in order.
std::string loader_manifest(const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
    // The JSON is joined by hand and nothing is escaped, so ids must not contain quotes or
    // backslashes. A comma goes before every element but the first, which keeps empty lists valid.
    std::string out = R"({"gameVersions":[)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out += std::string(i ? "," : "") + R"({"id":")" + entries[i].first + R"(","stable":true,"loaders":[)";
        for (std::size_t j = 0; j < entries[i].second.size(); ++j)
            out += std::string(j ? "," : "") + R"({"id":")" + entries[i].second[j] + R"(","url":"u","stable":true})";
        out += "]}";
    }
    return out + "]}";
}

class VersionConversionsTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        // The longer version stands before the one it starts with: 47.2.10 before 47.2.1, and
        // likewise in the NeoForge and Fabric lists. A lookup that accepted the first id with a
        // matching start would return the wrong loader. The 1.7.10 entry has the game version at
        // both ends.
        meta_.route("GET", "/meta/forge/v2/manifest.json",
                    FakeResponse::json(loader_manifest({{"1.20.1", {"1.20.1-47.2.10", "1.20.1-47.2.1", "1.20.1-47.2.0"}},
                                                        {"1.7.10", {"1.7.10-10.13.4.1614-1.7.10"}}})));
        meta_.route("GET", "/meta/neoforge/v2/manifest.json",
                    FakeResponse::json(loader_manifest({{"1.20.4", {"20.4.80-beta", "20.4.8"}}})));
        // The 1.20.1 entry lists only 0.1, yet the cases find 0.15.7 for that game version, so
        // Fabric must be looked up under the placeholder even when the real version has an entry.
        meta_.route("GET", "/meta/fabric/v2/manifest.json",
                    FakeResponse::json(loader_manifest({{"1.20.1", {"0.1"}}, {kPlaceholder, {"0.15.70", "0.15.7"}}})));
        meta_.route("GET", "/meta/quilt/v2/manifest.json", FakeResponse::json(loader_manifest({{"1.20.1", {"0.23.1"}}})));
    }

    // Runs the CurseForge import for a game version and its loader ids, and blocks until the
    // result is there.
    Result<StandardVersion> from_cf(std::string game, std::vector<std::string> ids) {
        std::vector<platforms::curseforge::ModLoaders> entries;
        // The flag is read before the entry is added, so the first loader alone is marked primary.
        for (auto& id : ids) entries.push_back({std::move(id), entries.empty()});
        return run(curseforge::convert_cf_version_to_standard_version(app_, std::move(game), std::move(entries),
                                                                      kPlaceholder));
    }
};

TEST_F(VersionConversionsTest, CurseForgeLoadersResolveToTheServiceIds) {
    const struct {
        std::string name, game;
        // Ids are a loader name and a version split at the first dash: neoforge-20.4.80-beta is
        // version 20.4.80-beta. The name must match in case, so Forge with a capital is refused.
        std::vector<std::string> ids;
        // Expected ids are those of the manifest, not the pack's: 10.13.4.1614 under game 1.7.10
        // becomes 1.7.10-10.13.4.1614-1.7.10. A partial version such as 47.2 matches nothing.
        std::set<ModLoader> loaders;
        // An empty text means the conversion must succeed. With several bad loaders, the error
        // must be that of the first in the list.
        std::string error;
    } cases[] = {
        {"47.2.1 is not 47.2.10", "1.20.1", {"forge-47.2.1"}, {{ModLoaderType::Forge, "1.20.1-47.2.1"}}, ""},
        {"47.2.10 itself", "1.20.1", {"forge-47.2.10"}, {{ModLoaderType::Forge, "1.20.1-47.2.10"}}, ""},
        {"a prefix of a version", "1.20.1", {"forge-47.2"}, {}, "forge manifest does not contain loader '47.2'"},
        {"legacy Forge id", "1.7.10", {"forge-10.13.4.1614"}, {{ModLoaderType::Forge, "1.7.10-10.13.4.1614-1.7.10"}}, ""},
        {"unlisted game version", "1.19", {"forge-47.2.0"}, {}, "forge manifest does not contain version '1.19'"},
        {"Fabric under the placeholder", "23w31a", {"fabric-0.15.7"}, {{ModLoaderType::Fabric, "0.15.7"}}, ""},
        {"Fabric prefix", "1.20.1", {"fabric-0.15"}, {}, "fabric manifest does not contain loader '0.15'"},
        {"Quilt by game version", "1.20.1", {"quilt-0.23.1"}, {{ModLoaderType::Quilt, "0.23.1"}}, ""},
        {"Quilt, unlisted game version", "1.20.2", {"quilt-0.23.1"}, {}, "quilt manifest does not contain version '1.20.2'"},
        {"version with a dash", "1.20.4", {"neoforge-20.4.80-beta"}, {{ModLoaderType::Neoforge, "20.4.80-beta"}}, ""},
        {"NeoForge 20.4.8", "1.20.4", {"neoforge-20.4.8"}, {{ModLoaderType::Neoforge, "20.4.8"}}, ""},
        {"capital name", "1.20.1", {"Forge-47.2.0"}, {}, "unsupported modloader 'Forge'"},
        {"no dash", "1.20.1", {"forge"}, {}, "modloader id 'forge' could not be split into a name-version pair"},
        {"two kinds", "1.20.1", {"fabric-0.15.7", "forge-47.2.0"},
         {{ModLoaderType::Fabric, "0.15.7"}, {ModLoaderType::Forge, "1.20.1-47.2.0"}}, ""},
        {"the first failure in list order", "1.20.1", {"quilt-9", "forge-9"}, {}, "quilt manifest does not contain loader '9'"},
        {"no loaders", "1.20.1", {}, {}, ""},
    };
    for (const auto& c : cases) {
        auto r = from_cf(c.game, c.ids);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
            // The game version is kept as given, even when the loader was found under the
            // placeholder.
            EXPECT_EQ(r->release, c.game) << c.name;
            EXPECT_EQ(r->modloaders, c.loaders) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().display(), c.error) << c.name;
        }
    }
}

// Every conversion asks the service for the loader manifest (the entries of
// one conversion, looked up together, may share that fetch); a manifest the
// service gave before answers when it fails, and without one its failure is
// the conversion's.
TEST_F(VersionConversionsTest, EachConversionAsksForTheLoaderManifest) {
    const std::string forge = "/meta/forge/v2/manifest.json";
    // The same loader given twice collapses into one, because the result is a set. The number of
    // fetches may be one or two, since the lookups may overlap.
    auto twice = from_cf("1.20.1", {"forge-47.2.0", "forge-47.2.0"});
    ASSERT_TRUE(twice.ok()) << twice.error().display();
    EXPECT_EQ(twice->modloaders.size(), 1u);
    EXPECT_GE(meta_.requests_to(forge).size(), 1u);
    EXPECT_LE(meta_.requests_to(forge).size(), 2u);

    // Starts the count again, so that the next check sees only the conversion without loaders,
    // which must not contact the service at all.
    meta_.clear_requests();
    ASSERT_TRUE(from_cf("1.20.1", {}).ok());
    EXPECT_EQ(meta_.request_count(), 0u);

    ASSERT_TRUE(from_cf("1.20.1", {"forge-47.2.0"}).ok());
    EXPECT_EQ(meta_.requests_to(forge).size(), 1u);
    // From here the service fails for Forge. The next conversion must still ask it, which brings
    // the count to 2, and then answer from the manifest received earlier.
    meta_.route("GET", forge, FakeResponse::with_status(500, "down"));
    auto stored = from_cf("1.20.1", {"forge-47.2.0"});
    ASSERT_TRUE(stored.ok()) << stored.error().display();
    EXPECT_EQ(stored->modloaders, twice->modloaders);
    EXPECT_EQ(meta_.requests_to(forge).size(), 2u);

    // No NeoForge manifest was fetched in this test and each test has its own database, so there
    // is nothing to fall back on.
    meta_.route("GET", "/meta/neoforge/v2/manifest.json", FakeResponse::with_status(500, "down"));
    EXPECT_FALSE(from_cf("1.20.4", {"neoforge-20.4.8"}).ok());
}

TEST_F(VersionConversionsTest, ModrinthDependencies) {
    using Deps = platforms::modrinth::ModrinthPackDependencies;
    const struct {
        std::string name;
        // The values stand in the order Minecraft, Forge, NeoForge, Fabric, Quilt, and an empty
        // pair of braces means the pack does not name that one.
        Deps deps;
        std::set<ModLoader> loaders;
        std::string error;
        // Exact number of requests. Only Forge needs the manifest, because its stored id contains
        // the game version; the others are taken as written. A Forge value that already is a full
        // id costs a request too.
        std::size_t fetches;
    } cases[] = {
        {"game only", {"1.20.1", {}, {}, {}, {}}, {}, "", 0},
        {"Fabric as written", {"1.20.1", {}, {}, "0.15.7", {}}, {{ModLoaderType::Fabric, "0.15.7"}}, "", 0},
        {"Forge resolved", {"1.20.1", "47.2.1", {}, {}, {}}, {{ModLoaderType::Forge, "1.20.1-47.2.1"}}, "", 1},
        {"Forge already an id", {"1.20.1", "1.20.1-47.2.1", {}, {}, {}}, {{ModLoaderType::Forge, "1.20.1-47.2.1"}}, "", 1},
        {"several kinds", {"1.20.1", {}, "20.4.80-beta", {}, "0.23.1"},
         {{ModLoaderType::Neoforge, "20.4.80-beta"}, {ModLoaderType::Quilt, "0.23.1"}}, "", 0},
        {"unknown Forge", {"1.20.1", "46.0.0", {}, {}, {}}, {}, "forge manifest does not contain loader '46.0.0'", 1},
        {"no game", {{}, {}, {}, "0.15.7", {}}, {}, "Modpack does not have a Minecraft version listed", 0},
    };
    for (const auto& c : cases) {
        // All rows share one server and one app. Clearing the log makes the count belong to this
        // row, and a Forge row must still show one request although an earlier row fetched the
        // same manifest.
        meta_.clear_requests();
        auto r = run(modrinth::convert_mr_version_to_standard_version(app_, c.deps));
        // Counted before looking at the outcome, so failing conversions are held to their number
        // of requests as well.
        EXPECT_EQ(meta_.request_count(), c.fetches) << c.name;
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
            EXPECT_EQ(r->release, *c.deps.minecraft) << c.name;
            EXPECT_EQ(r->modloaders, c.loaders) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().display(), c.error) << c.name;
        }
    }
}

TEST(VersionExports, CurseForgeAndModrinth) {
    using platforms::curseforge::ModLoaders;
    const struct {
        std::string name;
        // A set, so the entries come out in its order and not in the order written here. That
        // decides which loader becomes the primary one.
        std::set<ModLoader> loaders;
        // For Forge the piece between the first and second dash is exported:
        // 1.7.10-10.13.4.1614-1.7.10 gives forge-10.13.4.1614, and 1.20.1- gives an empty piece
        // and so forge-. Without a dash there is no such piece and the export fails. NeoForge
        // keeps its dashes, since its stored version has no game version in front.
        std::vector<ModLoaders> entries;
        std::string error;
    } cases[] = {
        {"legacy Forge", {{ModLoaderType::Forge, "1.7.10-10.13.4.1614-1.7.10"}}, {{"forge-10.13.4.1614", true}}, ""},
        {"Forge", {{ModLoaderType::Forge, "1.20.1-47.2.0"}}, {{"forge-47.2.0", true}}, ""},
        {"empty Forge piece", {{ModLoaderType::Forge, "1.20.1-"}}, {{"forge-", true}}, ""},
        {"Forge without a dash", {{ModLoaderType::Forge, "47.2.0"}}, {},
         "forge version '47.2.0' could not be split into a name-version pair"},
        {"no loaders", {}, {}, ""},
        {"first entry primary", {{ModLoaderType::Fabric, "0.15.7"}, {ModLoaderType::Quilt, "0.23.1"}},
         {{"fabric-0.15.7", true}, {"quilt-0.23.1", false}}, ""},
        {"NeoForge as stored", {{ModLoaderType::Neoforge, "20.4.80-beta"}}, {{"neoforge-20.4.80-beta", true}}, ""},
    };
    for (const auto& c : cases) {
        auto r = curseforge::convert_standard_version_to_cf_version(StandardVersion{"1.20.1", c.loaders});
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
            EXPECT_EQ(r->version, "1.20.1");
            EXPECT_EQ(r->mod_loaders, c.entries) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().display(), c.error) << c.name;
        }
    }

    // This export returns the dependencies directly, with no error to check, so it needs an answer
    // for each stored form, including the Forge version without a dash that the CurseForge export
    // refuses.
    auto bare = modrinth::convert_standard_version_to_mr_version({"1.20.1", {}});
    EXPECT_EQ(bare, (platforms::modrinth::ModrinthPackDependencies{"1.20.1", {}, {}, {}, {}}));
    // A Forge version stored without its game version is the Forge version already.
    auto plain = modrinth::convert_standard_version_to_mr_version({"1.20.1", {{ModLoaderType::Forge, "47.2.0"}}});
    EXPECT_EQ(plain.forge, "47.2.0");
}

// What a Modrinth export writes is the format's own form, which a pack of that
// loader on the platform carries and other programs read: each loader's own
// version under its key. Written, read back as an index and imported, it gives
// the stored version again; so does an index as this service wrote it before
// (the Forge loader id itself).
TEST_F(VersionConversionsTest, ModrinthIndexOfEachLoaderReadsBackAsStored) {
    using Deps = platforms::modrinth::ModrinthPackDependencies;
    const struct {
        std::string name;
        // Both the start and the expected end of the round trip.
        StandardVersion stored;
        Deps written;
    } cases[] = {
        {"Forge", {"1.20.1", {{ModLoaderType::Forge, "1.20.1-47.2.0"}}}, {"1.20.1", "47.2.0", {}, {}, {}}},
        {"Forge 47.2.1 beside 47.2.10", {"1.20.1", {{ModLoaderType::Forge, "1.20.1-47.2.1"}}},
         {"1.20.1", "47.2.1", {}, {}, {}}},
        {"Forge with a branch", {"1.7.10", {{ModLoaderType::Forge, "1.7.10-10.13.4.1614-1.7.10"}}},
         {"1.7.10", "10.13.4.1614", {}, {}, {}}},
        {"NeoForge", {"1.20.4", {{ModLoaderType::Neoforge, "20.4.80-beta"}}}, {"1.20.4", {}, "20.4.80-beta", {}, {}}},
        {"Fabric", {"1.20.1", {{ModLoaderType::Fabric, "0.15.7"}}}, {"1.20.1", {}, {}, "0.15.7", {}}},
        {"Quilt", {"1.20.1", {{ModLoaderType::Quilt, "0.23.1"}}}, {"1.20.1", {}, {}, {}, "0.23.1"}},
        {"no loader", {"1.20.1", {}}, {"1.20.1", {}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platforms::modrinth::ModpackIndex index;
        index.version_id = "1";
        index.name = "P";
        index.dependencies = modrinth::convert_standard_version_to_mr_version(c.stored);
        // Passing through text and back checks that each loader is written and read under matching
        // keys, which comparing the object in memory would miss.
        auto read = platforms::modrinth::ModpackIndex::from_bytes(index.to_string_pretty());
        ASSERT_TRUE(read.ok()) << read.error().display();
        EXPECT_EQ(read->dependencies, c.written);
        auto imported = run(modrinth::convert_mr_version_to_standard_version(app_, read->dependencies));
        ASSERT_TRUE(imported.ok()) << imported.error().display();
        // Compares game version and loaders together. For Forge 47.2.1 the index holds just the
        // short version, so the import has to find 1.20.1-47.2.1 again and not its neighbour
        // 47.2.10.
        EXPECT_EQ(*imported, c.stored);

        // Only Forge differs in the earlier form: 47.2.0 is replaced by 1.20.1-47.2.0. For the
        // other loaders the copy stays equal to the written form, and the import simply runs
        // again.
        Deps before = c.written;  // the stored versions, as the export wrote them before
        for (const auto& loader : c.stored.modloaders)
            if (loader.type_ == ModLoaderType::Forge) before.forge = loader.version;
        auto old_form = run(modrinth::convert_mr_version_to_standard_version(app_, before));
        ASSERT_TRUE(old_form.ok()) << old_form.error().display();
        EXPECT_EQ(*old_form, c.stored);
    }
}

}  // namespace
}  // namespace tarnel::modplatforms::test

/*
 * Fetches modpack metadata for a CurseForge and a Modrinth pack through the metadata cache
 * manager, against fake platform servers, and checks the returned texts and the rows left in the
 * database. The set-up gives each platform route a good answer built from the JSON fixtures, with
 * the logo links pointed at a fake server. A test then routes a path again to bring in a failure
 * or a changed project before it fetches. The last test stops the runtime in the middle of a fetch
 * instead.
 */
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"

#include "tarnel_app/managers/modplatforms/tests/PlatformFixture.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/CurseForgeModpackCache.hpp"
#include "tarnel_repos/db/CurseForgeModpackImageCache.hpp"
#include "tarnel_repos/db/ModrinthModpackCache.hpp"
#include "tarnel_repos/db/ModrinthModpackImageCache.hpp"

namespace tarnel::metadata {
namespace {

using modplatforms::test::fixture;
using testkit::FakeResponse;
namespace cp = repos::db::curse_forge_modpack_cache;
namespace cpi = repos::db::curse_forge_modpack_image_cache;
namespace mp = repos::db::modrinth_modpack_cache;
namespace mpi = repos::db::modrinth_modpack_image_cache;

// A 1 x 1 PNG.
const std::string kLogoPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80"
    "\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// Changes the first match only, and returns the text as it was when nothing matches, so a search
// text that no longer fits the fixture raises no error here.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class ModpackMetadataTest : public modplatforms::test::PlatformFixture {
protected:
    // The fake servers and the app belong to the base class, so its set-up runs before any route
    // is added.
    void SetUp() override {
        PlatformFixture::SetUp();
        meta_.route("GET", "/logo.png", FakeResponse(FakeResponse{200, {{"content-type", "image/png"}}, kLogoPng}));
        const std::string mod = replaced(fixture("curseforge/mod.json"), "https://media.forgecdn.net/avatars/811/244/logo.png",
                                         meta_.url("/logo.png"));
        curseforge_.route("GET", "/v1/mods/715572", FakeResponse::json(mod));
        // The pack file: the mod's latest file.
        const auto start = mod.find('{', mod.find("\"latestFiles\""));
        // The 8 is the length of the newline, six spaces and brace that open the match, so the
        // slice ends just past the file object's closing brace. This leans on the fixture's
        // indentation and on latestFiles holding a single entry; with two, the slice would span
        // both and not be valid JSON.
        const auto end = mod.find("\n      }\n    ]", start) + 8;
        curseforge_.route("GET", "/v1/mods/715572/files/4612001",
                          FakeResponse::json("{\"data\":" + mod.substr(start, end - start) + "}"));
        const std::string project = replaced(fixture("modrinth/project.json"),
                                             "https://cdn.modrinth.com/data/P7dR8mSH/icon.png", meta_.url("/logo.png"));
        modrinth_.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(project));
        const std::string versions = fixture("modrinth/versions.json");
        // The first version object is cut out in the same way: it ends at the first brace that is
        // indented by two spaces and followed by a comma, and the 4 covers the newline, the spaces
        // and the brace.
        modrinth_.route("GET", "/v2/version/Xc1v4Bnd",
                        FakeResponse::json(versions.substr(versions.find('{'), versions.find("\n  },\n") + 4 - versions.find('{'))));
    }

    Result<FetchedModpack> fetch(domain::Modpack pack, bool has_logo_row = false) {
        return run(app_->meta_cache_manager(app_)->fetch_modpack_metadata(app_, std::move(pack), has_logo_row));
    }
    static domain::Modpack curseforge_pack() {
        return domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, domain::CurseforgeModpack{715572, 4612001}};
    }
    static domain::Modpack modrinth_pack() {
        return domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"P7dR8mSH", "Xc1v4Bnd"}};
    }
    // A failed query and an absent row both come back as nullopt. The logo relation is fetched
    // with the row, so logo_image has two levels: whether it was loaded, and whether an image row
    // exists.
    std::optional<cp::Data> curseforge_row() {
        auto row = run(app_->db_client->curse_forge_modpack_cache()
                           .find_unique(cp::project_id_file_id.equals(715572, 4612001))
                           .with(cp::logo_image.fetch())
                           .exec());
        return row.ok() ? *row : std::nullopt;
    }
};

TEST_F(ModpackMetadataTest, CurseForgePackRowAndScaledLogo) {
    auto fetched = fetch(curseforge_pack());
    ASSERT_TRUE(fetched.ok()) << fetched.error().display_chain();
    EXPECT_EQ(fetched->name, "Lantern Hollow");
    EXPECT_EQ(fetched->version_name, "Lantern Hollow 1.4.2");  // the file's display name
    EXPECT_EQ(fetched->url_slug, "lantern-hollow");
    EXPECT_TRUE(fetched->stored_image);

    auto row = curseforge_row();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->modpack_name, "Lantern Hollow");
    EXPECT_EQ(row->version_name, "Lantern Hollow 1.4.2");  // the row holds the same name
    ASSERT_TRUE(row->logo_image && *row->logo_image);
    EXPECT_EQ((*row->logo_image)->url, meta_.url("/logo.png"));
    ASSERT_TRUE((*row->logo_image)->data);
    const auto& png = *(*row->logo_image)->data;
    // A PNG starts with 8 signature bytes, then the length and type of the IHDR chunk, 4 bytes
    // each; the width fills bytes 16 to 19 and the height 20 to 23, high byte first. For 45 only
    // the last byte of each is non-zero. The size check keeps these reads in range.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png[19], 45);  // the PNG header's width
    EXPECT_EQ(png[23], 45);  // and height

    // The logo is fetched past the response cache, and without the CurseForge key.
    const auto logo_requests = meta_.requests_to("/logo.png");
    ASSERT_EQ(logo_requests.size(), 1u);
    EXPECT_FALSE(logo_requests[0].header("avoid-caching"));
    EXPECT_FALSE(logo_requests[0].header("x-api-key"));
}

TEST_F(ModpackMetadataTest, PlatformFailuresStoreNothingAndDeadLogosKeepTheTexts) {
    modrinth_.route("GET", "/v2/project/P7dR8mSH", FakeResponse::with_status(503));
    EXPECT_FALSE(fetch(modrinth_pack()).ok());
    // The star unwraps the query's Result, so what must be empty is the optional row inside it.
    EXPECT_FALSE(*run(app_->db_client->modrinth_modpack_cache()
                          .find_unique(mp::project_id_version_id.equals("P7dR8mSH", "Xc1v4Bnd"))
                          .exec()));

    // A logo that is gone or not an image: the name and version are still stored, without an image.
    for (auto logo : {FakeResponse::with_status(404), FakeResponse::text("not an image")}) {
        // Both rounds fetch the same pack, so the second one stores over the row left by the
        // first.
        meta_.route("GET", "/logo.png", logo);
        auto fetched = fetch(curseforge_pack());
        ASSERT_TRUE(fetched.ok()) << fetched.error().display_chain();
        EXPECT_EQ(fetched->name, "Lantern Hollow");
        EXPECT_FALSE(fetched->stored_image);
        auto row = curseforge_row();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->version_name, "Lantern Hollow 1.4.2");
        EXPECT_FALSE(row->logo_image && *row->logo_image);
    }
}

TEST_F(ModpackMetadataTest, LogoRowsFollowTheLogo) {
    // The search text includes the trailing comma, which keeps the JSON valid once the entry is
    // gone.
    const std::string no_logo = replaced(fixture("modrinth/project.json"),
                                         R"("icon_url": "https://cdn.modrinth.com/data/P7dR8mSH/icon.png",)", "");
    modrinth_.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(no_logo));
    auto plain = fetch(modrinth_pack());
    ASSERT_TRUE(plain.ok()) << plain.error().display_chain();
    EXPECT_EQ(plain->name, "Lantern Lib");
    EXPECT_EQ(plain->version_name, "2.1.0+1.20.1");
    EXPECT_FALSE(plain->stored_image);
    // Queries anew on each call, so the checks after a fetch see the row as it is then.
    auto image = [&] {
        return *run(app_->db_client->modrinth_modpack_image_cache()
                        .find_unique(mpi::project_id_version_id.equals("P7dR8mSH", "Xc1v4Bnd"))
                        .exec());
    };
    EXPECT_FALSE(image());  // no logo and none before: no logo row

    const std::string with_logo = replaced(fixture("modrinth/project.json"),
                                           "https://cdn.modrinth.com/data/P7dR8mSH/icon.png", meta_.url("/logo.png"));
    modrinth_.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(with_logo));
    ASSERT_TRUE(fetch(modrinth_pack())->stored_image);
    ASSERT_TRUE(image());
    EXPECT_TRUE(image()->data);

    // The logo went away: the row that was there is cleared.
    modrinth_.route("GET", "/v2/project/P7dR8mSH", FakeResponse::json(no_logo));
    // Passing true for has_logo_row is what separates this from the first fetch, which had no logo
    // either but left no image row behind.
    ASSERT_TRUE(fetch(modrinth_pack(), true).ok());
    ASSERT_TRUE(image());
    EXPECT_EQ(image()->url, "");
    EXPECT_FALSE(image()->data);
    auto row = run(app_->db_client->modrinth_modpack_cache()
                       .find_unique(mp::project_id_version_id.equals("P7dR8mSH", "Xc1v4Bnd"))
                       .exec());
    ASSERT_TRUE(row.ok() && *row);
    EXPECT_EQ((*row)->version_name, "2.1.0+1.20.1");
    EXPECT_EQ((*row)->url_slug, "lantern-lib");
}

// The runtime stopping while a pack's metadata is fetched cancels the fetch:
// it unwinds only once both platform requests have answered, as they write
// into its frame.
TEST_F(ModpackMetadataTest, AFetchCutOffByTheRuntimesStopWaitsForItsRequests) {
    // Neither request completes by itself, so the fetch is still waiting on both when the runtime
    // stops.
    curseforge_.route("GET", "/v1/mods/715572", FakeResponse::json("{}")).fault(testkit::FakeFault::Hang);
    curseforge_.route("GET", "/v1/mods/715572/files/4612001", FakeResponse::json("{}")).fault(testkit::FakeFault::Hang);
    // The app is a parameter and not a capture: parameters are copied into the coroutine's frame,
    // while captures would be gone with the temporary lambda.
    rt::spawn(runtime_.executor(),
              [](AppHandle app) -> rt::Task<void> {
                  auto fetching = app->meta_cache_manager(app)->fetch_modpack_metadata(app, curseforge_pack(), false);
                  (void)co_await std::move(fetching);
              }(app_),
              "modpack metadata fetch");
    // Without this wait the shutdown could come before the requests were sent, and the case would
    // not be exercised.
    ASSERT_TRUE(curseforge_.wait_for_requests(2, std::chrono::seconds(10)));
    runtime_.shutdown();
}

}  // namespace
}  // namespace tarnel::metadata

/*
 * Checks how an asset index is fetched and how the stored objects are laid out as named files,
 * using a fake server and real folders below root_. A test first calls serve(), which builds an
 * index, routes it and returns a version that points at it; reconstruct() then writes the files
 * and dir() reports the folder the game is given. The objects are put on disk by the fixture
 * beforehand, so the server only has to deliver the index. serve() leaves the index text in
 * index_body_, so size and content comparisons refer to the latest call.
 */
#include "tarnel_app/managers/minecraft/Assets.hpp"

#include <fstream>
#include <iterator>

#include "LogCapture.hpp"
#include "MetaFixture.hpp"
#include "tarnel_app/tests/support/Files.hpp"

namespace tarnel::minecraft::test {
namespace {

namespace fs = std::filesystem;
using testing::put_file;
using testing::slurp_file;
using assets::AssetsDir;
using assets::AssetsDirKind;

// The first two characters name the folder below objects/, so this object is stored as
// objects/aa/<hash>. The files hold short words that do not match these digests, so the tests rely
// on objects being copied without a hash check.
constexpr const char* kHashA = "aa11111111111111111111111111111111111111";
constexpr const char* kHashB = "bb22222222222222222222222222222222222222";

class AssetsTest : public MetaFixture {
protected:
    // The base SetUp comes first because SetUpFiles derives its paths from root_, which belongs to
    // the base fixture.
    void SetUp() override {
        MetaFixture::SetUp();
        SetUpFiles();
    }
    void SetUpFiles() {
        assets_ = root_ / "assets";
        resources_ = root_ / "instances/one/instance/resources";
        put_file(assets_ / "objects/aa" / kHashA, "sound");
        put_file(assets_ / "objects/bb" / kHashB, "lang");
    }

    // An index with the two objects (and `extra` ones), served at /assets/<id>.json.
    pelmora::VersionInfo serve(const std::string& id, Json flags, Json extra = Json::object()) {
        // The sizes are the byte lengths of the files from SetUpFiles: "sound" is 5 and "lang" is
        // 4, which gives the totalSize of 9 below. Entries from `extra` are not counted in that
        // total.
        Json objects = {{"sounds/step.ogg", {{"hash", kHashA}, {"size", 5}}},
                        {"lang/en_us.json", {{"hash", kHashB}, {"size", 4}}}};
        for (auto& [k, v] : extra.items()) objects[k] = v;
        Json index = {{"objects", objects}};
        for (auto& [k, v] : flags.items()) index[k] = v;
        index_body_ = index.dump();
        server_.route("GET", "/assets/" + id + ".json", testkit::FakeResponse::json(index_body_));
        // The declared size has to be the true length of the served text, because an index file
        // already on disk is judged by it.
        Json asset_index = {{"id", id}, {"sha1", "00"}, {"size", index_body_.size()}, {"totalSize", 9},
                            {"url", server_.url("/assets/" + id + ".json")}};
        return pelmora::read_version_info(version_doc("1.20.1", {{"assetIndex", asset_index}, {"assets", id}})).value();
    }

    Result<void> reconstruct(const pelmora::VersionInfo& v) {
        return run(assets::reconstruct_assets(src(), assets_, resources_, v));
    }
    Result<AssetsDir> dir(const pelmora::VersionInfo& v) {
        return run(assets::get_assets_dir(src(), assets_, resources_, v));
    }

    fs::path assets_;
    fs::path resources_;
    std::string index_body_;
};

TEST_F(AssetsTest, LayoutFollowsTheIndexFlags) {
    const struct {
        const char* name;
        Json flags;
        AssetsDirKind kind;
    } cases[] = {
        {"virtual", {{"virtual", true}}, AssetsDirKind::Virtual},
        {"resources", {{"map_to_resources", true}}, AssetsDirKind::Resources},
        {"plain", Json::object(), AssetsDirKind::Root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An id per case keeps the index file and the virtual folder of one case from satisfying
        // the checks of another.
        const std::string id = std::string("idx-") + c.name;
        auto v = serve(id, c.flags);
        ASSERT_TRUE(reconstruct(v).ok());
        EXPECT_EQ(slurp_file(assets_ / "indexes" / (id + ".json")), index_body_);
        auto d = dir(v);
        ASSERT_TRUE(d.ok()) << d.error().display();
        EXPECT_EQ(d->kind, c.kind);
        const fs::path target = c.kind == AssetsDirKind::Virtual     ? assets_ / "virtual" / id
                                : c.kind == AssetsDirKind::Resources ? resources_
                                                                      : assets_;
        EXPECT_EQ(d->to_path_buf(), target);
        // The plain layout leaves objects under their hashes, so no named copy may appear in
        // either place.
        if (c.kind == AssetsDirKind::Root) {
            EXPECT_FALSE(fs::exists(assets_ / "virtual" / id));
            EXPECT_FALSE(fs::exists(assets_ / "sounds"));
        } else {
            EXPECT_EQ(slurp_file(target / "sounds/step.ogg"), "sound");
            EXPECT_EQ(slurp_file(target / "lang/en_us.json"), "lang");
        }
    }
}

// A virtual folder mirrors its index, so files the index does not list are deleted. The resources
// folder lies inside the instance and may hold the user's own files, so nothing is deleted there.
TEST_F(AssetsTest, VirtualPrunesLeftoversResourcesKeepThem) {
    auto v = serve("legacy", {{"virtual", true}});
    const fs::path target = assets_ / "virtual/legacy";
    put_file(target / "old/stale.ogg", "stale");
    put_file(target / "sounds/step.ogg", "kept as is");  // existing files are never replaced
    ASSERT_TRUE(reconstruct(v).ok());
    EXPECT_FALSE(fs::exists(target / "old/stale.ogg"));
    EXPECT_TRUE(fs::is_directory(target / "old"));  // folders stay
    EXPECT_EQ(slurp_file(target / "sounds/step.ogg"), "kept as is");
    EXPECT_EQ(slurp_file(target / "lang/en_us.json"), "lang");

    auto r = serve("pre-1.6", {{"map_to_resources", true}});
    put_file(resources_ / "mine.txt", "user file");
    ASSERT_TRUE(reconstruct(r).ok());
    EXPECT_EQ(slurp_file(resources_ / "mine.txt"), "user file");
    EXPECT_EQ(slurp_file(resources_ / "sounds/step.ogg"), "sound");
}

// Only the length decides whether an index on disk is kept: a file of x's with the declared size
// survives, while the 5 bytes of "short" cause a new download.
TEST_F(AssetsTest, IndexOfDeclaredSizeIsNotRewritten) {
    auto v = serve("same-size", Json::object());
    const fs::path file = assets_ / "indexes/same-size.json";
    put_file(file, std::string(index_body_.size(), 'x'));
    ASSERT_TRUE(reconstruct(v).ok());
    EXPECT_EQ(slurp_file(file), std::string(index_body_.size(), 'x'));
    put_file(file, "short");
    ASSERT_TRUE(reconstruct(v).ok());
    EXPECT_EQ(slurp_file(file), index_body_);
}

// A bad entry costs only itself: the call succeeds and the good objects are still laid out. The
// first two entries have a bad hash, the last two a valid hash with a name that would leave the
// target folder.
TEST_F(AssetsTest, MalformedOrUnsafeEntriesAreSkipped) {
    Json extra = {{"one-char.ogg", {{"hash", "a"}, {"size", 1}}},
                  {"slash.ogg", {{"hash", "aa/../../../../x"}, {"size", 1}}},
                  {"../../escape.txt", {{"hash", kHashA}, {"size", 5}}},
                  {"/abs.txt", {{"hash", kHashA}, {"size", 5}}}};
    auto v = serve("unsafe", {{"virtual", true}}, extra);
    minecraft_test::LogCapture log;
    ASSERT_TRUE(reconstruct(v).ok());
    EXPECT_TRUE(log.has("Skipping asset with malformed hash \"a\""));
    EXPECT_TRUE(log.has("Skipping asset with unsafe name \"../../escape.txt\""));
    const fs::path target = assets_ / "virtual/unsafe";
    EXPECT_EQ(slurp_file(target / "sounds/step.ogg"), "sound");
    EXPECT_FALSE(fs::exists(target / "one-char.ogg"));
    EXPECT_FALSE(fs::exists(target / "slash.ogg"));
    // From assets/virtual/unsafe, "../../escape.txt" would resolve to assets/escape.txt. An
    // absolute name replaces the whole base when joined with the path operator, so "/abs.txt"
    // would land at the file system root.
    EXPECT_FALSE(fs::exists(assets_ / "escape.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST_F(AssetsTest, RefusesAnIndexIdLeavingItsFolder) {
    auto v = serve("x", {{"virtual", true}});
    v.assetIndex.id = "../../outside";
    auto r = reconstruct(v);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().display().find("Refusing asset index id"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "outside.json"));
    EXPECT_FALSE(dir(v).ok());
}

TEST_F(AssetsTest, MissingObjectFailsWithCopyContext) {
    auto v = serve("gap", {{"virtual", true}});
    // The index still lists the object, so the failure comes from the copy step, and its message
    // has to name both the source and the target.
    fs::remove(assets_ / "objects/bb" / kHashB);
    auto r = reconstruct(v);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Failed to copy file from `" + (assets_ / "objects/bb" / kHashB).string() + "` to `" +
                                       (assets_ / "virtual/gap/lang/en_us.json").string() + "`");
}

}  // namespace
}  // namespace tarnel::minecraft::test

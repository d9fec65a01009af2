// The pack readers against generated archives: client files, checksums, kept
// files, override folders and hostile paths of the three formats.

#include "tarnel_app/managers/modpack/ModrinthPack.hpp"

#include "tarnel_app/managers/modpack/CurseforgePack.hpp"
#include "tarnel_app/managers/modpack/VxlPack.hpp"
#include "tarnel_app/managers/modpack/tests/PlatformLibrary.hpp"
#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"
#include "tarnel_platforms/vexlar/PackManifest.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"

namespace tarnel::instance_test {
namespace {

using modpack::PackProgress;
namespace v1 = platforms::vexlar::manifest::v1;

// Without a client value the file has no environment block at all, which differs from one marked
// Required. When the block is written, its server side is Required whatever the client side says.
mr::ModrinthFile index_file(std::string path, const std::string& content, std::string url,
                            std::optional<mr::ModrinthEnvironmentSupport> client = std::nullopt) {
    mr::ModrinthFile f;
    f.path = std::move(path);
    f.hashes.sha1 = hex_digest(digest::Algorithm::Sha1, content);
    f.hashes.sha512 = hex_digest(digest::Algorithm::Sha512, content);
    f.downloads = {std::move(url)};
    f.file_size = static_cast<std::uint32_t>(content.size());
    if (client) f.env = mr::ModrinthFileEnvironment{*client, mr::ModrinthEnvironmentSupport::Required};
    return f;
}

// An empty list still gives a valid index, which lets a test exercise the overrides alone.
std::string make_index(std::vector<mr::ModrinthFile> files) {
    mr::ModpackIndex index;
    index.version_id = "1";
    index.name = "Pack";
    index.dependencies.minecraft = "1.20.1";
    index.files = std::move(files);
    return index.to_string_pretty();
}

// Runs the readers with a staging folder below the root of the fixture. The game directory they
// fill is staging/instance.
struct Preparing : PlatformLibrary {
    fs::path staging = root / "staging";
    // Passes the address of the caller's optional, which is valid because run returns the finished
    // result before this method ends. That also covers a temporary made from nullopt or from a
    // plain PackInfo. The receiving end of the channel stays in scope for the whole call.
    Result<modpack::PreparedMrpack> mrpack(const fs::path& archive,
                                                     const std::optional<modpack::packinfo::PackInfo>& previous,
                                                     bool skip = false) {
        auto [tx, rx] = rt::Watch<PackProgress>::channel(PackProgress{});
        return run(modpack::prepare_modpack_from_mrpack(archive, &previous, staging, std::move(tx), skip));
    }
};

TEST(PreparersTest, ModrinthClientFilesChecksumsAndKeptFiles) {
    Preparing lib;
    auto no_sha512 = index_file("mods/b.jar", "b", "http://h/b");
    // Leaves SHA-1 as the best checksum of b.jar, while c.jar below loses both.
    no_sha512.hashes.sha512.clear();
    auto neither = index_file("mods/c.jar", "c", "http://h/c");
    neither.hashes.sha512.clear();
    neither.hashes.sha1.clear();
    make_zip(lib.root / "p.mrpack",
             {{"modrinth.index.json",
               make_index({index_file("mods/a.jar", "a", "http://h/a"),
                           index_file("mods/opt.jar", "o", "http://h/o", mr::ModrinthEnvironmentSupport::Optional),
                           index_file("mods/req.jar", "r", "http://h/r", mr::ModrinthEnvironmentSupport::Required),
                           no_sha512, neither})},
              {"overrides/config/x.cfg", "x"},
              {"client-overrides/y.cfg", "y"}});
    modpack::packinfo::PackInfo previous;
    // a.jar is recorded with the content the index asks for, req.jar with other content, so a
    // match on the path alone can be told from a match on the content.
    previous.files["/mods/a.jar"] = hashes_of("a");
    previous.files["/mods/req.jar"] = hashes_of("something else");

    auto prepared = lib.mrpack(lib.root / "p.mrpack", previous);
    ASSERT_TRUE(prepared.ok()) << prepared.error().display_chain();
    const auto& e = prepared->entries;
    // The index lists a, opt, req, b and c. With opt left out, the entries are a, req, b and c at
    // 0 to 3, in the order of the index.
    ASSERT_EQ(e.size(), 4u);  // the optional file is not installed
    EXPECT_EQ(e[0].kept_key, std::optional<std::string>("/mods/a.jar"));
    EXPECT_EQ(e[1].download.path, lib.staging / "instance/mods/req.jar");
    EXPECT_FALSE(e[1].kept_key);  // same path, other content
    // SHA-512 is preferred where both hashes are given, SHA-1 is the fallback, and a file with
    // neither is still listed but without a checksum.
    EXPECT_EQ(e[0].download.checksum->kind, digest::Algorithm::Sha512);
    EXPECT_EQ(e[2].download.checksum->kind, digest::Algorithm::Sha1);
    EXPECT_FALSE(e[3].download.checksum);
    EXPECT_EQ(get(lib.staging / "instance/config/x.cfg"), "x");
    // For this format the content of client-overrides does not reach the game directory.
    EXPECT_FALSE(fs::exists(lib.staging / "instance/y.cfg"));
}

TEST(PreparersTest, HostilePathsInEachFormat) {
    Preparing lib;
    // Modrinth: a file target or an override leaving the game directory fails the preparation.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        rt_path::PathTraversalError::Kind kind;
    };
    // The expected kind tells the refusals apart. "mods/../../x" climbs one level above its start,
    // and "/x" has a root, which is refused here although packinfo keys may begin with "/". The
    // NUL row needs the explicit length 5: without it the string would end at the NUL and hold
    // just "..".
    const std::vector<Case> refused = {
        {"climbing file", {{"modrinth.index.json", make_index({index_file("mods/../../x", "x", "http://h/x")})}},
         rt_path::PathTraversalError::Kind::PathClimbsAboveRoot},
        {"rooted file", {{"modrinth.index.json", make_index({index_file("/x", "x", "http://h/x")})}},
         rt_path::PathTraversalError::Kind::PathHasRoot},
        {"climbing override", {{"modrinth.index.json", make_index({})}, {"overrides/../../escaped", "bad"}},
         rt_path::PathTraversalError::Kind::PathClimbsAboveRoot},
        {"a file whose path a NUL ends at the game directory's parent",
         {{"modrinth.index.json", make_index({index_file(std::string("..\0/x", 5), "x", "http://h/x")})}},
         rt_path::PathTraversalError::Kind::PathHoldsNul},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Starts from an empty staging, so nothing left by the row before can influence this one.
        fs::remove_all(lib.staging);
        make_zip(lib.root / "bad.mrpack", c.entries);
        auto prepared = lib.mrpack(lib.root / "bad.mrpack", std::nullopt);
        ASSERT_FALSE(prepared.ok());
        // The error is looked up by type within the chain, so context added around it does not
        // matter.
        const auto* e = prepared.error().find<rt_path::PathTraversalError>();
        ASSERT_NE(e, nullptr) << prepared.error().display_chain();
        EXPECT_EQ(e->kind, c.kind);
        // From root/staging/instance the path "../../escaped" leads to root/escaped, which is
        // where a followed override would have landed.
        EXPECT_FALSE(fs::exists(lib.root / "escaped"));
        EXPECT_FALSE(fs::exists(lib.root / "x"));
    }

    // Own format: a hostile override is skipped, the rest extracted, links never written.
    v1::Manifest manifest;
    manifest.name = "Own";
    manifest.dependencies.minecraft = "1.20.1";
    manifest.dependencies.modloaders = {{v1::ModloaderType::Fabric, "0.15.0", true}};
    // The manifest names its client folder itself. The folder "server" is named nowhere in it, so
    // server/only.txt must not appear in the game directory.
    manifest.client_overrides = "client";
    make_zip(lib.root / "own.zip", {{"vxlpack.json", manifest.to_string_pretty()},
                                    {"overrides/config/a.cfg", "a"},
                                    {"overrides/../../escaped", "bad"},
                                    {"client/options.txt", "client"},
                                    {"server/only.txt", "server"}});
    {
        // make_zip takes pairs of name and content, so the archive with a link entry is written by
        // hand. The block ends the writer's life before the archive is read.
        auto z = compression::ZipWriter::create(lib.root / "link.zip").value();
        (void)z.add_bytes("vxlpack.json", manifest.to_string_pretty());
        (void)z.add_symlink("overrides/link", "/etc/passwd");
        (void)z.finish();
    }
    // Both archives must prepare successfully into the same staging, and the checks after the loop
    // look at what the two left together.
    for (const char* archive : {"own.zip", "link.zip"}) {
        auto [tx, rx] = rt::Watch<PackProgress>::channel(PackProgress{});
        const std::optional<modpack::packinfo::PackInfo> none;
        auto prepared = lib.run(modpack::prepare_modpack_from_vxlpack(lib.app, lib.root / archive, &none,
                                                                               lib.staging, std::move(tx), false));
        ASSERT_TRUE(prepared.ok()) << prepared.error().display_chain();
        EXPECT_EQ(prepared->version.modloaders.size(), 1u);
    }
    EXPECT_EQ(get(lib.staging / "instance/config/a.cfg"), "a");
    // The content of the client folder lands directly in the game directory, without the folder's
    // name.
    EXPECT_EQ(get(lib.staging / "instance/options.txt"), "client");
    EXPECT_FALSE(fs::exists(lib.staging / "instance/only.txt"));
    // Following the link would test its target. symlink_status tells whether the link itself was
    // written.
    EXPECT_FALSE(fs::exists(fs::symlink_status(lib.staging / "instance/link")));
    EXPECT_FALSE(fs::exists(lib.root / "escaped"));
}

// Overrides are all or nothing within the archive expansion budget: an entry
// claiming more than the budget fails the preparation, and the game directory
// is left as it was (what was written goes, what was replaced comes back).
TEST(PreparersTest, OverridesAreAllOrNothing) {
    Preparing lib;
    // This file stands in the way of the first override, so the run has something to replace and
    // later to put back.
    put(lib.staging / "instance/config/a.cfg", "mine");
    make_zip(lib.root / "big.mrpack", {{"modrinth.index.json", make_index({})},
                                       {"overrides/config/a.cfg", "pack"},
                                       {"overrides/config/b.cfg", "b"},
                                       {"overrides/mods/last.jar", "only ten b"}});
    // The last entry claims 3 GiB in its local header and in the central directory.
    std::string bytes = get(lib.root / "big.mrpack");
    // PK 3 4 marks a local header and PK 1 2 a central directory record. Searching backwards from
    // the first central record finds the local header of the last entry, and the next line finds
    // that entry's central record.
    const std::size_t local = bytes.rfind("PK\x03\x04", bytes.find("PK\x01\x02"));
    const std::size_t central = bytes.rfind("PK\x01\x02");
    // The uncompressed size lies 22 bytes into a local header and 24 bytes into a central record.
    // It is stored low byte first: 3 << 30 is 0xC0000000, written as 00 00 00 C0. Both places are
    // changed so that they agree.
    for (std::size_t at : {local + 22, central + 24})
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(((3u << 30) >> (8 * i)) & 0xff);
    put(lib.root / "big.mrpack", bytes);

    auto prepared = lib.mrpack(lib.root / "big.mrpack", std::nullopt);
    ASSERT_FALSE(prepared.ok());
    const auto* e = prepared.error().find<compression::ArchiveError>();
    ASSERT_NE(e, nullptr) << prepared.error().display_chain();
    EXPECT_EQ(e->kind(), compression::ArchiveErrorKind::TooLarge);
    // The failing entry is the last of the archive, after the overrides for a.cfg and b.cfg, so
    // the checks below cover a replaced file, a new file and a new folder.
    EXPECT_EQ(e->entry(), "overrides/mods/last.jar");
    EXPECT_EQ(get(lib.staging / "instance/config/a.cfg"), "mine");
    EXPECT_FALSE(fs::exists(lib.staging / "instance/config/b.cfg"));
    EXPECT_FALSE(fs::exists(lib.staging / "instance/mods"));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(lib.staging)) beside.push_back(entry.path().filename().string());
    // Nothing but the game directory may remain in staging, so a backup or temporary folder left
    // beside it would fail here.
    EXPECT_EQ(beside, std::vector<std::string>{"instance"});
}

TEST(PreparersTest, OwnFormatResolvesThroughBothPlatformsAndItsOverrides) {
    Preparing lib;
    const std::string a = "from modrinth", b = "from curseforge", c = "in the overrides";
    // The murmur value is a freely chosen label and not computed from the content. It must merely
    // agree with the fingerprint the fake CurseForge returns.
    auto hashes = [](const std::string& content, std::uint32_t murmur) {
        return v1::FileHashes{hex_digest(digest::Algorithm::Sha512, content), hex_digest(digest::Algorithm::Sha1, content),
                              murmur};
    };
    v1::Manifest manifest;
    manifest.name = "Own";
    manifest.dependencies.minecraft = "1.20.1";
    // An entry sets hashes and no path, so the place of a file has to come from a platform's
    // answer or from the overrides.
    for (const auto& h : {hashes(a, 1), hashes(b, 2), hashes(c, 3)})
        manifest.entries.push_back(v1::PackFile{serde::kind<v1::PackFileKind::Platform>, v1::PlatformFile{h}});
    make_zip(lib.root / "own.zip", {{"vxlpack.json", manifest.to_string_pretty()}, {"overrides/mods/c.jar", c}});

    mr::Version version;
    version.id = "va";
    version.files = {FakePlatforms::mr_file("a.jar", a, "http://h/a.jar")};
    // The answer is keyed by the SHA-512 of a and says nothing of the other two, which leaves b
    // and c to be found elsewhere.
    lib.modrinth.route("POST", "/v2/version_files",
                       FakeResponse::json(serde::to_string(
                           std::map<std::string, mr::Version>{{hex_digest(digest::Algorithm::Sha512, a), version}})));
    cf::FingerprintsMatchesResult matches;
    cf::FingerprintMatch match;
    match.file = FakePlatforms::cf_file(5, 6, "b.jar", b, "http://h/b.jar");
    // 2 is the murmur given to b above, and this equality ties the match to the manifest entry.
    match.file.file_fingerprint = 2;
    matches.exact_matches = {match};
    lib.curseforge.route("POST", "/v1/fingerprints", FakeResponse::json(FakePlatforms::cf_json(matches)));

    modpack::packinfo::PackInfo previous;
    previous.files["/mods/a.jar"] = hashes_of(a);
    previous.files["/mods/b.jar"] = hashes_of("an older b");  // same path, other content: not kept
    const std::optional<modpack::packinfo::PackInfo> prev = previous;
    auto [tx, rx] = rt::Watch<PackProgress>::channel(PackProgress{});
    auto prepared = lib.run(modpack::prepare_modpack_from_vxlpack(lib.app, lib.root / "own.zip", &prev,
                                                                           lib.staging, std::move(tx), false));
    ASSERT_TRUE(prepared.ok()) << prepared.error().display_chain();
    // Three files in the manifest give two downloads, because c is already supplied by the
    // overrides and needs no entry.
    ASSERT_EQ(prepared->entries.size(), 2u);
    EXPECT_EQ(prepared->entries[0].download.url, "http://h/a.jar");
    // The key is built from the file name Modrinth returned, and the recorded content is the same,
    // so the installed copy can be kept.
    EXPECT_EQ(prepared->entries[0].kept_key, std::optional<std::string>("/mods/a.jar"));
    EXPECT_EQ(prepared->entries[1].download.url, "http://h/b.jar");
    EXPECT_FALSE(prepared->entries[1].kept_key);
    EXPECT_EQ(get(lib.staging / "instance/mods/c.jar"), c);

    // A file found nowhere fails, naming the platform failure when there was one.
    lib.modrinth.route("POST", "/v2/version_files", FakeResponse::with_status(500));
    // The same manifest without its overrides leaves c with no source, so the preparation has to
    // fail.
    make_zip(lib.root / "missing.zip", {{"vxlpack.json", manifest.to_string_pretty()}});
    // The first sender was moved into the call above, so a second run needs a channel of its own.
    auto [tx2, rx2] = rt::Watch<PackProgress>::channel(PackProgress{});
    auto failed = lib.run(modpack::prepare_modpack_from_vxlpack(lib.app, lib.root / "missing.zip", &prev,
                                                                         lib.staging, std::move(tx2), true));
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().display_chain().find("Modrinth file resolution failed"), std::string::npos)
        << failed.error().display_chain();
}

TEST(PreparersTest, EmptyChecksumsCountAsAbsent) {
    cf::File file;
    // SHA-1 is preferred when present, but here it is empty, so the choice falls to MD5 instead of
    // returning a checksum no file could match.
    file.hashes = {{"", cf::HashAlgo::Sha1}, {"00ff", cf::HashAlgo::Md5}};
    auto checksum = modpack::curseforge_checksum(file);
    ASSERT_TRUE(checksum);
    EXPECT_EQ(checksum->kind, digest::Algorithm::Md5);
    // With nothing but an empty hash there is no checksum at all.
    file.hashes = {{"", cf::HashAlgo::Sha1}};
    EXPECT_FALSE(modpack::curseforge_checksum(file));
    // The preference does not depend on the order of the list: SHA-1 wins although MD5 comes
    // first.
    file.hashes = {{"ab", cf::HashAlgo::Md5}, {"cd", cf::HashAlgo::Sha1}};
    EXPECT_EQ(modpack::curseforge_checksum(file)->kind, digest::Algorithm::Sha1);
}

}  // namespace
}  // namespace tarnel::instance_test

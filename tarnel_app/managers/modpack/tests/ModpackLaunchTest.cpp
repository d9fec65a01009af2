// Launches that install a modpack: CurseForge and Modrinth packs named by
// `.setup/change-pack-version.json` and fetched from fakes of both platforms,
// a staged update that keeps what the user changed, and the work that stages
// below `temp` while a cache cleanup runs.

#include "tarnel_app/managers/modpack/ProcessModpack.hpp"

#include <cstring>

#include <sys/stat.h>

#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_app/managers/instance/creation/Initializers.hpp"
#include "tarnel_app/managers/installer/ResourceInstaller.hpp"
#include "tarnel_app/managers/modpack/tests/PlatformLibrary.hpp"
#include "tarnel_app/managers/settings/tests/CleanupHold.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_platforms/curseforge/Manifest.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"

namespace tarnel::instance_test {
namespace {

using domain::LaunchStateKind;

// Prepares the instance (no account) and returns why it failed, or "".
std::string prepare(PlatformLibrary& lib, InstanceId id) {
    // A refused request has no launch to wait for, so its own error chain is returned. Otherwise
    // `finish` runs the preparation to its end before the state is read.
    auto handle = lib.request(id, std::nullopt);
    if (!handle.ok()) return handle.error().display_chain();
    lib.finish(*handle);
    const auto state = lib.state(id);
    if (state.kind() != LaunchStateKind::Inactive) return "still running";
    // The inactive state carries just the id of the task that failed, and an empty optional means
    // success. The error text has to be looked up in the visual task manager below.
    const auto failed = state.get<LaunchStateKind::Inactive>().failed_task;
    if (!failed) return "";
    auto task = lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), *failed));
    if (task)
        if (const auto* f = std::get_if<domain::ProgressFailed>(&task->progress)) return f->error.display_chain();
    // Reached when the failed task is gone or its progress holds no error. The text must not be
    // empty, because callers take "" as success.
    return "failed";
}

// `put` creates `.setup` when it is absent and truncates an existing file, so a second call
// replaces the earlier request. Tests that add links or pipes to `.setup` rely on the folder this
// leaves behind.
void write_pack_version(const fs::path& instance_dir, const std::string& json) {
    put(instance_dir / ".setup" / "change-pack-version.json", json);
}

// Returns the keys of `packinfo.json` in sorted order, each followed by ";", so expectations don't
// depend on the order of the map. Keys start with "/" and are relative to the `instance` folder:
// `instance/mods/a.jar` appears as "/mods/a.jar;". A parse error comes back in angle brackets and
// so shows up in the failed comparison.
std::string pack_keys(const fs::path& instance_dir) {
    auto info = modpack::packinfo::parse_packinfo(get(instance_dir / "packinfo.json"));
    if (!info.ok()) return "<" + info.error().display() + ">";
    std::set<std::string> keys;
    for (const auto& [k, v] : info->files) keys.insert(k);
    std::string out;
    for (const auto& k : keys) out += k + ";";
    return out;
}

TEST(ModpackLaunch, CurseforgePackFromThePlatformInstallsIntoItsContentFolders) {
    PlatformLibrary lib;
    const auto id = lib.add_instance("cf", /*setup=*/true);
    const fs::path dir = lib.root / "instances" / "cf";

    cf::Manifest manifest;
    manifest.minecraft.version = "1.20.1";
    manifest.manifest_type = "minecraftModpack";
    manifest.name = "Pack";
    manifest.author = "someone";
    manifest.overrides = "overrides";
    // The first two numbers of each entry are project and file: {1, 11} is answered by `cf_mod(1)`
    // and `cf_file(1, 11)` in the batch routes below.
    manifest.files = {{1, 11, true}, {2, 22, true}};
    // Two entries must not be installed: one climbs out of the overrides folder with "..", the
    // other lies in a folder whose name merely starts with "overrides". A plain prefix test
    // without the slash would let the second through.
    make_zip(lib.root / "pack.zip", {{"manifest.json", manifest.to_string_pretty()},
                                     {"overrides/", ""},
                                     {"overrides/config/a.cfg", "cfg"},
                                     {"overrides/../evil.txt", "escaped"},
                                     {"overridesX/b.txt", "not an override"}});
    // The finished archive is read back so that the file record and the served body are built from
    // the same bytes; the launch compares the two by checksum.
    const std::string zip_bytes = get(lib.root / "pack.zip");
    auto pack = FakePlatforms::cf_file(100, 200, "pack.zip", zip_bytes, lib.serve("pack.zip", zip_bytes));
    lib.curseforge.route("GET", "/v1/mods/100/files/200", FakeResponse::json(FakePlatforms::cf_json(pack)));
    lib.curseforge.route("GET", "/v1/mods/100", FakeResponse::json(FakePlatforms::cf_json(FakePlatforms::cf_mod(100, cf::ClassId::Modpacks))));
    // The class of each project decides the target folder: project 1 is a mod and its file goes to
    // `mods`, project 2 is a resource pack and goes to `resourcepacks`. The manifest itself names
    // no folder.
    lib.curseforge.route("POST", "/v1/mods", FakeResponse::json(FakePlatforms::cf_json(std::vector<cf::Mod>{
                                                 FakePlatforms::cf_mod(1, cf::ClassId::Mods),
                                                 FakePlatforms::cf_mod(2, cf::ClassId::ResourcePacks)})));
    lib.curseforge.route("POST", "/v1/mods/files",
                         FakeResponse::json(FakePlatforms::cf_json(std::vector<cf::File>{
                             FakePlatforms::cf_file(1, 11, "a.jar", "jar a", lib.serve("a.jar", "jar a")),
                             FakePlatforms::cf_file(2, 22, "rp.zip", "pack rp", lib.serve("rp.zip", "pack rp"))})));
    // Project 100 and file 200 lead the launch to the two GET routes above, and from there to the
    // archive.
    write_pack_version(dir, R"({"platform":"Curseforge","project_id":100,"file_id":200})");

    ASSERT_EQ(prepare(lib, id), "");

    EXPECT_EQ(get(dir / "instance/mods/a.jar"), "jar a");
    EXPECT_EQ(get(dir / "instance/resourcepacks/rp.zip"), "pack rp");
    EXPECT_EQ(get(dir / "instance/config/a.cfg"), "cfg");
    // Joined to `instance`, the climbing entry would land next to `instance.json`; with the ".."
    // dropped it would land inside `instance`. Both places are checked.
    EXPECT_FALSE(fs::exists(dir / "instance/evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "instance/b.txt"));
    // Overrides and downloaded files share one record, and neither stray archive entry appears in
    // it.
    EXPECT_EQ(pack_keys(dir), "/config/a.cfg;/mods/a.jar;/resourcepacks/rp.zip;");
    EXPECT_NE(get(dir / ".install_audit/audit.txt").find(" - instance/mods/a.jar"), std::string::npos);
    // A successful launch consumes the request together with its staging folder, so another launch
    // would not install the pack again.
    EXPECT_FALSE(fs::exists(dir / ".setup"));
    auto config = instance::schema::parse_instance_config(get(dir / "instance.json"));
    ASSERT_TRUE(config.ok());
    ASSERT_TRUE(config->modpack);
    EXPECT_TRUE(config->modpack->locked);  // no earlier record
    EXPECT_EQ(config->game_configuration.version->get<domain::GameVersionKind::Standard>().release, "1.20.1");
}

// One version of a pack, kept as plain pairs so that a test can write v1 and v2 side by side as
// nested lists and the differences show.
struct ModrinthPack {
    std::vector<std::pair<std::string, std::string>> files;      // path, content (client files)
    std::vector<std::pair<std::string, std::string>> overrides;  // path inside overrides, content
};

// Serves `pack` as version `version_id` of project "proj".
void serve_mrpack(PlatformLibrary& lib, const std::string& version_id, const ModrinthPack& pack) {
    mr::ModpackIndex index;
    index.version_id = version_id;
    index.name = "Pack";
    index.dependencies.minecraft = "1.20.1";
    index.dependencies.fabric_loader = "0.15.0";
    for (const auto& [path, content] : pack.files) {
        mr::ModrinthFile f;
        f.path = path;
        // Both digests are computed from the content that is served, so a download passes
        // verification unless a test swaps the body afterwards.
        f.hashes.sha1 = hex_digest(digest::Algorithm::Sha1, content);
        f.hashes.sha512 = hex_digest(digest::Algorithm::Sha512, content);
        // The download is named by the last path component alone. `mods/a.jar` of v1 and of v2
        // therefore share one address, which lets `fetches("a.jar")` count across both versions.
        f.downloads = {lib.serve(fs::path(path).filename().string(), content)};
        f.file_size = static_cast<std::uint32_t>(content.size());
        index.files.push_back(f);
    }
    // Every pack gets one extra file whose environment must keep it out of an instance.
    // `server.jar` should appear neither in `mods` nor in the expected packinfo keys, although its
    // download would work.
    mr::ModrinthFile server_only;
    server_only.path = "mods/server.jar";
    server_only.env = mr::ModrinthFileEnvironment{mr::ModrinthEnvironmentSupport::Unsupported,
                                                  mr::ModrinthEnvironmentSupport::Required};
    server_only.downloads = {lib.serve("server.jar", "server")};
    index.files.push_back(server_only);
    std::vector<std::pair<std::string, std::string>> entries{{"modrinth.index.json", index.to_string_pretty()}};
    // Override paths are given without the archive's folder, so "config/o.cfg" becomes the entry
    // "overrides/config/o.cfg" and is installed as `instance/config/o.cfg`.
    for (const auto& [path, content] : pack.overrides) entries.emplace_back("overrides/" + path, content);
    const fs::path archive = lib.root / (version_id + ".mrpack");
    make_zip(archive, entries);
    const std::string bytes = get(archive);
    mr::Version version;
    version.id = version_id;
    version.project_id = "proj";
    version.name = version_id;
    // The first file of the version is a decoy with an address that serves nothing. A launch that
    // took the first file, rather than the `.mrpack`, would fail.
    version.files = {FakePlatforms::mr_file("ignored.txt", "x", "http://127.0.0.1:1/never", false),
                     FakePlatforms::mr_file(version_id + ".mrpack", bytes, lib.serve(version_id + ".mrpack", bytes))};
    lib.modrinth.route("GET", "/v2/version/" + version_id, FakeResponse::json(serde::to_string(version)));
}

// The Modrinth project "proj" of the packs `serve_mrpack` serves.
void serve_pack_project(PlatformLibrary& lib) {
    // Launches driven by a pack version file look the project up. Imported archives don't need it,
    // and one test checks that they send Modrinth no request.
    mr::Project project;
    project.id = "proj";
    project.title = "Pack";
    project.project_type = mr::ProjectType::Modpack;
    lib.modrinth.route("GET", "/v2/project/proj", FakeResponse::json(serde::to_string(project)));
}

// Each file stands for one case of the update: `a.jar` is unchanged, `gone.jar` is dropped,
// `b.jar` is new, and `o.cfg` is changed both by the pack and by the user.
TEST(ModpackLaunch, ModrinthPackUpdateKeepsUserChangesAndBookkeeping) {
    PlatformLibrary lib;
    serve_pack_project(lib);
    serve_mrpack(lib, "v1", {{{"mods/a.jar", "jar a"}, {"mods/gone.jar", "gone"}}, {{"config/o.cfg", "pack v1"}}});
    serve_mrpack(lib, "v2", {{{"mods/a.jar", "jar a"}, {"mods/b.jar", "jar b"}}, {{"config/o.cfg", "pack v2"}}});

    const auto id = lib.add_instance("mr", /*setup=*/true);
    const fs::path dir = lib.root / "instances" / "mr";
    write_pack_version(dir, R"({"platform":"Modrinth","project_id":"proj","version_id":"v1"})");
    ASSERT_EQ(prepare(lib, id), "");
    EXPECT_EQ(get(dir / "instance/mods/a.jar"), "jar a");
    EXPECT_FALSE(fs::exists(dir / "instance/mods/server.jar"));
    EXPECT_EQ(pack_keys(dir), "/config/o.cfg;/mods/a.jar;/mods/gone.jar;");
    auto config = instance::schema::parse_instance_config(get(dir / "instance.json"));
    ASSERT_TRUE(config.ok());
    // The pack declares Fabric as a dependency, which must arrive in the configuration as the
    // single mod loader.
    const auto& standard = config->game_configuration.version->get<domain::GameVersionKind::Standard>();
    EXPECT_EQ(standard.modloaders.size(), 1u);

    // The user edits a pack file; the instance is asked to move to v2, with
    // leftovers of an interrupted earlier staging in `.setup`.
    put(dir / "instance/config/o.cfg", "user edit");
    // The first launch removed `.setup`, so this creates it anew; the leftovers below are added
    // beside the new request.
    write_pack_version(dir, R"({"platform":"Modrinth","project_id":"proj","version_id":"v2"})");
    // The staging record names v1 while the request names v2. That mismatch must make the launch
    // discard what is staged, or `stale.jar` would be moved into the instance with the new files.
    put(dir / ".setup/staging-pack-version.json", R"({"platform":"Modrinth","project_id":"proj","version_id":"v1"})");
    put(dir / ".setup/staging/instance/mods/stale.jar", "from an older version");
    fs::create_directories(dir / ".setup/modpack-skip-overrides");

    ASSERT_EQ(prepare(lib, id), "");
    // One fetch over both launches: the second one found `a.jar` already installed with the
    // content that v2 asks for.
    EXPECT_EQ(lib.fetches("a.jar"), 1u);  // kept: not downloaded again
    EXPECT_EQ(get(dir / "instance/mods/a.jar"), "jar a");
    EXPECT_EQ(get(dir / "instance/mods/b.jar"), "jar b");
    EXPECT_FALSE(fs::exists(dir / "instance/mods/gone.jar"));
    EXPECT_FALSE(fs::exists(dir / "instance/mods/stale.jar"));
    // The file differs from what v1 installed, so it counts as the user's and wins over "pack v2".
    EXPECT_EQ(get(dir / "instance/config/o.cfg"), "user edit");
    // The kept file stays in the bookkeeping, so a later version can still replace it.
    EXPECT_EQ(pack_keys(dir), "/config/o.cfg;/mods/a.jar;/mods/b.jar;");
    // The audit explains each outcome: the override that was left alone, the file that v2 no
    // longer has, and the file that was added.
    const std::string audit = get(dir / ".install_audit/audit.txt");
    EXPECT_NE(audit.find(" - /config/o.cfg: modified by user"), std::string::npos) << audit;
    EXPECT_NE(audit.find("Files deleted:\n - /mods/gone.jar\n"), std::string::npos) << audit;
    EXPECT_NE(audit.find(" - instance/mods/b.jar"), std::string::npos) << audit;
}

// An update whose staging fails half way (a file where the new version needs
// a folder) and is tried again once the way is clear: the files the failed run
// had moved stay, and the audit holds only what the user did.
TEST(ModpackLaunch, RetriedUpdateKeepsWhatTheFailedRunMoved) {
    PlatformLibrary lib;
    serve_pack_project(lib);
    // `same.cfg` is identical in both versions and `o.cfg` differs, while the user edits neither.
    // Neither may therefore be taken for a user change after the failed run.
    serve_mrpack(lib, "v1", {{{"mods/a.jar", "jar a"}, {"mods/gone.jar", "gone"}},
                             {{"config/o.cfg", "pack v1"}, {"config/same.cfg", "same"}}});
    serve_mrpack(lib, "v2", {{{"mods/a.jar", "jar a"}, {"mods/b.jar", "jar b"}},
                             {{"config/o.cfg", "pack v2"}, {"config/same.cfg", "same"}, {"config/sub/new.cfg", "new"}}});
    const auto id = lib.add_instance("mr", /*setup=*/true);
    const fs::path dir = lib.root / "instances" / "mr";
    write_pack_version(dir, R"({"platform":"Modrinth","project_id":"proj","version_id":"v1"})");
    ASSERT_EQ(prepare(lib, id), "");

    // A regular file now sits at `config/sub`, where v2 needs a folder for `config/sub/new.cfg`.
    put(dir / "instance/config/sub", "in the way");
    put(dir / ".setup/change-pack-version.json", R"({"platform":"Modrinth","project_id":"proj","version_id":"v2"})");
    // The failure has to come from applying the staged files, not from an earlier step. Only then
    // may some files already be in the instance while the bookkeeping still describes v1.
    EXPECT_NE(prepare(lib, id).find("Failed to apply staged instance changes"), std::string::npos);
    // Just the obstacle is removed. The request and the staging stay as the failed run left them,
    // so the next launch continues from there.
    fs::remove(dir / "instance/config/sub");
    ASSERT_EQ(prepare(lib, id), "");

    EXPECT_EQ(get(dir / "instance/config/same.cfg"), "same");
    // If the failed run had already moved this file, its content no longer matches the v1 record.
    // The retry must recognise it as the pack's own work rather than a user edit.
    EXPECT_EQ(get(dir / "instance/config/o.cfg"), "pack v2");
    EXPECT_EQ(get(dir / "instance/config/sub/new.cfg"), "new");
    EXPECT_EQ(get(dir / "instance/mods/b.jar"), "jar b");
    EXPECT_FALSE(fs::exists(dir / "instance/mods/gone.jar"));
    EXPECT_EQ(pack_keys(dir), "/config/o.cfg;/config/same.cfg;/config/sub/new.cfg;/mods/a.jar;/mods/b.jar;");
    const std::string audit = get(dir / ".install_audit/audit.txt");
    // This phrase would mean that the retry mistook a file moved by the first run for something
    // the user had changed.
    EXPECT_EQ(audit.find("could not be replaced"), std::string::npos) << audit;
    // The deletion is still reported after the retry, whichever of the two runs carried it out.
    EXPECT_NE(audit.find("Files deleted:\n - /mods/gone.jar\n"), std::string::npos) << audit;
}

// The pack archive a platform names is verified like the files it lists: one
// that differs from the platform's checksum fails the launch and is not kept,
// and the next launch fetches it again.
TEST(ModpackLaunch, PackArchiveFromThePlatformIsVerified) {
    PlatformLibrary lib;
    serve_pack_project(lib);
    serve_mrpack(lib, "v1", {{{"mods/a.jar", "jar a"}}, {{"config/o.cfg", "cfg"}}});
    cf::Manifest manifest;
    manifest.minecraft.version = "1.20.1";
    manifest.manifest_type = "minecraftModpack";
    manifest.name = "Pack";
    manifest.author = "someone";
    manifest.overrides = "overrides";
    make_zip(lib.root / "pack.zip", {{"manifest.json", manifest.to_string_pretty()}, {"overrides/config/c.cfg", "cf"}});
    // The record describes the real archive, but the empty body is served just to obtain the
    // address. The loop below puts the actual bodies behind it.
    const auto pack = FakePlatforms::cf_file(100, 200, "pack.zip", get(lib.root / "pack.zip"), lib.serve("pack.zip", ""));
    lib.curseforge.route("GET", "/v1/mods/100/files/200", FakeResponse::json(FakePlatforms::cf_json(pack)));
    lib.curseforge.route("GET", "/v1/mods/100", FakeResponse::json(FakePlatforms::cf_json(FakePlatforms::cf_mod(100, cf::ClassId::Modpacks))));
    // The manifest lists no files, so the batch lookup has nothing to return and the pack consists
    // of its override alone.
    lib.curseforge.route("POST", "/v1/mods", FakeResponse::json(FakePlatforms::cf_json(std::vector<cf::Mod>{})));

    // `served` is both the archive's name below the root and the name it is served under.
    // `kept_as` is the name a launch stores it by in `.setup`, and `installed` is relative to the
    // `instance` folder.
    struct Case {
        const char* name;
        const char* served;
        const char* pack_version;
        const char* kept_as;
        const char* installed;
    };
    const Case cases[] = {
        {"cf", "pack.zip", R"({"platform":"Curseforge","project_id":100,"file_id":200})", "curseforge", "config/c.cfg"},
        {"mr", "v1.mrpack", R"({"platform":"Modrinth","project_id":"proj","version_id":"v1"})", "modrinth", "config/o.cfg"},
    };
    for (const auto& c : cases) {
        const std::string good = get(lib.root / c.served);
        std::string tampered = good;
        // Flipping the lowest bit of the middle byte keeps the length, so a size comparison can't
        // notice the change and the checksum has to.
        tampered[tampered.size() / 2] ^= 1;
        // Serving under the same name swaps the body behind the address that the platform's answer
        // already contains; the checksums in that answer stay those of the good archive.
        lib.serve(c.served, tampered);
        const auto id = lib.add_instance(c.name, /*setup=*/true);
        const fs::path dir = lib.root / "instances" / c.name;
        write_pack_version(dir, c.pack_version);

        const std::string failure = prepare(lib, id);
        EXPECT_NE(failure.find("checksum mismatch"), std::string::npos) << c.name << ": " << failure;
        // A rejected archive left here could be picked up by the next launch as already
        // downloaded.
        EXPECT_FALSE(fs::exists(dir / ".setup" / c.kept_as)) << c.name;
        EXPECT_FALSE(fs::exists(dir / "instance" / c.installed)) << c.name;

        lib.serve(c.served, good);
        // No new request is written before this launch: the one from the failed launch must still
        // be there, and the archive is fetched again with the good body.
        EXPECT_EQ(prepare(lib, id), "") << c.name;
        EXPECT_TRUE(fs::exists(dir / "instance" / c.installed)) << c.name;
    }
}

// The bookkeeping files a launch writes replace a link or a named pipe found
// in their place: nothing is written through the link, nothing waits on the pipe.
TEST(ModpackLaunch, BookkeepingWritesReplaceLinksAndPipes) {
    PlatformLibrary lib;
    serve_pack_project(lib);
    serve_mrpack(lib, "v1", {{{"mods/a.jar", "jar a"}}, {{"config/o.cfg", "cfg"}}});
    const std::string version = R"({"platform":"Modrinth","project_id":"proj","version_id":"v1"})";
    // Both links below point to this file. Opening one of them for writing would truncate it.
    put(lib.root / "outside.txt", "outside");

    const auto linked = lib.add_instance("linked", /*setup=*/true);
    const fs::path linked_dir = lib.root / "instances" / "linked";
    write_pack_version(linked_dir, version);
    // The link can be made because `write_pack_version` has just created `.setup`.
    fs::create_symlink(lib.root / "outside.txt", linked_dir / ".setup" / "staging-pack-version.json");
    fs::create_symlink(lib.root / "outside.txt", linked_dir / "tmp-packinfo.json");
    EXPECT_EQ(prepare(lib, linked), "");
    EXPECT_EQ(get(linked_dir / "instance/config/o.cfg"), "cfg");

    const auto piped = lib.add_instance("piped", /*setup=*/true);
    const fs::path piped_dir = lib.root / "instances" / "piped";
    write_pack_version(piped_dir, version);
    put(piped_dir / ".setup" / "staging-pack-version.json", version);  // no reset removes the pipes
    // Opening a named pipe for writing blocks until a reader opens it, so a launch that wrote
    // straight to this path would hang instead of failing.
    ASSERT_EQ(::mkfifo((piped_dir / ".setup" / "staging-packinfo.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((piped_dir / "tmp-packinfo.json").c_str(), 0600), 0);
    EXPECT_EQ(prepare(lib, piped), "");
    EXPECT_EQ(get(piped_dir / "instance/config/o.cfg"), "cfg");
    // The record is readable at its final name, so the pipe was replaced by a real file and not
    // merely moved along.
    EXPECT_EQ(pack_keys(piped_dir), "/config/o.cfg;/mods/a.jar;");

    // Checked after both launches. The launch through the links succeeded, yet none of its JSON
    // reached the target.
    EXPECT_EQ(get(lib.root / "outside.txt"), "outside");
}

// A new instance named `name` made from the Modrinth pack archive `archive`.
Result<InstanceId> import_mrpack(PlatformLibrary& lib, const fs::path& archive, const std::string& name) {
    instance::NewInstance spec;
    spec.group = lib.run(instance::get_default_group(lib.manager())).value();
    spec.name = name;
    // 1.19.2 without loaders deliberately differs from the 1.20.1 that the packs declare, so a
    // test can see whether the pack's version has replaced it.
    spec.version = instance::InstanceVersionSource{
        serde::kind<instance::InstanceVersionSourceKind::Version>,
        domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.19.2", {}}}};
    // The result is handed back unchecked, so each caller decides what a failed import means. The
    // launch that installs the pack is a separate step.
    return lib.run(instance::create_instance_ext(
        lib.manager(), spec, instance::pack_archive_initializer(instance::PackArchiveKind::Modrinth, archive)));
}

TEST(ModpackLaunch, ImportedPackArchiveIsInstalledOnTheFirstLaunch) {
    PlatformLibrary lib;
    serve_mrpack(lib, "v1", {{{"mods/a.jar", "jar a"}}, {{"config/o.cfg", "cfg"}}});
    const fs::path archive = lib.root / "v1.mrpack";
    auto created = import_mrpack(lib, archive, "Imported");
    ASSERT_TRUE(created.ok()) << created.error().display_chain();
    const fs::path dir = lib.root / "instances" / "Imported";
    // Creation just places a copy of the archive in `.setup`, under the name that a downloaded
    // Modrinth pack would have there. Unpacking and downloading are left to the first launch.
    EXPECT_EQ(get(dir / ".setup/modrinth"), get(archive));

    ASSERT_EQ(prepare(lib, *created), "");
    EXPECT_EQ(get(dir / "instance/mods/a.jar"), "jar a");
    EXPECT_EQ(get(dir / "instance/config/o.cfg"), "cfg");
    // The pack's version replaces the configured one; without a pack version file there is no pack record.
    auto config = instance::schema::parse_instance_config(get(dir / "instance.json"));
    EXPECT_EQ(config->game_configuration.version->get<domain::GameVersionKind::Standard>().release, "1.20.1");
    EXPECT_FALSE(config->modpack);
    // The index holds the full download addresses, so nothing has to be asked of the Modrinth API;
    // the jar comes from the file server.
    EXPECT_TRUE(lib.modrinth.requests().empty());
}

// The bytes of every file below `dir` but `except`.
std::uint64_t bytes_below(const fs::path& dir, const fs::path& except) {
    // Paths are compared as written, so `except` must be built from the same `dir` that is walked.
    // Folders add nothing to the total.
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path() != except) total += e.file_size();
    return total;
}

// A pack of 600 KB whose override expands to 600 MiB: refused before it is
// written when the archive lists that size, stopped within the budget when it
// lists less, and in both cases nothing of it is left.
TEST(ModpackLaunch, OverridesFarLargerThanThePackAreRefusedAndLeaveNothing) {
    PlatformLibrary lib;
    const fs::path archive = lib.root / "filler.mrpack";
    {
        mr::ModpackIndex index;
        index.version_id = "1";
        index.name = "Filler";
        index.dependencies.minecraft = "1.20.1";
        auto zip = compression::ZipWriter::create(archive).value();
        ASSERT_TRUE(zip.add_bytes("modrinth.index.json", index.to_string_pretty()).ok());
        ASSERT_TRUE(zip.add_bytes("overrides/config/a.cfg", "cfg").ok());
        // 600 MiB is 629145600 bytes. At no more than 64 KiB per call, the filler is asked at
        // least 9600 times, so the test never holds the expanded data in memory.
        std::uint64_t left = 600ull << 20;
        const std::string zeros(1 << 16, '\0');
        const compression::ZipWriter::Source filler = [&](char* buffer, std::size_t size) -> Result<std::size_t> {
            // Copies the smallest of what remains, what the buffer holds and what `zeros` offers.
            // Once `left` reaches 0 it returns 0, which ends the stream.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({left, size, zeros.size()}));
            std::memcpy(buffer, zeros.data(), n);
            left -= n;
            return n;
        };
        ASSERT_TRUE(zip.add_stream("overrides/filler.bin", filler, 600ull << 20).ok());
        ASSERT_TRUE(zip.finish().ok());
    }
    // Confirms that the zeros really shrank to under 1 MiB; otherwise the archive would not show a
    // small pack expanding far beyond its size.
    ASSERT_LT(fs::file_size(archive), 1u << 20);
    const std::string honest = get(archive);
    // The same archive claiming 10 bytes for the filler (local header, then central directory).
    std::string liar = honest;
    // The first occurrence of the name follows the 30-byte local header, whose uncompressed size
    // is at offset 22. The last follows the 46-byte central directory header, where it is at
    // offset 24. Going back 30 or 46 bytes from the name finds the header, and the four
    // little-endian bytes 10, 0, 0, 0 then read as 10.
    for (std::size_t at : {liar.find("overrides/filler.bin") - 30 + 22, liar.rfind("overrides/filler.bin") - 46 + 24})
        for (int i = 0; i < 4; ++i) liar[at + i] = static_cast<char>(i == 0 ? 10 : 0);

    // `bytes` is a reference, so the archives are not copied; `honest` and `liar` outlive the
    // loop. `refusal` ends right before the number in the message, which is parsed from there.
    struct Case {
        const char* name;
        const std::string& bytes;
        const char* refusal;
    };
    for (const Case& c : {Case{"Listed", honest, "the entries listed up to this one expand past the bound of "},
                          Case{"Lying", liar, "the archive expands past the bound of "}}) {
        put(archive, c.bytes);
        auto created = import_mrpack(lib, archive, c.name);
        // Importing succeeds for both archives, since it doesn't expand them. The refusal belongs
        // to the launch.
        ASSERT_TRUE(created.ok()) << created.error().display_chain();
        const std::string failure = prepare(lib, *created);
        const auto at = failure.find(c.refusal);
        // This must stop the test when the text is absent, because the position is used to cut out
        // the number below.
        ASSERT_NE(at, std::string::npos) << c.name << ": " << failure;
        EXPECT_NE(failure.find("overrides/filler.bin"), std::string::npos) << failure;
        // `stoull` reads the digits after the matched text and stops at the first other character.
        const std::uint64_t bound = std::stoull(failure.substr(at + std::strlen(c.refusal)));
        // The exact budget is left open; it must be at most 64 MiB, far below the 600 MiB of the
        // filler.
        EXPECT_LE(bound, 64u << 20) << c.name;
        const fs::path dir = lib.root / "instances" / c.name;
        // The stored archive is itself larger than 64 KiB, so it is left out of the sum. What
        // remains is room for small files such as the configuration, but not for a partly written
        // filler.
        EXPECT_LT(bytes_below(dir, dir / ".setup" / "modrinth"), 64u << 10) << c.name;
        EXPECT_FALSE(fs::exists(dir / ".setup/staging/instance/filler.bin")) << c.name;
    }
}

// A resource with nothing to fetch: its install only takes the instance.
struct NothingToFetch final : installer::ResourceInstaller {
    std::string id() const override { return "nothing"; }
    // An empty optional inside a successful result says that there is nothing to download, which
    // differs from a failure.
    rt::Task<Result<std::optional<net::Downloadable>>> downloadable(fs::path) override {
        co_return std::optional<net::Downloadable>();
    }
    fs::path get_install_path(const fs::path& dir) const override { return dir / "instance/mods/nothing.jar"; }
    rt::Task<Result<void>> post_process(fs::path) override { co_return ok(); }
    std::vector<installer::DependencyThunk> dependencies(AppHandle, InstanceId, const instance::Instance&,
                                                        platforms::ModChannel) const override {
        return {};
    }
    // Answering false keeps an already installed copy from being the reason why an install does
    // nothing.
    rt::Task<Result<bool>> is_already_installed(AppHandle, InstanceId) override { co_return false; }
    std::string display_name() const override { return "Nothing"; }
};

// While a pack installs, the instance's folder stays where the install
// writes and its game version stays what work relies on: a rename, a
// deletion, a copy and a content install are refused; a change that moves
// nothing (the notes) goes through and outlives the pack's own write of
// instance.json.
TEST(ModpackLaunch, AnInstanceWhosePackInstallsKeepsItsFolderAndTakesOtherChanges) {
    PlatformLibrary lib;
    // This registers immediate answers for both jars. The delayed routes must come afterwards to
    // take their place.
    serve_mrpack(lib, "v1", {{{"mods/a.jar", "jar a"}, {"mods/b.jar", "jar b"}}, {{"config/o.cfg", "cfg"}}});
    // Each file of the pack answers after a while: the install is under way meanwhile.
    for (const auto& [name, body] : {std::pair{"a.jar", "jar a"}, std::pair{"b.jar", "jar b"}})
        lib.files.route("GET", std::string("/files/") + name, FakeResponse{200, {}, body, std::chrono::milliseconds(3000)});
    auto created = import_mrpack(lib, lib.root / "v1.mrpack", "Imported");
    ASSERT_TRUE(created.ok()) << created.error().display_chain();
    const InstanceId id = *created;
    const fs::path dir = lib.root / "instances" / "Imported";

    // The launch is only requested here and finished much later, so that everything in between
    // happens while the pack installs.
    auto handle = lib.request(id, std::nullopt);
    ASSERT_TRUE(handle.ok()) << handle.error().display_chain();
    // The first file request proves that the install has begun. Its answer takes three seconds,
    // which is the window for the operations below.
    ASSERT_TRUE(lib.files.wait_for_requests(1, std::chrono::seconds(20))) << "the pack's files were never asked for";

    instance::InstanceUpdate rename;
    rename.instance = id;
    rename.name = "Renamed";
    auto renamed = lib.run(instance::update_instance(lib.manager(), rename));
    // The busy error is looked for by type, so a rename that fails for some other reason does not
    // pass.
    EXPECT_TRUE(!renamed.ok() && renamed.error().find<instance::InstanceBusyError>())
        << (renamed.ok() ? "renamed" : renamed.error().display_chain());
    auto deleted = lib.run(instance::_delete_instance(lib.manager(), id));
    EXPECT_FALSE(deleted.ok());
    // A refused deletion must also leave the folder as it was, not fail after removing part of it.
    EXPECT_TRUE(fs::exists(dir / "instance.json"));
    auto copied = lib.run(instance::duplicate_instance(lib.manager(), id, "Copy"));
    EXPECT_TRUE(!copied.ok() && copied.error().find<instance::InstanceBusyError>());
    // The resource needs no download, so the expected refusal can't be confused with a network
    // failure.
    auto installed = lib.run(installer::install_resource(lib.manager(), id, std::make_unique<NothingToFetch>(), false, std::nullopt));
    EXPECT_TRUE(!installed.ok() && installed.error().find<instance::InstanceBusyError>())
        << (installed.ok() ? "installed" : installed.error().display_chain());
    // Only the notes are set. Unlike a new name, they don't affect where the folder lies.
    instance::InstanceUpdate notes;
    notes.instance = id;
    notes.notes = "written while the pack installs";
    auto noted = lib.run(instance::update_instance(lib.manager(), notes));
    EXPECT_TRUE(noted.ok()) << noted.error().display_chain();

    lib.finish(*handle);
    EXPECT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
    // Besides the original there must be neither a "Renamed" folder nor a half-made "Copy" from
    // the refused operations.
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator(lib.root / "instances")) folders.push_back(e.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{"Imported"});
    EXPECT_EQ(get(dir / "instance/mods/a.jar"), "jar a");
    EXPECT_EQ(get(dir / "instance/mods/b.jar"), "jar b");
    auto config = instance::schema::parse_instance_config(get(dir / "instance.json"));
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->notes, "written while the pack installs");
    // The notes and the pack's version are both present, so the install's write changed its own
    // fields without restoring an older state of the rest.
    EXPECT_EQ(config->game_configuration.version->get<domain::GameVersionKind::Standard>().release, "1.20.1");

    // Once the preparation has ended, the rename goes through with everything in the folder.
    renamed = lib.run(instance::update_instance(lib.manager(), rename));
    ASSERT_TRUE(renamed.ok()) << renamed.error().display_chain();
    // The same update that was refused before now moves the folder, so the old path is gone.
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(get(lib.root / "instances/Renamed/instance/mods/b.jar"), "jar b");
}

TEST(ModpackLaunch, PackinfoHoldsTheDigestsOfTheInstalledFiles) {
    PlatformLibrary lib;
    serve_mrpack(lib, "v1", {{{"mods/a.jar", "jar a"}, {"mods/b.jar", "jar b"}}, {{"config/o.cfg", "cfg"}}});
    auto created = import_mrpack(lib, lib.root / "v1.mrpack", "Digests");
    ASSERT_TRUE(created.ok()) << created.error().display_chain();
    const fs::path dir = lib.root / "instances" / "Digests";
    // An interrupted earlier run left a file of the declared size but other
    // bytes in staging; the downloader takes it as it is, so the pack's
    // digest of that file is not what lies on disk.
    put(dir / ".setup/staging/instance/mods/b.jar", "jar X");

    // "jar X" and "jar b" are both five bytes long, so a check of the size alone accepts the
    // leftover and `b.jar` is installed with the other bytes.
    ASSERT_EQ(prepare(lib, *created), "");
    EXPECT_EQ(get(dir / "instance/mods/a.jar"), "jar a");
    auto info = modpack::packinfo::parse_packinfo(get(dir / "packinfo.json"));
    ASSERT_TRUE(info.ok()) << info.error().display();
    ASSERT_EQ(info->files.size(), 3u);
    // Each recorded digest is compared with the file on disk, not with the pack's index. The key
    // is appended as text because it starts with "/"; joined as a path it would count as absolute
    // and drop `dir`.
    for (const auto& [key, hashes] : info->files)
        EXPECT_EQ(hashes, hashes_of(get(dir / ("instance" + key)))) << key;
}

// Work that stages below the runtime's `temp` waits for a running cache
// cleanup before it puts anything there, and then ends as it would have.
TEST(ModpackLaunch, WorkInTempWaitsForACacheCleanup) {
    PlatformLibrary lib;
    serve_pack_project(lib);
    serve_mrpack(lib, "v1", {{{"mods/a.jar", "jar a"}}, {{"config/o.cfg", "cfg"}}});
    // A plain instance to copy from, and one with a pack request that waits for its first launch.
    const auto original = lib.add_instance("original");
    const auto packed = lib.add_instance("packed", /*setup=*/true);
    write_pack_version(lib.root / "instances" / "packed", R"({"platform":"Modrinth","project_id":"proj","version_id":"v1"})");

    // Turns any task with a result into one that yields "" or the error text, so all cases compare
    // alike. The task is a parameter and the lambda captures nothing, so the coroutine owns all it
    // uses after the lambda's call has returned.
    const auto outcome = [](auto task) -> rt::Task<std::string> {
        auto r = co_await std::move(task);
        co_return r.ok() ? std::string() : r.error().display_chain();
    };
    // Not a coroutine: the group lookup runs to its end here, before the work under test is built.
    const auto spec = [&](const std::string& name) {
        instance::NewInstance s;
        s.group = lib.run(instance::get_default_group(lib.manager())).value();
        s.name = name;
        s.version = instance::InstanceVersionSource{
            serde::kind<instance::InstanceVersionSourceKind::Version>,
            domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.20.1", {}}}};
        return s;
    };
    // Everything it needs is passed by value and kept in the coroutine's frame, since the
    // coroutine outlives the call that created it.
    const auto launched = [](launch::LaunchManagerRef m, InstanceId id, fs::path installed) -> rt::Task<std::string> {
        auto preparing = launch::prepare_game(m, id, std::nullopt, std::nullopt, false);
        auto handle = co_await std::move(preparing);
        if (!handle.ok()) co_return handle.error().display_chain();
        (void)co_await handle->done.recv();
        // `done` merely signals that the preparation has ended, not that it succeeded, so the
        // installed file decides the outcome.
        co_return fs::exists(installed) ? std::string() : "the pack was not installed";
    };
    const instance::InstanceInitializer nothing = [](fs::path) -> rt::Task<Result<void>> { co_return ok(); };
    struct Case {
        const char* name;
        // A function rather than a task, so each piece of work is created when its turn comes and
        // not while the table is built.
        std::function<rt::Task<std::string>()> work;
    };
    const std::vector<Case> cases = {
        {"instance creation", [&] { return outcome(instance::create_instance_ext(lib.manager(), spec("Made"), nothing)); }},
        {"import staging",
         [&] {
             return outcome(instance::create_instance_ext(
                 lib.manager(), spec("Imported"),
                 instance::pack_archive_initializer(instance::PackArchiveKind::Modrinth, lib.root / "v1.mrpack")));
         }},
        {"duplication", [&] { return outcome(instance::duplicate_instance(lib.manager(), original, "Copy")); }},
        {"modpack download",
         [&] { return launched(lib.launch_manager(), packed, lib.root / "instances/packed/instance/mods/a.jar"); }},
    };
    for (const auto& c : cases) {
        // The helper gets a way to run tasks and the work itself, and reports whether the work
        // waited for the cleanup and what it ended with. Both matter: work that waited but then
        // failed would not be enough.
        const auto held = tarnel::testing::run_under_cleanup([&](auto task) { return lib.run(std::move(task)); },
                                                             lib.app, c.work());
        EXPECT_TRUE(held.waited) << c.name;
        EXPECT_EQ(held.outcome, "") << c.name;
    }
    // Two instances were added at the start and three cases each created one: 2 + 3 = 5. The pack
    // launch installs into an instance that already exists.
    EXPECT_EQ(lib.registry()->size(), 5u);  // the two, made, imported and copied
}

}  // namespace
}  // namespace tarnel::instance_test

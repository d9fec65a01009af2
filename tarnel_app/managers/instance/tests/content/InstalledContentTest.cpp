#include "tarnel_app/managers/instance/InstalledContent.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/instance/ShaderLoader.hpp"
#include "tarnel_app/managers/instance/tests/modpack/PackFixture.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_app/managers/instance/tests/run/LaunchFixture.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"

namespace tarnel::instance_test {
namespace {

namespace mfc = db::mod_file_cache;
namespace mm = db::mod_metadata;

struct ContentLibrary : LaunchLibrary {
    InstanceId fabric(const std::string& name, bool locked = false) {
        return add_instance(name, false, [locked](domain::info::Instance& cfg) {
            cfg.game_configuration.version = domain::GameVersion{
                serde::kind<domain::GameVersionKind::Standard>,
                domain::StandardVersion{"1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, "0.15.0"}}}};
            if (locked)
                cfg.modpack = domain::ModpackInfo{
                    domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "v"}}, true};
        });
    }

    // A row for `filename` (and its file on disk); its id.
    std::string add_row(InstanceId id, const std::string& shortpath, const std::string& filename, bool enabled,
                        std::optional<std::string> modid, const std::string& addon_type = "mods") {
        const std::string meta_id = "meta-" + std::to_string(id.value) + "-" + filename;
        std::vector<mm::SetParam> extra;
        if (modid) extra.push_back(mm::modid.set(*modid));
        EXPECT_TRUE(run(client().mod_metadata().create(meta_id, 1, {1}, {2}, "fabric,bogus", std::move(extra)).exec()).ok());
        auto row = run(client()
                           .mod_file_cache()
                           .create(db::instance::id.equals(id.value), filename, 10, enabled, mm::id.equals(meta_id),
                                   {mfc::addon_type.set(addon_type)})
                           .exec());
        EXPECT_TRUE(row.ok()) << (row.ok() ? "" : row.error().display_chain());
        const auto folder = domain::get_folder_path(
            domain::addon_type_from_db_string(addon_type).value_or(domain::AddonType::Mods),
            rt_path::InstancePath(root / "instances" / shortpath));
        put(folder / (filename + (enabled ? "" : ".disabled")), filename);
        return row.ok() ? row->id : "";
    }

    std::vector<instance::Mod> mods(InstanceId id) {
        auto listed = run(instance::list_mods(manager(), id));
        EXPECT_TRUE(listed.ok()) << listed.error().display_chain();
        return listed.ok() ? *listed : std::vector<instance::Mod>{};
    }
};

TEST(InstalledContentTest, EnableDisableAndDeleteRenameAndRemoveTheFile) {
    ContentLibrary lib;
    const auto id = lib.fabric("one");
    const fs::path mods = lib.root / "instances/one/instance/mods";
    const auto row = lib.add_row(id, "one", "a.jar", true, "a");
    lib.drain_events();

    ASSERT_TRUE(lib.run(instance::enable_mod(lib.manager(), id, row, false)).ok());
    EXPECT_FALSE(fs::exists(mods / "a.jar"));
    EXPECT_TRUE(fs::exists(mods / "a.jar.disabled"));
    EXPECT_FALSE(lib.mods(id).at(0).enabled);
    EXPECT_EQ(lib.mods(id).at(0).filename, "a.jar");
    EXPECT_EQ(lib.run(instance::enable_mod(lib.manager(), id, row, false)).error().display(), "mod is already disabled");

    ASSERT_TRUE(lib.run(instance::enable_mod(lib.manager(), id, row, true)).ok());
    EXPECT_TRUE(fs::exists(mods / "a.jar"));
    put(mods / "a.jar.disabled", "both names");
    EXPECT_EQ(lib.run(instance::enable_mod(lib.manager(), id, row, true)).error().display(), "mod is already enabled");
    fs::remove(mods / "a.jar.disabled");

    ASSERT_TRUE(lib.run(instance::delete_mod(lib.manager(), id, row)).ok());
    EXPECT_FALSE(fs::exists(mods / "a.jar"));
    EXPECT_TRUE(lib.mods(id).empty());
    const auto events = lib.drain_events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "instance.getInstanceMods " + std::to_string(id.value)), 3);
}

TEST(InstalledContentTest, ModIdsOfAnotherInstanceAreRefused) {
    ContentLibrary lib;
    const auto mine = lib.fabric("mine");
    const auto other = lib.fabric("other");
    const auto theirs = lib.add_row(other, "other", "theirs.jar", true, std::nullopt);

    for (bool enabled : {false, true}) {
        auto r = lib.run(instance::enable_mod(lib.manager(), mine, theirs, enabled));
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find<instance::InvalidInstanceModIdError>(), nullptr);
    }
    auto removed = lib.run(instance::delete_mod(lib.manager(), mine, theirs));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().display(),
              "invalid mod id '" + theirs + "' given for instance '" + std::to_string(mine.value) + "'");
    EXPECT_TRUE(fs::exists(lib.root / "instances/other/instance/mods/theirs.jar"));
    EXPECT_EQ(lib.mods(other).size(), 1u);
}

TEST(InstalledContentTest, LockedPackRefusesChanges) {
    ContentLibrary lib;
    const auto id = lib.fabric("locked", /*locked=*/true);
    const auto row = lib.add_row(id, "locked", "a.jar", true, std::nullopt);
    EXPECT_EQ(lib.run(instance::enable_mod(lib.manager(), id, row, false)).error().display(), "Modpack is locked");
    EXPECT_EQ(lib.run(instance::delete_mod(lib.manager(), id, row)).error().display(), "Modpack is locked");
    EXPECT_EQ(lib.run(instance::ensure_modpack_not_locked(lib.manager(), id)).error().display(), "Modpack is locked");
    EXPECT_TRUE(fs::exists(lib.root / "instances/locked/instance/mods/a.jar"));
}

TEST(InstalledContentTest, ListingFlagsDuplicatesAndUpdates) {
    ContentLibrary lib;
    const auto id = lib.fabric("list");
    lib.add_row(id, "list", "a.jar", true, "same");
    lib.add_row(id, "list", "b.jar", true, "same");
    lib.add_row(id, "list", "c.jar", false, "other");
    lib.add_row(id, "list", "d.zip", true, std::nullopt, "unknown-type");
    const std::string upd = "meta-" + std::to_string(id.value) + "-a.jar";
    ASSERT_TRUE(lib.run(lib.client()
                            .curse_forge_mod_cache()
                            .create(1, 10, 100, "A", "1.0", "a", "", "", 2,
                                    "1.20.1,fabric,beta;1.20.1,fabric,stable;1.20.1,forge", {}, mm::id.equals(upd))
                            .exec())
                    .ok());

    auto listed = lib.mods(id);
    ASSERT_EQ(listed.size(), 4u);
    std::map<std::string, instance::Mod> by_name;
    for (auto& m : listed) by_name[m.filename] = m;
    EXPECT_TRUE(by_name["a.jar"].is_duplicate);
    EXPECT_TRUE(by_name["b.jar"].is_duplicate);
    EXPECT_FALSE(by_name["c.jar"].is_duplicate);
    EXPECT_EQ(by_name["d.zip"].addon_type, domain::AddonType::Mods);
    EXPECT_TRUE(by_name["a.jar"].has_update);
    EXPECT_FALSE(by_name["b.jar"].has_update);
    ASSERT_TRUE(by_name["a.jar"].metadata);
    EXPECT_EQ(by_name["a.jar"].metadata->modloaders, std::vector<domain::ModLoaderType>{domain::ModLoaderType::Fabric});

    // Only the stable channel may update: the stable path still offers one; beta alone would not.
    const std::vector<std::pair<std::string, std::string>> pairs{{"1.20.1", "fabric"}};
    const std::vector<domain::ModChannelWithUsage> beta_only{{platforms::ModChannel::Beta, true},
                                                             {platforms::ModChannel::Stable, false}};
    EXPECT_TRUE(instance::update_paths_offer_update("1.20.1,fabric,beta", pairs, beta_only));
    EXPECT_FALSE(instance::update_paths_offer_update("1.20.1,fabric,stable;1.20.1,fabric,Beta;1.20.1,fabric", pairs,
                                                     beta_only));
    EXPECT_FALSE(instance::update_paths_offer_update("1.20.1,forge,beta", pairs, beta_only));
}

TEST(InstalledContentTest, ShaderLoaderRecommendation) {
    using instance::ShaderLoaderKind;
    for (const auto& [id, kind] : std::vector<std::pair<std::string, std::optional<ShaderLoaderKind>>>{
             {"Iris", ShaderLoaderKind::Iris}, {"IRIS", ShaderLoaderKind::Iris}, {"OptiFabric", ShaderLoaderKind::OptiFine},
             {"oculus", ShaderLoaderKind::Oculus}, {"iris-fabric", std::nullopt}, {" iris", std::nullopt}})
        EXPECT_EQ(instance::match_shader_loader_modid(id), kind) << id;

    ContentLibrary lib;
    const auto fabric = lib.fabric("shaders");
    lib.add_row(fabric, "shaders", "iris.jar", false, "iris");  // disabled: does not count
    auto recommended = lib.run(instance::check_shader_requirements(lib.manager(), fabric));
    ASSERT_TRUE(recommended.ok()) << recommended.error().display_chain();
    EXPECT_EQ(serde::to_string(*recommended),
              R"({"kind":"RecommendLoader","recommended":"Iris","modloader_type":"Fabric","mc_version":"1.20.1",)"
              R"("loader_modrinth_id":"YL57xq9U"})");
    lib.add_row(fabric, "shaders", "oculus.jar", true, "Oculus");
    EXPECT_EQ(serde::to_string(*lib.run(instance::check_shader_requirements(lib.manager(), fabric))),
              R"({"kind":"LoaderPresent","loader":"Oculus"})");

    const auto vanilla = lib.add_instance("plain");
    EXPECT_EQ(serde::to_string(*lib.run(instance::check_shader_requirements(lib.manager(), vanilla))),
              R"({"kind":"RequiresModloader"})");
}

}  // namespace
}  // namespace tarnel::instance_test

/*
 * Drives the import manager through its free functions. `set_scan_target` hands a target to a
 * background task, `scan_status` is polled until the scan has ended, and `begin_import` takes an
 * index into the results. The task has to be launched before a target is accepted, and a target
 * has to be set before an import. Other tests check how a status is turned into the UI's form and
 * which sources have an importer.
 */
#include "tarnel_app/managers/importer/InstanceImportManager.hpp"

#include "tarnel_app/managers/importer/tests/ImportFixture.hpp"

namespace tarnel::importer_test {
namespace {

// Adds the manager's calls to the import library. The background task is not started by the
// constructor, so a test can also look at the manager without it.
struct ManagerLibrary : ImportLibrary {
    ImportManagerRef imports() { return import_manager(app); }
    void launch() {
        // The handle is passed as a parameter, not captured: parameters are copied into the
        // coroutine's frame, while captures live in the lambda object and die with it.
        run([](AppHandle app) -> rt::Task<bool> {
            launch_background_tasks(import_manager(app));
            co_return true;
        }(app));
    }
    ScanStatus status() { return run(scan_status(imports())); }
    // Waits until the scan has ended with `count` entries.
    ScanStatus scanned(std::size_t count) {
        // Declared outside the lambda so that the failure message and the caller both get the
        // status polled last. The count matters as well as `scanning`: a manager that has not
        // begun its first scan is also not scanning, but has no entries.
        ScanStatus last;
        EXPECT_TRUE(eventually([&] {
            last = status();
            return !last.scanning && last.status.entries.size() == count;
        })) << "entries: " << last.status.entries.size();
        return last;
    }
};

// The UI's form of a status: a single-result scan that recorded nothing yet
// has no result, and every entry of a list stays, in order.
TEST(ImportManagerTest, ScanResultsAsTheUiReadsThem) {
    // The two entries hold different variant alternatives, so `index()` is enough to tell them
    // apart below. The translation key is arbitrary, as no check reads it.
    const ImportEntry valid = ImportableInstance{"a.zip", "A"};
    const ImportEntry invalid = InvalidImportEntry{"b", domain::Translation::of<domain::TranslationKey::CacheCleanup>()};
    struct Case {
        const char* name;
        ImportScanStatus status;
        ScanResultKind kind;
        std::size_t entries;
    } cases[] = {
        {"nothing", {ResultShape::NoResults, {}}, ScanResultKind::NoResults, 0},
        {"single, not yet found", {ResultShape::SingleResult, {}}, ScanResultKind::NoResults, 0},
        {"single", {ResultShape::SingleResult, {valid}}, ScanResultKind::SingleResult, 1},
        {"empty list", {ResultShape::MultiResult, {}}, ScanResultKind::MultiResult, 0},
        {"list", {ResultShape::MultiResult, {invalid, valid}}, ScanResultKind::MultiResult, 2},
    };
    for (auto& c : cases) {
        const auto result = ScanResult::of(c.status);
        EXPECT_EQ(result.kind(), c.kind) << c.name;
        // `get_if` yields null for the other kinds, so each block runs just for the cases of its
        // own kind.
        if (const auto* list = result.get_if<ScanResultKind::MultiResult>()) {
            ASSERT_EQ(list->size(), c.entries) << c.name;
            // Compared position by position: for "list" the invalid entry must stay first, and
            // neither entry may be dropped.
            for (std::size_t i = 0; i < list->size(); ++i)
                EXPECT_EQ((*list)[i].index(), c.status.entries[i].index()) << c.name << " " << i;
        }
        if (const auto* one = result.get_if<ScanResultKind::SingleResult>()) {
            EXPECT_EQ(std::get<ImportableInstance>(*one).filename, "a.zip") << c.name;
        }
    }
}

TEST(ImportManagerTest, BeforeTheBackgroundTaskNothingIsAccepted) {
    // `launch` is left out on purpose, so no task is there to receive a target.
    ManagerLibrary lib;
    auto published = set_scan_target(lib.imports(), Entity::VXLPack, lib.sources);
    ASSERT_FALSE(published.ok());
    EXPECT_EQ(published.error().display(), "import scanning background task has died");
    EXPECT_EQ(clear_scan_target(lib.imports()).error().display(), "import scanning background task has died");
    // Reading the status works without the task and shows an idle manager.
    const auto status = lib.status();
    EXPECT_FALSE(status.scanning);
    EXPECT_EQ(status.status.shape, ResultShape::NoResults);
    // The import fails for another reason than the calls above: it looks for a target, and none
    // was stored by the refused call.
    auto imported = lib.run(begin_import(lib.imports(), 0, std::nullopt));
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error().display(), "scan target is not set");
}

TEST(ImportManagerTest, ScansTheLatestTargetAndImportsFromIt) {
    ManagerLibrary lib;
    lib.launch();
    // The pack must be on disk before the target is set, because the scan may start at once.
    const fs::path pack = lib.sources / "a.vxlpack";
    write_zip(pack, {{"vxlpack.json", vxlpack_manifest("Managed")}});

    // A source without an importer leaves the manager idle; the next target is handled.
    ASSERT_TRUE(set_scan_target(lib.imports(), Entity::Technic, lib.sources).ok());
    // Success here means that the target was accepted, not that it can be scanned: the call for
    // `Technic` succeeds too.
    ASSERT_TRUE(set_scan_target(lib.imports(), Entity::VXLPack, pack).ok());
    auto status = lib.scanned(1);
    EXPECT_EQ(status.status.shape, ResultShape::SingleResult);
    EXPECT_EQ(shown(status.status), (std::vector<std::string>{"a.vxlpack=Managed"}));

    // The given name replaces `Managed` from the manifest, as the list of instances shows
    // afterwards.
    auto id = lib.run(begin_import(lib.imports(), 0, std::string("From Manager")));
    ASSERT_TRUE(id.ok()) << id.error().display_chain();
    // This import does not go through `ImportLibrary::import`, which would have waited by itself.
    lib.settle();
    EXPECT_EQ(lib.instance_names(), (std::vector<std::string>{"From Manager"}));
    // The results stay after an import.
    EXPECT_EQ(lib.status().status.entries.size(), 1u);

    ASSERT_TRUE(clear_scan_target(lib.imports()).ok());
    // The background task carries out the clearing, so the old results may still be visible for a
    // moment. The import below is tried after they are gone.
    EXPECT_TRUE(lib.eventually([&] { return lib.status().status.shape == ResultShape::NoResults; }));
    EXPECT_EQ(lib.run(begin_import(lib.imports(), 0, std::nullopt)).error().display(), "scan target is not set");
}

TEST(ImportManagerTest, ANewTargetReplacesARunningScan) {
    ManagerLibrary lib;
    lib.launch();
    // All forty folders hold a complete config, so this scan would end with forty entries if it
    // were left to finish.
    const fs::path many = lib.sources / "many";
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 40; ++i)
        put(many / ("I" + std::to_string(i)) / "config.json",
            R"({"loader":{"loaderType":"forge","mcVersion":"1.20.1"}})");
#pragma GCC diagnostic pop
    const fs::path few = lib.sources / "few";
    write_zip(few / "x.zip", {{"manifest.json", cf_manifest("Only")}});

    ASSERT_TRUE(set_scan_target(lib.imports(), Entity::LegacyVexlar, many).ok());
    // Set without waiting for the first scan. Had entries of `many` been mixed in, the result
    // would not be the single `x.zip`.
    ASSERT_TRUE(set_scan_target(lib.imports(), Entity::CurseForgeZip, few).ok());
    auto status = lib.scanned(1);
    EXPECT_EQ(shown(status.status), (std::vector<std::string>{"x.zip=Only"}));

    // The same target again starts over with a fresh importer and the same results.
    ASSERT_TRUE(set_scan_target(lib.imports(), Entity::CurseForgeZip, few).ok());
    EXPECT_EQ(shown(lib.scanned(1).status), (std::vector<std::string>{"x.zip=Only"}));
}

TEST(ImportManagerTest, SourcesWithoutAnImporterSayNotImplemented) {
    // Casting each number relies on the enumerators running from 0 up to `VXLPack` without gaps. A
    // source added after `VXLPack` would not be visited.
    for (int i = 0; i <= static_cast<int>(Entity::VXLPack); ++i) {
        const auto entity = static_cast<Entity>(i);
        auto importer = create_importer(entity);
        // Has to be kept in step with `create_importer`: a source that gains an importer must be
        // added here.
        const bool has = entity == Entity::LegacyVexlar || entity == Entity::CurseForgeZip ||
                         entity == Entity::CurseForge || entity == Entity::MRPack || entity == Entity::VXLPack;
        EXPECT_EQ(importer.ok(), has) << entity_name(entity);
        if (!has) {
            EXPECT_EQ(importer.error().display(), "Importer for " + std::string(entity_name(entity)) + " is not implemented");
        }
        // Holds for sources without an importer too, and requires that no two sources share a
        // name.
        EXPECT_EQ(entity_from_name(entity_name(entity)), entity);
    }
}

}  // namespace
}  // namespace tarnel::importer_test

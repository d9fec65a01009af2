/*
 * Checks how a stored settings row, whose columns hold texts, integers and flags, turns into the
 * settings object that goes out as JSON, and which channel lists pass validation. The conversion
 * tests start from one well-formed row, alter it and compare the JSON or the error text, so they
 * need neither a database nor a running app. Bad text has two outcomes: some columns fail the
 * whole conversion, while others fall back to null, a default or an empty list. List validation is
 * called directly and is stricter than the reading of stored lists, which fills gaps and keeps
 * repeats.
 */
#include "tarnel_app/managers/settings/RowText.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::settings {
namespace {

namespace row = repos::db::app_configuration;

// A row as the seeding writes it.
row::Data seeded() {
    // Columns not assigned here keep what a fresh Data holds. The first test shows them reading
    // back as null, false or empty text, for example reducedMotion as false and javaCustomArgs as
    // "".
    row::Data r;
    r.theme = "main";
    r.language = "english";
    r.discord_integration = true;
    r.release_channel = "stable";
    r.concurrent_downloads = 10;
    r.download_dependencies = true;
    r.instances_tile_size = 2;
    r.instances_group_by_asc = true;
    r.instances_duplicate_favorites = true;
    r.show_featured = true;
    r.deletion_through_recycle_bin = true;
    r.launcher_action_on_game_launch = "none";
    r.show_app_close_warning = true;
    r.xmx = 4096;
    r.xms = 1024;
    r.auto_manage_java_system_profiles = true;
    // Comma-separated pairs of channel and update flag. Order matters, because the channel array
    // read from this text follows it.
    r.mod_channels = "stable:true,beta:true,alpha:true";
    return r;
}

// The baseline for the table test below: if the seeded row itself stopped converting, the cases
// there that expect a value would fail for a reason unrelated to the column they change.
TEST(SettingsFromRow, SeededRowReadsAsDefaults) {
    auto s = settings_from_row(seeded());
    ASSERT_TRUE(s.ok()) << s.error().display();
    // The whole text is compared, so a renamed, added or reordered key fails here as well as a
    // changed value.
    EXPECT_EQ(serde::to_string(*s),
              R"({"theme":"main","language":"english","reducedMotion":false,"discordIntegration":true,)"
              R"("releaseChannel":"stable","concurrentDownloads":10,"downloadDependencies":true,)"
              R"("launcherActionOnGameLaunch":"none","showAppCloseWarning":true,"showFeatured":true,)"
              R"("instancesSortBy":null,"instancesSortByAsc":false,"instancesGroupBy":null,"instancesGroupByAsc":true,)"
              R"("instancesDuplicateFavorites":true,"instancesTileSize":2,"deletionThroughRecycleBin":true,"xmx":4096,)"
              R"("xms":1024,"preLaunchHook":null,"wrapperCommand":null,"postExitHook":null,"gameResolution":null,)"
              R"("javaCustomArgs":"","autoManageJavaSystemProfiles":true,"modSources":{"channels":[)"
              R"({"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":true},)"
              R"({"channel":"Alpha","allow_updates":true}],"platform_blacklist":[]},"termsAndPrivacyAccepted":false,)"
              R"("vxlAccountId":null})");
}

// Each case changes one column of the seeded row; `key` is the wire key read
// back, `wire` its JSON (or `error` the conversion's text).
TEST(SettingsFromRow, ColumnTexts) {
    // Release channel, sort and group texts match in any letter case but otherwise exactly:
    // LAST_PLAYED gives lastPlayed, while the wire spelling lastPlayed lacks the underscore and is
    // refused, and the leading blank in " beta" is not trimmed away. The launch action must match
    // in case too, so QuitApp fails.
    struct Case {
        const char* name;
        // A resolution that cannot be read becomes null instead of an error. The text is split at
        // the colon and then at the x, and further pieces are ignored, so custom:800x600x2 and
        // custom:800x600:extra both give 800 by 600. A leading plus is accepted and a minus is
        // not; 70000 is too large, although 65535 still makes the round trip in the manager's
        // tests.
        std::function<void(row::Data&)> change;
        // Null in the cases that expect an error, since there is then no settings object to look
        // into.
        const char* key;
        // Channels absent from a readable list are added at its end with updates off, in the order
        // Stable, Beta, Alpha: beta:true reads as Beta on, Stable off, Alpha off. Repeats stay, so
        // stable:true,stable:false gives four entries. One bad piece, such as the empty one after
        // a trailing comma, discards the whole list, and the default with all three on replaces
        // even a valid stable:false beside it.
        const char* wire;
        // Null marks a case that must convert. The platform blacklist has no error case of its
        // own: empty pieces are dropped, repeats are kept, and the unmatched spelling CurseForge
        // leaves an empty list.
        const char* error;
    } cases[] = {
        {"channel any case", [](row::Data& r) { r.release_channel = "BETA"; }, "releaseChannel", R"("beta")", nullptr},
        {"channel mixed case", [](row::Data& r) { r.release_channel = "Alpha"; }, "releaseChannel", R"("alpha")", nullptr},
        {"channel blank", [](row::Data& r) { r.release_channel = " beta"; }, nullptr, nullptr, "Invalid release channel"},
        {"channel wire form only", [](row::Data& r) { r.release_channel = "nightly"; }, nullptr, nullptr,
         "Invalid release channel"},
        {"sort upper", [](row::Data& r) { r.instances_sort_by = "LAST_PLAYED"; }, "instancesSortBy", R"("lastPlayed")", nullptr},
        {"sort wire text", [](row::Data& r) { r.instances_sort_by = "lastPlayed"; }, nullptr, nullptr, "Invalid sort by"},
        {"group mixed", [](row::Data& r) { r.instances_group_by = "Game_Version"; }, "instancesGroupBy", R"("gameVersion")", nullptr},
        {"group bad", [](row::Data& r) { r.instances_group_by = "platform"; }, nullptr, nullptr, "Invalid group by"},
        {"action exact", [](row::Data& r) { r.launcher_action_on_game_launch = "hideWindow"; }, "launcherActionOnGameLaunch",
         R"("hideWindow")", nullptr},
        {"action case", [](row::Data& r) { r.launcher_action_on_game_launch = "QuitApp"; }, nullptr, nullptr,
         "Invalid action on game launch"},
        {"standard", [](row::Data& r) { r.game_resolution = "standard:1920x1080"; }, "gameResolution",
         R"({"type":"Standard","value":[1920,1080]})", nullptr},
        {"plus sign", [](row::Data& r) { r.game_resolution = "custom:+800x600"; }, "gameResolution",
         R"({"type":"Custom","value":[800,600]})", nullptr},
        {"extra x", [](row::Data& r) { r.game_resolution = "custom:800x600x2"; }, "gameResolution",
         R"({"type":"Custom","value":[800,600]})", nullptr},
        {"extra colon", [](row::Data& r) { r.game_resolution = "custom:800x600:extra"; }, "gameResolution",
         R"({"type":"Custom","value":[800,600]})", nullptr},
        {"type case", [](row::Data& r) { r.game_resolution = "Custom:800x600"; }, "gameResolution", "null", nullptr},
        {"too wide", [](row::Data& r) { r.game_resolution = "custom:70000x600"; }, "gameResolution", "null", nullptr},
        {"no height", [](row::Data& r) { r.game_resolution = "custom:800"; }, "gameResolution", "null", nullptr},
        {"no width", [](row::Data& r) { r.game_resolution = "custom:x600"; }, "gameResolution", "null", nullptr},
        {"minus", [](row::Data& r) { r.game_resolution = "custom:-8x600"; }, "gameResolution", "null", nullptr},
        {"unknown type", [](row::Data& r) { r.game_resolution = "wide:800x600"; }, "gameResolution", "null", nullptr},
        {"no colon", [](row::Data& r) { r.game_resolution = "800x600"; }, "gameResolution", "null", nullptr},
        // A list that cannot be read (an empty piece is a piece like any other,
        // and has no colon) reads as the default one.
        {"no channels", [](row::Data& r) { r.mod_channels = ""; }, "modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":true},)"
         R"({"channel":"Alpha","allow_updates":true}],"platform_blacklist":[]})",
         nullptr},
        {"empty piece", [](row::Data& r) { r.mod_channels = "beta:true,,stable:false"; }, "modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":true},)"
         R"({"channel":"Alpha","allow_updates":true}],"platform_blacklist":[]})",
         nullptr},
        {"trailing comma", [](row::Data& r) { r.mod_channels = "beta:true,stable:false,"; }, "modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":true},)"
         R"({"channel":"Alpha","allow_updates":true}],"platform_blacklist":[]})",
         nullptr},
        {"one channel", [](row::Data& r) { r.mod_channels = "beta:true"; }, "modSources",
         R"({"channels":[{"channel":"Beta","allow_updates":true},{"channel":"Stable","allow_updates":false},)"
         R"({"channel":"Alpha","allow_updates":false}],"platform_blacklist":[]})",
         nullptr},
        {"repeats kept", [](row::Data& r) { r.mod_channels = "stable:true,stable:false"; }, "modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Stable","allow_updates":false},)"
         R"({"channel":"Beta","allow_updates":false},{"channel":"Alpha","allow_updates":false}],"platform_blacklist":[]})",
         nullptr},
        {"updates case", [](row::Data& r) { r.mod_channels = "stable:TRUE"; }, "modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":true},)"
         R"({"channel":"Alpha","allow_updates":true}],"platform_blacklist":[]})",
         nullptr},
        {"channel case", [](row::Data& r) { r.mod_channels = "Stable:true"; }, "modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":true},)"
         R"({"channel":"Alpha","allow_updates":true}],"platform_blacklist":[]})",
         nullptr},
        {"no updates part", [](row::Data& r) { r.mod_channels = "stable"; }, "modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":true},)"
         R"({"channel":"Alpha","allow_updates":true}],"platform_blacklist":[]})",
         nullptr},
        {"platforms", [](row::Data& r) { r.mod_platform_blacklist = "curseforge,,modrinth,curseforge"; }, "modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":true},)"
         R"({"channel":"Alpha","allow_updates":true}],"platform_blacklist":["Curseforge","Modrinth","Curseforge"]})",
         nullptr},
        {"platform case", [](row::Data& r) { r.mod_platform_blacklist = "CurseForge"; }, "modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":true},)"
         R"({"channel":"Alpha","allow_updates":true}],"platform_blacklist":[]})",
         nullptr},
        {"earliest column wins", [](row::Data& r) {
             // The release channel is changed last here, yet its error is the one expected, so the
             // order in which the conversion reads the columns decides, not the order of these
             // assignments.
             r.launcher_action_on_game_launch = "x";
             r.mod_platform_blacklist = "x";
             r.release_channel.assign(1, 'x');  // not a literal: GCC 12 misjudges its size here
         }, nullptr, nullptr, "Invalid release channel"},
    };
    for (const auto& c : cases) {
        // A fresh row for each case keeps one case's change out of the next; the conversion below
        // also takes the row by move.
        auto r = seeded();
        c.change(r);
        auto s = settings_from_row(std::move(r));
        // Error cases must leave the loop body here, because their key and wire are null and the
        // last check would use both.
        if (c.error) {
            ASSERT_FALSE(s.ok()) << c.name;
            EXPECT_EQ(s.error().display(), c.error) << c.name;
            continue;
        }
        // A failed ASSERT ends the whole test, so the settings object is not read when the
        // conversion gave an error; the cases after it do not run either.
        ASSERT_TRUE(s.ok()) << c.name << ": " << s.error().display();
        // Comparing dumped text also fixes the key order inside nested objects, such as type
        // before value in a resolution.
        EXPECT_EQ(serde::to_json(*s)[c.key].dump(), c.wire) << c.name;
    }
}

TEST(ChannelList, Validation) {
    using C = ModChannelWithUsage;
    // Only stable allows updates, so the expected messages show both values of the flag in their
    // printed form.
    const C stable{ModChannel::Stable, true}, beta{ModChannel::Beta, false}, alpha{ModChannel::Alpha, false};
    struct Case {
        // A valid list names each channel once, in whatever order: alpha, stable, beta passes as
        // well as stable, beta, alpha.
        std::vector<C> list;
        // Null means the list is valid. Otherwise this is the full message, which prints the
        // refused list in its given order, so a changed field name or spacing in that printed form
        // breaks these texts.
        const char* error;
    } cases[] = {
        {{stable, beta, alpha}, nullptr},
        {{alpha, stable, beta}, nullptr},
        {{stable, beta},
         "channel list [ModChannelWithUsage { channel: Stable, allow_updates: true }, ModChannelWithUsage { channel: Beta, "
         "allow_updates: false }] is missing channels"},
        {{}, "channel list [] is missing channels"},
        {{stable, beta, alpha, stable},
         "channel list [ModChannelWithUsage { channel: Stable, allow_updates: true }, ModChannelWithUsage { channel: Beta, "
         "allow_updates: false }, ModChannelWithUsage { channel: Alpha, allow_updates: false }, ModChannelWithUsage { "
         "channel: Stable, allow_updates: true }] contains the same channel multiple times"},
        // Repeats are reported before a short list.
        {{stable, stable},
         "channel list [ModChannelWithUsage { channel: Stable, allow_updates: true }, ModChannelWithUsage { channel: "
         "Stable, allow_updates: true }] contains the same channel multiple times"},
    };
    // The list of two stable entries breaks both rules, as it repeats one channel and lacks two
    // others. It fixes which check comes first; swapping them would report missing channels
    // instead.
    for (const auto& c : cases) {
        auto v = ModChannelWithUsage::validate_list(c.list);
        EXPECT_EQ(v.ok(), c.error == nullptr) << serde::debug_string(c.list);
        // The text is compared only when an error was both expected and returned. A mismatch
        // between the two has already been recorded by the check above, and there would be no
        // message on one of the sides.
        if (!v.ok() && c.error) {
            EXPECT_EQ(v.error().display(), c.error);
        }
    }
}

}  // namespace
}  // namespace tarnel::settings

/*
 * Checks how JSON text sent to the service is read into its update records: which forms are
 * accepted, which are refused, and what an accepted text leaves in the record. The tests are
 * tables of JSON texts passed through the local helper read(), which parses the text and then
 * converts the value. The settings update gets the closest look, since a member left out, a null
 * and a wrapped null must be told apart. The smaller records are checked mainly for acceptance,
 * and a last test pins the debug text of the Set wrapper.
 */
#include "tarnel_app/api/shared/update_records.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::api {
namespace {

// Parses first and converts second, so the two kinds of failure stay apart. Text that is not JSON
// marks the test as failed; otherwise a typing slip in a case expected to be refused would pass as
// a refusal.
template <class T>
Result<T> read(std::string_view text) {
    auto value = serde::parse_json(text);
    EXPECT_TRUE(value.ok()) << text;
    if (!value.ok()) return std::move(value).error();
    return serde::from_json<T>(*value);
}

// Builds the array form of a record with n members: nulls(3) gives [null,null,null] and nulls(0)
// gives [].
std::string nulls(std::size_t n) {
    std::string out = "[";
    // The comma goes before an element, and the first one, at index 0, has none, so no comma is
    // left over at the end.
    for (std::size_t i = 0; i < n; ++i) out += i ? ",null" : "null";
    return out + "]";
}

TEST(UpdateRecords, SettingsUpdateSetReader) {
    using Check = std::function<void(const FESettingsUpdate&)>;
    // The check is run only for accepted texts, so refused cases leave it empty.
    struct Case {
        std::string json;
        bool accepted;
        Check check;
    };
    // Looks at four members as a sample: a plain text, two that may be null, and a number. It
    // serves both the empty object and members given as null, which have the same effect.
    const Check nothing_set = [](const FESettingsUpdate& u) {
        EXPECT_FALSE(u.theme);
        EXPECT_FALSE(u.pre_launch_hook);
        EXPECT_FALSE(u.xmx);
        EXPECT_FALSE(u.vxl_account_id);
    };
    // Language is looked at too, to show that setting one member leaves another unset. The cases
    // with an unknown member and with a repeated one share this check.
    const Check theme_dark = [](const FESettingsUpdate& u) {
        ASSERT_TRUE(u.theme);
        EXPECT_EQ(u.theme->value(), "dark");
        EXPECT_FALSE(u.language);
    };
    // A change is an object with the single member Set: spelling, letter case and the lack of
    // further members all matter. Numbers must be whole and fit a signed 32-bit integer, so 2.0
    // and 2147483648, which is 2^31, are refused. The reader does not judge the meaning: -1 passes
    // for xmx, and so does an xms of 8192 with an xmx of 1024. The array form needs exactly 28
    // elements, one for each member.
    const Case cases[] = {
        {"{}", true, nothing_set},
        {R"({"theme":{"Set":"dark"}})", true, theme_dark},
        {R"({"theme":null})", true, nothing_set},
        {R"({"preLaunchHook":{"Set":null}})", true,
         [](const FESettingsUpdate& u) {
             // The outer optional is filled, which means the hook is to be changed, and the inner
             // one is empty, which means it is to be cleared. Merging the two layers would make
             // clearing a hook look like leaving it alone.
             ASSERT_TRUE(u.pre_launch_hook);
             EXPECT_FALSE(u.pre_launch_hook->value().has_value());
         }},
        {R"({"preLaunchHook":{"Set":"echo hi"}})", true,
         [](const FESettingsUpdate& u) { EXPECT_EQ(u.pre_launch_hook->value(), "echo hi"); }},
        {R"({"preLaunchHook":null})", true, nothing_set},
        {R"({"theme":"Set"})", false, {}},            // a case without its value
        {R"({"theme":"set"})", false, {}},            // case name in other letter case
        {R"({"theme":{"set":"dark"}})", false, {}},
        {R"({"theme":{"Unset":"dark"}})", false, {}},
        {R"({"theme":{}})", false, {}},
        {R"({"theme":{"Set":"dark","x":1}})", false, {}},
        {R"({"theme":["Set","dark"]})", false, {}},
        {R"({"theme":true})", false, {}},
        {R"({"reducedMotion":{"Set":1}})", false, {}},
        {R"({"xmx":{"Set":2.0}})", false, {}},
        {R"({"xmx":{"Set":2147483648}})", false, {}},
        {R"({"xmx":{"Set":-1}})", true, [](const FESettingsUpdate& u) { EXPECT_EQ(u.xmx->value(), -1); }},
        {R"({"xms":{"Set":8192},"xmx":{"Set":1024}})", true, [](const FESettingsUpdate& u) { EXPECT_EQ(u.xms->value(), 8192); }},
        {R"({"notAField":5,"theme":{"Set":"dark"}})", true, theme_dark},
        {R"({"theme":{"Set":"light"},"theme":{"Set":"dark"}})", true, theme_dark},  // the last occurrence wins
        {R"({"modSources":{"Set":{"channels":[]}}})", false, {}},
        {R"({"modSources":{"Set":{"channels":[],"platform_blacklist":[]}}})", true,
         [](const FESettingsUpdate& u) { EXPECT_TRUE(u.mod_sources->value().channels.empty()); }},
        {R"({"modSources":{"Set":{"channels":[{"channel":"Alpha","allow_updates":true}],"platform_blacklist":["Modrinth"]}}})",
         true,
         [](const FESettingsUpdate& u) {
             const auto& s = u.mod_sources->value();
             // Stops this check before the first element is read when the list has another length.
             ASSERT_EQ(s.channels.size(), 1u);
             EXPECT_EQ(s.channels[0].channel, ModChannel::Alpha);
             EXPECT_TRUE(s.channels[0].allow_updates);
             EXPECT_EQ(s.platform_blacklist, std::vector<ModPlatform>{ModPlatform::Modrinth});
         }},
        {R"({"modSources":{"Set":{"channels":[{"channel":"alpha","allow_updates":true}],"platform_blacklist":[]}}})", false, {}},
        {R"({"modSources":{"Set":{"channels":[{"allow_updates":true,"channel":"Beta"}],"platform_blacklist":["modrinth"]}}})",
         false, {}},
        {R"({"modSources":{"Set":null}})", false, {}},  // not optional in the settings
        {R"({"instancesSortBy":{"Set":null}})", true,
         [](const FESettingsUpdate& u) { EXPECT_FALSE(u.instances_sort_by->value().has_value()); }},
        {R"({"instancesSortBy":{"Set":"lastPlayed"},"instancesGroupBy":{"Set":"modplatform"}})", true,
         [](const FESettingsUpdate& u) {
             EXPECT_EQ(u.instances_sort_by->value(), InstancesSortBy::LastPlayed);
             EXPECT_EQ(u.instances_group_by->value(), InstancesGroupBy::Modplatform);
         }},
        {R"({"releaseChannel":{"Set":"beta"},"launcherActionOnGameLaunch":{"Set":"minimizeWindow"}})", true,
         [](const FESettingsUpdate& u) {
             EXPECT_EQ(u.release_channel->value(), FEReleaseChannel::Beta);
             EXPECT_EQ(u.launcher_action_on_game_launch->value(), FELauncherActionOnGameLaunch::MinimizeWindow);
         }},
        {R"({"releaseChannel":{"Set":"nightly"}})", false, {}},
        {R"({"gameResolution":{"Set":{"type":"Custom","value":[1920,1080]}}})", true,
         [](const FESettingsUpdate& u) {
             const auto& r = u.game_resolution->value();
             ASSERT_TRUE(r.has_value());
             // Both assertions come before get(), which names the Custom case and so needs the
             // value to be there and to be of that kind.
             ASSERT_EQ(r->kind(), GameResolutionKind::Custom);
             // The extra parentheses keep the macro from taking the comma between 1920 and 1080 as
             // the end of its argument.
             EXPECT_EQ(r->get<GameResolutionKind::Custom>(), (domain::Resolution{1920, 1080}));
         }},
        {R"({"gameResolution":{"Set":{"type":"Custom","value":[1920]}}})", false, {}},
        {R"({"vxlAccountId":{"Set":"0c9f"}})", true, [](const FESettingsUpdate& u) { EXPECT_EQ(u.vxl_account_id->value(), "0c9f"); }},
        {nulls(28), true, nothing_set},  // the array form lists every member
        {nulls(27), false, {}},
        {nulls(29), false, {}},
    };
    for (const auto& c : cases) {
        // Names the JSON text in failures that happen inside the check functions too. An assertion
        // there ends only the check, and the loop goes on with the next case.
        SCOPED_TRACE(c.json);
        auto update = read<FESettingsUpdate>(c.json);
        // The error text is asked for only when there is an error, since both branches feed the
        // same message.
        EXPECT_EQ(update.ok(), c.accepted) << (update.ok() ? std::string() : update.error().display());
        if (update.ok() && c.check) c.check(*update);
    }
}

// Records differ in the forms they accept: a memory range may come as an object or as an array, a
// featured modpack only as an object.
TEST(UpdateRecords, NestedRecords) {
    struct Case {
        std::string json;
        bool accepted;
    };
    // The refusal of 70000 concerns that number alone, since 4096 with a smaller maximum passes.
    // The array form must have exactly two elements: one or three are refused.
    const Case memory[] = {
        {R"({"min_mb":4096,"max_mb":1024})", true},  // no relation is checked here
        {R"({"min_mb":70000,"max_mb":1024})", false},
        {R"({"min_mb":4096})", false},
        {"[512,2048]", true},
        {"[512]", false},
        {"[512,2048,1]", false},
    };
    for (const auto& c : memory) EXPECT_EQ(read<MemoryRange>(c.json).ok(), c.accepted) << c.json;

    // The loader name must be in lower case, and both members are needed.
    const Case loader[] = {
        {R"({"type_":"neoforge","version":"21.1.1"})", true},
        {R"({"type":"forge","version":"47.2.0"})", false},  // "type" is not a member: "type_" is missing
        {R"({"type_":"Forge","version":"47.2.0"})", false},
        {R"({"type_":"quilt"})", false},
    };
    for (const auto& c : loader) EXPECT_EQ(read<ModLoader>(c.json).ok(), c.accepted) << c.json;
    // Reads a refused text again to look at the message, which has to name the missing member
    // type_, so that a sender who wrote type can find the mistake.
    auto missing = read<ModLoader>(R"({"type":"forge","version":"47.2.0"})");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().display().find("type_"), std::string::npos) << missing.error().display();

    // An unknown member is ignored, but a missing one or a number in place of a text refuses the
    // record.
    const Case featured[] = {
        {R"({"campaign_id":"spring","item_id":"pack-1","extra":true})", true},
        {R"({"campaign_id":"spring"})", false},
        {R"(["spring","pack-1"])", false},  // only the object form
        {R"({"campaign_id":1,"item_id":"pack-1"})", false},
    };
    for (const auto& c : featured) EXPECT_EQ(read<FeaturedModpackInstalled>(c.json).ok(), c.accepted) << c.json;
    auto alone = read<FeaturedModpackInstalled>(R"({"campaign_id":"spring"})");
    ASSERT_FALSE(alone.ok());
    EXPECT_NE(alone.error().display().find("item_id"), std::string::npos);
    // The members may come in either order: here item_id stands first, and campaign_id still
    // receives its own value.
    EXPECT_EQ(read<FeaturedModpackInstalled>(R"({"item_id":"b","campaign_id":"a"})")->campaign_id, "a");
}

TEST(UpdateRecords, SetDebugText) {
    // The wrapper shows in the text even around an empty optional, so a value set to nothing reads
    // Set(None) and differs from one that was never set.
    EXPECT_EQ(serde::debug_string(Set<std::string>("dark")), R"(Set("dark"))");
    EXPECT_EQ(serde::debug_string(Set<std::optional<std::string>>(std::nullopt)), "Set(None)");
}

}  // namespace
}  // namespace tarnel::api

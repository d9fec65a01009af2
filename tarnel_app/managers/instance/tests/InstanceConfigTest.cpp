/*
 * Pins the text of instance.json and the rules for reading it, along with a few text forms of the
 * domain types. Two literal files are matched with two records built in code; tests compare them
 * in both directions, then leave out one optional member at a time. The rest covers the smallest
 * file, normalisation, unknown root members, the category and position of errors, and resolution
 * texts.
 */
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"

#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <map>
#include <string_view>

#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_core/serde/JsonError.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Rfc3339.hpp"

namespace tarnel {
namespace {

using domain::AddonType;
using domain::CurseforgeModpack;
using domain::GameResolution;
using domain::GameResolutionKind;
using domain::GameVersion;
using domain::GameVersionKind;
using domain::InstanceId;
using domain::JavaOverride;
using domain::JavaOverrideKind;
using domain::ModChannel;
using domain::ModLoader;
using domain::ModLoaderType;
using domain::ModPlatform;
using domain::ModSources;
using domain::Modpack;
using domain::ModpackInfo;
using domain::ModpackKind;
using domain::Resolution;
using domain::StandardVersion;
namespace info = domain::info;
using domain::addon_type_from_db_string;
using domain::modloader_type_try_from;
using instance::schema::make_instance_config;
using instance::schema::parse_instance_config;

// Dereferences the parse result unchecked, so it is meant for valid literals only.
info::Time at(const char* text) { return *text::parse_rfc3339(text); }

// The base that both other builders start from. It leaves `post_exit_hook` unset, and
// FullConfigurationRoundTripsToIdenticalText relies on that when it expects no such key.
info::Instance full_instance() {
    info::Instance i;
    // The quotes must be escaped in the file, while the three bytes, the UTF-8 form of ✨, stand
    // there unescaped.
    i.name = "My \"Pack\" \xE2\x9C\xA8";
    i.icon = "icon.png";
    // The three times have no fraction, milliseconds and microseconds. Each must come back with
    // the same digits, so .120 may not shrink to .12.
    i.created_at = at("2024-01-02T03:04:05Z");
    i.updated_at = at("2024-01-02T03:04:05.120Z");
    i.last_played = at("2024-02-01T00:00:00.000001Z");
    // The largest value of 32 unsigned bits; a signed or narrower step on the way would change it.
    i.seconds_played = 4294967295u;
    i.modpack = ModpackInfo{Modpack{serde::kind<ModpackKind::Curseforge>, CurseforgeModpack{12, 34}}, true};
    StandardVersion v{"1.20.1", {ModLoader{ModLoaderType::Forge, "47.2.0"}}};
    i.game_configuration.version = GameVersion{serde::kind<GameVersionKind::Standard>, v};
    i.game_configuration.global_java_args = false;
    i.game_configuration.extra_java_args = "-Xss2m";
    // The first number is above the second: reading and writing carry the pair as it is and do not
    // compare the two.
    i.game_configuration.memory = domain::MemoryRange{4096, 2048};
    i.game_configuration.game_resolution = GameResolution{serde::kind<GameResolutionKind::Custom>, Resolution{800, 600}};
    // An override that names the kind but no path. It is written as `{"Path": null}` and must not
    // be confused with having no override.
    i.game_configuration.java_override = JavaOverride{serde::kind<JavaOverrideKind::Path>, std::nullopt};
    i.pre_launch_hook = "echo pre";
    i.wrapper_command = "gamemoderun";
    i.mod_sources = ModSources{{{ModChannel::Beta, true}, {ModChannel::Stable, false}}, {ModPlatform::Modrinth}};
    i.notes = "line1\nline2";
    return i;
}

// Every member set, with the other alternative of each sum than every_member().
info::Instance every_member_other() {
    info::Instance i = full_instance();
    i.icon.reset();
    i.modpack = ModpackInfo{Modpack{serde::kind<ModpackKind::Modrinth>, domain::ModrinthModpack{"AANobbMI", "tFw0iWAk"}}, false};
    i.game_configuration.version = GameVersion{serde::kind<GameVersionKind::Custom>, std::string("my-build")};
    i.game_configuration.game_resolution = GameResolution{serde::kind<GameResolutionKind::Standard>, Resolution{1920, 1080}};
    i.game_configuration.java_override = JavaOverride{serde::kind<JavaOverrideKind::Profile>, std::string("java 17")};
    // Both ends of the 16-bit range. 65535 has to read back, while RefusedInputs has 70000
    // refused.
    i.game_configuration.memory = domain::MemoryRange{0, 65535};
    i.post_exit_hook = "echo post";
    // The empty channel list must appear as `[]`, not vanish from the file.
    i.mod_sources = ModSources{{}, {ModPlatform::Curseforge, ModPlatform::Modrinth}};
    return i;
}

info::Instance every_member() {
    info::Instance i = full_instance();
    i.post_exit_hook = "echo post";
    // The set decides the order, not the insertion: Neoforge goes in second and stands first in
    // the file.
    i.game_configuration.version->get<GameVersionKind::Standard>().modloaders.insert(ModLoader{ModLoaderType::Neoforge, "20.4.1"});
    // Puts a text where full_instance() has a null path, so the two records cover both forms of
    // the value.
    i.game_configuration.java_override = JavaOverride{serde::kind<JavaOverrideKind::Path>, std::string("/usr/bin/java")};
    return i;
}

// every_member() and every_member_other() as instance.json files of earlier builds.
constexpr std::string_view kEveryMemberFile = R"json({
  "_version": "1",
  "name": "My \"Pack\" ✨",
  "icon": "icon.png",
  "created_at": "2024-01-02T03:04:05Z",
  "updated_at": "2024-01-02T03:04:05.120Z",
  "last_played": "2024-02-01T00:00:00.000001Z",
  "seconds_played": 4294967295,
  "modpack": {
    "platform": "Curseforge",
    "project_id": 12,
    "file_id": 34,
    "locked": true
  },
  "game_configuration": {
    "version": {
      "release": "1.20.1",
      "modloaders": [
        {
          "type": "Neoforge",
          "version": "20.4.1"
        },
        {
          "type": "Forge",
          "version": "47.2.0"
        }
      ]
    },
    "global_java_args": false,
    "extra_java_args": "-Xss2m",
    "memory": {
      "min_mb": 4096,
      "max_mb": 2048
    },
    "game_resolution": "custom:800x600",
    "java_override": {
      "Path": "/usr/bin/java"
    }
  },
  "pre_launch_hook": "echo pre",
  "post_exit_hook": "echo post",
  "wrapper_command": "gamemoderun",
  "mod_sources": {
    "channels": [
      {
        "channel": "Beta",
        "allow_updates": true
      },
      {
        "channel": "Stable",
        "allow_updates": false
      }
    ],
    "platform_blacklist": [
      "Modrinth"
    ]
  },
  "notes": "line1\nline2"
})json";
// Holds the forms that the first file lacks: `icon` as null, a Modrinth pack with text ids, a
// custom version as a bare string, a standard resolution, a Profile override and an empty list.
constexpr std::string_view kEveryMemberOtherFile = R"json({
  "_version": "1",
  "name": "My \"Pack\" ✨",
  "icon": null,
  "created_at": "2024-01-02T03:04:05Z",
  "updated_at": "2024-01-02T03:04:05.120Z",
  "last_played": "2024-02-01T00:00:00.000001Z",
  "seconds_played": 4294967295,
  "modpack": {
    "platform": "Modrinth",
    "project_id": "AANobbMI",
    "version_id": "tFw0iWAk",
    "locked": false
  },
  "game_configuration": {
    "version": "my-build",
    "global_java_args": false,
    "extra_java_args": "-Xss2m",
    "memory": {
      "min_mb": 0,
      "max_mb": 65535
    },
    "game_resolution": "standard:1920x1080",
    "java_override": {
      "Profile": "java 17"
    }
  },
  "pre_launch_hook": "echo pre",
  "post_exit_hook": "echo post",
  "wrapper_command": "gamemoderun",
  "mod_sources": {
    "channels": [],
    "platform_blacklist": [
      "Curseforge",
      "Modrinth"
    ]
  },
  "notes": "line1\nline2"
})json";

// Tells optional members from the others: false in general, true through the specialisation below.
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Calls `each(name, clear)` for every optional member of the instance record
// and of its game configuration, as their descriptions list them; `clear`
// empties that member of a record.
template <class Each>
void for_each_optional_member(Each each) {
    using boost::describe::describe_members;
    using boost::describe::mod_public;
    // `m` describes one member, with its name and its member pointer. The pointer is part of the
    // descriptor's type, so the inner lambda reaches it through decltype(m) and needs no capture.
    boost::mp11::mp_for_each<describe_members<info::Instance, mod_public>>([&](auto m) {
        // Has to be `if constexpr`: for a member such as `name` the call to reset() would not
        // compile, and the discarded branch is never instantiated.
        if constexpr (is_optional<std::remove_cvref_t<decltype(info::Instance{}.*m.pointer)>>)
            each(std::string(m.name), [](info::Instance& i) { (i.*decltype(m)::pointer).reset(); });
    });
    // The prefix tells where the member lives; EachOptionalMemberLeftOutRoundTrips splits the name
    // at the slash to find the parent object. Optionals further down, such as the path inside
    // `java_override`, are not visited.
    boost::mp11::mp_for_each<describe_members<info::GameConfig, mod_public>>([&](auto m) {
        if constexpr (is_optional<std::remove_cvref_t<decltype(info::GameConfig{}.*m.pointer)>>)
            each("game_configuration/" + std::string(m.name),
                 [](info::Instance& i) { (i.game_configuration.*decltype(m)::pointer).reset(); });
    });
}

// Reading and writing are each compared with a record built in code. A plain round trip would miss
// an error that both directions share, such as a key misspelt in the same way.
TEST(InstanceConfig, FilesOfEarlierBuildsReadTheSameAndWriteBackByteForByte) {
    const std::pair<std::string_view, info::Instance> cases[] = {{kEveryMemberFile, every_member()},
                                                                 {kEveryMemberOtherFile, every_member_other()}};
    for (const auto& [file, instance] : cases) {
        auto read = parse_instance_config(file);
        ASSERT_TRUE(read.ok()) << read.error().display();
        EXPECT_EQ(*read, instance);
        EXPECT_EQ(*make_instance_config(instance), file);
    }
    // Each member is set in one of the files at least: one added to the records fails here until it is.
    for_each_optional_member([&](const std::string& name, auto clear) {
        // Clearing a member that is already empty changes nothing, so a difference proves that it
        // was set. `icon` is empty in the second record but "icon.png" in the first, and one hit
        // is enough.
        bool set = false;
        for (const auto& [file, instance] : cases) {
            info::Instance cleared = instance;
            clear(cleared);
            set = set || cleared != instance;
        }
        EXPECT_TRUE(set) << name << " is set in no file";
    });
}

TEST(InstanceConfig, EachOptionalMemberLeftOutRoundTrips) {
    // How instance.json writes a member left out: null, or no key at all.
    const std::map<std::string, bool> written_as_null = {
        {"icon", true},
        {"last_played", true},
        {"modpack", true},
        {"game_configuration/version", false},
        {"game_configuration/extra_java_args", false},
        {"game_configuration/memory", false},
        {"game_configuration/game_resolution", false},
        {"game_configuration/java_override", false},
        {"pre_launch_hook", false},
        {"post_exit_hook", false},
        {"wrapper_command", false},
        {"mod_sources", true},
    };
    // The table is checked from both sides: a member without a rule fails at the lookup, and a
    // rule without a member fails at the final count, where 12 rules need 12 visits.
    std::size_t seen = 0;
    for_each_optional_member([&](const std::string& name, auto clear) {
        ++seen;
        const auto rule = written_as_null.find(name);
        // Inside a lambda a failed ASSERT leaves only that call, so the members after it are still
        // tried.
        ASSERT_NE(rule, written_as_null.end()) << name << " has no rule in this table";
        // Bound by value: `clear` changes the instance, and each member has to start from the
        // complete record again.
        for (auto [file, instance] : {std::pair{kEveryMemberFile, every_member()},
                                      std::pair{kEveryMemberOtherFile, every_member_other()}}) {
            clear(instance);
            // The expected text is the literal file with this one key changed, so the comparison
            // also shows that clearing a member disturbs no other.
            Json expected = *serde::parse_json(file);
            // "game_configuration/memory" gives the parent `game_configuration` and the key
            // `memory`; "icon" has no slash and is looked up in the root.
            const auto slash = name.find('/');
            Json& parent = slash == std::string::npos ? expected : expected[name.substr(0, slash)];
            const std::string key = slash == std::string::npos ? name : name.substr(slash + 1);
            // Where the value is null already, as `icon` is in the second file, this changes
            // nothing and the case still has to hold.
            if (rule->second) parent[key] = nullptr;
            else parent.erase(key);

            auto text = make_instance_config(instance);
            ASSERT_TRUE(text.ok()) << name;
            EXPECT_EQ(*text, serde::dump(expected, serde::Pretty::Yes)) << name;
            auto back = parse_instance_config(*text);
            ASSERT_TRUE(back.ok()) << name << ": " << back.error().display();
            // Null and a missing key must both read back as an empty member, whichever of the two
            // was written.
            EXPECT_EQ(*back, instance) << name;
        }
    });
    EXPECT_EQ(seen, written_as_null.size()) << "a rule names no member";
}

TEST(InstanceConfig, FullConfigurationRoundTripsToIdenticalText) {
    auto text = make_instance_config(full_instance());
    ASSERT_TRUE(text.ok());
    // Fixes the indent of two blanks and the place of `_version` ahead of all members.
    EXPECT_TRUE(text->starts_with("{\n  \"_version\": \"1\",\n  \"name\": "));
    // The text ends with the brace itself; a final line break would make each canonical file
    // differ from its rewritten form.
    EXPECT_EQ(text->back(), '}');
    EXPECT_NE(text->find("\"game_resolution\": \"custom:800x600\""), std::string::npos);
    // The null inside the override is kept, because skip_if_none looks at the outer optional,
    // which is set.
    EXPECT_NE(text->find("\"java_override\": {\n      \"Path\": null\n    }"), std::string::npos);
    // The tag comes first, and the lock flag, which the domain keeps beside the pack, stands
    // inside the pack's object.
    EXPECT_NE(text->find("\"platform\": \"Curseforge\",\n    \"project_id\": 12,\n    \"file_id\": 34,\n    \"locked\": true"),
              std::string::npos);
    EXPECT_NE(text->find("\"type\": \"Forge\""), std::string::npos);
    EXPECT_NE(text->find("\"updated_at\": \"2024-01-02T03:04:05.120Z\""), std::string::npos);
    EXPECT_NE(text->find("\"last_played\": \"2024-02-01T00:00:00.000001Z\""), std::string::npos);
    // An unset hook writes no key at all, not even a null.
    EXPECT_EQ(text->find("post_exit_hook"), std::string::npos);

    auto back = parse_instance_config(*text);
    ASSERT_TRUE(back.ok()) << back.error().display();
    EXPECT_EQ(*back, full_instance());
    // Writing what was read gives the same text again. parse_and_update_instance_config depends on
    // this: otherwise it would rewrite the file at each read.
    EXPECT_EQ(*make_instance_config(*back), *text);
}

TEST(InstanceConfig, MinimalConfiguration) {
    info::Instance i;
    i.name = "Plain";
    auto text = make_instance_config(i);
    ASSERT_TRUE(text.ok());
    // Times that were never set are the clock's epoch, hence 1970. The unset hooks and the
    // optional members of the game configuration leave no key, while `icon`, `last_played`,
    // `modpack` and `mod_sources` write null.
    EXPECT_EQ(*text,
              "{\n  \"_version\": \"1\",\n  \"name\": \"Plain\",\n  \"icon\": null,\n"
              "  \"created_at\": \"1970-01-01T00:00:00Z\",\n  \"updated_at\": \"1970-01-01T00:00:00Z\",\n"
              "  \"last_played\": null,\n  \"seconds_played\": 0,\n  \"modpack\": null,\n"
              "  \"game_configuration\": {\n    \"global_java_args\": true\n  },\n"
              "  \"mod_sources\": null,\n  \"notes\": \"\"\n}");

    // Taken before the parse, since a missing time reads as the moment of reading: neither time
    // may lie before this one.
    const auto before = std::chrono::system_clock::now();
    // Holds the required members only, with `_version` at the end: the tag counts wherever it
    // stands in the root object.
    auto read = parse_instance_config(R"({"game_configuration": {}, "name": "x", "_version": "1"})");
    ASSERT_TRUE(read.ok()) << read.error().display();
    EXPECT_FALSE(read->icon);
    EXPECT_GE(read->created_at, before);
    EXPECT_GE(read->updated_at, before);
    EXPECT_FALSE(read->last_played);
    EXPECT_EQ(read->seconds_played, 0u);
    EXPECT_TRUE(read->game_configuration.global_java_args);
    EXPECT_EQ(read->notes, "");
}

TEST(InstanceConfig, ReadingNormalises) {
    // One text with several things to settle: a time with an offset, a loader listed twice, a pack
    // without `locked` and with its tag in the middle, and an unknown key below the root.
    auto read = parse_instance_config(R"({"_version":"1","name":"x","game_configuration":{"unknown":1,
        "version":{"release":"1.20.1","modloaders":[{"type":"Fabric","version":"0.15"},{"type":"Fabric","version":"0.15"}]}},
        "created_at":"2024-01-01T12:00:00+02:00","modpack":{"project_id":"a","platform":"Modrinth","version_id":"b"}})");
    ASSERT_TRUE(read.ok()) << read.error().display();
    // 12:00 at +02:00 is 10:00 in UTC. The moment is kept and the offset is not, so the file is
    // written back with a Z.
    EXPECT_EQ(read->created_at, at("2024-01-01T10:00:00Z"));
    // The file keeps a list and the domain a set, in which the two equal entries become one.
    EXPECT_EQ(read->game_configuration.version->get<GameVersionKind::Standard>().modloaders.size(), 1u);
    EXPECT_FALSE(read->modpack->locked);
    auto text = make_instance_config(*read);
    EXPECT_NE(text->find("\"created_at\": \"2024-01-01T10:00:00Z\""), std::string::npos);
    // Unknown members are kept at the root only; this one lies inside `game_configuration` and is
    // gone after a rewrite.
    EXPECT_EQ(text->find("unknown"), std::string::npos);
}

TEST(InstanceConfig, UnknownRootKeysSurviveARewrite) {
    auto read = parse_instance_config(
        R"({"_version":"1","name":"x","game_configuration":{},"future_field":{"a":[1,2]},"zeta":"z"})");
    ASSERT_TRUE(read.ok());
    auto text = make_instance_config(*read);
    // The kept members close the object, behind the known ones, and their nested values are
    // printed with the same indent as the rest.
    EXPECT_TRUE(text->ends_with(",\n  \"future_field\": {\n    \"a\": [\n      1,\n      2\n    ]\n  },\n  \"zeta\": \"z\"\n}"))
        << *text;
    // A second round has to change nothing, so kept members neither double nor move.
    EXPECT_EQ(*make_instance_config(*parse_instance_config(*text)), *text);
}

struct Refused {
    const char* name;
    std::string text;
    serde::ErrorCategory category;
    std::size_t line;  // 0: no position
    // Needs only to occur somewhere in the displayed error, so the position that may follow does
    // not matter.
    const char* message_part;
};

TEST(InstanceConfig, RefusedInputs) {
    // The two required members without braces: a case can put its own `_version` before them and
    // further members after them, and then fails for one reason alone.
    const std::string good_tail = R"("name":"x","game_configuration":{})";
    const std::vector<Refused> cases = {
        {"empty", "", serde::ErrorCategory::Eof, 1, "EOF while parsing a value"},
        {"blank", "  \n ", serde::ErrorCategory::Eof, 2, "EOF"},
        {"string root", "\"x\"", serde::ErrorCategory::Data, 1, "expected internally tagged enum InstanceConfig"},
        {"version as number", "{\"_version\":1," + good_tail + "}", serde::ErrorCategory::Data, 1, "variant identifier"},
        {"version 2", "{\"_version\":\"2\"," + good_tail + "}", serde::ErrorCategory::Data, 1, "unknown variant `2`"},
        {"version missing", "{" + good_tail + "}", serde::ErrorCategory::Data, 1, "missing field `_version`"},
        {"version twice", "{\"_version\":\"1\",\"_version\":\"1\"," + good_tail + "}", serde::ErrorCategory::Data, 1,
         "duplicate field `_version`"},
        {"byte-order mark", "\xEF\xBB\xBF{\"_version\":\"1\"," + good_tail + "}", serde::ErrorCategory::Syntax, 1, ""},
        {"trailing", "{\"_version\":\"1\"," + good_tail + "} x", serde::ErrorCategory::Syntax, 1, "trailing characters"},
        {"cut off", "{\"_version\":\"1\",\"name\":", serde::ErrorCategory::Eof, 1, "EOF"},
        {"name missing", R"({"_version":"1","game_configuration":{}})", serde::ErrorCategory::Data, 0,
         "missing field `name`"},
        {"config missing", R"({"_version":"1","name":"x"})", serde::ErrorCategory::Data, 0,
         "missing field `game_configuration`"},
        {"notes null", "{\"_version\":\"1\"," + good_tail + ",\"notes\":null}", serde::ErrorCategory::Data, 0,
         "invalid type: null"},
        {"seconds null", "{\"_version\":\"1\"," + good_tail + ",\"seconds_played\":null}", serde::ErrorCategory::Data, 0,
         "invalid type: null"},
        {"seconds negative", "{\"_version\":\"1\"," + good_tail + ",\"seconds_played\":-1}", serde::ErrorCategory::Data,
         0, "-1"},
        {"resolution null", R"({"_version":"1","name":"x","game_configuration":{"game_resolution":null}})",
         serde::ErrorCategory::Data, 0, "a game_resolution string in the format `type:widthxheight`"},
        {"resolution kind", R"({"_version":"1","name":"x","game_configuration":{"game_resolution":"wide:1x1"}})",
         serde::ErrorCategory::Data, 0, "unknown game_resolution type"},
        {"icon number", "{\"_version\":\"1\"," + good_tail + ",\"icon\":5}", serde::ErrorCategory::Data, 0,
         "data did not match any variant of untagged enum InstanceIcon"},
        {"version object bad", R"({"_version":"1","name":"x","game_configuration":{"version":{"modloaders":[]}}})",
         serde::ErrorCategory::Data, 0, "data did not match any variant of untagged enum GameVersion"},
        {"curseforge ids as text",
         "{\"_version\":\"1\"," + good_tail + R"(,"modpack":{"platform":"Curseforge","project_id":"1","file_id":"2"}})",
         serde::ErrorCategory::Data, 0, "invalid type"},
        {"loader kind lowercase",
         R"({"_version":"1","name":"x","game_configuration":{"version":{"release":"1","modloaders":[{"type":"forge","version":"1"}]}}})",
         serde::ErrorCategory::Data, 0, "data did not match any variant of untagged enum GameVersion"},
        {"memory too large", R"({"_version":"1","name":"x","game_configuration":{"memory":{"min_mb":1,"max_mb":70000}}})",
         serde::ErrorCategory::Data, 0, "70000"},
        {"channel unknown",
         "{\"_version\":\"1\"," + good_tail + R"(,"mod_sources":{"channels":[{"channel":"alpha","allow_updates":true}],"platform_blacklist":[]}})",
         serde::ErrorCategory::Data, 0, "unknown variant `alpha`"},
    };
    for (const auto& c : cases) {
        auto r = parse_instance_config(c.text);
        ASSERT_FALSE(r.ok()) << c.name;
        const auto* e = r.error().find<serde::JsonError>();
        // Ends the test when the error is of another type, as the checks below dereference `e`.
        ASSERT_NE(e, nullptr) << c.name << ": " << r.error().display();
        EXPECT_EQ(e->category, c.category) << c.name << ": " << r.error().display();
        if (c.line == 0) {
            EXPECT_EQ(e->line, 0u) << c.name << ": " << r.error().display();
            EXPECT_EQ(r.error().display().find(" at line "), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(e->line, c.line) << c.name << ": " << r.error().display();
            EXPECT_NE(r.error().display().find(" at line "), std::string::npos) << c.name;
        }
        EXPECT_NE(r.error().display().find(c.message_part), std::string::npos) << c.name << ": " << r.error().display();
    }
}

TEST(InstanceConfig, ResolutionTexts) {
    struct Case {
        const char* text;
        // Empty for a text that must be refused; `error` is then compared with the whole message,
        // not a part of it.
        std::optional<GameResolution> expected;
        const char* error;
    };
    using K = GameResolutionKind;
    // One leading '+' is accepted, so "+800" is 800, but it needs a digit after it and a second
    // '+' is no digit. The two "wide" texts show the order of the checks: with a good size the
    // kind is reported, with an empty width the width is.
    const std::vector<Case> cases = {
        {"standard:1920x1080", GameResolution{serde::kind<K::Standard>, Resolution{1920, 1080}}, ""},
        {"custom:+800x600", GameResolution{serde::kind<K::Custom>, Resolution{800, 600}}, ""},
        {"standard:1920x1080:60", std::nullopt, "invalid format"},
        {"standard:1920", std::nullopt, "invalid size format"},
        {"wide:1920x1080", std::nullopt, "unknown game_resolution type"},
        {"wide:x1080", std::nullopt, "cannot parse integer from empty string"},
        {"custom:70000x600", std::nullopt, "number too large to fit in target type"},
        {"custom:8a0x600", std::nullopt, "invalid digit found in string"},
        {"custom:+x600", std::nullopt, "invalid digit found in string"},
        {"custom:++1x600", std::nullopt, "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto r = instance::schema::deserialize_resolution(c.text);
        if (c.expected) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(*r, *c.expected) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().display(), c.error) << c.text;
        }
    }
}

TEST(InstanceDomain, TextFormsAndCopies) {
    EXPECT_EQ(addon_type_from_db_string("shaders"), AddonType::Shaders);
    EXPECT_EQ(addon_type_from_db_string("worlds"), AddonType::Worlds);
    // The match is exact: neither another case, the singular nor the name of the folder on disk is
    // accepted for the stored word.
    for (const char* bad : {"Mods", "mod", "shaderpacks", "saves", ""}) EXPECT_FALSE(addon_type_from_db_string(bad)) << bad;
    rt_path::InstancePath p("/r/instances/a");
    // The folder is not named after the type: shaders lie in `shaderpacks` and worlds in `saves`.
    EXPECT_EQ(get_folder_path(AddonType::Shaders, p), std::filesystem::path("/r/instances/a/instance/shaderpacks"));
    EXPECT_EQ(get_folder_path(AddonType::Worlds, p), std::filesystem::path("/r/instances/a/instance/saves"));
    EXPECT_EQ(serde::to_string(AddonType::Shaders), "\"shaders\"");

    EXPECT_EQ(*modloader_type_try_from("neoforge"), ModLoaderType::Neoforge);
    // Neither case nor blanks are adjusted, and the message repeats the refused word as it was
    // given.
    for (const char* bad : {"Forge", " forge"})
        EXPECT_EQ(modloader_type_try_from(bad).error().display(), std::string("unknown modloader type ") + bad);

    StandardVersion v{"1.20.1", {}};
    // Equality takes both type and version: the same pair counts once, while Forge "2" stands
    // beside Forge "1".
    v.modloaders.insert({ModLoaderType::Forge, "1"});
    v.modloaders.insert({ModLoaderType::Forge, "1"});
    EXPECT_EQ(v.modloaders.size(), 1u);
    v.modloaders.insert({ModLoaderType::Forge, "2"});
    EXPECT_EQ(v.modloaders.size(), 2u);
    // The copy has a set of its own: clearing it must leave the two loaders in `v`.
    StandardVersion copy = v;
    copy.modloaders.clear();
    EXPECT_EQ(v.modloaders.size(), 2u);
    EXPECT_EQ(debug_string(InstanceId{42}), "InstanceId(42)");
}

}  // namespace
}  // namespace tarnel

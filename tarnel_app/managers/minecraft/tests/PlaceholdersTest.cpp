/*
 * Checks how launch argument templates are filled in: looking up a placeholder by name, replacing
 * one placeholder, and substituting through a whole argument string. One set of sample values
 * feeds all the tests, so an expected string can be traced back to the field it came from. The
 * last test reads the captured log as well as the result, because a name that can't be resolved is
 * reported there rather than returned as an error.
 */
#include "tarnel_app/managers/minecraft/Placeholders.hpp"

#include <gtest/gtest.h>

#include "LogCapture.hpp"

namespace tarnel::minecraft {
namespace {

// The values differ from field to field, so a placeholder wired to the wrong field shows up in the
// table test.
ReplacerArgs values() {
    ReplacerArgs r;
    r.player_name = "Steve";
    r.version_name = "1.20.1";
    r.game_directory = "/rt/instances/I/instance";
    r.assets_root = "/rt/assets";
    r.game_assets = "/rt/assets/virtual/legacy";
    r.assets_index_name = "5";
    r.uuid = "uuid-1";
    r.access_token = Secret<std::string>("token-1");
    r.version_type = "old_beta";
    r.classpath = "/a.jar:/b.jar";
    r.natives_directory = "/rt/natives/fabric-loader-1.20.1";
    r.library_directory = "/rt/libraries";
    return r;
}

TEST(PlaceholdersTest, EveryNameAndItsValue) {
    // Rows must stand in the order of the enumerators, counted from 0, because the loop compares
    // each parsed value with its row index. Both auth_access_token and auth_session give the one
    // token. The user type, user properties, launcher rows and separator have no field in the
    // sample values.
    const std::pair<const char*, const char*> table[] = {
        {"auth_player_name", "Steve"},
        {"version_name", "1.20.1"},
        {"game_directory", "/rt/instances/I/instance"},
        {"assets_root", "/rt/assets"},
        {"game_assets", "/rt/assets/virtual/legacy"},
        {"assets_index_name", "5"},
        {"auth_uuid", "uuid-1"},
        {"auth_access_token", "token-1"},
        {"auth_session", "token-1"},
        {"user_type", "msa"},
        {"version_type", "old_beta"},
        {"user_properties", "{}"},
        {"classpath", "/a.jar:/b.jar"},
        {"natives_directory", "/rt/natives/fabric-loader-1.20.1"},
        {"launcher_name", "Vexlar"},
        {"launcher_version", "2.0.40"},
        {"classpath_separator", ":"},
        {"library_directory", "/rt/libraries"},
    };
    const ArgSubstitution substitute(values(), "1.20.1");
    int index = 0;
    for (const auto& [name, value] : table) {
        auto p = arg_placeholder_try_from(name);
        ASSERT_TRUE(p.ok()) << name;
        EXPECT_EQ(static_cast<int>(*p), index++) << name;
        EXPECT_EQ(placeholder_name(*p), name);
        EXPECT_EQ(replace_placeholder(values(), *p), value) << name;
        EXPECT_EQ(substitute(std::string("${") + name + "}"), value) << name;
    }
    // The lookup is exact: case and a trailing space both matter, and the error repeats the name
    // as given.
    for (const char* unknown : {"AUTH_UUID", "auth_uuid ", "auth_xuid", "clientid", "resolution_width", ""}) {
        auto p = arg_placeholder_try_from(unknown);
        ASSERT_FALSE(p.ok()) << unknown;
        EXPECT_EQ(p.error().display(), std::string("Unknown argument placeholder: ") + unknown);
    }
}

TEST(PlaceholdersTest, Substitution) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Whitespace between a flag and its placeholder, a no-break space included, shrinks to one
    // space. An unknown placeholder takes a flag before it along, but plain text such as "a="
    // stays. An argument that begins with -DignoreList= gets the version's jar appended, even if
    // already listed. Unescaping is a single pass from left to right.
    const Case cases[] = {
        {"-Djava.library.path=${natives_directory}", "-Djava.library.path=/rt/natives/fabric-loader-1.20.1"},
        {"no placeholders here", "no placeholders here"},
        {"${auth_player_name}-x-${auth_uuid}!", "Steve-x-uuid-1!"},
        {"--username ${auth_player_name}", "--username Steve"},
        {"--uuid\t \u00a0${auth_uuid} tail", "--uuid uuid-1 tail"},
        {"${unknown_name}", ""},
        {"--flag ${unknown_name}", ""},
        {"a=${unknown_name}b", "a=b"},
        {"--demo${auth_uuid}", "--demouuid-1"},
        {"${not closed", "${not closed"},
        {"$${auth_uuid}}", "$uuid-1}"},
        {"-DignoreList=a,b", "-DignoreList=a,b,1.20.1.jar"},
        {"-DignoreList=x,${version_name}.jar", "-DignoreList=x,1.20.1.jar,1.20.1.jar"},
        {"x-DignoreList=a", "x-DignoreList=a"},
        {R"(-Dq=\"quoted\")", R"(-Dq="quoted")"},
        {R"(a\\b)", R"(a\b)"},
        {R"(a\\"b)", R"(a\"b)"},
        {R"(a\b)", R"(a\b)"},
    };
    const ArgSubstitution substitute(values(), "1.20.1");
    for (const auto& c : cases) EXPECT_EQ(substitute(c.text), c.expected) << c.text;

    // Values go in literally, before the unescaping of the whole text.
    auto odd = values();
    // The value holds two backslashes and comes out with one, while the ${auth_uuid} inside it is
    // not expanded again.
    odd.player_name = "$1 \\\\ ${auth_uuid}";
    EXPECT_EQ(ArgSubstitution(odd, "v")("${auth_player_name}"), "$1 \\ ${auth_uuid}");
}

TEST(PlaceholdersTest, UnknownNamesAreLoggedWithoutValues) {
    minecraft_test::LogCapture logs;
    const ArgSubstitution substitute(values(), "1.20.1");
    // The space before the unknown name survives here, since what precedes it is a value and not a
    // flag.
    EXPECT_EQ(substitute("--accessToken ${auth_access_token} ${auth_xuid}"), "--accessToken token-1 ");
    const std::string text = logs.text();
    EXPECT_NE(text.find("Failed to parse argument: Unknown argument placeholder: auth_xuid"), std::string::npos) << text;
    EXPECT_EQ(text.find("token-1"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarnel::minecraft

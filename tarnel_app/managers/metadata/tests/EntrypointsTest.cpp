/*
 * Checks how mod entrypoint declarations are read from JSON into the Fabric and Quilt models.
 * Fabric text is mostly parsed to a generic tree first and then converted, while Quilt text is
 * read straight into its model, which adds a position to errors. Both tests pair accepted shapes
 * with a table of rejected ones and the messages they give.
 */
#include "tarnel_app/managers/metadata/mods/Entrypoints.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::metadata::mods {
namespace {

// From the generic tree of the document, as the Fabric reader does.
Result<FabricEntrypoints> fabric(std::string_view text) {
    auto tree = serde::parse_json(text);
    if (!tree.ok()) return std::move(tree).error();
    return serde::from_json<FabricEntrypoints>(*tree);
}

// The "<ok>" marker makes an input that wrongly reads show up as a plain text mismatch in the
// table check.
std::string fabric_error(std::string_view text) {
    auto r = fabric(text);
    return r.ok() ? "<ok>" : r.error().display();
}

TEST(EntrypointsTest, FabricEntrypoints) {
    auto text = fabric(R"({"main":["a.Main"]})");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->main->at(0).get<EntrypointForm::Text>(), "a.Main");
    EXPECT_FALSE(text->client || text->server);

    // Unknown keys are ignored, both in an entry (`x`) and beside the kinds (`custom`). A missing
    // adapter becomes "default" but an empty one stays empty; likewise an empty `client` list is
    // present while a null `server` counts as absent.
    auto objects = fabric(R"({"main":[{"value":"a.B","x":[1]},{"adapter":"","value":"c"}],"client":[],"server":null,"custom":5})");
    ASSERT_TRUE(objects.ok()) << objects.error().display();
    EXPECT_EQ(objects->main->at(0).get<EntrypointForm::Object>().adapter, "default");
    EXPECT_EQ(objects->main->at(1).get<EntrypointForm::Object>().adapter, "");
    EXPECT_TRUE(objects->client->empty());
    EXPECT_FALSE(objects->server);

    auto only_others = fabric(R"({"preLaunch":{"not":"examined"},"modmenu":7})");
    ASSERT_TRUE(only_others.ok());
    EXPECT_FALSE(only_others->main || only_others->client || only_others->server);

    // The struct may also be written as an array of exactly three positions, where null means
    // absent; the second position is `client`.
    auto list = fabric(R"([null,["a.Client"],null])");
    ASSERT_TRUE(list.ok()) << list.error().display();
    EXPECT_EQ(list->client->size(), 1u);

    // When no variant of an entry fits, the particular reason is dropped, so a null adapter, a
    // missing value, an array and a number all give this one text.
    const std::string untagged = "data did not match any variant of untagged enum FabricEntrypoint";
    const struct {
        std::string text, error;
    } failures[] = {
        {R"({"main":"a.Main"})", "invalid type: string \"a.Main\", expected a sequence"},
        {R"({"main":[{"adapter":null,"value":"v"}]})", untagged},
        {R"({"main":[{"adapter":"kotlin"}]})", untagged},
        {R"({"main":[["a","b"]]})", untagged},
        {R"({"main":[5]})", untagged},
        {R"([null,null])", "invalid length 2, expected struct FabricEntrypoints with 3 elements"},
        {R"([null,null,null,null])", "invalid length 4, expected fewer elements in array"},
        {R"("main")", "invalid type: string \"main\", expected struct FabricEntrypoints"},
    };
    for (const auto& f : failures) EXPECT_EQ(fabric_error(f.text), f.error) << f.text;
    // Read from text, a repeated kind is seen.
    auto twice = serde::from_str<FabricEntrypoints>(R"({"main":[],"main":[]})");
    ASSERT_FALSE(twice.ok());
    // Column 17 is the closing quote of the second "main" key, so the repeat is refused before its
    // value is read.
    EXPECT_EQ(twice.error().display(), "duplicate field `main` at line 1 column 17");
}

TEST(EntrypointsTest, QuiltEntrypointsAndPlugins) {
    auto read = [](std::string_view text) { return serde::from_str<QuiltLoaderEntrypoints>(text); };
    // A repeated key is allowed here because `entrypoints` is a map, whereas a repeated field of a
    // plugin is an error. A plugin written as an array gives the adapter first, then the value.
    auto ok = read(R"({"entrypoints":{"init":"a.Init","client":{"value":"a.C"},"init":"b.Init"},)"
                   R"("plugins":[{"value":"p"},["kotlin","q"]]})");
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    EXPECT_EQ(ok->entrypoints->at("init").get<EntrypointForm::Text>(), "b.Init");  // the last wins
    EXPECT_EQ(ok->entrypoints->at("client").get<EntrypointForm::Object>().adapter, "default");
    EXPECT_EQ(ok->plugins->at(0).adapter, "default");
    EXPECT_EQ(ok->plugins->at(1).adapter, "kotlin");
    EXPECT_EQ(ok->plugins->at(1).value, "q");

    // Null and a missing key both leave the field empty; an empty list, as below, is still a
    // present one.
    auto absent = read(R"({"entrypoints":null})");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->entrypoints || absent->plugins);
    EXPECT_TRUE(read(R"({"plugins":[]})")->plugins->empty());

    const struct {
        std::string text, error;
    } failures[] = {
        {R"({"entrypoints":{"init":["a","b"]}})", "data did not match any variant of untagged enum QuiltEntrypoint"},
        {R"({"entrypoints":{"init":"a","init":5}})", "data did not match any variant of untagged enum QuiltEntrypoint"},
        {R"({"entrypoints":[]})", "invalid type: sequence, expected a map"},
        {R"({"plugins":["p"]})", "invalid type: string \"p\", expected struct QuiltPlugin"},
        {R"({"plugins":[["p"]]})", "invalid length 1, expected struct QuiltPlugin with 2 elements"},
        {R"({"plugins":[["a","b","c"]]})", "trailing"},
        {R"({"plugins":[{"adapter":"a"}]})", "missing field `value`"},
        {R"({"plugins":[{"value":"a","value":"b"}]})", "duplicate field `value`"},
        {R"({"plugins":{}})", "invalid type: map, expected a sequence"},
    };
    // Messages are matched as substrings because errors read from text also carry a position. In
    // the second row the later `init` is still checked, so a bad repeat fails the whole read.
    for (const auto& f : failures) {
        auto r = read(f.text);
        ASSERT_FALSE(r.ok()) << f.text;
        EXPECT_NE(r.error().display().find(f.error), std::string::npos) << f.text << ": " << r.error().display();
    }
}

}  // namespace
}  // namespace tarnel::metadata::mods

/*
 * Tests which byte strings are accepted as the name of a single folder, how a refusal is worded
 * and how a name is shown to people. Each case goes through both the bare check and the FolderName
 * constructor function, which have to agree. Accepted names are then put into runtime paths, to
 * see that they add exactly one component below the intended folder.
 */
#include "tarnel_rt_path/FolderName.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::rt_path {
namespace {

using namespace std::string_literals;

// One name and the outcome expected for it; `what` only labels the case in a failure message.
struct NameCase {
    const char* what;
    std::string name;
    std::optional<std::string_view> problem;  // none: a folder name
};

// The limit counts bytes, not characters: 255 pass and 256 do not. Names with a NUL are written
// with the `s` suffix, as a plain literal would be cut at the NUL: "a\0b" would arrive as "a" and
// be accepted.
TEST(FolderNameTest, OnlyOnePlainComponentIsAName) {
    const NameCase cases[] = {
        {"a plain name", "Pack 1", std::nullopt},
        {"a name of a creation", "srv_1700000000000", std::nullopt},
        {"a hidden name", ".hidden", std::nullopt},
        {"dots inside a name", "..a..", std::nullopt},
        {"a backslash, a plain character here", "a\\..\\b", std::nullopt},
        {"UTF-8 beyond ASCII", "Caf\xc3\xa9 \xf0\x9f\x8c\xb2", std::nullopt},
        {"bytes that are not UTF-8", "caf\xe9", std::nullopt},
        {"255 bytes", std::string(255, 'n'), std::nullopt},
        {"one parent", "../x", "it holds a `/`"},
        {"two parents", "../../x", "it holds a `/`"},
        {"an absolute path", "/etc", "it holds a `/`"},
        {"two components", "a/b", "it holds a `/`"},
        {"a trailing slash", "a/", "it holds a `/`"},
        {"the root", "/", "it holds a `/`"},
        {"the folder itself", ".", "it is `.` or `..`"},
        {"the parent", "..", "it is `.` or `..`"},
        {"empty", "", "it is empty"},
        {"a NUL inside", "a\0b"s, "it holds a NUL"},
        {"a NUL alone", "\0"s, "it holds a NUL"},
        {"256 bytes", std::string(256, 'n'), "it is longer than 255 bytes"},
        {"300 bytes", std::string(300, 'n'), "it is longer than 255 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(folder_name_problem(c.name), c.problem);
        auto made = FolderName::make(c.name);
        ASSERT_EQ(made.ok(), !c.problem);
        if (made.ok()) {
            EXPECT_EQ(made->str(), c.name);
            // The parent has to be the instances folder itself. A name read as more than one
            // component, or as a step upwards, would give another parent.
            EXPECT_EQ(RuntimePath("/rt").get_instances().get_instance_path(*made).to_path().parent_path(), "/rt/instances");
            continue;
        }
        const auto* error = made.error().find<FolderNameError>();
        ASSERT_NE(error, nullptr);
        // The error keeps the name byte for byte; escaping and shortening happen only when it is
        // displayed.
        EXPECT_EQ(error->name, c.name);
        EXPECT_EQ(error->problem, *c.problem);
    }
}

TEST(FolderNameTest, TheRefusalNamesTheValueReadablyAndCapped) {
    EXPECT_EQ(FolderName::make("../x").error().display(), "`../x` is no folder name: it holds a `/`");
    // With both a NUL and a slash in the name, the slash is the problem reported.
    EXPECT_EQ(FolderName::make("a\0/b"s).error().display(), "`a\\x00/b` is no folder name: it holds a `/`");
    // A name of 100000 bytes has to give a message of under 1000, with a note that bytes were left
    // out, so that a huge name cannot flood a log or a dialog.
    const std::string shown = FolderName::make(std::string(100000, 'n')).error().display();
    EXPECT_LT(shown.size(), 1000u);
    EXPECT_NE(shown.find("bytes left out"), std::string::npos) << shown;
}

TEST(FolderNameTest, ReadableFormEscapesWhatCannotBeShown) {
    const std::pair<std::string, const char*> cases[] = {
        {"Pack 1", "Pack 1"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"caf\xe9", "caf\\xe9"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xe2\x82", "\\xe2\\x82"},  // a sequence cut short
        {"a\nb\x7f", "a\\x0ab\\x7f"},
    };
    for (const auto& [name, readable] : cases) {
        EXPECT_EQ(readable_name(name), readable);
        // Each of these is also a valid folder name, so a name can need escaping without being
        // refused.
        EXPECT_EQ(FolderName::make(name).value().readable(), readable);
    }
}

TEST(FolderNameTest, EveryFolderOfTheLayoutNamedByDataTakesAName) {
    const RuntimePath root("/rt");
    // `literal` gives the name directly instead of a Result, which suits a name fixed in the code.
    const auto name = FolderName::literal("x y");
    EXPECT_EQ(root.get_instances().get_instance_path(name).to_path(), "/rt/instances/x y");
    EXPECT_EQ(root.get_managed_javas().get_java_path(name), "/rt/managed_javas/x y");
}

}  // namespace
}  // namespace tarnel::rt_path

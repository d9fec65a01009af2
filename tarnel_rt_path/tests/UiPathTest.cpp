/*
 * Checks the gate that text from the user interface passes before it is used as a name or a path.
 * One table runs each text through both the plain text check and the absolute path check, and
 * another covers the stricter rules for names. Expected refusals are compared as whole messages,
 * so a change of wording must be made here too.
 */
#include "tarnel_rt_path/UiPath.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tarnel::rt_path {
namespace {

using namespace std::string_literals;

// Text from the UI, as a name and as a full path: what passes unchanged and why the rest is refused.
TEST(UiPath, HostileText) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> as_name;  // the refusal; none when it passes
        std::optional<std::string> as_path;
    };
    // The x is the label handed to both calls below, so a message names the field and does not
    // repeat the text.
    const std::string not_absolute = "`x` is not an absolute path";
    const std::string nul = "`x` contains a NUL character";
    const std::string not_utf8 = "`x` is not valid UTF-8";
    // The literal ending in "b" is split in two because a hex escape would otherwise take the b as
    // one more digit.
    const Case cases[] = {
        {"absolute", "/home/u/pack.zip", std::nullopt, std::nullopt},
        {"absolute with spaces and letters beyond ASCII", "/home/ü/My Pack ✓.zip", std::nullopt, std::nullopt},
        {"relative", "pack.zip", std::nullopt, not_absolute},
        {"relative climbing", "../../vxl_conf.db", std::nullopt, not_absolute},
        {"empty", "", std::nullopt, not_absolute},
        {"NUL cutting an extension", "/tmp/ok.png\0.jpg"s, nul, nul},
        {"NUL inside a name", "a\0b"s, nul, nul},
        {"lone NUL", "\0"s, nul, nul},
        {"byte that is not UTF-8", "/tmp/\xff.png", not_utf8, not_utf8},
        {"overlong encoding of a slash", "/tmp/a\xc0\xaf" "b", not_utf8, not_utf8},
        {"encoded surrogate", "/tmp/\xed\xa0\x80", not_utf8, not_utf8},
        {"cut sequence", "name\xe2\x82", not_utf8, not_utf8},
    };
    for (const auto& c : cases) {
        auto name = check_ui_text(c.text, "x");
        EXPECT_EQ(name.ok(), !c.as_name) << c.name;
        // Keeps error() from being called on a text that passed by mistake; the line above has
        // already reported that.
        if (c.as_name && !name.ok()) {
            EXPECT_EQ(name.error().display(), *c.as_name) << c.name;
            EXPECT_TRUE(name.error().is<UiPathError>()) << c.name;
        }
        // NUL and encoding are judged before absoluteness: a\0b is relative as well, yet the NUL
        // refusal is expected.
        auto path = absolute_path_from_ui(c.text, "x");
        EXPECT_EQ(path.ok(), !c.as_path) << c.name;
        if (path.ok()) {
            // The bytes must come back exactly as given, with no cleaning.
            EXPECT_EQ(path->native(), c.text) << c.name;
        } else if (c.as_path) {
            EXPECT_EQ(path.error().display(), *c.as_path) << c.name;
        }
    }
}

// A name must show something, be text a folder can carry, and stay short.
TEST(UiPath, Names) {
    const std::string longest(kMaxUiNameBytes, 'n');
    // Blanks are refused only when nothing else is there: " a b " passes untrimmed. The 1024 in
    // the message is written out, so a changed bound has to be changed here as well.
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> refusal;
    } cases[] = {
        {"plain", "My Pack", std::nullopt},
        {"inner and outer blanks", " a b ", std::nullopt},
        {"at the bound", longest, std::nullopt},
        {"one byte past the bound", longest + "n", "`name` is longer than 1024 bytes"},
        {"empty", "", "group name cannot be empty"},
        {"spaces", "   ", "group name cannot be blank"},
        {"a tab", "\t", "group name cannot be blank"},
        {"line breaks and a no-break space", "\r\n\xc2\xa0", "group name cannot be blank"},
        {"NUL", "a\0b"s, "`name` contains a NUL character"},
        {"not UTF-8", "\xff", "`name` is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        // The first label appears in the empty and blank messages, the second in those about
        // length, NUL and encoding.
        auto checked = check_ui_name(c.text, "group", "name");
        EXPECT_EQ(checked.ok(), !c.refusal) << c.name;
        if (c.refusal && !checked.ok()) {
            EXPECT_EQ(checked.error().display(), *c.refusal) << c.name;
        }
    }
    // The bound is inclusive and counts bytes.
    EXPECT_TRUE(check_ui_text_bytes("abc", "notes", 3).ok());
    EXPECT_EQ(check_ui_text_bytes("abcd", "notes", 3).error().display(), "`notes` is longer than 3 bytes");
}

}  // namespace
}  // namespace tarnel::rt_path

/*
 * Fills EventView values by hand and compares the text format_event makes of them: a line with
 * time, level, target and fields, then the source location and the enclosing spans from the
 * innermost outwards. Most comparisons strip the colour sequences first. The remaining tests check
 * the pieces this text is built from, namely source_path and the shown form of single fields.
 */
#include "tarnel_core/log/EventFormat.hpp"

#include <gtest/gtest.h>

#include "LogTestUtil.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/text/Capped.hpp"

namespace tarnel::log {
namespace {

using testing::strip_ansi;

std::chrono::system_clock::time_point at(std::int64_t micros) {
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

TEST(LogFormat, EventWithFieldsLocationAndSpans) {
    auto outer = std::make_shared<SpanData>();
    outer->target = "tarnel_app::api";
    outer->name = "api::instance.launch";
    outer->fields = {Field("instance", 7), Field("name", "My \"pack\"")};
    SpanData inner;
    inner.target = "tarnel_app::managers::vtask";
    inner.name = "watch";
    inner.parent = outer;

    // Each field is treated differently: the message appears bare, the error shows only its outer
    // context "Failed" and not "disk full", log.target is left out, and the path is quoted.
    const std::vector<Field> fields{message("Task failed"), Field("error", Error::msg("disk full").context("Failed")),
                                    Field("log.target", "hidden"), Field("path", std::filesystem::path("/tmp/a b"))};
    EventView e;
    e.time = at(1'797'327'054'123'456);  // 2026-12-15T09:30:54.123456Z
    e.level = Level::Warn;
    e.target = "tarnel_app::managers::vtask";
    e.file = "/nowhere/src/vtask.cpp";
    e.line = 42;
    // The view only points at the fields, so the vector must stay alive and unchanged until
    // format_event returns.
    e.fields = fields.data();
    e.field_count = fields.size();
    e.scope = &inner;

    const std::string raw = format_event(e);
    EXPECT_EQ(strip_ansi(raw),
              "  2026-12-15T09:30:54.123456Z  WARN tarnel_app::managers::vtask: Task failed, error: Failed, "
              "path: \"/tmp/a b\"\n"
              "    at /nowhere/src/vtask.cpp:42\n"
              "    in tarnel_app::managers::vtask::watch\n"
              "    in tarnel_app::api::api::instance.launch with instance: 7, name: \"My \\\"pack\\\"\"\n"
              "\n");
    // Colours are gone from the stripped text, so bold for the target and yellow for the level are
    // looked up in the raw one.
    EXPECT_NE(raw.find("\x1b[1mtarnel_app::managers::vtask:\x1b[0m"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << raw;
}

TEST(LogFormat, LevelFieldsAndNoLocation) {
    struct Case {
        Level level;
        const char* text;
    };
    const Case cases[] = {{Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, " INFO"},
                          {Level::Warn, " WARN"},  {Level::Error, "ERROR"}};
    for (const Case& c : cases) {
        const Field f("error", "x");
        EventView e;
        e.time = at(0);
        e.level = c.level;
        e.target = "t";
        e.fields = &f;
        e.field_count = 1;
        // Level names are padded on the left to five characters. Without a message the first field
        // follows the colon directly, and without a file there is no "at" line.
        EXPECT_EQ(strip_ansi(format_event(e)), std::string("  1970-01-01T00:00:00.000000Z ") + c.text +
                                                   " t: error: \"x\"\n\n");
    }
}

// A line quoting a huge value (a 10 MiB text the user sent) keeps its head
// and tail, in the message as in every field and span field.
TEST(LogFormat, WhatALineQuotesIsCapped) {
    const std::string huge = "head" + std::string(10u << 20, 'x') + "tail";
    auto span = std::make_shared<SpanData>();
    span->target = "t";
    span->name = "s";
    span->fields = {Field("arg", huge)};
    const std::vector<Field> fields{message("Refused " + huge), Field("value", huge), Field("shown", Display{huge})};
    EventView e;
    e.time = at(0);
    e.target = "t";
    e.fields = fields.data();
    e.field_count = fields.size();
    e.scope = span.get();
    const std::string line = strip_ansi(format_event(e));
    // Four huge values are quoted: the message, two fields and the span's field. Five caps with 64
    // spare bytes each leave room for the markers and the rest of the line, yet a single uncapped
    // value of 10 MiB would be expected to exceed them.
    EXPECT_LT(line.size(), 5 * (text::kLineCap + 64));
    EXPECT_NE(line.find("Refused headxxx"), std::string::npos);
    EXPECT_NE(line.find("bytes left out]"), std::string::npos);
    EXPECT_NE(line.find("xxxtail"), std::string::npos);
}

TEST(LogFormat, SourcePathIsRelativeToTheTree) {
    EXPECT_EQ(source_path(__FILE__), "tarnel_core/tests/LogFormatTest.cpp");
    EXPECT_EQ(source_path("/usr/include/x.h"), "/usr/include/x.h");
}

TEST(LogFormat, TextFieldsAreShownInDebugForm) {
    EXPECT_EQ(Field("f", "a\"b\\c\n\t\x01").shown(), "\"a\\\"b\\\\c\\n\\t\\u{1}\"");
    EXPECT_EQ(Field("f", "\u00e9t\u00e9").shown(), "\"\u00e9t\u00e9\"");
    EXPECT_EQ(Field("f", Display{"as written\n"}).shown(), "as written\n");
}

}  // namespace
}  // namespace tarnel::log

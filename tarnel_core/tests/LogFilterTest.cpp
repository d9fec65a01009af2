/*
 * Parses directive lists into a LogFilter and asks it which events and spans pass. Plain
 * directives are checked by target and level alone, while span directives also need the chain of
 * enclosing spans, which the tests build by hand from SpanData. The last test takes the list from
 * generate_logs_filters, splits it to check its shape, and parses it to check the decisions it
 * leads to.
 */
#include "tarnel_core/log/LogFilter.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/log/LogSetup.hpp"

namespace tarnel::log {
namespace {

// A failed parse is recorded as a test failure but still returns a default filter, so the caller
// goes on without reading the value of a failed result.
LogFilter parsed(std::string_view text) {
    auto f = LogFilter::parse(text);
    EXPECT_TRUE(f.ok()) << text << ": " << f.error().display();
    return f.ok() ? std::move(f).value() : LogFilter();
}

TEST(LogFilter, LevelsByTarget) {
    struct Case {
        const char* directives;
        const char* target;
        Level level;
        bool enabled;
    };
    const Case cases[] = {
        // a level alone applies to every target
        {"info", "anything::here", Level::Info, true},
        {"info", "anything::here", Level::Debug, false},
        {"INFO", "x", Level::Warn, true},
        // target directive covers the target and everything below it
        {"tarnel_app=debug", "tarnel_app", Level::Debug, true},
        {"tarnel_app=debug", "tarnel_app::managers::app", Level::Debug, true},
        {"tarnel_app=debug", "tarnel_app::managers::app", Level::Trace, false},
        {"tarnel_app=debug", "tarnel_appx", Level::Error, false},
        {"tarnel_app=debug", "other", Level::Error, false},
        {"tarnel_app=debug", "tarnel", Level::Error, false},
        // the longest matching target wins, whatever the order
        {"a=warn,a::b=trace", "a::b::c", Level::Trace, true},
        {"a::b=trace,a=warn", "a::b::c", Level::Trace, true},
        {"a::b=trace,a=warn", "a::bc", Level::Info, false},
        {"a::b=error,a=trace", "a::b", Level::Warn, false},
        {"trace,a=off", "a::x", Level::Error, false},
        {"trace,a=off", "b", Level::Trace, true},
        {"off,a=info", "a", Level::Info, true},
        // target without a level: every level
        {"a", "a::b", Level::Trace, true},
        {"a", "b", Level::Error, false},
        // later directive for the same target replaces the earlier one
        {"a=error,a=debug", "a", Level::Debug, true},
        {"debug,info", "a", Level::Debug, false},
        // no directives: nothing passes
        {"", "a", Level::Error, false},
        {",,", "a", Level::Error, false},
    };
    for (const Case& c : cases) {
        LogFilter f = parsed(c.directives);
        // No span is passed, so target and level decide alone. Targets match only at a "::"
        // boundary: with "a::b=trace,a=warn", the target a::bc isn't below a::b, falls back to
        // a=warn, and Info is refused.
        EXPECT_EQ(f.enabled(c.target, c.level, nullptr), c.enabled)
            << c.directives << " / " << c.target << " / " << level_field(c.level);
    }
}

TEST(LogFilter, InvalidDirectivesAreErrors) {
    // The blank after the comma is enough to reject "debug, info", whereas the empty pieces of
    // ",," in the table above are accepted.
    const char* cases[] = {
        "tarnel_app=verbose", "tarnel_app=", "=debug", "a=b=c", "a b=info", "debug, info",
        "a[span=info",        "a]=info",     "a[s]x",  "a[s{f=(}]=info",
    };
    for (const char* text : cases) {
        auto f = LogFilter::parse(text);
        EXPECT_FALSE(f.ok()) << text;
    }
    auto f = LogFilter::parse("tarnel_app=verbose");
    ASSERT_FALSE(f.ok());
    // The message has to quote the offending level, so that a user can find it in a long list.
    EXPECT_NE(f.error().display().find("verbose"), std::string::npos) << f.error().display();
}

TEST(LogFilter, SpanDirectivesEnableEventsInsideMatchingSpans) {
    // Warn applies everywhere. The second directive lifts the limit to debug inside a span of that
    // name under tarnel_app whose instance field fits the pattern: 12 matches [0-9]+ and "abc"
    // doesn't.
    LogFilter f = parsed("warn,tarnel_app[api::vtask.getTasks{instance=[0-9]+}]=debug");
    auto span = [](std::string name, std::vector<Field> fields) {
        SpanData s;
        s.target = "tarnel_app::api";
        s.name = std::move(name);
        s.fields = std::move(fields);
        return s;
    };
    SpanData match = span("api::vtask.getTasks", {Field("instance", 12)});
    SpanData wrong_value = span("api::vtask.getTasks", {Field("instance", "abc")});
    SpanData wrong_name = span("api::other", {Field("instance", 12)});
    SpanData inner;
    inner.target = "other";
    inner.name = "inner";
    // The inner span matches nothing by itself, so a hit through it can only come from walking up
    // to this parent.
    inner.parent = std::make_shared<SpanData>(match);

    // Interest is the answer known before any span is looked at. Warn passes by the plain
    // directive, Trace is beyond both directives, and Debug depends on the spans around the event.
    EXPECT_EQ(f.interest("other", Level::Debug), Interest::Sometimes);
    EXPECT_EQ(f.interest("other", Level::Trace), Interest::Never);
    EXPECT_EQ(f.interest("other", Level::Warn), Interest::Always);
    // The event's own target is "other": the target in a span directive is compared with the span,
    // not with the event inside it.
    EXPECT_TRUE(f.enabled("other", Level::Debug, &match));
    EXPECT_TRUE(f.enabled("other", Level::Debug, &inner));  // any enclosing span counts
    EXPECT_FALSE(f.enabled("other", Level::Trace, &match));
    EXPECT_FALSE(f.enabled("other", Level::Debug, &wrong_value));
    EXPECT_FALSE(f.enabled("other", Level::Debug, &wrong_name));
    EXPECT_FALSE(f.enabled("other", Level::Debug, nullptr));
    // The named span passes even at Trace, although its directive says debug. The one refused
    // below matches no span directive, and its Info level is beyond the general warn.
    EXPECT_TRUE(f.span_enabled("tarnel_app::api", "api::vtask.getTasks", Level::Trace, {Field("instance", 3)},
                               nullptr));
    EXPECT_FALSE(f.span_enabled("tarnel_app::api", "api::x", Level::Info, {}, nullptr));

    // With neither target nor span name given, a field called id is the whole condition, whatever
    // its value. The span wrong_name only has an instance field and so fails.
    LogFilter fields_only = parsed("[{id}]=trace");
    SpanData with_id = span("s", {Field("id", 1)});
    EXPECT_TRUE(fields_only.enabled("t", Level::Trace, &with_id));
    EXPECT_FALSE(fields_only.enabled("t", Level::Trace, &wrong_name));
}

TEST(LogFilter, BuiltInList) {
    const std::string list = generate_logs_filters();
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Each turn ends just past a comma, which leaves the piece after the last comma to be added
    // once the loop is over.
    for (std::size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(list.substr(start, comma - start));
    parts.push_back(list.substr(start));
    ASSERT_EQ(parts.size(), 27u) << list;
    EXPECT_EQ(parts[0], "debug");
    EXPECT_EQ(parts[1], "tarnel_app=debug");
    for (std::size_t i = 2; i < 26; ++i) EXPECT_TRUE(parts[i].ends_with("=warn")) << parts[i];
    EXPECT_EQ(parts[26], "sqlite::pool=trace");
    EXPECT_EQ(list.find(' '), std::string::npos);

    LogFilter f = parsed(list);
    EXPECT_EQ(f.size(), 27u);  // every target distinct
    EXPECT_TRUE(f.enabled("tarnel_app::managers::app", Level::Debug, nullptr));
    EXPECT_FALSE(f.enabled("tarnel_app::logger", Level::Trace, nullptr));
    // No narrower directive covers this target, so the leading "debug" decides, while curl::pool
    // below is held to warn by its own entry.
    EXPECT_TRUE(f.enabled("tarnel_rt_path", Level::Debug, nullptr));
    EXPECT_FALSE(f.enabled("curl::pool", Level::Info, nullptr));
    EXPECT_TRUE(f.enabled("curl::pool", Level::Warn, nullptr));
    EXPECT_FALSE(f.enabled("websocket::protocol", Level::Debug, nullptr));
    EXPECT_TRUE(f.enabled("sqlite::pool", Level::Trace, nullptr));
}

}  // namespace
}  // namespace tarnel::log

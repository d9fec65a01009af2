/*
 * Checks the log parser by turning its results into short strings and comparing lists of them. One
 * helper describes a single result, drain repeats parse_next until the parser waits or fails, and
 * parse_all does so for one input with a new parser. Small builders make the XML that the tables
 * vary. Several tests feed the same bytes whole and cut at many places, because events must come
 * out the same wherever a chunk ends. The last test compares the scanner's byte search with the
 * standard one.
 */
#include "tarnel_parsing/log/LogParser.hpp"
#include "tarnel_parsing/log/EventScan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnel::parsing::log {
namespace {

// Unrecognized prints as "?", so a level outside the list cannot pass for INFO in an expected
// string.
const char* level_name(LogLevel l) {
    switch (l) {
        case LogLevel::Trace: return "TRACE";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Error: return "ERROR";
        case LogLevel::Fatal: return "FATAL";
        case LogLevel::Unrecognized: return "?";
    }
    return "";
}

// One line per item: E(level|logger|thread|timestamp|message[|throwable]), P(text), I, U(text), X(error).
std::string describe(const Result<std::optional<ParsedItem>>& r) {
    if (!r.ok()) return "X(" + r.error().display() + ")";
    // A success without an item prints as "-", which marks in a list where the parser had nothing
    // more to give.
    if (!*r) return "-";
    return std::visit(
        [](const auto& item) -> std::string {
            using T = std::decay_t<decltype(item)>;
            // The last branch takes whatever type is left, which is Undecodable. A new alternative
            // needs a branch of its own, or it would print as "U(" if it has a text member.
            if constexpr (std::is_same_v<T, LogEntry>) {
                std::string s = std::string("E(") + level_name(item.level) + "|" + item.logger + "|" + item.thread + "|" +
                                std::to_string(item.timestamp) + "|" + item.message;
                // The fifth field appears only when a trace is present, so an event without one
                // ends in "|m)" and one with an empty trace in "|m|)".
                if (item.throwable) s += "|" + *item.throwable;
                return s + ")";
            } else if constexpr (std::is_same_v<T, PlainText>) {
                return "P(" + item.text + ")";
            } else if constexpr (std::is_same_v<T, Incomplete>) {
                return "I";
            } else {
                return "U(" + item.text + ")";
            }
        },
        **r);
}

// The caller's loop: items until nothing, Incomplete or an error.
std::vector<std::string> drain(LogParser& p) {
    std::vector<std::string> out;
    for (;;) {
        auto r = p.parse_next();
        out.push_back(describe(r));
        // The result that ends the loop is already in the list, so each list closes with "-", "I"
        // or an error. An error has to end it: the bytes stay in front, and asking again would
        // repeat it forever.
        if (!r.ok() || !*r || std::holds_alternative<Incomplete>(**r)) return out;
    }
}

std::vector<std::string> parse_all(std::string_view input) {
    LogParser p;
    p.feed(input);
    return drain(p);
}

using Items = std::vector<std::string>;

// The attributes go in as given, so a case can pass broken ones. The blank after the name is there
// even when they are empty.
std::string event(std::string attrs, std::string body) { return "<log4j:Event " + attrs + ">" + body + "</log4j:Event>"; }
// A text holding "]]>" would end the section early, so cases that need one write their XML out.
std::string msg(std::string text) { return "<log4j:Message><![CDATA[" + text + "]]></log4j:Message>"; }

// Each input arrives as one chunk. A list ending in "-" means that nothing or only white space is
// left, and one ending in "I" that a possible event start is held back.
TEST(LogParser, DecodesEventsAndPlainText) {
    const std::string basic = event(R"(logger="net.minecraft.client.Minecraft" timestamp="1714567890123" level="INFO" thread="Render thread")",
                                    msg("Setting user: Steve"));
    // Absent attributes take defaults: level INFO, an empty thread and timestamp 0. Attribute
    // values are trimmed and unescaped, so " a&amp;b " gives "a&b", but a message keeps "a &amp;
    // b" as written. The names and the level that are wrong in their first byte would catch a
    // comparison that skips that byte. The vertical tab is trimmed from a value, yet counts as
    // text between items.
    struct Case {
        const char* name;
        std::string input;
        Items items;
    } cases[] = {
        {"event", basic, {"E(INFO|net.minecraft.client.Minecraft|Render thread|1714567890123|Setting user: Steve)", "-"}},
        {"leading white space is dropped", "\n   " + basic, {"E(INFO|net.minecraft.client.Minecraft|Render thread|1714567890123|Setting user: Steve)", "-"}},
        {"plain text then an event in one chunk", "hello\n" + basic + "\n",
         {"P(hello\n)", "E(INFO|net.minecraft.client.Minecraft|Render thread|1714567890123|Setting user: Steve)", "-"}},
        {"lower-case level", event(R"(logger="a" level="fatal")", msg("x")), {"E(FATAL|a||0|x)", "-"}},
        {"level outside the list", event(R"(logger="a" level="NOTICE")", msg("x")), {"E(?|a||0|x)", "-"}},
        {"names off by their first byte", event(R"(logger="a" level="XNFO" xevel="WARN" rhread="t")", msg("x")),
         {"E(?|a||0|x)", "-"}},
        {"no level is INFO", event(R"(logger="a")", msg("x")), {"E(INFO|a||0|x)", "-"}},
        {"dotless i upper-cases to INFO", event("logger=\"a\" level=\"\xC4\xB1nfo\"", msg("x")), {"E(INFO|a||0|x)", "-"}},
        {"timestamp with spaces and plus", event(R"(logger="a" timestamp=" +42 ")", msg("x")), {"E(INFO|a||42|x)", "-"}},
        {"largest timestamp", event(R"(logger="a" timestamp="18446744073709551615")", msg("x")),
         {"E(INFO|a||18446744073709551615|x)", "-"}},
        {"attribute values are trimmed and unescaped", event(R"(logger=" a&amp;b " thread=" t&#65; ")", msg("x")),
         {"E(INFO|a&b|tA|0|x)", "-"}},
        {"'>' and the other quote inside quoted values",
         event(R"(logger="a>b" thread='it"s > 1')", msg("x")), {"E(INFO|a>b|it\"s > 1|0|x)", "-"}},
        {"Unicode white space around a value is trimmed, vertical tab too",
         event("logger=\"\xC2\xA0" "a\v\" thread=\"\xE3\x80\x80" "t\"", msg("x")), {"E(INFO|a|t|0|x)", "-"}},
        {"entity in the message stays as written", event(R"(logger="a")", "<log4j:Message>a &amp; b</log4j:Message>"),
         {"E(INFO|a||0|a &amp; b)", "-"}},
        {"child after the message leaves it alone",
         event(R"(logger="a")", msg("m") + "<log4j:Properties><log4j:Data name=\"k\" value=\"v\"/></log4j:Properties>"),
         {"E(INFO|a||0|m)", "-"}},
        {"the last message wins", event(R"(logger="a")", msg("one") + msg("two")), {"E(INFO|a||0|two)", "-"}},
        // The body as games write it, and bodies that differ from it by a little.
        {"white space around the message", event(R"(logger="a")", "\n\t" + msg("x y") + "\n"), {"E(INFO|a||0|x y)", "-"}},
        {"an empty message", event(R"(logger="a")", msg("")), {"E(INFO|a||0|)", "-"}},
        {"a message holding ]] and >", event(R"(logger="a")", msg("a]]b]>c")), {"E(INFO|a||0|a]]b]>c)", "-"}},
        {"text after the CDATA section", event(R"(logger="a")", "<log4j:Message><![CDATA[a]]>b</log4j:Message>"),
         {"E(INFO|a||0|ab)", "-"}},
        {"text before the message", "<log4j:Event logger=\"a\">\vjunk" + msg("x") + "</log4j:Event>", {"E(INFO|a||0|x)", "-"}},
        {"white space in the end tag", "<log4j:Event logger=\"a\">" + msg("x") + "</log4j:Event >", {"E(INFO|a||0|x)", "-"}},
        {"the message's end tag in another case", "<log4j:Event logger=\"a\"><log4j:Message><![CDATA[x]]></log4j:message></log4j:Event>",
         {"U(<log4j:Event logger=\"a\"><log4j:Message><![CDATA[x]]></log4j:message></log4j:Event>)", "-"}},
        {"text and CDATA at any depth, comments dropped",
         event(R"(logger="a")", "<log4j:Message>a<!-- c --><b>b<![CDATA[<c>]]></b></log4j:Message>"),
         {"E(INFO|a||0|ab<c>)", "-"}},
        {"the throwable is kept as the trace",
         event(R"(logger="a" level="ERROR")",
               msg("Crash") + "<log4j:Throwable><![CDATA[java.lang.NullPointerException\n\tat a.b(C.java:1)\n]]></log4j:Throwable>"),
         {"E(ERROR|a||0|Crash|java.lang.NullPointerException\n\tat a.b(C.java:1)\n)", "-"}},
        {"plain text with a bare ampersand", "GET /x?a=1&b=2 <done>", {"P(GET /x?a=1&b=2 <done>)", "-"}},
        {"another tag without a potential start is plain", "<foo>bar</foo>", {"P(<foo>bar</foo>)", "-"}},
        {"a lone < waits", "<", {"I"}},
        {"a prefix of the start waits", "<log4j:Ev", {"I"}},
        {"text before a potential start goes out first", "abc <LOG4", {"P(abc )", "I"}},
        {"white space only waits", " \n\t \r\n", {"-"}},
        {"vertical tab is not white space", "\v", {"P(\v)", "-"}},
        {"comment and declaration at the front are plain", "<!-- x --> y", {"P(<!-- x --> y)", "-"}},
    };
    // A mismatch names its case and lets the others run.
    for (const auto& c : cases) EXPECT_EQ(parse_all(c.input), c.items) << c.name;
}

// Attributes are judged in the order written. With a blank logger before a bad timestamp the
// logger is named, and with a bad timestamp first the timestamp is. A logger that is absent can be
// reported only after the attributes have been read, so it comes last. A blank timestamp counts as
// missing, not as invalid.
TEST(LogParser, DecodingErrorsNameTheFaultAndTheEventCanBeSkipped) {
    struct Case {
        const char* name;
        std::string attrs;
        std::string body;
        // The full display text. The index in the UTF-8 case counts from the start of the message:
        // in "ok\xFF" the bad byte is at 2.
        const char* error;
    } cases[] = {
        {"negative timestamp", R"(logger="a" timestamp="-1")", msg("x"), "Invalid timestamp: invalid digit found in string"},
        {"timestamp too large", R"(logger="a" timestamp="18446744073709551616")", msg("x"),
         "Invalid timestamp: number too large to fit in target type"},
        {"empty timestamp", R"(logger="a" timestamp="  ")", msg("x"), "Missing required attribute: timestamp"},
        {"blank logger", R"(logger="   ")", msg("x"), "Missing required attribute: logger"},
        {"no logger", R"(level="INFO")", msg("x"), "Missing required attribute: logger"},
        {"no message", R"(logger="a")", "<log4j:Throwable>t</log4j:Throwable>", "Missing required attribute: message"},
        {"blank logger fails before a bad timestamp", R"(logger="" timestamp="x")", msg("x"),
         "Missing required attribute: logger"},
        {"bad timestamp fails before a missing logger", R"(timestamp="x")", msg("x"),
         "Invalid timestamp: invalid digit found in string"},
        {"message that is not UTF-8", R"(logger="a")", msg("ok\xFF"),
         "UTF-8 decoding error: invalid utf-8 sequence of 1 bytes from index 2"},
    };
    for (const auto& c : cases) {
        LogParser p;
        // The text behind the event shows that skipping removes the event up to its end and
        // nothing after it.
        p.feed(event(c.attrs, c.body) + "after\n");
        auto first = p.parse_next();
        ASSERT_FALSE(first.ok()) << c.name;
        EXPECT_EQ(first.error().display(), c.error) << c.name;
        // Left in place: the same error again.
        EXPECT_EQ(describe(p.parse_next()), describe(first)) << c.name;
        auto skipped = p.take_undecodable();
        // A fatal check, because the next line reads the skipped text through the optional.
        ASSERT_TRUE(skipped) << c.name;
        EXPECT_TRUE(skipped->text.starts_with("<log4j:Event ")) << c.name;
        EXPECT_EQ(drain(p), (Items{"P(after\n)", "-"})) << c.name;
    }
    // A duplicate, an unquoted value and a name without a value are attribute errors. Only the
    // start of the text is compared here.
    for (std::string attrs : {R"(logger="a" logger="b")", R"(logger=a)", R"(logger)"})
        EXPECT_TRUE(parse_all(event(attrs, msg("x"))).front().starts_with("X(Attribute error: ")) << attrs;
    // An unknown reference inside a well-formed attribute is reported as an XML error instead.
    EXPECT_TRUE(parse_all(event(R"(logger="a&bogus;")", msg("x"))).front().starts_with("X(XML parsing error: "));
}

// Timestamps of every length, and a byte that is not a digit at every place
// (the neighbours of '0' and '9' among them).
TEST(LogParser, TimestampDigitsAreReadWhereverTheyFall) {
    // Its 19 digits stay below the largest 64-bit value, 18446744073709551615, so each shorter run
    // fits as well and std::stoull does not throw.
    const std::string all = "1234567890987654321";
    for (std::size_t n = 1; n <= all.size(); ++n) {
        const std::string digits = all.substr(0, n);
        EXPECT_EQ(parse_all(event(R"(logger="a" timestamp=")" + digits + "\"", msg("x"))).front(),
                  "E(INFO|a||" + std::to_string(std::stoull(digits)) + "|x)");
        // Lengths 1 to 19 give 190 places, each tried with four bytes, so 760 bad timestamps. A
        // reader that takes several digits at a time and misses a fault at one position would show
        // up here.
        for (std::size_t at = 0; at < n; ++at)
            for (char bad : {'/', ':', 'a', '~'}) {
                std::string text = digits;
                text[at] = bad;
                EXPECT_EQ(parse_all(event(R"(logger="a" timestamp=")" + text + "\"", msg("x"))).front(),
                          "X(Invalid timestamp: invalid digit found in string)")
                    << text;
            }
    }
}

TEST(LogParser, AttributesInAnySpacingOrNumberAndTheFirstFaultNamed) {
    // Ends up as a1="1" to a10="10", each followed by a blank, so the logger and thread added
    // behind it are the eleventh and twelfth attributes.
    std::string many;
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 1; i <= 10; ++i) many += "a" + std::to_string(i) + "=\"" + std::to_string(i) + "\" ";
#pragma GCC diagnostic pop
    // The first fault in the text wins: a duplicate before "junk" is reported as the duplicate,
    // and "junk" before a duplicate as the name without a value. A closing quote ends a value, so
    // the next name may follow directly. Slashes and quotes are accepted inside a name.
    struct Case {
        const char* name;
        std::string attrs;
        const char* item;
    } cases[] = {
        {"more attributes than are read inline", many + R"(logger="L" thread="T")", "E(INFO|L|T|0|x)"},
        {"white space around = and between attributes", "logger = \"a\"\n\tthread=\r't'  level =\t\"warn\"", "E(WARN|a|t|0|x)"},
        {"no white space between attributes", R"(logger="a"thread="t"timestamp="5")", "E(INFO|a|t|5|x)"},
        {"a slash inside a name", R"(a/b="x" logger="a")", "E(INFO|a||0|x)"},
        {"quotes inside a name", R"(a"b"="x" logger="a")", "E(INFO|a||0|x)"},
        {"a duplicate before a fault in syntax", R"(logger="a" logger="b" junk)", "X(Attribute error: duplicated attribute `logger`)"},
        {"a fault in syntax before a duplicate", R"(junk logger="a" logger="b")", "X(Attribute error: attribute `junk` has no value)"},
        {"an unquoted value after good ones", R"(logger="a" thread=t)", "X(Attribute error: value of attribute `thread` is not quoted)"},
        {"a bad timestamp after a fault-free tag", R"(logger="a" timestamp="1x")", "X(Invalid timestamp: invalid digit found in string)"},
    };
    for (const auto& c : cases) {
        // The attributes hold no ">", so the first one in the input closes the start tag and
        // bounds the splits below.
        const std::string input = event(c.attrs, msg("x"));
        EXPECT_EQ(parse_all(input).front(), c.item) << c.name;
        // Split anywhere in the start tag, the same item.
        for (std::size_t split = 1; split < input.find('>'); ++split) {
            LogParser p;
            p.feed(input.substr(0, split));
            // Splits start at 1 because an empty feed would give "-" instead. Tags with a fault
            // wait too: the error is expected only once the whole event has arrived.
            ASSERT_EQ(describe(p.parse_next()), "I") << c.name << " split " << split;
            p.feed(input.substr(split));
            EXPECT_EQ(describe(p.parse_next()), c.item) << c.name << " split " << split;
        }
    }
}

// An event in odd spelling or with broken tags must not swallow the event behind it. Each bad part
// is followed by the same good event, which has to come out last.
TEST(LogParser, InputThatCanNeverDecodeIsHandedOutAndParsingGoesOn) {
    const std::string good = event(R"(logger="a")", msg("fine"));
    // For the cut-off case this event's start is what shows that the one before it will not be
    // finished.
    const std::string tail = "\n" + good;
    struct Case {
        const char* name;
        std::string bad;
        // It is 1 for the CDATA case: the section ends at the first "]]>" and the rest is ordinary
        // text, so that event still decodes.
        long entries = 0;  // entries that come of the bad part
    } cases[] = {
        {"upper-case tags", "<LOG4J:EVENT logger=\"a\"><LOG4J:MESSAGE>x</LOG4J:MESSAGE></LOG4J:EVENT>"},
        {"self-closing event", "<log4j:Event logger=\"a\"/>"},
        {"mismatched end tag", "<log4j:Event logger=\"a\"><log4j:Message>x</log4j:Mesage></log4j:Event>"},
        {"end tag that differs in its last byte", "<log4j:Event logger=\"a\"><log4j:Message>x</log4j:Messagf></log4j:Event>"},
        {"end tag that differs in its first byte", "<log4j:Event logger=\"a\"><log4j:Message>x</Log4j:Message></log4j:Event>"},
        {"unescaped CDATA end in a launcher message",
         "<log4j:Event logger=\"VEXLAR\">\n\t<log4j:Message><![CDATA[a]]>b]]></log4j:Message>\n</log4j:Event>", 1},
        {"cut-off event followed by another", "<log4j:Event logger=\"a\"><log4j:Message>half"},
    };
    for (const auto& c : cases) {
        // Whole, and split at every byte of the bad part.
        for (std::size_t split = 0; split <= c.bad.size(); ++split) {
            // At split 0 the first piece is empty and at the full length the second one is. Such a
            // feed adds no bytes.
            LogParser p;
            std::vector<std::string> items;
            for (std::string_view piece : {std::string_view(c.bad).substr(0, split),
                                            std::string_view(c.bad).substr(split), std::string_view(tail)}) {
                p.feed(piece);
                // Waiting marks depend on where the cut falls, so they are left out and only
                // results with content are compared.
                for (auto& i : drain(p))
                    if (i != "I" && i != "-") items.push_back(i);
            }
            // Whatever came of the bad part, the good event follows it.
            ASSERT_FALSE(items.empty()) << c.name;
            EXPECT_EQ(items.back(), "E(INFO|a||0|fine)") << c.name << " split " << split;
            // Counts the good event plus what the bad part yields, so a bad part that decodes by
            // mistake fails even though the last item is right.
            EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const std::string& i) { return i.starts_with("E("); }),
                      c.entries + 1)
                << c.name << " split " << split;
            EXPECT_EQ(p.pending(), 0u) << c.name;
        }
    }
    // Nothing ever closes it: the pending bytes stay bounded.
    LogParser p;
    // This start is 24 bytes long. After 16 pieces of 65,536 bytes the parser holds 1,048,600,
    // which is over the limit of 1,048,576, and hands all of it out as undecodable. The later
    // pieces no longer follow an event start and leave as plain text.
    p.feed("<LOG4J:EVENT logger=\"a\">");
    std::size_t handed_out = 0;
    const std::string junk(64 * 1024, 'x');
    for (int i = 0; i < 40; ++i) {
        p.feed(junk);
        // The 3 taken off are the "U(" and ")" that the description adds, which leaves the number
        // of bytes handed out.
        for (auto& item : drain(p))
            if (item.starts_with("U(")) handed_out += item.size() - 3;
        EXPECT_LE(p.pending(), LogParser::kMaxPendingEvent + junk.size());
    }
    EXPECT_GT(handed_out, 0u);
}

TEST(LogParser, SplitReadsGiveTheSameEntriesAndText) {
    // Holds what a cut could disturb: angle brackets inside a CDATA section, a bare "<" in plain
    // text, characters of two and four bytes, a line ending between two events and a trace of
    // several lines.
    const std::string stream =
        "[12:00:01] [main/INFO]: Loading Minecraft 1.20.1\n" +
        event(R"(logger="net.minecraft.server.MinecraftServer" timestamp="1714567890001" level="WARN" thread="Server thread")",
              msg("Can't keep up! Is the server overloaded? <2000ms>")) +
        "\r\n" + event(R"(logger="x" level="ERROR" thread="Render thread")",
                       msg("Crash ü 😀") + "\n<log4j:Throwable><![CDATA[java.lang.IllegalStateException: boom\n\tat a.B.c(B.java:1)\n]]></log4j:Throwable>\n") +
        "Exception in thread \"main\" java.lang.Error: x < y & z\n\tat Main.main(Main.java:3)\n" +
        event(R"(logger="last" timestamp="7")", "<log4j:Message>a &lt; b</log4j:Message>");
    LogParser whole;
    whole.feed(stream);
    // Plain text may come out in more pieces when split, and white space that
    // starts a chunk right before an event is dropped: compare the text
    // between entries, without trailing white space.
    auto normalise = [](const std::vector<std::string>& items) {
        // Joins neighbouring text pieces until an event comes, then trims the end and adds them as
        // one. Pieces "P(ab)" and "P(c\n)" become "P(abc)", and text of line ends alone leaves
        // nothing.
        std::vector<std::string> out;
        std::string text;
        auto flush = [&] {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
            if (!text.empty()) out.push_back("P(" + text + ")");
            text.clear();
        };
        for (const auto& i : items) {
            if (i.starts_with("P(")) {
                // Cuts off "P(" in front and ")" at the end: "P(ne)" has 5 characters, of which 2
                // are taken from position 2.
                text += i.substr(2, i.size() - 3);
            } else if (i.starts_with("E(")) {
                flush();
                out.push_back(i);
            } else if (i != "I" && i != "-") {
                // Errors and undecodable text stay in the list, so an unexpected one makes the
                // comparison fail.
                out.push_back(i);
            }
        }
        // Text behind the last event has no event to trigger this, so it is added here.
        flush();
        return out;
    };
    const auto expected = normalise(drain(whole));
    // Text, two events, text and a last event. The line ending between the first two events is
    // white space before an event and does not count.
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(expected[0], "P([12:00:01] [main/INFO]: Loading Minecraft 1.20.1)");
    EXPECT_EQ(expected[4], "E(INFO|last||7|a &lt; b)");
    // Both pieces hold at least one byte at each split.
    for (std::size_t a = 1; a < stream.size(); ++a) {
        LogParser p;
        std::vector<std::string> items;
        for (std::string_view piece : {std::string_view(stream).substr(0, a), std::string_view(stream).substr(a)}) {
            p.feed(piece);
            for (;;) {
                auto r = p.parse_next();
                if (!r.ok() && r.error().display().starts_with("UTF-8")) break;  // a split character: wait for more
                auto d = describe(r);
                items.push_back(d);
                if (!r.ok() || !*r || d == "I") break;
            }
        }
        // Stops at the first split that differs, since its neighbours would mostly repeat the same
        // long output.
        ASSERT_EQ(normalise(items), expected) << "split at " << a;
    }
    LogParser bytewise;
    std::vector<std::string> items;
    for (char c : stream) {
        // The view points at the loop's own variable, which is fine because feed appends the byte
        // to the parser's buffer.
        bytewise.feed(std::string_view(&c, 1));
        for (;;) {
            auto r = bytewise.parse_next();
            // Errors are not recorded, as the bytes stay and are tried again with the next one. A
            // bare "<" shows the waiting: " <" is held as a possible start, and when the following
            // blank arrives " < " goes out as text.
            if (!r.ok()) break;
            auto d = describe(r);
            items.push_back(d);
            if (!*r || d == "I") break;
        }
    }
    EXPECT_EQ(normalise(items), expected);
}

// One parser serves the whole test, so each step starts from what the step before left pending.
TEST(LogParser, PlainOutputIsHandedOutAsItArrives) {
    LogParser p;
    // Text without a line end is not held back, so a line written in two parts comes out as two
    // items.
    p.feed("first half of a li");
    EXPECT_EQ(drain(p), (Items{"P(first half of a li)", "-"}));
    p.feed("ne");
    EXPECT_EQ(drain(p), (Items{"P(ne)", "-"}));
    // A line feed written on its own comes out with the next text.
    p.feed("\n");
    // The line feed is kept although nothing is handed out; the next feed shows it in front of
    // "next".
    EXPECT_EQ(drain(p), (Items{"-"}));
    p.feed("next\n");
    EXPECT_EQ(drain(p), (Items{"P(\nnext\n)", "-"}));
    // A split character: an incomplete sequence, then the whole text.
    p.feed("caf\xC3");
    // Index 3 is the first byte of the split character. The three letters before it are not handed
    // out alone but come with the completed text.
    EXPECT_EQ(drain(p), (Items{"X(UTF-8 decoding error: incomplete utf-8 byte sequence from index 3)"}));
    p.feed("\xA9\n");
    EXPECT_EQ(drain(p), (Items{"P(caf\xC3\xA9\n)", "-"}));
    // A huge line without "<" goes out whole at once.
    const std::string huge(8 << 20, 'a');
    // At 8,388,608 bytes this is eight times the limit for a pending event, which does not apply
    // to plain text.
    p.feed(huge);
    auto r = p.parse_next();
    // A fatal check, because std::get on the next line would throw for another kind of item.
    ASSERT_TRUE(r.ok() && *r && std::holds_alternative<PlainText>(**r));
    EXPECT_EQ(std::get<PlainText>(**r).text.size(), huge.size());
    EXPECT_EQ(p.pending(), 0u);
}

// Any prefix of the start counts, down to a single "<", but empty input does not. "<logger" fails
// at its fifth byte, where "4" is needed, and "<log4j:evenX" at its twelfth. Bytes after the
// twelfth are not looked at, and a start further into the text does not count.
TEST(LogParser, PotentialStarts) {
    struct Case {
        const char* bytes;
        bool potential;
    } cases[] = {
        {"", false},          {"<", true},           {"<l", true},          {"<LoG4J:eV", true},
        {"<log4j:event", true}, {"<LOG4J:EVENTxyz", true}, {"<log4j:evenX", false}, {"x<log4j:event", false},
        {"<log4", true},      {"<logger", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_potential_log4j_start(c.bytes), c.potential) << c.bytes;
}

// The scanner's byte search against string_view::find, for every start and
// every place of the byte (none, once, twice) around the 16 bytes it looks at
// in place, in a buffer whose bytes past the view are the byte itself: a look
// past the end would find them.
TEST(LogParser, ByteSearchFindsTheFirstHitWithinTheView) {
    // Rebuilt for each pair of hits, so no byte from an earlier round can be found.
    std::string buffer;
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t first = 0; first <= size; ++first) {
            // The distances place the second hit right behind the first, and 16 or 17 bytes on. A
            // position at or past the size is not written, which gives the cases with one hit or
            // none.
            for (const std::size_t second : {first + 1, first + 16, first + 17, size}) {
                // All 64 bytes start as the byte searched for, and then the view's part is
                // overwritten. With size 10 and no hit, a search that runs too far would answer 10
                // where npos is right.
                buffer.assign(64, '"');
                std::fill_n(buffer.begin(), size, 'a');
                if (first < size) buffer[first] = '"';
                if (second < size) buffer[second] = '"';
                const std::string_view view(buffer.data(), size);
                // Starting at the size itself is included: nothing is left to search there, so the
                // answer must be npos.
                for (std::size_t from = 0; from <= size; ++from)
                    ASSERT_EQ(detail::find_byte(view, '"', from), view.find('"', from))
                        << "size " << size << ", hits at " << first << " and " << second << ", from " << from;
            }
        }
    }
}

}  // namespace
}  // namespace tarnel::parsing::log

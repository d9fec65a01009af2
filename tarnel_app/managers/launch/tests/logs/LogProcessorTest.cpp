#include "tarnel_app/managers/launch/logs/LogProcessor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <vector>

#include "testkit/TempDir.hpp"

namespace tarnel::instance_test {
namespace {

using launch::LogEntryLevel;
using launch::LogSourceKind;

const char* level_name(LogEntryLevel level) {
    static const char* names[] = {"Trace", "Debug", "Info", "Warn", "Error"};
    return names[static_cast<int>(level)];
}

// A processor that keeps what it hands on.
struct Capture {
    std::vector<launch::LogEntry> entries;
    launch::LogProcessor processor{LogSourceKind::StdOut, [this](launch::LogEntry e) { entries.push_back(std::move(e)); }};

    // Feeds `text` in reads that end at `cuts`, then ends the stream.
    void feed(std::string_view text, std::vector<std::size_t> cuts = {}) {
        std::size_t at = 0;
        cuts.push_back(text.size());
        for (auto cut : cuts) {
            EXPECT_TRUE(processor.process_data(text.substr(at, cut - at), nullptr).ok());
            at = cut;
        }
        processor.finish();
    }
    void feed_in_reads_of(std::string_view text, std::size_t size) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = size; at < text.size(); at += size) cuts.push_back(at);
        feed(text, cuts);
    }
    // Every line handed on, with the level of its entry: "Level|line" (blank lines left out).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& e : entries) {
            std::size_t at = 0;
            while (at < e.message.size()) {
                const auto end = std::min(e.message.find('\n', at), e.message.size());
                if (end > at) out.push_back(std::string(level_name(e.level)) + "|" + e.message.substr(at, end - at));
                at = end + 1;
            }
        }
        return out;
    }
    std::string text() const {
        std::string out;
        for (const auto& e : entries) out += e.message;
        return out;
    }
};

TEST(LogProcessor, PlainLinesCarryTheirLevel) {
    struct Case {
        const char* line;
        std::optional<LogEntryLevel> level;
    } cases[] = {
        {"[12:00:00] [main/INFO]: x", LogEntryLevel::Info},
        {"[12:00:00] [Worker-Main-1/warn]: x", LogEntryLevel::Warn},
        {"[12:00:00] [Render thread/FATAL]: x", LogEntryLevel::Error},
        {"[12:00:00.123] [pool/2/DEBUG]: x", LogEntryLevel::Debug},
        {"[12:11:22] [main/ERROR] [FML]: x", LogEntryLevel::Error},
        {"[12:11:22] [Client thread/INFO] [STDOUT]: [a.B:c:553]: x", LogEntryLevel::Info},
        {"[21Jun2023 12:11:22.123] [main/WARN] [net.minecraftforge.fml.loading.ModSorter/LOADING]: x",
         LogEntryLevel::Warn},
        {"[12:11:22] [main/INFO] (FabricLoader/GameProvider) Loading Minecraft 1.20.1", LogEntryLevel::Info},
        {"[12:11:22] [Render thread/ERROR] (Minecraft) x", LogEntryLevel::Error},
        {"[14:02:33] [main/INFO] [cp.mo.mo.Launcher/MODLAUNCHER]: ModLauncher running: args [--launchTarget, forgeclient]",
         LogEntryLevel::Info},
        {"[12Jan2024 14:02:33.123] [main/INFO] [net.minecraftforge.fml.loading.FMLLoader/CORE]: ImmediateWindowProvider not loading",
         LogEntryLevel::Info},
        {"[14:02:35] [main/WARN] [mixin/]: Reference map 'foo.refmap.json' for foo.mixins.json could not be read",
         LogEntryLevel::Warn},
        {"[14:02:40] [Render thread/ERROR] [minecraft/Minecraft]: Failed to load", LogEntryLevel::Error},
        {"[14:02:33] [main] [cp.mo.mo.Launcher/WARN]: x", LogEntryLevel::Warn},
        {"[14:02:33] [main] [mixin/]: x", std::nullopt},
        {"[14:02:33] [main] [a/WARN] x", std::nullopt},
        {"[12:00:00] [main/NOTICE]: x", std::nullopt},
        {"[12:00:00] main/INFO: x", std::nullopt},
        {"[12:00:00] [main/INFO] x", std::nullopt},
        {"[12:00:00] [main/INFO] [FML] x", std::nullopt},
        {"[12:00:00] [main/INFO] (FabricLoader x", std::nullopt},
        {"x [12:00:00] [main/INFO]: x", std::nullopt},
        {"[12:00:00] [main/INFO\n]: x", std::nullopt},
        // Every name in any case, after a short tag or a long one, the last slash deciding.
        {"[1] [a/Info]: x", LogEntryLevel::Info},
        {"[1] [/trace]: x", LogEntryLevel::Trace},
        {"[12:00:00] [Render thread/dEbUg]: x", LogEntryLevel::Debug},
        {"[12:00:00] [main/Warning]: x", LogEntryLevel::Warn},
        {"[1] [a/b/WARNING]: x", LogEntryLevel::Warn},
        {"[12:00:00] [main/error]: x", LogEntryLevel::Error},
        {"[12:00:00] [main/fatal]: x", LogEntryLevel::Error},
        {"[12:00:00] [main/INFO/x]: x", std::nullopt},
        {"[12:00:00] [main/WARN/NG]: x", std::nullopt},
        {"[12:00:00] [main/WARNINGS]: x", std::nullopt},
        {"[12:00:00] [main/INF]: x", std::nullopt},
        {"[12:00:00] [main/]: x", std::nullopt},
        {"[12:00:00] [INFO]: x", std::nullopt},
        {"[12:00:00] [main/INF\xC3\x96]: x", std::nullopt},
        {"[12:00:00] [main/\xC4\xB1nfo]: x", std::nullopt},
        {"[12:00:00] [main/{NFO]: x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(launch::plain_line_level(c.line), c.level) << c.line;
}

// Real line forms after a line of another level, each followed by a stack
// trace line and a line of its own: however the reads cut the prefix, each
// line gets the level of its own form.
TEST(LogProcessor, LevelsDoNotDependOnWhereReadsEnd) {
    struct Case {
        const char* form;
        std::string line;
        const char* level;
    } cases[] = {
        {"vanilla", "[12:11:22] [Render thread/WARN]: Missing sound for event: minecraft:item.goat_horn.play", "Warn"},
        {"vanilla error", "[12:11:22] [Server thread/ERROR]: Encountered an unexpected exception", "Error"},
        {"legacy Forge", "[12:11:22] [main/ERROR] [FML]: An error occurred trying to load a mod", "Error"},
        {"legacy Forge stdout", "[12:11:22] [Client thread/INFO] [STDOUT]: [a.B:c:553]: ---- Crash Report ----", "Info"},
        {"modern Forge", "[21Jun2023 12:11:22.123] [main/ERROR] [net.minecraftforge.fml.ModLoader/LOADING]: Failed",
         "Error"},
        {"Fabric", "[12:11:22] [main/WARN] (FabricLoader/Mixin) Mod 'foo' uses an outdated mixin", "Warn"},
        {"Fabric error", "[12:11:22] [Render thread/ERROR] (Minecraft) Failed to load texture", "Error"},
        {"no level of its own", "[12:11:22] [main/ERROR] without a colon", "Debug"},
    };
    const std::string before = "[12:11:21] [main/DEBUG]: before\n";
    const std::string trace = "\tat net.minecraft.Foo.bar(Foo.java:42)";
    const std::string after = "[12:11:23] [main/INFO]: after";
    for (const auto& c : cases) {
        const std::string text = before + c.line + "\n" + trace + "\n" + after + "\n";
        const std::vector<std::string> expected{"Debug|[12:11:21] [main/DEBUG]: before",
                                                std::string(c.level) + "|" + c.line,
                                                std::string(c.level) + "|" + trace, "Info|" + after};
        // No cut, then a cut at every byte of the line's prefix and its first letters.
        const auto tag_end = c.line.find_first_of(":)", c.line.find(']', c.line.find(']') + 1));
        const std::size_t prefix = tag_end == std::string::npos ? c.line.size() : tag_end + 3;
        for (std::size_t k = 0; k <= prefix; ++k) {
            Capture capture;
            if (k == 0) capture.feed(text);
            else capture.feed(text, {before.size() + k});
            EXPECT_EQ(capture.lines(), expected) << c.form << ", cut after " << k << " bytes of the line";
        }
    }
}

// What Java writes before the game runs is bare lines; the game's first entry
// of its own log (a line of its level, an event) marks it running, wherever
// the reads end and whether or not the line is finished.
TEST(LogProcessor, TheGamesOwnLogIsToldFromJavasBareLines) {
    const struct {
        const char* name;
        std::string output;
        bool game_log;
    } cases[] = {
        {"a refused heap size", "Error occurred during initialization of VM\nInitial heap size set to a larger value\n", false},
        {"a missing class", "Error: Could not find or load main class a.B\nCaused by: java.lang.ClassNotFoundException: a.B\n",
         false},
        {"unified JVM logging", "[0.004s][warning][gc] -XX:+UseCMS is gone\n", false},
        {"a bracketed line without a level", "[12:11:22] [main/ERROR] without a colon\n", false},
        {"a line of its level after Java's", "Picked up JAVA_TOOL_OPTIONS: -Dx=y\n[12:11:22] [main/INFO]: Setting user: Alex\n",
         true},
        {"an unfinished line of its level", "[12:11:22] [main/WARN]: no line feed", true},
        {"an event",
         "<log4j:Event logger=\"net.minecraft\" timestamp=\"1714567890001\" level=\"INFO\" thread=\"main\">"
         "<log4j:Message><![CDATA[Setting user: Alex]]></log4j:Message></log4j:Event>\n",
         true},
    };
    for (const auto& c : cases) {
        for (std::size_t size : {c.output.size(), std::size_t{1}, std::size_t{7}}) {
            Capture capture;
            capture.feed_in_reads_of(c.output, size);
            EXPECT_EQ(capture.processor.saw_game_log(), c.game_log) << c.name << ", reads of " << size;
        }
    }
}

// A real log: launcher lines, two errors with a stack trace and a cause, a
// log4j event between; read whole, or in reads of any size, the same lines
// come with the same levels.
TEST(LogProcessor, ARealLogReadInPiecesKeepsItsLevels) {
    const std::string log =
        "[12:11:20] [main/INFO] [LaunchWrapper]: Loading tweak class name net.minecraftforge.fml.common.launcher.FMLTweaker\n"
        "[12:11:20] [main/INFO] [LaunchWrapper]: Using primary tweak class name net.minecraftforge.fml.common.launcher.FMLTweaker\n"
        "[12:11:21] [main/INFO] [FML]: Forge Mod Loader version 14.23.5.2860 for Minecraft 1.12.2 loading\n"
        "[12:11:21] [main/WARN] [FML]: The coremod FMLCorePlugin does not have a MCVersion annotation\n"
        "[12:11:22] [main/ERROR] [FML]: An error occurred trying to configure the Minecraft home at /home/u/.minecraft\n"
        "java.lang.IllegalStateException: Cannot create directory\n"
        "\tat net.minecraftforge.fml.relauncher.FMLLaunchHandler.setupHome(FMLLaunchHandler.java:74)\n"
        "\tat net.minecraft.launchwrapper.Launch.launch(Launch.java:135)\n"
        "Caused by: java.io.IOException: No space left on device\n"
        "\t... 2 more\n"
        "<log4j:Event logger=\"net.minecraft\" timestamp=\"1714567890001\" level=\"INFO\" thread=\"main\">"
        "<log4j:Message><![CDATA[Setting user: Alex]]></log4j:Message></log4j:Event>\n"
        "[12:11:23] [Client thread/INFO]: LWJGL Version: 2.9.4\n"
        "[12:11:24] [Client thread/ERROR] [FML]: Fatal errors were detected during the transition from PREINITIALIZATION to INITIALIZATION\n"
        "\tat net.minecraftforge.fml.common.LoadController.transition(LoadController.java:161)\n"
        "[12:11:25] [Client thread/INFO]: Stopping!\n";
    Capture whole;
    whole.feed(log);
    const auto lines = whole.lines();
    std::vector<std::string> levels;
    for (const auto& l : lines) levels.push_back(l.substr(0, l.find('|')));
    EXPECT_EQ(levels, (std::vector<std::string>{"Info", "Info", "Info", "Warn", "Error", "Error", "Error", "Error",
                                                "Error", "Error", "Info", "Info", "Error", "Error", "Info"}));
    for (std::size_t size : {1, 2, 3, 7, 31, 100, 1024}) {
        Capture pieces;
        pieces.feed_in_reads_of(log, size);
        EXPECT_EQ(pieces.lines(), lines) << "reads of " << size << " bytes";
    }
}

TEST(LogProcessor, CharactersAndSequencesCutByAReadAreCompleted) {
    struct Case {
        const char* name;
        std::string raw;
        std::string shown;
    } cases[] = {
        {"characters of two, three and four bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ok\n",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ok\n"},
        {"colours", "\033[0;32mgreen\033[0m and \033[1;31mred\033[0m\n", "green and red\n"},
        {"a title and a carriage return", "\033]0;Minecraft\007title\r\n", "title\n"},
        {"an invalid byte", "a\xFF" "b\n", "a\xEF\xBF\xBD" "b\n"},
        {"a character cut by the end of the output", "end \xE2\x82", "end \xEF\xBF\xBD"},
        {"controls inside long plain runs", "0123456789\x01" "abcdefgh\x7F" "ijklmnop\xC2\x85qrstuvwx\x1B" "7yz\tend\n",
         "0123456789abcdefghijklmnopqrstuvwxyz\tend\n"},
        {"a sequence after a long plain run", "0123456789abcdefghij\033[1;31mred\033[0m\n", "0123456789abcdefghijred\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.raw.size(); ++cut) {
            Capture capture;
            capture.feed(c.raw, {cut});
            EXPECT_EQ(capture.text(), c.shown) << c.name << ", cut at " << cut;
        }
        Capture bytes;
        bytes.feed_in_reads_of(c.raw, 1);
        EXPECT_EQ(bytes.text(), c.shown) << c.name << ", byte by byte";
    }
}

TEST(LogProcessor, AnUnfinishedLineWaitsForItsEndOrTheEndOfTheStream) {
    Capture capture;
    ASSERT_TRUE(capture.processor.process_data(std::string_view("[12:00:00] [main/ERROR]: half"), nullptr).ok());
    EXPECT_TRUE(capture.entries.empty());
    // An event hands it on first, in order.
    ASSERT_TRUE(capture.processor
                    .process_data(std::string_view("<log4j:Event logger=\"a\"><log4j:Message>m</log4j:Message>"
                                                   "</log4j:Event>\nlast words"),
                                  nullptr)
                    .ok());
    ASSERT_EQ(capture.entries.size(), 2u);
    EXPECT_EQ(capture.entries[0].message, "[12:00:00] [main/ERROR]: half");
    EXPECT_EQ(capture.entries[0].level, LogEntryLevel::Error);
    EXPECT_EQ(capture.entries[1].message, "m");
    capture.processor.finish();
    ASSERT_EQ(capture.entries.size(), 3u);
    EXPECT_EQ(capture.entries[2].message, "\nlast words");

    // A line longer than the bound goes on in pieces of its level.
    Capture long_line;
    const std::string text = "[12:00:00] [main/WARN]: " + std::string(launch::LogProcessor::kMaxHeld, 'x');
    ASSERT_TRUE(long_line.processor.process_data(std::string_view(text), nullptr).ok());
    ASSERT_EQ(long_line.entries.size(), 1u);
    ASSERT_TRUE(long_line.processor.process_data(std::string_view("yz\n"), nullptr).ok());
    long_line.processor.finish();
    ASSERT_EQ(long_line.entries.size(), 2u);
    EXPECT_EQ(long_line.entries[1].message, "yz\n");
    EXPECT_EQ(long_line.entries[1].level, LogEntryLevel::Warn);
}

// Java prints a stack trace a line per write, and a read may end anywhere: the
// trace is one entry with the line before it whatever the reads, and goes on
// when the next line of a level, an event, the end of the stream or a quiet
// moment (`flush_held`) comes.
TEST(LogProcessor, AStackTraceWrittenLineByLineIsOneEntry) {
    const std::string first = "[12Jan2024 14:02:33.123] [main/ERROR] [ne.mi.fm.ModLoader/LOADING]: Failed to load\n";
    const std::string trace =
        "java.lang.IllegalStateException: Cannot create directory\n"
        "\tat net.minecraftforge.fml.loading.FMLLoader.setup(FMLLoader.java:74)\n"
        "Caused by: java.io.IOException: No space left on device\n"
        "\t... 2 more\n";
    const std::string next = "[14:02:34] [main/INFO] [cp.mo.mo.Launcher/MODLAUNCHER]: ModLauncher running\n";
    const std::vector<std::string> expected{"Error|" + first + trace, "Info|" + next};
    auto described = [](const Capture& c) {
        std::vector<std::string> out;
        for (const auto& e : c.entries) out.push_back(std::string(level_name(e.level)) + "|" + e.message);
        return out;
    };
    for (std::size_t size : {1, 7, 40, 1024}) {
        Capture capture;
        capture.feed_in_reads_of(first + trace + next, size);
        EXPECT_EQ(described(capture), expected) << "reads of " << size << " bytes";
    }

    // What ends an entry.
    Capture capture;
    auto feed = [&](std::string_view text) { ASSERT_TRUE(capture.processor.process_data(text, nullptr).ok()); };
    feed(first);
    feed(trace);
    EXPECT_TRUE(capture.entries.empty());
    EXPECT_TRUE(capture.processor.holds_text());
    feed(next);
    ASSERT_EQ(capture.entries.size(), 1u);
    EXPECT_EQ(capture.entries[0].message, first + trace);
    feed("<log4j:Event logger=\"a\"><log4j:Message>m</log4j:Message></log4j:Event>\n");
    ASSERT_EQ(capture.entries.size(), 3u);
    EXPECT_EQ(capture.entries[1].message, next);
    feed(first);
    capture.processor.flush_held();
    EXPECT_FALSE(capture.processor.holds_text());
    ASSERT_EQ(capture.entries.size(), 4u);
    EXPECT_EQ(capture.entries[3].message, "\n" + first);
    // Lines after a quiet moment keep the level they follow.
    feed(trace);
    capture.processor.finish();
    ASSERT_EQ(capture.entries.size(), 5u);
    EXPECT_EQ(capture.entries[4].message, trace);
    EXPECT_EQ(capture.entries[4].level, LogEntryLevel::Error);
}

// /dev/full refuses every write with ENOSPC, like a full disk. Whichever
// write fails first, the game's output or a launcher message, the output is
// shown and the failure told once, in the log and to the caller.
TEST(LogProcessor, AFileThatCannotBeWrittenStillShowsTheOutputAndIsReportedOnce) {
    for (const bool launcher_first : {false, true}) {
        auto file = launch::LogFile::create("/dev/full");
        ASSERT_TRUE(file);
        auto [tx, rx] = launch::GameLogChannel::channel(launch::GameLog{});
        auto log = std::make_shared<launch::GameLogChannel::Sender>(std::move(tx));
        launch::LogProcessor processor(LogSourceKind::StdOut, log);
        std::vector<std::string> failures;
        auto note = [&](Result<void> r) {
            if (!r.ok()) failures.push_back(r.error().display());
        };
        if (launcher_first) note(launch::record_message(log, file.get(), "Launching"));
        note(processor.process_data(std::string_view("[12:00:00] [main/INFO]: one\n"), file.get()));
        processor.flush_held();  // as a launch shows the game's output before its own message
        note(launch::record_message(log, file.get(), "Exited"));
        note(processor.process_data(std::string_view("[12:00:01] [main/INFO]: two\n"), file.get()));
        processor.finish();
        ASSERT_EQ(failures.size(), 1u) << launcher_first;
        EXPECT_NE(failures[0].find("No space left on device"), std::string::npos) << failures[0];

        std::vector<std::string> shown;
        auto reader = rx.borrow().read(launch::ReadBound::Now);
        for (const auto& e : reader->next(1 << 20))
            shown.push_back(e.source_kind == LogSourceKind::System && e.message.starts_with("The log file ")
                                ? "notice"
                                : e.message);
        std::vector<std::string> expected{"notice", "[12:00:00] [main/INFO]: one\n", "Exited",
                                          "[12:00:01] [main/INFO]: two\n"};
        if (launcher_first) expected.insert(expected.begin(), "Launching");
        EXPECT_EQ(shown, expected) << launcher_first;
    }
}

// A stored log is parsed in reads of a fixed size and visited in bounds of any
// size: each visit hands on at least one entry until the end, and every bound
// gives the entries the processor makes of the whole text at once, with the
// texts the parser keeps aside (an unescaped logger, a message of several
// pieces, a message joined with its trace) whole while the visitor looks at them.
TEST(StoredLogReader, VisitsOfAnyBoundHandOnTheWholeLog) {
    std::string text;
    for (int i = 0; text.size() < 5 * launch::StoredLogReader::kReadSize; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0: text += "[12:00:00] [main/WARN]: line " + n + "\n\tat a.B.c(B.java:" + n + ")\n"; break;
            case 1:
                text += "<log4j:Event logger=\"a&amp;" + n + "\" timestamp=\"" + n +
                        "\" level=\"ERROR\" thread=\"t&lt;" + n + "\"><log4j:Message>one<![CDATA[ two " + n +
                        "]]></log4j:Message><log4j:Throwable><![CDATA[java.lang.E\n\tat x]]></log4j:Throwable></log4j:Event>\n";
                break;
            case 2: text += "<log4j:Event logger=\"b\"><log4j:Message><![CDATA[event " + n + "]]></log4j:Message></log4j:Event>"; break;
            default: text += "no level " + n + " " + std::string(i % 97, 'x') + "\n"; break;
        }
    }
    testkit::TempDir dir;
    const auto path = dir.path() / "2024-05-01_13-45-07.log";
    std::ofstream(path, std::ios::binary) << text;

    // Plain entries are stamped when they are read: their time is left out.
    auto describe = [](const launch::LogEntryView& e) {
        return std::string(level_name(e.level)) + "|" + std::string(e.logger) + "|" + std::string(e.thread) + "|" +
               (e.logger == "N/A" ? std::string() : std::to_string(e.timestamp)) + "|" + std::string(e.message);
    };
    Capture whole;
    whole.feed(text);
    std::vector<std::string> expected;
    for (const auto& e : whole.entries) expected.push_back(describe(launch::LogEntryView::of(e)));
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(expected[1], "Error|a&1|t<1|1|one two 1\njava.lang.E\n\tat x");

    for (const std::size_t bound : {std::size_t{1}, std::size_t{3000}, launch::StoredLogReader::kReadSize,
                                    std::numeric_limits<std::size_t>::max()}) {
        launch::StoredLogReader reader(path);
        std::vector<std::string> seen;
        std::size_t visits = 0;
        for (;;) {
            const std::size_t before = seen.size();
            const bool any = reader.visit(bound, [&](const launch::LogEntryView& e) { seen.push_back(describe(e)); });
            EXPECT_EQ(any, seen.size() > before) << bound;
            if (!any) break;
            ++visits;
        }
        EXPECT_EQ(seen, expected) << "bound " << bound;
        // A small bound is reached at every read that ends an entry.
        if (bound == 1) {
            EXPECT_GE(visits, 5u);
        }
        if (bound == std::numeric_limits<std::size_t>::max()) {
            EXPECT_EQ(visits, 1u);
        }
    }
}

}  // namespace
}  // namespace tarnel::instance_test

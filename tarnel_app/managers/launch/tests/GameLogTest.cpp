/*
 * Drives a fake game, text handed straight to the processor and log files on disk through the
 * launch log code, and compares the entries, search matches, errors and events that come out.
 * Bytes enter through a launch or a LogProcessor, become entries of a GameLog behind a channel,
 * and are read back by borrowing that log. Small helpers turn entries and matches into strings, so
 * a whole result is compared at once and a failure prints readably. The listing tests share a
 * library with prepared files; there a listing has to come first, since it gives the stored files
 * the ids that searches, path lookups and deletions take.
 */
#include "tarnel_app/managers/launch/GameLog.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "tarnel_app/managers/launch/logs/GameLogListing.hpp"
#include "tarnel_app/managers/launch/logs/LogOperations.hpp"
#include "tarnel_app/managers/launch/logs/LogProcessor.hpp"
#include "tarnel_app/managers/launch/logs/LogSearch.hpp"
#include "tarnel_app/managers/launch/tests/LaunchFixture.hpp"
#include "tarnel_app/managers/minecraft/LaunchLog.hpp"
#include "tarnel_scheduler/Combinators.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::instance_test {
namespace {

using launch::LogEntryLevel;
using launch::LogSourceKind;

// Holds the read guard only while the log is borrowed; the entries are collected after the
// coroutine has returned. The manager and the id are passed as parameters, which puts them in the
// coroutine's own frame.
std::vector<launch::LogEntry> entries_of(LaunchLibrary& lib, launch::GameLogId id) {
    auto log = lib.run([](launch::LaunchManagerRef m, launch::GameLogId id) -> rt::Task<launch::GameLog> {
        auto guard = co_await m->game_logs()->logs.read();
        co_return guard->at(id).log.borrow();
    }(lib.launch_manager(), id));
    return all_entries(log);
}

// Writes an entry as kind|level|logger|thread|message, for example "StdOut|Warn|b|t|split". The
// two tables are indexed by the enum values, so their order must follow the enums, and a new
// enumerator needs a new name here or the index runs past the end. The numeric field that log_of
// sets to 0 is not printed, so expectations do not depend on it.
std::string describe(const launch::LogEntry& e) {
    static const char* kinds[] = {"System", "StdOut", "StdErr"};
    static const char* levels[] = {"Trace", "Debug", "Info", "Warn", "Error"};
    return std::string(kinds[static_cast<int>(e.source_kind)]) + "|" + levels[static_cast<int>(e.level)] + "|" +
           e.logger + "|" + e.thread + "|" + e.message;
}

std::vector<std::string> describe(const std::vector<launch::LogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(describe(e));
    return out;
}

// A fake game printing both kinds of output on both streams, with terminal
// colours, a stack trace in plain text, a logged exception, an event that can
// never decode and a message cut across writes.
constexpr const char* kFakeGame =
    "printf '[12:00:00] [main/INFO]: \\033[32mStarting\\033[0m\\r\\n'; "
    "printf '[12:00:01] [Render thread/ERROR]: Oops\\n\\tat a.B.c(B.java:1)\\n'; "
    "sleep 0.1; printf '\\tat d.E.f(E.java:2)\\n'; "
    "printf '<log4j:Event logger=\"net.minecraft.Server\" timestamp=\"1714567890001\" level=\"FATAL\" thread=\"Server thread\">"
    "<log4j:Message><![CDATA[Crashed]]></log4j:Message><log4j:Throwable><![CDATA[java.lang.Error: x\\n\\tat M.m(M.java:3)]]>"
    "</log4j:Throwable></log4j:Event>\\n'; "
    "printf '<LOG4J:EVENT logger=\"a\"><LOG4J:MESSAGE>bad</LOG4J:MESSAGE></LOG4J:EVENT>\\n' >&2; "
    "printf '<log4j:Event logger=\"b\" level=\"WARN\" thread=\"t\"><log4j:Mess'; sleep 0.2; "
    "printf 'age><![CDATA[split]]></log4j:Message></log4j:Event>\\n'; "
    "printf 'plain err\\n' >&2";

// Runs the script through a whole launch and checks both results of it: the file with the bytes as
// they were printed, and the entries, from which colours and carriage returns are gone.
TEST(GameLogCapture, FakeGameOutputBecomesEntriesAndTheRawFile) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("Game");
    lib.command = {"-c", kFakeGame};
    StdoutCapture out(lib.root / "stdout");
    auto handle = lib.request(id, LaunchLibrary::account());
    ASSERT_TRUE(handle.ok()) << handle.error().display();
    lib.finish(*handle);
    out.restore();

    auto listed = lib.run(launch::get_logs(lib.launch_manager(), id));
    ASSERT_EQ(listed.size(), 1u);
    // The launch has finished, so its log counts as closed although it was never reloaded from
    // disk.
    EXPECT_FALSE(listed[0].active);
    const auto file = lib.only_log_file("Game");
    ASSERT_TRUE(listed[0].file_size);
    EXPECT_EQ(*listed[0].file_size, file.size());
    EXPECT_TRUE(fs::exists(lib.logs_dir("Game") / listed[0].timestamp.log_file_name()));
    // The file keeps the raw bytes: colours, carriage returns, tabs.
    EXPECT_NE(file.find("\033[32mStarting\033[0m\r\n"), std::string::npos);
    EXPECT_NE(file.find("\tat d.E.f(E.java:2)"), std::string::npos);

    std::vector<std::string> game;
    // System entries are dropped, so only what the script itself printed is compared with the list
    // below.
    for (const auto& e : entries_of(lib, listed[0].id))
        if (e.source_kind != LogSourceKind::System) game.push_back(describe(e));
    // The second stack line comes 0.1 seconds after its error line and has no level of its own,
    // yet it is expected under Error: plain text keeps the level of the text before it. FATAL
    // becomes Error, and a throwable follows its message after a line feed. The upper-case event
    // is kept as text, and the line feed behind it opens the next text, hence "\nplain err\n". A
    // line feed alone between two decoded events makes no entry.
    const std::vector<std::string> expected{
        "StdOut|Info|N/A|N/A|[12:00:00] [main/INFO]: Starting\n",
        "StdOut|Error|N/A|N/A|[12:00:01] [Render thread/ERROR]: Oops\n\tat a.B.c(B.java:1)\n\tat d.E.f(E.java:2)\n",
        "StdOut|Error|net.minecraft.Server|Server thread|Crashed\njava.lang.Error: x\n\tat M.m(M.java:3)",
        "StdErr|Info|N/A|N/A|<LOG4J:EVENT logger=\"a\"><LOG4J:MESSAGE>bad</LOG4J:MESSAGE></LOG4J:EVENT>",
        "StdOut|Warn|b|t|split",
        "StdErr|Info|N/A|N/A|\nplain err\n",
    };
    // The two streams interleave as their chunks arrived; each stream keeps its order. Plain text of one
    // level is one entry per read, and a loaded machine can read two writes at once: neighbouring plain
    // entries of a stream and level are compared joined.
    const auto joined = [](const std::vector<std::string>& entries, std::string_view kind) {
        // Picks the entries of one stream and glues neighbours with an equal prefix. Entries of
        // the other stream are skipped before last_prefix is touched, so interleaving does not
        // break a run.
        std::vector<std::string> out;
        std::string last_prefix;
        for (const auto& e : entries) {
            if (!e.starts_with(kind)) continue;
            const auto cut = e.find("|N/A|N/A|");
            // The 9 is the length of "|N/A|N/A|", so the prefix of a plain entry is kind, level
            // and that marker, such as the 20 characters of "StdErr|Info|N/A|N/A|". A decoded
            // event has a logger and gets an empty prefix: it is never glued and it ends the run
            // before it.
            const std::string prefix = cut == std::string::npos ? std::string() : e.substr(0, cut + 9);
            if (!prefix.empty() && prefix == last_prefix)
                out.back() += e.substr(prefix.size());
            else
                out.push_back(e);
            last_prefix = prefix;
        }
        return out;
    };
    // Expected and actual entries go through the same joining, so it does not matter in how many
    // reads the text arrived. Each stream is compared alone because the order between them depends
    // on timing.
    for (auto kind : {"StdOut", "StdErr"}) EXPECT_EQ(joined(game, kind), joined(expected, kind)) << kind;
}

// A CDATA section ends at the first "]]>", so a message holding that sequence has to be spread
// over two sections and put together again when it is decoded.
TEST(GameLogCapture, LauncherMessagesWithACdataEndReadBackWhole) {
    const std::string event = minecraft::format_message_as_log4j_event("a ]]> b]]>");
    // In the splice "]]]]><![CDATA[>" the first "]]>" starts at offset 2. Finding it there means
    // the first section closes at the splice and not inside the message: it holds "a ]]", and the
    // next section begins with ">".
    EXPECT_EQ(event.find("]]>", event.find("CDATA[")), event.find("]]]]><![CDATA[>") + 2);
    auto [tx, rx] = launch::GameLogChannel::channel(launch::GameLog{});
    auto sender = std::make_shared<launch::GameLogChannel::Sender>(std::move(tx));
    launch::LogProcessor processor(LogSourceKind::StdOut, sender);
    // The event and the text after it arrive in one call. The formatted event ends in a line feed,
    // which is why the text entry below reads "\nafter\n" and not "after\n".
    ASSERT_TRUE(processor.process_data(std::string_view(event + "after\n"), nullptr).ok());
    processor.finish();
    EXPECT_EQ(describe(all_entries(rx.borrow())),
              (std::vector<std::string>{"StdOut|Info|VEXLAR|N/A|a ]]> b]]>", "StdOut|Info|N/A|N/A|\nafter\n"}));
}

// The error of the first event is returned, but only after the rest of the same chunk has been
// handled. A caller may therefore report the error and must not take it to mean that the data was
// dropped.
TEST(GameLogCapture, AnEventThatFailsToDecodeIsKeptAsTextAndCaptureGoesOn) {
    auto [tx, rx] = launch::GameLogChannel::channel(launch::GameLog{});
    auto sender = std::make_shared<launch::GameLogChannel::Sender>(std::move(tx));
    launch::LogProcessor processor(LogSourceKind::StdErr, sender);
    auto r = processor.process_data(
        std::string_view("<log4j:Event logger=\"a\" timestamp=\"-1\"><log4j:Message>m</log4j:Message></log4j:Event>"
                         "<log4j:Event logger=\"b\"><log4j:Message>ok</log4j:Message></log4j:Event>"),
        nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Invalid timestamp: invalid digit found in string");
    const auto entries = all_entries(rx.borrow());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].message.starts_with("<log4j:Event logger=\"a\""));
    // An event without a level counts as Info. Its missing thread stays empty, unlike plain text,
    // which gets "N/A".
    EXPECT_EQ(describe(entries[1]), "StdErr|Info|b||ok");
}

// File names carry the time to the second, so two launches with one start time would meet in one
// file. The later one is moved on by a second, and the time it really got is returned with the
// file.
TEST(GameLogFile, LaunchesInTheSameSecondGetTheirOwnFiles) {
    LaunchLibrary lib;
    const auto dir = lib.root / "logs";
    fs::create_directories(dir);
    const auto start = launch::LocalTime::now();
    auto [first, first_start] = launch::LogFile::create_unique(dir, start);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->write_all("first run").ok());
    // The first file is still open here, and the same start time is passed again. If the name for
    // 13:45:07 is taken, the second file is named for 13:45:08.
    auto [second, second_start] = launch::LogFile::create_unique(dir, start);
    ASSERT_TRUE(second);
    EXPECT_NE(first->path(), second->path());
    // The returned time has to give the very name of the file, because a log's file is found again
    // through its timestamp.
    EXPECT_EQ(second->path(), dir / second_start.log_file_name());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(second_start.utc - first_start.utc).count(), 1);
    // Closed before reading, so that what was written is in the file. Its content shows that
    // creating the second file did not truncate the first.
    first->close();
    EXPECT_EQ(slurp_file(first->path()), "first run");
    EXPECT_TRUE(launch::parse_log_file_name(second_start.log_file_name()));
}

// Messages for the search table.
launch::GameLog log_of(std::vector<std::string> messages) {
    // Appends the messages in order, so a message's index in the list is the entry index that a
    // match reports. Source, level, logger and thread are the same throughout, as only the message
    // text matters to these searches.
    launch::GameLog log;
    for (auto& m : messages) log.append({LogSourceKind::StdOut, "N/A", 0, "N/A", LogEntryLevel::Info, m});
    return log;
}

// Writes each match as index:position+length with a space after it: "0:8+5 " is entry 0, position
// 8, length 5. No matches give an empty string.
std::string matches(const std::vector<launch::LogSearchMatch>& found) {
    std::string out;
    for (const auto& m : found)
        out += std::to_string(m.entry_index) + ":" + std::to_string(m.pos) + "+" + std::to_string(m.len) + " ";
    return out;
}

// Positions and lengths count grapheme clusters, not bytes: in the case with two accented letters
// and an emoji, "ok" stands at 6. Plain matches may overlap, so "aa" is found at 0 and 1 in "aaa".
// An empty plain query matches before each character, while an empty regex also matches at the
// end. For whole words an underscore is a boundary, but a digit or a letter is not, so of "error:
// _error_ errors 2error" only 0 and 8 are found.
TEST(GameLogSearch, PlainAndRegexCases) {
    // The name is printed when a case fails, and found holds the matches in the notation of the
    // helper above, trailing space included.
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        const char* query;
        launch::LogSearchOptions options;
        const char* found;
    } cases[] = {
        {"overlapping plain matches", {"abab", "aaa"}, "ab", {}, "0:0+2 0:2+2 "},
        {"overlapping runs", {"aaa"}, "aa", {}, "0:0+2 0:1+2 "},
        {"empty query matches every position", {"abc", ""}, "", {}, "0:0+0 0:1+0 0:2+0 "},
        {"case ignored", {"Loading WORLD"}, "world", {}, "0:8+5 "},
        {"case kept", {"Loading WORLD"}, "world", {.match_case = true}, ""},
        {"whole word beside a colon or an underscore", {"error: _error_ errors 2error"}, "error",
         {.match_whole_word = true}, "0:0+5 0:8+5 "},
        {"regex", {"took 123ms, then 45ms"}, "[0-9]+ms", {.use_regex = true}, "0:5+5 0:17+4 "},
        {"regex with capitals ignores case",
         {"[14:02:33] [main/INFO] [ne.mi.fm.lo.FMLLoader/CORE]: FML 47.2.0 loading", "no match", "fml.toml"},
         "FML", {.use_regex = true}, "0:36+3 0:53+3 2:0+3 "},
        {"regex class ignores case", {"Exception in thread"}, "exc[A-Z]+", {.use_regex = true}, "0:0+9 "},
        {"regex with case kept", {"Exception here", "exception"}, "Exception", {.match_case = true, .use_regex = true},
         "0:0+9 "},
        {"empty regex matches between characters", {"ab"}, "", {.use_regex = true}, "0:0+0 0:1+0 0:2+0 "},
        {"whole word has no effect on regex", {"errors"}, "error", {.match_whole_word = true, .use_regex = true},
         "0:0+5 "},
        {"combining mark is one cluster", {"cafe\xCC\x81 e"}, "e", {}, "0:5+1 "},
        {"positions count clusters", {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ok"}, "ok", {}, "0:6+2 "},
        {"regex positions count clusters", {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80x"}, "x", {.use_regex = true}, "0:2+1 "},
        {"regex ignoring case beyond ASCII", {"\xC3\x89T\xC3\x89 \xCE\xA3"}, "\xC3\xA9t\xC3\xA9 \xCF\x83",
         {.use_regex = true}, "0:0+5 "},
        {"full lower-casing of a final sigma", {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"}, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
         {}, "0:0+4 "},
        // ASCII messages take a path of their own: where it meets the others.
        {"overlapping matches ignoring case", {"ABCABCAB", "abcAbcab"}, "abcab", {}, "0:0+5 0:3+5 1:0+5 1:3+5 "},
        {"a Kelvin sign in the query matches k", {"Kelvin", "\xE2\x84\xAA" "elvin"}, "\xE2\x84\xAA", {}, "0:0+1 1:0+1 "},
        {"k matches a Kelvin sign", {"\xE2\x84\xAA" "elvin", "kelvin"}, "K", {}, "0:0+1 1:0+1 "},
        {"a Kelvin sign with case kept", {"Kelvin", "\xE2\x84\xAA" "elvin"}, "\xE2\x84\xAA", {.match_case = true}, "1:0+1 "},
        {"whole word K beside a Kelvin sign", {"\xE2\x84\xAA 2K K", "K 2K K"}, "k", {.match_whole_word = true},
         "0:0+1 0:5+1 1:0+1 1:5+1 "},
        {"a query beyond ASCII, ASCII messages and others", {"N\xC3\x89" "EDLE", "NEEDLE", "n\xC3\xA9" "edle x"},
         "N\xC3\x89" "edle", {}, "0:0+6 2:0+6 "},
        {"whole word beside letters beyond ASCII", {"\xC3\xA9needle needle\xC3\xA9 Needle", "xneedle needlex Needle"},
         "needle", {.match_whole_word = true}, "0:16+6 1:16+6 "},
        {"whole word beside marks and symbols beyond ASCII", {"\xE2\x86\x92needle\xE2\x80\xA6", "needle\xCC\x81"},
         "needle", {.match_whole_word = true}, "0:1+6 "},
        {"a carriage return before a line feed is one cluster", {"a\r\nb", "a\rb", "a\nb"}, "b", {}, "0:2+1 1:2+1 2:2+1 "},
        {"a lone carriage return", {"a\r\nb", "a\rb"}, "\r", {}, "1:1+1 "},
        {"regex positions in ASCII and beyond", {"x=1 y=22", "\xC3\xA9 y=22"}, "[0-9]+", {.use_regex = true},
         "0:2+1 0:6+2 1:4+2 "},
    };
    // Every case searches a log of its own. An error ends the test at once, since there would be
    // no matches to read, while a wrong match list lets the remaining cases run.
    for (const auto& c : cases) {
        auto found = launch::search_log(log_of(c.messages), c.query, c.options);
        ASSERT_TRUE(found.ok()) << c.name << ": " << found.error().display();
        EXPECT_EQ(matches(*found), c.found) << c.name;
    }
}

// A message beyond ASCII is searched cluster by cluster, an ASCII one byte by
// byte: the same text finds the same matches either way.
TEST(GameLogSearch, AsciiMessagesFindWhatTheClusterSearchFinds) {
    // In the last message the three needles start at 30, 63 and 95, so they lie across positions
    // 32, 64 and 96. Changing the length of a filler run moves them off those bounds and the
    // message loses its purpose.
    const std::vector<std::string> messages = {
        "[12:00:01] [Render thread/INFO]: Loaded chunk 42 at x=1 z=2 Needle",
        "needle_needle NEEDLE2 (needle) needles-needle",
        "Exception in thread \"main\" java.lang.IllegalStateException: needle\n\tat a.b(C.java:1)",
        "aaaaaaaaab aab ab b",
        // Matches across the bounds of the blocks an ASCII message is scanned in.
        std::string(29, 'x') + " needle " + std::string(26, 'y') + "needle" + std::string(25, 'e') + " needle",
    };
    // The list mixes single letters, a query whose letters repeat, an upper-case form and queries
    // with punctuation at an edge, where whole-word matching has to decide what a boundary is.
    const std::vector<std::string> queries = {"needle", "NEEDLE", "e", "aab", "ab", "ne", "b", "(needle)", "thread\""};
    for (const auto& message : messages) {
        // The same message with a character beyond ASCII after it, away from every word.
        const std::string beyond = message + " \xC3\xA9";
        for (const auto& query : queries) {
            // Five messages, nine queries and four settings make 180 comparisons. No expected list
            // is written down: the two searches check each other.
            for (const bool match_case : {false, true}) {
                for (const bool whole_word : {false, true}) {
                    const launch::LogSearchOptions options{.match_case = match_case, .match_whole_word = whole_word};
                    const auto ascii = matches(launch::search_log(log_of({message}), query, options).value());
                    const auto exact = matches(launch::search_log(log_of({beyond}), query, options).value());
                    EXPECT_EQ(ascii, exact) << message << " / " << query << ", case " << match_case << ", word "
                                            << whole_word;
                }
            }
        }
    }
}

// A pattern that does not compile is an error that says why, never "no matches".
TEST(GameLogSearch, AnInvalidRegexIsAnError) {
    // The message must be the same with and without case, and it quotes the pattern as it was
    // typed.
    for (const bool match_case : {false, true}) {
        auto found = launch::search_log(log_of({"[a]"}), "[", {.match_case = match_case, .use_regex = true});
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().display(), "Invalid regular expression \"[\": missing ]: [");
    }
    // As plain text the same query is no pattern at all.
    EXPECT_EQ(matches(launch::search_log(log_of({"[a]"}), "[", {}).value()), "0:0+1 ");
}

// A library with one registered instance and stored log files.
struct StoredLogs : LaunchLibrary {
    InstanceId id;
    // Writes five files, of which two have a name that is a valid time with the log extension. The
    // others fail for different reasons: no time at all, another extension, and a month 13. Each
    // stream is a temporary that closes at the end of its statement, so the files are complete
    // before the first listing.
    StoredLogs() {
        id = add_instance("Stored");
        const auto dir = logs_dir("Stored");
        fs::create_directories(dir);
        // Three kinds of content in one file: a whole event, a plain line with a level, and an
        // event that breaks off in the middle, as when a run is cut short.
        std::ofstream(dir / "2024-05-01_13-45-07.log")
            << minecraft::format_message_as_log4j_event("launch message") << "[13:45:08] [main/WARN]: low disk\n"
            << "<log4j:Event logger=\"x\"><log4j:Message>cut";
        std::ofstream(dir / "2024-05-02_08-00-00.log") << "second run\n";
        std::ofstream(dir / "notes.log") << "skipped";
        std::ofstream(dir / "2024-05-03_08-00-00.txt") << "skipped";
        std::ofstream(dir / "2024-13-03_08-00-00.log") << "skipped";
    }
    std::vector<launch::GameLogEntry> list() { return run(launch::get_logs(launch_manager(), id)); }
};

TEST(GameLogListing, StoredFilesLoadOnceAsClosedLogs) {
    StoredLogs lib;
    // Throws away the events of the setup, so that the check further down counts only those of the
    // listings.
    lib.drain_events();
    // Two listings at once load the files once.
    auto both = lib.run([](StoredLogs* l) -> rt::Task<std::vector<std::vector<launch::GameLogEntry>>> {
        std::vector<rt::Task<std::vector<launch::GameLogEntry>>> listings;
        listings.push_back(launch::get_logs(l->launch_manager(), l->id));
        listings.push_back(launch::get_logs(l->launch_manager(), l->id));
        co_return co_await rt::join_all(std::move(listings));
    }(&lib));
    const auto& a = both[0];
    const auto& b = both[1];
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    // Equal ids in both listings show that they saw the same logs. Loading the folder twice would
    // have given the files a second set of ids.
    EXPECT_EQ(a[0].id, b[0].id);
    // The list is ordered by id. Which file gets which id is left open, so the names are collected
    // in a set and compared without order.
    EXPECT_LT(a[0].id, a[1].id);
    std::set<std::string> names;
    for (const auto& e : a) {
        EXPECT_FALSE(e.active);
        EXPECT_TRUE(e.file_size);
        names.insert(e.timestamp.log_file_name());
    }
    EXPECT_EQ(names, (std::set<std::string>{"2024-05-01_13-45-07.log", "2024-05-02_08-00-00.log"}));
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getLogs", "instance.getLogs"}));

    // The id is looked up by file name, because the position in the list does not tell which file
    // it is.
    const auto first = a[0].timestamp.log_file_name() == "2024-05-01_13-45-07.log" ? a[0].id : a[1].id;
    // The event that breaks off at the end of the file leaves no entry. The line feed before the
    // warning belongs to the end of the event and stays in front of the text.
    EXPECT_EQ(describe(entries_of(lib, first)),
              (std::vector<std::string>{"StdOut|Info|VEXLAR|N/A|launch message", "StdOut|Warn|N/A|N/A|\n[13:45:08] [main/WARN]: low disk\n"}));

    // A search of a stored log; an unknown id.
    auto found = lib.run(launch::search_in_log(lib.launch_manager(), first, "DISK", {}));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(matches(*found), "1:29+4 ");
    auto unknown = lib.run(launch::search_in_log(lib.launch_manager(), 1 << 30, "x", {}));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display(), "log id does not refer to a valid game log");
}

// Searches asked for at once take turns, each on a thread of its own: every
// one answers, the last after the turns of the others have ended.
TEST(GameLogListing, SearchesAtOnceTakeTurnsAndEachAnswers) {
    StoredLogs lib;
    const auto listed = lib.list();
    ASSERT_EQ(listed.size(), 2u);
    const auto first = listed[0].timestamp.log_file_name() == "2024-05-01_13-45-07.log" ? listed[0].id : listed[1].id;
    auto found = lib.run([](launch::LaunchManagerRef m, launch::GameLogId id)
                             -> rt::Task<std::vector<Result<std::vector<launch::LogSearchMatch>>>> {
        std::vector<rt::Task<Result<std::vector<launch::LogSearchMatch>>>> searches;
        // The same query appears twice, so answers that got mixed up or left out between searches
        // would show. The results are expected in the order of this list, whichever search ends
        // first.
        for (const char* query : {"DISK", "launch", "DISK", "nothing"})
            searches.push_back(launch::search_in_log(m, id, query, {}));
        co_return co_await rt::join_all(std::move(searches));
    }(lib.launch_manager(), first));
    ASSERT_EQ(found.size(), 4u);
    std::vector<std::string> answers;
    // A failed search puts its error text among the answers, so the comparison below fails and
    // shows the reason.
    for (const auto& f : found) answers.push_back(f.ok() ? matches(*f) : f.error().display());
    EXPECT_EQ(answers, (std::vector<std::string>{"1:29+4 ", "0:0+6 ", "1:29+4 ", ""}));
}

TEST(GameLogListing, StoredFilesAreReadWhenSearchedNotWhenListed) {
    StoredLogs lib;
    const auto dir = lib.logs_dir("Stored");
    const auto listed = lib.list();
    ASSERT_EQ(listed.size(), 2u);
    const auto second = listed[0].timestamp.log_file_name() == "2024-05-02_08-00-00.log" ? listed[0].id : listed[1].id;
    // Overwrites the file after it was listed. A search that finds the new text can only have read
    // the file after this point, so listing must not keep the content.
    std::ofstream(dir / "2024-05-02_08-00-00.log") << "rewritten run\n";
    auto found = lib.run(launch::search_in_log(lib.launch_manager(), second, "rewritten", {}));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(matches(*found), "0:0+9 ");

    // A FIFO under a log's name lists, and reads as empty without waiting for a writer.
    const auto other = lib.add_instance("Fifo");
    fs::create_directories(lib.logs_dir("Fifo"));
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here: a plain open would hang the test.
    ASSERT_EQ(::mkfifo((lib.logs_dir("Fifo") / "2024-05-01_13-45-07.log").c_str(), 0600), 0);
    const auto fifo = lib.run(launch::get_logs(lib.launch_manager(), other));
    ASSERT_EQ(fifo.size(), 1u);
    // A size is only given for a regular file, so a log without one can still be listed.
    EXPECT_FALSE(fifo[0].file_size);
    EXPECT_TRUE(entries_of(lib, fifo[0].id).empty());
}

// Follows deletion through its outcomes: to the trash, for good, of an id already gone, and
// refused by the file system. A log leaves the list only when its file could be removed.
TEST(GameLogListing, DeletedLogsTakeTheirFilesAlong) {
    StoredLogs lib;
    const auto dir = lib.logs_dir("Stored");
    // A folder under a log's name cannot be removed while it holds something.
    fs::create_directories(dir / "2024-05-03_09-00-00.log");
    std::ofstream(dir / "2024-05-03_09-00-00.log" / "keep") << "x";
    auto listed = lib.list();
    ASSERT_EQ(listed.size(), 3u);
    lib.drain_events();
    // The first one to the trash, the second for good, as the setting says.
    const auto trash = lib.root / "xdg" / "Trash" / "files";
    // The setting is switched off inside the loop after the first deletion, so one listing covers
    // both ways of deleting.
    lib.set_trash(true);
    std::optional<launch::GameLogId> stuck, deleted;
    for (const auto& e : listed) {
        const auto name = e.timestamp.log_file_name();
        if (name == "2024-05-03_09-00-00.log") {
            stuck = e.id;
            continue;
        }
        ASSERT_TRUE(lib.run(launch::delete_log(lib.launch_manager(), e.id)).ok());
        EXPECT_FALSE(fs::exists(dir / name)) << name;
        // On the first pass deleted is still empty, so the file must be in the trash. On the
        // second it is set, so the file must not be there. The check has to come before the
        // assignment below.
        EXPECT_EQ(fs::exists(trash / name), !deleted) << name;
        deleted = e.id;
        lib.set_trash(false);
    }
    // One event for each of the two successful deletions; the skipped log sends none.
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getLogs", "instance.getLogs"}));
    auto again = lib.run(launch::delete_log(lib.launch_manager(), *deleted));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().display(), "log id does not refer to a valid game log");

    ASSERT_TRUE(stuck);
    auto refused = lib.run(launch::delete_log(lib.launch_manager(), *stuck));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Failed to delete the log file");
    // A refused deletion changes nothing, so it sends no event, and the log is still listed.
    EXPECT_TRUE(lib.drain_events().empty());
    ASSERT_EQ(lib.list().size(), 1u);
    // Once the folder is empty it can be removed, and the same id works: the failed attempt did
    // not use it up.
    fs::remove(dir / "2024-05-03_09-00-00.log" / "keep");
    ASSERT_TRUE(lib.run(launch::delete_log(lib.launch_manager(), *stuck)).ok());

    // With no log left in memory the folder is read again, as after a
    // restart: the deleted ones do not come back, a later run's file does.
    EXPECT_TRUE(lib.list().empty());
    std::ofstream(dir / "2024-06-01_10-00-00.log") << "later\n";
    const auto later = lib.list();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].timestamp.log_file_name(), "2024-06-01_10-00-00.log");
}

// A log deleted while the instance's folder moves (a rename holding the
// instance) goes from where the folder went, not from where it was.
TEST(GameLogListing, ADeletionDuringARenameRemovesTheFileWhereTheFolderWent) {
    StoredLogs lib;
    lib.set_trash(false);
    const auto listed = lib.list();
    ASSERT_EQ(listed.size(), 2u);
    const auto doomed = listed[0];
    lib.run([](StoredLogs& l, launch::GameLogEntry doomed) -> rt::Task<void> {
        auto m = l.manager();
        auto renaming = m->leases.change(l.id, instance::InstanceChange::Rename);
        auto rename = co_await std::move(renaming);
        // EXPECT and not ASSERT, because ASSERT leaves the function with a plain return, which a
        // coroutine does not allow.
        EXPECT_TRUE(rename.ok());
        std::optional<Result<void>> deleted;
        rt::TaskGroup group;
        // The result is written through a pointer into the outer coroutine's frame, so the group
        // has to be waited for before that frame ends.
        group.spawn([](launch::LaunchManagerRef launcher, launch::GameLogId id, std::optional<Result<void>>* out) -> rt::Task<void> {
            auto deleting = launch::delete_log(launcher, id);
            out->emplace(co_await std::move(deleting));
        }(l.launch_manager(), doomed.id, &deleted));
        // Gives the deletion time to start and reach its wait. An optional that is still empty
        // after the pause means that it is waiting.
        auto pause = rt::sleep(std::chrono::milliseconds(100));
        co_await std::move(pause);
        EXPECT_FALSE(deleted) << "the deletion did not wait for the rename";
        // What the rename does while it holds the instance.
        fs::rename(l.root / "instances/Stored", l.root / "instances/Moved");
        {
            // The new folder name is recorded before the lease is released, and the block ends the
            // write guard first. Released earlier, the deletion could still look under the old
            // name.
            auto registry = co_await m->instances.write();
            registry->at(l.id).shortpath = rt_path::FolderName::literal("Moved");
        }
        rename->release();
        co_await group.wait();
        EXPECT_TRUE(deleted && deleted->ok());
    }(lib, doomed));
    EXPECT_FALSE(fs::exists(lib.logs_dir("Moved") / doomed.timestamp.log_file_name()));
    // The old folder must not come back, as it would if something created it again under the
    // former path.
    EXPECT_FALSE(fs::exists(lib.root / "instances/Stored"));
    EXPECT_EQ(lib.list().size(), 1u);
}

// A log is active as long as its sender exists. Until then it cannot be deleted, and without a
// file of its own its path is the folder.
TEST(GameLogListing, ActiveLogsCannotBeDeletedAndPathsFallBackToTheFolder) {
    StoredLogs lib;
    // Loads the stored files before the live log is created, which puts the live one last in the
    // list below.
    lib.list();
    // The sender must be kept in a variable: dropping it ends the log, and the refusal below would
    // not happen.
    auto [log_id, sender] = lib.run(launch::create_log(lib.launch_manager(), lib.id, launch::LocalTime::now()));
    auto listed = lib.list();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed.back().active);
    EXPECT_FALSE(listed.back().file_size);
    lib.drain_events();
    auto refused = lib.run(launch::delete_log(lib.launch_manager(), log_id));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "cannot delete active log");
    EXPECT_TRUE(lib.drain_events().empty());

    // No file under the live log's name: the folder.
    auto path = lib.run(launch::get_log_file_path(lib.launch_manager(), lib.id, log_id));
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(fs::path(*path), lib.logs_dir("Stored"));
    const auto stored = listed[0];
    path = lib.run(launch::get_log_file_path(lib.launch_manager(), lib.id, stored.id));
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(fs::path(*path), lib.logs_dir("Stored") / stored.timestamp.log_file_name());
    // Another instance: its own folder, even when missing.
    const auto other = lib.add_instance("Other");
    // The log belongs to a different instance, so its file name is not looked for there, and the
    // answer is that instance's folder, which does not have to exist.
    path = lib.run(launch::get_log_file_path(lib.launch_manager(), other, stored.id));
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(fs::path(*path), lib.logs_dir("Other"));
    auto missing = lib.run(launch::get_log_file_path(lib.launch_manager(), InstanceId{9999}, stored.id));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "Instance not found");
    // With both ids unknown the log's error wins, so the log is looked up before the instance.
    missing = lib.run(launch::get_log_file_path(lib.launch_manager(), InstanceId{9999}, 1 << 30));
    EXPECT_EQ(missing.error().display(), "log id does not refer to a valid game log");

    // Dropping the sender closes the log. The same deletion now succeeds, although the log never
    // had a file on disk.
    sender.reset();
    EXPECT_TRUE(lib.run(launch::delete_log(lib.launch_manager(), log_id)).ok());
}

// Neither an unregistered instance nor one without a log folder is an error for a listing: both
// give an empty list.
TEST(GameLogListing, UnknownInstanceOrNoFolderListsNothing) {
    StoredLogs lib;
    EXPECT_TRUE(lib.run(launch::get_logs(lib.launch_manager(), InstanceId{9999})).empty());
    const auto bare = lib.add_instance("Bare");
    EXPECT_TRUE(lib.run(launch::get_logs(lib.launch_manager(), bare)).empty());
}

}  // namespace
}  // namespace tarnel::instance_test

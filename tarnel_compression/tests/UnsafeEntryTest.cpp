/*
 * Builds small zip and tar archives in a scratch folder, hands them to extract_archive and checks
 * both the returned error and what is on disk afterwards. The failing runs must leave the
 * destination, the folder beside it and their common parent as they were, which is checked by
 * counting entries or by comparing snapshots. The successful runs compare the whole resulting
 * tree, so a stray file fails them as surely as a missing one. The last test needs no archive: it
 * calls the path checks link_stays_inside and safe_relative_path directly.
 */
#include "tarnel_compression/Extractor.hpp"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/EntryPath.hpp"
#include "tarnel_compression/TarWriter.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::compression {
namespace {

namespace fs = std::filesystem;
using rt_path::testing::entry_count;
using rt_path::testing::read_text;
using rt_path::testing::write_text;

// One archive that must be refused. Each row sets either `zip` or `tar` and leaves the other null;
// the loop tests `zip` to choose both the writer and the file extension, so a row that set both
// would run its zip half alone.
struct HostileCase {
    const char* name;
    std::string refused;  // the entry the error must name
    std::function<Result<void>(ZipWriter&)> zip;
    std::function<Result<void>(TarWriter&)> tar;  // used when `zip` is empty
};

class UnsafeEntryTest : public ::testing::Test {
protected:
    // The member initializers have run by the time this body starts, so both paths are already
    // set.
    UnsafeEntryTest() {
        fs::create_directories(outside_);
        fs::create_directories(archives_);
    }

    // Must stay declared before the two paths: members are initialized in declaration order, and
    // both call dir_.path().
    rt_path::testing::ScratchDir dir_;
    fs::path outside_ = dir_.path() / "outside";
    fs::path archives_ = dir_.path() / "archives";
};

// Each row gets a destination and an archive of its own, so nothing left by one case can hide or
// cause a failure in the next. A row passes when the error has the right kind, names the right
// entry, and the disk shows no trace of the archive.
TEST_F(UnsafeEntryTest, EveryEscapeIsRefusedAndNamed) {
    const HostileCase cases[] = {
        {"parent component", "../evil.txt", [](ZipWriter& z) { return z.add_bytes("../evil.txt", "x"); }, nullptr},
        {"parent deeper down", "a/b/../../../up.txt", [](ZipWriter& z) { return z.add_bytes("a/b/../../../up.txt", "x"); }, nullptr},
        // The zip reader turns the separators into '/'.
        {"backslashes", "a/../../back.txt", [](ZipWriter& z) { return z.add_bytes("a\\..\\..\\back.txt", "x"); }, nullptr},
        {"absolute path", "/tmp/abs.txt", [](ZipWriter& z) { return z.add_bytes("/tmp/abs.txt", "x"); }, nullptr},
        {"drive letter", "C:/win.txt", [](ZipWriter& z) { return z.add_bytes("C:/win.txt", "x"); }, nullptr},
        {"link to a parent", "up", [](ZipWriter& z) { return z.add_symlink("up", "../outside"); }, nullptr},
        {"link climbing from a folder", "d/up",
         [](ZipWriter& z) { return z.add_symlink("d/up", "../../outside"); }, nullptr},
        {"absolute link", "etc", [](ZipWriter& z) { return z.add_symlink("etc", "/etc"); }, nullptr},
        {"write through an archived link", "here/x.txt",
         [](ZipWriter& z) -> Result<void> {
             // The link leads to the destination itself, so here/x.txt would land inside it as
             // x.txt. It is refused all the same, and the error names the file written through the
             // link, not the link.
             TRY(z.add_symlink("here", "."));
             return z.add_bytes("here/x.txt", "x");
         },
         nullptr},
        {"write through a link already there", "escape/x.txt",
         [](ZipWriter& z) { return z.add_bytes("escape/x.txt", "x"); }, nullptr},
        {"tar hard link outside", "h", nullptr, [](TarWriter& t) { return t.add_hardlink("h", "/etc/passwd"); }},
        {"tar hard link inside", "h2", nullptr,
         [](TarWriter& t) -> Result<void> {
             // The target is an ordinary entry of the same archive, extracted just before.
             // Together with the row above, this pins that a hard link is refused wherever it
             // points.
             TRY(t.add_bytes("real.txt", "r"));
             return t.add_hardlink("h2", "real.txt");
         }},
        {"tar parent component", "../t.txt", nullptr, [](TarWriter& t) { return t.add_bytes("../t.txt", "x"); }},
        // Each link alone stays inside; through the first, the second climbs out.
        {"link chain", "m",
         [](ZipWriter& z) -> Result<void> {
             // Read as text, l/l/l/../../.. goes three down and three up and ends at the
             // destination. On disk l is the destination, so l/l/l has not gone down at all and
             // the three ".." climb three folders above it.
             TRY(z.add_symlink("l", "."));
             return z.add_symlink("m", "l/l/l/../../..");
         },
         nullptr},
        {"link chain made in the other order", "m",
         [](ZipWriter& z) -> Result<void> {
             // When m arrives there is no l yet, and its target looks harmless as text. The way
             // out opens only with the second entry, yet the error must still name m, the link
             // that leads outside.
             TRY(z.add_symlink("m", "l/l/l/../../.."));
             return z.add_symlink("l", ".");
         },
         nullptr},
        {"link to a link already there", "b", [](ZipWriter& z) { return z.add_symlink("b", "escape"); }, nullptr},
        {"link through a link to a parent", "x",
         [](ZipWriter& z) -> Result<void> {
             // From inside d, the target ".." is the destination, so d/up is fine alone. As text,
             // d/up/.. is d; on disk d/up is the destination and the extra ".." is its parent, so
             // x is the entry to refuse.
             TRY(z.add_directory("d"));
             TRY(z.add_symlink("d/up", ".."));
             return z.add_symlink("x", "d/up/..");
         },
         nullptr},
        {"links in a loop", "p",
         [](ZipWriter& z) -> Result<void> {
             // Neither target leaves the destination, but following them never ends at a real
             // place. The error names p, the entry that closes the loop.
             TRY(z.add_symlink("q", "p"));
             return z.add_symlink("p", "q");
         },
         nullptr},
        {"tar link chain", "m", nullptr,
         [](TarWriter& t) -> Result<void> {
             // The zip chain again with two steps: l/l/../.. comes to nothing as text, but climbs
             // two folders above the destination once l is followed.
             TRY(t.add_symlink("l", "."));
             return t.add_symlink("m", "l/l/../..");
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dest = dir_.path() / ("dest" + std::to_string(n));
        // The counter moves on here, after `dest` has used it, so the first case pairs dest0 with
        // a0.zip and the two names stay in step.
        const fs::path archive = archives_ / ("a" + std::to_string(n++) + (c.zip ? ".zip" : ".tar"));
        fs::create_directories(dest);
        // Stands there before extraction. Two rows try to use it, one by writing through it and
        // one by linking to it; for the others it is existing content that has to survive.
        fs::create_symlink(outside_, dest / "escape");
        if (c.zip) {
            auto zip = ZipWriter::create(archive);
            ASSERT_TRUE(zip.ok());
            // A harmless entry goes first in both formats, so the extraction has something to undo
            // or hold back when it meets the refused one. Without it, the count of one entry below
            // would prove much less.
            ASSERT_TRUE(zip->add_bytes("fine.txt", "ok").ok());
            ASSERT_TRUE(c.zip(*zip).ok());
            ASSERT_TRUE(zip->finish().ok());
        } else {
            auto tar = TarWriter::create(archive, TarCompression::None);
            ASSERT_TRUE(tar.ok());
            ASSERT_TRUE(tar->add_bytes("fine.txt", "ok").ok());
            ASSERT_TRUE(c.tar(*tar).ok());
            ASSERT_TRUE(tar->finish().ok());
        }

        auto r = extract_archive(archive, dest);

        ASSERT_FALSE(r.ok());
        const auto* e = r.error().find<ArchiveError>();
        ASSERT_NE(e, nullptr) << r.error().display_chain();
        EXPECT_EQ(e->kind(), ArchiveErrorKind::UnsafeEntry) << e->display();
        EXPECT_EQ(e->entry(), c.refused);
        EXPECT_NE(e->display().find("refused archive entry"), std::string::npos);
        // Nothing of the archive stays: the destination holds its link alone.
        EXPECT_EQ(entry_count(dest), 1u);
        // The count alone would accept a file or folder put in the link's place. The path is not
        // followed here, so this holds only for a link.
        EXPECT_TRUE(fs::is_symlink(dest / "escape"));
        EXPECT_EQ(entry_count(outside_), 0u);
    }
    // Nothing landed beside the destinations.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        // An entry such as ../evil.txt would land in this folder, next to the destinations. rfind
        // with position 0 can match only at the start, which makes it a prefix test for dest0,
        // dest1 and so on.
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "outside" || name == "archives" || name.rfind("dest", 0) == 0) << name;
    }
}

// Every entry of a folder tree: "dir", "file:<bytes>" or "link:<target>".
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keys are paths relative to the root, so trees can be compared with one equality check. The
    // recursive iterator does not descend through links to folders by default, so such a link
    // gives a single "link:" row.
    std::map<std::string, std::string> out;
    // A missing root gives an empty map, the same as an empty folder; a test that must tell them
    // apart has to call fs::exists itself.
    if (!fs::exists(fs::symlink_status(root))) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).string();
        // symlink_status looks at the link itself. Plain status would follow it and record a link
        // to a file as that file, hiding a replaced link.
        const auto st = fs::symlink_status(e.path());
        if (fs::is_symlink(st)) out[rel] = "link:" + fs::read_symlink(e.path()).string();
        else if (fs::is_directory(st)) out[rel] = "dir";
        else out[rel] = "file:" + read_text(e.path());
    }
    return out;
}

// Each archive first overwrites a file, replaces two links and creates new folders, and then ends
// in an entry that stops the extraction. All of that must be gone or restored afterwards.
TEST_F(UnsafeEntryTest, StoppedExtractionLeavesTheDestinationAsItWas) {
    const fs::path dest = dir_.path() / "dest";
    write_text(dest / "keep.txt", "old");
    write_text(dest / "sub/keep2.txt", "old 2");
    fs::create_symlink("keep.txt", dest / "old-link");
    fs::create_symlink("sub", dest / "sub-link");
    // Taken once and compared after every ending. The endings share this destination, so each run
    // also depends on the one before having restored it.
    const auto before = snapshot(dest);

    struct Ending {
        const char* name;
        std::function<Result<void>(ZipWriter&)> last;
        ArchiveErrorKind kind;
    };
    const Ending endings[] = {
        {"unsafe entry", [](ZipWriter& z) { return z.add_bytes("../evil.txt", "x"); }, ArchiveErrorKind::UnsafeEntry},
        {"link leading out",
         [](ZipWriter& z) -> Result<void> {
             // As text l2/.. is the destination; through l2, which is the destination itself, it
             // is the parent.
             TRY(z.add_symlink("l2", "."));
             return z.add_symlink("late", "l2/..");
         },
         ArchiveErrorKind::UnsafeEntry},
        {"expansion past the budget", [](ZipWriter& z) { return z.add_bytes("big.bin", std::string(3 << 20, 'z')); },
         ArchiveErrorKind::TooLarge},
    };
    int n = 0;
    for (const auto& c : endings) {
        SCOPED_TRACE(c.name);
        const fs::path archive = archives_ / ("stop" + std::to_string(n++) + ".zip");
        {
            // The writer lives in its own block, so it is finished and destroyed before the
            // archive is read.
            auto zip = ZipWriter::create(archive);
            ASSERT_TRUE(zip.ok());
            ASSERT_TRUE(zip->add_bytes("new.txt", "new").ok());
            ASSERT_TRUE(zip->add_bytes("keep.txt", "replaced").ok());
            // In the destination old-link points to keep.txt. The entry has to take the link's
            // place; a write that followed it would change keep.txt instead.
            ASSERT_TRUE(zip->add_bytes("old-link", "a file now").ok());
            ASSERT_TRUE(zip->add_symlink("sub-link", "new.txt").ok());
            ASSERT_TRUE(zip->add_bytes("sub/keep2.txt", "replaced 2").ok());
            // No entry declares made or made/deep, so they exist only if extraction creates them,
            // and the snapshot then requires that they are removed too.
            ASSERT_TRUE(zip->add_bytes("made/deep/er.txt", "deep").ok());
            ASSERT_TRUE(zip->add_directory("empty").ok());
            ASSERT_TRUE(c.last(*zip).ok());
            ASSERT_TRUE(zip->finish().ok());
        }
        ExtractLimits limits;
        // 1,048,576 bytes. The small entries come nowhere near it, while big.bin expands to 3 <<
        // 20, or 3,145,728, and exceeds it alone. The same limit applies to the other endings,
        // which stop for their own reason.
        limits.max_total_bytes = 1 << 20;

        auto r = extract_archive(archive, dest, limits);

        ASSERT_FALSE(r.ok());
        const auto* e = r.error().find<ArchiveError>();
        ASSERT_NE(e, nullptr) << r.error().display_chain();
        EXPECT_EQ(e->kind(), c.kind) << e->display();
        EXPECT_EQ(snapshot(dest), before);
        EXPECT_EQ(entry_count(outside_), 0u);
    }
    // Nothing beside the destination either.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "outside" || name == "archives" || name == "dest") << name;
    }

    // A destination that did not exist does not exist afterwards.
    auto r = extract_archive(archives_ / "stop0.zip", dir_.path() / "new/dest");
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(fs::exists(dir_.path() / "new"));
}

// The counterpart to the refusals: replacing files and links inside the destination is allowed,
// and each entry is judged by what the ones before it left there.
TEST_F(UnsafeEntryTest, LaterEntriesReplaceEarlierOnesOnDisk) {
    const fs::path dest = dir_.path() / "dest";
    write_text(dest / "keep.txt", "old");
    fs::create_symlink("keep.txt", dest / "old-link");
    const fs::path archive = archives_ / "replace.zip";
    {
        auto zip = ZipWriter::create(archive);
        ASSERT_TRUE(zip.ok());
        ASSERT_TRUE(zip->add_bytes("keep.txt", "new").ok());
        ASSERT_TRUE(zip->add_bytes("old-link", "a file now").ok());
        // A link replaced by a folder: what follows goes into the folder.
        ASSERT_TRUE(zip->add_symlink("w", ".").ok());
        ASSERT_TRUE(zip->add_directory("w").ok());
        ASSERT_TRUE(zip->add_bytes("w/x.txt", "in w").ok());
        // Inside only because w is a folder by now: w/.. is then the destination and the target is
        // its keep.txt. Were w still the link to ".", the same text would lead to the parent
        // folder.
        ASSERT_TRUE(zip->add_symlink("m", "w/../keep.txt").ok());
        ASSERT_TRUE(zip->finish().ok());
    }

    auto r = extract_archive(archive, dest);

    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    // keep.txt holding "new" also shows that the later write to old-link did not pass through the
    // old link.
    EXPECT_EQ(snapshot(dest), (std::map<std::string, std::string>{{"keep.txt", "file:new"},
                                                                    {"old-link", "file:a file now"},
                                                                    {"w", "dir"},
                                                                    {"w/x.txt", "file:in w"},
                                                                    {"m", "link:w/../keep.txt"}}));
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "outside" || name == "archives" || name == "dest") << name;
    }
}

// A placer picks the entries and where they land: the rest is left out, the
// indexes after each entry count what was extracted, a refusal of the placer or
// of the place it gives stops the extraction and undoes it.
TEST_F(UnsafeEntryTest, PlacedEntriesOnly) {
    const fs::path archive = archives_ / "placed.zip";
    {
        auto zip = ZipWriter::create(archive);
        ASSERT_TRUE(zip.ok());
        ASSERT_TRUE(zip->add_bytes("keep/a.txt", "a").ok());
        ASSERT_TRUE(zip->add_bytes("drop/b.txt", "b").ok());
        ASSERT_TRUE(zip->add_bytes("keep/sub/c.txt", "c").ok());
        ASSERT_TRUE(zip->add_bytes("keep/d.txt", "d").ok());
        ASSERT_TRUE(zip->finish().ok());
    }
    // Makes a placer that strips "keep/", fails at `stop_at` and gives an outside place at
    // `escape_at`. An empty string matches no entry here, which switches that part off. The inner
    // lambda copies both strings because it outlives the call that made it.
    auto under_keep = [](std::string stop_at, std::string escape_at) {
        return [stop_at, escape_at](const ArchiveEntry& e) -> Result<std::optional<std::string>> {
            if (e.name == stop_at) return Error::msg("stop here");
            if (e.name == escape_at) return std::optional<std::string>("../" + e.name);
            // An empty optional leaves the entry out without an error.
            if (!e.name.starts_with("keep/")) return std::optional<std::string>();
            // Drops the five characters of "keep/", so keep/sub/c.txt lands at sub/c.txt.
            return std::optional<std::string>(e.name.substr(5));
        };
    };
    const fs::path dest = dir_.path() / "dest";
    std::vector<std::uint64_t> indexes;
    const AfterEntry after = [&](std::uint64_t i) -> Result<void> {
        indexes.push_back(i);
        return ok();
    };
    auto r = extract_archive(archive, dest, {}, after, under_keep("", ""));
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(snapshot(dest), (std::map<std::string, std::string>{
                                  {"a.txt", "file:a"}, {"sub", "dir"}, {"sub/c.txt", "file:c"}, {"d.txt", "file:d"}}));
    // keep/d.txt is the fourth entry of the archive, but drop/b.txt was left out and took no
    // number, so it is reported as 2.
    EXPECT_EQ(indexes, (std::vector<std::uint64_t>{0, 1, 2}));

    // Makes a.txt differ from the archive's copy. Both refusals below come at keep/d.txt, the last
    // entry, so a.txt has been dealt with by then and must still read "mine".
    write_text(dest / "a.txt", "mine");
    const auto before = snapshot(dest);
    for (const auto& [stop, escape] : {std::pair<std::string, std::string>{"keep/d.txt", ""}, {"", "keep/d.txt"}}) {
        auto refused = extract_archive(archive, dest, {}, {}, under_keep(stop, escape));
        ASSERT_FALSE(refused.ok()) << stop << escape;
        EXPECT_EQ(snapshot(dest), before) << stop << escape;
        EXPECT_EQ(entry_count(outside_), 0u);
    }
}

// Targets count from the folder that holds the link: a/link to ../b.txt is b.txt, while ../../c
// from there is one level too high. x/../../y goes to depth 1, 0, then -1, and is refused although
// it names a file again at the end.
TEST(EntryPathTest, LinksInsideTheDestinationAreKept) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"a/link", "b.txt", true},       {"a/link", "../b.txt", true},  {"a/b/link", "../../c", true},
        {"a/link", "../../c", false},    {"link", "./x/../y", true},    {"link", "x/../../y", false},
        {"link", "/etc/passwd", false},  {"link", "", false},           {"link", "C:/x", false},
    };
    for (const auto& [entry, target, inside] : cases)
        EXPECT_EQ(link_stays_inside(entry, target), inside) << entry << " -> " << target;

    // Accepted names come back tidied: "." parts, doubled and trailing slashes go. Two dots count
    // as a parent only when they are the whole component, so ..foo stays, and an empty name gives
    // an empty path, not a refusal.
    const std::tuple<const char*, const char*> accepted[] = {
        {"a/./b//c", "a/b/c"}, {"./x", "x"}, {"dir/", "dir"}, {"", ""}, {"..foo/bar..", "..foo/bar.."}};
    for (const auto& [name, path] : accepted) {
        auto r = safe_relative_path(name);
        ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << name;
        EXPECT_EQ(std::get<fs::path>(r), fs::path(path)) << name;
    }
    // The length 3 is needed: built from the bare literal, the view would end at the zero byte and
    // hold just "a".
    EXPECT_TRUE(std::holds_alternative<std::string>(safe_relative_path(std::string_view("a\0b", 3))));
}

}  // namespace
}  // namespace tarnel::compression

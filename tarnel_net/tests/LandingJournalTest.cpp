// Files landed before their data is flushed: the journal that names them
// until the flush, and what a start finds when a run ended before it.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnel_net/download/LandingJournal.hpp"
#include "tarnel_net/tests/DownloadFixture.hpp"
#include "testkit/RecordDamage.hpp"
#include "testkit/TempDir.hpp"

namespace fs = std::filesystem;

namespace tarnel::net::testing {
namespace {

std::vector<fs::path> journals_in(const fs::path& dir) {
    std::vector<fs::path> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

class LandingJournalTest : public DownloadTest {
protected:
    fs::path journals_ = dir_.path() / "journals";
};

TEST_F(LandingJournalTest, NamesTheBatchUntilItsFilesAreFlushed) {
    std::vector<Downloadable> files;
    for (int i = 0; i < 600; ++i) files.push_back(item("f" + std::to_string(i) + ".bin", random_bytes(700, i)));
    auto journal = LandingJournal::open(journals_, files);
    ASSERT_TRUE(journal.ok()) << journal.error().display_chain();
    ASSERT_EQ(journals_in(journals_).size(), 1u);

    auto options = quick();
    options.journal = *journal;
    ASSERT_TRUE(run(files, std::move(options)).ok());
    // Every file is in place and verified; the journal still names them.
    for (std::size_t i = 0; i < files.size(); ++i)
        ASSERT_EQ(read_text(files[i].path), random_bytes(700, static_cast<unsigned>(i)));
    EXPECT_EQ(journals_in(journals_).size(), 1u);

    ASSERT_TRUE((*journal)->flush().ok());
    EXPECT_TRUE(journals_in(journals_).empty());
    // Nothing was left to check.
    auto recovered = recover_landing_journals(journals_, dir_.path());
    ASSERT_TRUE(recovered.ok());
    EXPECT_EQ(recovered->journals, 0u);
}

TEST_F(LandingJournalTest, AStartAfterAnUnflushedRunRemovesWhatNoLongerMatches) {
    // Names with a space, a newline and a colon: the journal counts its paths.
    const std::string odd = "odd name:\nwith a line.bin";
    std::vector<Downloadable> files = {item("kept.bin", random_bytes(4096, 1)), item("lost.bin", random_bytes(4096, 2)),
                                       item("cut.bin", random_bytes(4096, 3)), item("odd.bin", random_bytes(64, 4))};
    files.back().path = out_ / odd;
    Downloadable unchecked(serve("sized.bin", "no checksum"), out_ / "sized.bin");
    files.push_back(unchecked.with_size(11));
    {
        auto journal = LandingJournal::open(journals_, files);
        ASSERT_TRUE(journal.ok());
        auto options = quick();
        options.journal = *journal;
        auto fetched = run(files, std::move(options));
        ASSERT_TRUE(fetched.ok()) << fetched.error().display_chain();
        // The run ends before its flush.
    }
    // What a power cut may leave: a file of the right size with other
    // bytes, one cut short, one never written.
    write_text(out_ / "lost.bin", std::string(4096, '\0'));
    write_text(out_ / "cut.bin", "");
    fs::remove(out_ / odd);
    // Not of this batch: stays.
    write_text(out_ / "other.bin", "mine");

    auto recovered = recover_landing_journals(journals_, dir_.path());
    ASSERT_TRUE(recovered.ok()) << recovered.error().display_chain();
    EXPECT_EQ(recovered->journals, 1u);
    EXPECT_EQ(recovered->removed, 3u);  // lost, cut and the one without a checksum
    EXPECT_EQ(read_text(out_ / "kept.bin"), random_bytes(4096, 1));
    EXPECT_FALSE(fs::exists(out_ / "lost.bin"));
    EXPECT_FALSE(fs::exists(out_ / "cut.bin"));
    EXPECT_FALSE(fs::exists(out_ / "sized.bin"));
    EXPECT_TRUE(fs::exists(out_ / "other.bin"));
    EXPECT_TRUE(journals_in(journals_).empty());

    // The next check of the batch asks for exactly what was removed.
    auto again = DownloadOptionsBuilder().only_validate().build();
    auto needed = run(files, std::move(again));
    ASSERT_TRUE(needed.ok());
    EXPECT_TRUE(*needed);
}

TEST_F(LandingJournalTest, AJournalCutWhileItWasWrittenIsCheckedAsFarAsItGoes) {
    const Downloadable good = item("good.bin", random_bytes(100, 5));
    const Downloadable bad = item("bad.bin", random_bytes(100, 6));
    auto journal = LandingJournal::open(journals_, std::vector<Downloadable>{bad, good});
    ASSERT_TRUE(journal.ok());
    const fs::path path = (*journal)->path();
    // Cut in the middle of the second entry.
    std::string text = read_text(path);
    write_text(path, text.substr(0, text.size() - 5));
    write_text(out_ / "bad.bin", "not it");
    write_text(out_ / "good.bin", "not it either, but the journal never got to name it");

    auto recovered = recover_landing_journals(journals_, dir_.path());
    ASSERT_TRUE(recovered.ok());
    EXPECT_EQ(recovered->removed, 1u);
    EXPECT_FALSE(fs::exists(out_ / "bad.bin"));
    EXPECT_TRUE(fs::exists(out_ / "good.bin"));
    EXPECT_TRUE(journals_in(journals_).empty());
}

// A journal through each damage of the one list, beside a sound journal: the
// start never fails, the sound journal is always recovered, a file outside the
// runtime is never removed, and each damaged journal goes, or stays when it is
// no file of ours (a link, a directory, a named pipe, never read nor waited on).
TEST_F(LandingJournalTest, EachDamageOfAJournalIsPassedOverOrRecoveredAsFarAsItGoes) {
    testkit::TempDir outside;
    const fs::path foreign = outside.path() / "foreign.bin";
    const Downloadable named = item("named.bin", random_bytes(100, 7));
    std::string sound;
    {
        auto journal = LandingJournal::open(dir_.path() / "sample", std::vector<Downloadable>{named});
        ASSERT_TRUE(journal.ok());
        sound = read_text((*journal)->path());
    }
    // A checksum that is no checksum, a size that is no number, a file outside the runtime, a relative one.
    const std::string far = foreign.string();
    const testkit::RecordSample sample{sound,
                                       "sha1 zz big " + std::to_string(far.size()) + ":" + far + "\nmd5 - - 6:rel/xy\n",
                                       std::size_t{64} << 20};
    const fs::path damaged = journals_ / "a-damaged.journal";
    const std::map<testkit::Damage, bool> stays = {
        {testkit::Damage::Truncated, false}, {testkit::Damage::Empty, false},     {testkit::Damage::Binary, false},
        {testkit::Damage::WrongTypes, false}, {testkit::Damage::Huge, false},     {testkit::Damage::Link, true},
        {testkit::Damage::Directory, true},  {testkit::Damage::Fifo, true},
    };
    for (testkit::Damage damage : testkit::kDamages) {
        SCOPED_TRACE(testkit::name(damage));
        auto it = stays.find(damage);
        ASSERT_NE(it, stays.end()) << "no outcome stated";
        fs::remove_all(journals_);
        write_text(foreign, "not what the journal names");
        write_text(out_ / "named.bin", "damaged by the cut");
        const Downloadable other = item("other.bin", random_bytes(100, 8));
        ASSERT_TRUE(LandingJournal::open(journals_, std::vector<Downloadable>{other}).ok());
        write_text(out_ / "other.bin", "damaged too");
        testkit::put_damaged(damaged, damage, sample);

        auto recovered = recover_landing_journals(journals_, dir_.path());
        ASSERT_TRUE(recovered.ok()) << recovered.error().display_chain();
        EXPECT_FALSE(fs::exists(out_ / "other.bin"));
        EXPECT_TRUE(fs::exists(foreign));
        EXPECT_EQ(fs::exists(fs::symlink_status(damaged)), it->second);
        // Only a whole journal names it: a cut one never got to, a link's sound copy is never read through it.
        EXPECT_TRUE(fs::exists(out_ / "named.bin"));
    }
}

// A path whose text climbs back into the runtime after a NUL names, for the
// system, the file before the NUL: it is passed over, never removed.
TEST_F(LandingJournalTest, APathThatANulEndsOutsideTheRuntimeIsPassedOver) {
    testkit::TempDir outside;
    const fs::path foreign = outside.path() / "foreign.bin";
    write_text(foreign, "not what the journal names");
    std::string path = foreign.string() + std::string(1, '\0');
    for (auto it = std::next(foreign.begin()); it != foreign.end(); ++it) path += "/..";
    path += dir_.path().string() + "/x.bin";
    ASSERT_EQ(fs::path(path).lexically_normal(), dir_.path() / "x.bin");
    fs::create_directories(journals_);
    write_text(journals_ / "a.journal",
               "sha1 " + std::string(40, '0') + " - " + std::to_string(path.size()) + ":" + path + "\n");

    auto recovered = recover_landing_journals(journals_, dir_.path());
    ASSERT_TRUE(recovered.ok()) << recovered.error().display_chain();
    EXPECT_EQ(recovered->removed, 0u);
    EXPECT_EQ(read_text(foreign), "not what the journal names");
}

TEST_F(LandingJournalTest, WithoutAJournalFolderThereIsNothingToRecover) {
    auto recovered = recover_landing_journals(dir_.path() / "absent", dir_.path());
    ASSERT_TRUE(recovered.ok());
    EXPECT_EQ(recovered->journals, 0u);
}

}  // namespace
}  // namespace tarnel::net::testing

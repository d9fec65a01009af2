/*
 * Tests the reader of stored JSON records against a shared list of damages, and the report that
 * describes damaged members. Each damage is put in the place of one record file and read back, and
 * a table gives the outcome it must have. Damage to the file as a whole fails with a typed error,
 * while members of the wrong type are replaced by their defaults and listed beside the value.
 */
#include "tarnel_rt_path/RecordFile.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "tarnel_core/serde/JsonError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "testkit/RecordDamage.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;
using testkit::Damage;

// The default size of 3 differs from the 9 in the good sample, so a test can tell a default from a
// value that was read.
struct StoredSample {
    std::string name;
    std::uint32_t size = 3;
    std::optional<std::string> note;
};
TARNEL_DESCRIBE_STRUCT(StoredSample, (), (name, size, note))
TARNEL_SERDE_CONFIG(StoredSample, c) { c.field(&StoredSample::size).use_default(); }

constexpr std::size_t kRecordCap = 4096;

// Each damage of the one list, through the reader every record goes through:
// what cannot be read fails at once with a typed error (nothing is followed
// or waited on), and members of the wrong types read as their defaults, named.
TEST(RecordFile, EachDamageFailsWithItsKindOrReadsItsDefaults) {
    testkit::TempDir dir;
    const fs::path file = dir.path() / "record.json";
    // The first text is a sound record. In the second, `size` is a string and `note` a number,
    // while `name` stays right, to show that one bad member does not cost the others.
    const testkit::RecordSample sample{R"({"name":"n","size":9,"note":"x"})", R"({"name":"n","size":"nine","note":7})",
                                       kRecordCap};
    using Check = std::function<void(const Result<serde::Salvaged<StoredSample>>&)>;
    // Builds a check that the read failed with a JSON error of the given category. The pointer is
    // asserted before it is used, so an error of another type fails the test with its text instead
    // of crashing it.
    const auto fails_as = [](serde::ErrorCategory category) -> Check {
        return [category](const auto& read) {
            ASSERT_FALSE(read.ok());
            const auto* json = read.error().template find<serde::JsonError>();
            ASSERT_NE(json, nullptr) << read.error().display();
            EXPECT_EQ(json->category, category);
        };
    };
    // The same for a path that is no regular file, where the error also has to say what was found
    // there.
    const auto refused_as = [](std::string kind) -> Check {
        return [kind](const auto& read) {
            ASSERT_FALSE(read.ok());
            const auto* not_regular = read.error().template find<NotRegularFileError>();
            ASSERT_NE(not_regular, nullptr) << read.error().display();
            EXPECT_EQ(not_regular->kind, kind);
        };
    };
    const std::map<Damage, Check> expected = {
        {Damage::Truncated, fails_as(serde::ErrorCategory::Eof)},
        {Damage::Empty, fails_as(serde::ErrorCategory::Eof)},
        {Damage::Binary,
         [](const auto& read) {
             ASSERT_FALSE(read.ok());
             EXPECT_TRUE(read.error().template is<NotTextError>()) << read.error().display();
         }},
        {Damage::WrongTypes,
         [](const auto& read) {
             ASSERT_TRUE(read.ok()) << read.error().display();
             EXPECT_EQ(read->value.name, "n");
             // "nine" is no number, so the default 3 appears here, and `size` is listed as damaged
             // below.
             EXPECT_EQ(read->value.size, 3u);
             EXPECT_FALSE(read->value.note);
             ASSERT_EQ(read->damaged.size(), 2u);
             EXPECT_EQ(read->damaged[0].path, "size");
             EXPECT_EQ(read->damaged[1].path, "note");
         }},
        {Damage::Huge,
         [](const auto& read) {
             ASSERT_FALSE(read.ok());
             EXPECT_TRUE(read.error().template is<FileTooLargeError>()) << read.error().display();
         }},
        {Damage::Link, refused_as("a symbolic link")},
        {Damage::Directory, refused_as("a directory")},
        {Damage::Fifo, refused_as("a named pipe")},
    };
    for (Damage damage : testkit::kDamages) {
        SCOPED_TRACE(testkit::name(damage));
        testkit::put_damaged(file, damage, sample);
        auto it = expected.find(damage);
        // A damage added to the shared list but not to the table fails here, so each new kind
        // needs a stated outcome.
        ASSERT_NE(it, expected.end()) << "no outcome stated";
        const auto read = read_record<StoredSample>(file, kRecordCap);
        it->second(read);
    }
    // remove_all copes with whatever the last damage left behind, a folder with contents included.
    fs::remove_all(file);
    const auto absent = read_record<StoredSample>(file, kRecordCap);
    ASSERT_FALSE(absent.ok());
    // Absence is still a failed read, but callers can tell it from damage and start with a new
    // record.
    EXPECT_TRUE(record_absent(absent.error()));
}

TEST(RecordFile, TheDamageReportNamesEachMemberAndStaysShort) {
    std::vector<serde::DamagedField> damaged = {{"size", "invalid type: string \"nine\", expected u32"},
                                                {"items[2]", "missing field `name`"},
                                                {"zz", "unknown field `zz`, expected `size`"}};
    // The three wordings stand for three outcomes: a member that fell back to its default, a list
    // item that was dropped, and an unknown member that was ignored.
    EXPECT_EQ(damage_report("/r/record.json", damaged),
              "/r/record.json: `size` read as its default (invalid type: string \"nine\", expected u32); `items[2]` "
              "left out (missing field `name`); `zz` passed over (unknown field `zz`, expected `size`)");
    std::vector<serde::DamagedField> many(100, serde::DamagedField{"m", std::string(500, 'x')});
    const std::string report = damage_report("/r/record.json", many);
    // Both the number of members and the length of each reason are limited. Of 100 members 8 are
    // named and 92 counted; eight full reasons of 500 characters would already take 4000, so they
    // have to be shortened to stay under 2048.
    EXPECT_LT(report.size(), 2048u);
    EXPECT_TRUE(report.ends_with("; and 92 more")) << report.substr(report.size() - 40);
}

}  // namespace
}  // namespace tarnel::rt_path

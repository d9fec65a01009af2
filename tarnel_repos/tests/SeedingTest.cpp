// Default rows, the consent check, the system Java profiles and the cohort.
#include <gtest/gtest.h>

#include <cmath>

#include "TestDb.hpp"
#include "tarnel_repos/Seeding.hpp"
#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/Uuid.hpp"

namespace tarnel::repos::test {
namespace {

namespace ac = db::app_configuration;

// Checks both sides of each step. The limits belong to the lower step: 6144 MiB still gives 2048,
// and 6145 MiB gives 3072. A part of a MiB does not count, so 4096 MiB and 1000 bytes stays at
// 1024. A memory size of 0 falls to the lowest step instead of failing.
TEST(Seeding, DefaultHeapFollowsMachineMemory) {
    // Must be 64 bits wide, because 4096 * 1048576 is 2^32 and no longer fits in 32 bits.
    constexpr std::uint64_t MiB = 1048576;
    const std::pair<std::uint64_t, std::int32_t> cases[] = {
        {4096 * MiB, 1024}, {4096 * MiB + 1000, 1024}, {4097 * MiB, 2048}, {6144 * MiB, 2048},
        {6145 * MiB, 3072}, {8192 * MiB, 3072},        {8193 * MiB, 4096}, {0, 1024},
    };
    for (const auto& [bytes, xmx] : cases) EXPECT_EQ(default_xmx_mib(bytes), xmx) << bytes;
}

// The first eight characters, read as a hexadecimal number, decide where an id falls. 7fffffff
// lies just under one half, so it is in at 0.6 and out at 0.4. The comparison is strict: 00000000
// is out at a share of 0, and ffffffff is out even at 1.0. Ids that are too short or have a
// character that is no digit are out whatever the share, though a leading plus sign is accepted. A
// share of NaN lets nobody in.
TEST(Seeding, BetaPromptCohort) {
    struct Case {
        const char* id;
        double share;
        bool in;
    };
    const Case cases[] = {
        {"00000000-1111-4111-8111-111111111111", 0.03, true},
        {"ffffffff-1111-4111-8111-111111111111", 1.0, false},
        {"FFFFFFFF", 1.0, false},
        {"0000000", 0.5, false},  // seven characters
        {"0000-000-aaaa", 1.0, false},
        {"zzzzzzzz", 1.0, false},
        {"+0000000", 0.03, true},
        {"00000000", 0.0, false},
        {"7fffffff", 0.6, true},
        {"7fffffff", 0.4, false},
        {"00000000", std::nan(""), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_in_beta_prompt_cohort(c.id, c.share), c.in) << c.id << " " << c.share;
}

// Four spellings count as a UUID: hyphenated, in braces, with the urn:uuid: prefix, and 32 plain
// digits, with upper case allowed. The refused ones include a text that is one digit short and one
// with underscores for hyphens.
TEST(Seeding, UuidTextForms) {
    const std::pair<const char*, bool> cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
        {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0f8fad5bd9cb469fa16570867728950e", true},
        {"", false},
        {"not-a-uuid", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"0f8fad5b_d9cb_469f_a165_70867728950e", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(is_uuid_text(text), ok) << text;
    const auto fresh = new_uuid_v4();
    EXPECT_TRUE(is_uuid_text(fresh));
    // The version digit follows eight digits, a hyphen, four digits and a hyphen: 8 + 1 + 4 + 1 =
    // 14.
    EXPECT_EQ(fresh[14], '4');
}

TEST(Seeding, NewDatabaseGetsItsDefaults) {
    TempDir dir;
    Sync sync;
    Started s = start(sync, dir.path());
    EXPECT_EQ(s.lines, std::vector<std::string>{"_STATUS_:VerifyingTermsAndPrivacy"});
    auto row = sync(s.client.app_configuration().find_unique(ac::id.equals(0)));
    // Two levels are checked before the double dereference below: the query may have failed, and
    // it may have found no row.
    ASSERT_TRUE(row.ok() && *row);
    const auto& r = **row;
    EXPECT_EQ(r.release_channel, "stable");
    // DefaultHeapFollowsMachineMemory expects this value for more than 8192 MiB of memory.
    EXPECT_EQ(r.xmx, 4096);
    EXPECT_EQ(r.xms, 1024);
    EXPECT_EQ(r.theme, "main");
    EXPECT_EQ(r.mod_channels, "stable:true,beta:true,alpha:true");
    // The length is checked as well, because is_uuid_text also accepts the braced, prefixed and
    // unhyphenated forms, while a new id has to be the hyphenated one.
    EXPECT_TRUE(r.installation_id && is_uuid_text(*r.installation_id) && r.installation_id->size() == 36);
    auto profiles = sync(s.client.java_profile().find_many({}));
    ASSERT_EQ(profiles->size(), 9u);
    for (const auto& p : *profiles) {
        EXPECT_TRUE(p.is_system_profile);
        EXPECT_FALSE(p.java_id);
        // A search that may start only at position 0 returns 0 exactly when the name begins with
        // the prefix.
        EXPECT_EQ(p.name.rfind("__vxl_system_java_profile__", 0), 0u);
    }
}

// Compares whole rows across two starts on one file. The installation id is generated at random,
// so equal rows also show that the second start kept the first one's id.
TEST(Seeding, SecondRunChangesNothing) {
    TempDir dir;
    const char* kSettings = "SELECT * FROM AppConfiguration";
    const char* kProfiles = "SELECT * FROM JavaProfile ORDER BY name";
    {
        // The inner scope ends this Sync before the file is read directly.
        Sync sync;
        start(sync, dir.path(), "sha-1");
    }
    const auto settings = query_sql(dir.db(), kSettings);
    const auto profiles = query_sql(dir.db(), kProfiles);
    {
        Sync sync;
        start(sync, dir.path(), "sha-1");
    }
    EXPECT_EQ(query_sql(dir.db(), kSettings), settings);
    EXPECT_EQ(query_sql(dir.db(), kProfiles), profiles);
}

// The first member of each pair is an SQL literal with its quotes, so that NULL can be written
// too. An id in any form that is_uuid_text accepts is kept as it stands, neither lowercased nor
// stripped of braces; anything else is replaced.
TEST(Seeding, InstallationIdIsReplacedOnlyWhenNotAUuid) {
    const std::pair<const char*, bool> cases[] = {
        {"NULL", true}, {"''", true}, {"'hello'", true},
        {"'0F8FAD5B-D9CB-469F-A165-70867728950E'", false},
        {"'{0f8fad5b-d9cb-469f-a165-70867728950e}'", false},
        {"'urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e'", false},
        {"'0f8fad5bd9cb469fa16570867728950e'", false},
    };
    for (const auto& [stored, replaced] : cases) {
        TempDir dir;
        migrate_to(dir.db(), 25);
        // The row is put in before the start, so seeding meets an existing configuration. Its
        // channel, beta, differs from the seeded "stable", which makes an overwritten row visible
        // below.
        exec_sql(dir.db(), std::string("INSERT INTO AppConfiguration (id, releaseChannel, xmx, installationId) "
                                       "VALUES (0, 'beta', 2048, ") + stored + ")");
        Sync sync;
        start(sync, dir.path());
        auto now = query_sql(dir.db(), "SELECT installationId, releaseChannel FROM AppConfiguration");
        const std::string id = std::get<std::string>(now[0][0]);
        if (replaced) {
            // A replacement has to be hyphenated and in lower case; the lambda returns a lowercase
            // copy for the comparison.
            EXPECT_TRUE(is_uuid_text(id) && id.size() == 36 && id == [&] {
                std::string l = id;
                for (auto& ch : l) ch = static_cast<char>(std::tolower(ch));
                return l;
            }()) << stored;
        } else {
            // The quotes are put back to match the literal, so this compares the stored text
            // character by character.
            EXPECT_EQ("'" + id + "'", stored);
        }
        EXPECT_EQ(std::get<std::string>(now[0][1]), "beta");
    }
}

// Consent given for one checksum is withdrawn when the latest differs, and the stored checksum is
// cleared with it: accepted 'abc' against "xyz" ends as 0 and NULL. Accepted without a checksum
// counts as different. When there is no latest checksum to compare with, the stored consent stays
// as it is.
TEST(Seeding, ConsentIsWithdrawnWhenTheNoticeChanged) {
    struct Case {
        const char* accepted;  // accepted, checksum
        std::optional<std::string> latest;
        const char* want;
    };
    const Case cases[] = {
        {"1, 'abc'", "abc", "1 abc"},
        {"1, 'abc'", "xyz", "0 NULL"},
        {"1, NULL", "xyz", "0 NULL"},
        {"1, 'abc'", std::nullopt, "1 abc"},
        {"1, NULL", std::nullopt, "1 NULL"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        migrate_to(dir.db(), 25);
        exec_sql(dir.db(), std::string("INSERT INTO AppConfiguration (id, releaseChannel, xmx, termsAndPrivacyAccepted, "
                                       "termsAndPrivacyAcceptedChecksum) VALUES (0, 'stable', 1, ") +
                               c.accepted + ")");
        Sync sync;
        // Only the lines are kept. The rest of what start() returns is destroyed at the end of
        // this statement, before the file is read directly.
        std::vector<std::string> lines = start(sync, dir.path(), c.latest).lines;
        EXPECT_EQ(lines, std::vector<std::string>{"_STATUS_:VerifyingTermsAndPrivacy"});
        auto row = query_sql(dir.db(), "SELECT termsAndPrivacyAccepted, termsAndPrivacyAcceptedChecksum FROM AppConfiguration");
        // Null when the column holds SQL NULL, which is then written as the word NULL to match the
        // expected text.
        const auto* sum = std::get_if<std::string>(&row[0][1]);
        EXPECT_EQ(std::to_string(std::get<std::int64_t>(row[0][0])) + " " + (sum ? *sum : "NULL"), c.want)
            << c.accepted << " / " << c.latest.value_or("none");
    }
}

// One profile has a system name but a cleared flag, the other is an ordinary one. The start has to
// set the flag of the first without losing its javaId, and leave the second alone.
TEST(Seeding, ProfileNamedLikeASystemProfileBecomesOneAndKeepsItsJava) {
    TempDir dir;
    migrate_to(dir.db(), 25);
    exec_sql(dir.db(),
             "INSERT INTO Java (id, path, major, fullVersion, type, os, arch, vendor) VALUES ('j', '/j', 17, '17', 'local', 'linux', 'x64', 'v');"
             "INSERT INTO JavaProfile (name, isSystemProfile, javaId) VALUES ('__vxl_system_java_profile__gamma', 0, 'j'), ('mine', 0, 'j')");
    Sync sync;
    start(sync, dir.path());
    auto rows = query_sql(dir.db(), "SELECT isSystemProfile, javaId FROM JavaProfile WHERE name IN "
                                    "('__vxl_system_java_profile__gamma', 'mine') ORDER BY name");
    // The underscore sorts before the letter m, so the system profile is the first row.
    EXPECT_EQ(rows[0], (std::vector<Value>{std::int64_t{1}, std::string("j")}));
    EXPECT_EQ(rows[1], (std::vector<Value>{std::int64_t{0}, std::string("j")}));
    // Nine system profiles, of which gamma was there already, and 'mine': 9 + 1 = 10.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM JavaProfile"), 10);
}

}  // namespace
}  // namespace tarnel::repos::test

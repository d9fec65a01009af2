/*
 * Decodes Modrinth versions, their files and hashes, lookups by hash, and teams. The captured
 * fixtures cover full answers; the reading rules are tried on kVersion and kFile, changed by text
 * replacement. Version type is strict, while status, requested status and file type read unknown
 * text as Unknown. For teams the tests separate decoding, which keeps the members as sent, from
 * TeamResponse::from_members, which filters them.
 */
#include "tarnel_platforms/modrinth/Version.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_platforms/modrinth/Responses.hpp"
#include "tarnel_platforms/modrinth/User.hpp"
#include "tarnel_platforms/tests/Fixtures.hpp"

namespace tarnel::platforms::modrinth {
namespace {

using test::at;
using test::error_of;
using test::fixture;
using test::replaced;

// `files` stands last, so a case removes it together with the comma in front of it. status and
// changelog are absent, which the bare read relies on.
constexpr std::string_view kVersion =
    R"({"name":"n","version_number":"1","dependencies":[],"game_versions":[],"version_type":"release","loaders":[],)"
    R"("featured":false,"id":"V","project_id":"P","author_id":"A","date_published":"2023-01-01T00:00:00Z",)"
    R"("downloads":0,"files":[]})";

constexpr std::string_view kFile =
    R"({"hashes":{"sha512":"aa","sha1":"bb"},"url":"u","filename":"f.jar","primary":true,"size":1})";

TEST(ModrinthVersionTest, CapturedVersionsDecode) {
    auto versions = serde::from_str<VersionsResponse>(fixture("modrinth/versions.json"));
    ASSERT_TRUE(versions.ok()) << versions.error().display();
    ASSERT_EQ(versions->size(), 2u);
    const Version& v = (*versions)[0];
    EXPECT_FALSE(v.changelog);
    EXPECT_EQ(v.status, Status::Listed);
    EXPECT_FALSE(v.requested_status);
    ASSERT_EQ(v.files.size(), 2u);
    EXPECT_FALSE(v.files[0].file_type);
    EXPECT_EQ(v.files[1].file_type, AdditionalFileType::SourcesJar);
    // Hash keys other than sha512 and sha1 are collected in `others`, so a further algorithm is
    // kept, not dropped.
    EXPECT_EQ(v.files[1].hashes.others, (std::map<std::string, std::string>{{"md5", "22"}}));
    EXPECT_EQ(v.dependencies[0].dependency_type, DependencyType::Required);
    EXPECT_FALSE(v.dependencies[0].version_id);
    EXPECT_EQ(v.dependencies[1].project_id, "AANobbMI");
    const Version& beta = (*versions)[1];
    EXPECT_EQ(beta.version_type, VersionType::Beta);
    EXPECT_EQ(beta.status, Status::Unknown);  // "withheld" is no version status
    EXPECT_EQ(beta.changelog, "- first beta\n- fixed `\"quotes\"`");

    auto by_hash = serde::from_str<VersionHashesResponse>(fixture("modrinth/version_files.json"));
    ASSERT_TRUE(by_hash.ok()) << by_hash.error().display();
    EXPECT_EQ(by_hash->at("b0a1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9").id, "Xc1v4Bnd");
    // A hash given twice keeps its last version.
    const std::string v1 = replaced(std::string(kVersion), R"("id":"V")", R"("id":"first")");
    const std::string v2 = replaced(std::string(kVersion), R"("id":"V")", R"("id":"second")");
    // The answer is a map with hashes as keys. Unlike the named fields of a record, where a
    // repeated key is an error, the second `h` replaces the first.
    auto twice = serde::from_str<VersionHashesResponse>(R"({"h":)" + v1 + R"(,"h":)" + v2 + "}");
    ASSERT_TRUE(twice.ok()) << twice.error().display();
    EXPECT_EQ(twice->at("h").id, "second");
}

TEST(ModrinthVersionTest, VersionReadingRules) {
    const std::string v(kVersion);
    const std::string no_files = replaced(v, R"(,"files":[])", "");
    // `snapshot` is refused and not read as an unknown type, so a new version type fails the whole
    // read.
    const std::string snapshot = replaced(v, R"("version_type":"release")", R"("version_type":"snapshot")");
    EXPECT_EQ(error_of<Version>(snapshot),
              "unknown variant `snapshot`, expected one of `alpha`, `beta`, `release`" + at(snapshot, R"("snapshot")"));
    EXPECT_EQ(error_of<Version>(no_files), "missing field `files`" + at(no_files));
    const std::string big = replaced(v, R"("downloads":0)", R"("downloads":4294967296)");
    EXPECT_EQ(error_of<Version>(big), "invalid value: integer `4294967296`, expected u32" + at(big, "4294967296"));

    auto bare = serde::from_str<Version>(v);
    ASSERT_TRUE(bare.ok()) << bare.error().display();
    EXPECT_FALSE(bare->status);
    EXPECT_FALSE(bare->changelog);
    auto nulls = serde::from_str<Version>(replaced(v, R"("name")", R"("changelog":null,"status":null,"new":{"x":[]},"name")"));
    ASSERT_TRUE(nulls.ok()) << nulls.error().display();
    EXPECT_FALSE(nulls->changelog || nulls->status);
    auto withheld = serde::from_str<Version>(replaced(v, R"("name")", R"("status":"withheld","requested_status":"x","name")"));
    ASSERT_TRUE(withheld.ok()) << withheld.error().display();
    // Unknown means that a text was present but not recognised; a missing status stays empty, as
    // in the bare read above.
    EXPECT_EQ(withheld->status, Status::Unknown);
    EXPECT_EQ(withheld->requested_status, RequestedVersionStatus::Unknown);
}

TEST(ModrinthVersionTest, FilesAndHashes) {
    const std::string f(kFile);
    const std::string no_sha1 = replaced(f, R"(,"sha1":"bb")", "");
    // The further hashes are open in name but not in type: a number under `md5` is an error.
    const std::string number_hash = replaced(f, R"("sha1":"bb")", R"("sha1":"bb","md5":5)");
    const std::string sha1_twice = replaced(f, R"("sha1":"bb")", R"("sha1":"bb","sha1":"cc")");
    // The rows run through error_of, which gives `<ok>` on success, so an accepted text can sit
    // among the failures. A missing sha1 is reported at the brace that closes the hashes, not at
    // the end of the file record.
    const struct {
        std::string name, text, error;
    } cases[] = {
        {"no sha1", no_sha1, "missing field `sha1`" + at(no_sha1, R"("sha512":"aa"})")},
        {"a further hash that is no text", number_hash,
         "invalid type: integer `5`, expected a string" + at(number_hash, R"("md5":5)")},
        {"sha1 twice", sha1_twice, "duplicate field `sha1`" + at(sha1_twice, R"("sha1":"bb","sha1")")},
        {"dev jar", replaced(f, R"("size":1)", R"("size":1,"file_type":"dev-jar")"), "<ok>"},
        {"size above u32", replaced(f, R"("size":1)", R"("size":4294967296)"),
         "invalid value: integer `4294967296`, expected u32" + at(replaced(f, R"("size":1)", R"("size":4294967296)"), "4294967296")},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<VersionFile>(c.text), c.error) << c.name;

    auto other_type = serde::from_str<VersionFile>(replaced(f, R"("size":1)", R"("size":1,"file_type":"model")"));
    ASSERT_TRUE(other_type.ok());
    EXPECT_EQ(other_type->file_type, AdditionalFileType::Unknown);
    auto dev = serde::from_str<VersionFile>(replaced(f, R"("size":1)", R"("size":1,"file_type":"dev-jar")"));
    EXPECT_EQ(dev->file_type, AdditionalFileType::DevJar);

    // Written: sha512, sha1, then the others in map order.
    Hashes h{"x", "y", {{"sha256", "s"}, {"md5", "m"}}};
    EXPECT_EQ(serde::to_string(h), R"({"sha512":"x","sha1":"y","md5":"m","sha256":"s"})");
    // The JSON above puts the further hashes beside sha512 and sha1, while the debug text shows
    // them as a nested map.
    EXPECT_EQ(serde::debug_string(h), R"(Hashes { sha512: "x", sha1: "y", others: {"md5": "m", "sha256": "s"} })");
}

TEST(ModrinthVersionTest, TeamsKeepOnlyAcceptedMembersWhenRebuilt) {
    auto team = serde::from_str<TeamResponse>(fixture("modrinth/team.json"));
    ASSERT_TRUE(team.ok()) << team.error().display();
    ASSERT_EQ(team->members.size(), 2u);  // decoded: every member
    EXPECT_FALSE(team->members[0].user.name);
    // An order of 0 is a value of its own and must not be confused with no order, as the second
    // member has.
    EXPECT_EQ(team->members[0].ordering, 0);
    EXPECT_FALSE(team->members[1].ordering);

    // Passed without a move, because members[1] is read again below.
    auto rebuilt = TeamResponse::from_members(team->members);
    ASSERT_EQ(rebuilt.members.size(), 1u);
    EXPECT_EQ(rebuilt.members[0].user.username, "wickwright");

    // Two copies of the member that was filtered out: with nobody accepted the result is an empty
    // team, not an error.
    std::vector<TeamMember> unaccepted(2, team->members[1]);
    EXPECT_TRUE(TeamResponse::from_members(std::move(unaccepted)).members.empty());

    // The answer is a bare JSON array, though the type holds it in `members`.
    const std::string no_username = R"([{"team_id":"t","user":{"id":"i"},"role":"r","accepted":true}])";
    EXPECT_EQ(error_of<TeamResponse>(no_username), "missing field `username`" + at(no_username, R"({"id":"i"})"));
}

}  // namespace
}  // namespace tarnel::platforms::modrinth

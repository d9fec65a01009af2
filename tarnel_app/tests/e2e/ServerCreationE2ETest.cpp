// Server creations that do not finish, through the real binary: one whose
// record cannot be written (another program holds the database past the
// service's wait) leaves no folder, also after a restart; and the service
// killed during creations at once leaves no folder without a record once it
// has started again.

#include <signal.h>

#include <future>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/tests/e2e/ServerService.hpp"
#include "tarnel_app/tests/support/OutsideWriter.hpp"

namespace tarnel::testing {
namespace {

// One write after the other on the service's writing connection: past the
// waits of the two creations below and of two more of its own.
constexpr auto kPastTheWaits = past_the_waits(4);

const json kModrinthSource = {{"modrinth", {{"project_id", "p"}, {"version_id", "v"}}}};

struct Library {
    std::set<std::string> folders;  // under servers/
    std::set<std::string> records;  // the short paths of the Server rows
    std::set<std::string> marked;   // folders still marked as not yet recorded
};

Library library_of(const ServerService& s) {
    Library out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(s.dir.path() / "servers", ec)) {
        out.folders.insert(e.path().filename());
        if (fs::exists(e.path() / std::string(domain::kPendingRowMarkerName))) out.marked.insert(e.path().filename());
    }
    for (auto& shortpath : query_texts(s.dir.path() / "vxl_conf.db", "SELECT shortpath FROM Server"))
        out.records.insert(std::move(shortpath));
    return out;
}

// A mutation on a thread of its own; null when the service ended before it answered.
std::future<json> mutate_async(const ServerService& s, std::string key, json input) {
    return std::async(std::launch::async, [&s, key = std::move(key), input = std::move(input)]() -> json {
        try {
            return s.mutation(key, input);
        } catch (const std::exception&) {
            return nullptr;
        }
    });
}

TEST(ServerCreationE2E, ACreationWhoseRecordCannotBeWrittenLeavesNothingAfterARestart) {
    ServerService s({service_lock_wait()});
    const std::pair<std::string, json> creations[] = {
        {"server.createServer", {{"name", "Refused"}, {"gameVersion", "1.20.1"}}},
        {"server.createServerFromModpack", {{"name", "Refused pack"}, {"modpackSource", kModrinthSource}}},
    };
    {
        OutsideWriter outside(s.dir.path() / "vxl_conf.db", kPastTheWaits);
        std::vector<std::future<json>> answers;
        for (const auto& [key, input] : creations) answers.push_back(mutate_async(s, key, input));
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const json answer = answers[i].get();
            EXPECT_EQ(answer["type"], "error") << creations[i].first << ": " << answer.dump();
            EXPECT_NE(answer.dump().find("database is locked"), std::string::npos) << answer.dump();
        }
        EXPECT_EQ(library_of(s).folders, std::set<std::string>{});
    }
    s.start_service();
    EXPECT_EQ(library_of(s).folders, std::set<std::string>{});
    EXPECT_EQ(s.data(s.query("server.getAllServers")), json::array());
}

// Rounds of creations at once, each ended by a kill -9 as soon as a folder of
// the round is there; in every other round the records wait behind another
// program's transaction, so that the kill finds folders placed before them.
TEST(ServerCreationE2E, KillsDuringCreationsLeaveNoFolderWithoutARecord) {
    ServerService s;
    constexpr int kRounds = 4;
    constexpr int kCreations = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t before = library_of(s).folders.size();
        std::optional<OutsideWriter> outside;
        if (round % 2 == 0) outside.emplace(s.dir.path() / "vxl_conf.db", 4s);
        std::vector<std::future<json>> answers;
        for (int i = 0; i < kCreations; ++i)
            answers.push_back(mutate_async(s, "server.createServer",
                                           {{"name", "Round " + std::to_string(round)}, {"gameVersion", "1.20.1"}}));
        ASSERT_TRUE(s.eventually([&] { return library_of(s).folders.size() > before; }));
        ASSERT_EQ(::kill(s.svc->pid(), SIGKILL), 0);
        ASSERT_TRUE(s.svc->wait_exit(30s));
        outside.reset();
        for (auto& a : answers) (void)a.get();

        s.start_service();
        const Library after = library_of(s);
        EXPECT_EQ(after.folders, after.records) << "a folder without a record, or a record without a folder";
        EXPECT_EQ(after.marked, std::set<std::string>{});
        EXPECT_EQ(s.data(s.query("server.getAllServers")).size(), after.records.size());
    }
}

}  // namespace
}  // namespace tarnel::testing

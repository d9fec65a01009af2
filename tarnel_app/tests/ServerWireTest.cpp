// The server records on the wire: the run state of each kind, the listed and
// detailed server built from the manager's records, metrics numbers, and the
// argument records read in both of their forms.
#include "tarnel_app/api/server/server.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/api/server/files.hpp"
#include "tarnel_app/managers/server/Records.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::api::server {
namespace {

namespace sm = ::tarnel::server;
using namespace std::chrono_literals;

std::string written_state(sm::ServerState state) {
    sm::ServerDetails d;
    d.state = std::move(state);
    return serde::to_json(serde::convert<FEServerDetails>(std::move(d)))["state"].dump();
}

TEST(ServerWire, EveryRunStateHasItsOwnForm) {
    sm::Running running{7, 4321, sm::Clock::now() - 95s};
    struct Case {
        sm::ServerState state;
        std::string json;
    } cases[] = {
        {sm::Stopped{}, R"({"status":"stopped"})"},
        {sm::Stopped{12}, R"({"status":"stopped","failed_task":12})"},
        {sm::Installing{12}, R"({"status":"installing","task_id":12})"},
        {sm::Starting{}, R"({"status":"starting"})"},
        {running, R"({"status":"running","uptime_seconds":95,"process_id":4321})"},
        {sm::Stopping{}, R"({"status":"stopping"})"},
        {sm::Deleting{}, R"({"status":"deleting"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(written_state(c.state), c.json);
}

TEST(ServerWire, ListedServerKeepsItsFieldsAndOrder) {
    sm::ListedServer listed;
    sm::ServerListEntry& e = listed;
    e.id = sm::ServerId{7};
    e.group_id = 3;
    e.index = -1;
    e.name = "Survival";
    e.server_type = sm::ServerType::NeoForge;
    e.game_version = "1.20.1";
    e.port = 25565;
    e.date_created = sm::Clock::time_point(std::chrono::seconds(1714564800));
    e.last_started = e.date_created + 250ms;
    e.icon_revision = 2;
    e.modloader_type = "neoforge";
    e.modpack_info = sm::ServerModpackInfo{"curseforge", "123", "789"};
    listed.state = sm::Stopped{};
    EXPECT_EQ(serde::to_string(serde::convert<ListServer>(listed)),
              R"({"id":7,"groupId":3,"index":-1,"libraryPosition":null,"name":"Survival","favorite":false,)"
              R"("serverType":"neoforge","gameVersion":"1.20.1","port":25565,"dateCreated":"2024-05-01T12:00:00Z",)"
              R"("lastStarted":"2024-05-01T12:00:00.250Z","state":{"status":"stopped"},"iconRevision":2,)"
              R"("modloaderType":"neoforge","modloaderVersion":null,)"
              R"("modpackInfo":{"platform":"curseforge","projectId":"123","fileId":"789"}})");
}

TEST(ServerWire, MetricsWidenTheFloatAndWriteNullForNonFinite) {
    const Json tenth = serde::to_json(FEServerMetrics{0.1f, 512, 9});
    EXPECT_EQ(tenth["cpuPercent"].get<double>(), static_cast<double>(0.1f));
    EXPECT_NE(tenth["cpuPercent"].get<double>(), 0.1);
    EXPECT_EQ(serde::to_string(FEServerMetrics{std::numeric_limits<float>::quiet_NaN(), 1, 2}),
              R"({"cpuPercent":null,"memoryMb":1,"uptimeSeconds":2})");
}

TEST(ServerWire, ArgumentRecordsReadAsObjectsAndAsArrays) {
    auto object = serde::from_json<CreateServer>(Json::parse(R"({"name":"a","gameVersion":"1.20.1","group":3})"));
    ASSERT_TRUE(object.ok()) << object.error().display();
    EXPECT_FALSE(object->port);
    EXPECT_EQ(object->group->value, 3);
    auto array = serde::from_json<CreateServer>(Json::parse(R"(["a","1.20.1",null,3,"fabric",null])"));
    ASSERT_TRUE(array.ok()) << array.error().display();
    EXPECT_EQ(array->modloader_type, "fabric");
    EXPECT_FALSE(serde::from_json<CreateServer>(Json::parse(R"(["a","1.20.1"])")).ok());

    auto target = serde::from_json<MoveServer>(Json::parse(R"({"server":1,"target":{"endOfGroup":4}})"));
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(target->target.kind(), FEMoveServerTargetKind::EndOfGroup);
    for (const char* end : {R"("endOfLibrary")", R"({"endOfLibrary":null})"}) {
        auto group = serde::from_json<FEMoveServerGroupTarget>(Json::parse(end));
        ASSERT_TRUE(group.ok()) << end;
        EXPECT_EQ(group->kind(), FEMoveServerGroupTargetKind::EndOfLibrary);
    }
    EXPECT_EQ(serde::debug_string(FEServerId{7}), "FEServerId(7)");
    EXPECT_EQ(serde::debug_string(FEServerGroupId{3}), "FEServerGroupId(3)");

    auto ops = serde::from_json<std::vector<OpsEntry>>(Json::parse(R"([{"uuid":"u","name":"n","level":4}])"));
    ASSERT_TRUE(ops.ok()) << ops.error().display();
    EXPECT_FALSE((*ops)[0].bypasses_player_limit);
    EXPECT_EQ(serde::to_string((*ops)[0]), R"({"uuid":"u","name":"n","level":4,"bypassesPlayerLimit":false})");
}

// A pack server's request as the UI writes it, read into the manager's record
// and written back unchanged; a source of another platform is refused.
TEST(ServerWire, PackServerRequestsReadEitherSourceAndAGroupNumber) {
    const struct {
        std::string_view text;
        std::optional<std::int32_t> group;
        sm::ServerModpackSourceKind source;
    } cases[] = {
        {R"({"name":"p","port":25570,"group":4,"modpackSource":{"curseforge":{"project_id":1,"file_id":2,)"
         R"("server_pack_file_id":3000000000}},"iconUrl":"http://127.0.0.1/i.png"})",
         4, sm::ServerModpackSourceKind::Curseforge},
        {R"({"name":"p","port":null,"group":null,"modpackSource":{"modrinth":{"project_id":"AABB",)"
         R"("version_id":"v1"}},"iconUrl":null})",
         std::nullopt, sm::ServerModpackSourceKind::Modrinth},
    };
    for (const auto& c : cases) {
        auto read = serde::from_str<CreateServerFromModpack>(c.text);
        ASSERT_TRUE(read.ok()) << read.error().display();
        EXPECT_EQ(read->group ? std::optional(read->group->value) : std::nullopt, c.group) << c.text;
        EXPECT_EQ(read->modpack_source.kind(), c.source) << c.text;
        EXPECT_EQ(serde::to_string(*read), c.text);
    }
    auto missing = serde::from_str<CreateServerFromModpack>(R"({"name":"p","modpackSource":{"modrinth":)"
                                                            R"({"project_id":"a","version_id":"b"}}})");
    ASSERT_TRUE(missing.ok()) << missing.error().display();
    EXPECT_FALSE(missing->group || missing->port || missing->icon_url);
    EXPECT_EQ(serde::from_str<CreateServerFromModpack>(R"({"name":"p","modpackSource":{"ftb":{}}})").error().display(),
              "unknown variant `ftb`, expected `curseforge` or `modrinth` at line 1 column 34");
}

}  // namespace
}  // namespace tarnel::api::server

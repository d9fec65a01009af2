// The import, export and share procedures of the instance module and the
// share and import-by-code event streams through the real service, against a
// fake account service and share storage.
#include "tarnel_app/tests/e2e/AccountFixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing::account_e2e {
namespace {

namespace fs = std::filesystem;
// Thirty-two characters, used as the account's key throughout `link_account`: the inserted row and
// both updates have to carry the same value.
const std::string kLinked(32, 'a');

// One share as the account service sends it, in snake_case. `extra` is spliced in just before the
// closing brace, so it must be empty or start with a comma, as in `,"title":"One"`. The expiry
// carries a +02:00 offset on purpose: 14:00+02:00 has to come out as 12:00Z, so a missing
// conversion to UTC shows up. `code` is not escaped.
std::string share_json(std::string_view code, std::string_view extra = "") {
    return R"({"share_code":")" + std::string(code) +
           R"(","download_count":3,"expires_at":"2025-06-01T14:00:00+02:00","size_kilobytes":12,)"
           R"("created_at":"2025-05-01T10:00:00Z","is_expired":false)" + std::string(extra) + "}";
}

// For matching response heads, since header names may come in any letter case. The cast to
// unsigned char is needed because `std::tolower` is undefined for negative char values.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// `name` stays empty for a block without an `event:` line, which the tests use to tell progress
// events from named ones. `data` stays null without a `data:` line.
struct Event {
    std::string name;
    json data;
};

// The events of a whole stream body.
std::vector<Event> events_of(const std::string& body) {
    std::vector<Event> out;
    std::size_t start = 0;
    // Each event ends with an empty line. For a body of `data: {"progress":0}` and two newlines,
    // `end` is 20, the block is the first 20 characters, and `start` moves to 22, the size of the
    // body, which ends the loop.
    while (start < body.size()) {
        const auto end = body.find("\n\n", start);
        // A last block without its closing empty line was cut off in transit and is dropped, so
        // callers see complete events only.
        if (end == std::string::npos) break;
        Event e;
        std::istringstream lines(body.substr(start, end - start));
        for (std::string line; std::getline(lines, line);) {
            // The offsets 7 and 6 are the lengths of `event: ` and `data: `, space included. A
            // second `data:` line in one block would replace the first, and malformed JSON throws,
            // which fails the running test.
            if (line.starts_with("event: ")) e.name = line.substr(7);
            if (line.starts_with("data: ")) e.data = json::parse(line.substr(6));
        }
        out.push_back(std::move(e));
        start = end + 2;
    }
    return out;
}

// Puts one instance named `shared` on disk before the service runs. The tests address it as
// instance 1 and use 9 as an id that does not exist. The helpers cover the two ways in: module
// calls that return one answer, and raw stream requests whose body is read as events.
class InstanceTransferApi : public AccountApi {
protected:
    void SetUp() override {
        domain::info::Instance cfg;
        cfg.name = "shared";
        cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
        cfg.game_configuration.version =
            domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, domain::StandardVersion{"1.20.1", {}}};
        const auto inst = dir.path() / "instances" / "shared";
        fs::create_directories(inst / "instance" / "saves" / "world");
        fs::create_directories(inst / "instance" / "config");
        // These 7 bytes are the size the explore test expects for `options.txt`.
        put_file(inst / "instance" / "options.txt", "fov:70\n");
        put_file(inst / "instance" / "saves" / "world" / "level.dat", "level");
        put_file(inst / "instance.json", *instance::schema::make_instance_config(cfg));
        game_dir = inst / "instance";
        // The base set-up comes after the files are written, because the library scan that follows
        // has to find the instance already there.
        AccountApi::SetUp();
        // The library is scanned after the service is ready; the tests change its
        // database from outside, so they start once the scan has ended.
        ASSERT_TRUE(svc->wait_for_line([](const std::string& l) { return l == "_STATUS_:LaunchBackgroundTasks"; },
                                       std::chrono::seconds(30)));
    }

    // A linked product account whose service token is stored.
    void link_account() {
        // The row has to exist before the updates, since an UPDATE that matches no row changes
        // nothing and raises no error. The last statement makes this account the linked one; the
        // token stored here is what the share requests must later present as their bearer value.
        db->insert(Db::microsoft(kLinked));
        db->exec(R"(UPDATE "Account" SET "vxlToken" = 'secret-vxl-a' WHERE "uuid" = ')" + kLinked + "'");
        db->exec(R"(UPDATE "AppConfiguration" SET "vxlAccountUuid" = ')" + kLinked + "'");
    }

    Answer iquery(const std::string& key, const json& input = nullptr) { return call_module("instance", "GET", key, input); }
    Answer imutation(const std::string& key, const json& input = nullptr) { return call_module("instance", "POST", key, input); }

    // The FeError's share code of a failed call ("" without one).
    static std::string share_code_of(const Answer& a) {
        // Parsing without exceptions turns a message that is not JSON into a discarded value,
        // which is no object, so the result is an empty string. Otherwise the first cause with a
        // string `code` wins.
        auto fe = json::parse(a.message, nullptr, false);
        if (fe.is_object() && fe.contains("cause"))
            for (const auto& c : fe["cause"])
                if (c.contains("code") && c["code"].is_string()) return c["code"].get<std::string>();
        return "";
    }

    // Opens a stream route; `read_all` false closes the connection after the head and the first event.
    struct Streamed {
        // Stays 0 when no response head arrived, so a comparison with a real HTTP status fails.
        unsigned status = 0;
        std::string head;
        std::string body;
    };
    // Sends the request by hand because the tests need the raw head and control over when the
    // connection closes. `target` goes into the request line unchanged, so query values must
    // already be encoded. `Connection: close` matters: the full read ends when the server closes
    // the connection.
    Streamed open_stream(const std::string& target, bool read_all = true) {
        RawClient client(svc->port());
        client.send("GET /instance/" + target + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\nx-api-token: " + svc->token() + "\r\n\r\n");
        Streamed out;
        auto head = client.read_head();
        if (!head) return out;
        out.head = *head;
        out.status = status_of(*head);
        if (!read_all) {
            // Reads exactly the 22 bytes of the first event. Returning then destroys `client`,
            // which closes the connection while the task may still be running; that is how the
            // disconnect tests make a reader go away. A short read gives an empty body, which the
            // callers' comparison catches.
            out.body = client.read_exactly(std::string("data: {\"progress\":0}\n\n").size()).value_or("");
            return out;
        }
        // The whole stream has to end within 60 seconds; otherwise the body is empty and
        // `events_of` finds no events.
        out.body = client.until_closed(60s).value_or("");
        return out;
    }

    // The `instance` folder inside `instances/shared`, set in `SetUp`. Explore paths are relative
    // to it, and its files appear under `overrides/` in an exported pack.
    fs::path game_dir;
};

TEST_F(InstanceTransferApi, ImportSourcesAndTheScanWithoutTarget) {
    auto entities = ok(iquery("getImportableEntities"));
    // The count and the positions checked below pin the order of the list, so adding or moving an
    // entity means updating the indexes here.
    ASSERT_EQ(entities.size(), 11u) << entities.dump();
    // Comparing `dump()` texts checks the key order as well as the values: `entity`, `supported`,
    // `selection_type` is not alphabetical.
    EXPECT_EQ(entities[0].dump(), R"({"entity":"LegacyVexlar","supported":true,"selection_type":"directory"})");
    EXPECT_EQ(entities[3].dump(), R"({"entity":"MRPack","supported":true,"selection_type":"file"})");
    EXPECT_EQ(entities[4].dump(), R"({"entity":"Modrinth","supported":false,"selection_type":"directory"})");
    EXPECT_EQ(entities[10].dump(), R"({"entity":"VXLPack","supported":true,"selection_type":"file"})");

    for (const char* entity : {"MRPack", "Modrinth", "VXLPack", "Technic"})
        EXPECT_TRUE(ok(iquery("getImportEntityDefaultPath", entity)).is_null()) << entity;
    const auto curseforge = ok(iquery("getImportEntityDefaultPath", "CurseForge"));
    EXPECT_TRUE(curseforge.get<std::string>().ends_with("/curseforge/minecraft/Instances")) << curseforge.dump();
    EXPECT_EQ(iquery("getImportEntityDefaultPath", "Unknown").code, 400);

    EXPECT_EQ(ok(iquery("getImportScanStatus")).dump(), R"({"scanning":false,"status":"NoResults"})");
    EXPECT_EQ(imutation("importInstance", {{"index", 0}}).first_cause(), "scan target is not set");
    // An entity without an importer is accepted and finds nothing.
    ok(imutation("setImportScanTarget", json::array({"Technic", dir.path().string()})));
    // The status is expected to be the same before and after the scan, so there is no change to
    // poll for. The pause gives a wrong result time to appear.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ok(iquery("getImportScanStatus")).dump(), R"({"scanning":false,"status":"NoResults"})");
    // Cancelling also forgets the target: the import that follows gets the same cause as one made
    // before any target was set.
    ok(imutation("cancelImportScan"));
    EXPECT_EQ(imutation("importInstance", {{"index", 0}, {"name", nullptr}}).first_cause(), "scan target is not set");

    // Argument shapes refused before the import manager is reached.
    for (const json& bad : {json{{"index", -1}}, json{{"index", 4294967296}}, json{{"index", 2.0}}, json::object()})
        EXPECT_EQ(imutation("importInstance", bad).code, 400) << bad.dump();
    // The argument is a pair of entity and path. A missing path and an unknown entity name both
    // fail while decoding, with a 400, while the cases after them decode and are refused with a
    // cause of their own.
    EXPECT_EQ(imutation("setImportScanTarget", json::array({"Technic"})).code, 400);
    EXPECT_EQ(imutation("setImportScanTarget", json::array({"Nope", "/x"})).code, 400);
    // Paths and names the file system would read otherwise than the UI shows them.
    EXPECT_EQ(imutation("setImportScanTarget", json::array({"MRPack", "pack.mrpack"})).first_cause(),
              "`path` is not an absolute path");
    // The explicit length 2 keeps the NUL; built from the bare literal, the string would end
    // before it. The path is absolute, so only the NUL can be the reason for the refusal. The name
    // below is built with its length for the same reason.
    EXPECT_EQ(imutation("setImportScanTarget", json::array({"MRPack", dir.path().string() + std::string("\0x", 2)}))
                  .first_cause(),
              "`path` contains a NUL character");
    EXPECT_EQ(imutation("importInstance", {{"index", 0}, {"name", std::string("a\0b", 3)}}).first_cause(),
              "`name` contains a NUL character");
}

// A pack archive imported through the service: the scan finds it, the import
// runs as a task and leaves a new instance named after the pack.
TEST_F(InstanceTransferApi, PackArchiveIsScannedAndImportedAsATask) {
    const fs::path pack = dir.path() / "Imported.mrpack";
    {
        // The writer lives in its own block and is finished there, so the scan opens a complete
        // archive.
        auto zip = compression::ZipWriter::create(pack);
        ASSERT_TRUE(zip.ok());
        // The pack name `Imported Pack` differs from the file name `Imported.mrpack`, so finding
        // it in the scan status proves that the index was read. The empty `files` list leaves no
        // pack files to fetch.
        ASSERT_TRUE(zip->add_bytes("modrinth.index.json",
                                   R"({"formatVersion":1,"game":"minecraft","versionId":"2.0","name":"Imported Pack",)"
                                   R"("files":[],"dependencies":{"minecraft":"1.20.1"}})")
                        .ok());
        ASSERT_TRUE(zip->finish().ok());
    }
    ok(imutation("setImportScanTarget", json::array({"MRPack", pack.string()})));
    json status;
    // Both conditions are needed: before the scan begins, the status is already not scanning with
    // `NoResults`, so testing `scanning` alone could stop the wait at once. The result of the wait
    // is not checked here, because the assertion below prints the last status if it never changed.
    testkit::eventually(
        [&] {
            status = ok(iquery("getImportScanStatus"));
            return !status["scanning"].get<bool>() && status["status"] != "NoResults";
        },
        10s, 50ms);
    ASSERT_NE(status.dump().find("Imported Pack"), std::string::npos) << status.dump();

    // Index 0 is the first entry the scan found, and a null name leaves the naming to the pack,
    // which the final check on `Imported Pack` relies on.
    const auto task = ok(imutation("importInstance", {{"index", 0}, {"name", nullptr}}));
    ASSERT_TRUE(task.is_number_integer()) << task.dump();
    // The task is listed with its progress until it ends.
    const auto listed = svc->request("GET", "/rspc/vtask.getTask?input=" + percent_encode(task.dump()));
    ASSERT_EQ(listed.status, 200u) << listed.body;
    const auto found = json::parse(listed.body)["result"]["data"];
    // Null is accepted because so small an import may have ended before this request.
    if (!found.is_null()) { EXPECT_TRUE(found.contains("progress")) << found.dump(); }

    EXPECT_TRUE(testkit::eventually(
        [&] {
            const auto instances = ok(iquery("getAllInstances"));
            return std::any_of(instances.begin(), instances.end(),
                               [](const json& inst) { return inst["name"] == "Imported Pack"; });
        },
        10s, 50ms));
    // The archive itself is left as it was.
    EXPECT_TRUE(fs::is_regular_file(pack));
}

TEST_F(InstanceTransferApi, ExploreListsOneFolderInsideTheGameDirectory) {
    fs::create_directories(dir.path() / "outside");
    // Resolves to a folder that exists but lies outside the game directory. In the listing its
    // size is the length of the target path, which is what a symbolic link itself holds.
    fs::create_symlink(dir.path() / "outside", game_dir / "escape");
    // The target is never created, so resolving this link fails, unlike `escape`, which resolves
    // to a forbidden place.
    fs::create_symlink(dir.path() / "missing", game_dir / "dangling");

    auto listed = ok(iquery("explore", {{"instance_id", 1}, {"path", json::array()}}));
    std::map<std::string, std::string> by_name;
    for (const auto& e : listed) by_name[e["name"]] = e["type"].dump();
    EXPECT_EQ(by_name["saves"], R"("Directory")");
    EXPECT_EQ(by_name["options.txt"], R"({"File":{"size":7}})");
    // A link is listed as itself, not followed.
    EXPECT_EQ(by_name["escape"], R"({"File":{"size":)" + std::to_string((dir.path() / "outside").string().size()) + "}}");

    // One level only: `world` is listed, but the `level.dat` inside it is not.
    EXPECT_EQ(ok(iquery("explore", {{"instance_id", 1}, {"path", {"saves"}}})).dump(),
              R"([{"name":"world","type":"Directory"}])");

    struct Case {
        const char* name;
        json path;
        // Only the start is compared, since the rest of some messages depends on temporary paths
        // or system error texts.
        std::string cause_start;
    } cases[] = {
        {"parent segment", {"saves", ".."}, R"(Invalid path segment in explore_data: "..")"},
        {"empty segment", {""}, R"(Invalid path segment in explore_data: "")"},
        {"slash", {"saves/world"}, R"(Invalid path segment in explore_data: "saves/world")"},
        {"backslash", {"a\\b"}, R"(Invalid path segment in explore_data: "a\\b")"},
        {"link outside", {"escape"}, "Resolved path "},
        {"missing folder", {"nothing"}, "Reading instance data path: "},
        // A folder that cannot be resolved is refused, never listed.
        {"dangling link", {"dangling"}, "Reading instance data path: "},
    };
    for (const auto& c : cases) {
        auto a = iquery("explore", {{"instance_id", 1}, {"path", c.path}});
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_TRUE(a.first_cause().starts_with(c.cause_start)) << c.name << ": " << a.first_cause();
    }
    EXPECT_EQ(iquery("explore", {{"instance_id", 9}, {"path", json::array()}}).first_cause(),
              "attempted to use invalid InstanceId 9");
}

TEST_F(InstanceTransferApi, ExportRefusalsAndArgumentDecoding) {
    TempDir out;  // beside the runtime folder, not in it
    // A tree of what to include. A null entry takes a file, or a folder with what lies below it,
    // while an object with `entries` goes down and selects by name; here `saves` selects nothing
    // inside.
    const json filter = {{"entries", {{"options.txt", nullptr}, {"saves", {{"entries", json::object()}}}}}};
    // Complete and well formed except for the instance id, so the first refusal comes from the
    // lookup and not from decoding. Each later step changes one thing and puts it right before the
    // next.
    json args = {{"instance_id", 9},          {"target", "Vexlar"}, {"save_path", (out.path() / "x.vxlpack").string()},
                 {"self_contained_addons_bundling", false}, {"filter", filter}, {"version", "1"}};
    EXPECT_EQ(imutation("export", args).first_cause(), "attempted to use invalid InstanceId 9");
    args["target"] = "Zip";
    EXPECT_EQ(imutation("export", args).code, 400);
    args["target"] = "Vexlar";
    args.erase("version");
    EXPECT_EQ(imutation("export", args).code, 400);
    args["version"] = "1";
    args["instance_id"] = 1;
    auto started = imutation("export", args);
    ASSERT_TRUE(started.ok) << started.message;
    // The answer is the number of the started task; the test does not wait for the pack itself.
    EXPECT_TRUE(started.data.is_number_integer()) << started.data.dump();
}

// Where an export may land: an absolute path outside the runtime folder, over
// nothing or a regular file. Everything else is refused before any task.
TEST_F(InstanceTransferApi, ExportSavePathIsChecked) {
    TempDir out;
    fs::create_directory(out.path() / "folder");
    // A path through this link looks as if it were outside the runtime folder but leads into it,
    // so comparing the text of the paths would not be enough.
    fs::create_symlink(dir.path(), out.path() / "runtime");
    put_file(out.path() / "file", "x");
    fs::create_symlink(out.path() / "file", out.path() / "link.vxlpack");
    // Opening a pipe for writing blocks until a reader appears, so the refusal has to come from
    // looking at the file type, not from a failed write.
    ASSERT_EQ(::mkfifo((out.path() / "pipe.vxlpack").c_str(), 0600), 0);
    const std::string inside = "an export cannot be saved inside the launcher's runtime folder: ";
    const std::string not_a_file = "the export destination exists and is not a regular file: ";
    const struct {
        // A `std::string` because one case has a NUL in the middle, which a C string would cut
        // off.
        std::string save_path;
        std::string cause_start;
    } cases[] = {
        {"pack.vxlpack", "`save_path` is not an absolute path"},
        {"", "`save_path` is not an absolute path"},
        {(out.path() / "a").string() + std::string("\0b.vxlpack", 11), "`save_path` contains a NUL character"},
        {(dir.path() / "vxl_conf.db").string(), inside},
        {(dir.path() / "instances" / "shared" / "instance.json").string(), inside},
        {(dir.path() / "new-folder" / "x.vxlpack").string(), inside},
        {(out.path() / "runtime" / "x.vxlpack").string(), inside},
        {(out.path() / ".." / dir.path().filename() / "x.vxlpack").string(), inside},
        {(out.path() / "folder").string(), not_a_file},
        {(out.path() / "link.vxlpack").string(), not_a_file},
        {(out.path() / "pipe.vxlpack").string(), not_a_file},
    };
    // Taken before the loop: one case names the database itself as the destination, and the size
    // afterwards shows that nothing was written over it.
    const auto db_size = fs::file_size(dir.path() / "vxl_conf.db");
    for (const auto& c : cases) {
        json args = {{"instance_id", 1}, {"target", "Vexlar"}, {"save_path", c.save_path},
                     {"self_contained_addons_bundling", false}, {"filter", {{"entries", {{"options.txt", nullptr}}}}},
                     {"version", "1"}};
        auto refused = imutation("export", args);
        EXPECT_FALSE(refused.ok) << c.save_path;
        EXPECT_TRUE(refused.first_cause().starts_with(c.cause_start)) << c.save_path << ": " << refused.first_cause();
    }
    EXPECT_EQ(fs::file_size(dir.path() / "vxl_conf.db"), db_size);
    // Refusing must come before any folder is made for the destination, so the missing parent of
    // that case still does not exist.
    EXPECT_FALSE(fs::exists(dir.path() / "new-folder"));
    // The link is still a link, so it was not replaced by a pack.
    EXPECT_TRUE(fs::is_symlink(out.path() / "link.vxlpack"));
    EXPECT_EQ(fs::status(out.path() / "pipe.vxlpack").type(), fs::file_type::fifo);
}

// A named pipe in the game folder is passed over with a warning: the export
// completes and replaces the file at the save path.
TEST_F(InstanceTransferApi, ExportPassesOverWhatIsNotAFile) {
    // A regular file beside the pipe shows that only the pipe is left out and the rest of the
    // folder is still exported.
    put_file(game_dir / "config" / "a.toml", "a");
    ASSERT_EQ(::mkfifo((game_dir / "config" / "pipe").c_str(), 0600), 0);
    TempDir out;
    const fs::path pack = out.path() / "pack.vxlpack";
    put_file(pack, "old");
    json args = {{"instance_id", 1}, {"target", "Vexlar"}, {"save_path", pack.string()},
                 {"self_contained_addons_bundling", false},
                 {"filter", {{"entries", {{"options.txt", nullptr}, {"config", nullptr}}}}}, {"version", "1"}};
    auto started = imutation("export", args);
    ASSERT_TRUE(started.ok) << started.message;
    // The first content other than `old` is taken as the finished pack and opened right away, so
    // the test depends on the new file appearing at the save path in one step rather than being
    // filled in place.
    testkit::eventually([&] { return slurp_file(pack) != "old"; }, 30s, 50ms);
    std::set<std::string> entries;
    auto reader = compression::ArchiveReader::open(pack);
    ASSERT_TRUE(reader.ok()) << reader.error().display_chain();
    // `ok()` is tested before the value is touched. The loop ends on a read error or on the empty
    // value after the last entry; an early error would show as missing names below.
    for (auto e = reader->next(); e.ok() && *e; e = reader->next()) entries.insert((*e)->name);
    EXPECT_TRUE(entries.contains("overrides/options.txt"));
    EXPECT_TRUE(entries.contains("overrides/config/a.toml"));
    EXPECT_FALSE(entries.contains("overrides/config/pipe"));
    EXPECT_TRUE(log_has("Skipping " + (game_dir / "config" / "pipe").string() + " from the export"));
}

TEST_F(InstanceTransferApi, ShareProceduresAgainstTheAccountService) {
    // Without a linked account nothing is sent.
    for (auto [key, input] : std::vector<std::pair<std::string, json>>{
             {"getUserShares", json::object()}, {"getUserQuota", nullptr}, {"deleteShare", "C"},
             {"updateShare", {{"shareCode", "C"}}}, {"regenerateShareCode", "C"},
             {"reportShare", {{"shareCode", "C"}, {"reportType", "spam"}}}}) {
        // Names starting with `get` are the queries in this list; the others change something and
        // go out as POST.
        const bool is_query = key.starts_with("get");
        auto a = is_query ? iquery(key, input) : imutation(key, input);
        EXPECT_EQ(a.first_cause(), "no vxl account found") << key;
    }
    // Counted before the account is linked, while no request should have left the launcher.
    EXPECT_EQ(product.requests_to("/v1/instance-share/quota").size(), 0u);
    link_account();

    product.route("GET", "/v1/instance-share/my-shares",
                  FakeResponse::json(R"({"items":[)" + share_json("S1", R"(,"title":"One","max_downloads":9)") + "," +
                                     share_json("S2") + R"(],"total_count":5000000000,"limit":50,"offset":20})"));
    // Asks for 10, while the fake service answers with a limit of 50; the page must report the
    // service's value, not the requested one. The total of 5000000000 does not fit in 32 bits.
    auto page = ok(iquery("getUserShares", {{"limit", 10}, {"offset", 20}}));
    EXPECT_EQ(product.requests_to("/v1/instance-share/my-shares").back().query, "limit=10&offset=20");
    EXPECT_EQ(product.requests_to("/v1/instance-share/my-shares").back().header("authorization"), "Bearer secret-vxl-a");
    EXPECT_EQ(keys(page), (std::vector<std::string>{"items", "totalCount", "limit", "offset"}));
    EXPECT_EQ(page["totalCount"], 5000000000LL);
    EXPECT_EQ(page["limit"], 50);
    ASSERT_EQ(page["items"].size(), 2u);
    EXPECT_EQ(page["items"][0].dump(),
              R"({"shareCode":"S1","title":"One","downloadCount":3,"maxDownloads":9,"expiresAt":"2025-06-01T12:00:00Z",)"
              R"("sizeKilobytes":12,"createdAt":"2025-05-01T10:00:00Z","isExpired":false})");
    EXPECT_TRUE(page["items"][1]["title"].is_null());
    // Without arguments the request has no query string at all, not even a question mark, hence
    // the check on the full target.
    ok(iquery("getUserShares", json::object()));
    EXPECT_EQ(product.requests_to("/v1/instance-share/my-shares").back().target, "/v1/instance-share/my-shares");

    // Quota values keep their full width.
    product.route("GET", "/v1/instance-share/quota",
                  FakeResponse::json(R"({"used_kilobytes":12,"total_kilobytes":3000000000})"));
    // 3000000000 is above 2147483647, the largest signed 32-bit value.
    EXPECT_EQ(ok(iquery("getUserQuota")).dump(), R"({"usedKilobytes":12,"totalKilobytes":3000000000})");

    // updateShare: an absent limit is left out, null clears it, a number sets it.
    product.route("PATCH", "/v1/instance-share/share/C", FakeResponse::with_status(204));
    // The two optional fields behave differently: a null `maxDownloads` is sent as null, while a
    // null `title` is left out like an absent one. An empty title and a limit of 0 are real values
    // and are sent.
    struct Update {
        json args;
        std::string body;
    } updates[] = {
        {{{"shareCode", "C"}}, "{}"},
        {{{"shareCode", "C"}, {"maxDownloads", nullptr}}, R"({"max_downloads":null})"},
        {{{"shareCode", "C"}, {"maxDownloads", 0}}, R"({"max_downloads":0})"},
        {{{"shareCode", "C"}, {"title", ""}, {"maxDownloads", 7}}, R"({"title":"","max_downloads":7})"},
        {{{"shareCode", "C"}, {"title", nullptr}}, "{}"},
    };
    for (const auto& u : updates) {
        ok(imutation("updateShare", u.args));
        // Parsing and dumping the body again removes whitespace differences, so only content and
        // key order count.
        EXPECT_EQ(json::parse(product.requests_to("/v1/instance-share/share/C").back().body).dump(), u.body)
            << u.args.dump();
    }
    // The snake_case name belongs to the service's side; here it leaves the required `shareCode`
    // missing. The next call shows that a number in a string is not converted.
    EXPECT_EQ(imutation("updateShare", {{"share_code", "C"}}).code, 400);
    EXPECT_EQ(imutation("updateShare", {{"shareCode", "C"}, {"maxDownloads", "7"}}).code, 400);

    product.route("POST", "/v1/instance-share/share/C/report", FakeResponse::with_status(201));
    ok(imutation("reportShare", {{"shareCode", "C"}, {"reportType", "spam"}}));
    EXPECT_EQ(product.requests_to("/v1/instance-share/share/C/report").back().body, R"({"report_type":"spam"})");

    product.route("POST", "/v1/instance-share/share/C/regenerate",
                  FakeResponse::json(R"({"new_share_code":"D","other":1})"));
    // Only the new code is passed on, under its camelCase name; the extra `other` field is
    // dropped.
    EXPECT_EQ(ok(imutation("regenerateShareCode", "C")).dump(), R"({"newShareCode":"D"})");
    EXPECT_EQ(imutation("regenerateShareCode", json{{"shareCode", "C"}}).code, 400);

    // Error answers keep the service's code.
    product.route("DELETE", "/v1/instance-share/share/a%2Fb%3F", FakeResponse::json(error_body("SHARE_NOT_FOUND"), 410));
    // The code must travel as a single path segment, `a%2Fb%3F`. Unescaped, the slash would split
    // the path and the question mark would start a query, and the request would miss the route
    // above.
    auto refused = imutation("deleteShare", "a/b?");
    EXPECT_EQ(refused.first_cause(), "Share not found or expired");
    EXPECT_EQ(share_code_of(refused), "SHARE_NOT_FOUND");
    product.route("DELETE", "/v1/instance-share/share/C", FakeResponse::with_status(204));
    EXPECT_TRUE(ok(imutation("deleteShare", "C")).is_null());
}

TEST_F(InstanceTransferApi, PreviewAndValidationNeedNoAccount) {
    product.route("GET", "/v1/instance-share/share/P/preview",
                  FakeResponse::json(R"({"share_code":"P","mods":[{"name":"Sodium","modrinth_project_id":"AANobbMI"}],)"
                                     R"("size_kilobytes":4,"expires_at":"2025-06-01T14:00:00+02:00","download_count":1,)"
                                     R"("sharer_display_name":"Al","sharer_friend_code":"FC"})"));
    auto preview = ok(iquery("getSharePreview", "P"));
    // Fields the service left out appear as null instead of being absent, in the pack's data and
    // in each mod.
    EXPECT_EQ(preview.dump(),
              R"({"shareCode":"P","title":null,"minecraftVersion":null,"modloaderType":null,"modloaderVersion":null,)"
              R"("mods":[{"name":"Sodium","curseforgeProjectId":null,"curseforgeFileId":null,"curseforgeSlug":null,)"
              R"("modrinthProjectId":"AANobbMI","modrinthVersionId":null,"modrinthSlug":null}],"sizeKilobytes":4,)"
              R"("backgroundUrl":null,"expiresAt":"2025-06-01T12:00:00Z","downloadCount":1,"maxDownloads":null,)"
              R"("sharerDisplayName":"Al","sharerFriendCode":"FC"})");
    EXPECT_FALSE(product.requests_to("/v1/instance-share/share/P/preview").back().header("authorization"));
    // An answer without `share_code` cannot be turned into a preview and is reported as a failed
    // request, not as a preview with gaps.
    product.route("GET", "/v1/instance-share/share/Q/preview", FakeResponse::json(R"({"title":"no code"})"));
    EXPECT_EQ(share_code_of(iquery("getSharePreview", "Q")), "NETWORK_ERROR");

    struct Case {
        const char* code;
        FakeResponse answer;
        // Empty means that the call itself must fail with `error_code`. Only two answers count as
        // a verdict: 204 is valid, and `SHARE_NOT_FOUND` is invalid without being an error. A 200
        // with an empty object is neither, so it fails.
        std::optional<bool> valid;
        std::string error_code;
    } cases[] = {
        {"V1", FakeResponse::with_status(204), true, ""},
        {"V2", FakeResponse::json(error_body("SHARE_NOT_FOUND"), 404), false, ""},
        {"V3", FakeResponse::json("{}", 200), std::nullopt, "UNKNOWN_ERROR"},
        {"V4", FakeResponse::json(error_body("ACCOUNT_BANNED"), 403), std::nullopt, "ACCOUNT_BANNED"},
    };
    for (const auto& c : cases) {
        product.route("GET", std::string("/v1/instance-share/share/") + c.code + "/validate", c.answer);
        auto a = iquery("validateShareCode", c.code);
        if (c.valid) {
            EXPECT_EQ(ok(a), *c.valid) << c.code;
        } else {
            EXPECT_FALSE(a.ok) << c.code;
            EXPECT_EQ(share_code_of(a), c.error_code) << c.code;
        }
    }
}

TEST_F(InstanceTransferApi, ShareStreamUploadsAndTheCompletionHappensOnce) {
    link_account();
    EXPECT_EQ(open_stream("shareInstance").status, 400u);
    auto bad = open_stream("shareInstance?instanceId=1&includeSaves=1");
    EXPECT_EQ(bad.status, 400u);
    EXPECT_EQ(bad.body, "Failed to deserialize query string: provided string was not `true` or `false`");
    // An unknown instance is found out before the stream starts, so it gives a plain 500 rather
    // than a 200 stream ending in an error event.
    auto unknown = open_stream("shareInstance?instanceId=9");
    EXPECT_EQ(unknown.status, 500u);
    EXPECT_NE(unknown.body.find("attempted to use invalid InstanceId 9"), std::string::npos) << unknown.head << unknown.body;

    // A second server stands for the storage, so the count of uploads is kept apart from the
    // account service's own requests.
    FakeHttpServer storage{"127.0.0.7"};
    storage.route("PUT", "/storage/key-1", FakeResponse::with_status(200));
    product.route("POST", "/v1/instance-share/presigned-upload-url",
                  FakeResponse::json(R"({"url":")" + storage.url("/storage/key-1") + R"(","file_key":"key-1"})"));
    // The plus sign in the query stands for a space; the title must reach the upload request as
    // `My pack`.
    auto shared = open_stream("shareInstance?instanceId=1&title=My+pack");
    ASSERT_EQ(shared.status, 200u) << shared.head << shared.body;
    EXPECT_NE(lower(shared.head).find("content-type: text/event-stream"), std::string::npos) << shared.head;
    EXPECT_NE(lower(shared.head).find("cache-control: no-cache"), std::string::npos) << shared.head;
    auto events = events_of(shared.body);
    ASSERT_GE(events.size(), 2u) << shared.body;
    EXPECT_EQ(events.front().data.dump(), R"({"progress":0})");
    EXPECT_EQ(events.back().data.dump(), R"({"finished":"key-1"})") << shared.body;
    // Skips the opening event and the final `finished` one. With only two events the body never
    // runs, so a fast share without progress in between also passes. Comparing with the previous
    // event catches a value sent twice in a row.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_TRUE(events[i].name.empty());
        EXPECT_TRUE(events[i].data.contains("progress")) << events[i].data.dump();
        EXPECT_NE(events[i].data, events[i - 1].data) << "repeated value";
    }
    const auto slot = json::parse(product.requests_to("/v1/instance-share/presigned-upload-url").back().body);
    EXPECT_EQ(slot["title"], "My pack");
    EXPECT_EQ(storage.requests_to("/storage/key-1").size(), 1u);
    // A stream that ran to its end must not be taken for a client that left.
    EXPECT_FALSE(log_has("ShareInstance: client disconnected"));

    // The completion is a query: fetching it again answers the same share
    // without completing the upload a second time.
    product.route("POST", "/v1/instance-share/wait-for-upload-complete",
                  FakeResponse::json(R"({"share_code":"ABC","expires_at":"2025-06-01T14:00:00+02:00"})"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ok(iquery("waitForShareInstance", {{"fileKey", "key-1"}, {"instanceId", nullptr}})).dump(),
                  R"({"share_code":"ABC","expires_at":"2025-06-01T12:00:00Z"})");
    EXPECT_EQ(product.requests_to("/v1/instance-share/wait-for-upload-complete").size(), 1u);
    product.route("POST", "/v1/instance-share/wait-for-upload-complete",
                  FakeResponse::json(error_body("UPLOAD_TIMEOUT"), 408));
    // Uses a new file key, because the finished result of `key-1` is answered without asking the
    // service.
    EXPECT_EQ(share_code_of(iquery("waitForShareInstance", {{"fileKey", "key-2"}})), "UPLOAD_TIMEOUT");
}

TEST_F(InstanceTransferApi, ShareStreamErrorsAndDisconnects) {
    // No linked account: the task fails after the first event.
    auto failed = open_stream("shareInstance?instanceId=1");
    auto events = events_of(failed.body);
    ASSERT_GE(events.size(), 2u) << failed.body;
    EXPECT_EQ(events.front().data.dump(), R"({"progress":0})");
    // The failure arrives as the last event of the stream, after the opening progress event.
    EXPECT_EQ(events.back().data["error"]["code"], "UNKNOWN_ERROR") << failed.body;
    EXPECT_FALSE(events.back().data["error"].contains("details"));

    link_account();
    product.route("POST", "/v1/instance-share/presigned-upload-url", FakeResponse::json(error_body("QUOTA_EXCEEDED"), 403));
    events = events_of(open_stream("shareInstance?instanceId=1").body);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().data["error"]["code"], "QUOTA_EXCEEDED");
    EXPECT_FALSE(log_has("ShareInstance: client disconnected"));

    // A client that goes away mid-stream stops the share before its upload.
    product.route("POST", "/v1/instance-share/presigned-upload-url",
                  FakeResponse::json(R"({"url":"http://127.0.0.1:1/x","file_key":"k"})"));
    auto gone = open_stream("shareInstance?instanceId=1", false);
    EXPECT_EQ(gone.body, "data: {\"progress\":0}\n\n");
    EXPECT_TRUE(log_has("ShareInstance: client disconnected, cancelling task"));
}

// A client that leaves while its task waits on a storage that never answers
// stops the task at once, not at the next event: the share's pack leaves `temp`
// and a cache cleanup, refused while the share ran, is accepted again; an import
// by code stops the same way.
TEST_F(InstanceTransferApi, StreamsStopTheirTaskWhenTheClientLeavesDuringAStalledTransfer) {
    link_account();
    FakeHttpServer storage{"127.0.0.7"};
    storage.route("PUT", "/storage/key-1", FakeResponse::with_status(200)).fault(testkit::FakeFault::Hang);
    storage.route("GET", "/pack", FakeResponse::text("never sent")).fault(testkit::FakeFault::Hang);
    product.route("POST", "/v1/instance-share/presigned-upload-url",
                  FakeResponse::json(R"({"url":")" + storage.url("/storage/key-1") + R"(","file_key":"key-1"})"));
    product.route("POST", "/v1/instance-share/presigned-download-url", FakeResponse::text(storage.url("/pack")));
    const json cleanup = {{"vexlar", false}, {"minecraft", false}};
    // Polled for up to 5 seconds, since the task clears its files some time after the connection
    // closes.
    auto temp_is_empty = [&] { return testkit::eventually([&] { return fs::is_empty(dir.path() / "temp"); }, 5s, 20ms); };
    struct Case {
        std::string target;
        std::string storage_path;
        std::string log_line;
    } cases[] = {
        {"shareInstance?instanceId=1", "/storage/key-1", "ShareInstance: client disconnected, cancelling task"},
        {"importShareInstance?shareCode=SLOW", "/pack", "ImportShareInstance: client disconnected, cancelling task"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        {
            RawClient client(svc->port());
            client.send("GET /instance/" + c.target + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\nx-api-token: " +
                        svc->token() + "\r\n\r\n");
            ASSERT_TRUE(client.read_head());
            // Waits until the storage has received the request, so the client leaves in the middle
            // of the transfer and not before it. The count of one then also fails the test if the
            // wait ran out.
            testkit::eventually([&] { return !storage.requests_to(c.storage_path).empty(); }, 30s, 20ms);
            ASSERT_EQ(storage.requests_to(c.storage_path).size(), 1u);
            // Without a file here, finding `temp` empty later would prove nothing. The first case
            // must therefore have cleaned up before the second starts.
            EXPECT_FALSE(fs::is_empty(dir.path() / "temp"));
            if (c.storage_path == "/storage/key-1") {
                EXPECT_NE(call_module("settings", "POST", "cleanupCaches", cleanup).first_cause().find("a share"),
                          std::string::npos);
            }
        }  // the client closes its connection
        const auto left = std::chrono::steady_clock::now();
        EXPECT_TRUE(log_has(c.log_line));
        EXPECT_TRUE(temp_is_empty());
        EXPECT_LT(std::chrono::steady_clock::now() - left, 10s);
    }
    Answer accepted;
    // Retried because the share may still be winding down; assigning inside the condition keeps
    // the last answer for the failure message.
    testkit::eventually([&] { return (accepted = call_module("settings", "POST", "cleanupCaches", cleanup)).ok; }, 5s, 20ms);
    EXPECT_TRUE(accepted.ok) << accepted.message;
}

TEST_F(InstanceTransferApi, ImportByShareCodeStream) {
    auto missing = open_stream("importShareInstance");
    EXPECT_EQ(missing.status, 400u);
    EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `shareCode`");
    EXPECT_EQ(open_stream("importShareInstance?shareCode=a&shareCode=b").body,
              "Failed to deserialize query string: duplicate field `shareCode`");

    product.route("POST", "/v1/instance-share/presigned-download-url", FakeResponse::json(error_body("SHARE_NOT_FOUND"), 404));
    auto refused = open_stream("importShareInstance?shareCode=NOPE");
    // The service refuses the code after the stream has begun, so the status is already 200 and
    // the refusal comes as a final event named `error`. Progress events carry no name.
    ASSERT_EQ(refused.status, 200u);
    auto events = events_of(refused.body);
    ASSERT_GE(events.size(), 2u) << refused.body;
    EXPECT_EQ(events.front().data.dump(), R"({"progress":0})");
    EXPECT_TRUE(events.front().name.empty());
    EXPECT_EQ(events.back().name, "error");
    EXPECT_EQ(events.back().data.dump(),
              R"({"error":{"code":"SHARE_NOT_FOUND","message":"Share not found or expired"}})");
    EXPECT_EQ(json::parse(product.requests_to("/v1/instance-share/presigned-download-url").back().body)["share_code"],
              "NOPE");

    // A long download whose reader has gone: the guard stops the import.
    FakeHttpServer storage{"127.0.0.7"};
    // `8 << 20` is 8388608 bytes, far more than the client will wait for after reading its first
    // event.
    storage.route("GET", "/pack", FakeResponse::text(std::string(8 << 20, 'x')));
    product.route("POST", "/v1/instance-share/presigned-download-url", FakeResponse::text(storage.url("/pack")));
    auto gone = open_stream("importShareInstance?shareCode=BIG", false);
    EXPECT_EQ(gone.body, "data: {\"progress\":0}\n\n");
    EXPECT_TRUE(log_has("ImportShareInstance: client disconnected, cancelling task"));
    EXPECT_FALSE(log_has("Import share instance finished successfully"));
}

}  // namespace
}  // namespace tarnel::testing::account_e2e

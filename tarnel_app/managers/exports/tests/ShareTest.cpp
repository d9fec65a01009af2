/*
 * Shares an instance against a fake HTTP server that plays both the sharing service and the
 * storage behind it. The path under test checks the tree size, builds a pack, asks for an upload
 * slot with the pack's size and checksum, then sends the pack to the address in the answer; a
 * separate call completes the share and adds the icon. ShareTest points the account service at the
 * fake server and installs normal answers, which single tests replace to provoke failures. share()
 * runs a request to its end and returns its progress and key. Tests that stop early also check
 * that the temporary folder is left without files.
 */
#include "tarnel_app/managers/exports/ShareInstance.hpp"

#include <openssl/evp.h>

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/account/vxl/InstanceShareError.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"
#include "tarnel_app/managers/exports/ShareMetadata.hpp"
#include "tarnel_app/managers/exports/tests/ExportFixture.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_platforms/vexlar/PackManifest.hpp"
#include "tarnel_repos/db/Account.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::exports::test {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeResponse;
using testkit::RecordedRequest;

constexpr const char* kUuid = "0f8c1a2e5b7d4c3a9e217d0b6a4f9c11";
const std::string kSlotPath = "/v1/instance-share/presigned-upload-url";
const std::string kCompletePath = "/v1/instance-share/wait-for-upload-complete";

// Computes the checksum in the form the upload uses: base64 of the raw SHA-256 digest, not of its
// hex text.
std::string base64_of(const std::string& bytes) {
    const auto digest = digest::digest_of(digest::Algorithm::Sha256, bytes);
    // The 32 digest bytes become 44 characters, and EVP_EncodeBlock writes a NUL after them, so 45
    // bytes are needed. Its return value leaves out the NUL and gives the final length.
    std::string out(64, '\0');
    out.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest.data(), static_cast<int>(digest.size()))));
    return out;
}

struct ShareOutcome {
    // Holds what was received up to the closing of the channel; it stays empty when the share
    // could not be started.
    std::vector<ShareProgress> progress;
    Result<std::string> key;
};

class ShareTest : public ExportFixture {
protected:
    // Outlives the app, which TearDown() destroys before the members of the fixture go away.
    FakeHttpServer service;

    void SetUp() override {
        ExportFixture::SetUp();
        // Must come after the base SetUp(), which prepares the app. From here on, account requests
        // go to the fake server.
        app->account_manager(app)->account_service = account::clients::VXLAccountTask(*app->web_clients, net::HttpClient(), service.base_url());
        answer_normally();
    }

    // Also called between the cases of a test to undo replaced routes. The slot answer names the
    // storage address on the same server, so the upload lands in the second route.
    void answer_normally() {
        service.route("POST", kSlotPath, [this](const RecordedRequest&) {
            return FakeResponse::json(R"({"url": ")" + service.url("/storage/key-1") + R"(", "file_key": "key-1"})");
        });
        service.route("PUT", "/storage/key-1", FakeResponse::with_status(200));
    }

    // The temporary folder empties once every writer has ended.
    bool temp_empties() {
        return testkit::eventually([&] { return files_below(root / "temp").empty(); }, 2s, 5ms);
    }

    void link_account() {
        using namespace repos::db::account;
        // The account row alone is not the whole link: AppConfiguration must name the same uuid,
        // which the update below does. The token stored here is what later shows up as "Bearer
        // stored-vxl".
        auto create = app->db_client->account().create(kUuid, "player", std::chrono::system_clock::now(),
                                                       {vxl_token.set(std::string("stored-vxl"))});
        ASSERT_TRUE(run(create.exec()).ok());
        sql(std::string("UPDATE AppConfiguration SET vxlAccountUuid = '") + kUuid + "'");
    }

    void fill() {
        register_instance();
        // The two mods cover both ways into a pack: both.jar has platform projects and is
        // referenced, while local.jar has none and must travel as a file.
        add({"mods", "mods", "both.jar", "both-bytes", std::pair(100, 1000), "P-both"});
        add({"mods", "mods", "local.jar", "local-bytes", std::nullopt, std::nullopt});
        // Only a top-level saves folder is subject to the saves setting; this nested one has to be
        // shared in any case.
        write("config/saves/kept.txt", "nested saves folder");
        write("options.txt", "fov:70");
        write("saves/world/level.dat", "level");
        write("Distant_Horizons_server_data/x.bin", "dh");
    }

    ShareOutcome share(ShareRequest request, rt::CancellationToken cancel = {}) {
        auto started = run(share_instance(app->instance_export_manager(app), std::move(request), cancel));
        // A share refused at the start has no task or channel, so its error is returned with an
        // empty progress list.
        if (!started.ok()) return {{}, std::move(started).error()};
        // The lambda captures nothing and takes the share as a parameter, so the coroutine owns it
        // and does not depend on the temporary lambda.
        return run([](StartedShare s) -> rt::Task<ShareOutcome> {
            std::vector<ShareProgress> seen;
            while (auto p = co_await s.progress.recv()) seen.push_back(*p);
            // Joined after the channel has closed, so the progress list is complete before the
            // result is taken.
            auto key = co_await s.task.join();
            co_return ShareOutcome{std::move(seen), std::move(key)};
        }(std::move(started).value()));
    }

    // Waits until no export task runs any more (failed ones stay, finished ones for a moment).
    void settle_exports() {
        testkit::eventually(
            [&] {
                auto tasks = run(vtask::get_tasks(app->visual_task_manager(app)));
                // An empty task list also passes, since finished tasks are removed after a while.
                return std::all_of(tasks.begin(), tasks.end(), [](const domain::Task& t) {
                    return t.finished || std::holds_alternative<domain::ProgressFailed>(t.progress);
                });
            },
            10s, 5ms);
    }
};

TEST_F(ShareTest, UploadsTheFilteredPackWithItsChecksumAndMetadata) {
    fill();
    link_account();
    // The numbers are the days until expiry and the maximum number of downloads; the slot request
    // is checked for both below.
    auto outcome = share({kInstance, "My share", 7, 3, SharedSaves::Excluded});
    ASSERT_TRUE(outcome.key.ok()) << outcome.key.error().display_chain();
    EXPECT_EQ(*outcome.key, "key-1");

    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.front(), 0);
    EXPECT_EQ(outcome.progress.back(), 100);
    // Values may repeat but never go back.
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    for (int step : {25, 50, 60}) EXPECT_NE(std::find(outcome.progress.begin(), outcome.progress.end(), step),
                                            outcome.progress.end()) << step;

    const auto uploads = service.requests_to("/storage/key-1");
    ASSERT_EQ(uploads.size(), 1u);
    const std::string pack = uploads[0].body;
    // Computed from the bytes that arrived, so the header and the slot request are compared with
    // what was really sent.
    const std::string checksum = base64_of(pack);
    EXPECT_EQ(uploads[0].header("x-amz-checksum-sha256"), checksum);
    EXPECT_EQ(uploads[0].header("x-amz-sdk-checksum-algorithm"), "SHA256");
    EXPECT_EQ(uploads[0].header("Content-Type"), "application/vnd.vexlar.vxlpack");
    EXPECT_EQ(uploads[0].header("Content-Length"), std::to_string(pack.size()));
    // The storage address is presigned, so the account's token must not be sent along to it.
    EXPECT_EQ(uploads[0].header("Authorization"), std::nullopt);

    const auto slots = service.requests_to(kSlotPath);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].header("Authorization"), "Bearer stored-vxl");
    const Json body = Json::parse(slots[0].body);
    // Size and checksum are already part of the slot request, which means that the pack has to be
    // complete before the slot is asked for.
    EXPECT_EQ(body["content_length"], pack.size());
    EXPECT_EQ(body["sha256_checksum"], checksum);
    EXPECT_EQ(body["title"], "My share");
    EXPECT_EQ(body["expiration_days"], 7);
    EXPECT_EQ(body["max_downloads"], 3);
    EXPECT_EQ(body["minecraft_version"], "1.20.1");
    EXPECT_EQ(body["modloader_type"], "fabric");
    EXPECT_EQ(body["modloader_version"], "0.15.11");
    // local.jar is missing from the list because it has no project id. For both.jar, the
    // CurseForge title wins over the Modrinth one, while both ids are sent.
    ASSERT_EQ(body["mods"].size(), 1u);
    EXPECT_EQ(body["mods"][0]["name"], "CF both.jar");
    EXPECT_EQ(body["mods"][0]["curseforge_project_id"], 100);
    EXPECT_EQ(body["mods"][0]["modrinth_project_id"], "P-both");

    // The uploaded pack reads back: saves and Distant Horizons data left out, the known mod referenced.
    const fs::path copy = root / "uploaded.vxlpack";
    // The temporary stream is closed at the end of this statement, so the copy is complete when it
    // is opened next.
    std::ofstream(copy, std::ios::binary) << pack;
    auto manifest = platforms::vexlar::manifest::v1::Manifest::from_bytes(pack_member(copy, "vxlpack.json")).value();
    EXPECT_EQ(manifest.entries.size(), 1u);
    modpack::OverrideRules rules{{"overrides"}, modpack::UnsafeEntry::Fail};
    ASSERT_TRUE(modpack::extract_overrides(copy, rules, root / "unpacked", {}).ok());
    // The files come out without the "overrides" prefix. both.jar is absent because it is the one
    // manifest entry and is not packed a second time.
    EXPECT_EQ(files_below(root / "unpacked"),
              (std::vector<std::string>{"config/saves/kept.txt", "mods/local.jar", "options.txt"}));
    EXPECT_TRUE(files_below(root / "temp").empty());
}

TEST_F(ShareTest, SavesAreSharedOnlyWhenAsked) {
    fill();
    auto excluded = build_share_filter(game_dir(), SharedSaves::Excluded).value();
    auto included = build_share_filter(game_dir(), SharedSaves::Included).value();
    // The filter names top-level entries and takes them whole, which is how config/saves stays in
    // although saves is excluded. The Distant Horizons folder is left out under either setting.
    EXPECT_EQ(excluded, ExportEntry().take("mods").take("config").take("options.txt"));
    EXPECT_EQ(included, ExportEntry().take("mods").take("config").take("options.txt").take("saves"));
    EXPECT_FALSE(build_share_filter(root / "missing", SharedSaves::Included).ok());
}

TEST_F(ShareTest, TreeAboveTheThresholdIsRefusedBeforeAnyRequest) {
    register_instance();
    // With a linked account in place, the refusal can come only from the size and not from a
    // missing login.
    link_account();
    // Sparse files: sizes without the disk space.
    const std::vector<std::pair<std::string, std::uint64_t>> sizes{
        {"a", 314572800}, {"b", 262144000}, {"c", 209715200}, {"d", 209715200},
        {"e", 157286400}, {"f", 104857600}, {"g", 52428800}};
    for (const auto& [name, size] : sizes) {
        write(name, "");
        fs::resize_file(game_dir() / name, size);
    }
    auto outcome = share({kInstance, std::nullopt, std::nullopt, std::nullopt, SharedSaves::Excluded});
    ASSERT_FALSE(outcome.key.ok());
    const auto* too_large = outcome.key.error().find<InstanceTooLargeError>();
    ASSERT_NE(too_large, nullptr) << outcome.key.error().display_chain();
    // The seven sizes add up to 1310720000 bytes, or 1250 MiB, against a limit of 536870912 bytes,
    // or 512 MiB.
    EXPECT_EQ(too_large->total_bytes, 1310720000u);
    EXPECT_EQ(too_large->limit_bytes, 536870912u);
    // Seven entries exist but the error lists the five largest, in descending order: "f" and "g"
    // drop out. Plain files at the top level are listed like folders.
    ASSERT_EQ(too_large->largest_folders.size(), 5u);
    EXPECT_EQ(too_large->largest_folders[0], (ShareFolderSize{"a", 314572800}));
    EXPECT_EQ(too_large->largest_folders[4], (ShareFolderSize{"e", 157286400}));
    EXPECT_EQ(outcome.key.error().display(),
              "instance is too large to share: 1310720000 bytes exceeds the 536870912 byte limit");
    EXPECT_TRUE(outcome.progress.empty());
    // The size check comes before any contact with the service and before anything is packed.
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_TRUE(files_below(root / "temp").empty());
}

TEST_F(ShareTest, SizeLimitsAreInclusive) {
    // A tree of exactly the limit passes and one byte more is refused.
    ShareBreakdown at_limit{kShareTreeLimitBytes, {{"mods", kShareTreeLimitBytes}}};
    EXPECT_TRUE(check_share_tree(at_limit).ok());
    ShareBreakdown above{kShareTreeLimitBytes + 1, {{"mods", kShareTreeLimitBytes + 1}}};
    EXPECT_FALSE(check_share_tree(above).ok());

    ShareBreakdown tree{700000000, {{"mods", 700000000}}};
    EXPECT_TRUE(check_share_archive(kShareArchiveLimitBytes, tree).ok());
    auto refused = check_share_archive(kShareArchiveLimitBytes + 1, tree);
    ASSERT_FALSE(refused.ok());
    // The archive was too large, yet the error reports the size of the tree, 700000000 bytes, and
    // not that of the archive.
    EXPECT_EQ(refused.error().find<InstanceTooLargeError>()->total_bytes, 700000000u);
}

TEST_F(ShareTest, FailuresBeforeAndDuringTheUpload) {
    struct Case {
        std::string name;
        bool linked;
        std::function<void()> setup;
        std::string error;
        // Expected code of an InstanceShareError in the chain; empty means that the chain must not
        // hold such an error.
        std::optional<std::string> code;
    };
    std::vector<Case> cases{
        {"no linked account", false, [] {}, "no vxl account found for instance 1", std::nullopt},
        {"upload slot refused", true,
         [this] {
             service.route("POST", kSlotPath,
                           FakeResponse::json(R"({"error": {"code": "QUOTA_EXCEEDED", "message": "full"}})", 403));
         },
         "Storage quota exceeded", "QUOTA_EXCEEDED"},
        {"slot answer without file key", true,
         [this] { service.route("POST", kSlotPath, FakeResponse::json(R"({"url": "http://127.0.0.1:1/x"})")); },
         "file_key", "NETWORK_ERROR"},
        {"storage refuses the upload", true,
         [this] { service.route("PUT", "/storage/key-1", FakeResponse::with_status(500)); }, "status 500",
         std::nullopt},
    };
    fill();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without an account, since an earlier one may have linked it;
        // link_account() would otherwise insert the same uuid again.
        sql("DELETE FROM Account");
        sql("UPDATE AppConfiguration SET vxlAccountUuid = NULL");
        if (c.linked) link_account();
        // Restores the routes changed by the previous case, so it has to run before setup()
        // installs this case's failure.
        answer_normally();
        c.setup();
        // Keeps the request count below limited to this case.
        service.clear_requests();
        auto outcome = share({kInstance, std::nullopt, std::nullopt, std::nullopt, SharedSaves::Excluded});
        ASSERT_FALSE(outcome.key.ok());
        EXPECT_NE(outcome.key.error().display_chain().find(c.error), std::string::npos)
            << outcome.key.error().display_chain();
        const auto* typed = outcome.key.error().find<account::clients::InstanceShareError>();
        EXPECT_EQ(typed ? std::optional(typed->error_code()) : std::nullopt, c.code);
        // A missing account must be noticed locally, before anything is sent.
        if (!c.linked) {
            EXPECT_EQ(service.request_count(), 0u);
        }
        // Polled and not checked once, because the files may disappear shortly after the result is
        // delivered.
        EXPECT_TRUE(temp_empties());
    }
}

TEST_F(ShareTest, CancelledShareStopsAndRemovesItsFiles) {
    fill();
    link_account();
    rt::CancellationToken cancel;
    // Cancelled before the share begins, so the test does not depend on how fast the export runs.
    cancel.cancel();
    auto outcome = share({kInstance, std::nullopt, std::nullopt, std::nullopt, SharedSaves::Excluded}, cancel);
    ASSERT_FALSE(outcome.key.ok());
    EXPECT_EQ(outcome.key.error().display_chain(), "Share cancelled");
    // The export behind the share may still be winding down when the error arrives. Waiting for it
    // first makes the checks below meaningful, as a running export could still write files.
    settle_exports();
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_TRUE(temp_empties());
}

TEST_F(ShareTest, UploadChecksItsTokenBeforeEveryChunk) {
    link_account();
    const fs::path pack = root / "pack.vxlpack";
    // 20000 bytes are four full chunks of 4096 and a last one of 3616.
    std::ofstream(pack, std::ios::binary) << std::string(20000, 'p');
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "running");
        service.clear_requests();
        rt::CancellationToken cancel;
        if (cancelled) cancel.cancel();
        auto percents = std::make_shared<std::vector<std::uint32_t>>();
        // Calls the upload directly, without an export or a slot request, so the percentages
        // depend only on the size of this file.
        auto uploaded = run(account::upload_share_instance(
            app->account_manager(app), kUuid, service.url("/storage/key-1"), pack, 20000, "c2hh",
            [percents](std::uint32_t p) { percents->push_back(p); }, cancel));
        if (cancelled) {
            ASSERT_FALSE(uploaded.ok());
            EXPECT_NE(uploaded.error().display_chain().find("Upload cancelled"), std::string::npos);
            // No percentage at all shows that the token is looked at before the first chunk, not
            // after it.
            EXPECT_TRUE(percents->empty());
            continue;
        }
        ASSERT_TRUE(uploaded.ok()) << uploaded.error().display_chain();
        ASSERT_EQ(service.requests_to("/storage/key-1").size(), 1u);
        EXPECT_EQ(service.requests_to("/storage/key-1")[0].body.size(), 20000u);
        // One percentage per 4 KiB chunk, then 100.
        EXPECT_EQ(*percents, (std::vector<std::uint32_t>{20, 40, 61, 81, 100, 100}));
    }
}

// The upload reports from the transfer thread without waiting for the reader:
// a reader that fell behind still gets the latest value, not an early one
// that sat in the channel while the rest was dropped.
TEST_F(ShareTest, AReaderBehindTheUploadGetsItsLatestProgress) {
    fill();
    link_account();
    std::string noise(64 << 10, '\0');
    // A fixed seed gives the same bytes on each run. The multiplication wraps at 32 bits, and the
    // top byte is taken as the varied one.
    std::uint32_t x = 12345;
    for (auto& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    write("big.bin", noise);  // stored, not compressed: many chunks to upload
    // The late answer keeps the upload open while the test looks at the channel; the check for 100
    // has to happen within this time.
    service.route("PUT", "/storage/key-1", FakeResponse::with_status(200)).delay(1500ms);
    // Started directly because share() would read the channel continuously, and the test needs a
    // reader that falls behind.
    auto started = run(share_instance(app->instance_export_manager(app),
                                      {kInstance, std::nullopt, std::nullopt, std::nullopt, SharedSaves::Excluded}, {}));
    ASSERT_TRUE(started.ok()) << started.error().display_chain();
    StartedShare& s = *started;
    // Read up to the upload address (60), then let the upload run unread.
    for (std::optional<ShareProgress> p; !p || *p < 60;) {
        p = run(s.progress.recv());
        ASSERT_TRUE(p.has_value());
    }
    testkit::eventually([&] { return !service.requests_to("/storage/key-1").empty(); }, 10s, 5ms);
    // Catches a timeout of the wait above, whose result is not used.
    ASSERT_EQ(service.requests_to("/storage/key-1").size(), 1u);
    // More than two chunks must have been sent, so that several values were reported while nobody
    // was reading.
    ASSERT_GT(service.requests_to("/storage/key-1")[0].body.size(), std::size_t{8} << 10);
    // The whole body is at the storage, which has not answered yet.
    EXPECT_EQ(s.progress.try_recv(), std::optional<ShareProgress>(100));
    // Reads on until the channel closes, and only then joins the task, in the same order as
    // share().
    while (run(s.progress.recv())) {
    }
    auto key = run(s.task.join());
    EXPECT_TRUE(key.ok()) << key.error().display_chain();
}

// A storage that accepts the upload and never answers ends the share at the
// stall limit, its files removed; once the storage answers, sharing works again.
TEST_F(ShareTest, AStorageThatNeverAnswersFailsTheShareInTime) {
    fill();
    link_account();
    app::WebBounds bounds;
    bounds.stall = {1, std::chrono::seconds(1)};
    bounds.answer = 2000ms;
    // The bounds belong to the web clients, so the account service is built anew with short ones;
    // the server address stays the same.
    app->account_manager(app)->account_service =
        account::clients::VXLAccountTask(*tarnel::testing::test_web_clients(bounds), net::HttpClient(), service.base_url());
    // The handle is kept so that the same route can be made to hang now and be healed later.
    auto storage = service.route("PUT", "/storage/key-1", FakeResponse::with_status(200));
    storage.fault(testkit::FakeFault::Hang);
    const auto start = std::chrono::steady_clock::now();
    auto stalled = share({kInstance, std::nullopt, std::nullopt, std::nullopt, SharedSaves::Excluded});
    // Far above the bounds of one and two seconds, to leave room for a slow machine, but low
    // enough to tell a bounded failure from a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    ASSERT_FALSE(stalled.key.ok());
    EXPECT_NE(stalled.key.error().display_chain().find("too slow"), std::string::npos)
        << stalled.key.error().display_chain();
    settle_exports();
    EXPECT_TRUE(temp_empties());

    storage.heal();
    // Uses the same app and account service, which shows that the stalled share has left nothing
    // behind that blocks a new one.
    auto shared = share({kInstance, std::nullopt, std::nullopt, std::nullopt, SharedSaves::Excluded});
    EXPECT_TRUE(shared.key.ok()) << shared.key.error().display_chain();
}

// The database row from SetUp() exists, but register_instance() was not called, so the manager
// does not know the id. No account is linked either, and the error shows that the instance is
// checked first.
TEST_F(ShareTest, UnknownInstanceFailsBeforeAnyTask) {
    auto outcome = share({kInstance, std::nullopt, std::nullopt, std::nullopt, SharedSaves::Excluded});
    ASSERT_FALSE(outcome.key.ok());
    EXPECT_EQ(outcome.key.error().display_chain(), "attempted to use invalid InstanceId 1");
    // Looks at once and counts folders too, as no task was started that could still be cleaning
    // up.
    EXPECT_TRUE(fs::is_empty(root / "temp"));
}

TEST_F(ShareTest, CompletionUploadsTheIconAndRollsBackAModerationRefusal) {
    // The lambda is called on the spot to add an icon to the default configuration. The icon's
    // name is resolved against the instance folder, not the game folder inside it.
    register_instance([] {
        auto config = fabric_config();
        config.icon = "icon.png";
        return config;
    }());
    std::ofstream(instance_dir() / "icon.png", std::ios::binary) << "ICON";
    link_account();
    service.route("POST", kCompletePath,
                  FakeResponse::json(R"({"share_code": "ABC", "expires_at": "2025-06-01T14:00:00+02:00"})"));
    service.route("DELETE", "/v1/instance-share/share/ABC", FakeResponse::with_status(204));
    // Completion itself succeeds in each case; what varies is whether an instance is given and how
    // the service answers its picture.
    struct Case {
        std::string name;
        std::optional<InstanceId> id;
        FakeResponse background;
        std::optional<std::string> code;  // the failure's
        bool deleted;
    };
    // A picture that cannot be stored is no reason to lose the share, so the size refusal still
    // ends in success. A moderation refusal is different: the share is deleted and the call fails.
    const std::vector<Case> cases{
        {"no instance", std::nullopt, FakeResponse::with_status(500), std::nullopt, false},
        {"background stored", kInstance, FakeResponse::json(R"({"background_url": "https://x/bg"})"), std::nullopt,
         false},
        {"image too large keeps the share", kInstance,
         FakeResponse::json(R"({"error": {"code": "IMAGE_TOO_LARGE", "message": "m"}})", 413), std::nullopt, false},
        {"moderation refusal deletes the share", kInstance,
         FakeResponse::json(R"({"error": {"code": "IMAGE_REJECTED_BY_MODERATION", "message": "m"}})", 422),
         "IMAGE_REJECTED_BY_MODERATION", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.route("POST", "/v1/instance-share/share/ABC/background", c.background);
        service.clear_requests();
        auto done = run(wait_for_share_instance(app->instance_export_manager(app), "key-1", c.id));
        const auto completions = service.requests_to(kCompletePath);
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(Json::parse(completions[0].body), Json::parse(R"({"file_key": "key-1"})"));
        // Without an instance there is no icon to send, so the background route must stay unused.
        EXPECT_EQ(service.requests_to("/v1/instance-share/share/ABC/background").size(), c.id ? 1u : 0u);
        // Requests are matched by the exact path, so the background upload to a longer path is not
        // mistaken for the deletion.
        EXPECT_EQ(service.requests_to("/v1/instance-share/share/ABC").size(), c.deleted ? 1u : 0u);
        if (c.code) {
            ASSERT_FALSE(done.ok());
            // The caller gets the code of the refusal, although a successful deletion came after
            // it.
            EXPECT_EQ(done.error().find<account::clients::InstanceShareError>()->error_code(), *c.code);
            continue;
        }
        ASSERT_TRUE(done.ok()) << done.error().display_chain();
        EXPECT_EQ(done->share_code, "ABC");
        // The answer says 14:00 at an offset of +02:00, which is 12:00 in UTC.
        EXPECT_EQ(done->expires_at, std::chrono::sys_days(std::chrono::year{2025} / 6 / 1) + std::chrono::hours(12));
    }
    // The requests were cleared at the start of the last case, so these come from that case, which
    // did send a picture.
    const auto pictures = service.requests_to("/v1/instance-share/share/ABC/background");
    ASSERT_FALSE(pictures.empty());
    EXPECT_NE(pictures.back().body.find("ICON"), std::string::npos);
}

TEST_F(ShareTest, CompletionNeedsALinkedAccount) {
    auto done = run(wait_for_share_instance(app->instance_export_manager(app), "key-1", std::nullopt));
    ASSERT_FALSE(done.ok());
    // No instance was passed, so the text lacks the "for instance 1" that share_instance adds.
    EXPECT_EQ(done.error().display_chain(), "no vxl account found");
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(ShareTest, DownloadAddressIsCheckedAndBounded) {
    struct Case {
        std::string answer;
        bool accepted;
    };
    // Accepted are https and http addresses. Refused are another scheme, a space, a trailing line
    // break, an empty answer and one of more than 9000 characters.
    for (const auto& c : {Case{"https://storage.example/pack?sig=1", true}, Case{"http://127.0.0.1:9/p", true},
                          Case{"ftp://storage.example/pack", false}, Case{"https://storage.example/a b", false},
                          Case{"https://storage.example/\n", false}, Case{"", false},
                          Case{"https://storage.example/" + std::string(9000, 'a'), false}}) {
        // Shortened so that the very long address does not flood the test output.
        SCOPED_TRACE(c.answer.substr(0, 40));
        service.route("POST", "/v1/instance-share/presigned-download-url", FakeResponse::text(c.answer));
        auto address = run(account::get_presigned_download_url(app->account_manager(app), "CODE"));
        EXPECT_EQ(address.ok(), c.accepted);
        if (c.accepted) {
            // An accepted address is passed on unchanged, including its query, which carries the
            // signature.
            EXPECT_EQ(*address, c.answer);
        }
    }
}

}  // namespace
}  // namespace tarnel::exports::test

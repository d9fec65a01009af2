/*
 * Runs the import of an instance by share code end to end against fake HTTP servers.
 * `ShareLibrary` points the app's account service at a server of its own, which answers a code
 * with a download address; that address leads to the fixture's `files` server, which holds the
 * pack. `import_code` drives one import while a second task reads its progress, and can cancel
 * from there. The tests then look at the result, the progress values, the instances made and what
 * is left in the temp folder. `settle()` has to come before the instance names are looked at.
 */
#include "tarnel_app/managers/importer/ShareCodeImport.hpp"

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/account/vxl/InstanceShareError.hpp"
#include "tarnel_app/managers/importer/tests/ImportFixture.hpp"
#include "tarnel_app/managers/settings/tests/CleanupHold.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"

namespace tarnel::importer_test {
namespace {

struct ShareLibrary : ImportLibrary {
    // Stands apart from `files`: this server answers the request for the address, `files` the
    // download itself, so a test can make either step fail alone.
    testkit::FakeHttpServer service{"127.0.0.6"};

    ShareLibrary() {
        // The base class is built first, so `app` exists here. The swap happens before a test body
        // runs, so its imports ask the fake service.
        app->account_manager(app)->account_service = account::clients::VXLAccountTask(*app->web_clients, app->web_client(), service.base_url());
    }

    // The service hands out `address` for every code.
    void hand_out(const std::string& address) {
        // Some tests call this again for a route already set, and rely on the latest answer being
        // the one served.
        service.route("POST", "/v1/instance-share/presigned-download-url", FakeResponse::text(address));
    }

    // `progress` is filled for a failed import too, so a test can tell how far it came.
    struct Outcome {
        Result<void> result = ok();
        std::vector<ImportShareCodeProgress> progress;
    };
    // Runs the import with a reader of its progress; `cancel_after` cancels the
    // token once that many values were read (never when negative).
    Outcome import_code(std::string code, int cancel_after = -1, rt::CancellationToken cancel = {}) {
        // The lambda captures nothing and takes its values as parameters. A coroutine copies its
        // parameters into its frame, while captures would stay in the lambda object, a temporary
        // that may be gone when the coroutine resumes.
        return run([](AppHandle app, std::string code, int cancel_after, rt::CancellationToken cancel) -> rt::Task<Outcome> {
            auto [tx, rx] = rt::Mpsc<ImportShareCodeProgress>::channel(10);
            auto reading = [](rt::Mpsc<ImportShareCodeProgress>::Receiver rx, int cancel_after,
                              rt::CancellationToken cancel) -> rt::Task<std::vector<ImportShareCodeProgress>> {
                std::vector<ImportShareCodeProgress> seen;
                // The loop ends when `recv` gives nothing more. The sender is moved into the
                // import, so the reader is not kept waiting by an end held here.
                while (auto v = co_await rx.recv()) {
                    seen.push_back(*v);
                    // The size is at least 1 at this point, so neither -1 nor 0 ever matches. With
                    // `cancel_after` 2, the cancel comes right after the second value was stored.
                    if (static_cast<int>(seen.size()) == cancel_after) cancel.cancel();
                }
                co_return seen;
            }(std::move(rx), cancel_after, cancel);
            // The reader is set up before the import, as a task of its own, so values are taken
            // while the import is under way and a cancel can hit it midway.
            rt::JoinHandle<std::vector<ImportShareCodeProgress>> reader(std::move(reading), "progress reader");
            Outcome out;
            auto importing = import_instance_share_code_with_progress(app, std::move(code), std::move(tx), cancel);
            out.result = co_await std::move(importing);
            // Joined after the import has ended, so the last values are in the list as well.
            out.progress = co_await reader.join();
            co_return out;
        }(app, std::move(code), cancel_after, std::move(cancel)));
    }
};

TEST(ShareCodeImportTest, DownloadsAndImportsWithProgress) {
    ShareLibrary lib;
    const fs::path pack = lib.sources / "shared.vxlpack";
    write_zip(pack, {{"vxlpack.json", vxlpack_manifest("Shared Pack")}, {"overrides/big.bin", std::string(300000, 'x')}});
    lib.files.route_file("GET", "/files/shared", pack);
    lib.hand_out(lib.files.url("/files/shared"));

    auto out = lib.import_code("CODE1");
    ASSERT_TRUE(out.result.ok()) << out.result.error().display_chain();
    lib.settle();
    // 0 and 5 at the front and 90, 95, 100 at the end make five. How many download values lie
    // between is left open. This must be an ASSERT, since the lines below index the list and step
    // back three from its end.
    ASSERT_GE(out.progress.size(), 5u);
    EXPECT_EQ(out.progress.front(), 0);
    EXPECT_EQ(out.progress[1], 5);
    EXPECT_EQ(std::vector<int>(out.progress.end() - 3, out.progress.end()), (std::vector<int>{90, 95, 100}));
    // Equal neighbours pass as well: progress may repeat a value but not fall.
    EXPECT_TRUE(std::is_sorted(out.progress.begin(), out.progress.end()));
    EXPECT_EQ(lib.instance_names(), (std::vector<std::string>{"Shared Pack"}));
    EXPECT_EQ(lib.setup_of("Shared Pack")["vxlpack"], get(pack));
    EXPECT_TRUE(lib.temp_is_empty());
    const auto asked = lib.service.requests_to("/v1/instance-share/presigned-download-url");
    // One import asks for one address, with the code in the JSON body and no authorization header.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].body, R"({"share_code":"CODE1"})");
    EXPECT_FALSE(asked[0].header("authorization"));
}

// The pack is fetched below `temp` only once a running cache cleanup has ended.
TEST(ShareCodeImportTest, WaitsForACacheCleanupBeforeDownloading) {
    ShareLibrary lib;
    const fs::path pack = lib.sources / "held.vxlpack";
    write_zip(pack, {{"vxlpack.json", vxlpack_manifest("Held Pack")}});
    lib.files.route_file("GET", "/files/held", pack);
    lib.hand_out(lib.files.url("/files/held"));

    auto import_held = [](AppHandle app) -> rt::Task<std::string> {
        auto [tx, rx] = rt::Mpsc<ImportShareCodeProgress>::channel(10);
        // With the receiver closed, no progress value can be delivered; the import has to succeed
        // all the same.
        rx.close();  // nobody reads the progress
        auto importing = import_instance_share_code_with_progress(app, "HELD", std::move(tx), rt::CancellationToken{});
        auto imported = co_await std::move(importing);
        // An error becomes its text and success an empty string, which is why the test below
        // expects an empty outcome.
        co_return imported.ok() ? std::string() : imported.error().display_chain();
    };
    const auto held = tarnel::testing::run_under_cleanup([&](auto task) { return lib.run(std::move(task)); }, lib.app,
                                                         import_held(lib.app));
    EXPECT_TRUE(held.waited);
    EXPECT_EQ(held.outcome, "");
    lib.settle();
    EXPECT_EQ(lib.instance_names(), (std::vector<std::string>{"Held Pack"}));
    EXPECT_TRUE(lib.temp_is_empty());
}

TEST(ShareCodeImportTest, FailuresLeaveNothingBehind) {
    ShareLibrary lib;
    lib.service.route("POST", "/v1/instance-share/presigned-download-url",
                      FakeResponse::json(R"({"error":{"code":"SHARE_NOT_FOUND","message":"gone"}})", 404));
    auto refused = lib.import_code("GONE");
    ASSERT_FALSE(refused.result.ok());
    EXPECT_TRUE(refused.result.error().is<account::clients::InstanceShareError>()) << refused.result.error().display_chain();
    // 0 is reported before the service answers. The 5 that follows in a good run is missing, as no
    // address came back.
    EXPECT_EQ(refused.progress, (std::vector<int>{0}));

    // Codes that hold a path separator or name a folder step are refused before the service is
    // asked. The request count below stays at 1, the one made for "GONE".
    for (const char* code : {"../x", "a/b", ".", ".."}) {
        auto r = lib.import_code(code);
        EXPECT_FALSE(r.result.ok()) << code;
    }
    EXPECT_EQ(lib.service.requests_to("/v1/instance-share/presigned-download-url").size(), 1u);

    struct Case {
        const char* label;
        FakeResponse answer;
        // Left empty where the text of the error is not compared; the import must still fail.
        std::string error;
    };
    // The first case gets through the download, as its text arrives whole, and fails later because
    // it is no pack. The other two fail in the download itself.
    const std::vector<Case> cases{
        {"not a pack", FakeResponse::text("plain text, no zip"), "invalid importable instance index"},
        {"an error status", FakeResponse::with_status(403), ""},
        {"a cut body", [] {
             auto r = FakeResponse::text(std::string(100000, 'z'));
             r.fault = testkit::FakeFault::TruncateBody;
             return r;
         }(), ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own path, "/files/failure0" to "/files/failure2", so no answer of an
        // earlier case can be served again.
        const std::string file = "/files/failure" + std::to_string(n++);
        lib.files.route("GET", file, c.answer);
        lib.hand_out(lib.files.url(file));
        auto r = lib.import_code("CODE");
        ASSERT_FALSE(r.result.ok()) << c.label;
        if (!c.error.empty()) {
            EXPECT_EQ(r.result.error().display(), c.error) << c.label;
        }
        // Checked right after the import returns and without `settle()`, so the temp folder must
        // be empty by the time the failure is reported.
        EXPECT_TRUE(lib.temp_is_empty()) << c.label;
    }
    lib.settle();
    EXPECT_TRUE(lib.instance_names().empty());
}

TEST(ShareCodeImportTest, CancellingLeavesNothingBehind) {
    ShareLibrary lib;
    const fs::path pack = lib.sources / "shared.vxlpack";
    write_zip(pack, {{"vxlpack.json", vxlpack_manifest("Never")}});
    lib.files.route_file("GET", "/files/ok", pack);
    auto hang = FakeResponse::text("x");
    hang.fault = testkit::FakeFault::Hang;
    lib.files.route("GET", "/files/hang", hang);

    struct Case {
        const char* label;
        std::string file;
        // 0 means the token is cancelled before the import begins.
        int cancel_after;  // progress values read before the cancel
    };
    // In the second case the reader takes 0 and 5 and then cancels. The file server hangs, so the
    // import cannot end by finishing the download first.
    const std::vector<Case> cases{
        {"before the address is asked", "ok", 0},
        {"while the server sends nothing", "hang", 2},
    };
    for (const auto& c : cases) {
        lib.hand_out(lib.files.url("/files/" + c.file));
        rt::CancellationToken token;
        // The reader cannot do this one, since it compares the count only after a value has come
        // in.
        if (c.cancel_after == 0) token.cancel();
        auto r = lib.import_code("CODE", c.cancel_after, token);
        ASSERT_FALSE(r.result.ok()) << c.label;
        EXPECT_EQ(r.result.error().display(), "Import cancelled") << c.label;
        EXPECT_TRUE(lib.temp_is_empty()) << c.label;
    }
    lib.settle();
    EXPECT_TRUE(lib.instance_names().empty());
}

// The download covers the range from 5 to 90. Half of it is 5 + 42.5 = 47.5, cut to 47. A body
// longer than announced stays at 90, and a total of 0 gives 90 instead of a division by zero.
TEST(ShareCodeImportTest, DownloadProgressValues) {
    EXPECT_EQ(download_progress(0, 100), 5);
    EXPECT_EQ(download_progress(50, 100), 47);
    EXPECT_EQ(download_progress(100, 100), 90);
    EXPECT_EQ(download_progress(300, 100), 90);  // a body longer than announced
    EXPECT_EQ(download_progress(10, 0), 90);
}

}  // namespace
}  // namespace tarnel::importer_test

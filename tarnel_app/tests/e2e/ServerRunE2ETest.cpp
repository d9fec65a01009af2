// A server's run through the real binary where it meets the service's bounds:
// a server that prints huge lines costs the service little memory and its
// console frames stay small; a start that waits for a Java download holds
// nothing that a kill, a stop or a deletion needs.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "tarnel_app/tests/e2e/ServerService.hpp"
#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"

namespace tarnel::testing {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The "VmRSS" or "VmHWM" figure of a process, in bytes.
std::size_t memory_of(int pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Starts the peak figure (VmHWM) afresh at the present size; false where the system does not let us.
bool reset_peak(int pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// A sanitized service keeps freed memory in quarantine (256 MiB by default),
// which is no memory the service holds: a small one lets its figures show what it does hold.
std::vector<std::pair<std::string, std::string>> small_quarantine() {
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    if (!asan.empty()) asan += ":";
    return {{"ASAN_OPTIONS", asan + "quarantine_size_mb=16:thread_local_quarantine_size_kb=256"}};
}

// 2000 lines of 128 KiB with one console subscriber: the service grows by at
// most 64 MiB, no frame passes 16 MiB, each huge line is shown cut, and the
// console still follows the server afterwards.
TEST(ServerRunE2E, AServerPrintingHugeLinesKeepsTheServiceAndItsConsoleFramesSmall) {
    ServerService s(small_quarantine());
    const int id = s.runnable("loud");
    ASSERT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
    auto console = s.svc->websocket("/server/log?id=" + std::to_string(id));
    ASSERT_TRUE(console.read(10s));

    const int pid = s.svc->pid();
    const std::size_t before = memory_of(pid, "VmRSS");
    const bool peak_reset = reset_peak(pid);
    std::atomic<bool> flooding{true};
    std::atomic<std::size_t> sampled{before};
    std::thread sampler([&] {
        while (flooding) {
            sampled = std::max(sampled.load(), memory_of(pid, "VmRSS"));
            std::this_thread::sleep_for(10ms);
        }
    });

    for (const char* command : {"lines 2000 131072", "hello"})
        EXPECT_EQ(s.data(s.mutation("server.sendConsoleCommand", {{"id", id}, {"command", command}})), nullptr);
    std::size_t largest = 0, frames = 0;
    std::string last;
    while (last.find("got: hello") == std::string::npos) {
        auto frame = console.read(120s);
        ASSERT_TRUE(frame) << "the console stream stopped after " << frames << " frames";
        largest = std::max(largest, frame->size());
        ++frames;
        last = std::move(*frame);
    }
    flooding = false;
    sampler.join();
    const std::size_t peak = std::max(sampled.load(), peak_reset ? memory_of(pid, "VmHWM") : 0);

    EXPECT_LE(largest, 16 * kMiB) << frames << " frames";
    EXPECT_LE(peak - std::min(peak, before), 64 * kMiB) << "from " << before / kMiB << " MiB";
    const json lines = json::parse(last);
    ASSERT_TRUE(lines.is_array());
    EXPECT_EQ(lines.back(), "got: hello");
    const std::string cut = std::string(8192, 'x') + " [\u2026 line cut]";
    EXPECT_EQ(lines[lines.size() - 2], cut);
    EXPECT_GT(lines.size(), 100u) << "the newest lines stay";
    EXPECT_EQ(s.data(s.mutation("server.killServer", id)), nullptr);
}

// A start whose Java comes from a vendor that trickles its archive: the server
// is starting and the download a visual task; a kill, a stop and a deletion
// each answer at once, cancel the start (its call fails) and leave the server
// stopped, or gone with its folder.
TEST(ServerRunE2E, AStartWaitingForAJavaDownloadIsCancelledByAKillAStopOrADeletion) {
    java::test::FakeAzul azul;
    TempDir scratch;
    const fs::path archive = scratch.path() / "zulu8.zip";
    put_file(archive, "not read: the route below answers");
    azul.packages.push_back({"u8", "zulu8-linux_x64.zip", {8, 0, 302}, archive, std::nullopt});
    azul.serve();
    azul.server.route("GET", "/files/zulu8-linux_x64.zip", FakeResponse::text(std::string(4 * kMiB, 'z')))
        .fault(testkit::FakeFault::Trickle);
    ServerService s({{"TARNEL_AZUL_API_BASE", azul.server.base_url()}});

    for (const std::string ending : {"killServer", "stopServer", "deleteServer"}) {
        SCOPED_TRACE(ending);
        const std::string name = "waiting-" + ending;
        const int id = s.runnable(name);
        const fs::path folder = s.server_dir(name);
        // Forge for 1.16.5 needs a Java 8 before update 312, which only the vendor has.
        exec_sql(s.dir.path(), "UPDATE Server SET gameVersion = '1.16.5', modloaderType = 'forge' WHERE id = " +
                                   std::to_string(id));
        auto start = std::async(std::launch::async, [&] { return s.mutation("server.startServer", id); });
        auto download_task = [&] {
            for (const auto& task : s.data(s.query("vtask.getTasks")))
                if (task["name"] == json({{"translation", "InstanceTaskLaunchDownloadJava"}}))
                    return true;
            return false;
        };
        ASSERT_TRUE(testkit::eventually(download_task, 30s, 20ms)) << s.data(s.query("vtask.getTasks")).dump();
        EXPECT_EQ(s.status(id), "starting");

        const auto began = std::chrono::steady_clock::now();
        const json answer = s.mutation("server." + ending, id);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
        EXPECT_EQ(s.data(answer), nullptr);
        ASSERT_EQ(start.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(s.error_text(start.get(), "server.startServer"), "The server's start was cancelled");
        EXPECT_TRUE(testkit::eventually([&] { return !download_task(); }, 10s, 20ms)) << "the task ends with the start";
        if (ending == "deleteServer") {
            EXPECT_EQ(s.error_text(s.query("server.getServerDetails", id), "server.getServerDetails"), "Server not found");
            EXPECT_FALSE(fs::exists(folder));
        } else {
            EXPECT_EQ(s.status(id), "stopped");
            EXPECT_FALSE(fs::exists(folder / "server" / "starts.txt")) << "no process was started";
        }
    }
}

}  // namespace
}  // namespace tarnel::testing

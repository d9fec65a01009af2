// One service per runtime folder, through the real binary, whatever the UI
// that starts it and the lock's record go through: a UI that dies at any
// moment, behind any wrapper, leaves no service behind that keeps the folder,
// a start that meets a service still stopping waits for it, one beside a
// service that runs normally is refused at once, and no change to the record
// lets a second service in.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/FolderLock.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/StandInUi.hpp"
#include "tarnel_core/Json.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing::folder_e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Past the start of a service that waits for the folder and then starts,
// measured from the moment the UI went.
constexpr auto kReadyAfterTheUi = 15s;
// A start beside a service that runs normally ends within this of its spawn.
constexpr auto kRefusedWithin = 2s;
const std::string kReady = "_STATUS_:READY|";
const std::string kWaiting = "Waiting up to ";

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Folder {
    TempDir dir;
    testkit::FakeHttpServer product;
    fs::path record = dir.path() / "tarnel.lock";

    std::vector<std::string> args() const {
        return {"--runtime_path", dir.path().string(), "--base_api", product.base_url()};
    }
    ServiceProcess::Options ready(std::chrono::milliseconds within = 30s) const {
        return {.args = args(), .ready_timeout = within};
    }
    ServiceProcess::Options waiting() const { return {.args = args(), .wait_ready = false}; }
    ServiceProcess::Options started_by_ui(std::vector<std::string> ui) const {
        return {.args = args(), .env = {{kStandInUiOutput, output.string()}}, .wait_ready = false,
                .starter = std::move(ui)};
    }
    // Where a stand-in UI that keeps the service's output in a file puts it, outside the folder.
    TempDir outside;
    fs::path output = outside.path() / "service.out";
    // The names of the instances the service lists.
    static std::vector<std::string> instances(const ServiceProcess& svc) {
        const Json listed = Json::parse(svc.request("GET", "/rspc/instance.getAllInstances").body)["result"];
        std::vector<std::string> names;
        for (const auto& i : listed["data"]) names.push_back(i["name"].get<std::string>());
        return names;
    }
    static void stop(ServiceProcess& svc) {
        ASSERT_EQ(::kill(svc.pid(), SIGTERM), 0);
        EXPECT_EQ(svc.wait_exit(60s), std::optional<int>(0)) << svc.stderr_text();
    }
    // The end of the line saying that a start waits for the service holding the folder.
    std::string waiting_line(std::optional<int> holder) const {
        return " s for the service that is stopping on the runtime folder \"" + fs::canonical(dir.path()).string() +
               "\"" + (holder ? " (process " + std::to_string(*holder) + ")" : "") + "\n";
    }
    // The line of a start refused beside the service `holder`, which runs normally.
    std::string refusal(int holder) const {
        return "The runtime folder \"" + fs::canonical(dir.path()).string() + "\" is in use by another service (process " +
               std::to_string(holder) + "); only one service runs on a runtime folder at a time\n";
    }
    // A start beside the service `holder` ends at once with status 101, naming it, without a word of waiting.
    // `ended`: when it was seen to have ended, when the caller has waited for that already.
    void expect_refused(ServiceProcess& start, std::chrono::steady_clock::time_point spawned, int holder,
                        std::optional<std::chrono::steady_clock::time_point> ended = std::nullopt) const {
        EXPECT_EQ(start.wait_exit(30s), std::optional<int>(101));
        EXPECT_LT(ended.value_or(std::chrono::steady_clock::now()) - spawned, kRefusedWithin);
        const auto err = start.wait_for_stderr(refusal(holder), 5s);
        EXPECT_NE(err.find(refusal(holder)), std::string::npos) << err;
        EXPECT_EQ(err.find(kWaiting), std::string::npos) << err;
        EXPECT_EQ(start.count_lines("_STATUS_:"), 0u);
    }
};

bool ready(ServiceProcess& svc, std::chrono::milliseconds within) {
    return svc.wait_for_line([](const std::string& l) { return l.starts_with(kReady); }, within).has_value();
}

// A UI that dies at any moment after it started the service, itself or
// through a `sh -c` that stays, leaves the folder usable: the service it
// started ends, and the UI's next start gets a READY service within 15 s, the
// library as it was. This process adopts the orphans, as a desktop session's
// service manager does: a service whose UI died before its first statement
// has a parent that never ends.
// The next start on `f`'s folder, READY within `within`; none (the failure
// added) when it is not, every service left on the folder killed so that the
// next case starts from an idle folder.
std::unique_ptr<ServiceProcess> next_start(const Folder& f, std::chrono::milliseconds within) {
    try {
        return std::make_unique<ServiceProcess>(f.dir.path(), f.ready(within));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    for (const pid_t left : services_on(f.dir.path())) ::kill(left, SIGKILL);
    testkit::eventually([&] { return services_on(f.dir.path()).empty(); }, 10s, 20ms);
    return nullptr;
}

TEST(OneServicePerFolderE2E, AUiThatDiesAtAnyMomentLeavesTheFolderUsable) {
    const Folder f;
    {
        ServiceProcess made(f.dir.path(), f.ready());
        const auto created = made.request("POST", "/rspc/instance.createInstance", {{"content-type", "application/json"}},
                                          R"({"name":"Kept","use_loaded_icon":false,"notes":"","icon_url":null,
                                              "version":{"Version":{"Standard":{"release":"1.20.1","modloaders":[]}}}})");
        ASSERT_EQ(Json::parse(created.body)["result"]["type"], "response") << created.body;
        Folder::stop(made);
    }
    const AdoptOrphans adopting;
    for (const auto how : {StartedThrough::Direct, StartedThrough::Sh}) {
        for (const auto lifetime : {0ms, 1ms, 3ms, 10ms, 30ms}) {
            SCOPED_TRACE((how == StartedThrough::Sh ? "through sh, " : "") + std::to_string(lifetime.count()) + " ms");
            ServiceProcess ui(f.dir.path(), f.started_by_ui(stand_in_ui(lifetime, how)));
            const auto started = started_by(ui);
            ASSERT_TRUE(started);
            ASSERT_EQ(ui.wait_exit(10s), std::optional<int>(0));
            std::unique_ptr<ServiceProcess> next;
            try {
                next = std::make_unique<ServiceProcess>(f.dir.path(), f.ready(kReadyAfterTheUi));
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            const auto ended = wait_exit_of(*started, 60s);
            if (!ended) ::kill(*started, SIGKILL);  // so that it outlives neither the test nor its folder
            EXPECT_EQ(ended, std::optional<int>(0)) << "the service the UI started ends";
            if (!next) {
                (void)wait_exit_of(*started, 10s);
                continue;
            }
            EXPECT_EQ(services_on(f.dir.path()), std::vector<pid_t>{next->pid()});
            EXPECT_EQ(Folder::instances(*next), std::vector<std::string>{"Kept"});
            Folder::stop(*next);
        }
    }
}

// A UI killed after READY, whose service's output goes through a wrapper
// that stays (`| cat`, `2>&1 | tee`), whether it leads its process group or
// not: the service it started ends, and the next start is READY within 15 s,
// the only service on the folder. A UI that does not lead its group leaves
// only the wrapper's failure at the service's next line feed to tell.
TEST(OneServicePerFolderE2E, AUiBehindAWrapperKilledAfterReadyLeavesTheFolderUsable) {
    const Folder f;
    for (const auto how : {StartedThrough::Cat, StartedThrough::Tee}) {
        for (const bool leads_group : {false, true}) {
            SCOPED_TRACE(std::string(how == StartedThrough::Cat ? "| cat" : "2>&1 | tee") +
                         (leads_group ? ", the UI leads its group" : ""));
            ServiceProcess ui(f.dir.path(), f.started_by_ui(stand_in_ui(std::nullopt, how, leads_group ? UiGroup::Led : UiGroup::Inherited)));
            ASSERT_TRUE(ready(ui, 30s)) << ui.stderr_text();
            const auto first = services_on(f.dir.path());
            ASSERT_EQ(first.size(), 1u);
            ASSERT_EQ(::kill(ui.pid(), SIGKILL), 0);
            ASSERT_TRUE(ui.wait_exit(10s));
            const auto next = next_start(f, kReadyAfterTheUi);
            if (!next) continue;
            EXPECT_EQ(services_on(f.dir.path()), std::vector<pid_t>{next->pid()});
            Folder::stop(*next);
        }
    }
}

// A starter that writes the service's output to a file and ends at once
// (before the service's first statement, or just after): the next start is
// READY within 15 s, the only service on the folder. One that the starter
// leaves in a session of its own, its parent gone, sees no sign of its
// starter at all: the next start asks it to stop.
TEST(OneServicePerFolderE2E, AStarterWritingTheOutputToAFileThatEndsAtOnceLeavesTheFolderUsable) {
    const Folder f;
    for (const auto how : {StartedThrough::File, StartedThrough::Detached}) {
        for (const auto lifetime : {0ms, 1ms, 3ms, 10ms}) {
            SCOPED_TRACE(std::string(how == StartedThrough::File ? "to a file" : "detached") + ", " +
                         std::to_string(lifetime.count()) + " ms");
            fs::remove(f.output);
            ServiceProcess ui(f.dir.path(), f.started_by_ui(stand_in_ui(lifetime, how, UiGroup::Led)));
            ASSERT_TRUE(started_by(ui));
            ASSERT_EQ(ui.wait_exit(10s), std::optional<int>(0));
            if (how == StartedThrough::Detached) {
                // Serving, with nobody to tell it that its starter has gone.
                ASSERT_TRUE(testkit::eventually([&] { return slurp(f.output).find(kReady) != std::string::npos; }, 30s,
                                                20ms))
                    << slurp(f.output);
            }
            const auto started = std::chrono::steady_clock::now();
            const auto next = next_start(f, kReadyAfterTheUi);
            if (!next) continue;
            EXPECT_LT(std::chrono::steady_clock::now() - started, kReadyAfterTheUi);
            EXPECT_EQ(services_on(f.dir.path()), std::vector<pid_t>{next->pid()});
            Folder::stop(*next);
        }
    }
}

// A UI whose process group lost its leader before the UI started the service
// (a launcher script that started it and ended) keeps its service: the
// service serves for as long as the UI lives, and ends with it.
TEST(OneServicePerFolderE2E, AUiWhoseLauncherEndedKeepsItsService) {
    const Folder f;
    const AdoptOrphans adopting;
    ServiceProcess launcher(f.dir.path(), f.started_by_ui(stand_in_ui(std::nullopt, StartedThrough::Direct,
                                                                      UiGroup::Orphaned)));
    EXPECT_EQ(launcher.wait_exit(10s), std::optional<int>(0));
    ASSERT_TRUE(ready(launcher, 30s)) << launcher.stderr_text();
    const auto service = services_on(f.dir.path());
    ASSERT_EQ(service.size(), 1u);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(services_on(f.dir.path()), service) << launcher.stderr_text();
    // The UI is the service's parent; its end ends the service.
    std::ifstream status("/proc/" + std::to_string(service.front()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(status)), {});
    const auto fields = stat.substr(stat.rfind(')') + 2);
    const pid_t ui = static_cast<pid_t>(std::stoi(fields.substr(fields.find(' ') + 1)));
    ASSERT_GT(ui, 1);
    ASSERT_EQ(::kill(ui, SIGKILL), 0);
    EXPECT_EQ(wait_exit_of(ui, 10s), std::optional<int>(128 + SIGKILL));
    EXPECT_EQ(wait_exit_of(service.front(), 60s), std::optional<int>(0));
}

// Three starts at once on a new folder: one serves, and the others end at
// once with status 101, naming it (its record is in place by then), whether
// or not it is ready by then.
TEST(OneServicePerFolderE2E, OfThreeStartsAtOnceOneServesAndTheOthersAreRefusedNamingIt) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const Folder f;
        const auto spawned = std::chrono::steady_clock::now();
        ServiceProcess a(f.dir.path(), f.waiting()), b(f.dir.path(), f.waiting()), c(f.dir.path(), f.waiting());
        ServiceProcess* all[] = {&a, &b, &c};
        const auto ended = [&] { return std::count_if(std::begin(all), std::end(all), [](auto* s) { return !s->running(); }); };
        testkit::eventually([&] { return ended() >= 2; }, 30s, 10ms);
        const auto two_ended = std::chrono::steady_clock::now();
        ServiceProcess* winner = nullptr;
        for (auto* start : all)
            if (start->running()) winner = start;
        ASSERT_NE(winner, nullptr) << a.stderr_text() << b.stderr_text() << c.stderr_text();
        ASSERT_TRUE(ready(*winner, 30s)) << winner->stderr_text();
        for (auto* start : all)
            if (start != winner) f.expect_refused(*start, spawned, winner->pid(), two_ended);
        EXPECT_EQ(services_on(f.dir.path()), std::vector<pid_t>{winner->pid()});
    }
}

// A second start beside a service that runs normally (a launcher opened
// twice) ends at once with status 101, naming the folder and the service that
// holds it, and touches nothing meanwhile: it neither empties `temp` under the
// first one nor writes a log. The first one answered it: its record says that
// it looked for its starter since the second was spawned.
TEST(OneServicePerFolderE2E, ASecondStartBesideARunningServiceIsRefusedAtOnceAndTouchesNothing) {
    const Folder f;
    ServiceProcess first(f.dir.path(), f.ready());
    const fs::path in_use = f.dir.path() / "temp" / "a-download-of-the-first";
    std::ofstream(in_use) << "part";
    auto entries = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto logs = entries(f.dir.path() / "__vxl_logs__");

    const auto spawned = std::chrono::steady_clock::now();
    const auto spawned_on_the_boot = platform::boot_time_now();
    ServiceProcess second(f.dir.path(), f.waiting());
    f.expect_refused(second, spawned, first.pid());
    const std::string record = slurp(f.record);
    const std::string head = std::to_string(first.pid()) + "\nrunning\n";
    ASSERT_TRUE(record.starts_with(head)) << record;
    const auto looked = record.substr(record.find('\n', head.size()) + 1);
    ASSERT_FALSE(looked.empty()) << record;
    EXPECT_GE(std::stoll(looked), spawned_on_the_boot.count()) << record;
    EXPECT_EQ(slurp(in_use), "part");
    EXPECT_EQ(entries(f.dir.path() / "__vxl_logs__"), logs) << "no log file of the second start";
    EXPECT_EQ(first.request("GET", "/health", {}, {}, false).status, 200u);
}

// A start that waits for the folder (its holder not named: its record is
// gone) and whose UI dies meanwhile ends there: it has nobody to serve, and
// the folder stays the first service's.
TEST(OneServicePerFolderE2E, AStartWhoseUiDiesWhileItWaitsEndsWithoutTouchingTheFolder) {
    const Folder f;
    ServiceProcess first(f.dir.path(), f.ready());
    fs::remove(f.record);
    const AdoptOrphans adopting;
    ServiceProcess ui(f.dir.path(), f.started_by_ui(stand_in_ui(5000ms)));
    const auto started = started_by(ui);
    ASSERT_TRUE(started);
    const std::string line = f.waiting_line(std::nullopt);
    EXPECT_NE(ui.wait_for_stderr(line, 10s).find(line), std::string::npos) << ui.stderr_text();
    const auto ended = wait_exit_of(*started, 30s);
    if (!ended) ::kill(*started, SIGKILL);
    EXPECT_EQ(ended, std::optional<int>(0));
    const std::string gone = "The program that started the service has ended while it waited for the runtime folder";
    EXPECT_NE(ui.wait_for_stderr(gone, 5s).find(gone), std::string::npos) << ui.stderr_text();
    EXPECT_FALSE(fs::exists(f.record)) << "the waiting start wrote nothing";
    EXPECT_EQ(services_on(f.dir.path()), std::vector<pid_t>{first.pid()});
}

// The folder's lock is not its record: a record deleted or replaced while a
// service runs, or a hard link to a user's file or a directory in its place
// before the start, lets no second service run beside it. A second start
// that cannot name the first waits and gets the folder once the first has
// stopped; one that names it is refused at once, and the start after the
// first has stopped gets the folder. The user's file keeps what it held.
TEST(OneServicePerFolderE2E, NothingDoneToTheRecordLetsASecondServiceIn) {
    struct Case {
        const char* name;
        std::function<void(const Folder&)> before, while_running;
        bool named;  // the second start names the first
    } cases[] = {
        {"deleted", {}, [](const Folder& f) { fs::remove(f.record); }, false},
        {"replaced", {}, [](const Folder& f) {
             std::ofstream(f.dir.path() / "other") << "1\n";
             fs::rename(f.dir.path() / "other", f.record);
         }, false},
        {"a hard link to a user's file", [](const Folder& f) {
             std::ofstream(f.dir.path() / "notes.txt") << "my notes\n";
             fs::create_hard_link(f.dir.path() / "notes.txt", f.record);
         }, {}, true},
        {"a directory in its place", [](const Folder& f) { fs::create_directory(f.record); }, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder f;
        if (c.before) c.before(f);
        ServiceProcess first(f.dir.path(), f.ready());
        if (c.while_running) c.while_running(f);

        const auto spawned = std::chrono::steady_clock::now();
        auto second = std::make_unique<ServiceProcess>(f.dir.path(), f.waiting());
        if (c.named) {
            f.expect_refused(*second, spawned, first.pid());
            Folder::stop(first);
            second = std::make_unique<ServiceProcess>(f.dir.path(), f.waiting());
        } else {
            const std::string line = f.waiting_line(std::nullopt);
            const auto err = second->wait_for_stderr(line, 10s);
            EXPECT_NE(err.find(line), std::string::npos) << err;
            EXPECT_EQ(second->count_lines(kReady), 0u);
            Folder::stop(first);
        }
        EXPECT_TRUE(ready(*second, kReadyAfterTheUi)) << second->stderr_text();
        EXPECT_EQ(services_on(f.dir.path()), std::vector<pid_t>{second->pid()});
        if (fs::exists(f.dir.path() / "notes.txt")) {
            EXPECT_EQ(slurp(f.dir.path() / "notes.txt"), "my notes\n");
        }
        if (fs::is_regular_file(f.record)) {
            EXPECT_TRUE(slurp(f.record).starts_with(std::to_string(second->pid()) + "\nrunning\n")) << slurp(f.record);
        }
    }
}

}  // namespace
}  // namespace tarnel::testing::folder_e2e

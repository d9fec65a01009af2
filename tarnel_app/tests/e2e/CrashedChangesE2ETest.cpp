// Every change of several places, cut short by a kill of the service
// (SIGKILL) at a random moment of the change, through the real binary: after
// the next start every place of the change (the listing, the details, the
// files, the folder names, the row's copies) shows the state before it or the
// state after it, and no kept, removed or temporary copy is left beside a file.
//
// The two states of each change are learned from the change run whole (and
// reset whole) before the kills, so a case names only where to look. The kill
// moments are drawn from a seeded generator (the seed is printed;
// TARNEL_CRASH_SEED replays one) across the change's measured duration.

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <random>

#include "tarnel_app/tests/e2e/ServerService.hpp"

namespace tarnel::testing {
namespace {

constexpr int kRounds = 20;

const std::vector<std::string_view> kCopySuffixes = {".__vxl_kept~", ".__vxl_removed~", ".__vxl_tmp~"};

json new_instance(const std::string& name) {
    return {{"name", name},          {"use_loaded_icon", false}, {"notes", ""}, {"icon_url", nullptr},
            {"version", {{"Version", {{"Standard", {{"release", "1.20.1"}, {"modloaders", json::array()}}}}}}}};
}

// Entry names below `root`, sorted, folders marked with a trailing "/".
json names_below(const fs::path& root) {
    json out = json::array();
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        names.push_back(fs::relative(it->path(), root).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
    std::sort(names.begin(), names.end());
    for (auto& n : names) out.push_back(std::move(n));
    return out;
}

// instance.json without its time stamps.
json instance_json(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder / "instance.json", ec)) return "<none>";
    json j = json::parse(slurp_file(folder / "instance.json"), nullptr, false);
    if (j.is_object()) {
        j.erase("date_created");
        j.erase("date_updated");
        j.erase("created_at");
        j.erase("updated_at");
    }
    return j;
}

struct Crashable : ServerService {
    std::mt19937 rng;
    std::size_t instances = 0;  // listed after a start

    explicit Crashable(unsigned seed) : rng(seed) {}

    fs::path instances_dir() const { return dir.path() / "instances"; }

    int instance(const std::string& name) {
        const int id = data(mutation("instance.createInstance", new_instance(name))).get<int>();
        ++instances;
        return id;
    }
    // The listed instance of that id, or null.
    json listed_instance(int id) const {
        for (const auto& i : data(query("instance.getAllInstances")))
            if (i["id"] == id) return i;
        return nullptr;
    }
    json listed_server(int id) const {
        for (const auto& s : data(query("server.getAllServers")))
            if (s["id"] == id) return s;
        return nullptr;
    }

    // Starts the service again and waits until it lists the library.
    void restart() {
        start_service();
        EXPECT_TRUE(testkit::eventually([&] { return data(query("instance.getAllInstances")).size() >= instances; }, 30s,
                                        20ms))
            << "the instances were not listed again";
    }

    // The copies a change may leave beside a file, anywhere in the library.
    std::vector<std::string> copies() const {
        std::vector<std::string> out;
        for (const char* root : {"instances", "servers", "managed_javas"}) {
            std::error_code ec;
            if (!fs::exists(dir.path() / root, ec)) continue;
            for (auto it = fs::recursive_directory_iterator(dir.path() / root); it != fs::recursive_directory_iterator(); ++it)
                for (auto suffix : kCopySuffixes)
                    if (it->path().filename().string().ends_with(suffix)) out.push_back(it->path().string());
        }
        std::error_code ec;
        if (fs::exists(dir.path() / "change_journals", ec))
            for (const auto& e : fs::directory_iterator(dir.path() / "change_journals"))
                out.push_back(e.path().string());
        return out;
    }
};

// One change: its request from the state before to the state after, the
// request (or the work) that puts the state before back, and its places.
struct Change {
    std::string name;
    std::function<void(Crashable&)> setup;
    std::function<std::pair<std::string, json>(Crashable&)> forward;
    std::function<void(Crashable&)> reset;
    std::function<json(Crashable&)> places;
};

// A request that must succeed.
void run_whole(Crashable& w, const std::pair<std::string, json>& call) {
    const json answer = w.mutation(call.first, call.second);
    ASSERT_EQ(answer["type"], "response") << call.first << " " << call.second.dump() << ": " << answer.dump();
}

std::vector<Change> changes() {
    std::vector<Change> out;

    // A rename moves the folder and rewrites instance.json before the row.
    auto renamed = std::make_shared<int>(0);
    out.push_back(Change{
        "instance rename",
        [renamed](Crashable& w) { *renamed = w.instance("Alpha"); },
        [renamed](Crashable&) {
            return std::pair<std::string, json>{
                "instance.updateInstance",
                {{"instance", *renamed}, {"name", {{"Set", "Beta"}}}, {"notes", {{"Set", "renamed"}}},
                 {"memory", {{"Set", {{"min_mb", 1024}, {"max_mb", 4096}}}}}}};
        },
        [renamed](Crashable& w) {
            run_whole(w, {"instance.updateInstance",
                          {{"instance", *renamed}, {"name", {{"Set", "Alpha"}}}, {"notes", {{"Set", ""}}},
                           {"memory", {{"Set", nullptr}}}}});
        },
        [renamed](Crashable& w) {
            const json details = w.data(w.query("instance.getInstanceDetails", *renamed));
            const json listed = w.listed_instance(*renamed);
            json folders = json::array();
            json files = json::object();
            for (const auto& e : fs::directory_iterator(w.instances_dir())) {
                folders.push_back(e.path().filename().string());
                files[e.path().filename().string()] = instance_json(e.path());
            }
            std::sort(folders.begin(), folders.end());
            return json{{"listed name", listed.is_null() ? json(nullptr) : listed["name"]},
                        {"details name", details["name"]},
                        {"details notes", details["notes"]},
                        {"details memory", details["memory"]},
                        {"folders", folders},
                        {"instance.json", files}};
        }});

    // The properties are written to server.properties, then the row's copies.
    auto hosted = std::make_shared<int>(0);
    auto reset_properties = [hosted](Crashable& w) {
        run_whole(w, {"server.updateServerProperties",
                      {{"id", *hosted},
                       {"properties", {{"motd", "A Minecraft Server"}, {"max-players", "20"}, {"server-port", "25565"}}}}});
    };
    out.push_back(Change{
        "server properties",
        [hosted, reset_properties](Crashable& w) {
            *hosted = w.create("Hosted");
            reset_properties(w);
        },
        [hosted](Crashable&) {
            return std::pair<std::string, json>{
                "server.updateServerProperties",
                {{"id", *hosted}, {"properties", {{"motd", "changed"}, {"max-players", "7"}, {"server-port", "25570"}}}}};
        },
        reset_properties,
        [hosted](Crashable& w) {
            const json listed = w.listed_server(*hosted);
            const json details = w.details(*hosted);
            const json file = w.data(w.query("server.getServerProperties", *hosted));
            auto pick = [](const json& j, std::initializer_list<const char*> keys) {
                json o = json::object();
                for (const char* k : keys) o[k] = j.contains(k) ? j[k] : json("<absent>");
                return o;
            };
            return json{{"listed", pick(listed, {"port", "motd", "maxPlayers", "max_players"})},
                        {"details", pick(details, {"port", "motd", "maxPlayers", "max_players"})},
                        {"server.properties", pick(file, {"motd", "max-players", "server-port"})},
                        {"files", names_below(w.server_dir("Hosted") / "server")}};
        }});

    return out;
}

unsigned seed_of_run() {
    if (const char* s = std::getenv("TARNEL_CRASH_SEED")) return static_cast<unsigned>(std::stoul(s));
    return std::random_device{}();
}

class CrashedChanges : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CrashedChanges, EveryPlaceShowsTheStateBeforeOrAfter) {
    const Change change = changes()[GetParam()];
    const unsigned seed = seed_of_run();
    std::cout << "[ seed ] " << change.name << ": TARNEL_CRASH_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    Crashable w(seed);
    change.setup(w);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The two states, and how long the change takes whole.
    const json before = change.places(w);
    std::chrono::nanoseconds longest{0};
    json after;
    for (int i = 0; i < 2; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run_whole(w, change.forward(w));
        longest = std::max(longest, std::chrono::steady_clock::now() - t0);
        after = change.places(w);
        change.reset(w);
        ASSERT_EQ(change.places(w), before) << change.name << ": the reset does not give the state before back";
    }
    ASSERT_NE(before, after) << change.name << ": the change shows in none of its places";
    w.restart();
    ASSERT_EQ(change.places(w), before) << change.name << ": a restart alone changes a place";

    std::uniform_int_distribution<std::int64_t> moment(0, longest.count() * 5 / 4);
    int old_state = 0, new_state = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto delay = std::chrono::nanoseconds(moment(w.rng));
        const auto call = change.forward(w);
        auto answer = std::async(std::launch::async, [&w, call] {
            try {
                return w.mutation(call.first, call.second);
            } catch (const std::exception&) {
                return json(nullptr);
            }
        });
        std::this_thread::sleep_for(delay);
        ASSERT_EQ(::kill(w.svc->pid(), SIGKILL), 0);
        (void)w.svc->wait_exit(30s);
        (void)answer.get();
        w.restart();
        const json seen = change.places(w);
        const std::string when = change.name + ", round " + std::to_string(round) + ", killed after " +
                                 std::to_string(delay.count() / 1000) + " us";
        if (seen == before) {
            ++old_state;
        } else if (seen == after) {
            ++new_state;
            change.reset(w);
        } else {
            ADD_FAILURE() << when << ": neither before nor after.\nbefore: " << before.dump(1) << "\nafter: " << after.dump(1)
                          << "\nseen: " << seen.dump(1);
            return;
        }
        EXPECT_EQ(w.copies(), std::vector<std::string>{}) << when;
        if (::testing::Test::HasFailure()) return;
    }
    std::cout << "[ kills ] " << change.name << ": " << old_state << " before, " << new_state << " after" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(EveryChange, CrashedChanges, ::testing::Range<std::size_t>(0, changes().size()),
                         [](const auto& info) {
                             std::string n = changes()[info.param].name;
                             for (auto& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace tarnel::testing

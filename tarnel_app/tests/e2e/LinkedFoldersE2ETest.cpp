// What the service removes, empties or moves is a real folder of its own,
// through the real binary: for each of its removals, a symbolic link at the
// folder it acts on, at the folder above it, or inside it, points to a
// sentinel folder outside the runtime folder. The sentinel keeps every file,
// and the operation is done on the real folder (a link removed as a link) or
// refused with a clear error. The start makes each folder of the layout that
// is a link or a file a real folder before it cleans or writes anything.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tarnel_app/tests/e2e/ServerService.hpp"
#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing::linked_folders {
namespace {

// Every entry below `root` with what it holds: a file's text, a link's target.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) out[rel] = slurp_file(it->path());
        else out[rel] = "<dir>";
    }
    return out;
}

bool gone(const fs::path& p) {
    std::error_code ec;
    return !fs::exists(fs::symlink_status(p, ec));
}

// A folder beside the runtime folder that nothing the service does may change.
struct Sentinel {
    TempDir base;
    fs::path root = base.path() / "sentinel";
    std::map<std::string, std::string> before;

    Sentinel() {
        put_file(root / "note.txt", "the user's note");
        put_file(root / "elsewhere" / "mods" / "kept.jar", "kept");
        put_file(root / "elsewhere" / "saves" / "world" / "level.dat", "level");
    }
    // A copy of `folder` inside the sentinel, under `name`.
    fs::path copy_in(const fs::path& folder, const std::string& name) const {
        fs::copy(folder, root / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        return root / name;
    }
    void seal() { before = tree_of(root); }
    void expect_intact(const std::string& when) const {
        EXPECT_EQ(tree_of(root), before) << when << ": the sentinel outside the runtime folder changed";
    }
};

// Where the link stands, for a removal of `runtime/<layout>/<folder>`.
enum class Place { AtTheFolder, Inside, AtTheParent };

const char* name_of(Place p) {
    switch (p) {
        case Place::AtTheFolder: return "a link at the folder";
        case Place::Inside: return "links inside the folder";
        case Place::AtTheParent: return "a link at the folder above";
    }
    return "?";
}

// The service's data home, which holds the trash, and the vendor of managed Javas.
struct Outside {
    TempDir xdg;
    java::test::FakeAzul azul;
    TempDir archives;

    Outside() {
        const fs::path archive = archives.path() / "zulu17.zip";
        java::test::write_zip(archive, java::test::fake_runtime("zulu17", "17.0.9"));
        azul.packages.push_back({"u17", "zulu17-linux_x64.zip", {17, 0, 9}, archive, java::test::sha256_of(archive)});
        azul.serve();
    }
};

struct World : Outside, ServerService {
    Sentinel sentinel;

    World()
        : ServerService({{"XDG_DATA_HOME", xdg.path().string()}, {"TARNEL_AZUL_API_BASE", azul.server.base_url()}}) {}

    fs::path runtime() const { return dir.path(); }
};

// One removal of the service: what it acts on, and how it is asked for.
struct Target {
    fs::path folder;  // the folder removed or emptied
    int id = 0;
    std::string java_id;
};

struct Site {
    const char* name;
    const char* layout;  // the folder of the layout above the target
    std::function<Target(World&, const std::string& name)> make;
    // Asks for the removal; whether the service answered it done (a deletion
    // in the background: once it is seen done, or failed in the log).
    std::function<bool(World&, const Target&)> act;
    // Whether the target is gone once done, or emptied and kept (a link in its place made a real folder).
    bool emptied = false;
};

json new_instance(const std::string& name) {
    return {{"name", name},          {"use_loaded_icon", false}, {"notes", ""}, {"icon_url", nullptr},
            {"version", {{"Version", {{"Standard", {{"release", "1.20.1"}, {"modloaders", json::array()}}}}}}}};
}

bool listed(const json& all, int id) {
    for (const auto& i : all)
        if (i["id"] == id) return true;
    return false;
}

Target make_instance(World& w, const std::string& name) {
    const int id = ServerService::data(w.mutation("instance.createInstance", new_instance(name))).get<int>();
    put_file(w.runtime() / "instances" / name / "mods" / "own.jar", "own");
    return {w.runtime() / "instances" / name, id, {}};
}

// The deletion runs in the background: done once the instance is no longer
// listed, refused once its failure is logged.
bool delete_instance(World& w, const Target& t) {
    const json answer = w.mutation("instance.deleteInstance", t.id);
    EXPECT_EQ(answer["type"], "response") << answer.dump();
    bool done = false;
    w.eventually([&] {
        done = !listed(ServerService::data(w.query("instance.getAllInstances")), t.id);
        return done || read_logs(w.runtime()).find("which the service does not follow") != std::string::npos;
    });
    return done;
}

Target make_server(World& w, const std::string& name) {
    const int id = w.create(name);
    put_file(w.server_dir(name) / "server" / "mods" / "own.jar", "own");
    return {w.server_dir(name), id, {}};
}

bool delete_server(World& w, const Target& t) {
    const json answer = w.mutation("server.deleteServer", t.id);
    if (answer["type"] != "response") {
        EXPECT_NE(answer.dump().find("which the service does not follow"), std::string::npos) << answer.dump();
        return false;
    }
    return true;
}

Target make_java(World& w, const std::string&) {
    const json args = {{"os", "linux"}, {"arch", "x64"}, {"vendor", "azul"}, {"id", "u17"}};
    const json id = ServerService::data(w.mutation("java.setupManagedJava", args));
    EXPECT_TRUE(id.is_string()) << id.dump();
    return {w.runtime() / "managed_javas" / "zulu17", 0, id.is_string() ? id.get<std::string>() : ""};
}

bool delete_java(World& w, const Target& t) {
    const json answer = w.mutation("java.deleteJavaVersion", t.java_id);
    if (answer["type"] != "response") {
        EXPECT_NE(answer.dump().find("which the service does not follow"), std::string::npos) << answer.dump();
        return false;
    }
    return true;
}

Target make_cache(World& w, const std::string& name) {
    const fs::path libraries = w.runtime() / "libraries";
    put_file(libraries / name / "lib.jar", "lib");
    return {libraries, 0, {}};
}

// Done once the clean-up's task has ended without failing.
bool clean_caches(World& w, const Target&) {
    const json id = ServerService::data(w.mutation("settings.cleanupCaches", {{"vexlar", false}, {"minecraft", true}}));
    json task;
    w.eventually([&] {
        task = ServerService::data(w.query("vtask.getTask", id));
        return task.is_null() || task["progress"]["type"] == "Failed";
    });
    return task.is_null();
}

void place(World& w, Place p, const Site& site, const Target& t, const std::string& name) {
    switch (p) {
        case Place::AtTheFolder: {
            const fs::path copy = w.sentinel.copy_in(t.folder, name);
            fs::remove_all(t.folder);
            fs::create_directory_symlink(copy, t.folder);
            break;
        }
        case Place::Inside:
            fs::create_directory_symlink(w.sentinel.root / "elsewhere", t.folder / ("linked-" + name));
            fs::create_symlink(w.sentinel.root / "note.txt", t.folder / ("note-" + name));
            break;
        case Place::AtTheParent: {
            const fs::path layout = w.runtime() / site.layout;
            const fs::path copy = w.sentinel.copy_in(layout, std::string(site.layout) + "-" + name);
            fs::rename(layout, w.sentinel.base.path() / "moved-away");
            fs::create_directory_symlink(copy, layout);
            break;
        }
    }
}

TEST(LinkedFoldersE2E, NoRemovalReachesThroughALinkAndEachIsDoneOrRefused) {
    const Site sites[] = {
        {"instance deletion", "instances", make_instance, delete_instance},
        {"instance deletion to the trash", "instances", make_instance, delete_instance},
        {"server deletion", "servers", make_server, delete_server},
        {"managed Java removal", "managed_javas", make_java, delete_java},
        {"cache clean-up", "", make_cache, clean_caches, true},
    };
    for (const auto& site : sites) {
        SCOPED_TRACE(site.name);
        World w;
        if (std::string_view(site.name).ends_with("trash"))
            ASSERT_EQ(ServerService::data(w.mutation("settings.setSettings",
                                                     json::parse(R"({"deletionThroughRecycleBin":{"Set":true}})"))),
                      nullptr);
        // The link at the folder above goes last: it takes the whole layout folder along.
        for (const Place p : {Place::AtTheFolder, Place::Inside, Place::AtTheParent}) {
            SCOPED_TRACE(name_of(p));
            // The caches are folders of the runtime folder itself, whose own path is the user's.
            if (p == Place::AtTheParent && *site.layout == '\0') continue;
            const std::string name = "T" + std::to_string(static_cast<int>(p));
            const Target t = site.make(w, name);
            place(w, p, site, t, name);
            w.sentinel.seal();
            const bool done = site.act(w, t);
            w.sentinel.expect_intact(std::string(site.name) + ", " + name_of(p));
            // A link at the folder or inside it: the real folder is acted on and the links go as links.
            // A link above it: nothing of the service lies beyond, so the removal is refused.
            EXPECT_EQ(done, p != Place::AtTheParent);
            if (done && site.emptied) {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(t.folder)));
                EXPECT_TRUE(fs::is_empty(t.folder));
            } else if (done) {
                // A deletion's folder goes once its rows are gone, a moment after the listing changed.
                EXPECT_TRUE(testkit::eventually([&] { return gone(t.folder); }, std::chrono::seconds(10), std::chrono::milliseconds(10)));
            }
            // A link the service left in place (a refused clean-up) goes before the next case.
            if (fs::is_symlink(t.folder)) fs::remove(t.folder);
        }
    }
}

// The folders of the layout, as the start finds them: a link or a file in the
// place of one is replaced by a real folder (the link removed, never followed;
// the file moved aside whole) before anything is cleaned or written, and the
// service works there afterwards.
TEST(LinkedFoldersE2E, TheStartMakesEveryFolderOfTheLayoutARealFolder) {
    World w;
    const std::vector<std::string> layout = {"temp",      "__vxl_logs__",  "instances",       "servers",
                                             "libraries", "assets",        "natives",         "managed_javas",
                                             "logging_configs", "landing_journals", "java_check"};
    struct Case {
        const char* name;
        bool link;  // else a file
    } cases[] = {{"links to folders outside", true}, {"files", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.svc.reset();
        for (const auto& folder : layout) {
            const fs::path at = w.runtime() / folder;
            fs::remove_all(at);
            if (c.link) {
                // A folder outside with what the service would clean there: never emptied.
                const fs::path target = w.sentinel.root / ("layout-" + folder);
                put_file(target / "1700000000000-0" / "left.bin", "left");
                put_file(target / "old.log", "old log");
                fs::create_directory_symlink(target, at);
            } else {
                put_file(at, "the user's " + folder);
            }
        }
        w.sentinel.seal();
        w.start_service();
        w.sentinel.expect_intact(c.name);
        for (const auto& folder : layout) {
            SCOPED_TRACE(folder);
            const fs::path at = w.runtime() / folder;
            const auto status = fs::symlink_status(at);
            // Made again by the start, or at the first use.
            if (fs::exists(status)) EXPECT_TRUE(fs::is_directory(status));
            if (c.link) continue;
            std::vector<fs::path> aside;
            for (const auto& e : fs::directory_iterator(w.runtime()))
                if (e.path().filename().string().starts_with(folder + ".set-aside-")) aside.push_back(e.path());
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(slurp_file(aside[0]), "the user's " + folder);
            fs::remove(aside[0]);
        }
        EXPECT_TRUE(w.log_has("a folder made in its place"));
        // Creations write there again.
        const json created = w.mutation("instance.createInstance", new_instance(std::string("After ") + (c.link ? "links" : "files")));
        EXPECT_EQ(created["type"], "response") << created.dump();
        w.create(std::string("after-") + (c.link ? "links" : "files"));
    }
}

// The temporary folder is emptied at every start: a link inside it goes as a
// link, and what it points to stays.
TEST(LinkedFoldersE2E, TheStartEmptiesTempWithoutFollowingALink) {
    World w;
    w.svc.reset();
    const fs::path temp = w.runtime() / "temp";
    fs::create_directory_symlink(w.sentinel.root / "elsewhere", temp / "linked");
    fs::create_symlink(w.sentinel.root / "note.txt", temp / "note");
    put_file(temp / "1700000000000-1" / "part", "part");
    fs::create_directory_symlink(w.sentinel.root, temp / "1700000000000-1" / "deeper");
    w.sentinel.seal();
    w.start_service();
    w.sentinel.expect_intact("a start");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(temp)));
    EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace tarnel::testing::linked_folders

// A database file that cannot be read as one, through the real binary: cut
// short, overwritten, replaced by a directory, or beside a -wal that is none.
// The start reaches readiness on a new file (the instance scan adopts the
// library's folders again, and a server's folder is listed again from what it
// holds, its files untouched), the damaged file is kept byte for byte under a
// dated name beside it, and one error line of the log names it. A -wal alone is
// set aside without the file, whose rows stay.

#include "tarnel_app/tests/e2e/ServerService.hpp"

#include "tarnel_compression/ZipWriter.hpp"

#include <fstream>
#include <map>
#include <set>

namespace tarnel::testing {
namespace {

const std::string kDb = "vxl_conf.db";
const std::string kAside = kDb + ".damaged-";
const std::string kLogLine = "cannot be read as one";

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entries of `dir` whose names start with `prefix`, each with its bytes
// (a directory's: the names of its entries).
std::map<std::string, std::string> entries_named(const fs::path& dir, const std::string& prefix) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        std::string content;
        if (e.is_directory())
            for (const auto& inner : fs::directory_iterator(e.path())) content += inner.path().filename().string() + "\n";
        else
            content = bytes_of(e.path());
        out[name] = content;
    }
    return out;
}

std::string noise(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return out;
}

void overwrite(const fs::path& file, std::uintmax_t at, const std::string& bytes) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_of(const json& listed) {
    std::vector<std::string> out;
    for (const auto& item : listed) out.push_back(item["name"].get<std::string>());
    return out;
}

TEST(DamagedDatabaseE2E, AFileThatCannotBeReadIsSetAsideAndTheStartGoesOn) {
    ServerService s;
    s.create("srv");
    const json version = {{"Version", {{"Standard", {{"release", "1.20.1"}, {"modloaders", json::array()}}}}}};
    s.data(s.mutation("instance.createInstance",
                      {{"name", "inst"}, {"use_loaded_icon", false}, {"notes", ""}, {"version", version}}));
    const fs::path server_folder = s.server_dir("srv");
    put_file(server_folder / "server" / "world" / "level.dat", "the user's world");
    put_file(server_folder / "server" / "server.properties", "server-port=25601\nmotd=kept\n");
    put_file(server_folder / "server" / "eula.txt", "eula=true\n");
    {
        // A vanilla jar names its game version inside.
        auto jar = compression::ZipWriter::create(server_folder / "server" / "server.jar");
        ASSERT_TRUE(jar.ok()) << jar.error().display();
        ASSERT_TRUE(jar->add_bytes("version.json", R"({"id": "1.20.1", "name": "1.20.1"})").ok());
        ASSERT_TRUE(jar->finish().ok());
    }
    const std::string jar_bytes = bytes_of(server_folder / "server" / "server.jar");
    s.svc.reset();
    {
        // Whole in one file, as after a clean close.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((s.dir.path() / kDb).c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_FALSE(fs::exists(s.dir.path() / (kDb + "-wal")));
    TempDir copy;
    const fs::path made = copy.path() / "made";
    fs::copy(s.dir.path(), made, fs::copy_options::recursive);

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;  // given the database file
        std::vector<std::string> moved;               // suffixes of what is set aside; "" for the file itself
        bool rows_kept;
    };
    const Case cases[] = {
        {"cut to half", [](const fs::path& db) { fs::resize_file(db, fs::file_size(db) / 2); }, {""}, false},
        {"random bytes", [](const fs::path& db) { put_file(db, noise(fs::file_size(db), 17)); }, {""}, false},
        {"a header overwritten", [](const fs::path& db) { overwrite(db, 0, noise(100, 5)); }, {""}, false},
        {"a directory in its place", [](const fs::path& db) {
             fs::remove(db);
             fs::create_directory(db);
             put_file(db / "note", "x");
         }, {""}, false},
        {"a garbage -wal", [](const fs::path& db) { put_file(db.string() + "-wal", noise(8192, 3)); }, {"-wal"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(s.dir.path());
        fs::copy(made, s.dir.path(), fs::copy_options::recursive);
        fs::remove_all(s.dir.path() / "__vxl_logs__");
        c.damage(s.dir.path() / kDb);
        const auto before = entries_named(s.dir.path(), kDb);

        s.start_service();
        if (HasFatalFailure()) return;
        EXPECT_EQ(names_of(s.data(s.query("instance.getAllInstances"))), std::vector<std::string>{"inst"});
        // A server's folder is listed again from what it holds, and keeps its files.
        const json servers = s.data(s.query("server.getAllServers"));
        EXPECT_EQ(names_of(servers), std::vector<std::string>{"srv"});
        if (!servers.empty()) {
            EXPECT_EQ(servers[0]["gameVersion"], "1.20.1") << servers.dump();
            // The folder's own settings, where no row was kept to hold them.
            if (!c.rows_kept) EXPECT_EQ(servers[0]["port"], 25601) << servers.dump();
            const int id = servers[0]["id"].get<int>();
            EXPECT_EQ(s.status(id), "stopped");
            if (!c.rows_kept) {
                // It runs (with its Java registered again in the new file) and stops.
                EXPECT_EQ(s.data(s.mutation("java.createCustomJavaVersion", s.java.string())), nullptr);
                EXPECT_EQ(s.data(s.mutation("server.startServer", id)), nullptr);
                EXPECT_TRUE(testkit::eventually([&] { return s.status(id) == "running"; }, 30s, 20ms)) << s.status(id);
                EXPECT_EQ(s.data(s.mutation("server.stopServer", id)), nullptr);
                EXPECT_TRUE(testkit::eventually([&] { return s.status(id) == "stopped"; }, 30s, 20ms)) << s.status(id);
            }
        }
        if (!c.rows_kept) EXPECT_TRUE(s.log_has("listed again as server"));
        else EXPECT_EQ(read_logs(s.dir.path()).find("listed again as server"), std::string::npos);
        EXPECT_EQ(bytes_of(server_folder / "server" / "world" / "level.dat"), "the user's world");
        EXPECT_EQ(bytes_of(server_folder / "server" / "server.jar"), jar_bytes);
        const json created = s.mutation("server.createServer", {{"name", "new"}, {"gameVersion", "1.20.1"}});
        EXPECT_EQ(created["type"], "response") << created.dump();
        s.svc.reset();

        // One name of the series: the moved entries, and the companions SQLite made while it judged the file.
        const auto aside = entries_named(s.dir.path(), kAside);
        std::set<std::string> stems;
        for (const auto& [name, bytes] : aside) {
            const bool companion = name.ends_with("-wal") || name.ends_with("-shm");
            stems.insert(companion ? name.substr(0, name.size() - 4) : name);
        }
        ASSERT_EQ(stems.size(), 1u);
        const std::string stem = *stems.begin();
        for (const auto& suffix : c.moved) {
            ASSERT_TRUE(aside.contains(stem + suffix)) << stem + suffix;
            EXPECT_EQ(aside.at(stem + suffix), before.at(kDb + suffix)) << "byte for byte: " << stem + suffix;
        }
        const std::string logs = read_logs(s.dir.path());
        const auto line = logs.find(kLogLine);
        ASSERT_NE(line, std::string::npos) << logs;
        EXPECT_EQ(line, logs.rfind(kLogLine)) << "one line";
        const auto end = logs.find('\n', line);
        EXPECT_NE(logs.substr(0, end).rfind((s.dir.path() / stem).string() + c.moved.front()), std::string::npos)
            << logs.substr(logs.rfind('\n', line) + 1, end - logs.rfind('\n', line));
    }
}

}  // namespace
}  // namespace tarnel::testing

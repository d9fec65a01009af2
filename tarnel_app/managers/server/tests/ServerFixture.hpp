#pragma once
// A real server library for tests: a runtime folder, a migrated database file,
// the shared state with a server manager of short time limits, and a fake
// `java` that plays a dedicated server (a shell script: it records its
// arguments, prints lines, answers commands and ends on "stop").

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/server/ServerStartup.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_app/tests/support/AppHarness.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/db/Records.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::server_test {

namespace fs = std::filesystem;
namespace db = repos::db;
using namespace std::chrono_literals;
using server::ServerId;

// The fake `java`. Run on a jar whose name ends in "installer.jar" it appends its
// arguments to `installer-args.txt` and runs that "jar" as shell lines (a fake
// installer). Otherwise it plays the server: in its data directory (its working
// directory) it appends its arguments to `starts.txt`; the files
// `crash-on-start`, `ignore-stop` and `slow-stop` (the seconds a stop takes)
// change what it does. Commands: "stop" ends
// it (unless ignored), "crash" ends it with code 3, "err X" prints X on
// standard error, "lines N SIZE" prints N lines of SIZE bytes ("x"), "touch F"
// makes the file F, anything else is echoed as "got: X".
inline constexpr const char* kFakeServer = R"(#!/bin/sh
case "$2" in *installer.jar) echo "$@" >> installer-args.txt; . "./$2"; exit $? ;; esac
echo "$@" >> starts.txt
if [ -f crash-on-start ]; then echo "crashing"; exit 1; fi
echo "Starting fake server"
while IFS= read -r line; do
  case "$line" in
    stop) if [ -f ignore-stop ]; then echo "ignoring stop"; else
            if [ -f slow-stop ]; then sleep $(cat slow-stop); fi
            echo "Stopping"; echo stop >> stops.txt; exit 0; fi ;;
    crash) exit 3 ;;
    err\ *) echo "${line#err }" >&2 ;;
    deaf) exec sleep 600 ;;
    spawn-child) sleep 600 & echo $! > child.pid ;;
    bad-byte) printf 'bad \377 byte\n' ;;
    long) { printf x; yes é | head -n 600000 | tr -d '\n'; echo; } ;;
    lines\ *) set -- ${line#lines }; head -c $(($1 * $2)) /dev/zero | tr '\0' x | fold -w "$2"; echo ;;
    touch\ *) : > "${line#touch }" ;;
    *) echo "got: $line" ;;
  esac
done
# Like a game server, keep running once the input is gone (the output may be
# gone too), as the same program: a process record names the program it runs.
if [ -f keep-running ]; then while :; do sleep 1; done >/dev/null 2>&1; fi
echo "input closed"
)";

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline fs::path write_script(const fs::path& p, const std::string& text) {
    write_file(p, text);
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return p;
}

inline bool process_alive(std::uint32_t pid) { return pid != 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

// A game version manifest that lists no version: the newest valid Java of
// the table runs every server.
struct EmptyManifest final : java::VersionManifest {
    rt::Task<Result<std::vector<java::ManifestJavaEntry>>> java_entries(AppHandle) const override {
        co_return std::vector<java::ManifestJavaEntry>{};
    }
};

// A game version manifest that never comes; `asked` counts the reads that wait for it.
struct StalledManifest final : java::VersionManifest {
    std::atomic<int>& asked;
    explicit StalledManifest(std::atomic<int>& asked) : asked(asked) {}
    rt::Task<Result<std::vector<java::ManifestJavaEntry>>> java_entries(AppHandle) const override {
        ++asked;
        co_await rt::sleep(std::chrono::hours(1));
        co_return std::vector<java::ManifestJavaEntry>{};
    }
};

struct ServerLibrary : tarnel::testing::AppHarness {
    fs::path java;

    explicit ServerLibrary(server::ServerManager::RestartPolicy restart = fast_restarts(),
                           server::ServerManager::StopTimes stop = {2000ms, 2000ms});
    static server::ServerManager::RestartPolicy fast_restarts() {
        server::ServerManager::RestartPolicy p;
        p.first_delay = 50ms;
        p.max_delay = 200ms;
        p.stable_after = 60s;
        p.max_restarts = 2;
        return p;
    }

    server::ServerManagerRef manager() { return app->server_manager(app); }
    const repos::DbClient& client() { return *app->db_client; }

    // A server row in the default group with a folder, a server.jar, an accepted
    // EULA when asked, and a stopped runtime entry (as the start-up load makes it).
    ServerId add_server(const std::string& name, bool eula = true);
    fs::path data_dir(const std::string& shortpath) { return root / "servers" / shortpath / "server"; }
    fs::path data_dir(ServerId id);

    std::optional<server::ServerState> state(ServerId id) { return run(server::server_state(manager(), id)); }

    // Polls `done` until it holds or 10 s passed.
    bool eventually(const std::function<bool()>& done) { return testkit::eventually(done); }
    bool eventually_state(ServerId id, std::size_t index) {
        return eventually([&] {
            auto s = state(id);
            return s && s->index() == index;
        });
    }
};

}  // namespace tarnel::server_test

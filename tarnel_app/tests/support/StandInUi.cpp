/*
 * Builds the command line that puts a helper program between a test and the service, then follows
 * the service by process id once that helper is gone. The vector from stand_in_ui is meant for
 * ServiceProcess::Options::starter, and started_by reads the id back from that process's output.
 * wait_exit_of can collect a status only from a child of this process, so an AdoptOrphans has to
 * be alive when the starter ends. services_on needs none of this and searches /proc.
 */
#include "tarnel_app/tests/support/StandInUi.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> stand_in_ui(std::optional<std::chrono::milliseconds> lifetime, StartedThrough how,
                                     UiGroup group) {
    const char* word = "direct";
    switch (how) {
        case StartedThrough::Direct: word = "direct"; break;
        case StartedThrough::Sh: word = "sh"; break;
        case StartedThrough::Cat: word = "cat"; break;
        case StartedThrough::Tee: word = "tee"; break;
        case StartedThrough::File: word = "file"; break;
        case StartedThrough::Detached: word = "detached"; break;
    }
    // A lifetime of 1500 ms with Tee and Led gives "1500" and "tee,leader"; no lifetime gives "-",
    // and Inherited adds no suffix.
    return {stand_in_ui_binary().string(), lifetime ? std::to_string(lifetime->count()) : "-",
            std::string(word) + (group == UiGroup::Led ? ",leader" : group == UiGroup::Orphaned ? ",launched" : "")};
}

std::optional<pid_t> started_by(ServiceProcess& ui, std::chrono::milliseconds timeout) {
    const std::string prefix = "_UI_:STARTED|";
    const auto line = ui.wait_for_line([&](const std::string& l) { return l.starts_with(prefix); }, timeout);
    if (!line) return std::nullopt;
    return static_cast<pid_t>(std::stoi(line->substr(prefix.size())));
}

// The flag belongs to the whole process and is not counted: with two overlapping guards, the first
// destructor ends the adoption.
AdoptOrphans::AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
AdoptOrphans::~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

std::optional<int> wait_exit_of(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    // waitpid gives -1 while the process is not yet a child and 0 while it still runs; both mean
    // another try. Success reaps it, so its status can be read only once.
    if (!testkit::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit, 20ms)) return std::nullopt;
    // Death by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<pid_t> services_on(const fs::path& runtime) {
    std::error_code ec;
    const fs::path binary = fs::canonical(ServiceProcess::binary(), ec);
    // Arguments in /proc cmdline end with a NUL; including the last one keeps /tmp/a from matching
    // /tmp/ab.
    const std::string runtime_arg = std::string("--runtime_path") + '\0' + runtime.string() + '\0';
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_ec;
        // A zombie has no program any more.
        if (fs::read_symlink(entry.path() / "exe", link_ec) != binary || link_ec) continue;
        // A process that ends meanwhile fails the read (ESRCH): it runs no service any more.
        std::string cmdline;
        try {
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            cmdline.assign(std::istreambuf_iterator<char>(in), {});
        } catch (const std::exception&) {
            continue;
        }
        if (cmdline.find(runtime_arg) != std::string::npos) out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

}  // namespace tarnel::testing

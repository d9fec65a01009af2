#pragma once
// The launcher's UI played by a program of its own (stand_in_ui_main.cpp),
// and what a test needs around a service whose starter has gone: adopting the
// orphan, reading its end, finding the services on a folder.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::testing {

class ServiceProcess;

std::filesystem::path stand_in_ui_binary();

enum class StartedThrough {
    Direct,    // the UI starts the service itself
    Sh,        // through `sh -c`, which does not exec and stays the service's parent
    Cat,       // through `sh -c '... | cat'`
    Tee,       // through `sh -c '... 2>&1 | tee FILE'`
    File,      // itself, with the service's output to FILE
    Detached,  // in a session of its own, output to FILE, exec'd only once the UI has ended
};
// FILE: the environment's STAND_IN_UI_OUTPUT (ServiceProcess::Options::env).
inline constexpr const char* kStandInUiOutput = "STAND_IN_UI_OUTPUT";

// Who leads the stand-in UI's process group.
enum class UiGroup {
    Inherited,  // this test's
    Led,        // the UI: a GUI launched from a desktop or a shell
    Orphaned,   // a launcher script that started the UI in it and ended at once
};

// The starter (ServiceProcess::Options::starter) of a stand-in UI that ends
// `lifetime` after it started the service, or when the service's output ends.
// Its first line names what it started: see `started_by`. With
// UiGroup::Orphaned the starter itself is the launcher and ends at once.
std::vector<std::string> stand_in_ui(std::optional<std::chrono::milliseconds> lifetime,
                                     StartedThrough how = StartedThrough::Direct, UiGroup group = UiGroup::Inherited);
// The process id of what the stand-in UI `ui` started (the service, or the sh).
std::optional<pid_t> started_by(ServiceProcess& ui, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// While it lives, this process adopts its orphaned descendants (the service,
// once its starter is gone), so that their exit status can be read.
class AdoptOrphans {
public:
    AdoptOrphans();
    ~AdoptOrphans();
    AdoptOrphans(const AdoptOrphans&) = delete;
    AdoptOrphans& operator=(const AdoptOrphans&) = delete;
};

// The exit status of an orphan this process adopts (128 + the signal that
// ended it), or none within `limit` (until its old parent has ended it is not
// this process's child yet).
std::optional<int> wait_exit_of(pid_t pid, std::chrono::milliseconds limit);

// The processes that run the service's binary on `runtime` now, zombies aside.
std::vector<pid_t> services_on(const std::filesystem::path& runtime);

}  // namespace tarnel::testing

#pragma once
// What a test case leaves behind in its process for the cases run after it:
// environment variables set, changed or removed, another working directory,
// child processes still running. Every test
// executable runs its cases in one process (shuffled), so a case that leaves
// one of these fails there, whatever order the cases run in; a case that
// passes only after another one left them has nothing left to pass on.
//
// `take()` notes the process's state; `left_since(before)` names each
// difference, one line each, empty when there is none. Children that a case
// ends in the background are given a moment to go. File descriptors are not
// compared: some live as long as the process by design (the lock of a
// runtime folder, the HTTP client's kept-alive connections).

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarnel::testkit {

struct ProcessState {
    std::map<std::string, std::string> environment;
    std::string working_directory;
    std::set<int> children;

    static ProcessState take();
};

std::vector<std::string> left_since(const ProcessState& before,
                                    std::chrono::milliseconds grace = std::chrono::seconds(2));

}  // namespace tarnel::testkit

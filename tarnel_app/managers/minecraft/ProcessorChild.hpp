#pragma once
// Runs one child process to its end: standard input from /dev/null, standard
// output and error captured in memory (each up to a cap, the rest read and
// dropped), in a process group of its own. Abandoning the awaiting task (its
// cancellation, or its frame destroyed) kills the group with SIGKILL; the
// child is always reaped.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::minecraft {

struct ChildRun {
    std::string out;
    std::string err;
    int exit_code = 0;  // -1 when ended by a signal
};

inline constexpr std::size_t kChildOutputCap = std::size_t{8} << 20;

// Fails with the system's message when the program cannot be started or waited for.
rt::Task<Result<ChildRun>> run_child(std::filesystem::path program, std::vector<std::string> args);

}  // namespace tarnel::minecraft

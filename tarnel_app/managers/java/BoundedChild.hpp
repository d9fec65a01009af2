#pragma once
// Runs a child process to completion within a time limit: standard input
// empty, standard output and error captured (each up to a cap). On time-out
// the child's whole process group is killed and reaped.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::java {

struct ChildOutput {
    std::string out;
    std::string err;
    int exit_code = 0;
};

struct ChildLimits {
    std::chrono::milliseconds time{20000};
    std::size_t output_bytes = 1 << 20;  // per stream; the rest is read and dropped
};

// The error's text is the system's (or the time-out's) message. Runs on the
// awaiting coroutine's executor.
rt::Task<Result<ChildOutput>> run_bounded_child(std::filesystem::path program, std::vector<std::string> args,
                                                ChildLimits limits);
// The same on the calling thread.
Result<ChildOutput> run_bounded_child_blocking(const std::filesystem::path& program,
                                               const std::vector<std::string>& args, ChildLimits limits);

// The first executable `name` in the absolute directories of `PATH`.
std::optional<std::filesystem::path> find_in_search_path(const std::string& name);

}  // namespace tarnel::java

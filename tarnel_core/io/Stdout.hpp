#pragma once
// Line output on the process's standard streams. Each line goes out in one
// write under one process-wide lock, so lines of different threads never mix.
// Write errors (a closed pipe) are ignored.

#include <string_view>

namespace tarnel::io {

// Writes `line` and "\n" to standard output.
void print_line(std::string_view line);
// Writes `line` and "\n" to standard error.
void eprint_line(std::string_view line);
// Writes `line` and "\n" to `fd`.
void write_line(int fd, std::string_view line);

// Makes writes to a closed pipe fail with EPIPE instead of killing the
// process. Called once at start.
void ignore_sigpipe();

}  // namespace tarnel::io

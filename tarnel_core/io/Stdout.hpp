#pragma once
// Line output on the process's standard streams. Each line goes out in one
// write under one process-wide lock, so lines of different threads never mix.
// Each tells whether the whole line was written (not to a closed pipe, say);
// a caller that does not care ignores it.

#include <string_view>

namespace tarnel::io {

// Writes `line` and "\n" to standard output.
bool print_line(std::string_view line);
// Writes `line` and "\n" to standard error.
bool eprint_line(std::string_view line);
// Writes `line` and "\n" to `fd`.
bool write_line(int fd, std::string_view line);

// Makes writes to a closed pipe fail with EPIPE instead of killing the
// process. Called once at start.
void ignore_sigpipe();

}  // namespace tarnel::io

#pragma once
// Ends the process on a start-up failure: the message goes to standard error and
// to crash reporting, queued log lines are written out, and the exit status is 101.
// A message made from an error carries its whole cause chain (Error::display_chain),
// capped at text::kLineCap bytes (its head and its tail kept).

#include <string_view>

namespace tarnel::app {

[[noreturn]] void fatal(std::string_view message);
// Ends the process with `code` after writing out the queued log lines.
[[noreturn]] void exit_process(int code);

}  // namespace tarnel::app

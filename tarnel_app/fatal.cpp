#include "tarnel_app/fatal.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tarnel_core/crash/CrashReporter.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Capped.hpp"

namespace tarnel::app {

void exit_process(int code) {
    log::flush_logs(std::chrono::seconds(1));
    std::fflush(stdout);
    std::_Exit(code);
}

void fatal(std::string_view message) {
    // A message quoting a value (a setting, a file's text) stays readable.
    std::string text = text::capped(message, text::kLineCap);
    std::fprintf(stderr, "%s\n", text.c_str());
    crash::capture_message(crash::Level::Fatal, text);
    crash::flush(std::chrono::seconds(2));
    exit_process(101);
}

}  // namespace tarnel::app

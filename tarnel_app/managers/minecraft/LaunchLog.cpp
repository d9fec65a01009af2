/*
 * Wraps a launcher message as a log4j XML event for the run's file and passes the plain text to
 * the live game log.
 */
#include "tarnel_app/managers/minecraft/LaunchLog.hpp"

#include <chrono>

namespace tarnel::minecraft {

std::string format_message_as_log4j_event(std::string_view message) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::string out = "<log4j:Event logger=\"VEXLAR\" timestamp=\"" + std::to_string(ms) +
                      "\" level=\"INFO\" thread=\"N/A\">\n\t<log4j:Message><![CDATA[";
    // "]]>" in the message would end the section early: it is split across two.
    for (std::size_t at = 0;;) {
        // For `a]]>b`, end is 1: `a]]` closes the first section, at becomes 3 and `>b` opens the
        // next, so an XML reader joins them back to the same text.
        const auto end = message.find("]]>", at);
        if (end == std::string_view::npos) {
            out += message.substr(at);
            break;
        }
        out += message.substr(at, end + 2 - at);
        out += "]]><![CDATA[";
        at = end + 2;
    }
    out += "]]></log4j:Message>\n</log4j:Event>\n";
    return out;
}

Result<void> record(const LaunchLog* log, std::string_view message) {
    // No log, or one without a file writer, counts as success; the result reports the file write
    // alone.
    if (!log) return {};
    if (log->append_system_message) log->append_system_message(message);
    if (log->write_file) return log->write_file(format_message_as_log4j_event(message));
    return {};
}

}  // namespace tarnel::minecraft

/*
 * Brings logging up for one run: finds or creates the log directory, prunes it, picks the
 * directives, opens a file named after the local time and hands its descriptor to a LogWriter that
 * install_logger puts in service. A failure on the way returns an error before anything is
 * installed. Directives are parsed before the file is opened, so a bad list leaves no new log file
 * behind.
 */
#include "tarnel_core/log/LogSetup.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>

#include <fmt/format.h>

#include "tarnel_core/io/OsError.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/LogCleanup.hpp"
#include "tarnel_core/log/LogFilter.hpp"
#include "tarnel_core/log/LogWriter.hpp"
#include "tarnel_core/log/SpdlogBridge.hpp"
#include "tarnel_core/log/Targets.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::log {

namespace {

// The name has a resolution of one second, so two runs started within the same second get the same
// file; setup_logger opens it with O_APPEND, which adds to it instead of truncating. The formatted
// time takes 19 characters for a four-digit year, well inside the 64-byte buffer.
std::string local_file_name() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::array<char, 64> buf{};
    std::size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%d_%H-%M-%S", &tm);
    return std::string(buf.data(), n) + ".log";
}

}  // namespace

std::string generate_logs_filters() {
    namespace t = targets;
    // Keep the size equal to the number of rows: an extra row does not compile, while a missing
    // one leaves an empty pair.
    const std::array<std::pair<std::string_view, std::string_view>, 27> rows{{
        {"", "debug"},
        {t::kApp, "debug"},
        {t::kCurlPool, "warn"},
        {t::kCurlConnect, "warn"},
        {t::kBeastConn, "warn"},
        {t::kBeastIo, "warn"},
        {t::kBeastDecode, "warn"},
        {t::kSqliteMetrics, "warn"},
        {t::kCurlMultiPool, "warn"},
        {t::kCurlMultiTcp, "warn"},
        {t::kCurlMultiDns, "warn"},
        {t::kCurlMultiClient, "warn"},
        {t::kCurlAsync, "warn"},
        {t::kCurlTcp, "warn"},
        {t::kCurlDns, "warn"},
        {t::kSqlitePoolManager, "warn"},
        {t::kSqliteTransaction, "warn"},
        {t::kSqliteExec, "warn"},
        {t::kTlsHandshake, "warn"},
        {t::kTls13, "warn"},
        {t::kHttp2Client, "warn"},
        {t::kTlsClient, "warn"},
        {t::kHttp2FrameRead, "warn"},
        {t::kHttp2FrameWrite, "warn"},
        {t::kHttp2Settings, "warn"},
        {t::kWebSocket, "warn"},
        {t::kSqlitePool, "trace"},
    }};
    std::string out;
    for (const auto& [target, level] : rows) {
        if (!out.empty()) out += ',';
        // A row with an empty target becomes a bare level, so the list starts with "debug", the
        // level for targets that no other row covers.
        if (!target.empty()) {
            out += target;
            out += '=';
        }
        out += level;
    }
    return out;
}

Result<LogGuard> setup_logger(const std::filesystem::path& runtime_path, std::string_view env_var_name) {
    const std::filesystem::path dir = runtime_path / kLogDirName;
    io::print_line("Logs path: " + dir.string());

    std::error_code ec;
    (void)std::filesystem::status(dir, ec);
    // A directory that does not exist yet also sets `ec`, so this branch covers the first run;
    // create_directories makes missing parents too.
    if (ec) {
        std::error_code create_ec;
        std::filesystem::create_directories(dir, create_ec);
        if (create_ec)
            return Error::msg(io::os_error_text(create_ec.value()))
                .context(fmt::format("Failed to create log directory {}", text::debug_quote_os(dir.string())));
    }

    cleanup_old_logs(dir, kKeptLogFiles);

    // getenv needs a terminated string, which a string_view does not promise.
    const std::string var(env_var_name);
    const char* env = std::getenv(var.c_str());
    Result<LogFilter> filter = LogFilter();
    if (env && text::valid_utf8(env)) {
        io::print_line(fmt::format("loaded logger directives from `{}` env", var));
        filter = LogFilter::parse(env);
        // A set but malformed variable stops start-up; there is no fall-back to the built-in list.
        if (!filter) return filter.error().context("logger directives are invalid: " + filter.error().display());
    } else {
        std::string list = generate_logs_filters();
        io::print_line(fmt::format("loaded default logger directives, to override, set `{}` env var", var));
        io::print_line(fmt::format("{}=\"{}\"", var, list));
        filter = LogFilter::parse(list);
        if (!filter) return std::move(filter).error();
    }

    const std::filesystem::path file = dir / local_file_name();
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error::msg(io::os_error_text(errno))
            .context(fmt::format("Failed to open log file {}", text::debug_quote_os(file.string())));

    // From here on the writer owns the descriptor and closes it.
    auto writer = std::make_shared<LogWriter>(fd, LogWriter::kDefaultCapacity);
    LogGuard guard = install_logger(std::move(filter).value(), std::move(writer));
    route_spdlog();
    // Has to follow install_logger, since a TLOG call does nothing without an installed logger.
    TLOG_TRACE("tarnel_app::logger", "Logger initialized");
    return guard;
}

}  // namespace tarnel::log

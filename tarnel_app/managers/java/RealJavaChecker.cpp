#include "tarnel_app/managers/java/RealJavaChecker.hpp"

#include <optional>

#include "tarnel_app/managers/java/probe/JavaCheckClass.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::java {
namespace fs = std::filesystem;
namespace dj = domain::java;

namespace {

constexpr std::string_view kRealJavaCheckerLog = "tarnel_app::managers::java::java_checker";
constexpr std::string_view kClassFile = "JavaCheck.class";

// The line with every occurrence of `key` removed, trimmed.
std::string value_of(std::string_view line, std::string_view key) {
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = line.find(key, pos)) != std::string_view::npos; pos = hit + key.size())
        out.append(line.substr(pos, hit - pos));
    out.append(line.substr(pos));
    return std::string(text::trim_ascii(out));
}

}  // namespace

Result<JavaCheckOutput> parse_java_check_output(std::string_view text) {
    std::optional<dj::JavaVersion> version;
    std::optional<dj::JavaArch> arch;
    std::optional<std::string> vendor;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim_ascii(line);
        if (line.starts_with("java.version=")) {
            version = TRY(dj::JavaVersion::try_from(value_of(line, "java.version=")));
        } else if (line.starts_with("os.arch=")) {
            arch = TRY(dj::arch_try_from(value_of(line, "os.arch=")));
        } else if (line.starts_with("java.vendor=")) {
            vendor = value_of(line, "java.vendor=");
        }
    }
    if (!version) return Error::msg("Could not parse java version from output");
    if (!arch) return Error::msg("Could not parse java arch from output");
    if (!vendor) return Error::msg("Could not parse java vendor from output");
    return JavaCheckOutput{std::move(*version), *arch, std::move(*vendor)};
}

RealJavaChecker RealJavaChecker::for_runtime(const fs::path& runtime_root, ChildLimits limits) {
    return RealJavaChecker(rt_path::RuntimePath(runtime_root).get_java_check(), limits);
}

Result<fs::path> RealJavaChecker::ensure_probe_class() const {
    const std::string_view expected = java_check_class();
    if (expected.empty()) return Error::msg("The Java probe class was not built into this service");
    const fs::path p = probe_dir_ / kClassFile;
    TLOG_TRACE(kRealJavaCheckerLog, "Checking if JavaCheck is already present in {}", p.string());
    auto present = rt_path::read_regular_file(p, expected.size());
    if (!present.ok() || *present != expected) {
        std::error_code ec;
        if (present.ok()) {
            TLOG_WARN(kRealJavaCheckerLog, "JavaCheck at {} differs from the probe class, replacing it", p.string());
        } else if (fs::exists(fs::symlink_status(p, ec))) {
            // Something that cannot be read as the class (a directory, say) takes its place: it goes.
            TLOG_WARN(kRealJavaCheckerLog, "JavaCheck at {} cannot be read ({}), replacing it", p.string(),
                      present.error().display_chain());
            if (auto removed = rt_path::remove_tree(p); !removed.ok())
                return std::move(removed).error().context("Failed to remove " + p.string() + " to write the Java probe class");
        } else {
            TLOG_TRACE(kRealJavaCheckerLog, "Java Check Path does not exist, writing to disk");
        }
        fs::create_directories(probe_dir_, ec);
        if (ec) return rt_path::io_error(ec, "Failed to create the Java probe directory " + probe_dir_.string());
        // Only the service reads or writes the probe class.
        fs::permissions(probe_dir_, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) return rt_path::io_error(ec, "Failed to restrict the Java probe directory " + probe_dir_.string());
        auto written = rt_path::write_atomic_blocking(p, expected);
        if (!written.ok()) return std::move(written).error();
    }
    TLOG_INFO(kRealJavaCheckerLog, "JavaCheck located at {}", p.string());
    return p;
}

rt::Task<Result<JavaComponent>> RealJavaChecker::get_bin_info(fs::path java_bin_path, JavaComponentType type) const {
    const std::string text = text::utf8_lossy(java_bin_path.native());
    const std::string quoted = text::debug_quote(text);
    auto span = log::Span(kRealJavaCheckerLog, "get_bin_info",
                          {{"java_bin_path", log::Display{quoted}}, {"_type", log::Display{std::string(dj::debug_name(type))}}},
                          log::Level::Info);

    auto ensure = [this] { return ensure_probe_class(); };
    auto probe_class = co_await rt::spawn_blocking(std::move(ensure));
    if (!probe_class.ok()) co_return std::move(probe_class).error();

    fs::path program = java_bin_path;
    if (text != "java") {
        std::error_code ec;
        if (!fs::exists(java_bin_path, ec)) co_return Error::msg("Java binary not found at " + text);
    } else if (auto found = find_in_search_path("java")) {
        program = std::move(*found);
    }

    std::vector<std::string> args = {"-cp", probe_dir_.string(), "JavaCheck"};
    auto run = co_await run_bounded_child(program, std::move(args), limits_);
    if (!run.ok())
        co_return run.error().context("Cannot execute java checker command on " + quoted + " - " + run.error().display());

    if (!text::valid_utf8(run->out)) co_return Error::msg("invalid utf-8 sequence in the standard output");
    if (!text::valid_utf8(run->err)) co_return Error::msg("invalid utf-8 sequence in the standard error");
    auto g = span.enter();
    if (!run->err.empty()) TLOG_WARN(kRealJavaCheckerLog, "Java checker command failed on {} - {}", quoted, run->err);

    auto parsed = parse_java_check_output(run->out);
    if (!parsed.ok()) {
        const std::string why = parsed.error().display();
        TLOG_WARN(kRealJavaCheckerLog, "Cannot parse java checker output - {}", why);
        TLOG_WARN(kRealJavaCheckerLog, "Output: {}", run->out);
        co_return parsed.error().context("Cannot parse java checker output - " + why);
    }
    auto os = dj::get_current_os();
    if (!os.ok()) co_return std::move(os).error();
    JavaComponent c;
    c.path = text;
    c.arch = parsed->arch;
    c.os = *os;
    c.type = type;
    c.version = std::move(parsed->version);
    c.vendor = std::move(parsed->vendor);
    co_return c;
}

}  // namespace tarnel::java

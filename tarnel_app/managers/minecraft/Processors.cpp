/*
 * Runs the client-side install processors of a mod loader as Java child processes, one after the
 * other, and fills in the version templates of other loaders. A run takes the lock, builds one
 * data map, and for each client processor resolves class path, main class and arguments before
 * Java starts. The first failure ends the run, and later processors do not start. The loader
 * namespaces are thin entry points to shared bodies.
 */
#include "tarnel_app/managers/minecraft/Processors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "pelmora/GradleCoordinates.hpp"
#include "tarnel_app/managers/minecraft/ProcessorChild.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_core/text/Replace.hpp"
#include "tarnel_core/text/Trim.hpp"

namespace tarnel::minecraft {
namespace {

namespace fs = std::filesystem;
using DataMap = std::map<std::string, pelmora::SidedDataEntry>;

constexpr std::size_t kManifestLimit = std::size_t{1} << 20;

// The view points into the caller's text. The size check comes first because front and back need a
// non-empty text; "[]" yields an empty view, not nullopt.
std::optional<std::string_view> bracketed(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
    return std::nullopt;
}

// Needs version.data to be set, which execute_processors checks first. The built-in keys are
// assigned after the copy, so they replace entries of the same name from the version. Their second
// value stays empty because resolve_argument reads only the client one.
DataMap build_data_map(const pelmora::VersionInfo& version, const ProcessorsRun& run) {
    DataMap data = *version.data;
    data["SIDE"] = {"client", ""};
    data["MINECRAFT_JAR"] = {run.client_jar.string(), ""};
    data["MINECRAFT_VERSION"] = {run.version_id, ""};
    data["ROOT"] = {(run.instance_path / "instance").string(), ""};
    data["LIBRARY_DIR"] = {run.libraries_dir.string(), ""};
    return data;
}

// An argument wholly in brackets is a library coordinate and becomes a path under libraries_dir.
// In other text each known "{KEY}" is replaced, so "--side={SIDE}" gives "--side=client"; an
// unknown key stays as written. Keys are tried in sorted order on the changing text, so a value
// holding a later key's placeholder is expanded too.
Result<std::string> resolve_argument(const std::string& arg, const DataMap& data, const fs::path& libraries_dir) {
    if (auto inner = bracketed(arg)) return TRY(processors::library_path(libraries_dir, *inner)).string();
    std::string out = arg;
    for (const auto& [key, entry] : data) {
        const std::string placeholder = "{" + key + "}";
        // Skipping unused keys here means a malformed coordinate in an entry fails only the
        // arguments that name it.
        if (out.find(placeholder) == std::string::npos) continue;
        std::string value = entry.client;
        if (auto inner = bracketed(entry.client)) value = TRY(processors::library_path(libraries_dir, *inner)).string();
        out = text::replace_all(out, placeholder, value);
    }
    return out;
}

Result<std::string> main_class_blocking(const fs::path& jar, const std::string& jar_text) {
    // The open is only a probe: a missing or unreadable jar is reported with the system's own
    // error before the archive reader is asked.
    const int fd = ::open(jar.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return rt_path::last_os_error();
    ::close(fd);
    auto manifest = compression::ArchiveReader::read_entry(jar, "META-INF/MANIFEST.MF", kManifestLimit);
    if (!manifest) return std::move(manifest).error().context("Cannot read processor at " + jar.string());
    if (!*manifest) return Error::msg("Cannot read processor manifest at " + jar.string());
    auto main_class = processors::manifest_main_class(**manifest);
    if (!main_class) return Error::msg("Could not find processor main class for " + jar_text);
    return std::move(*main_class);
}

rt::Task<Result<void>> run_processor(const pelmora::Processor& processor, const DataMap& data,
                                     const ProcessorsRun& run) {
    std::vector<std::string> class_path_specs = processor.classpath;
    // The processor's own jar goes last: entries a and b with jar c give "a:b:c". It must be
    // listed because Java is started with -cp and a class name, not with -jar.
    class_path_specs.push_back(processor.jar);
    CO_TRY(auto class_path, processors::get_class_paths_jar(run.libraries_dir, class_path_specs));
    CO_TRY(auto jar, processors::library_path(run.libraries_dir, processor.jar));

    auto read_main = [jar, jar_text = processor.jar] { return main_class_blocking(jar, jar_text); };
    CO_TRY(auto main_class, co_await rt::spawn_blocking(std::move(read_main)));

    std::vector<std::string> args{"-cp", std::move(class_path), std::move(main_class)};
    for (const auto& arg : processor.args) {
        CO_TRY(auto resolved, resolve_argument(arg, data, run.libraries_dir));
        args.push_back(std::move(resolved));
    }

    auto child = co_await run_child(run.java, std::move(args));
    if (!child)
        co_return child.error().context("Could not execute processor " + processor.jar + ": " + child.error().display());
    // A processor ended by a signal has exit code -1 and fails here too. Both outputs are logged,
    // while the returned error carries only standard error.
    if (child->exit_code != 0) {
        TLOG_ERROR("tarnel_app::managers::minecraft::processors", "Processor {} failed with code {}\nstdout: {}\nstderr: {}",
                   processor.jar, child->exit_code, child->out, child->err);
        co_return Error::msg("Processor " + processor.jar + " exited with code " + std::to_string(child->exit_code) +
                             "\nstderr: " + std::string(text::trim_ascii(child->err)));
    }
    co_return ok();
}

// No list of sides means every side; an empty list matches none, so the processor is skipped.
bool runs_on_client(const pelmora::Processor& processor) {
    if (!processor.sides) return true;
    for (const auto& side : *processor.sides)
        if (side == "client") return true;
    return false;
}

// Works on a copy. With placeholder "VER" and release "1.20.1", the id "x-VER" becomes "x-1.20.1";
// of a library, only the version is changed.
pelmora::modded::PartialVersionInfo replace_template_body(const pelmora::modded::PartialVersionInfo& partial,
                                                          std::string_view release, std::string_view placeholder) {
    pelmora::modded::PartialVersionInfo out = partial;
    out.id = text::replace_all(out.id, placeholder, release);
    out.inheritsFrom = text::replace_all(out.inheritsFrom, placeholder, release);
    for (auto& lib : out.libraries) lib.name.version = text::replace_all(lib.name.version, placeholder, release);
    return out;
}

}  // namespace


namespace processors {

Result<fs::path> library_path(const fs::path& libraries_dir, std::string_view specifier) {
    auto parsed = TRY(pelmora::GradleSpecifier::from_str(specifier));
    return libraries_dir / parsed.into_path();
}

// Keeps the given order, which is Java's search order, and fails at the first missing file, so
// Java is not started with an incomplete class path. A file whose existence cannot be checked
// counts as missing.
Result<std::string> get_class_paths_jar(const fs::path& libraries_dir, const std::vector<std::string>& specifiers) {
    std::string out;
    for (const auto& spec : specifiers) {
        auto path = TRY(library_path(libraries_dir, spec));
        std::error_code ec;
        if (!fs::exists(path, ec)) return Error::msg("Library " + spec + " does not exist");
        if (!out.empty()) out += ':';
        out += path.string();
    }
    return out;
}

// The first matching line wins, and the key is case-sensitive. White space is dropped before
// comparing, so "Main-Class: a.b.Main" with a trailing carriage return gives "a.b.Main".
std::optional<std::string> manifest_main_class(std::string_view manifest) {
    while (!manifest.empty()) {
        const auto end = manifest.find('\n');
        std::string_view line = manifest.substr(0, end);
        manifest = end == std::string_view::npos ? std::string_view() : manifest.substr(end + 1);
        std::string compact;
        for (char c : line)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') compact += c;
        static constexpr std::string_view key = "Main-Class:";
        if (!compact.starts_with(key)) continue;
        std::string_view rest = std::string_view(compact).substr(key.size());
        return std::string(rest.substr(0, rest.find(':')));
    }
    return std::nullopt;
}

rt::Task<Result<void>> execute_processors(std::string_view loader, const pelmora::VersionInfo& version,
                                          ProcessorsRun run) {
    if (!run.permit) co_return Error::msg("A processors run needs the processors lock");
    // Held by this local until the coroutine returns, so one permit spans all processors of the
    // run. version is a reference and must outlive that time.
    auto permit = co_await run.permit->lock();
    if (!version.processors) co_return ok();
    if (!version.data) co_return Error::msg("Data entries missing");
    TLOG_DYN(log::Level::Info, "tarnel_app::managers::minecraft::" + std::string(loader), "Running {} processors for {}",
             loader, version.id);

    const DataMap data = build_data_map(version, run);
    const auto total = static_cast<std::uint32_t>(version.processors->size());
    std::uint32_t done = 0;
    for (const auto& processor : *version.processors) {
        // Reports the number finished so far, before each entry and once after the loop; the
        // callback may be empty.
        if (run.progress) run.progress(done, total);
        if (!runs_on_client(processor)) continue;
        CO_TRY_VOID(co_await run_processor(processor, data, run));
        ++done;
    }
    if (run.progress) run.progress(done, total);
    co_return ok();
}

}  // namespace processors

namespace forge {
// The loader name affects only the log target and message.
rt::Task<Result<void>> execute_processors(const pelmora::VersionInfo& version, ProcessorsRun run) {
    co_return co_await processors::execute_processors("forge", version, std::move(run));
}
Result<std::string> get_class_paths_jar(const fs::path& libraries_dir, const std::vector<std::string>& specifiers) {
    return processors::get_class_paths_jar(libraries_dir, specifiers);
}
}  // namespace forge

namespace neoforge {
rt::Task<Result<void>> execute_processors(const pelmora::VersionInfo& version, ProcessorsRun run) {
    co_return co_await processors::execute_processors("neoforge", version, std::move(run));
}
Result<std::string> get_class_paths_jar(const fs::path& libraries_dir, const std::vector<std::string>& specifiers) {
    return processors::get_class_paths_jar(libraries_dir, specifiers);
}
}  // namespace neoforge

namespace fabric {
pelmora::modded::PartialVersionInfo replace_template(const pelmora::modded::PartialVersionInfo& partial,
                                                     std::string_view release, std::string_view placeholder) {
    return replace_template_body(partial, release, placeholder);
}
}  // namespace fabric

namespace quilt {
// Shares its body with the fabric function, so a change there reaches both loaders.
pelmora::modded::PartialVersionInfo replace_template(const pelmora::modded::PartialVersionInfo& partial,
                                                     std::string_view release, std::string_view placeholder) {
    return replace_template_body(partial, release, placeholder);
}
}  // namespace quilt

}  // namespace tarnel::minecraft

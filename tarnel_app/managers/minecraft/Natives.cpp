#include "tarnel_app/managers/minecraft/Natives.hpp"

#include <optional>
#include <string>

#include "tarnel_app/managers/minecraft/VersionRules.hpp"
#include "tarnel_compression/Extractor.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RecordFile.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::minecraft {
namespace {

namespace fs = std::filesystem;
constexpr const char* kNativesLog = "tarnel_app::managers::minecraft::minecraft";

// The marker is a record of the service: a link, a directory or a named pipe
// in its place is no marker (never followed nor waited on), and it is
// replaced whole, never written through.
constexpr std::size_t kMaxMarkerBytes = 4096;

std::optional<std::string> read_text(const fs::path& path) {
    auto text = rt_path::read_record_text(path, kMaxMarkerBytes);
    if (!text.ok()) {
        if (!rt_path::record_absent(text.error()))
            TLOG_WARN(kNativesLog, "Extracting the natives again: {}", text.error().display());
        return std::nullopt;
    }
    return std::move(text).value();
}

Result<void> write_text(const fs::path& path, std::string_view text) { return rt_path::write_atomic_blocking(path, text); }

// One library's native archive, when it has one for this system.
struct NativeArchive {
    std::string library;
    std::string classifier;
    fs::path archive;
};

Result<std::optional<NativeArchive>> native_archive_of(const pelmora::Library& lib,
                                                       const RuleContext& rules,
                                                       const fs::path& libraries_dir) {
    if (!rules_apply(lib.rules, rules)) return std::nullopt;
    if (!lib.natives) return std::nullopt;
    auto entry = lib.natives->find(rules.os);
    if (entry == lib.natives->end()) return std::nullopt;
    const std::string classifier = replace_arch(entry->second);
    const std::string name = lib.name.to_string();
    const pelmora::LibraryDownload* download = nullptr;
    if (lib.downloads && lib.downloads->classifiers) {
        auto it = lib.downloads->classifiers->find(classifier);
        if (it != lib.downloads->classifiers->end()) download = &it->second;
    }
    if (!download) {
        TLOG_WARN(kNativesLog,
                  "Library `{}` declares a native for this OS but has no matching download classifier `{}`; "
                  "skipping native extraction",
                  name, classifier);
        return std::nullopt;
    }
    if (!is_contained_relative(download->path))
        return Error::msg("Refusing native archive path `" + download->path + "` of library `" + name +
                          "`: it would leave the libraries folder");
    return NativeArchive{name, classifier, libraries_dir / download->path};
}

Result<void> extract_natives_blocking(const fs::path& runtime_root, const pelmora::VersionInfo& version,
                                      const pelmora::LibraryGroup& lwjgl, domain::java::JavaArch arch,
                                      const RuleContext& rules) {
    const std::string& id = version.id;
    TLOG_INFO(kNativesLog, "Start natives extraction for id {}", id);
    if (!is_contained_relative(id) || id.find('/') != std::string::npos)
        return Error::msg("Refusing version id `" + id + "` as a natives folder: it would leave its folder");

    const rt_path::RuntimePath root(runtime_root);
    const fs::path natives_dir = root.get_natives().get_versioned(id);
    const fs::path marker = natives_dir / kNativesMarker;
    const std::string fingerprint(domain::java::debug_name(arch));

    if (auto text = read_text(marker); text && *text == fingerprint) {
        TLOG_INFO(kNativesLog, "Natives for {} ({}) already extracted; skipping", id, *text);
        return {};
    }

    std::error_code ec;
    fs::create_directories(natives_dir, ec);
    if (ec) return rt_path::IoError(ec);

    const fs::path libraries_dir = root.get_libraries().to_path();
    auto extract = [&](const pelmora::Library& lib) -> Result<void> {
        auto found = TRY(native_archive_of(lib, rules, libraries_dir));
        if (!found) return {};
        TLOG_INFO(kNativesLog, "Extracting natives from {}", found->archive.string());
        auto stats = compression::extract_archive(found->archive, natives_dir);
        if (!stats)
            return std::move(stats)
                .error()
                .context("Failed to decompress natives from `" + found->archive.string() + "` to `" +
                         natives_dir.string() + "`")
                .context("Failed to extract native `" + found->classifier + "` for library `" + found->library + "`");
        return {};
    };
    for (const auto& lib : version.libraries) TRY(extract(lib));
    for (const auto& lib : lwjgl.libraries) TRY(extract(lib));

    if (auto written = write_text(marker, fingerprint); !written)
        TLOG_WARN(kNativesLog, "Failed to write natives extraction marker for {}: {}", id, written.error().top().debug());
    return {};
}

}  // namespace

rt::Task<Result<void>> extract_natives(std::filesystem::path runtime_root, const pelmora::VersionInfo& version,
                                       const pelmora::LibraryGroup& lwjgl, domain::java::JavaArch arch) {
    co_return co_await extract_natives(std::move(runtime_root), version, lwjgl, arch, rule_context_for(arch));
}

rt::Task<Result<void>> extract_natives(std::filesystem::path runtime_root, const pelmora::VersionInfo& version,
                                       const pelmora::LibraryGroup& lwjgl, domain::java::JavaArch arch,
                                       RuleContext rules) {
    // The caller's documents outlive the await.
    auto job = [root = std::move(runtime_root), v = &version, l = &lwjgl, arch, rules = std::move(rules)] {
        return extract_natives_blocking(root, *v, *l, arch, rules);
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

}  // namespace tarnel::minecraft

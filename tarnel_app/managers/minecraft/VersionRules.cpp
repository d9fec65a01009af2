/*
 * Turns parsed version metadata into what a launch needs: the files to download, the class path
 * entries and the default JVM arguments. `rule_context_for` describes the running system,
 * `rules_apply` uses that context to decide whether a library counts, and the download and class
 * path builders both filter through it. Library paths taken from the metadata pass
 * `is_contained_relative` before they are joined to the libraries folder, and a path that fails
 * costs only its own entry. Ids used as names are checked separately by
 * `check_version_path_names`, which fails the whole version instead. Apart from the system
 * version, which is read once, nothing is kept between calls.
 */
#include "tarnel_app/managers/minecraft/VersionRules.hpp"

#include <unordered_map>
#include <unordered_set>

#include <re2/re2.h>

#include "platform/OsVersion.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Replace.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::minecraft {
namespace {

constexpr const char* kMinecraftLog = "tarnel_app::minecraft::minecraft";

// Only the first listed checksum is used, and it is taken as SHA-1; a missing or empty list gives
// a download without a checksum.
std::optional<net::Checksum> first_sha1(const pelmora::Library& lib) {
    if (lib.checksums && !lib.checksums->empty()) return net::Checksum::sha1(lib.checksums->front());
    return std::nullopt;
}

// On false the caller leaves out this one file and goes on with the list, so a single bad path
// does not fail the version.
bool contained_or_warn(const pelmora::Library& lib, std::string_view path) {
    if (is_contained_relative(path)) return true;
    TLOG_WARN(kMinecraftLog, "Skipping library {} with unsafe path {}", lib.name.to_string(), text::debug_quote(path));
    return false;
}

// An address given as the empty text (real loader version files have them) is no address.
const std::string* url_of(const std::optional<std::string>& url) { return url && !url->empty() ? &*url : nullptr; }

// A download into the libraries folder, unless its path would leave it.
void push_library_download(std::vector<net::Downloadable>& out, const pelmora::Library& lib,
                           const std::filesystem::path& libraries_dir, const pelmora::LibraryDownload& d) {
    if (!contained_or_warn(lib, d.path)) return;
    // `url_of` is dereferenced untested here: a caller must already have found the address to be
    // present and not empty.
    out.push_back(net::Downloadable(*url_of(d.url), libraries_dir / d.path).with_checksum(net::Checksum::sha1(d.sha1)).with_size(d.size));
}

// `version` is a pattern that `is_rule_allowed` searches for in the system's version. Left out,
// every version of `os` matches, an unknown one included.
pelmora::Rule allow_os(pelmora::Os os, std::optional<std::string> version = std::nullopt) {
    return pelmora::Rule{pelmora::RuleAction::Allow, pelmora::OsRule{os, std::move(version), std::nullopt}, std::nullopt};
}

// One value is stored as `Single`, any other number as `Many`: `-XstartOnFirstThread` becomes a
// `Single`, the pair of `-Dos.` arguments a `Many`.
pelmora::Argument ruled(std::vector<pelmora::Rule> rules, std::vector<std::string> values) {
    pelmora::ConditionalArgument conditional;
    conditional.rules = std::move(rules);
    if (values.size() == 1)
        conditional.value.emplace<pelmora::ArgumentValueKind::Single>(std::move(values[0]));
    else
        conditional.value.emplace<pelmora::ArgumentValueKind::Many>(std::move(values));
    pelmora::Argument out;
    out.emplace<pelmora::ArgumentKind::Ruled>(std::move(conditional));
    return out;
}

}  // namespace

std::string path_text(const std::filesystem::path& p) { return text::utf8_lossy(p.native()); }

// Judges the text alone and never touches the disk, so the file need not exist and symbolic links
// are not followed.
bool is_contained_relative(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    std::filesystem::path p{std::string(path)};
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    // A backslash is refused on every system, also where it would be an ordinary character of a
    // file name.
    if (path.find('\\') != std::string_view::npos) return false;
    // Any `..` part is refused, even one that would stay inside: `a/../b` fails although it means
    // `b`.
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

bool is_safe_file_name(std::string_view name) {
    // The explicit length 3 keeps the zero character in the set; without it the literal would end
    // after the backslash.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Stricter than the test for library paths, because each id must be a single name: `a/b` passes
// `is_contained_relative` but is refused here. The first bad name ends the check with its error.
Result<void> check_version_path_names(const pelmora::VersionInfo& version) {
    auto check = [](const std::string& name, std::string_view what) -> Result<void> {
        if (is_safe_file_name(name)) return {};
        return Error::msg("Refusing " + std::string(what) + " " + text::debug_quote(name) + ": it would leave its folder");
    };
    TRY(check(version.id, "version id"));
    if (version.inheritsFrom) TRY(check(*version.inheritsFrom, "inherited version id"));
    TRY(check(version.assetIndex.id, "asset index id"));
    // Only the `client` entry of the logging section is looked at; a version without one passes.
    if (version.logging)
        if (auto it = version.logging->find("client"); it != version.logging->end())
            TRY(check(it->second.file.id, "logging configuration id"));
    return {};
}

// The first entry for a path stays and later ones go, so the order in which a list was filled
// decides which address and checksum win. Paths are compared in normalised form: `libs/./a.jar`
// and `libs/a.jar` count as one.
void dedup_by_path(std::vector<net::Downloadable>& list) {
    std::unordered_set<std::string> seen;
    seen.reserve(list.size());
    std::erase_if(list, [&](const net::Downloadable& d) {
        return !seen.insert(d.path.to_path().lexically_normal().native()).second;
    });
}

// 32-bit and 64-bit x86 share one member on Linux, while the ARM variants have their own: Linux
// with `Arm64` gives `LinuxArm64`, with `X86_32` plain `Linux`. A system that is neither macOS nor
// Linux gives `Unknown`, which equals no named system in a rule.
pelmora::Os os_member_for(platform::OsFamily system, domain::java::JavaArch arch) {
    using domain::java::JavaArch;
    using pelmora::Os;
    switch (system) {
        case platform::OsFamily::MacOs: return arch == JavaArch::Arm64 ? Os::OsxArm64 : Os::Osx;
        case platform::OsFamily::Linux:
            switch (arch) {
                case JavaArch::Arm64: return Os::LinuxArm64;
                case JavaArch::Arm32: return Os::LinuxArm32;
                case JavaArch::X86_64:
                case JavaArch::X86_32: return Os::Linux;
            }
            return Os::Linux;
    }
    return Os::Unknown;
}

pelmora::Os os_member_for(domain::java::JavaArch arch) { return os_member_for(platform::host_os(), arch); }

// Folds the architecture variants into their plain system, so `LinuxArm64` looks up the `Linux`
// entry of a library's natives when the class path is built.
pelmora::Os class_path_member(pelmora::Os os) {
    using pelmora::Os;
    switch (os) {
        case Os::Osx:
        case Os::OsxArm64: return Os::Osx;
        case Os::Windows:
        case Os::WindowsArm64: return Os::Windows;
        case Os::Linux:
        case Os::LinuxArm64:
        case Os::LinuxArm32:
        case Os::LinuxRiscv64: return Os::Linux;
        case Os::Unknown: return Os::Unknown;
    }
    return Os::Unknown;
}

bool is_macos_member(pelmora::Os os) { return os == pelmora::Os::Osx || os == pelmora::Os::OsxArm64; }

RuleContext rule_context_for(domain::java::JavaArch arch) {
    // Asked for once, at the first call, and shared by all later ones; initialising a
    // function-local static is thread-safe. An empty answer is kept as well.
    static const std::optional<std::string> version = platform::os_version();
    return RuleContext{os_member_for(arch), version};
}

// First finds whether the rule's conditions match, then turns the answer round for a disallow. A
// rule that disallows `Osx` therefore gives true on Linux: its condition does not match, so it
// forbids nothing.
bool is_rule_allowed(const pelmora::Rule& rule, const RuleContext& ctx) {
    bool match = true;
    if (!rule.os) {
        // Without an `os` part a rule matches only if it names no features. An allow rule that
        // depends on a feature is thus refused, as if no feature were ever switched on.
        match = !rule.features.has_value();
    } else {
        const auto& os = *rule.os;
        // The architecture is compared with fixed names and not with the context: `x86` and `arm`
        // never match, any other name does.
        if (os.arch) match = *os.arch != "x86" && *os.arch != "arm";
        if (os.name) match = match && *os.name == ctx.os;
        if (os.version) {
            if (!ctx.os_version) {
                // With the system's version unknown, a rule that asks for one cannot match.
                match = false;
            } else {
                RE2 re(*os.version, RE2::Quiet);
                // The pattern may match anywhere in the version, so it needs its own `^` to bind
                // to the start: `10` would also be found in `6.10`. A pattern that RE2 cannot
                // compile is ignored, and the other conditions decide.
                if (re.ok()) match = match && RE2::PartialMatch(*ctx.os_version, re);
            }
        }
    }
    return rule.action == pelmora::RuleAction::Allow ? match : !match;
}

bool is_rule_allowed(const pelmora::Rule& rule, domain::java::JavaArch arch) { return is_rule_allowed(rule, rule_context_for(arch)); }

// No rule list means the library applies, but an empty list means it does not, since `acc` starts
// as false.
bool rules_apply(const std::optional<std::vector<pelmora::Rule>>& rules, const RuleContext& ctx) {
    if (!rules) return true;
    bool acc = false;
    // Once the answer is true, further allow rules are skipped and only a disallow can change it.
    // Take allow everything, then disallow `Osx`: on Linux both steps give true, on `Osx` the
    // second turns the answer to false. Without the skip, a later allow for another system would
    // undo an earlier one that matched.
    for (const auto& rule : *rules)
        if (!acc || rule.action == pelmora::RuleAction::Disallow) acc = is_rule_allowed(rule, ctx);
    return acc;
}

// A library can add up to three files: its main file, a native one for the system, and the file
// its coordinates name in its repository. The last may repeat the path of the first, which the
// closing `dedup_by_path` settles.
std::vector<net::Downloadable> libraries_into_vec_downloadable(const std::vector<pelmora::Library>& libraries,
                                                               const std::filesystem::path& libraries_dir,
                                                               const RuleContext& ctx) {
    std::vector<net::Downloadable> out;
    out.reserve(libraries.size());
    for (const auto& lib : libraries) {
        if (!rules_apply(lib.rules, ctx)) continue;
        const std::string* repository = url_of(lib.url);
        // Main file.
        if (lib.downloads && lib.downloads->artifact) {
            const auto& artifact = *lib.downloads->artifact;
            // An artifact without an address adds nothing here, and the `else` branch is not tried
            // either; the coordinate step below can still supply the file if the library names a
            // repository.
            if (url_of(artifact.url)) push_library_download(out, lib, libraries_dir, artifact);
        } else if (repository) {
            const std::string path = lib.name.path();
            if (contained_or_warn(lib, path)) {
                // Nothing is put between the two texts, so the repository address must bring its
                // own trailing slash.
                net::Downloadable d(*repository + path, libraries_dir / path);
                d.checksum = first_sha1(lib);
                out.push_back(std::move(d));
            }
        }
        // Native file.
        if (lib.downloads && lib.downloads->classifiers && lib.natives) {
            if (auto native = lib.natives->find(ctx.os); native != lib.natives->end()) {
                const auto& classifiers = *lib.downloads->classifiers;
                // The `natives` value is a classifier name that may hold `${arch}`; it has to be
                // filled in before it can serve as a key of `classifiers`.
                if (auto it = classifiers.find(replace_arch(native->second)); it != classifiers.end() && url_of(it->second.url))
                    push_library_download(out, lib, libraries_dir, it->second);
            }
        }
        // Maven coordinate file.
        if (repository) {
            const auto relative = lib.name.into_path();
            if (auto url = lib.name.into_url(*repository); url.ok() && contained_or_warn(lib, relative.generic_string())) {
                net::Downloadable d(std::move(url).value(), libraries_dir / relative);
                d.checksum = first_sha1(lib);
                out.push_back(std::move(d));
            }
        }
    }
    // Explicit artifacts were added before the coordinate files, so on a shared path the entry
    // with the document's own hash and size is the one kept.
    dedup_by_path(out);
    return out;
}

std::vector<net::Downloadable> libraries_into_vec_downloadable(const std::vector<pelmora::Library>& libraries,
                                                               const std::filesystem::path& libraries_dir,
                                                               domain::java::JavaArch arch) {
    return libraries_into_vec_downloadable(libraries, libraries_dir, rule_context_for(arch));
}

net::Downloadable version_download_into_downloadable(pelmora::Download download, std::string_view version_id,
                                                     const std::filesystem::path& runtime_root) {
    auto path = rt_path::RuntimePath(runtime_root).get_libraries().get_mc_client(version_id);
    return net::Downloadable(std::move(download.url), std::move(path))
        .with_checksum(net::Checksum::sha1(std::move(download.sha1)))
        .with_size(download.size);
}

// Appends to `out` without comparing against what it already holds; duplicates are dropped only
// within `index`. `asset_host` must end with a slash, as the hash prefix follows it directly.
void append_asset_downloads(std::vector<net::Downloadable>& out, const pelmora::AssetsIndex& index,
                            const std::filesystem::path& assets_dir, std::string_view asset_host) {
    out.reserve(out.size() + index.objects.size());
    // The views point into the hashes of `index`, which must stay unchanged until the loop ends.
    std::unordered_set<std::string_view> seen;
    seen.reserve(index.objects.size());
    // Each path is built as one string: joining paths re-splits the whole prefix for every part.
    const std::string objects = (assets_dir / "objects").string();
    for (const auto& [name, asset] : index.objects) {
        const std::string& hash = asset.hash;
        // A hash becomes part of a path and an address, so only ASCII letters and digits pass,
        // which keeps out separators and dots. The minimum length of two guarantees a full folder
        // prefix.
        bool plain = hash.size() >= 2;
        for (char c : hash) plain = plain && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        if (!plain) {
            std::string quoted;
            serde::detail::debug_string(quoted, hash);
            TLOG_WARN(kMinecraftLog, "Skipping asset with malformed hash {}", quoted);
            continue;
        }
        // Several names may share one object; it is fetched once.
        if (!seen.insert(hash).second) continue;
        // Objects are stored under the first two characters of their hash: `ab12` is fetched from
        // `ab/ab12` below the host and written to `objects/ab/ab12`.
        const std::string_view prefix = std::string_view(hash).substr(0, 2);
        std::string url;
        url.reserve(asset_host.size() + hash.size() + 3);
        url.append(asset_host).append(prefix).append("/").append(hash);
        std::string file;
        // The 4 covers two slashes and the two-character prefix; the address above needs one slash
        // less, hence 3.
        file.reserve(objects.size() + hash.size() + 4);
        file.append(objects).append("/").append(prefix).append("/").append(hash);
        out.push_back(net::Downloadable(std::move(url), net::TargetPath(std::move(file)))
                          .with_checksum(net::Checksum::sha1(hash))
                          .with_size(asset.size));
    }
}

std::vector<net::Downloadable> assets_index_into_vec_downloadable(const pelmora::AssetsIndex& index,
                                                                  const std::filesystem::path& assets_dir,
                                                                  std::string_view asset_host) {
    std::vector<net::Downloadable> out;
    append_asset_downloads(out, index, assets_dir, asset_host);
    return out;
}

// Works in two passes: it picks one version of each library by its computed name, then finds a
// path for each pick. A library without a usable path is left out, mostly with a warning, and
// never fails the call.
std::vector<std::string> chain_lwjgl_libs_with_base_libs(const std::vector<pelmora::Library>& libraries,
                                                         const std::vector<pelmora::Library>& lwjgl_libraries,
                                                         const RuleContext& ctx,
                                                         const std::filesystem::path& libraries_dir,
                                                         ClassPathOnly only) {
    // Holds pointers into the two argument lists, which therefore have to outlive the call;
    // nothing is copied.
    std::vector<const pelmora::Library*> chosen;
    // Maps a computed name to its index in `chosen`, so a newer version can replace an older one
    // in place without changing the class path order.
    std::unordered_map<std::string, std::size_t> position;
    auto take = [&](const pelmora::Library& lib) {
        if (!rules_apply(lib.rules, ctx)) return;
        if (only == ClassPathOnly::Yes && !lib.include_in_classpath) return;
        auto [it, inserted] = position.try_emplace(lib.name.get_computed_name(), chosen.size());
        if (inserted) {
            chosen.push_back(&lib);
            return;
        }
        const pelmora::Library*& stored = chosen[it->second];
        auto order = lib.name.compare_versions(stored->name);
        // A later library wins only if its version is greater or the two cannot be compared; on a
        // tie the earlier one stays. With 3.3.1 stored, 3.2.2 is ignored and 3.3.3 takes its slot.
        if (!order.ok() || *order == std::strong_ordering::greater) stored = &lib;
    };
    // The LWJGL libraries go first, so they come first in the class path and win ties against the
    // base libraries.
    for (const auto& lib : lwjgl_libraries) take(lib);
    for (const auto& lib : libraries) take(lib);

    std::vector<std::string> out;
    out.reserve(chosen.size());
    for (const auto* lib : chosen) {
        const std::string name = lib->name.to_string();
        // Without a `downloads` section the path is derived from the coordinates, but only when a
        // repository address shows that the file can be fetched.
        if (!lib->downloads) {
            if (!url_of(lib->url)) {
                TLOG_WARN(kMinecraftLog, "Library {} has no method of retrieval (no downloads or url)", name);
                continue;
            }
            const auto relative = lib->name.into_path();
            if (contained_or_warn(*lib, relative.generic_string())) out.push_back(path_text(libraries_dir / relative));
            continue;
        }
        const auto& downloads = *lib->downloads;
        // An artifact settles the library: its classifiers are not looked at, even when the
        // artifact's path is refused.
        if (downloads.artifact) {
            if (contained_or_warn(*lib, downloads.artifact->path))
                out.push_back(path_text(libraries_dir / downloads.artifact->path));
            continue;
        }
        if (!downloads.classifiers) {
            TLOG_WARN(kMinecraftLog, "Library {} has downloads but no artifact or classifier", name);
            continue;
        }
        // Having no natives, or none for this system, is normal for a library and is passed over
        // without a warning.
        if (!lib->natives) continue;
        auto native = lib->natives->find(class_path_member(ctx.os));
        if (native == lib->natives->end()) continue;
        const std::string key = replace_arch(native->second);
        auto it = downloads.classifiers->find(key);
        if (it == downloads.classifiers->end()) {
            TLOG_WARN(kMinecraftLog, "Library {} has classifier but missing native key {}", name, key);
            continue;
        }
        if (contained_or_warn(*lib, it->second.path)) out.push_back(path_text(libraries_dir / it->second.path));
    }
    return out;
}

std::vector<std::string> chain_lwjgl_libs_with_base_libs(const std::vector<pelmora::Library>& libraries,
                                                         const std::vector<pelmora::Library>& lwjgl_libraries,
                                                         domain::java::JavaArch arch,
                                                         const std::filesystem::path& libraries_dir,
                                                         ClassPathOnly only) {
    return chain_lwjgl_libs_with_base_libs(libraries, lwjgl_libraries, rule_context_for(arch), libraries_dir, only);
}

// Returns the arguments unresolved: rules are still to be evaluated and `${...}` placeholders
// still to be filled in.
std::vector<pelmora::Argument> get_default_jvm_args() {
    using pelmora::Argument;
    using pelmora::Os;
    std::vector<Argument> out;
    // Two allow rules in one list work as an "or", because `rules_apply` needs only one of them to
    // match.
    out.push_back(ruled({allow_os(Os::Osx), allow_os(Os::OsxArm64)}, {"-XstartOnFirstThread"}));
    out.push_back(ruled({allow_os(Os::Windows), allow_os(Os::WindowsArm64)},
                        {"-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"}));
    out.push_back(ruled({allow_os(Os::Windows, "^10\\\\."), allow_os(Os::WindowsArm64, "^10\\\\.")},
                        {"-Dos.name=Windows 10", "-Dos.version=10.0"}));
    // These apply on every system. Order matters for the last two, since Java takes the argument
    // right after `-cp` as the class path.
    for (const char* text : {"-Dfml.ignoreInvalidMinecraftCertificates=true", "-Djava.library.path=${natives_directory}",
                             "-Dminecraft.launcher.brand=${launcher_name}",
                             "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"})
        out.push_back(Argument::normal(text));
    return out;
}

// Always fills in 64, whatever the architecture: `natives-windows-${arch}` becomes
// `natives-windows-64`. Text without the placeholder comes back unchanged.
std::string replace_arch(std::string_view classifier) { return text::replace_all(classifier, "${arch}", "64"); }

}  // namespace tarnel::minecraft

/*
 * Evaluates library rules and turns version metadata into download lists, without fetching
 * anything. For each library, rules_apply folds the results of is_rule_allowed, and a library that
 * passes can add a main file, a native file and a Maven file. Each entry pairs a URL with a target
 * path, plus a checksum and size where the metadata supplies them. Paths from download records
 * pass is_contained_relative and asset hashes pass a character test before being joined to a
 * folder; a rejected entry is logged and skipped, and the rest of the list is still built.
 */
#include "tarnel_app/domain/minecraft/Minecraft.hpp"

#include <re2/re2.h>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::domain::minecraft {
namespace {

constexpr const char* kTarget = "tarnel_app::domain::minecraft::minecraft";

// Fills the placeholder with the 64-bit word, so "natives-windows-${arch}" becomes
// "natives-windows-64". The search resumes two characters on, just past the inserted "64".
std::string replace_arch(std::string text) {
    static constexpr std::string_view from = "${arch}";
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + 2))
        text.replace(pos, from.size(), "64");
    return text;
}

std::optional<net::Checksum> first_sha1(const pelmora::Library& lib) {
    // Only the first listed checksum is used; without one the download carries no checksum.
    if (lib.checksums && !lib.checksums->empty()) return net::Checksum::sha1(lib.checksums->front());
    return std::nullopt;
}

// A download into the libraries folder, unless its path would leave it.
void push_library_download(std::vector<net::Downloadable>& out, const pelmora::Library& lib,
                           const std::filesystem::path& libraries_dir, const pelmora::LibraryDownload& d) {
    if (!is_contained_relative(d.path)) {
        TLOG_WARN(kTarget, "Skipping download of library {} with unsafe path {}", lib.name.to_string(), d.path);
        return;
    }
    // Dereferences d.url unchecked, so callers must test that it is set, as both calls below do.
    out.push_back(net::Downloadable(*d.url, libraries_dir / d.path).with_checksum(net::Checksum::sha1(d.sha1)).with_size(d.size));
}

}  // namespace

bool is_contained_relative(std::string_view path) {
    if (path.empty()) return false;
    std::filesystem::path p{std::string(path)};
    // Joining an absolute path with operator/ would discard the folder on the left. A root name is
    // tested separately because on Windows "C:x" has one without being absolute.
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    // On POSIX a backslash is an ordinary character, so "..\x" would be a single component and
    // slip past the loop below.
    if (path.find('\\') != std::string_view::npos) return false;
    // Compares whole components: "a..b" passes, while "a/../b" is refused even though it would
    // resolve inside the folder.
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

pelmora::Os os_member_for(bool arm64_java) { return arm64_java ? pelmora::Os::OsxArm64 : pelmora::Os::Osx; }

bool is_rule_allowed(const pelmora::Rule& rule, const RuleContext& ctx) {
    bool match = true;
    if (!rule.os) {
        // A rule without an os part matches everything, unless it names features: those are not
        // evaluated, so such a rule counts as not matching.
        match = !rule.features.has_value();
    } else {
        const auto& os = *rule.os;
        // Architecture is judged by the rule's text alone: the 32-bit words "x86" and "arm" never
        // match, and any other word does.
        if (os.arch) match = *os.arch != "x86" && *os.arch != "arm";
        if (os.name) match = match && *os.name == ctx.os;
        if (os.version) {
            if (!ctx.os_version) {
                match = true;
            } else {
                RE2 re(*os.version, RE2::Quiet);
                // The version is a regular expression searched for anywhere in the system's text.
                // A pattern that does not compile is ignored, leaving the result to the other
                // conditions.
                if (re.ok()) match = match && RE2::PartialMatch(*ctx.os_version, re);
            }
        }
    }
    // A disallow rule inverts the match, so one that does not concern this system yields true.
    return rule.action == pelmora::RuleAction::Allow ? match : !match;
}

bool rules_apply(const std::optional<std::vector<pelmora::Rule>>& rules, const RuleContext& ctx) {
    if (!rules) return true;
    // An empty list never enters the loop and gives false, unlike an absent one. For allow-all
    // followed by disallow osx, the first rule sets true; the second then gives false on osx and
    // true on linux. Once the result is true, later allow rules are skipped, so one for another
    // system cannot undo it, but a disallow rule is always evaluated and replaces the result.
    bool acc = false;
    for (const auto& rule : *rules)
        if (!acc || rule.action == pelmora::RuleAction::Disallow) acc = is_rule_allowed(rule, ctx);
    return acc;
}

std::vector<net::Downloadable> libraries_into_vec_downloadable(const std::vector<pelmora::Library>& libraries,
                                                               const std::filesystem::path& libraries_dir,
                                                               const RuleContext& ctx) {
    std::vector<net::Downloadable> out;
    // One slot per library is an estimate: a library may add no entry or as many as three.
    out.reserve(libraries.size());
    for (const auto& lib : libraries) {
        if (!rules_apply(lib.rules, ctx)) continue;
        // Main file.
        if (lib.downloads && lib.downloads->artifact) {
            const auto& artifact = *lib.downloads->artifact;
            // An artifact without a URL adds nothing, and its presence also keeps the library's
            // own url from being used for the main file.
            if (artifact.url) push_library_download(out, lib, libraries_dir, artifact);
        } else if (lib.url) {
            const std::string path = lib.name.path();
            // The strings are joined as they stand, with no separator added here.
            net::Downloadable d(*lib.url + path, libraries_dir / path);
            d.checksum = first_sha1(lib);
            out.push_back(std::move(d));
        }
        // Native file.
        if (lib.downloads && lib.downloads->classifiers && lib.natives) {
            if (auto native = lib.natives->find(ctx.os); native != lib.natives->end()) {
                const auto& classifiers = *lib.downloads->classifiers;
                // The natives entry for this system names a classifier, which must exist under
                // that name once its placeholder is filled; a missing classifier or URL is skipped
                // silently.
                if (auto it = classifiers.find(replace_arch(native->second)); it != classifiers.end() && it->second.url)
                    push_library_download(out, lib, libraries_dir, it->second);
            }
        }
        // Maven coordinate file.
        if (lib.url) {
            // Independent of the main-file branch, so it also runs for a library that has an
            // artifact. A coordinate that gives no valid URL is dropped without a warning.
            if (auto url = lib.name.into_url(*lib.url); url.ok()) {
                net::Downloadable d(std::move(url).value(), libraries_dir / lib.name.into_path());
                d.checksum = first_sha1(lib);
                out.push_back(std::move(d));
            }
        }
    }
    return out;
}

net::Downloadable version_download_into_downloadable(pelmora::Download download, std::string_view version_id,
                                                     const std::filesystem::path& runtime_root) {
    auto path = rt_path::RuntimePath(runtime_root).get_libraries().get_mc_client(version_id);
    return net::Downloadable(std::move(download.url), std::move(path))
        .with_checksum(net::Checksum::sha1(std::move(download.sha1)))
        .with_size(download.size);
}

std::vector<net::Downloadable> assets_index_into_vec_downloadable(pelmora::AssetsIndex index,
                                                                  const std::filesystem::path& assets_dir,
                                                                  std::string_view asset_host) {
    std::vector<net::Downloadable> out;
    out.reserve(index.objects.size());
    const auto objects = assets_dir / "objects";
    for (auto& [name, asset] : index.objects) {
        const std::string& hash = asset.hash;
        // The two-character minimum is needed for the prefix below. Allowing only ASCII letters
        // and digits keeps separators and dots out of both the URL and the path.
        bool plain = hash.size() >= 2;
        for (char c : hash) plain = plain && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        if (!plain) {
            std::string quoted;
            serde::detail::debug_string(quoted, hash);
            TLOG_WARN(kTarget, "Skipping asset with malformed hash {}", quoted);
            continue;
        }
        const std::string prefix = hash.substr(0, 2);
        std::string url;
        // The extra 3 covers the two-character prefix and the slash.
        url.reserve(asset_host.size() + hash.size() + 3);
        url.append(asset_host).append(prefix).append("/").append(hash);
        // Objects are stored by hash, not by asset name: "ab12" goes to objects/ab/ab12 and is
        // fetched from the host followed by ab/ab12.
        out.push_back(net::Downloadable(std::move(url), objects / prefix / hash)
                          .with_checksum(net::Checksum::sha1(hash))
                          .with_size(asset.size));
    }
    return out;
}

}  // namespace tarnel::domain::minecraft

/*
 * Collects places where a `java` executable could be and reduces them to those that exist. Both
 * searches work in two stages: first they build candidate paths, mostly without looking whether
 * the files are there, then finish_candidates sorts, drops repeats, resolves and filters. The
 * system search takes its places from a SystemLocations value, while the managed search walks the
 * package folders below one directory. Directories that cannot be read just add no candidates, so
 * no error reaches the caller. The two RealDiscovery methods run these blocking walks through
 * rt::spawn_blocking.
 */
#include "tarnel_app/managers/java/discovery/RealDiscovery.hpp"

#include <algorithm>
#include <cstdlib>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::java {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRealDiscoveryLog = "tarnel_app::managers::java::discovery";

// The result serves only as a sort key. Just the ASCII letters are lowered, which leaves the bytes
// of multi-byte characters alone; invalid UTF-8 is replaced in the key while the path itself keeps
// its bytes.
std::string lower_text(const fs::path& p) {
    std::string s = text::utf8_lossy(p.native());
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The path's components: repeated and trailing separators and inner "." do not count.
std::vector<std::string_view> components(const std::string& text) {
    std::vector<std::string_view> out;
    // The root becomes a component of its own, which keeps "/usr" and "usr" apart.
    // "/usr//bin/./java" gives "/", "usr", "bin", "java".
    if (!text.empty() && text.front() == '/') out.emplace_back("/");
    std::string_view rest(text);
    size_t index = 0;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Only a "." at the very start is kept, so "./java" and "java" stay different. In
        // "/./java" the empty piece before the first slash takes index 0, so that "." is dropped.
        const bool leading = index++ == 0;
        if (part.empty() || (part == "." && !leading)) continue;
        out.push_back(part);
    }
    return out;
}

bool same_components(const fs::path& a, const fs::path& b) { return components(a.native()) == components(b.native()); }

// Pieces of a ":"-separated list of directories; empty and relative pieces
// would make the working directory a Java location, so they are left out.
void append_search_list(std::vector<fs::path>& out, const std::optional<std::string>& value) {
    if (!value) return;
    std::string_view rest(*value);
    // The loop ends after the piece that has no colon behind it, so the last piece is handled too.
    // "/a::b:/c" adds the pairs of /a and /c; an empty value is one empty piece and adds nothing.
    for (;;) {
        size_t colon = rest.find(':');
        std::string_view piece = rest.substr(0, colon);
        if (!piece.empty() && piece.front() == '/') append_java_binary_in_path(out, fs::path(piece));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
}

// Joining a path with an empty text would add a trailing slash, hence the separate case for the
// entry itself.
fs::path below(const fs::path& entry, const std::string& sub) { return sub.empty() ? entry : entry / sub; }

// For each entry of the bundle folder, its two candidate pairs.
void append_bundles(std::vector<fs::path>& out, const BundleDir& bundles) {
    std::error_code ec;
    fs::directory_iterator it(bundles.dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The entry is not tested for being a directory: a plain file here yields paths that do
        // not exist, and finish_candidates removes those.
        append_java_binary_in_path(out, below(it->path(), bundles.first));
        append_java_binary_in_path(out, below(it->path(), bundles.second));
    }
}

// A variable set to the empty text gives an empty string, not nullopt. from_environment depends on
// the difference: a set but empty replacement list still switches the machine's own places off.
std::optional<std::string> utf8_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !text::valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// Follows symbolic links, so a link to a directory counts as one. An error counts as no directory.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The subdirectories of `dir` in listing order; nothing when `dir` cannot be
// listed. A failure on a later entry keeps what was read before it.
std::optional<std::vector<fs::path>> list_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (is_dir(it->path())) out.push_back(it->path());
    }
    return out;
}

}  // namespace

SystemLocations SystemLocations::of(platform::OsFamily system) {
    SystemLocations w;
    switch (system) {
        case platform::OsFamily::MacOs:
            w.fixed_dirs = {
                "/Applications/Xcode.app/Contents/Applications/Application Loader.app/Contents/MacOS/itms/java",
                "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home",
                "/System/Library/Frameworks/JavaVM.framework/Versions/Current/Commands",
                "/opt/homebrew/opt/openjdk/bin",
                "/usr/bin",
            };
            w.bundles = {{"/Library/Java/JavaVirtualMachines", "Contents/Home", "Contents/Home/jre"},
                         {"/System/Library/Java/JavaVirtualMachines", "Contents/Home", "Contents/Commands"}};
            break;
        case platform::OsFamily::Linux:
            w.fixed_dirs = {"/usr/bin"};
            // An empty `first` means the entry itself: /usr/lib/jvm/x is tried as x/bin/java,
            // x/java, x/jre/bin/java and x/jre/java.
            w.bundles = {{"/usr/lib/jvm", "", "jre"}, {"/usr/lib64/jvm", "", "jre"}, {"/usr/java", "", "jre"}};
            break;
    }
    return w;
}

SystemLocations SystemLocations::from_environment() {
    // The replacement list is searched like PATH, in its place.
    auto replaced = utf8_env(kSystemJavaDirsVariable);
    SystemLocations w = replaced ? SystemLocations{} : of(platform::host_os());
    w.path_var = replaced ? std::move(replaced) : utf8_env("PATH");
    w.java_path_var = utf8_env("VXL_JAVA_PATH");
    return w;
}

void append_java_binary_in_path(std::vector<fs::path>& out, const fs::path& dir) {
    out.push_back(dir / "bin" / "java");
    out.push_back(dir / "java");
}

std::vector<fs::path> finish_candidates(std::vector<fs::path> candidates) {
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(candidates.size());
    // The key is complete before the path is moved: std::move is only a cast here, and the move
    // itself happens inside emplace_back, after lower_text has returned.
    for (auto& c : candidates) keyed.emplace_back(lower_text(c), std::move(c));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<fs::path> out;
    for (auto& [key, p] : keyed) {
        // Compares with the last path kept, with case respected and before links are resolved.
        // Paths that differ only in case sort next to each other yet both stay, as they can be two
        // files.
        if (!out.empty() && same_components(out.back(), p)) continue;
        out.push_back(std::move(p));
    }
    // Canonical form where it can be formed, then only what exists.
    std::vector<fs::path> existing;
    for (auto& p : out) {
        std::error_code ec;
        fs::path canonical = fs::canonical(p, ec);
        // When no canonical form can be had, the path stays as it was and the existence test below
        // decides about it.
        if (!ec) p = std::move(canonical);
        if (fs::exists(p, ec)) existing.push_back(std::move(p));
    }
    return existing;
}

std::vector<fs::path> find_java_paths_in(const SystemLocations& where) {
    std::vector<fs::path> candidates;
    for (const auto& d : where.fixed_dirs) append_java_binary_in_path(candidates, d);
    for (const auto& bundles : where.bundles) append_bundles(candidates, bundles);
    append_search_list(candidates, where.path_var);
    append_search_list(candidates, where.java_path_var);
    return finish_candidates(std::move(candidates));
}

std::vector<fs::path> find_managed_java_paths_in(const fs::path& managed_dir, platform::OsFamily system) {
    // macOS runtimes sit one level deeper, in a bundle with its home in Contents/Home.
    const bool bundled = system == platform::OsFamily::MacOs;
    std::error_code ec;
    fs::directory_iterator it(managed_dir, ec);
    if (ec) return {};
    std::vector<fs::path> candidates;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path package = it->path();
        if (!is_dir(package)) {
            TLOG_TRACE(kRealDiscoveryLog, "Managed java path is not a directory. Skipping: {}",
                       text::debug_quote(text::utf8_lossy(package.native())));
            continue;
        }
        // A package with an unreadable directory contributes nothing at all.
        auto tops = list_dirs(package);
        if (!tops) continue;
        // Candidates of one package gather here first and join the result only once the whole
        // package has been read, so a failure halfway leaves no partial set behind.
        std::vector<fs::path> found;
        bool readable = true;
        if (!bundled) append_java_binary_in_path(found, package);
        for (const auto& top : *tops) {
            if (!bundled) {
                append_java_binary_in_path(found, top);
                // Off macOS the search stops at this level. For a package X with a folder A it has
                // then added the pairs of X and X/A, and `readable` cannot become false.
                continue;
            }
            append_java_binary_in_path(found, top / "Contents/Home");
            auto bundles = list_dirs(top);
            if (!bundles) {
                readable = false;
                break;
            }
            for (const auto& b : *bundles) append_java_binary_in_path(found, b / "Contents/Home");
        }
        if (readable) candidates.insert(candidates.end(), found.begin(), found.end());
    }
    return finish_candidates(std::move(candidates));
}

rt::Task<std::vector<fs::path>> RealDiscovery::find_java_paths() const {
    auto find = [] { return find_java_paths_in(SystemLocations::from_environment()); };
    co_return co_await rt::spawn_blocking(std::move(find));
}

rt::Task<std::vector<fs::path>> RealDiscovery::find_managed_java_paths() const {
    fs::path dir = runtime_.get_managed_javas().to_path();
    // The directory is captured by value because the lambda runs apart from this coroutine's own
    // code and should not reach back into the object.
    auto find = [dir] { return find_managed_java_paths_in(dir); };
    co_return co_await rt::spawn_blocking(std::move(find));
}

}  // namespace tarnel::java

/*
 * Lists the Java packages that the Azul Zulu metadata service offers and installs one of them. The
 * listing asks for each pairing of system and architecture, page by page, and keeps the finished
 * map in a cache shared through AzulZulu. Setup runs in a fixed order: package details and size,
 * download, extraction, removal of the archive, probe of the binary, database row. Two guards
 * cover failures on the way: a TempEntry for the archive and a Rollback for what the extraction
 * added, so a later failure does not leave an unpacked runtime without its row.
 */
#include "tarnel_app/managers/java/managed/AzulZulu.hpp"

#include <set>
#include <system_error>

#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/java/JavaTable.hpp"
#include "tarnel_app/managers/java/managed/ExtractManagedJava.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_net/http/HttpError.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/TempEntry.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::java::managed {
namespace {

namespace fs = std::filesystem;
namespace dj = domain::java;

constexpr std::string_view kAzulZuluLog = "tarnel_app::managers::java::managed::azul_zulu";
// Ends in a slash because it serves two requests: the listing puts its query right behind it, the
// details request a package id.
constexpr std::string_view kPackagesPath = "/metadata/v1/zulu/packages/";
// Paging stops after this many pages even when the announced total is not reached.
constexpr std::uint64_t kMaxPages = 1000;

constexpr dj::JavaOs kOses[] = {dj::JavaOs::Windows, dj::JavaOs::Linux, dj::JavaOs::MacOs};
constexpr dj::JavaArch kArches[] = {dj::JavaArch::X86_64, dj::JavaArch::X86_32, dj::JavaArch::Arm32,
                                    dj::JavaArch::Arm64};

// Tab and the range from space to tilde pass. The loop reads unsigned chars so that bytes from
// 0x80 up compare as large values and not as negative ones.
bool visible_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

// A SHA-256 digest has 32 bytes, two hex digits each, hence 64 characters. Upper and lower case
// are not told apart here beyond what text::hex_value accepts.
bool is_sha256_hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (unsigned char c : text)
        if (text::hex_value(static_cast<char>(c)) < 0) return false;
    return true;
}

// The archive's file name: the last component of the package name. Refused
// when it has none, so the download never lands outside the temporary folder.
Result<fs::path> archive_path(const fs::path& tmp_path, const std::string& name) {
    // filename() drops the folders in front: "a/b.zip" gives "b.zip", while "a/" gives an empty
    // name and is refused. A NUL is refused as well, because system calls would end the path
    // there.
    const fs::path file = fs::path(name).filename();
    if (file.empty() || file == "." || file == ".." || name.find('\0') != std::string::npos)
        return Error::msg("Invalid package file name: " + text::debug_quote(name));
    return tmp_path / file;
}

// Ends the size request once the answer's head is in.
class HeadReceived final : public ErrorValue {
public:
    std::string display() const override { return "head received"; }
    std::string_view type_name() const override { return "HeadReceived"; }
};

// The exact body length the answer to a GET of `url` announces, if any; the
// body itself is not read.
rt::Task<Result<std::optional<std::uint64_t>>> announced_size(net::HttpClient client, std::string url) {
    // Shared between this coroutine and the sink, which is stored in the request and moved into
    // the client with it.
    auto length = std::make_shared<std::optional<std::string>>();
    net::HttpRequest req = net::HttpRequest::get(std::move(url));
    // The error returned from the sink is what stops the transfer. It has a type of its own so
    // that the code after send can tell this intended stop from a real failure.
    req.sink = [length](const net::HttpResponse& head, std::string_view) -> Result<void> {
        *length = head.headers.get("Content-Length");
        return HeadReceived{};
    };
    auto sent = co_await client.send(std::move(req));
    // An answer can also finish without the sink having stopped it; the length is then read from
    // the completed response.
    if (sent.ok()) {
        *length = sent->headers.get("Content-Length");
    } else if (!sent.error().is<HeadReceived>()) {
        co_return std::move(sent).error();
    }
    if (!*length) co_return std::optional<std::uint64_t>{};
    try {
        std::size_t used = 0;
        const unsigned long long n = std::stoull(**length, &used);
        // std::stoull stops at the first character that is no digit, so "123abc" would pass as 123
        // without this check. Text without a number and values too large make it throw, and the
        // catch below turns both into an unknown size, not an error.
        if (used != (*length)->size()) co_return std::optional<std::uint64_t>{};
        co_return std::optional<std::uint64_t>(n);
    } catch (...) {
        co_return std::optional<std::uint64_t>{};
    }
}

// The entries right below `dir` (none when it cannot be listed).
std::set<fs::path> entries_below(const fs::path& dir) {
    std::set<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.insert(it->path());
    return out;
}

// extract_managed_java, with the removal of each entry it adds right below
// `target` recorded as an undo. Blocking.
Result<fs::path> extract_undoably(domain::Rollback& rollback, const fs::path& target, const std::string& name,
                                  const fs::path& archive, std::shared_ptr<StepSender> progress) {
    // The listings before and after show what the extraction added. The second one is taken even
    // when the extraction failed, so half-unpacked folders are recorded too. An entry that was
    // already there is never recorded, and the undo leaves it in place.
    const auto before = entries_below(target);
    auto extracted = extract_managed_java(target, name, archive, std::move(progress));
    for (const auto& entry : entries_below(target))
        if (!before.contains(entry))
            rollback.undo("removing " + entry.string(), [entry]() -> Result<void> {
                TRY(rt_path::remove_tree(entry));
                return ok();
            });
    return extracted;
}

// The probe of the unpacked runtime's binary and its row.
rt::Task<Result<std::string>> probe_and_record(std::shared_ptr<const JavaChecker> checker, repos::DbClient db,
                                               fs::path binary) {
    // The probe comes first, so a row is written only for a binary whose details could be read.
    auto probe = co_await checker->get_bin_info(binary, dj::JavaComponentType::Managed);
    if (!probe.ok())
        co_return std::move(probe).error().context("Could not get bin info for main binary: " +
                                                   text::debug_quote(binary.string()));
    co_return co_await upsert_java_component_to_db(std::move(db), std::move(probe).value());
}

}  // namespace

// The spellings the service expects in its `os` query parameter. The return after the switch
// covers a value outside the enumerators.
std::string_view azul_os(dj::JavaOs os) {
    switch (os) {
        case dj::JavaOs::Windows: return "windows";
        case dj::JavaOs::Linux: return "linux";
        case dj::JavaOs::MacOs: return "macos";
    }
    return "linux";
}

std::string_view azul_arch(dj::JavaArch arch) {
    switch (arch) {
        case dj::JavaArch::X86_64: return "amd64";
        case dj::JavaArch::X86_32: return "i686";
        case dj::JavaArch::Arm32: return "aarch32";
        case dj::JavaArch::Arm64: return "aarch64";
    }
    return "amd64";
}

// Missing parts become zero: [17, 0, 9] gives major 17, minor 0, patch "9", and [21] gives 21, 0,
// "0". An empty list is an error, and one such package makes the whole of get_all_versions fail.
Result<ManagedJavaVersion> to_managed_version(const AzulZuluVersion& v) {
    if (v.java_version.empty()) return Error::msg("No major version found for " + v.name);
    dj::JavaVersion version;
    version.major = v.java_version[0];
    version.minor = v.java_version.size() > 1 ? v.java_version[1] : 0;
    version.patch = v.java_version.size() > 2 ? std::to_string(v.java_version[2]) : "0";
    return ManagedJavaVersion{v.package_uuid, v.name, v.download_url, std::move(version)};
}

std::string AzulAPI::packages_url(dj::JavaOs os, dj::JavaArch arch, std::uint64_t page) const {
    // Trailing slashes of the base are removed because the path begins with one. The filters are
    // fixed here; only page, system and architecture vary.
    return text::without_trailing_slashes(base_) + std::string(kPackagesPath) +
           "?java_package_type=jre&javafx_bundled=false&release_status=ga&availability_types=CA&archive_type=zip"
           "&page=" +
           std::to_string(page) + "&os=" + std::string(azul_os(os)) + "&arch=" + std::string(azul_arch(arch));
}

rt::Task<Result<std::vector<AzulZuluVersion>>> AzulAPI::get_all_by_os_arch(dj::JavaOs os, dj::JavaArch arch) const {
    std::vector<AzulZuluVersion> all;
    // Pages count from 1. The header of each answer carries the total as JSON; with a total of 250
    // and pages of 100, the list grows to 100, 200 and 250, and the third page ends the loop.
    for (std::uint64_t page = 1; page <= kMaxPages; ++page) {
        net::HttpRequest request = net::HttpRequest::get(packages_url(os, arch, page));
        CO_TRY(auto response, co_await client_.send(std::move(request)));
        auto header = response.headers.get("X-Pagination");
        if (!header) co_return Error::msg("No pagination header");
        if (!visible_ascii(*header)) co_return Error::msg("failed to convert header to a str");
        CO_TRY(auto pagination, serde::from_str<Pagination>(*header));
        auto packages = serde::from_str<std::vector<AzulZuluVersion>>(response.body);
        if (!packages.ok()) co_return std::move(packages).error().context("error decoding response body");
        const bool empty_page = packages->empty();
        for (auto& p : *packages) all.push_back(std::move(p));
        // An empty page ends the listing even below the announced total.
        if (all.size() >= pagination.total || empty_page) co_return all;
    }
    // Reached only when the page limit runs out; the packages gathered so far are returned as a
    // success.
    co_return all;
}

rt::Task<Result<ManagedJavaOsMap>> AzulAPI::get_all_versions() const {
    std::vector<rt::Task<Result<std::vector<AzulZuluVersion>>>> listing;
    // The listings are later matched to their system and architecture by position alone, so this
    // pair of loops and the one below must walk in the same order. The first Linux listing, for
    // example, has index 4, after four for Windows.
    for (auto os : kOses)
        for (auto arch : kArches) listing.push_back(get_all_by_os_arch(os, arch));
    auto listings = co_await rt::join_all(std::move(listing));
    ManagedJavaOsMap map;
    std::size_t i = 0;
    for (auto os : kOses)
        for (auto arch : kArches) {
            auto& listed = listings[i++];
            // One failed listing fails the whole call, so a partial map never reaches the cache.
            if (!listed.ok()) co_return listed.error();
            // Creates the slot even when the listing has no packages. A successful map is
            // therefore never empty, which fetch_all_versions relies on to recognise a filled
            // cache.
            auto& versions = map[os][arch];
            for (const auto& package : listed.value()) {
                CO_TRY(auto v, to_managed_version(package));
                versions.push_back(std::move(v));
            }
        }
    co_return map;
}

// Has three outcomes that callers must keep apart: a checksum, no checksum published, and an
// error. A malformed checksum is an error, so it cannot pass for a missing one.
rt::Task<Result<std::optional<std::string>>> AzulAPI::get_package_sha256(std::string package_uuid) const {
    const std::string url =
        text::without_trailing_slashes(base_) + std::string(kPackagesPath) + text::percent_encode(package_uuid);
    net::HttpRequest request = net::HttpRequest::get(url);
    const std::string what = "the details of package " + package_uuid;
    auto response = co_await client_.send(std::move(request));
    if (!response.ok()) co_return std::move(response).error().context("Failed to fetch " + what);
    if (!response->is_success())
        co_return Error::msg("Failed to fetch " + what + ": " + net::status_text(response->status));
    // Only details that name no checksum at all leave the archive unverified.
    auto details = serde::parse_json(response->body);
    if (!details.ok()) co_return std::move(details).error().context("Failed to read " + what);
    if (!details->is_object()) co_return Error::msg("Failed to read " + what + ": not a JSON object");
    auto hash = details->find("sha256_hash");
    if (hash == details->end() || hash->is_null()) co_return std::optional<std::string>{};
    if (!hash->is_string()) co_return Error::msg("Invalid SHA-256 in the details of package " + package_uuid);
    const std::string text = hash->get<std::string>();
    if (!is_sha256_hex(text)) co_return Error::msg("Invalid SHA-256 in the details of package " + package_uuid);
    co_return std::optional<std::string>(text);
}

AzulZulu::AzulZulu(std::string api_base, net::HttpClient client)
    : api_(std::move(api_base), std::move(client)), cache_(std::make_shared<Cache>()) {}

rt::Task<Result<ManagedJavaOsMap>> AzulZulu::fetch_all_versions() const {
    // A local share of the cache keeps the lock and the map alive while this coroutine is
    // suspended, even if the AzulZulu object goes away.
    auto cache = cache_;
    // The write lock is held across the fetch. Callers that arrive meanwhile wait and then find
    // the map filled, so they do not send the same requests again. After a failure the map is
    // still empty and the next caller tries anew.
    auto guard = co_await cache->lock.write();
    if (!cache->map.empty()) co_return cache->map;
    CO_TRY(auto map, co_await api_.get_all_versions());
    cache->map = map;
    co_return map;
}

rt::Task<Result<std::string>> AzulZulu::setup(ManagedJavaVersion version, fs::path tmp_path,
                                              fs::path base_managed_java_path,
                                              std::shared_ptr<const JavaChecker> checker, repos::DbClient db,
                                              net::Downloader downloader, StepSender progress_sender) const {
    std::vector<log::Field> fields;
    fields.emplace_back("version", log::Display{version.id + " " + text::debug_quote(version.name)});
    fields.emplace_back("tmp_path", tmp_path);
    fields.emplace_back("base_managed_java_path", base_managed_java_path);
    const auto span = log::Span(kAzulZuluLog, "setup", std::move(fields), log::Level::Info);
    // Shared because the download callback, the extraction and this coroutine all send steps
    // through the same sender.
    auto progress = std::make_shared<StepSender>(std::move(progress_sender));

    CO_TRY(auto archive, archive_path(tmp_path, version.name));
    // The archive leaves `temp` also when the setup fails or is cut short (a
    // failed or cancelled download or extraction).
    rt_path::TempEntry archive_entry(archive, rt_path::TempKind::File);
    {
        // Each guard of the span sits in a block without co_await, so the span is not left entered
        // while the coroutine is suspended.
        auto g = span.enter();
        TLOG_TRACE(kAzulZuluLog, "Download path: {}", text::debug_quote(archive.string()));
    }

    // Details that cannot be had end the setup before the archive is touched.
    CO_TRY(auto sha256, co_await api_.get_package_sha256(version.id));
    CO_TRY(auto size, co_await announced_size(api_.client(), version.download_url));

    net::Downloadable downloadable(version.download_url, archive);
    // An unknown size is simply left unset and does not stop the setup. An error from the size
    // request itself has already ended it above.
    if (size) downloadable.with_size(*size);
    if (sha256) {
        downloadable.with_checksum(net::Checksum::sha256(*sha256));
    } else {
        auto g = span.enter();
        TLOG_WARN(kAzulZuluLog, "No checksum published for package {}; its archive is not verified", version.id);
    }
    {
        auto g = span.enter();
        TLOG_TRACE(kAzulZuluLog, "Downloadable: {}", downloadable.debug_string());
    }

    {
        // Download progress goes on as Downloading steps.
        auto show = [progress](const net::Progress& p) {
            return progress->send(Step::downloading(p.downloaded_size, p.total_size));
        };
        rt::ChildProgress<net::Progress> downloading(net::Progress{}, std::move(show), {}, "azul_zulu_download_progress");

        // A checksum is checked on a file already in place too.
        auto options = net::DownloadOptionsBuilder()
                           .concurrency(1)
                           .progress_sender(downloading.sink())
                           .deep_check(sha256.has_value())
                           .build();
        std::vector<net::Downloadable> files{downloadable};
        auto downloaded = co_await downloader.download_multiple(files, std::move(options));
        // Finishing the progress channel comes before either result is looked at, so it is closed
        // down after a failed download too. The download's error is returned first; a failure to
        // forward progress counts only when the download succeeded.
        auto forwarded = co_await downloading.finish();
        if (!downloaded.ok()) co_return std::move(downloaded).error();
        {
            auto g = span.enter();
            TLOG_TRACE(kAzulZuluLog, "Download complete");
        }
        CO_TRY_VOID(std::move(forwarded));
    }

    // The unpacked runtime and its row, or neither (domain/Rollback.hpp):
    // what the extraction adds below `managed_javas` goes when the probe or
    // the row fails.
    domain::Rollback rollback;
    auto extract = [&rollback, target = base_managed_java_path, name = version.name, archive, progress]() {
        return extract_undoably(rollback, target, name, archive, progress);
    };
    // Unpacking blocks, so it runs through rt::spawn_blocking. The lambda refers to `rollback` in
    // this coroutine's frame and holds copies of everything else.
    auto extracted = co_await rt::spawn_blocking(std::move(extract));
    if (extracted.ok())
        if (auto sent = progress->send(Step::Done); !sent.ok()) extracted = std::move(sent).error();
    if (!extracted.ok()) {
        auto settling = rollback.settle(std::move(extracted));
        auto settled = co_await std::move(settling);
        co_return std::move(settled).error();
    }
    const fs::path main_binary = std::move(extracted).value();

    std::error_code ec;
    // release() takes the path out of the guard, so the archive is deleted here, where a failure
    // can be logged. It only gives a warning, since the runtime is already unpacked.
    if (auto removed = rt_path::remove_entry(std::move(archive_entry).release()); !removed.ok()) {
        auto g = span.enter();
        TLOG_WARN(kAzulZuluLog, "Could not delete downloaded file: {}", removed.error().display_chain());
    }

    fs::path canonical = fs::canonical(main_binary, ec);
    // If the path cannot be resolved, the probe gets it as extracted and decides whether the
    // binary is usable.
    if (ec) canonical = main_binary;

    auto recording = probe_and_record(std::move(checker), std::move(db), std::move(canonical));
    auto recorded = co_await std::move(recording);
    // The outcome of the probe and the row decides here about the unpacked files: an error runs
    // the recorded removals, a success keeps them.
    auto settling = rollback.settle(std::move(recorded));
    co_return co_await std::move(settling);
}

}  // namespace tarnel::java::managed

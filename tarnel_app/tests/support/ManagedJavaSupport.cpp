/*
 * Provides a made-up Java runtime, packs it as zip or tar.gz, and serves such archives through a
 * fake package service. A test describes files as FakeEntry values, writes an archive, adds it to
 * `packages` and then calls serve(). From there the service answers paged listings, per-package
 * details and downloads, and the request counters show how often a client asked.
 */
#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"

#include <stdexcept>

#include "tarnel_compression/TarWriter.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_net/download/HashFile.hpp"

namespace tarnel::java::test {
namespace fs = std::filesystem;

namespace {

void check(const Result<void>& r) {
    if (!r.ok()) throw std::runtime_error(r.error().display_chain());
}

// Accepts a match just at the start or after '&', so a longer key ending in the same letters is
// skipped: for "xos=a&os=linux" and "os", the hit at 1 is passed over and the one at 6 gives
// "linux". A missing key gives an empty string, and values are returned without percent-decoding.
std::string query_value(const std::string& query, const std::string& key) {
    const std::string needle = key + "=";
    std::size_t at = 0;
    while ((at = query.find(needle, at)) != std::string::npos) {
        if (at == 0 || query[at - 1] == '&') {
            const std::size_t start = at + needle.size();
            // With no further '&', find returns npos; the count stays huge and substr stops at the
            // end of the query.
            return query.substr(start, query.find('&', start) - start);
        }
        at += needle.size();
    }
    return {};
}

}  // namespace

std::vector<FakeEntry> fake_runtime(const std::string& top, const std::string& version) {
    const std::string probe = "#!/bin/sh\nprintf 'os.arch=amd64\\njava.version=" + version +
                              "\\njava.vendor=Azul Systems, Inc.\\n'\n";
    // The trailing slash is what makes the archive writers below treat an entry as a directory;
    // parents are listed before their contents.
    return {
        {top + "/", "", 0755},
        {top + "/bin/", "", 0755},
        {top + "/bin/java", probe, 0755},
        {top + "/lib/", "", 0755},
        {top + "/lib/modules", "module bytes", 0644},
    };
}

void write_zip(const fs::path& path, const std::vector<FakeEntry>& entries) {
    auto zip = compression::ZipWriter::create(path);
    if (!zip.ok()) throw std::runtime_error(zip.error().display_chain());
    for (const auto& e : entries) {
        // The symlink flag is tested first, so a link's name is not examined for a slash; its
        // `data` is passed as the link target.
        if (e.symlink) check(zip->add_symlink(e.name, e.data));
        else if (!e.name.empty() && e.name.back() == '/') check(zip->add_directory(e.name, e.mode));
        else check(zip->add_bytes(e.name, e.data, compression::ZipMethod::Deflate, e.mode));
    }
    // The zip's central directory comes at the end of the file, so the archive is unreadable until
    // finish() has succeeded.
    check(zip->finish());
}

void write_tar_gz(const fs::path& path, const std::vector<FakeEntry>& entries) {
    auto tar = compression::TarWriter::create(path, compression::TarCompression::Gzip);
    if (!tar.ok()) throw std::runtime_error(tar.error().display_chain());
    for (const auto& e : entries) {
        if (e.symlink) check(tar->add_symlink(e.name, e.data));
        else if (!e.name.empty() && e.name.back() == '/') check(tar->add_directory(e.name, e.mode));
        else check(tar->add_bytes(e.name, e.data, e.mode));
    }
    check(tar->finish());
}

std::string sha256_of(const fs::path& path) {
    auto hex = net::hash_file(path, digest::Algorithm::Sha256);
    if (!hex.ok()) throw std::runtime_error(hex.error().display_chain());
    return *hex;
}

FakeAzul::FakeAzul() = default;

// Call this after filling `packages`: file and details routes are registered once, from the list
// as it is now, while the listing handler reads the list at each request. A package added later
// would be listed without a download route. The handler holds `this`, so the object must stay in
// place while the server runs.
void FakeAzul::serve() {
    server.route("GET", "/metadata/v1/zulu/packages/", [this](const testkit::RecordedRequest& req) {
        std::vector<const Package*> listed;
        if (query_value(req.query, "os") == "linux" && query_value(req.query, "arch") == "amd64")
            for (const auto& p : packages) listed.push_back(&p);
        // Pages count from 1, and the query has to carry one, since stoul throws on empty text.
        const std::size_t page = std::stoul(query_value(req.query, "page"));
        std::string body = "[";
        // With page_size 2 and five packages, page 3 covers index 4 alone, and page 4 starts at 6
        // and gives an empty array.
        for (std::size_t i = (page - 1) * page_size; i < listed.size() && i < page * page_size; ++i) {
            const Package& p = *listed[i];
            std::string numbers;
            // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
            for (unsigned n : p.java_version) numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
#pragma GCC diagnostic pop
            if (body.size() > 1) body += ",";
            // Names and uuids are pasted in unescaped, so they must not contain quotes or
            // backslashes.
            body += R"({"package_uuid":")" + p.uuid + R"(","name":")" + p.name + R"(","java_version":[)" + numbers +
                    R"(],"openjdk_build_number":null,"latest":true,"download_url":")" +
                    server.url("/files/" + p.name) +
                    R"(","product":"zulu","distro_version":[17,44,53,0],"availability_type":"CA"})";
        }
        body += "]";
        // The page count rounds up: five packages at page_size 2 give (5 + 1) / 2 = 3. page_size
        // must not be zero.
        const std::string pagination = R"({"total":)" + std::to_string(listed.size()) + R"(,"total_pages":)" +
                                       std::to_string((listed.size() + page_size - 1) / page_size) + "}";
        return testkit::FakeResponse::json(body).header("X-Pagination", pagination);
    });
    for (const auto& p : packages) {
        server.route_file("GET", "/files/" + p.name, p.archive);
        // Without a checksum the sha256_hash key is left out altogether, rather than sent as null.
        const std::string details =
            p.sha256 ? R"({"package_uuid":")" + p.uuid + R"(","sha256_hash":")" + *p.sha256 + R"("})"
                     : R"({"package_uuid":")" + p.uuid + R"("})";
        server.route("GET", "/metadata/v1/zulu/packages/" + p.uuid, testkit::FakeResponse::json(details));
    }
}

std::size_t FakeAzul::listing_requests() const { return server.requests_to("/metadata/v1/zulu/packages/").size(); }

std::size_t FakeAzul::archive_requests() const {
    std::size_t n = 0;
    // rfind with position 0 can match just at the start, so this tests for the prefix; repeated
    // downloads of one file count each time.
    for (const auto& r : server.requests())
        if (r.path.rfind("/files/", 0) == 0) ++n;
    return n;
}

}  // namespace tarnel::java::test

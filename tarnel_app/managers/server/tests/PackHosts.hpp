/*
 * Sets up an environment in which pack installation can run without the real services. Tests build
 * a record with cf_file or mr_file, publish it with the matching route method, and offer the file
 * itself through serve(). Sizes and hashes are computed from the content given, so a record agrees
 * with the download as long as both get the same text; passing different texts produces a mismatch
 * on purpose.
 */
#pragma once
// The server library with fakes of both platforms and of a file host, each on
// a loopback address of its own, and makers of platform records and archives.

#include <memory>

#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_platforms/curseforge/Records.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel::server_test {

namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;
using testkit::FakeResponse;

inline std::string hex_of(digest::Algorithm a, std::string_view text) {
    digest::Hasher h(a);
    h.update(text);
    return h.finish_hex();
}

// (name, data): a name ending in "/" is a folder.
inline std::string zip_bytes(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The writer needs a file, so the archive goes to scratch, is read back and then removed.
    // Failures throw because GoogleTest's ASSERT macros work only in functions returning void.
    auto writer = compression::ZipWriter::create(scratch);
    if (!writer.ok()) throw std::runtime_error(writer.error().display());
    for (const auto& [name, data] : entries) {
        auto added = name.ends_with('/') ? writer->add_directory(name) : writer->add_bytes(name, data);
        if (!added.ok()) throw std::runtime_error(added.error().display());
    }
    if (auto done = writer->finish(); !done.ok()) throw std::runtime_error(done.error().display());
    auto bytes = slurp(scratch);
    fs::remove(scratch);
    return bytes;
}

// Member order is part of the setup. Each server must exist before the variable that holds its
// address, and destruction runs in reverse, so the library is gone before the variables are
// restored and the servers stop.
struct PackHosts {
    testkit::FakeHttpServer curseforge{"127.0.0.2"};
    testkit::FakeHttpServer modrinth{"127.0.0.3"};
    testkit::FakeHttpServer files{"127.0.0.6"};
    testkit::ScopedEnv cf_base{"TARNEL_CURSEFORGE_API_BASE", curseforge.url("/v1/")};
    testkit::ScopedEnv mr_base{"TARNEL_MODRINTH_API_BASE", modrinth.url("/v2/")};
    testkit::ScopedEnv cf_key{"TARNEL_CURSEFORGE_API_KEY", "cf-key-0123456789"};
    ServerLibrary lib;  // after the addresses, which its platform clients read

    // Registers the content before giving out its URL, which can go straight into a record.
    std::string serve(const std::string& name, const std::string& content) {
        files.route("GET", "/files/" + name, FakeResponse::text(content));
        return files.url("/files/" + name);
    }
    // Counts the requests for a served file, so a test can tell a download from a reuse.
    std::size_t fetches(const std::string& name) const { return files.requests_to("/files/" + name).size(); }

    template <class T>
    static std::string cf_json(const T& data) {
        // CurseForge wraps its answers in an object with a data member, so a bare record would not
        // have the shape a client expects.
        cf::CurseForgeResponse<T> r;
        r.data = data;
        return serde::to_string(r);
    }
    // Passing no url makes a record without a download link, which CurseForge returns for files
    // whose author does not allow third-party distribution.
    static cf::File cf_file(std::int32_t project, std::int32_t id, const std::string& name, const std::string& content,
                            std::optional<std::string> url, std::vector<std::string> game_versions = {"1.20.1"}) {
        cf::File f;
        f.id = id;
        f.mod_id = project;
        f.display_name = "Display " + name;
        f.file_name = name;
        f.file_length = static_cast<std::uint32_t>(content.size());
        f.hashes = {{hex_of(digest::Algorithm::Sha1, content), cf::HashAlgo::Sha1}};
        f.download_url = std::move(url);
        f.game_versions = std::move(game_versions);
        return f;
    }
    // The path is built from the record's own project and file ids, and the record is serialised
    // now, so changing it afterwards does not alter the answer.
    void route_cf_file(const cf::File& f) {
        curseforge.route("GET", "/v1/mods/" + std::to_string(f.mod_id) + "/files/" + std::to_string(f.id),
                         FakeResponse::json(cf_json(f)));
    }
    static mr::VersionFile mr_file(const std::string& name, const std::string& content, std::string url,
                                   bool primary = true) {
        mr::VersionFile f;
        f.filename = name;
        f.url = std::move(url);
        f.primary = primary;
        f.size = static_cast<std::uint32_t>(content.size());
        f.hashes.sha1 = hex_of(digest::Algorithm::Sha1, content);
        f.hashes.sha512 = hex_of(digest::Algorithm::Sha512, content);
        return f;
    }
    // Every version made here belongs to the project "proj"; tests that need several projects must
    // change project_id before routing.
    static mr::Version mr_version(const std::string& id, std::vector<mr::VersionFile> files) {
        mr::Version v;
        v.id = id;
        v.project_id = "proj";
        v.name = "Version " + id;
        v.game_versions = {"1.20.1"};
        v.files = std::move(files);
        return v;
    }
    void route_mr_version(const mr::Version& v) {
        modrinth.route("GET", "/v2/version/" + v.id, FakeResponse::json(serde::to_string(v)));
    }
    // Gives a path and creates nothing. It is the same path on each call, which is fine for
    // zip_bytes because that removes its file before returning.
    fs::path scratch() { return lib.root / "scratch.zip"; }
};

}  // namespace tarnel::server_test
